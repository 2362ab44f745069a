# Tries in parallel: eight tries at 2000 rows under plan(multisession,
# workers = 8) against one try in this session, in wall time.
#
#   Rscript bench/parallel.R [rows] [workers] [reps]   (default: 2000 8 3)
#
# Run from the repository root with Quorvel installed where the workers find
# it too (a library on R_LIBS or .libPaths()); installs future.apply when
# missing. Takes about 15 minutes at the defaults, most of it the sequential
# eight tries (run once, for its bits).
#
# Data: smooth 10-dimensional rows, three latent standard normals with their
# squares and sines mixed linearly into ten columns by a random matrix, plus
# noise of sd 0.1.
#
# Rows of the first table:
#  * one try: nmds(x, tries = 1), the classical start, in this session;
#  * 8 tries, sequential: nmds(x, tries = 8) under the sequential plan;
#  * 8 tries, nmds(): the same call under the multisession plan, spread as
#    the installed nmds() spreads it (a build that runs the first try here
#    before it starts the others waits for it);
#  * 8 tries, all at once: the eight tries as eight futures started together,
#    each the one-try call nmds() makes for it (the classical start for the
#    first, start = "random" with seeds seed + 1, ... for the others), and
#    the least stress kept, as nmds() keeps it.
# `seconds` is the median wall time of `reps` calls (the sequential eight
# tries: one call), `ratio` that over one try's (the aim: at most 1.5),
# `identical` whether the kept configuration, its stress and every try's
# stress are the bits of the sequential eight tries (the reference, NA).
# `nproc` is the cores this process may use (parallelly::availableCores()):
# with fewer than `workers`, the workers share them. Workers are started
# and have loaded Quorvel before the timing begins.
#
# The second table: each try's own time inside "all at once" (its future's
# elapsed time), beside its iterations, to tell waiting for the slowest try
# from the slowdown of runs sharing the machine.

options(width = 160)
args <- as.integer(commandArgs(TRUE))
n <- if (length(args) >= 1) args[1] else 2000L
workers <- if (length(args) >= 2) args[2] else 8L
reps <- if (length(args) >= 3) args[3] else 3L
tries <- 8L
seed <- 1L
for (p in c("future", "future.apply")) {
  if (!requireNamespace(p, quietly = TRUE)) {
    if (getOption("repos")[["CRAN"]] == "@CRAN@") chooseCRANmirror(graphics = FALSE, ind = 1)
    install.packages(p)
  }
}
suppressPackageStartupMessages(library(Quorvel))

set.seed(1)
z <- matrix(rnorm(n * 3), n)
f <- cbind(z, z^2, sin(z))
mix <- matrix(rnorm(90), 9)
x <- f %*% mix + matrix(rnorm(n * 10, sd = 0.1), n)

timed <- function(run, reps) {
  value <- NULL
  t <- system.time(value <- run(), gcFirst = TRUE)[["elapsed"]]
  if (reps > 1) t <- c(t, replicate(reps - 1, system.time(run(), gcFirst = TRUE)[["elapsed"]]))
  list(value = value, seconds = median(t))
}

# One try as nmds() runs try t of `tries`.
one_try <- function(x, t, seed) {
  start <- if (t == 1L) "classical" else "random"
  elapsed <- system.time(
    fit <- nmds(x, tries = 1, seed = seed + t - 1L, start = start, progress = FALSE)
  )[["elapsed"]]
  list(points = fit$points, stress = fit$stress, iterations = fit$iterations_run,
       seconds = elapsed)
}
all_at_once <- function() {
  futures <- lapply(seq_len(tries), function(t) {
    future::future(one_try(x, t, seed), packages = "Quorvel", seed = NULL,
                   globals = list(one_try = one_try, x = x, t = t, seed = seed))
  })
  runs <- future::value(futures)
  stresses <- vapply(runs, `[[`, numeric(1), "stress")
  kept <- which.min(stresses)
  list(points = runs[[kept]]$points, stress = stresses[kept], tries_stress = unname(stresses),
       runs = runs)
}
same_bits <- function(a, ref) {
  identical(a$points, ref$points) && identical(a$stress, ref$stress) &&
    identical(unname(a$tries_stress), unname(ref$tries_stress))
}

future::plan(future::sequential)
one <- timed(function() nmds(x, tries = 1, seed = seed, progress = FALSE), reps)
sequential <- timed(function() nmds(x, tries = tries, seed = seed, progress = FALSE), 1L)

future::plan(future::multisession, workers = workers)
# Load the package in every worker before timing.
warm <- future::value(lapply(seq_len(workers), function(i) {
  future::future(Sys.getpid(), packages = "Quorvel")
}))
by_nmds <- timed(function() nmds(x, tries = tries, seed = seed, progress = FALSE), reps)
at_once <- timed(all_at_once, reps)
future::plan(future::sequential)

ref <- sequential$value
rows <- list(
  list("one try", "sequential", one, NA),
  list(paste(tries, "tries"), "sequential", sequential, NA),
  list(paste(tries, "tries, nmds()"), sprintf("multisession, %d", workers), by_nmds,
       same_bits(by_nmds$value, ref)),
  list(paste(tries, "tries, all at once"), sprintf("multisession, %d", workers), at_once,
       same_bits(at_once$value, ref))
)
table <- data.frame(
  run = vapply(rows, `[[`, "", 1),
  plan = vapply(rows, `[[`, "", 2),
  nproc = unname(parallelly::availableCores()),
  rows = n,
  seconds = vapply(rows, function(r) r[[3]]$seconds, numeric(1)),
  identical = vapply(rows, function(r) r[[4]], logical(1))
)
table$ratio <- table$seconds / one$seconds
table <- table[c("run", "plan", "nproc", "rows", "seconds", "ratio", "identical")]
cat(sprintf("\nWall time of %d tries at %d rows (median of %d; kept try: %d, stress %.6f)\n\n",
            tries, n, reps, which.min(ref$tries_stress), ref$stress))
print(format(table, digits = 3), row.names = FALSE)

runs <- at_once$value$runs
each <- data.frame(
  try = seq_len(tries),
  start = c("classical", rep("random", tries - 1L)),
  seed = seed + seq_len(tries) - 1L,
  iterations = vapply(runs, `[[`, integer(1), "iterations"),
  seconds = vapply(runs, `[[`, numeric(1), "seconds"),
  stress = vapply(runs, `[[`, numeric(1), "stress")
)
cat(sprintf("\nEach try inside \"all at once\" (last call); one try alone: %.1f s\n\n",
            one$seconds))
print(format(each, digits = 4), row.names = FALSE)
