# Methods for vegan's ordination generics, so that a fit works with
# ordiplot(), ordihull(), ordiellipse(), envfit(), procrustes() and the rest
# of vegan's toolbox. vegan stays a suggestion: the methods are registered
# when its namespace loads (S3method(vegan::scores, quorvel) in NAMESPACE).

#' Use an nmds fit with vegan
#'
#' With these methods a fit goes wherever vegan takes an ordination:
#' `ordiplot()`, `ordihull()`, `ordiellipse()`, `ordispider()`, `envfit()`,
#' `ordisurf()`, `procrustes()` and others read it through `scores()`.
#'
#' * `scores()` returns the site scores (the configuration) and the species
#'   scores, the weighted averages of the site scores stretched to the
#'   sites' spread, which a fit of a data matrix of non-negative values
#'   carries (a missing value counts as an absence). A fit of given dissimilarities or of data with negative values
#'   has none; `scores()` then says why in a message.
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
#' @param x,object An object of class `"quorvel"`.
#' @param display `"sites"`, `"species"`, or both (also `"both"`).
#' @param choices The dimensions to return; all by default.
#' @param shrink For species: `TRUE` to undo the stretching to the sites'
#'   spread, giving the plain weighted averages.
#' @param tidy `TRUE` for one data frame with columns `score` (sites or
#'   species), `label` and the dimensions.
#' @param pch,p.col,l.col,lwd The points' symbol (by default circles, dots
#'   beyond 5000 pairs) and colour, and the colour and width of the step line.
#' @param ... Ignored by `scores()` and `goodness()`; further graphical
#'   parameters for [graphics::plot()] in `stressplot()`.
#' @return `scores()`: a matrix, or a list of the `sites` and `species`
#'   matrices, or a data frame for `tidy = TRUE`. `stressplot()`: invisibly,
#'   a list with the dissimilarities `x`, distances `y` and fitted values
#'   `yf` of the pairs, in the order of a `"dist"` object (pairs whose
#'   dissimilarity is undefined are left out). `goodness()`: a named numeric
#'   vector.
#' @examples
#' if (requireNamespace("vegan", quietly = TRUE)) {
#'   library(vegan)
#'   data(dune, dune.env)
#'   fit <- nmds(dune, seed = 1)
#'   head(scores(fit, display = "species"))
#'   ordiplot(fit, type = "text")
#'   ordihull(fit, dune.env$Management, col = 1:4)
#'   stressplot(fit)
#'   head(goodness(fit))
#'
#'   # Given dissimilarities: sites only.
#'   bray <- nmds(vegdist(dune), seed = 1)
#'   plot(procrustes(fit, bray))
#' }
#' @name nmds-vegan
NULL

#' @rdname nmds-vegan
#' @exportS3Method vegan::scores
scores.quorvel <- function(x, display = c("sites", "species"), choices, shrink = FALSE,
                        tidy = FALSE, ...) {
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
    if (is.null(sp)) {
      message("No species scores: ", x[["species_note"]] %||% "the fit holds none", ".")
    } else {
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
    labels <- unlist(lapply(out, function(m) rownames(m) %||% as.character(seq_len(nrow(m)))),
                     use.names = FALSE)
    return(data.frame(score = factor(rep(names(out), rows), levels = names(out)),
                      label = labels, all, row.names = NULL, check.names = FALSE))
  }
  if (length(out) == 1L) out[[1L]] else if (length(out)) out
}

#' @rdname nmds-vegan
#' @exportS3Method vegan::stressplot
stressplot.quorvel <- function(object, pch, p.col = "blue", l.col = "red", lwd = 2, ...) {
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
    bquote("Stress-1" == .(stress)),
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
goodness.quorvel <- function(object, ...) object[["goodness"]]
