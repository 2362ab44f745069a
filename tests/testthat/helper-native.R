# The plain run through the .C door, and nmds() asked for exactly that run.
plain_run <- Quorvel:::plain_run
plain_nmds <- function(x, ...) {
  nmds(x, start = "random", converge = FALSE, polish = FALSE, rotate = FALSE, progress = FALSE, ...)
}

iris_x <- as.matrix(unique(iris[, 1:4]))

# Stress-1 and rho computed independently of the package: isotonic
# regression of the distances on pairs ordered by dissimilarity, ties by
# distance, over the pairs whose dissimilarity is a number; base R's Spearman.
# Dissimilarities equal to `digits` significant digits tie (Inf: only equal ones).
reference_figures <- function(d, points, digits = 12) {
  dx <- as.vector(d)
  if (is.finite(digits)) dx <- signif(dx, digits)
  dy <- as.vector(dist(points))
  keep <- which(!is.na(dx))
  y <- dy[keep][order(dx[keep], dy[keep])]
  fitted <- isoreg(y)$yf
  list(stress = sqrt(sum((y - fitted)^2) / sum(y^2)),
       rho = cor(dx[keep], dy[keep], method = "spearman"))
}

# Largest over median distance from the centroid: far above the peers' value
# means a few points thrown out and the rest in a blob.
spread_ratio <- function(points) {
  r <- sqrt(rowSums(scale(points, scale = FALSE)^2))
  max(r) / median(r)
}
