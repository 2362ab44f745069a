# A few calls of the native routine for valgrind to watch: both measures,
# missing values, and the smallest sizes.
library(Quorvel)
run <- function(x, k = 2L, iterations = 5L, metric = 1L) {
  x <- as.matrix(x)
  .C("nMDS_R", nrow(x), ncol(x), as.double(x), as.integer(k), as.integer(iterations),
     result = double(nrow(x) * k), 7L, as.integer(metric), NAOK = TRUE, PACKAGE = "Quorvel")$result
}
aq <- as.matrix(airquality[1:40, 1:4])
for (metric in 0:1) {
  invisible(run(aq, metric = metric))
  invisible(run(aq[1:2, ], metric = metric))
  invisible(run(aq[1, , drop = FALSE], metric = metric))
  invisible(run(aq[0, , drop = FALSE], metric = metric))
}
invisible(run(matrix(rnorm(600), 300), iterations = 3L))
fit <- nmds(aq, iterations = 10, seed = 1, tries = 2)
print(fit)
cat("valgrind calls done\n")
