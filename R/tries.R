# The tries of one nmds() call: each a native run, in this session or, under
# a parallel future::plan(), as futures; and which try is kept.

# Small problems have more poor local solutions, and a try of one costs
# milliseconds, so by default they get a few from random draws besides the
# classical start.
default_tries <- function(n) if (n <= 100L) 5L else 1L

# The tries, each a native run. The first measures the dissimilarities (the
# library hands them back as `diss`); the others are given those. Under a
# parallel future::plan() all tries run as futures instead
# (parallel_tries()); their seeds are fixed, so every plan gives the same
# bits. `threads` is nmds()'s argument: each try runs on run_threads() of it,
# decided here, or in a future's worker for its own cores (by default one).
# Returns the runs and the dissimilarities.
run_tries <- function(input, k, iterations, seeds, starts, given, control, bar, need,
                      threads = 1L) {
  if (length(seeds) > 1L && parallel_plan()) {
    return(parallel_tries(input, k, iterations, seeds, starts, given, control, need, threads))
  }
  threads <- run_threads(threads)
  first <- one_try(1L, input, k, iterations, seeds, starts, given, control, need, bar$try(1L),
                   threads)
  if (!is.null(input$data)) {
    input$values <- first$diss
    input$data <- NULL
  }
  first$diss <- NULL
  runs <- list(first)
  for (t in seq_along(seeds)[-1L]) {
    runs[[t]] <- one_try(t, input, k, iterations, seeds, starts, given, control, need, bar$try(t),
                         threads)
  }
  list(runs = runs, values = input$values)
}

one_try <- function(t, input, k, iterations, seeds, starts, given, control, need, bar = NULL,
                    threads = 1L) {
  run <- native_run(input, k, iterations, seeds[t], starts[t], given, control, bar, threads)
  if (is.null(run)) {
    stop("nmds could not allocate the memory for an embedding of ", input$n, " rows (about ",
         format_bytes(need), ").", call. = FALSE)
  }
  run
}

# Every try a future, the first among them, so that none waits for another.
# A future carries the data and measures the dissimilarities itself (a dist
# travels as it is), and only the first sends those it measured back. The
# worker function lives at the top level, so a future ships its arguments
# and no frame of nmds(); the size limit on what a future ships is lifted, as
# check_memory() has counted the memory already.
parallel_tries <- function(input, k, iterations, seeds, starts, given, control, need,
                           threads = 1L) {
  old <- options(future.globals.maxSize = Inf)
  on.exit(options(old), add = TRUE)
  # Each try steps a progressr bar as its iterations go (live_lapply()).
  runs <- live_lapply(length(seeds), future_try,
                      list(input = input, k = k, iterations = iterations, seeds = seeds,
                           starts = starts, given = given, control = control, need = need,
                           threads = threads))
  values <- if (is.null(input$data)) input$values else runs[[1L]]$values
  list(runs = lapply(runs, `[[`, "run"), values = values)
}

future_try <- function(t, input, k, iterations, seeds, starts, given, control, need, step,
                       threads = 1L) {
  progress <- progressr_try(step, t, iterations, control)
  # The worker's own count: one thread, unless its plan gives it more cores.
  run <- one_try(t, input, k, iterations, seeds, starts, given, control, need, progress$report,
                 run_threads(threads))
  values <- run$diss
  run$diss <- NULL
  progress$finish()
  list(run = run, values = if (t == 1L) values)
}

# The try of least stress (the first, when no try has a stress), its stress
# and those of the others, named by seed, how many came within 1 percent of
# it and how many of those found the same configuration.
best_try <- function(runs, seeds) {
  stresses <- stats::setNames(vapply(runs, `[[`, numeric(1), "stress"), seeds)
  kept <- if (all(is.na(stresses))) 1L else which.min(stresses)
  best <- runs[[kept]]
  near <- which(stresses <= best$stress * 1.01)
  repeats <- if (length(runs) > 1L) {
    count_repeats(lapply(runs[near], `[[`, "points"), best$points)$count
  } else 1L
  list(run = best, stresses = stresses, near = length(near), repeats = repeats)
}

# A plan other than the sequential one, with future.apply there to use it.
parallel_plan <- function() {
  requireNamespace("future.apply", quietly = TRUE) &&
    !inherits(future::plan(), "sequential")
}

# How many runs the plan holds on this machine at once: its workers, where
# they are local processes, and this session, which keeps the dissimilarities.
local_runs <- function() {
  if (!parallel_plan()) return(1L)
  plan <- future::plan()
  if (inherits(plan, c("multisession", "multicore", "multiprocess", "callr"))) {
    as.integer(future::nbrOfWorkers()) + 1L
  } else {
    1L
  }
}
