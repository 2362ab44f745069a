# Quality against iterations: Spearman's rho between input dissimilarities and
# embedded distances after a fixed number of iterations of the rank-driven
# phase alone (converge = FALSE, polish = FALSE, one try), on real data sets of
# different sizes, beside the default nmds() call (where it stopped and its
# rho) and MASS::isoMDS at its defaults. Informs the default of
# nmds(iterations =).
#
#   Rscript bench/iterations.R
#
# Run from the repository root with Quorvel installed.
options(width = 160)
suppressPackageStartupMessages({ library(Quorvel); library(MASS) })
sets <- list(USArrests = scale(USArrests), iris = unique(iris[, 1:4]),
             Boston = scale(Boston), quakes = quakes[!duplicated(quakes), ])
counts <- c(10, 30, 100, 300, 1000, 2000)
rows <- lapply(names(sets), function(name) {
  x <- as.matrix(sets[[name]])
  d <- dist(x)
  rho <- function(p) cor(as.vector(d), as.vector(dist(p)), method = "spearman")
  at <- sapply(counts, function(i) {
    t <- system.time(p <- nmds(x, iterations = i, seed = 1, tries = 1, converge = FALSE,
                               polish = FALSE)$points)[["elapsed"]]
    c(rho(p), t)
  })
  fit <- nmds(x, seed = 1)
  iso <- isoMDS(d, trace = FALSE)$points
  data.frame(data = name, n = nrow(x), t(setNames(round(at[1, ], 4), paste0("it", counts))),
             seconds_at_2000 = at[2, length(counts)], default = round(fit$rho, 4),
             default_stop = sprintf("%s at %d", fit$ended, fit$iterations_run),
             isoMDS = round(rho(iso), 4))
})
print(do.call(rbind, rows), row.names = FALSE)
