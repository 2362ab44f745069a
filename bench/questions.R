# Seconds that the questions about a fit take at their defaults, on one core
# and under a multisession plan of 4 workers: nmds_scree() over k = 1..4,
# nmds_permutation() (100 permuted runs of one try) and nmds_stability() as
# a jackknife (one run of one try for each object) and as a bootstrap (100
# runs of one try), on smooth data of 50 to 200 rows.
#
#   Rscript bench/questions.R
#
# Run from the repository root with Quorvel, future and future.apply
# installed.
options(width = 160)
suppressPackageStartupMessages(library(Quorvel))
smooth <- function(n, seed = 1) {
  set.seed(seed)
  z <- matrix(rnorm(n * 2), n)
  cbind(z, sin(z), matrix(rnorm(n * 4, sd = 0.2), n))
}
seconds <- function(expr) system.time(expr)[["elapsed"]]
time_all <- function(n) {
  x <- smooth(n)
  fit <- nmds(x, seed = 1, progress = FALSE)
  c(scree = seconds(nmds_scree(x, seed = 1, progress = FALSE)),
    permutation = seconds(nmds_permutation(fit, seed = 1, progress = FALSE)),
    jackknife = seconds(nmds_stability(fit, seed = 1, progress = FALSE)),
    bootstrap = seconds(nmds_stability(fit, "bootstrap", seed = 1, progress = FALSE)))
}
rows <- list()
for (plan in c("sequential", "multisession")) {
  if (plan == "multisession") future::plan(future::multisession, workers = 4)
  for (n in c(50, 100, 200)) {
    rows[[length(rows) + 1L]] <- data.frame(plan = plan, n = n, tries = Quorvel:::default_tries(n),
                                            t(round(time_all(n), 2)))
  }
}
future::plan(future::sequential)
print(do.call(rbind, rows), row.names = FALSE)
