measure_words <- c(
  euclidean = "euclidean (over shared values, shrinking with the share missing)",
  pearson = "pearson (negated correlation over shared values)"
)

tries_words <- function(x) {
  if (x$tries == 1L) return("")
  sprintf(" (best of %d tries; %d within 1%% of the best stress)", x$tries, x$near_best)
}

#' Print, summarise and plot an nmds fit
#'
#' `print()` shows the size, measure, iterations, seed and the two fit
#' figures; `summary()` adds the stress of every try and the spread of the
#' configuration. `plot()` draws either the configuration or the Shepard
#' diagram: the input dissimilarity of every pair against its embedded
#' distance, with the monotone regression line that stress is measured from.
#'
#' @param x,object An object of class `"nmds"`.
#' @param type `"configuration"` or `"shepard"`.
#' @param labels For the configuration: `TRUE` to label points with the row
#'   names, `FALSE` for symbols; by default labels for at most 60 rows.
#' @param dims The two dimensions to show.
#' @param max_pairs The Shepard diagram draws at most this many pairs, taken
#'   at random with a fixed seed; the monotone fit uses all of them.
#' @param ... Further graphical parameters, passed to [graphics::plot()].
#' @return `print()` and `plot()` return `x` invisibly; `summary()` returns
#'   an object of class `"summary.nmds"`.
#' @examples
#' fit <- nmds(scale(mtcars), seed = 3, tries = 2)
#' print(fit)
#' summary(fit)
#' plot(fit)
#' plot(fit, type = "shepard")
#' @name nmds-methods
NULL

#' @rdname nmds-methods
#' @export
print.nmds <- function(x, ...) {
  cat(sprintf("Non-metric MDS (Quorvel): %d rows in %d dimensions\n",
              nrow(x$points), ncol(x$points)))
  cat("Dissimilarity: ", measure_words[[x$dissimilarity]], "\n", sep = "")
  cat(sprintf("Iterations:    %d, seed %d%s\n", x$iterations, x$seed, tries_words(x)))
  cat(sprintf("Stress-1:      %.4f (Kruskal, 0 to 1, after monotone regression)\n", x$stress))
  cat(sprintf("Spearman rho:  %.4f (input dissimilarities vs embedded distances)\n", x$rho))
  invisible(x)
}

#' @rdname nmds-methods
#' @export
summary.nmds <- function(object, ...) {
  structure(list(
    fit = object,
    tries_stress = object$tries_stress,
    ranges = apply(object$points, 2L, range)
  ), class = "summary.nmds")
}

#' @rdname nmds-methods
#' @export
print.summary.nmds <- function(x, ...) {
  print(x$fit)
  cat("\nCoordinates:\n")
  r <- x$ranges
  dimnames(r) <- list(c("min", "max"), colnames(x$fit$points))
  print(signif(r, 4))
  if (length(x$tries_stress) > 1L) {
    cat("\nStress of each try, by seed:\n")
    print(signif(x$tries_stress, 4))
  }
  invisible(x)
}

#' @rdname nmds-methods
#' @export
plot.nmds <- function(x, type = c("configuration", "shepard"), labels = NULL,
                      dims = c(1L, 2L), max_pairs = 20000L, ...) {
  type <- match.arg(type)
  if (type == "configuration") plot_configuration(x, labels, dims, ...)
  else plot_shepard(x, max_pairs, ...)
  invisible(x)
}

plot_configuration <- function(x, labels, dims, ...) {
  p <- x$points
  if (ncol(p) == 1L) p <- cbind(p, MDS2 = 0)
  else p <- p[, dims, drop = FALSE]
  if (is.null(labels)) labels <- nrow(p) <= 60L
  names <- rownames(p) %||% as.character(seq_len(nrow(p)))
  args <- utils::modifyList(list(x = p[, 1], y = p[, 2], asp = 1, xlab = colnames(p)[1],
                                 ylab = colnames(p)[2], main = "nmds configuration",
                                 type = if (labels) "n" else "p"), list(...))
  do.call(graphics::plot, args)
  if (labels) {
    col <- list(...)$col %||% 1
    graphics::text(p[, 1], p[, 2], labels = names, cex = 0.7, col = col)
  }
}

plot_shepard <- function(x, max_pairs, ...) {
  dx <- input_dissimilarity(x$data, x$dissimilarity)
  dy <- as.vector(stats::dist(x$points))
  prep <- prepare_fit(dx)
  if (!is.null(prep$keep)) {
    dx <- dx[prep$keep]
    dy <- dy[prep$keep]
  }
  o <- pair_order(prep, dy)
  dx <- dx[o]
  dy <- dy[o]
  fit <- stats::isoreg(dy)$yf
  shown <- seq_along(dx)
  if (length(shown) > max_pairs) {
    shown <- sort(withr_seed(1L, sample.int(length(dx), max_pairs)))
  }
  args <- utils::modifyList(list(x = dx[shown], y = dy[shown], pch = ".",
                                 cex = if (length(shown) < 2000L) 3 else 1,
                                 col = grDevices::adjustcolor("grey30", 0.6),
                                 xlab = paste("Input dissimilarity,", x$dissimilarity),
                                 ylab = "Embedded distance",
                                 main = sprintf("Shepard diagram (stress-1 %.3f)", x$stress)),
                            list(...))
  do.call(graphics::plot, args)
  graphics::lines(dx, fit, type = "s", col = "firebrick", lwd = 2)
}

# Runs `expr` with a fixed seed and puts the caller's random state back.
withr_seed <- function(seed, expr) {
  old <- if (exists(".Random.seed", envir = globalenv())) get(".Random.seed", envir = globalenv())
  on.exit(if (is.null(old)) rm(".Random.seed", envir = globalenv())
          else assign(".Random.seed", old, envir = globalenv()))
  set.seed(seed)
  expr
}

`%||%` <- function(a, b) if (is.null(a)) b else a
