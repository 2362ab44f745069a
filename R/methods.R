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
#' @param x,object An object of class `"nmds"`.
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
#'   an object of class `"summary.nmds"`.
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
print.nmds <- function(x, ...) {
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
plot.nmds <- function(x, type = c("configuration", "shepard", "trace"), labels = NULL,
                      dims = c(1L, 2L), max_pairs = 20000L, goodness = FALSE, ...) {
  type <- match.arg(type)
  if (!is.null(labels) && !(is.logical(labels) && length(labels) == 1L && !is.na(labels))) {
    fail("`labels` must be NULL, TRUE or FALSE.")
  }
  k <- ncol(x$points)
  if (!is.numeric(dims) || length(dims) != 2L || anyNA(dims) || any(dims != round(dims)) ||
      any(dims < 1) || any(dims > k) || dims[1] == dims[2]) {
    if (k > 1L || !identical(as.integer(dims), c(1L, 2L))) {
      fail("`dims` must be two different dimensions from 1 to ", k, ".")
    }
  }
  if (!is.numeric(max_pairs) || length(max_pairs) != 1L || is.na(max_pairs) || max_pairs < 1) {
    fail("`max_pairs` must be a number of at least 1.")
  }
  goodness <- check_flag(goodness, "goodness")
  switch(type,
         configuration = plot_configuration(x, labels, dims, goodness, ...),
         shepard = plot_shepard(x, max_pairs, ...),
         trace = plot_trace(x, ...))
  invisible(x)
}

plot_configuration <- function(x, labels, dims, goodness, ...) {
  p <- x$points
  if (ncol(p) == 1L) p <- cbind(p, MDS2 = 0)
  else p <- p[, dims, drop = FALSE]
  if (is.null(labels)) labels <- nrow(p) <= 60L
  names <- rownames(p) %||% as.character(seq_len(nrow(p)))
  size <- if (goodness) {
    g <- x$goodness
    0.4 + 3 * sqrt(g / max(g, na.rm = TRUE))
  } else 1
  args <- utils::modifyList(list(x = p[, 1], y = p[, 2], asp = 1, xlab = colnames(p)[1],
                                 ylab = colnames(p)[2], main = "nmds configuration",
                                 type = if (labels && !goodness) "n" else "p",
                                 cex = size,
                                 pch = if (goodness) 21 else 1,
                                 bg = if (goodness) grDevices::adjustcolor("firebrick", 0.35)),
                            list(...))
  do.call(graphics::plot, args)
  if (labels) {
    col <- list(...)$col %||% 1
    graphics::text(p[, 1], p[, 2], labels = names, cex = 0.7, col = col,
                   pos = if (goodness) 3)
  }
}

plot_shepard <- function(x, max_pairs, ...) {
  fit <- shepard_fit(x$diss, x$points)
  shown <- seq_along(fit$distance)
  if (length(shown) > max_pairs) {
    shown <- sort(withr_seed(1L, sample.int(length(shown), max_pairs)))
  }
  what <- if (x$dissimilarity == "given") x$diss_method else x$dissimilarity
  args <- utils::modifyList(list(x = fit$dissimilarity[shown], y = fit$distance[shown], pch = ".",
                                 cex = if (length(shown) < 2000L) 3 else 1,
                                 col = grDevices::adjustcolor("grey30", 0.6),
                                 xlab = paste("Input dissimilarity,", what),
                                 ylab = "Embedded distance",
                                 main = sprintf("Shepard diagram (stress-1 %.3f)", x$stress)),
                            list(...))
  do.call(graphics::plot, args)
  graphics::lines(fit$dissimilarity, fit$fitted, type = "s", col = "firebrick", lwd = 2)
}

plot_trace <- function(x, ...) {
  rank_phase <- seq_along(x$stress_trace) - 1L
  polish <- x$polish_trace
  stress <- c(x$stress_trace, polish[-1L])
  steps <- c(rank_phase, x$best_iteration + seq_along(polish[-1L]))
  old <- graphics::par(mfrow = c(2L, 1L), mar = c(4, 4, 2, 1))
  on.exit(graphics::par(old))
  args <- utils::modifyList(list(x = steps, y = stress, type = "n", xlab = "Iteration",
                                 ylab = "Stress-1", main = "nmds trace"), list(...))
  do.call(graphics::plot, args)
  measured <- !is.na(x$stress_trace)  # without converge, every tenth
  graphics::lines(rank_phase[measured], x$stress_trace[measured], col = "grey20",
                  type = if (all(measured)) "l" else "o", pch = 20, cex = 0.5)
  if (length(polish) > 1L) {
    graphics::lines(x$best_iteration + seq_along(polish) - 1L, polish, col = "firebrick", lwd = 2)
  }
  graphics::abline(v = x$best_iteration, lty = 3)
  graphics::legend("topright", c("rank-driven", "polish", "kept"), col = c("grey20", "firebrick", 1),
                   lty = c(1, 1, 3), bty = "n", cex = 0.8)
  if (length(x$rank_error)) {
    graphics::plot(seq_along(x$rank_error) - 1L, x$rank_error, type = "l", xlab = "Iteration",
                   ylab = "Summed rank difference", main = "")
  } else {
    graphics::plot.new()
  }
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
