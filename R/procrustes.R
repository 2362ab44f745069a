# The package's one Procrustes fit, and whether several tries found the same
# configuration. Configurations that differ only by translation, rotation,
# reflection or uniform scale are the same solution of a non-metric fit, so
# each one is first fitted onto the best and only the residual counts; the
# stability runs are moved onto the map by the same fit.

#' Count the configurations that repeat the best one
#'
#' Each configuration is centred, then rotated or reflected and scaled onto
#' the centred `best` by least squares (orthogonal Procrustes analysis). Its
#' residual is measured against the size of `best`, its root mean square
#' distance \eqn{r} from its centroid:
#' * `rmse`: the root mean square of the point residuals (the distance of
#'   each point from its place in `best`) over \eqn{r};
#' * `max_residual`: the largest point residual over \eqn{r}.
#'
#' A configuration repeats `best` when `rmse < tolerance` and
#' `max_residual < 2 * tolerance`. Being relative to \eqn{r}, the test does
#' not depend on the scale or the number of points; the second limit catches
#' a single point out of place, which the mean hides in a large
#' configuration. (vegan's metaMDS, on configurations scaled to unit sum of
#' squares, takes an rmse below 0.005 and a largest residual below 0.01, the
#' same ratio of two; relative to \eqn{r} its limits grow with
#' \eqn{\sqrt{n}}.) A configuration with missing coordinates, or a `best`
#' with missing coordinates or collapsed to a point, gives `NA` and never
#' counts. `best` itself counts when it is among `configs`.
#'
#' @param configs A list of n x k matrices (or fits with `points`).
#' @param best The n x k configuration to compare them with.
#' @param tolerance The limit of the relative rmse.
#' @return A list: `count`, the number of configurations that repeat `best`;
#'   `repeats`, a logical vector; `rmse` and `max_residual`, numeric vectors,
#'   all named like `configs`.
#' @noRd
count_repeats <- function(configs, best, tolerance = 0.01) {
  if (!is.numeric(tolerance) || length(tolerance) != 1L || !(tolerance > 0)) {
    stop("`tolerance` must be a positive number.", call. = FALSE)
  }
  if (!is.list(configs) || is.data.frame(configs)) configs <- list(configs)
  best <- config_matrix(best)
  target <- sweep(best, 2L, colMeans(best), "-")
  size <- sqrt(sum(target * target) / nrow(target))
  if (!all(is.finite(best))) size <- NA_real_  # nothing can repeat an undefined best
  fits <- vapply(configs, function(cfg) {
    cfg <- config_matrix(cfg)
    if (!identical(dim(cfg), dim(best))) {
      stop("Every configuration must be ", nrow(best), " x ", ncol(best),
           " like the best; one is ", nrow(cfg), " x ", ncol(cfg), ".", call. = FALSE)
    }
    if (is.na(size)) c(NA_real_, NA_real_) else procrustes_residuals(cfg, target) / size
  }, numeric(2))
  rmse <- fits[1L, ]
  max_residual <- fits[2L, ]
  repeats <- !is.na(rmse) & rmse < tolerance & max_residual < 2 * tolerance
  names(rmse) <- names(max_residual) <- names(repeats) <- names(configs)
  list(count = sum(repeats), repeats = repeats, rmse = rmse, max_residual = max_residual)
}

config_matrix <- function(x) {
  if (inherits(x, "quorvel")) x <- x$points
  x <- as.matrix(x)
  if (!is.numeric(x)) stop("A configuration must be a numeric matrix.", call. = FALSE)
  x
}

# RMS and largest distance between the rows of `target` (centred) and those
# of `y` moved onto it.
procrustes_residuals <- function(y, target) {
  moved <- procrustes_fit(y, target)
  if (is.null(moved)) return(c(NA_real_, NA_real_))
  r <- target - moved
  d2 <- rowSums(r * r)
  c(sqrt(mean(d2)), sqrt(max(d2)))
}

# `y` moved onto `target` and put at the target's centre. A configuration
# with missing coordinates stays missing.
procrustes_onto <- function(y, target) {
  centre <- colMeans(target)
  moved <- procrustes_fit(y, sweep(target, 2L, centre))
  if (is.null(moved)) return(matrix(NA_real_, nrow(y), ncol(y)))
  sweep(moved, 2L, centre, "+")
}

# The Procrustes fit itself: `y` centred, then turned or mirrored and
# scaled by least squares onto `target`, which is centred already; NULL
# where `y` has a coordinate that is not a finite number.
procrustes_fit <- function(y, target) {
  if (!all(is.finite(y))) return(NULL)
  y <- sweep(y, 2L, colMeans(y), "-")
  s <- svd(crossprod(target, y))
  rotation <- s$v %*% t(s$u)
  yy <- sum(y * y)
  scale <- if (yy > 0) sum(s$d) / yy else 0
  scale * (y %*% rotation)
}
