# Quality against iterations: Spearman's rho between input dissimilarities and
# embedded distances after a number of iterations, on real data sets of
# different sizes, beside MASS::isoMDS at its defaults. Informs the default
# of nmds(iterations =).
#
#   Rscript bench/iterations.R
suppressPackageStartupMessages({ library(Quorvel); library(MASS) })
sets <- list(USArrests = scale(USArrests), iris = unique(iris[, 1:4]),
             Boston = scale(Boston), quakes = quakes[!duplicated(quakes), ])
counts <- c(10, 30, 100, 300, 1000, 2000)
rows <- lapply(names(sets), function(name) {
  x <- as.matrix(sets[[name]])
  d <- dist(x)
  rho <- function(p) cor(as.vector(d), as.vector(dist(p)), method = "spearman")
  at <- sapply(counts, function(i) {
    t <- system.time(p <- nmds(x, iterations = i, seed = 1)$points)[["elapsed"]]
    c(rho(p), t)
  })
  iso <- isoMDS(d, trace = FALSE)$points
  data.frame(data = name, n = nrow(x), t(setNames(round(at[1, ], 4), paste0("it", counts))),
             isoMDS = round(rho(iso), 4), seconds_at_2000 = at[2, length(counts)])
})
print(do.call(rbind, rows), row.names = FALSE)
