# A fit as a data frame, and autoplot(), which draws the views of views.R
# with ggplot2. ggplot2 stays a suggestion: autoplot() is registered when its
# namespace loads (S3method(ggplot2::autoplot, quorvel) in NAMESPACE).

# Column references in aes() go through the .data pronoun of the data mask.
utils::globalVariables(".data")

#' An nmds fit as a data frame
#'
#' @param x An object of class `"quorvel"`.
#' @param row.names,optional Passed on to [data.frame()] (`optional = TRUE`
#'   keeps column names as they are).
#' @param ... Nothing but `stringsAsFactors`, which [data.frame()] hands on
#'   (the labels stay characters); any other argument is refused, by name.
#' @return A data frame with one row per point: `label` (the row names of
#'   the data, or the row numbers), the coordinates `NMDS1`, `NMDS2`, ..., and
#'   `goodness`, the point's share of the stress.
#' @seealso [nmds()], [plot()][nmds-methods], [autoplot()][autoplot.quorvel],
#'   [scores()][nmds-vegan] for vegan's site and species scores.
#' @examples
#' fit <- nmds(USArrests, seed = 1)
#' head(as.data.frame(fit))
#' @export
as.data.frame.quorvel <- function(x, row.names = NULL, optional = FALSE, ...) {
  # data.frame() hands on `stringsAsFactors` to the as.data.frame() of a list.
  check_dots(dots_names(), "as.data.frame()", c("row.names", "optional"), "stringsAsFactors")
  check_fit_parts(x, "points")
  optional <- check_flag(optional, "optional")
  p <- x$points
  labels <- row_labels(p)
  goodness <- if (is.null(x[["goodness"]])) NA_real_ else unname(x[["goodness"]])
  coords <- stats::setNames(lapply(seq_len(ncol(p)), function(j) unname(p[, j])), colnames(p))
  do.call(data.frame, c(list(label = labels), coords,
                        list(goodness = goodness, row.names = row.names,
                             check.names = !optional, stringsAsFactors = FALSE)))
}

#' ggplot2 views of an nmds fit
#'
#' `autoplot()` draws the views of [plot()][nmds-methods] with ggplot2, in
#' the same words (`view`, and for the map `display`, `choices`, `type` and
#' `shrink`):
#' * `"map"`: the sites as circles and, where the fit has species scores,
#'   the species as red crosses, or their names with `type = "t"`, on equal
#'   axes;
#' * `"configuration"`: the points, optionally labelled and coloured by
#'   their goodness of fit (their share of the stress);
#' * `"shepard"`: the Shepard diagram, every pair's input dissimilarity
#'   against its embedded distance, with the step line of the monotone
#'   regression the stress is measured from;
#' * `"trace"`: the course of the run in two panels: the stress of each
#'   configuration of the rank-driven phase (iteration 0 is the start) and,
#'   from the configuration kept (dotted line), of each polish step; and the
#'   summed rank difference of each iteration;
#' * `"pairs"`: the map on every pair of axes, one panel a pair.
#'
#' @inheritParams plot.quorvel
#' @param object An object of class `"quorvel"`.
#' @param ... Further arguments for the main layer ([ggplot2::geom_point()],
#'   or [ggplot2::geom_line()] for the trace), such as `colour` or `size`;
#'   a name the layer does not take is refused.
#' @return A ggplot object.
#' @seealso [plot()][nmds-methods] for the same views in base graphics,
#'   [as.data.frame()][as.data.frame.quorvel], [nmds()].
#' @examplesIf requireNamespace("ggplot2", quietly = TRUE)
#' fit <- nmds(USArrests, seed = 1)
#' ggplot2::autoplot(fit)
#' ggplot2::autoplot(fit, type = "t")
#' ggplot2::autoplot(fit, view = "configuration", goodness = TRUE)
#' ggplot2::autoplot(fit, view = "shepard")
#' ggplot2::autoplot(fit, view = "trace")
#' ggplot2::autoplot(nmds(USArrests, k = 3, seed = 1), view = "pairs")
#' @exportS3Method ggplot2::autoplot
autoplot.quorvel <- function(object, display = c("sites", "species"), choices = c(1L, 2L),
                             type = "p", shrink = FALSE,
                             view = c("map", "configuration", "shepard", "trace", "pairs"),
                             labels = NULL, goodness = FALSE, max_pairs = 20000L, ...) {
  shown <- drawing_view(object, display, choices, type, shrink, view, labels, goodness,
                        max_pairs, list(...), "autoplot")
  switch(shown$type,
         map = gg_map(shown, ...),
         pairs = gg_pairs(shown, ...),
         configuration = gg_configuration(shown, ...),
         shepard = gg_shepard(shown, ...),
         trace = gg_trace(shown, ...))
}

# The sites and species of the map, or of every pair of axes, as plot()
# draws them: circles and red crosses, or their names, or an empty frame.
gg_marks <- function(points, shown, ...) {
  looks <- c(sites = "black", species = "red")
  shapes <- c(sites = 1, species = 3)
  layer <- switch(shown,
    points = ggplot2::geom_point(ggplot2::aes(colour = .data$score, shape = .data$score), ...),
    text = ggplot2::geom_text(ggplot2::aes(label = .data$label, colour = .data$score),
                              size = 3, ...),
    none = ggplot2::geom_blank())
  list(layer, ggplot2::scale_colour_manual(values = looks, guide = "none"),
       ggplot2::scale_shape_manual(values = shapes, guide = "none"))
}

gg_map <- function(view, ...) {
  drawn <- view$drawn
  points <- do.call(rbind, lapply(names(drawn), function(what) {
    s <- drawn[[what]]
    data.frame(score = what, label = row_labels(s), x = unname(s[, 1L]), y = unname(s[, 2L]),
               stringsAsFactors = FALSE)
  }))
  ggplot2::ggplot(points, ggplot2::aes(x = .data$x, y = .data$y)) +
    gg_marks(points, view$shown, ...) +
    ggplot2::coord_equal() +
    ggplot2::labs(x = view$axes[1L], y = view$axes[2L])
}

gg_pairs <- function(view, ...) {
  ggplot2::ggplot(view$points, ggplot2::aes(x = .data$x, y = .data$y)) +
    gg_marks(view$points, view$shown, ...) +
    ggplot2::facet_grid(up ~ across, switch = "both") +
    ggplot2::coord_equal(xlim = view$range, ylim = view$range) +
    ggplot2::labs(x = NULL, y = NULL, title = view$title)
}

gg_configuration <- function(view, ...) {
  axes <- view$axes
  mapping <- if (view$goodness) {
    ggplot2::aes(x = .data[[axes[1]]], y = .data[[axes[2]]], colour = .data$goodness)
  } else {
    ggplot2::aes(x = .data[[axes[1]]], y = .data[[axes[2]]])
  }
  p <- ggplot2::ggplot(view$points, mapping) +
    ggplot2::geom_point(...) +
    ggplot2::coord_equal() +
    ggplot2::labs(title = view$title)
  if (view$goodness) p <- p + ggplot2::labs(colour = "Goodness")
  if (view$labels) {
    p <- p + ggplot2::geom_text(ggplot2::aes(label = .data$label), vjust = -0.7, size = 3,
                                show.legend = FALSE)
  }
  p
}

gg_shepard <- function(view, ...) {
  layer <- utils::modifyList(list(colour = "grey30", alpha = 0.6,
                                  size = if (nrow(view$pairs) < 2000L) 1.2 else 0.4),
                             list(...))
  ggplot2::ggplot(view$pairs, ggplot2::aes(x = .data$diss, y = .data$dist)) +
    do.call(ggplot2::geom_point, layer) +
    ggplot2::geom_step(ggplot2::aes(x = .data$diss, y = .data$fit), data = view$line,
                       direction = "vh", colour = "firebrick", linewidth = 0.8) +
    ggplot2::labs(x = view$xlab, y = view$ylab, title = view$title)
}

gg_trace <- function(view, ...) {
  values <- view$values
  p <- ggplot2::ggplot(values, ggplot2::aes(x = .data$iteration, y = .data$value,
                                            colour = .data$phase)) +
    ggplot2::geom_line(...) +
    ggplot2::facet_wrap(~measure, ncol = 1L, scales = "free_y") +
    ggplot2::scale_colour_manual(values = c(`rank-driven` = "grey20", polish = "firebrick"),
                                 drop = TRUE) +
    ggplot2::labs(x = "Iteration", y = NULL, colour = NULL, title = view$title)
  if (nrow(values) <= 120L) p <- p + ggplot2::geom_point(size = 0.8)
  if (length(view$kept)) {
    p <- p + ggplot2::geom_vline(xintercept = view$kept, linetype = "dotted",
                                 colour = "grey40")
  }
  p
}
