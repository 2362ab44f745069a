# How a fit prints, summarises and plots: the words of print() and
# summary(), and plot()'s drawers of the views in views.R.

measure_words <- c(
  euclidean = "euclidean (over shared values, shrinking with the share missing)",
  pearson = "pearson (negated correlation over shared values)",
  given = "given"
)

diss_words <- function(x) {
  if (x$dissimilarity %in% names(measure_words)[1:2]) {
    # "binary euclidean (over shared values, ...)" for the presence/absence form.
    words <- measure_words[[x$dissimilarity]]
    return(sub(x$dissimilarity, x$diss_method %||% x$dissimilarity, words, fixed = TRUE))
  }
  if (x$dissimilarity %in% community_measures) {
    return(paste0(x$diss_method, " (as vegan::vegdist() measures it, over shared values)"))
  }
  if (x$dissimilarity != "given") return(paste(x$dissimilarity, "(vegan::vegdist)"))
  if (identical(x$diss_method, "given")) "given (a dist object)"
  else sprintf("given (a dist object, method \"%s\")", x$diss_method)
}

start_words <- c(classical = "classical scaling", random = "random draws",
                 given = "a given configuration", perturbed = "the first try's map, perturbed",
                 ranked = "classical scaling of the dissimilarities' ranks",
                 global = "the global model's map, polished under the fit's switches")

# Why the rank-driven phase ended, in words.
end_words <- function(x) {
  if (x$iterations_run == 0L && x$ended == "cap" && x$iterations > 0L) {
    return("none: the start went straight to the polish")
  }
  kept <- if (x$best_iteration != x$iterations_run) {
    sprintf(", kept the best at %d", x$best_iteration)
  } else {
    ""
  }
  switch(x$ended,
         converged = sprintf("converged at %d of at most %d%s", x$iterations_run, x$iterations,
                             kept),
         cap = sprintf("ran all %d%s", x$iterations, kept))
}

# How many tries ran and why no more: a default search stops once its best
# configuration has been found again, or runs all it may.
tries_words <- function(x) {
  if (x$tries == 1L && !isTRUE(x[["tries_most"]] > 1L)) return("")
  found <- if (x$repeats > 1L) sprintf("the best configuration found %d times", x$repeats)
           else "the best configuration found once"
  why <- switch(if (is.null(x[["tries_ended"]])) "" else x[["tries_ended"]],
                found = sprintf(" of at most %d, stopped as %s", x$tries_most, found),
                settled = sprintf(paste0(" of at most %d: the first map's polish settled in ",
                                         "under %d steps"),
                                  x$tries_most, tries_defaults$tries_rugged),
                exact = sprintf(" of at most %d, stopped at an exact fit", x$tries_most),
                all = sprintf(", all it may, %s", found),
                sprintf(", %s", found))
  near <- if (x$tries > 1L) sprintf("; %d within 1%% of the best stress", x$near_best) else ""
  sprintf("Tries:         %d%s%s\n%s", x$tries, why, near, runner_up_words(x[["runner_up"]]))
}

# The next best try against the best, as metaMDS prints each try's
# Procrustes fit.
runner_up_words <- function(r) {
  if (is.null(r)) return("")
  sprintf(paste0("Runner-up:     seed %d, stress %.4f; Procrustes rmse %.3g, largest residual ",
                 "%.3g of the best map's radius\n"), r$seed, r$stress, r$rmse, r$max_residual)
}

# The fit's regression in words, with its switches other than the default.
regression_words <- function(x) {
  model <- x[["model"]] %||% "global"
  words <- switch(model,
    global = "monotone regression",
    local = "a monotone regression of each point's pairs",
    hybrid = sprintf("monotone regression of all pairs and linear below %s",
                     format(x[["threshold"]])),
    linear = "linear regression")
  if (model != "linear" && identical(x[["ties"]], "secondary")) {
    words <- paste(words, "with secondary ties")
  }
  if (!is.null(x[["weights"]])) words <- paste(words, "weighted by pair")
  words
}

# The polish's steps, and whether it ran all it may.
polish_words <- function(x) {
  steps <- length(x$polish_trace) - 1L
  sprintf("Polish:        %d steps%s, stress %.4f -> %.4f\n", steps,
          if (steps >= run_defaults$polish_steps) ", all it may" else "",
          x$polish_trace[1], min(x$polish_trace))
}

#' Print, summarise and plot an nmds fit
#'
#' `print()` shows the size, the dissimilarity, how the run started and
#' ended, and the two fit figures; `summary()` adds the stress of every try
#' and the spread of the configuration.
#'
#' `plot()` draws the map as vegan's `plot.metaMDS()` draws a metaMDS fit:
#' the sites as circles and, where the fit has species scores, the species
#' as red crosses, or their names with `type = "t"`, on equal axes, and
#' returns an `"ordiplot"` object that vegan's `identify()`, `points()` and
#' `text()` take. Its other views are chosen by `view`:
#' * `"configuration"`: the sites alone, labelled with their names when
#'   there are at most 60, and with `goodness = TRUE` drawn as bubbles whose
#'   area shows each site's share of the stress, so the rows the map
#'   represents badly stand out;
#' * `"shepard"`: the Shepard diagram, the input dissimilarity of every pair
#'   against its embedded distance, with the monotone regression line that
#'   stress is measured from (`vegan::stressplot()` draws it as vegan does);
#' * `"trace"`: the stress and the rank error of each iteration, in two
#'   panels over the same iterations, so that you can see whether more
#'   iterations would help. On a page of its own the trace sets out its two
#'   panels and puts the caller's [par()][graphics::par] back afterwards;
#'   where the caller has set out a grid with `par(mfrow =)` or
#'   [layout()][graphics::layout], it fills the grid's next two cells;
#' * `"pairs"`: the map on every pair of axes of a fit in three or more
#'   dimensions (each panel one pair, the lower-numbered axis across), all
#'   on one range with equal axes, sites and species as on the map.
#'
#' `autoplot()` speaks the same words and draws the same views with
#' ggplot2.
#'
#' @param x,object An object of class `"quorvel"`.
#' @param display For the map: `"sites"`, `"species"` or both.
#' @param choices The two dimensions to show. A fit in one dimension is drawn
#'   against a second axis of zeros.
#' @param type For the map: `"p"` (points), `"t"` (text: the names) or `"n"`
#'   (none, an empty frame for [points()][nmds-vegan] and
#'   [text()][nmds-vegan]).
#' @param shrink For the map's species: `TRUE` for the plain weighted
#'   averages (see [scores()][nmds-vegan]).
#' @param view `"map"`, `"configuration"`, `"shepard"`, `"trace"` or
#'   `"pairs"`.
#' @param labels For the configuration: `TRUE` to label points with the row
#'   names, `FALSE` for symbols; by default labels for at most 60 rows.
#' @param goodness For the configuration: `TRUE` draws each point as a
#'   bubble whose area shows its share of the stress.
#' @param max_pairs The Shepard diagram draws at most this many pairs, taken
#'   at random with a fixed seed; the monotone fit uses all of them.
#' @param cex For the map: the size of its symbols and labels.
#' @param ... Further graphical parameters: for the map, of the frame and of
#'   every symbol or label drawn; for the other views, of
#'   [graphics::plot()]. In the trace, `col` is the colour of the
#'   rank-driven phase. `print()` and `summary()` take none. A name that is
#'   neither an argument nor a graphical parameter is refused, by name.
#' @return `print()` returns `x` invisibly; `summary()` an object of class
#'   `"summary.quorvel"`. `plot()` returns, invisibly, an `"ordiplot"`
#'   object for the map (a list of the `sites` and `species` scores drawn,
#'   `NULL` for those not drawn), and `x` for the other views.
#' @seealso [nmds()]; [autoplot()][autoplot.quorvel] for the views in
#'   ggplot2; [as.data.frame()][as.data.frame.quorvel]; vegan's methods for a
#'   fit, [scores()][nmds-vegan], `stressplot()` and `goodness()`.
#' @examples
#' fit <- nmds(scale(mtcars), seed = 3, tries = 2)
#' print(fit)
#' summary(fit)
#' plot(fit)
#' plot(fit, type = "t")
#' plot(fit, view = "configuration", goodness = TRUE)
#' plot(fit, view = "shepard")
#' plot(fit, view = "trace", col = "navy")
#'
#' # Non-negative data carry species scores, one for each column: the map
#' # shows both, as vegan draws a metaMDS fit; points() and text() add them.
#' arrests <- nmds(USArrests, seed = 1)
#' shown <- plot(arrests, type = "n")
#' points(arrests, "sites", pch = 19, col = "grey40")
#' text(arrests, "species")
#' @name nmds-methods
NULL

#' @rdname nmds-methods
#' @export
print.quorvel <- function(x, ...) {
  check_dots(dots_names(), "print()")
  check_fit_parts(x, c("points", "dissimilarity", "start", "ended", "iterations_run",
                       "best_iteration", "iterations", "tries", "stress", "rho",
                       if (identical(x[["dissimilarity"]], "given")) "diss_method",
                       if (isTRUE(x[["start"]] %in% c("random", "perturbed"))) "seed",
                       if (isTRUE(x[["tries"]] > 1L)) c("near_best", "repeats"),
                       if (isTRUE(x[["tries_most"]] > 1L)) "repeats",
                       if (!is.null(x[["landmarks"]])) "landmark_stress"))
  cat(sprintf("Non-metric MDS (Quorvel): %d rows in %d dimensions\n",
              nrow(x$points), ncol(x$points)))
  cat("Dissimilarity: ", diss_words(x), "\n", sep = "")
  cat(sprintf("Start:         %s%s\n", start_words[[x$start]],
              if (x$start %in% c("random", "perturbed")) sprintf(", seed %d", x$seed) else ""))
  cat(sprintf("Iterations:    %s\n", end_words(x)))
  cat(tries_words(x))
  cat(landmark_words(x))
  if (length(x$polish_trace) > 1L) {
    cat(polish_words(x))
  }
  cat(sprintf("Stress-%d:      %.4f (Kruskal, 0 to 1, after %s%s)\n",
              x[["stress_formula"]] %||% 1L, x$stress, regression_words(x), sample_words(x)))
  cat(sprintf("Spearman rho:  %.4f (input dissimilarities vs embedded distances%s)\n", x$rho,
              sample_words(x)))
  invisible(x)
}

#' @rdname nmds-methods
#' @export
summary.quorvel <- function(object, ...) {
  check_dots(dots_names(), "summary()")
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
  check_dots(dots_names(), "print()")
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
  if (is.null(x$fit[["species"]]) && !is.null(x$fit[["species_note"]])) {
    cat("\nNo species scores: ", x$fit[["species_note"]], ".\n", sep = "")
  }
  if (length(x$tries_stress) > 1L) {
    cat("\nStress of each try, by seed:\n")
    print(signif(x$tries_stress, 4))
  }
  invisible(x)
}

#' @rdname nmds-methods
#' @export
plot.quorvel <- function(x, display = c("sites", "species"), choices = c(1L, 2L), type = "p",
                         shrink = FALSE, view = c("map", "configuration", "shepard", "trace",
                                                  "pairs"),
                         labels = NULL, goodness = FALSE, max_pairs = 20000L, cex = 0.7, ...) {
  shown <- drawing_view(x, display, choices, type, shrink, view, labels, goodness, max_pairs,
                        list(...), "plot")
  switch(shown$type,
         map = return(plot_map(shown, cex, ...)),
         pairs = plot_pairs(shown, cex, ...),
         configuration = plot_configuration(shown, ...),
         shepard = plot_shepard(shown, ...),
         trace = plot_trace(shown, ...))
  invisible(x)
}

# How the map, points() and text() draw sites and species, as vegan does.
map_looks <- list(sites = list(pch = 1, col = 1), species = list(pch = "+", col = "red"))

# What only a frame takes; the rest of the map's arguments are for its
# points and labels too.
frame_only <- c("main", "sub", "xlab", "ylab", "xlim", "ylim", "asp", "log", "axes",
                "frame.plot", "panel.first", "panel.last", "ann")

# The map as vegan's plot.metaMDS() draws it: the sites as circles and the
# species as red crosses (or their names, or nothing), on one frame of equal
# axes. A fit without species scores shows its sites alone.
plot_map <- function(view, cex, ...) {
  drawn <- view$drawn
  frame <- do.call(rbind, unname(drawn))
  lims <- apply(frame, 2L, range, na.rm = TRUE)
  dots <- list(...)
  do.call(graphics::plot, utils::modifyList(list(x = lims[, 1L], y = lims[, 2L], type = "n",
                                                 asp = 1, xlab = colnames(frame)[1L],
                                                 ylab = colnames(frame)[2L]), dots))
  map_marks(drawn, view$shown, cex, dots[setdiff(names(dots), frame_only)])
  invisible(structure(view$sets, class = "ordiplot"))
}

# The sites and species of `drawn` (two-column matrices) on the frame there
# is, as points or labels.
map_marks <- function(drawn, type, cex, marks) {
  for (what in names(drawn)) {
    s <- drawn[[what]]
    at <- list(x = s[, 1L], y = s[, 2L], cex = cex)
    if (type == "points") {
      do.call(graphics::points, utils::modifyList(c(at, map_looks[[what]]), marks))
    } else if (type == "text") {
      labels <- row_labels(s)
      do.call(graphics::text, utils::modifyList(c(at, list(labels = labels,
                                                           col = map_looks[[what]]$col)), marks))
    }
  }
}

# Every pair of axes, the first of each across and the second up, in a
# triangle of panels on one range, each with equal axes. It sets out its
# panels on a page of its own and gives the caller's par() back after.
plot_pairs <- function(view, cex, ...) {
  p <- view$points
  k <- length(view$axes)
  dots <- list(...)
  old <- graphics::par(mfrow = c(k - 1L, k - 1L), mar = c(4, 4, 1, 1), oma = c(0, 0, 2, 0))
  on.exit(graphics::par(old))
  for (b in seq_len(k)[-1L]) {
    for (a in seq_len(k - 1L)) {
      if (a >= b) {
        graphics::plot.new()
        next
      }
      here <- p[p$across == view$axes[a] & p$up == view$axes[b], ]
      do.call(graphics::plot, utils::modifyList(list(x = view$range, y = view$range, type = "n",
                                                     asp = 1, xlab = view$axes[a],
                                                     ylab = view$axes[b]),
                                                dots[setdiff(names(dots), "main")]))
      drawn <- lapply(split(here, factor(here$score, levels = unique(here$score))), function(d) {
        matrix(c(d$x, d$y), ncol = 2L, dimnames = list(d$label, NULL))
      })
      map_marks(drawn, view$shown, cex, dots[setdiff(names(dots), frame_only)])
    }
  }
  graphics::mtext(dots$main %||% view$title, outer = TRUE, font = 2)
}

# The two columns of `what` the map shows, or NULL where the fit has none; a
# fit in one dimension is drawn against a second axis of zeros.
map_scores <- function(x, what, choices, shrink) {
  k <- ncol(x$points)
  s <- scores.quorvel(x, display = what, choices = if (k == 1L) 1L else choices,
                      shrink = shrink)
  if (is.null(s)) return(NULL)
  pad_plane(s, k)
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
  # The turns alone, vertical first, as autoplot() and stressplot() draw
  # them: a line through every pair would cost more than the diagram.
  graphics::lines(view$line$diss, view$line$fit, type = "S", col = "firebrick", lwd = 2)
}

# The trace in two panels over one range of iterations. On a page of its own
# it sets out the two panels and gives the caller's par() back after; where
# the caller has set out a grid (par(mfrow), layout()), it fills the grid's
# next two cells and leaves the grid alone. `col` is the rank-driven phase's.
plot_trace <- function(view, col = "grey20", ...) {
  v <- view$values
  stress_name <- levels(v$measure)[1L]
  stress <- v[v$measure == stress_name, ]
  rank_phase <- stress[stress$phase == "rank-driven", ]
  polish <- stress[stress$phase == "polish", ]
  error <- v[v$measure != stress_name, ]
  # The frame spans both phases; the polish's first value is the kept one's.
  steps <- c(rank_phase$iteration, polish$iteration[-1L])
  values <- c(rank_phase$value, polish$value[-1L])
  dots <- list(...)
  dots$xlim <- dots$xlim %||% range(c(steps, error$iteration))
  if (prod(graphics::par("mfrow")) == 1L) {
    old <- graphics::par(mfrow = c(2L, 1L), mar = c(4, 4, 2, 1))
    on.exit(graphics::par(old))
  }
  args <- utils::modifyList(list(x = steps, y = values, type = "n", xlab = "Iteration",
                                 ylab = stress_name, main = view$title), dots)
  do.call(graphics::plot, args)
  measured <- !is.na(rank_phase$value)  # without converge, every tenth
  graphics::lines(rank_phase$iteration[measured], rank_phase$value[measured], col = col,
                  type = if (all(measured)) "l" else "o", pch = 20, cex = 0.5)
  if (nrow(polish)) {
    graphics::lines(polish$iteration, polish$value, col = "firebrick", lwd = 2)
  }
  graphics::abline(v = view$kept, lty = 3)
  graphics::legend("topright", c("rank-driven", "polish", "kept"), col = c(col, "firebrick", 1),
                   lty = c(1, 1, 3), bty = "n", cex = 0.8)
  if (nrow(error)) {
    args <- utils::modifyList(list(x = error$iteration, y = error$value, type = "l", col = col,
                                   xlab = "Iteration", ylab = "Summed rank difference"),
                              dots[setdiff(names(dots), c("main", "ylab", "ylim"))])
    do.call(graphics::plot, args)
  } else {
    graphics::plot.new()
  }
}

#' Residuals of an nmds fit: which pairs carry the stress
#'
#' Each pair's embedded distance less its fitted value from the monotone
#' regression the stress is measured from (the step line of the Shepard
#' diagram): the pairs of large residuals, positive or negative, are those
#' the map represents worst. The sum of their squares over the sum of the
#' squared distances is the squared stress-1.
#'
#' @param object An object of class `"quorvel"`.
#' @param ... Ignored.
#' @return A `dist` object with the labels of the fit's objects; a pair whose
#'   dissimilarity is undefined has `NA`.
#' @seealso [goodness()][nmds-vegan] for each point's share of the stress,
#'   `plot(fit, view = "shepard")` for the diagram.
#' @examples
#' fit <- nmds(USArrests, seed = 1)
#' r <- residuals(fit)
#' sqrt(sum(r^2, na.rm = TRUE) / sum(dist(fit$points)^2))  # the stress
#' # The five pairs of largest residual:
#' m <- as.matrix(r)
#' at <- which(upper.tri(m), arr.ind = TRUE)
#' worst <- head(order(abs(m[at]), decreasing = TRUE), 5)
#' data.frame(a = rownames(m)[at[worst, 1]], b = colnames(m)[at[worst, 2]],
#'            residual = m[at][worst])
#' @export
residuals.quorvel <- function(object, ...) {
  check_fit_parts(object, "points")
  if (!is.null(object[["pair_sample"]])) {
    fail("A landmark map keeps a sample of its pairs, not all of them: its residuals are those ",
         "of `stressplot(fit)`'s pairs, which it returns.")
  }
  s <- diagram_pairs(object, least = 1L)
  n <- nrow(object$points)
  values <- rep(NA_real_, n * (n - 1) / 2)
  values[s$order] <- s$distance - s$fitted
  as_dist(values, rownames(object$points), "residuals")
}
