# The threads of one run: the one place where their number is decided. The
# library starts as many as it is told and reads nothing itself.

# The cores this session may use: parallelly's count, which honours
# `mc.cores`, cgroups limits, _R_CHECK_LIMIT_CORES_ and the one core a
# future's worker is given.
available_cores <- function() {
  max(1L, as.integer(parallelly::availableCores()))
}

# Whether R CMD check runs this code, which allows two cores at most.
under_check <- function() {
  nzchar(Sys.getenv("_R_CHECK_PACKAGE_NAME_")) ||
    toupper(Sys.getenv("_R_CHECK_LIMIT_CORES_")) %in% c("TRUE", "WARN", "ERROR")
}

# The number of threads for `threads`, nmds()'s argument: a whole number,
# or "auto" for half the cores available (about the physical ones where
# each has two hardware threads; the passes over the pairs gain little
# beyond), and one thread in a forked child (parallel::mcparallel(), a
# multicore future) or a future's worker. Never more than the cores
# available, nor more than two under R CMD check. The bits of a run do not
# depend on it.
run_threads <- function(threads) {
  auto <- check_threads(threads)
  # One thread is always to be had, and asking for the cores costs a
  # small run a tenth of its time.
  if (!auto && threads == 1) return(1L)
  cores <- available_cores()
  count <- if (!auto) {
    min(threads, 1024)
  } else if (parallelly::isForkedChild()) {
    1L
  } else {
    max(1L, cores %/% 2L)
  }
  count <- min(count, cores)
  if (under_check()) count <- min(count, 2L)
  as.integer(count)
}
