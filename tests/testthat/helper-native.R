# A direct call of the native routine, as nmds() makes it.
native_run <- function(x, k = 2L, iterations = 10L, seed = 1L, metric = 1L) {
  x <- as.matrix(x)
  .C("nMDS_R", nrow(x), ncol(x), as.double(x), as.integer(k), as.integer(iterations),
     result = rep(NA_real_, nrow(x) * k), as.integer(seed), as.integer(metric),
     NAOK = TRUE, PACKAGE = "Quorvel")$result
}

iris_x <- as.matrix(unique(iris[, 1:4]))
