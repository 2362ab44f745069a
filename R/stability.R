# How stable is each point: the fit run again on subsets of its objects
# (each left out once, or bootstrap draws), every run moved onto the fit's
# map by Procrustes analysis, and the spread of each point's places.

#' Stability of each point of a map
#'
#' Runs [nmds()] again on subsets of the fit's objects, moves each run onto
#' the fit's map and measures how far each point's places scatter:
#' * `"jackknife"` (as smacof's `jackmds()`): one run for each object, with
#'   that object left out;
#' * `"bootstrap"`: `times` runs, each of the distinct objects of a draw of
#'   as many objects as the fit has, with replacement (about 63 percent of
#'   them; copies of one object would only sit on one another).
#'
#' Each run fits the subset's dissimilarities as the fit was made, in its
#' dimensions, with its iteration cap, stopping rule and polish, from
#' classical scaling (from a random draw for a fit of one random try), and
#' is moved onto the fit's map of the same objects by Procrustes analysis:
#' moved, turned or mirrored, and scaled, by least squares. A jackknife's
#' scatter is small by nature, each run lacking one object only, and ranks
#' the points against one another; a bootstrap's is of the size of the
#' sampling variation. Runs and draws come from seeds drawn from `seed`, so
#' the result is the same under every [future::plan()]; under a parallel
#' plan the runs are futures.
#'
#' @param fit A fit of [nmds()].
#' @param method `"jackknife"` or `"bootstrap"`.
#' @param times The bootstrap runs; a jackknife makes one for each object.
#' @param seed `NULL` (draw one from R's generator, so that `set.seed()`
#'   reproduces the call) or a whole number.
#' @param tries The tries of each run. One keeps a jackknife of 100 objects
#'   to about a second; `tries = fit$tries` repeats the fit's own search, so
#'   that fewer runs land in another local solution than the map's.
#' @param progress Show a progress bar; by default in interactive sessions.
#' @return An object of class `"quorvel_stability"`, a list with
#'   \item{points}{a data frame, one row for each point: `label`, `runs`
#'     (the runs it was in), `spread` (the root mean square distance of its
#'     places from their centre) and `shift` (the distance of that centre
#'     from the point on the map), in the map's units.}
#'   \item{places}{a data frame of every place of every point: `run`,
#'     `point` (its row in the map), `label` and the coordinates `NMDS1`,
#'     `NMDS2`, ...}
#'   \item{runs}{a data frame, one row for each run: `objects`, `stress` and
#'     `rmse`, the root mean square distance of the run's points from their
#'     places on the map after the Procrustes fit, over the map's root mean
#'     square radius.}
#'   \item{map}{the fit's points.}
#'   \item{method, times, tries, seed, call}{the settings and the matched
#'     call.}
#' @seealso [nmds_permutation()], [nmds_scree()].
#' @examples
#' fit <- nmds(USArrests, seed = 1)
#' stable <- nmds_stability(fit, seed = 1)
#' stable
#' plot(stable)  # the least stable points, as print() names them, ringed
#' @export
nmds_stability <- function(fit, method = c("jackknife", "bootstrap"), times = NULL, seed = NULL,
                           tries = 1, progress = interactive()) {
  call <- match.call()
  check_question_fit(fit)
  method <- check_method(method)
  n <- nrow(fit$points)
  k <- ncol(fit$points)
  if (method == "jackknife") {
    if (!is.null(times)) {
      fail("`times` is the number of bootstrap runs; a jackknife makes one run for each object.")
    }
    times <- n
  } else {
    times <- check_times(times %||% 100L)
  }
  if (n < k + 3L) {
    fail("A ", method, " of a fit in ", k, " dimensions needs at least ", k + 3L,
         " objects; the fit has ", n, ".")
  }
  seed <- check_seed(seed)
  tries <- check_tries(tries)
  progress <- check_flag(progress, "progress")
  if (is.null(seed)) seed <- draw_seed()
  settings <- run_settings(fit, tries)
  seeds <- run_seeds(seed, times, tries)
  runs <- each_run(times, subset_run,
                   list(d = fit$diss, map = fit$points, method = method, seeds = seeds,
                        settings = settings),
                   progress, if (method == "jackknife") "objects left out" else "bootstrap runs")
  stability_result(runs, fit$points, method, times, tries, seed, call)
}

# Run i: its objects (all but object i, or the distinct objects of a draw
# from seed i), its fit, and its points moved onto the map's.
subset_run <- function(i, d, map, method, seeds, settings) {
  n <- nrow(map)
  keep <- if (method == "jackknife") seq_len(n)[-i] else with_seed(seeds[i], {
    drawn <- integer()
    # A draw of too few distinct objects for the dimensions is drawn again.
    while (length(drawn) < settings$k + 2L) drawn <- sort(unique(sample.int(n, n, replace = TRUE)))
    drawn
  })
  weights <- settings$switches$weights
  run <- question_fit(sub_dist(d, keep), settings, seeds[i],
                      if (!is.null(weights)) sub_dist(d, keep, weights))
  target <- map[keep, , drop = FALSE]
  moved <- procrustes_onto(run$points, target)  # procrustes.R
  size <- sqrt(sum(sweep(target, 2L, colMeans(target))^2) / length(keep))
  list(keep = keep, points = moved, stress = run$stress,
       rmse = sqrt(sum((moved - target)^2) / length(keep)) / size)
}

stability_result <- function(runs, map, method, times, tries, seed, call) {
  labels <- row_labels(map)
  axes <- colnames(map) %||% paste0("NMDS", seq_len(ncol(map)))
  keep <- unlist(lapply(runs, `[[`, "keep"))
  coords <- do.call(rbind, lapply(runs, `[[`, "points"))
  colnames(coords) <- axes
  run <- rep(seq_along(runs), vapply(runs, function(r) length(r$keep), integer(1)))
  places <- data.frame(run = run, point = keep, label = labels[keep], coords, row.names = NULL,
                       check.names = FALSE, stringsAsFactors = FALSE)
  per_point <- lapply(seq_len(nrow(map)), function(j) {
    p <- coords[keep == j, , drop = FALSE]
    p <- p[stats::complete.cases(p), , drop = FALSE]
    if (!nrow(p)) return(c(nrow(p), NA_real_, NA_real_))
    centre <- colMeans(p)
    c(nrow(p), sqrt(sum(sweep(p, 2L, centre)^2) / nrow(p)), sqrt(sum((centre - map[j, ])^2)))
  })
  per_point <- do.call(rbind, per_point)
  points <- data.frame(label = labels, runs = as.integer(per_point[, 1L]),
                       spread = per_point[, 2L], shift = per_point[, 3L],
                       stringsAsFactors = FALSE)
  structure(list(
    points = points, places = places,
    runs = data.frame(objects = vapply(runs, function(r) length(r$keep), integer(1)),
                      stress = vapply(runs, `[[`, numeric(1), "stress"),
                      rmse = vapply(runs, `[[`, numeric(1), "rmse")),
    map = map, method = method, times = times, tries = tries, seed = seed, call = call
  ), class = "quorvel_stability")
}

#' @rdname nmds_stability
#' @param x An object of class `"quorvel_stability"`.
#' @param ... None for `print()`; further graphical parameters for the
#'   points of `plot()` and `autoplot()` ([ggplot2::geom_point()]). Any
#'   other argument is refused, by name.
#' @export
print.quorvel_stability <- function(x, ...) {
  check_dots(dots_names(), "print()")
  map_size <- sqrt(sum(sweep(x$map, 2L, colMeans(x$map))^2) / nrow(x$map))
  cat(sprintf("Stability of an nmds map (Quorvel): %d objects in %d dimensions\n",
              nrow(x$map), ncol(x$map)))
  cat(sprintf("Runs:      %d, %s; each fitted onto the map by Procrustes analysis; seed %d\n",
              x$times, if (x$method == "jackknife") "each without one object"
                       else "each of the distinct objects of a bootstrap draw", x$seed))
  q <- stats::quantile(x$runs$rmse, c(0.5, 1), na.rm = TRUE)
  cat(sprintf("Fit:       the runs' points lie %.3f (median) to %.3f (worst) from the map's,\n",
              q[[1]], q[[2]]))
  cat("           relative to the map's radius\n")
  s <- stats::quantile(x$points$spread, c(0, 0.5, 1), na.rm = TRUE)
  cat(sprintf("Spread:    %.3g (least), %.3g (median), %.3g (most); the map's radius is %.3g\n",
              s[[1]], s[[2]], s[[3]], map_size))
  worst <- x$points[least_stable(x$points), ]
  cat("\nLeast stable points:\n")
  print(data.frame(label = worst$label, runs = worst$runs, spread = signif(worst$spread, 3),
                   shift = signif(worst$shift, 3)), row.names = FALSE)
  invisible(x)
}

# The points print() names as least stable, and the plots mark: the five of
# largest spread.
least_stable <- function(points, most = 5L) {
  utils::head(order(points$spread, decreasing = TRUE, na.last = NA), most)
}

# The map and every place of each point, in the two dimensions shown, and
# the least stable points (`marked`, as print() names them).
stability_view <- function(x, dims, labels) {
  check_dims(dims, ncol(x$map))
  check_labels(labels)
  plane <- pad_plane(x$map)
  map <- as.data.frame(plane)
  axes <- colnames(plane)[dims]
  map$label <- x$points$label
  places <- pad_plane(x$places, ncol(x$map))
  # By position: row names, and so labels, may repeat.
  at <- places$point
  places$from_x <- map[[axes[1]]][at]
  places$from_y <- map[[axes[2]]][at]
  list(map = map, places = places, axes = axes, marked = least_stable(x$points),
       labels = labels %||% (nrow(map) <= most_labelled),
       title = sprintf("nmds map and its %s runs", x$method))
}

#' @rdname nmds_stability
#' @param y Ignored.
#' @param dims The two dimensions to show.
#' @param labels `TRUE` to label the points with their names; by default
#'   labels for at most 60 points.
#' @export
plot.quorvel_stability <- function(x, y, dims = c(1L, 2L), labels = NULL, ...) {
  check_graphics_dots(dots_names(), "plot()", c("y", "dims", "labels"))
  view <- stability_view(x, dims, labels)
  p <- view$places
  m <- view$map
  a <- view$axes
  ok <- stats::complete.cases(p[a])
  args <- utils::modifyList(list(x = m[[a[1]]], y = m[[a[2]]], asp = 1, pch = 19,
                                 xlab = a[1], ylab = a[2], main = view$title,
                                 xlim = range(m[[a[1]]], p[[a[1]]][ok]),
                                 ylim = range(m[[a[2]]], p[[a[2]]][ok])),
                            list(...))
  do.call(graphics::plot, args)
  graphics::segments(p$from_x[ok], p$from_y[ok], p[[a[1]]][ok], p[[a[2]]][ok],
                     col = grDevices::adjustcolor("grey40", 0.35))
  graphics::points(p[[a[1]]][ok], p[[a[2]]][ok], pch = ".", col = "grey30")
  do.call(graphics::points, utils::modifyList(list(x = m[[a[1]]], y = m[[a[2]]], pch = 19),
                                              list(...)))
  if (view$labels) graphics::text(m[[a[1]]], m[[a[2]]], labels = m$label, pos = 3, cex = 0.7)
  # The least stable points, as print() names them, stand out.
  w <- m[view$marked, , drop = FALSE]
  graphics::points(w[[a[1]]], w[[a[2]]], pch = 1, cex = 2, lwd = 2, col = "firebrick")
  if (!view$labels) {
    graphics::text(w[[a[1]]], w[[a[2]]], labels = w$label, pos = 3, cex = 0.7, col = "firebrick")
  }
  invisible(x)
}

#' @rdname nmds_stability
#' @param object An object of class `"quorvel_stability"`.
#' @exportS3Method ggplot2::autoplot
autoplot.quorvel_stability <- function(object, dims = c(1L, 2L), labels = NULL, ...) {
  check_layer_dots(dots_names(), "autoplot()", c("dims", "labels"), list(ggplot2::GeomPoint))
  view <- stability_view(object, dims, labels)
  a <- view$axes
  places <- view$places[stats::complete.cases(view$places[a]), ]
  p <- ggplot2::ggplot(view$map, ggplot2::aes(x = .data[[a[1]]], y = .data[[a[2]]])) +
    ggplot2::geom_segment(ggplot2::aes(x = .data$from_x, y = .data$from_y,
                                       xend = .data[[a[1]]], yend = .data[[a[2]]]),
                          data = places, colour = "grey40", alpha = 0.35) +
    ggplot2::geom_point(...) +
    ggplot2::coord_equal() +
    ggplot2::labs(x = a[1], y = a[2], title = view$title)
  if (view$labels) {
    p <- p + ggplot2::geom_text(ggplot2::aes(label = .data$label), vjust = -0.7, size = 3)
  }
  # The least stable points, as print() names them, stand out.
  marked <- view$map[view$marked, , drop = FALSE]
  p <- p + ggplot2::geom_point(data = marked, shape = 1, size = 5, stroke = 1,
                               colour = "firebrick")
  if (!view$labels) {
    p <- p + ggplot2::geom_text(ggplot2::aes(label = .data$label), data = marked, vjust = -1.2,
                                size = 3, colour = "firebrick")
  }
  p
}
