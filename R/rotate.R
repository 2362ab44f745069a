# A map turned so that its first axis follows an environmental variable, as
# vegan's MDSrotate() turns a metaMDS map (it refuses other fits).

#' Turn a map to follow an environmental variable
#'
#' Turns the map, about its centre, so that its first axis points the way
#' the variable `vector` grows fastest over the map (the direction of its
#' linear fit on the coordinates, as `vegan::envfit()` draws its arrow): for
#' each further axis in turn, the plane of the first axis and that one is
#' turned to put the variable's direction on the first, as
#' `vegan::MDSrotate()` does for a metaMDS fit. The other axes of a fit in
#' three or more dimensions that was turned to its principal axes are turned
#' to the principal axes of what remains. Only the orientation changes:
#' distances, stress, rho and goodness stay as they are, the species turn
#' with the sites (expanded as they were; `scores(shrink = TRUE)` is then
#' not to be had), and [predict()][predict.quorvel] places new objects in
#' the turned map.
#'
#' @param fit A fit of [nmds()] in at least two dimensions.
#' @param vector A numeric vector with one value for each object of the fit.
#' @param na.rm `TRUE` to fit the direction on the objects whose value is
#'   known; otherwise a missing value is refused.
#' @return The fit, turned; its `rotate` is `FALSE`, as its axes are no
#'   longer the principal ones.
#' @seealso `vegan::MDSrotate()`, `vegan::envfit()`.
#' @examplesIf requireNamespace("vegan", quietly = TRUE)
#' data(varespec, varechem, package = "vegan")
#' fit <- nmds(varespec, dissimilarity = "bray", seed = 1)
#' turned <- nmds_rotate(fit, varechem$N)
#' cor(turned$points[, 1], varechem$N)
#' @export
# `na.rm`, as vegan's MDSrotate() and base R name it.
nmds_rotate <- function(fit, vector, na.rm = FALSE) { # nolint: object_name_linter.
  if (!inherits(fit, "quorvel")) fail("`fit` must be a fit of nmds() (class \"quorvel\").")
  check_fit_parts(fit, "points")
  drop_missing <- check_flag(na.rm, "na.rm")
  x <- fit$points
  n <- nrow(x)
  k <- ncol(x)
  if (k < 2L) fail("A map in 1 dimension has no direction to turn to.")
  if (is.factor(vector) || !is.numeric(vector) || length(vector) != n) {
    fail("`vector` must be a numeric vector with one value for each of the fit's ", n,
         " objects.")
  }
  keep <- !is.na(vector)
  if (!all(keep) && !drop_missing) {
    fail("`vector` has missing values; `na.rm = TRUE` leaves them out.")
  }
  if (anyNA(x[keep, ])) fail("The map has undefined coordinates: it cannot be turned.")
  if (sum(keep) < k + 1L || stats::var(vector[keep]) == 0) {
    fail("`vector` must vary over at least ", k + 1L, " objects to give a direction.")
  }
  centre <- colMeans(x)
  turn <- diag(k)
  for (b in seq_len(k)[-1L]) {
    y <- sweep(x, 2L, centre) %*% turn
    way <- stats::lm.fit(cbind(1, y[keep, , drop = FALSE]), vector[keep])$coefficients[-1L]
    plane <- way[c(1L, b)]
    if (!all(is.finite(plane)) || sum(plane^2) == 0) next
    plane <- plane / sqrt(sum(plane^2))
    step <- diag(k)
    step[c(1L, b), c(1L, b)] <- matrix(c(plane[1L], plane[2L], -plane[2L], plane[1L]), 2L)
    turn <- turn %*% step
  }
  if (k > 2L && isTRUE(fit$rotate)) {
    rest <- (sweep(x[keep, , drop = FALSE], 2L, centre) %*% turn)[, -1L, drop = FALSE]
    pc <- eigen(crossprod(rest), symmetric = TRUE)$vectors
    step <- diag(k)
    step[-1L, -1L] <- pc
    turn <- turn %*% step
  }
  turned <- function(p) sweep(sweep(p, 2L, centre) %*% turn, 2L, centre, "+")
  fit$points[] <- turned(x)
  sp <- fit[["species"]]
  if (!is.null(sp)) {
    sp[] <- turned(unclass(sp)[, seq_len(k), drop = FALSE])
    attr(sp, "shrinkage") <- NULL
    attr(sp, "centre") <- NULL
    fit["species"] <- list(sp)
  }
  fit$rotate <- FALSE
  fit
}
