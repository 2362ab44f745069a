# A few calls through both native doors for valgrind to watch: both
# measures, missing values, the smallest sizes, given dissimilarities and
# starts, and a whole default run with its polish.
library(Quorvel)
run <- Quorvel:::plain_run
aq <- as.matrix(airquality[1:40, 1:4])
for (dissimilarity in c("euclidean", "pearson")) {
  invisible(run(aq, iterations = 5L, dissimilarity = dissimilarity))
  invisible(run(aq[1:2, ], dissimilarity = dissimilarity))
  invisible(run(aq[1, , drop = FALSE], dissimilarity = dissimilarity))
  invisible(run(aq[0, , drop = FALSE], dissimilarity = dissimilarity))
}
invisible(run(matrix(rnorm(600), 300), iterations = 3L))
fit <- nmds(aq, seed = 1, tries = 2, progress = FALSE)
# Printed for valgrind to watch, not for the log.
invisible(capture.output(print(fit)))
invisible(nmds(aq, dissimilarity = "pearson", k = 3, progress = FALSE))
invisible(nmds(scale(USArrests), progress = FALSE))
d <- dist(aq)
d[3] <- NA
invisible(nmds(d, start = fit, progress = FALSE))
invisible(nmds(d, start = "random", converge = FALSE, polish = FALSE, iterations = 5,
               progress = FALSE))
cat("valgrind calls done\n")
