# The monotone fit of a configuration, for the Shepard diagram: the pairs
# whose dissimilarity is a number, ordered by dissimilarity with ties broken
# by embedded distance (Kruskal's primary approach), and the isotonic
# regression of the distances in that order. Dissimilarities tie as the fit
# tied them (`digits`, the fit's `tie_digits`). Stress-1 is
# sqrt(sum((distance - fitted)^2) / sum(distance^2)) of these pairs; nmds()
# computes the same figures natively while it runs.
shepard_fit <- function(diss, points, digits = run_defaults$tie_digits) {
  dx <- as.vector(diss)
  dy <- as.vector(stats::dist(points))
  shepard_pairs(dx, dy, which(!is.na(dx)), digits)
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
