# How a fit prints, summarises and plots: the words of print() and
# summary(), and plot()'s drawers of the views in views.R.

measure_words <- c(
  euclidean = "euclidean (over shared values, shrinking with the share missing)",
  pearson = "pearson (negated correlation over shared values)",
  given = "given"
)

diss_words <- function(x) {
  if (x$dissimilarity != "given") return(measure_words[[x$dissimilarity]])
  if (identical(x$diss_method, "given")) "given (a dist object)"
  else sprintf("given (a dist object, method \"%s\")", x$diss_method)
}

start_words <- c(classical = "classical scaling", random = "random draws",
                 given = "a given configuration")

# Why the rank-driven phase ended, in words.
end_words <- function(x) {
  kept <- if (x$best_iteration != x$iterations_run) sprintf(", kept the best at %d", x$best_iteration)
          else ""
  switch(x$ended,
         converged = sprintf("converged at %d of at most %d%s", x$iterations_run, x$iterations, kept),
         cap = sprintf("ran all %d%s", x$iterations, kept))
}

tries_words <- function(x) {
  if (x$tries == 1L) return("")
  sprintf("Tries:         %d; %d within 1%% of the best stress, %s\n", x$tries, x$near_best,
          if (x$repeats > 1L) sprintf("the best configuration found %d times", x$repeats)
          else "the best configuration found once")
}

#' Print, summarise and plot an nmds fit
#'
#' `print()` shows the size, the dissimilarity, how the run started and
#' ended, and the two fit figures; `summary()` adds the stress of every try
#' and the spread of the configuration. `plot()` draws the configuration, the
#' Shepard diagram (the input dissimilarity of every pair against its
#' embedded distance, with the monotone regression line that stress is
#' measured from) or the trace: the stress and the rank error of each
#' iteration, so that you can see whether more iterations would help.
#'
#' @param x,object An object of class `"quorvel"`.
#' @param type `"configuration"`, `"shepard"` or `"trace"`.
#' @param labels For the configuration: `TRUE` to label points with the row
#'   names, `FALSE` for symbols; by default labels for at most 60 rows.
#' @param goodness For the configuration: `TRUE` draws each point as a
#'   bubble whose area shows its share of the stress, so the rows the map
#'   represents badly stand out.
#' @param dims The two dimensions to show.
#' @param max_pairs The Shepard diagram draws at most this many pairs, taken
#'   at random with a fixed seed; the monotone fit uses all of them.
#' @param ... Further graphical parameters, passed to [graphics::plot()].
#' @return `print()` and `plot()` return `x` invisibly; `summary()` returns
#'   an object of class `"summary.quorvel"`.
#' @examples
#' fit <- nmds(scale(mtcars), seed = 3, tries = 2)
#' print(fit)
#' summary(fit)
#' plot(fit)
#' plot(fit, type = "shepard")
#' plot(fit, type = "trace")
#' plot(fit, goodness = TRUE)
#' @name nmds-methods
NULL

#' @rdname nmds-methods
#' @export
print.quorvel <- function(x, ...) {
  check_fit_parts(x, c("points", "dissimilarity", "start", "ended", "iterations_run",
                       "best_iteration", "iterations", "tries", "stress", "rho",
                       if (identical(x[["dissimilarity"]], "given")) "diss_method",
                       if (identical(x[["start"]], "random")) "seed",
                       if (isTRUE(x[["tries"]] > 1L)) c("near_best", "repeats")))
  cat(sprintf("Non-metric MDS (Quorvel): %d rows in %d dimensions\n",
              nrow(x$points), ncol(x$points)))
  cat("Dissimilarity: ", diss_words(x), "\n", sep = "")
  cat(sprintf("Start:         %s%s\n", start_words[[x$start]],
              if (x$start == "random") sprintf(", seed %d", x$seed) else ""))
  cat(sprintf("Iterations:    %s\n", end_words(x)))
  cat(tries_words(x))
  if (length(x$polish_trace) > 1L) {
    cat(sprintf("Polish:        %d steps, stress %.4f -> %.4f\n", length(x$polish_trace) - 1L,
                x$polish_trace[1], min(x$polish_trace)))
  }
  cat(sprintf("Stress-1:      %.4f (Kruskal, 0 to 1, after monotone regression)\n", x$stress))
  cat(sprintf("Spearman rho:  %.4f (input dissimilarities vs embedded distances)\n", x$rho))
  invisible(x)
}

#' @rdname nmds-methods
#' @export
summary.quorvel <- function(object, ...) {
  check_fit_parts(object, "points")
  structure(list(
    fit = object,
    tries_stress = object$tries_stress,
    ranges = apply(object$points, 2L, range)
  ), class = "summary.quorvel")
}

#' @rdname nmds-methods
#' @export
print.summary.quorvel <- function(x, ...) {
  print(x$fit)
  cat("\nCoordinates:\n")
  r <- x$ranges
  dimnames(r) <- list(c("min", "max"), colnames(x$fit$points))
  print(signif(r, 4))
  worst <- utils::head(sort(x$fit$goodness, decreasing = TRUE), 5L)
  if (length(worst) && !anyNA(worst)) {
    cat("\nLargest shares of the stress (goodness):\n")
    print(signif(worst, 3))
  }
  if (length(x$tries_stress) > 1L) {
    cat("\nStress of each try, by seed:\n")
    print(signif(x$tries_stress, 4))
  }
  invisible(x)
}

#' @rdname nmds-methods
#' @export
plot.quorvel <- function(x, type = c("configuration", "shepard", "trace"), labels = NULL,
                      dims = c(1L, 2L), max_pairs = 20000L, goodness = FALSE, ...) {
  type <- match.arg(type)
  view <- nmds_view(x, type, labels, dims, max_pairs, goodness)
  switch(type,
         configuration = plot_configuration(view, ...),
         shepard = plot_shepard(view, ...),
         trace = plot_trace(view, ...))
  invisible(x)
}

# The drawers of the views (views.R) in base graphics.
plot_configuration <- function(view, ...) {
  p <- view$points
  x <- p[[view$axes[1]]]
  y <- p[[view$axes[2]]]
  goodness <- view$goodness
  size <- if (goodness) 0.4 + 3 * sqrt(p$goodness / max(p$goodness, na.rm = TRUE)) else 1
  args <- utils::modifyList(list(x = x, y = y, asp = 1, xlab = view$axes[1],
                                 ylab = view$axes[2], main = view$title,
                                 type = if (view$labels && !goodness) "n" else "p",
                                 cex = size,
                                 pch = if (goodness) 21 else 1,
                                 bg = if (goodness) grDevices::adjustcolor("firebrick", 0.35)),
                            list(...))
  do.call(graphics::plot, args)
  if (view$labels) {
    col <- list(...)$col %||% 1
    graphics::text(x, y, labels = p$label, cex = 0.7, col = col, pos = if (goodness) 3)
  }
}

plot_shepard <- function(view, ...) {
  pairs <- view$pairs
  args <- utils::modifyList(list(x = pairs$diss, y = pairs$dist, pch = ".",
                                 cex = if (nrow(pairs) < 2000L) 3 else 1,
                                 col = grDevices::adjustcolor("grey30", 0.6),
                                 xlab = view$xlab, ylab = view$ylab, main = view$title),
                            list(...))
  do.call(graphics::plot, args)
  fit <- view$fit
  graphics::lines(fit$dissimilarity, fit$fitted, type = "s", col = "firebrick", lwd = 2)
}

plot_trace <- function(view, ...) {
  v <- view$values
  stress <- v[v$measure == "Stress-1", ]
  rank_phase <- stress[stress$phase == "rank-driven", ]
  polish <- stress[stress$phase == "polish", ]
  error <- v[v$measure != "Stress-1", ]
  # The frame spans both phases; the polish's first value is the kept one's.
  steps <- c(rank_phase$iteration, polish$iteration[-1L])
  values <- c(rank_phase$value, polish$value[-1L])
  old <- graphics::par(mfrow = c(2L, 1L), mar = c(4, 4, 2, 1))
  on.exit(graphics::par(old))
  args <- utils::modifyList(list(x = steps, y = values, type = "n", xlab = "Iteration",
                                 ylab = "Stress-1", main = view$title), list(...))
  do.call(graphics::plot, args)
  measured <- !is.na(rank_phase$value)  # without converge, every tenth
  graphics::lines(rank_phase$iteration[measured], rank_phase$value[measured], col = "grey20",
                  type = if (all(measured)) "l" else "o", pch = 20, cex = 0.5)
  if (nrow(polish)) {
    graphics::lines(polish$iteration, polish$value, col = "firebrick", lwd = 2)
  }
  graphics::abline(v = view$kept, lty = 3)
  graphics::legend("topright", c("rank-driven", "polish", "kept"), col = c("grey20", "firebrick", 1),
                   lty = c(1, 1, 3), bty = "n", cex = 0.8)
  if (nrow(error)) {
    graphics::plot(error$iteration, error$value, type = "l", xlab = "Iteration",
                   ylab = "Summed rank difference", main = "")
  } else {
    graphics::plot.new()
  }
}
