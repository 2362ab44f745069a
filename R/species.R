# Variable ("species") scores of a fit: each column of the data placed at the
# average of the site scores, weighted by its values, then stretched so that
# their weighted spread on each axis matches that of the sites. Ecologists
# read species and sites in one plot this way, and vegan gives the same
# scores for its own non-metric fits.

#' Species scores as weighted averages of the site scores
#'
#' For a data matrix `x` of non-negative values (sites in rows, species in
#' columns) and a configuration `points` of its rows, species \eqn{j} is
#' placed at \eqn{\sum_i x_{ij} p_i / \sum_i x_{ij}}. The scores are then
#' expanded about their weighted centre, axis by axis, by the ratio of the
#' weighted standard deviation of the sites (weights: row totals) to that of
#' the species (weights: column totals), so that both spread alike.
#'
#' A missing value counts as zero: the site gives that species no weight, as
#' if it were absent, since an unknown abundance says nothing about where the
#' species lies. A column with no positive value has no average and gets a
#' row of `NA`. An axis on which the species do not spread (one species, or
#' all at one place) is left unexpanded.
#'
#' @param x The data matrix or data frame the fit was made of, or a `"dist"`
#'   object when the fit was of given dissimilarities.
#' @param points The n x k configuration.
#' @return A list: `scores`, an m x k matrix named by the columns of `x` and
#'   of `points`, with attributes `shrinkage` (1 / the squared expansion of
#'   each axis) and `centre`, or `NULL`; `note`, `NULL`, or a phrase saying
#'   why there are no scores.
#' @noRd
species_scores <- function(x, points) {
  if (inherits(x, "dist")) return(no_species("the fit was of given dissimilarities"))
  if (is_sparse_table(x)) return(sparse_species_scores(x, points))
  if (is.data.frame(x)) x <- as.matrix(x)
  if (any(x < 0, na.rm = TRUE)) return(no_species("the data have negative values"))
  w <- x
  w[is.na(w)] <- 0
  storage.mode(w) <- "double"
  totals <- colSums(w)
  used <- totals > 0
  if (!any(used)) return(no_species("the data have no positive values"))

  points <- as.matrix(points)
  if (!all(is.finite(points))) return(no_species("the configuration has undefined coordinates"))
  species_from_sums(crossprod(w, points) / totals, totals, rowSums(w), points, colnames(x))
}

# The scores from each species' weighted average `wa` of the sites, its
# total and the sites' totals (`site_w`).
species_from_sums <- function(wa, totals, site_w, points, species) {
  used <- totals > 0
  wa[!used, ] <- NA_real_
  site_var <- weighted_var(points, site_w)
  spec_var <- weighted_var(wa[used, , drop = FALSE], totals[used])
  mul <- sqrt(site_var$var / spec_var$var)
  mul[!(spec_var$var > 0)] <- 1
  centre <- spec_var$centre
  wa <- sweep(sweep(sweep(wa, 2L, centre, "-"), 2L, mul, "*"), 2L, centre, "+")
  dimnames(wa) <- list(species, colnames(points))
  names(mul) <- names(centre) <- colnames(points)
  attr(wa, "shrinkage") <- 1 / mul^2
  attr(wa, "centre") <- centre
  list(scores = wa, note = NULL)
}

no_species <- function(why) list(scores = NULL, note = why)

# Weighted centre and variance (divided by the total weight) of each column.
weighted_var <- function(p, w) {
  w <- w / sum(w)
  centre <- colSums(w * p)
  dev <- sweep(p, 2L, centre, "-")
  list(centre = centre, var = colSums(w * dev * dev))
}
