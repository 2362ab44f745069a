# Methods for vegan's ordination generics, so that a fit works with
# ordiplot(), ordihull(), ordiellipse(), envfit(), procrustes() and the rest
# of vegan's toolbox. vegan stays a suggestion: the methods are registered
# when its namespace loads (S3method(vegan::scores, quorvel) in NAMESPACE).

#' Use an nmds fit with vegan
#'
#' With these methods a fit goes wherever vegan takes an ordination:
#' `ordiplot()`, `ordihull()`, `ordiellipse()`, `ordispider()`, `envfit()`,
#' `ordisurf()`, `procrustes()` and others read it through `scores()`, and
#' `plot()`, `points()` and `text()` draw it as they draw a `metaMDS()` fit.
#'
#' * `scores()` returns the site scores (the configuration) and the species
#'   scores, the weighted averages of the site scores stretched to the
#'   sites' spread, which a fit of a data matrix of non-negative values
#'   carries (a missing value counts as an absence). A fit of given
#'   dissimilarities or of data with negative values has none: `scores()`
#'   then gives the sites alone, or `NULL` for `display = "species"`, as
#'   vegan does for its own fits, and the fit's `species_note` says why.
#' * `sppscores(fit) <- comm` adds the species scores of the community data
#'   `comm` (sites in rows, in the fit's order) to a fit, as vegan's
#'   `sppscores<-` does for `metaMDS()`: a fit of `vegdist(comm)` then has
#'   the species scores `metaMDS(comm)` would give it.
#' * `points()` and `text()` add the sites or the species of a fit to a
#'   plot, such as the map `plot()` drew.
#' * `stressplot()` draws the Shepard diagram as vegan draws it for its own
#'   fits: every pair's input dissimilarity against its distance in the
#'   configuration, the step line of the monotone regression of the
#'   distances on the dissimilarities (ties in the dissimilarities may be
#'   untied), and in the corner the fit's stress-1 and the two \eqn{R^2}:
#'   non-metric, \eqn{1 - S^2}, and linear, the squared correlation of the
#'   distances with the fitted values.
#' * `goodness()` returns each point's share of the stress, from the
#'   residuals of the monotone regression over the pairs it is part of; the
#'   sum of their squares is the stress squared. Points that fit badly have
#'   large values.
#'
#' A fit is not a `monoMDS()` fit: `vegan::MDSaddpoints()`, which hands a
#' monoMDS fit's internals to compiled code, stops with an error on it, and
#' [predict()][predict.quorvel] places new objects into its map instead.
#'
#' @param x,object An object of class `"quorvel"`.
#' @param display `"sites"`, `"species"`, or both (also `"both"`); for
#'   `points()` and `text()`, one of the two (by default the sites).
#' @param choices The dimensions to return; all by default. For `points()`
#'   and `text()`, the two to draw.
#' @param shrink For species: `TRUE` to undo the stretching to the sites'
#'   spread, giving the plain weighted averages.
#' @param tidy `TRUE` for one data frame with columns `score` (sites or
#'   species), `label` and the dimensions.
#' @param select The sites or species to draw: a logical vector with one
#'   value for each, or their numbers or names; all by default.
#' @param labels For `text()`: the labels, one for each site or species
#'   drawn; by default their names.
#' @param cex The size of the symbols and labels.
#' @param value The community data, a matrix or data frame of non-negative
#'   numbers with one row for each site of the fit, in its order.
#' @param pch,p.col,l.col,lwd The points' symbol (by default circles, dots
#'   beyond 5000 pairs) and colour, and the colour and width of the step line.
#' @param ... For `scores()`, what vegan's functions hand on to it, passed
#'   over as vegan's own `scores()` does (a misspelt name of its own is
#'   refused); none for `goodness()`; further graphical parameters for
#'   [graphics::points()], [graphics::text()] or, in `stressplot()`,
#'   [graphics::plot()]. Anything else is refused, by name.
#' @return `scores()`: a matrix, or a list of the `sites` and `species`
#'   matrices, or a data frame for `tidy = TRUE`, or `NULL` where the fit
#'   has none of what was asked. `sppscores<-`: the fit with its species
#'   scores. `points()` and `text()`: `x`, invisibly. `stressplot()`:
#'   invisibly, a list with the dissimilarities `x`, distances `y` and fitted
#'   values `yf` of the pairs, in the order of a `"dist"` object (pairs whose
#'   dissimilarity is undefined are left out). `goodness()`: a named numeric
#'   vector.
#' @seealso [nmds()], [plot()][nmds-methods] for the map, the Shepard
#'   diagram and the trace, [autoplot()][autoplot.quorvel],
#'   [as.data.frame()][as.data.frame.quorvel], [predict()][predict.quorvel];
#'   `vegan::ordiplot()`, `vegan::envfit()`, `vegan::procrustes()`.
#' @examplesIf requireNamespace("vegan", quietly = TRUE)
#' library(vegan)
#' data(dune, dune.env)
#' fit <- nmds(dune, dissimilarity = "bray", seed = 1)
#' head(scores(fit, display = "species"))
#' plot(fit, type = "n")
#' points(fit, "sites", col = dune.env$Management, pch = 19)
#' text(fit, "species", cex = 0.6)
#' ordihull(fit, dune.env$Management, col = 1:4)
#' stressplot(fit)
#' head(goodness(fit))
#'
#' # Given dissimilarities: sites only, until the species are added.
#' bray <- nmds(vegdist(dune), seed = 1)
#' is.null(scores(bray, "species"))
#' sppscores(bray) <- dune
#' ordiplot(bray, type = "text")
#' plot(procrustes(fit, bray))
#' @name nmds-vegan
NULL

#' @rdname nmds-vegan
#' @exportS3Method vegan::scores
scores.quorvel <- function(x, display = c("sites", "species"), choices, shrink = FALSE,
                        tidy = FALSE, ...) {
  # vegan's ordihull(), ordisurf(), procrustes() and the rest hand their own
  # `...` (drawing arguments, other ordinations' scalings) on to scores(),
  # which goes past them as vegan's scores() of a metaMDS fit does: refused
  # are an argument by position and a slip of one of scores()'s own names.
  own <- c("display", "choices", "shrink", "tidy")
  given <- dots_names()
  check_dots(given[!nzchar(given) | !is.na(vapply(given, nearest_name, "", own = own))],
             "scores()", own)
  check_fit_parts(x, "points")
  display <- check_display(display)
  shrink <- check_flag(shrink, "shrink")
  tidy <- check_flag(tidy, "tidy")
  if (tidy || "both" %in% display) display <- c("sites", "species")
  k <- ncol(x$points)
  choices <- if (missing(choices)) seq_len(k) else check_choices(choices, k)
  out <- list()
  if ("sites" %in% display) out$sites <- x$points[, choices, drop = FALSE]
  if ("species" %in% display) {
    sp <- x[["species"]]  # exactly: `$` would take species_note for a missing species
    # None, silently, as vegan's own fits: ordiplot() and the rest then show
    # the sites alone. `species_note` says why.
    if (!is.null(sp)) {
      if (shrink && is.null(attr(sp, "shrinkage"))) {
        fail("The species of a turned map (nmds_rotate()) turned with it as they were, ",
             "expanded: `shrink = TRUE` cannot undo that.")
      }
      if (shrink) {
        centre <- attr(sp, "centre")[choices]
        mul <- sqrt(attr(sp, "shrinkage"))[choices]
      }
      sp <- sp[, choices, drop = FALSE]
      if (shrink) sp <- sweep(sweep(sweep(sp, 2L, centre, "-"), 2L, mul, "*"), 2L, centre, "+")
      out$species <- sp
    }
  }
  if (tidy) {
    if (!length(out)) return(NULL)
    rows <- vapply(out, nrow, integer(1))
    all <- do.call(rbind, out)
    labels <- unlist(lapply(out, row_labels), use.names = FALSE)
    return(data.frame(score = factor(rep(names(out), rows), levels = names(out)),
                      label = labels, all, row.names = NULL, check.names = FALSE))
  }
  if (length(out) == 1L) out[[1L]] else if (length(out)) out
}

#' @rdname nmds-vegan
#' @exportS3Method vegan::stressplot
stressplot.quorvel <- function(object, pch, p.col = "blue", l.col = "red", lwd = 2, ...) {
  check_graphics_dots(dots_names(), "stressplot()", c("pch", "p.col", "l.col", "lwd"))
  check_fit_parts(object, c("points", "stress"))
  s <- diagram_pairs(object)
  if (missing(pch)) pch <- if (length(s$distance) > 5000L) "." else 1
  args <- utils::modifyList(list(x = s$dissimilarity, y = s$distance, pch = pch, col = p.col,
                                 xlab = "Observed Dissimilarity",
                                 ylab = "Ordination Distance"), list(...))
  do.call(graphics::plot, args)
  step <- step_points(s$fitted)
  graphics::lines(s$dissimilarity[step], s$fitted[step], type = "S", col = l.col, lwd = lwd)
  stress <- format(object$stress, digits = 3)
  nonmetric <- format(1 - object$stress^2, digits = 3)
  linear <- format(stats::cor(s$distance, s$fitted)^2, digits = 3)
  figures <- as.expression(list(
    bquote(.(paste0("Stress-", object[["stress_formula"]] %||% 1L)) == .(stress)),
    bquote("Non-metric fit, " * R^2 == .(nonmetric)),
    bquote("Linear fit, " * R^2 == .(linear))
  ))
  top <- 0.95 * max(s$distance)
  line <- graphics::strheight(figures[2L]) * 1.2
  graphics::text(min(s$dissimilarity), top - line * (seq_along(figures) - 1), figures, pos = 4)
  back <- order(s$order)
  invisible(list(x = s$dissimilarity[back], y = s$distance[back], yf = s$fitted[back]))
}

#' @rdname nmds-vegan
#' @exportS3Method vegan::goodness
goodness.quorvel <- function(object, ...) {
  check_dots(dots_names(), "goodness()")
  check_fit_parts(object, "goodness")
  object[["goodness"]]
}

#' @rdname nmds-vegan
#' @export
points.quorvel <- function(x, display = c("sites", "species"), choices = c(1L, 2L),
                           shrink = FALSE, select, cex = 0.7, ...) {
  check_graphics_dots(dots_names(), "points()", c("display", "choices", "shrink", "select", "cex"))
  s <- drawn_scores(x, display, choices, shrink, select)
  do.call(graphics::points, utils::modifyList(
    c(list(x = s$at[, 1L], y = s$at[, 2L], cex = cex), map_looks[[s$display]]), list(...)))
  invisible(x)
}

#' @rdname nmds-vegan
#' @export
text.quorvel <- function(x, display = c("sites", "species"), labels, choices = c(1L, 2L),
                         shrink = FALSE, select, cex = 0.7, ...) {
  check_graphics_dots(dots_names(), "text()",
                      c("display", "labels", "choices", "shrink", "select", "cex"))
  s <- drawn_scores(x, display, choices, shrink, select)
  if (missing(labels)) {
    labels <- row_labels(s$at)
  } else if (length(labels) != nrow(s$at)) {
    fail("`labels` must have one label for each of the ", nrow(s$at), " ", s$display,
         " drawn; it has ", length(labels), ".")
  }
  do.call(graphics::text, utils::modifyList(
    list(x = s$at[, 1L], y = s$at[, 2L], labels = labels, cex = cex,
         col = map_looks[[s$display]]$col), list(...)))
  invisible(x)
}

# The two columns of the sites or species that points() and text() draw, as
# the map has them.
drawn_scores <- function(x, display, choices, shrink, select) {
  check_fit_parts(x, "points")
  display <- one_of(display, c("sites", "species"), "display")
  shrink <- check_flag(shrink, "shrink")
  check_dims(choices, ncol(x$points), "choices")
  at <- map_scores(x, display, choices, shrink)
  if (is.null(at)) no_species_scores(x)
  if (!missing(select)) at <- at[check_select(select, at, display), , drop = FALSE]
  list(at = at, display = display)
}

# The refusal to draw the species of a fit that has none.
no_species_scores <- function(x) {
  fail("The fit has no species scores: ", x[["species_note"]] %||% "it holds none",
       ". `sppscores(fit) <- comm` adds those of the community data `comm`.")
}

#' @rdname nmds-vegan
#' @usage \method{sppscores}{quorvel}(object) <- value
#' @rawNamespace S3method(vegan::"sppscores<-", quorvel)
`sppscores<-.quorvel` <- function(object, value) {
  check_fit_parts(object, "points")
  n <- nrow(object$points)
  if (inherits(value, "dist") || !(is.matrix(value) || is.data.frame(value))) {
    fail("`value` must be the community data, a matrix or data frame with a row for each site.")
  }
  if (nrow(value) != n) {
    fail("`value` has ", nrow(value), " rows, but the fit has ", n, " sites.")
  }
  sites <- rownames(object$points)
  if (!is.null(sites) && is.data.frame(value) && .row_names_info(value) <= 0L) {
    rownames(value) <- NULL
  }
  if (!is.null(sites) && !is.null(rownames(value)) && !identical(rownames(value), sites)) {
    fail("The rows of `value` are not the fit's sites in its order.")
  }
  value <- as.matrix(value)
  if (!is.numeric(value) && !is.logical(value)) fail("`value` must hold numbers only.")
  inf <- which(rowSums(is.infinite(value)) > 0)
  if (length(inf)) {
    fail("`value` has infinite values in ", row_list(value, unname(inf)),
         "; use NA for a missing value.")
  }
  sp <- species_scores(value, object$points)
  if (is.null(sp$scores)) fail("`value` gives no species scores: ", sp$note, ".")
  object["species"] <- list(sp$scores)
  object["species_note"] <- list(NULL)
  object
}

# The fields a monoMDS fit hands to compiled code. vegan::MDSaddpoints()
# reads them from any fit with `$`, and given NULLs its Fortran reads past
# its vectors and takes R down; here it stops instead.
monomds_fields <- c("iidx", "jidx", "isform", "ities", "iregn", "sratmx", "strmin", "sfgrmn")

#' @export
`$.quorvel` <- function(x, name) {
  if (name %in% monomds_fields) {
    fail("A Quorvel fit is not a monoMDS fit: it has no `", name, "`. ",
         "vegan::MDSaddpoints() takes monoMDS and metaMDS fits; predict() places new objects ",
         "into a Quorvel map.")
  }
  # Exactly: a fit without `stress` must not read `stress_trace` instead.
  .subset2(x, name)
}
