# The one try above 1000 objects: the default call, which polishes the
# classical start at once, against the same call with the rank moves before
# the polish (`tries = 1`, which makes them), on ten kinds of data.
#
#   Rscript bench/large.R [rows] [threads]      (default: 2000 4)
#
# Run from the repository root with Quorvel installed (and Matrix, for the
# community tables). Data: the smooth rows of bench/data.R under Euclidean
# and Pearson, uniform and Gaussian clouds, Gaussian clusters, a noisy
# Swiss roll, the smooth rows with a fifth of their values missing, and the
# community tables of bench/community.R under Bray-Curtis (half of the
# pairs share no species), Jaccard and Gower. Columns: each call's
# stress-1, their ratio, seconds, the rank moves made and the polish's
# steps; `x_time` the moves' call's time over the default's.

options(width = 160)
args <- as.integer(commandArgs(TRUE))
n <- if (length(args) >= 1L) args[1] else 2000L
threads <- if (length(args) >= 2L) args[2] else 4L
suppressPackageStartupMessages(library(Quorvel))
source(file.path("bench", "data.R"))  # smooth_data()
src <- readLines(file.path("bench", "community.R"))
eval(parse(text = src[grep("^generator <- c\\(", src):grep("^eval\\(parse\\(text = generator", src)]))

set.seed(3)
sets <- list(
  smooth = list(smooth_data(n), "euclidean"),
  smooth_pearson = list(smooth_data(n), "pearson"),
  uniform = list(matrix(runif(n * 5), n), "euclidean"),
  gauss = list(matrix(rnorm(n * 10), n), "euclidean"),
  clusters = list(matrix(rnorm(n * 8, sd = 0.5), n) +
                    matrix(rnorm(48, sd = 3), 6)[sample(6, n, TRUE), ], "euclidean"),
  roll = list(local({
    t <- runif(n, 0, 4 * pi)
    cbind(t * cos(t), runif(n) * 10, t * sin(t)) + rnorm(3 * n, sd = 0.1)
  }), "euclidean"),
  missing = list(local({
    x <- smooth_data(n)
    x[sample(length(x), length(x) / 5)] <- NA
    x
  }), "euclidean"),
  bray = list(community_data(n), "bray"),
  jaccard = list(community_data(n, width = 0.12), "jaccard"),
  gower = list(community_data(n, width = 0.2), "gower"))

cat(sprintf("%d rows, %d threads, %d cores here (shared with other work while this ran)\n\n",
            n, threads, parallel::detectCores()))
table <- do.call(rbind, lapply(names(sets), function(name) {
  x <- sets[[name]][[1]]
  measure <- sets[[name]][[2]]
  run <- function(...) {
    # (The missing values leave some pairs with no column in common: a word.)
    seconds <- system.time(fit <- suppressWarnings(
      nmds(x, dissimilarity = measure, seed = 1, threads = threads, progress = FALSE, ...)
    ))[["elapsed"]]
    list(fit = fit, seconds = seconds)
  }
  polished <- run()
  moved <- run(tries = 1)
  data.frame(set = name, stress = polished$fit$stress, stress_moves = moved$fit$stress,
             ratio = polished$fit$stress / moved$fit$stress, seconds = polished$seconds,
             seconds_moves = moved$seconds, x_time = moved$seconds / polished$seconds,
             moves = moved$fit$iterations_run, steps = length(polished$fit$polish_trace) - 1L,
             steps_moves = length(moved$fit$polish_trace) - 1L)
}))
print(table, digits = 4, row.names = FALSE)
cat(sprintf("\nWorst stress ratio %.5f; the moves cost %.1f to %.1f times the default call.\n",
            max(table$ratio), min(table$x_time), max(table$x_time)))
