# The monotone fit of a configuration, for the Shepard diagram: the pairs
# whose dissimilarity is a number, ordered by dissimilarity with ties broken
# by embedded distance (Kruskal's primary approach), and the isotonic
# regression of the distances in that order. Dissimilarities tie as the fit
# tied them (`digits`, the fit's `tie_digits`). Stress-1 is
# sqrt(sum((distance - fitted)^2) / sum(distance^2)) of these pairs; nmds()
# computes the same figures natively while it runs.
#
# Under the fit's `switches` (fit_switches by name): pairs of weight 0 are
# left out; the fitted values are the weighted fit's; with secondary ties
# each run of tied dissimilarities is fitted alike; the linear model's are
# its weighted regression line; the hybrid model shows its monotone fit of
# all pairs; the local model, one fit for each point, has none to show
# (`fitted` is NA).
shepard_fit <- function(diss, points, digits = run_defaults$tie_digits, switches = list()) {
  dx <- as.vector(diss)
  dy <- as.vector(stats::dist(points))
  w <- switches$weights
  keep <- which(!is.na(dx) & (if (is.null(w)) TRUE else w > 0))
  model <- switches$model %||% "global"
  secondary <- identical(switches$ties, "secondary")
  if (model == "global" && !secondary && is.null(w)) return(shepard_pairs(dx, dy, keep, digits))
  o <- keep[order(tie_key(dx[keep], digits), dy[keep])]
  x <- dx[o]
  y <- dy[o]
  wo <- if (is.null(w)) rep(1, length(o)) else w[o]
  fitted <- if (!length(y)) {
    numeric()
  } else if (model == "local") {
    rep(NA_real_, length(y))
  } else if (model == "linear") {
    line <- stats::lm.wfit(cbind(1, x), y, wo)
    as.vector(cbind(1, x) %*% line$coefficients)
  } else {
    runs <- NULL
    if (secondary) {
      key <- tie_key(x, digits)
      ends <- cumsum(rle(key)$lengths)
      starts <- c(0L, ends[-length(ends)])
      long <- ends - starts >= 2L
      runs <- as.vector(rbind(starts[long], ends[long]))
    }
    native_isotonic(y, if (!is.null(w)) wo, runs)
  }
  list(order = o, dissimilarity = x, distance = y, fitted = fitted, weights = wo)
}

# The pairs `keep` of dissimilarities `dx` and distances `dy` in the
# diagram's order (dissimilarities tied to `digits`, ties by distance), with
# the native monotone fit of the distances in that order (native_isotonic(), one
# pass where stats::isoreg() is quadratic in a long falling run); `order`
# indexes `dx`.
shepard_pairs <- function(dx, dy, keep, digits) {
  o <- keep[order(tie_key(dx[keep], digits), dy[keep])]
  dy <- dy[o]
  list(order = o, dissimilarity = dx[o], distance = dy,
       fitted = if (length(dy)) native_isotonic(dy) else numeric())
}

# The dissimilarities as the fit ties them: rounded to `digits` significant
# digits, or as they are where `digits` is 0 (nmds(exact_ties = TRUE)).
tie_key <- function(dx, digits) if (digits > 0L) signif(dx, digits) else dx
