# One map on many threads: time per iteration and of the whole default call
# at 1, 2, 4 and 8 threads, where the time goes, that the bits stay the
# same, and vegan's monoMDS beside it.
#
#   Rscript bench/threads.R [sizes...]      (default: 2000 5000)
#
# Run from the repository root with Quorvel installed; installs vegan when
# missing. Data: the smooth ten-dimensional rows of bench/time.R. It says how
# many cores R may use here; counts above that are capped by nmds() (and
# run all the same through the door, marked so), and on a machine shared
# with other work the times are those of what it got.
#
# Tables:
#  1. ms per iteration of the plain schedule (converge = FALSE, polish =
#     FALSE): the difference of two runs of different lengths over the
#     difference of iterations, so set-up cancels; `x` is T = 1's over T's.
#  2. the whole default call nmds(x, seed = 1, threads = T): seconds, `x`,
#     each phase's share of the library's time (reported by the library
#     itself, through its progress calls, every one of them): `measure`
#     the dissimilarities from the rows, `start` classical scaling, ranking
#     the input and setting up the fit, `iterate` the rank-driven
#     iterations with their stress, `polish`, and `figures` the final
#     stress, rho and goodness with the axes turn; `same_bits` that the
#     points, stress and rho are identical to T = 1's.
#  3. monoMDS at the same sizes: dist(x) + cmdscale(d, 2) + monoMDS(d, y =
#     start) at its defaults, its stress-1 and nmds's at T = 1 and at the
#     most threads, and nmds's time over monoMDS's (the three steps') at
#     each. monoMDS above 3000 rows takes very long and runs only with
#     QUORVEL_BENCH_MONO=1; its time per iteration is shown in table 1.

options(width = 160)
sizes <- as.integer(commandArgs(TRUE))
if (!length(sizes)) sizes <- c(2000L, 5000L)
if (anyNA(sizes) || any(sizes < 100)) stop("sizes are row counts of 100 or more", call. = FALSE)
if (!requireNamespace("vegan", quietly = TRUE)) {
  if (getOption("repos")[["CRAN"]] == "@CRAN@") chooseCRANmirror(graphics = FALSE, ind = 1)
  install.packages("vegan")
}
suppressPackageStartupMessages({ library(Quorvel); library(vegan) })
source(file.path("bench", "stress.R"))  # stress1()

counts <- c(1L, 2L, 4L, 8L)
cores <- parallelly::availableCores()
cat(sprintf("R may use %d cores here (parallelly::availableCores()); %s\n", cores,
            if (cores >= 8) "every count below runs on cores of its own." else
              "counts above that share cores, so their times show less than the code can do."))

source(file.path("bench", "data.R"))  # smooth_data(), door_run()

per_iteration <- function(x, threads, a, b) {
  time <- function(i) {
    t <- system.time(r <- door_run(x, threads, i, converge = FALSE, polish = FALSE))[["elapsed"]]
    c(t, r$run$iterations_run)
  }
  ta <- time(a); tb <- time(b)
  (tb[1] - ta[1]) / (tb[2] - ta[2])
}

iteration <- list(); whole <- list(); mono <- list()
for (n in sizes) {
  cat(sprintf("%d rows\n", n))
  x <- smooth_data(n)
  long <- if (n > 3000) 32L else 62L
  base_it <- NA; base_call <- NA; base_fit <- NULL
  for (threads in counts) {
    t_it <- per_iteration(x, threads, 2L, long)
    if (threads == 1L) base_it <- t_it
    iteration[[length(iteration) + 1]] <- data.frame(
      n = n, threads = threads, capped = threads > cores, ms = 1000 * t_it, x = base_it / t_it)

    fit <- NULL
    seconds <- system.time(
      fit <- nmds(x, seed = 1, threads = threads, progress = FALSE))[["elapsed"]]
    traced <- door_run(x, threads)
    if (threads == 1L) { base_call <- seconds; base_fit <- traced$run }
    same <- identical(traced$run$points, base_fit$points) &&
            identical(traced$run$stress, base_fit$stress) && identical(traced$run$rho, base_fit$rho)
    shares <- round(100 * traced$phases / sum(traced$phases), 1)
    whole[[length(whole) + 1]] <- data.frame(
      n = n, threads = min(threads, cores), s = seconds, x = base_call / seconds,
      iterations = fit$iterations_run, polish_steps = length(fit$polish_trace) - 1L,
      t(shares), same_bits = same, stress = fit$stress, check.names = FALSE)
    if (threads == 1L) fit1 <- fit
  }
  if (n <= 3000 || identical(Sys.getenv("QUORVEL_BENCH_MONO"), "1")) {
    t_mono <- system.time({
      d <- dist(x)
      start <- cmdscale(d, 2)
      m <- monoMDS(d, y = start)
    })[["elapsed"]]
    most <- whole[[length(whole)]]
    mono[[length(mono) + 1]] <- data.frame(
      n = n, monoMDS_s = t_mono, monoMDS_stress = stress1(d, m$points),
      nmds_stress = stress1(d, fit1$points), nmds1_over_mono = base_call / t_mono,
      threads = most$threads, nmds_over_mono = most$s / t_mono)
  }
}

cat("\n1. Time per iteration of the plain schedule (ms); capped: more threads than cores:\n\n")
print(format(do.call(rbind, iteration), digits = 3), row.names = FALSE)
cat("\n2. The whole default call nmds(x, seed = 1, threads = T) (seconds) and each phase's share",
    "(percent) of the library's time:\n\n")
print(format(do.call(rbind, whole), digits = 3), row.names = FALSE)
if (length(mono)) {
  cat("\n3. monoMDS (dist + cmdscale + monoMDS at its defaults) beside the whole nmds() call:\n\n")
  print(format(do.call(rbind, mono), digits = 3), row.names = FALSE)
}
