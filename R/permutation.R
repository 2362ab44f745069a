# Is the stress good: the fit's stress against the stress of fits of its own
# dissimilarities permuted among the pairs, which keep their values and lose
# every structure (a permutation test, and the random-stress norm of these
# objects in these dimensions).

#' Permutation test of the stress
#'
#' Fits the fit's dissimilarities again `times` times, each time permuted
#' at random among the pairs, and compares the fit's stress with the
#' stress of those fits. Permuted dissimilarities have the values of the
#' fit's, ties and missing values among them, and no structure at all: a
#' fit whose stress is not well below theirs shows little more than
#' chance. As smacof's `permtest()` does, the dissimilarities themselves
#' are permuted, so a `dist` fit and a fit of data are tested alike.
#'
#' Each permuted run is an [nmds()] run of the permuted dissimilarities in
#' the fit's dimensions, with its iteration cap, stopping rule and polish,
#' from classical scaling (from a random draw for a fit of one random try).
#' Permuted dissimilarities have no better
#' arrangement to find, so one try a run is enough: on 100 objects in two
#' dimensions the permuted stress had the same mean to 3e-5 with one try
#' as with five. Runs and permutations come from seeds drawn from `seed`,
#' so the result is the same under every [future::plan()]; under a
#' parallel plan the runs are futures.
#'
#' @param fit A fit of [nmds()].
#' @param times The number of permuted runs.
#' @param seed `NULL` (draw one from R's generator, so that `set.seed()`
#'   reproduces the call) or a whole number.
#' @param tries The tries of each permuted run.
#' @param progress Show a progress bar; by default in interactive sessions.
#' @return An object of class `"quorvel_permutation"`, a list with
#'   \item{stress}{the fit's stress (its formula, 1 unless the fit has
#'     `stress = 2`).}
#'   \item{permuted}{the stress of every permuted run, under the fit's
#'     switches (model, ties, formula; each pair's weight goes with its
#'     dissimilarity).}
#'   \item{p_value}{(1 + the runs whose stress is at most the fit's) /
#'     (1 + `times`): the chance of a stress this low without structure.}
#'   \item{mean, sd}{the random-stress norm: the mean and standard
#'     deviation of the permuted stress.}
#'   \item{n, k, times, tries, seed, call}{the objects and dimensions of the
#'     fit, the settings and the matched call.}
#'   \item{stress_formula}{the formula of the stress, 1 or 2.}
#' @seealso [nmds_scree()], [nmds_stability()].
#' @examples
#' fit <- nmds(USArrests, seed = 1)
#' test <- nmds_permutation(fit, times = 50, seed = 1)
#' test
#' plot(test)
#' @export
nmds_permutation <- function(fit, times = 100, seed = NULL, tries = 1, progress = interactive()) {
  call <- match.call()
  check_question_fit(fit)
  if (!is.finite(fit$stress)) {
    fail("The fit's stress is ", format(fit$stress), " (", nrow(fit$points), " objects, ",
         length(fit$diss), if (length(fit$diss) == 1L) " pair" else " pairs",
         "): there is no stress for permuted runs to beat.")
  }
  times <- check_times(times)
  seed <- check_seed(seed)
  tries <- check_tries(tries)
  progress <- check_flag(progress, "progress")
  if (is.null(seed)) seed <- draw_seed()
  settings <- run_settings(fit, tries)
  permuted <- unlist(each_run(times, permuted_run,
                              list(d = fit$diss, seeds = run_seeds(seed, times, tries),
                                   settings = settings),
                              progress, "permuted runs"))
  figures <- permutation_figures(fit$stress, permuted)
  structure(c(list(stress = fit$stress, permuted = permuted), figures, list(
    n = nrow(fit$points), k = settings$k, times = times, tries = tries, seed = seed, call = call,
    stress_formula = settings$switches$stress
  )), class = "quorvel_permutation")
}

# The p-value and the norm. A permuted run without a stress says nothing
# about chance: they rest on the others, with a warning, or are NA where
# none has one.
permutation_figures <- function(stress, permuted) {
  measured <- permuted[is.finite(permuted)]
  times <- length(permuted)
  if (length(measured) < times) {
    warning(times - length(measured), " of the ", times, " permuted runs have no stress (",
            "NaN)", if (length(measured)) ": the p-value and the norm rest on the others"
                    else ": the p-value and the norm are NA", ".", call. = FALSE)
  }
  if (!length(measured)) return(list(p_value = NA_real_, mean = NA_real_, sd = NA_real_))
  list(p_value = (1 + sum(measured <= stress)) / (1 + length(measured)),
       mean = mean(measured), sd = if (length(measured) > 1L) stats::sd(measured) else NA_real_)
}

# Permuted run i: its permutation and its fit both come from seed i.
permuted_run <- function(i, d, seeds, settings) {
  values <- as.vector(d)
  order <- with_seed(seeds[i], sample.int(length(values)))
  shuffled <- structure(values[order], Size = attr(d, "Size"), Labels = attr(d, "Labels"),
                        Diag = FALSE, Upper = FALSE, method = attr(d, "method"), class = "dist")
  # Each pair's weight goes with its dissimilarity.
  weights <- settings$switches$weights
  question_fit(shuffled, settings, seeds[i], if (!is.null(weights)) weights[order])$stress
}

#' @rdname nmds_permutation
#' @param x An object of class `"quorvel_permutation"`.
#' @param ... None for `print()`; further graphical parameters for `plot()`
#'   ([graphics::hist()]) and `autoplot()` ([ggplot2::geom_histogram()]).
#'   Any other argument is refused, by name.
#' @export
print.quorvel_permutation <- function(x, ...) {
  check_dots(dots_names(), "print()")
  cat(sprintf("Permutation test of an nmds fit's stress (Quorvel): %d objects in %d dimensions\n",
              x$n, x$k))
  cat(sprintf("Runs:            %d, the dissimilarities permuted among the pairs; seed %d\n",
              x$times, x$seed))
  cat(sprintf("Stress-%d:        %.4f, the fit's\n", x[["stress_formula"]] %||% 1L, x$stress))
  least <- if (any(is.finite(x$permuted))) min(x$permuted[is.finite(x$permuted)]) else NA_real_
  cat(sprintf("Permuted:        mean %.4f, sd %.4f, least %.4f (the random-stress norm)\n",
              x$mean, x$sd, least))
  cat(sprintf("p-value:         %s (permuted runs at or below the fit's stress: %d)\n",
              format.pval(x$p_value, digits = 3), sum(x$permuted <= x$stress, na.rm = TRUE)))
  invisible(x)
}

#' @rdname nmds_permutation
#' @param y Ignored.
#' @export
plot.quorvel_permutation <- function(x, y, ...) {
  check_graphics_dots(dots_names(), "plot()", "y")
  stress <- x$permuted[is.finite(x$permuted)]
  if (!length(stress)) fail("No permuted run has a stress to draw.")
  args <- utils::modifyList(list(x = stress, xlim = range(pretty(c(stress, x$stress))),
                                 breaks = "Sturges", col = "grey85", border = "grey40",
                                 xlab = "Stress-1", ylab = "Permuted runs",
                                 main = "Permuted stress and the fit's (red)"),
                            list(...))
  do.call(graphics::hist, args)
  graphics::abline(v = x$stress, col = "firebrick", lwd = 2)
  invisible(x)
}

#' @rdname nmds_permutation
#' @param object An object of class `"quorvel_permutation"`.
#' @exportS3Method ggplot2::autoplot
autoplot.quorvel_permutation <- function(object, ...) {
  check_layer_dots(dots_names(), "autoplot()", character(), list(ggplot2::GeomBar),
                   list(ggplot2::StatBin))
  runs <- data.frame(stress = object$permuted[is.finite(object$permuted)])
  layer <- utils::modifyList(list(bins = 30L, fill = "grey85", colour = "grey40"), list(...))
  ggplot2::ggplot(runs, ggplot2::aes(x = .data$stress)) +
    do.call(ggplot2::geom_histogram, layer) +
    ggplot2::geom_vline(xintercept = object$stress, colour = "firebrick", linewidth = 0.8) +
    ggplot2::labs(x = "Stress-1", y = "Permuted runs",
                  title = "Permuted stress and the fit's (red)")
}
