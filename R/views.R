# The views of a fit (the configuration, the Shepard diagram and the trace)
# as data. plot() and autoplot() both draw from these, so the arguments,
# the points, the labels and the sample of pairs are decided once, here, and
# the two drawers add only their looks. Also the two chores every drawing
# shares: the labels of rows, and the plane of a fit in one dimension.

# Views label their points when there are at most this many.
most_labelled <- 60L

# The labels of the rows of `x`: its row names, else the row numbers.
row_labels <- function(x) rownames(x) %||% as.character(seq_len(nrow(x)))

# A fit in one dimension is drawn against a second axis of zeros: `x`, its
# coordinates as a matrix or a data frame, gains that axis as NMDS2 where the
# fit has `k` = 1 dimension.
pad_plane <- function(x, k = ncol(x)) {
  if (k != 1L) return(x)
  if (!is.data.frame(x)) return(cbind(x, NMDS2 = 0))
  x$NMDS2 <- 0
  x
}

# The view plot() or autoplot() (`caller`) is asked for, in the one
# vocabulary both speak: `view`, and for the map `display`, `choices`,
# `type` and `shrink`. Every argument is checked, whichever view is asked
# for, so a slip fails at once; `dots` are the caller's further arguments.
drawing_view <- function(x, display, choices, type, shrink, view, labels, goodness, max_pairs,
                         dots, caller) {
  check_fit_parts(x, "points")
  given <- names(dots) %||% rep("", length(dots))
  if ("dims" %in% given) {
    fail(caller, "() takes the dimensions to show as `choices`, as vegan's plot() does.")
  }
  view <- check_view(view)
  type <- check_map_type(type)
  own <- c("display", "choices", "type", "shrink", "view", "labels", "goodness", "max_pairs")
  if (caller == "plot") {
    check_graphics_dots(given, "plot()", c(own, "cex"))
  } else {
    layer <- if (view == "trace") {
      ggplot2::GeomLine
    } else if (view %in% c("map", "pairs") && type == "text") {
      ggplot2::GeomText
    } else {
      ggplot2::GeomPoint
    }
    check_layer_dots(given, "autoplot()", own, list(layer))
  }
  display <- check_map_display(display)
  shrink <- check_flag(shrink, "shrink")
  check_dims(choices, ncol(x$points), "choices")
  if (view %in% c("map", "pairs")) {
    if (!is.null(labels) || !identical(goodness, FALSE)) {
      fail("`labels` and `goodness` belong to `view = \"configuration\"`; the map labels its ",
           "points with `type = \"t\"`.")
    }
    if (view == "map") return(map_view(x, display, choices, type, shrink))
    return(pairs_view(x, display, type, shrink))
  }
  nmds_view(x, view, labels, choices, max_pairs, goodness)
}

# The view `type` of `x`. Every argument of the views is checked, whichever
# view is asked for, so a slip fails at once.
nmds_view <- function(x, type, labels = NULL, choices = c(1L, 2L), max_pairs = 20000L,
                      goodness = FALSE) {
  check_fit_parts(x, "points")
  check_labels(labels)
  check_dims(choices, ncol(x$points), "choices")
  check_max_pairs(max_pairs)
  goodness <- check_flag(goodness, "goodness")
  switch(type,
         configuration = configuration_view(x, choices, labels, goodness),
         shepard = shepard_view(x, max_pairs),
         trace = trace_view(x))
}

# The map as vegan's plot.metaMDS() draws a metaMDS fit: the two columns
# `choices` of the sites and of the species in `display` (NULL for those not
# drawn, or where the fit has none), drawn as `type` says.
map_view <- function(x, display, choices, type, shrink) {
  sets <- list(sites = NULL, species = NULL)
  for (what in display) sets[what] <- list(map_scores(x, what, choices, shrink))
  drawn <- Filter(Negate(is.null), sets)
  if (!length(drawn)) no_species_scores(x)  # the species alone, of a fit without them
  list(type = "map", sets = sets, drawn = drawn, shown = type,
       axes = colnames(drawn[[1L]]))
}

# Every pair of axes of a fit, the first axis of each pair across and the
# second up: one row for each site or species in each pair, on one range
# for all the axes, so that every panel has equal axes.
pairs_view <- function(x, display, type, shrink) {
  k <- ncol(x$points)
  if (k < 2L) fail("A fit in 1 dimension has no pair of axes: `view = \"map\"` draws it.")
  sets <- list()
  for (what in display) sets[what] <- list(scores.quorvel(x, display = what, shrink = shrink))
  sets <- Filter(Negate(is.null), sets)
  if (!length(sets)) no_species_scores(x)
  axes <- colnames(x$points)
  pairs <- utils::combn(k, 2L)
  rows <- lapply(seq_len(ncol(pairs)), function(p) {
    a <- pairs[1L, p]
    b <- pairs[2L, p]
    do.call(rbind, lapply(names(sets), function(what) {
      s <- sets[[what]]
      data.frame(score = what, label = row_labels(s), x = unname(s[, a]), y = unname(s[, b]),
                 across = axes[a], up = axes[b], stringsAsFactors = FALSE)
    }))
  })
  points <- do.call(rbind, rows)
  points$across <- factor(points$across, levels = axes[-k])
  points$up <- factor(points$up, levels = axes[-1L])
  list(type = "pairs", points = points, axes = axes, shown = type,
       range = range(c(points$x, points$y), na.rm = TRUE),
       title = "nmds map, every pair of axes")
}

# The points as as.data.frame() gives them, the two columns to show
# (`axes`), and whether to label them.
configuration_view <- function(x, choices, labels, goodness) {
  k <- ncol(x$points)
  points <- pad_plane(as.data.frame(x), k)
  # A fit in one dimension has choices c(1, 2) (check_dims()).
  axes <- colnames(pad_plane(x$points))[choices]
  if (goodness && all(is.na(points$goodness))) fail("The fit holds no goodness of fit.")
  list(type = "configuration", points = points, axes = axes,
       labels = labels %||% (nrow(points) <= most_labelled), goodness = goodness,
       title = "nmds configuration")
}

# All pairs with their monotone fit (`fit`), the positions of those shown
# (`shown`, at most `max_pairs`, drawn with a fixed seed so that every
# drawing shows the same ones) and their values (`pairs`), and the turns of
# the step line drawn vertical-first (`line`).
shepard_view <- function(x, max_pairs) {
  fit <- diagram_pairs(x, least = 1L)
  check_fit_parts(x, "stress")
  shown <- seq_along(fit$distance)
  if (length(shown) > max_pairs) {
    shown <- sort(with_seed(1L, sample.int(length(shown), max_pairs)))
  }
  step <- step_points(fit$fitted)
  method <- x[["diss_method"]] %||% x[["dissimilarity"]]
  list(type = "shepard", fit = fit, shown = shown,
       pairs = data.frame(diss = fit$dissimilarity[shown], dist = fit$distance[shown]),
       line = data.frame(diss = fit$dissimilarity[step], fit = fit$fitted[step]),
       xlab = paste0("Input dissimilarity", if (!is.null(method)) paste(",", method)),
       ylab = "Embedded distance",
       title = sprintf("Shepard diagram (stress-%d %.3f)", x[["stress_formula"]] %||% 1L,
                       x$stress))
}

# The course of the run, one row per value: the stress of each configuration
# of the rank-driven phase (iteration 0 is the start; without `converge`
# only every tenth and the last are measured, the others are NaN), that of
# each polish step from the iteration kept on, and the rank error of each
# iteration.
trace_view <- function(x) {
  stress <- x$stress_trace
  error <- x$rank_error
  polish <- x$polish_trace
  if (length(polish) < 2L) polish <- numeric(0)
  if (!length(stress) && !length(error)) fail("The fit holds no trace of its run.")
  from <- x$best_iteration %||% (length(stress) - 1L)
  measures <- c(paste0("Stress-", x[["stress_formula"]] %||% 1L), "Summed rank difference")
  phases <- c("rank-driven", "polish")
  values <- data.frame(
    measure = factor(rep(measures, c(length(stress) + length(polish), length(error))),
                     levels = measures),
    phase = factor(rep(phases[c(1L, 2L, 1L)], c(length(stress), length(polish), length(error))),
                   levels = phases),
    iteration = c(seq_along(stress) - 1L, from + seq_along(polish) - 1L, seq_along(error) - 1L),
    value = c(stress, polish, error)
  )
  list(type = "trace", values = values, kept = x$best_iteration, title = "nmds trace")
}

# The pairs of the Shepard diagram and their monotone fit, as the stress is
# measured from them (shepard_fit()), with a plain error where a fit holds
# too little to draw: stressplot() needs two pairs for its linear R^2.
diagram_pairs <- function(x, least = 2L) {
  # A landmark map keeps a fixed sample of its pairs rather than all of them.
  if (!is.null(x[["pair_sample"]])) return(sample_shepard(x[["pair_sample"]], x$points))
  if (is.null(x[["diss"]])) fail("The fit holds no input dissimilarities (`diss`).")
  s <- shepard_fit(x[["diss"]], x$points, x[["tie_digits"]] %||% run_defaults$tie_digits,
                   fit_switches_of(x))
  if (length(s$distance) < least) {
    fail("The Shepard diagram needs ", if (least > 1L) "at least two pairs" else "a pair",
         " with a dissimilarity.")
  }
  s
}

# The positions where a step line drawn vertical-first ("S") turns: the first
# point and the last of each run of equal fitted values. A monotone fit of
# millions of pairs has few runs, and a line through all points looks the
# same.
step_points <- function(fit) {
  n <- length(fit)
  if (n < 3L) return(seq_len(n))
  unique(c(1L, which(fit[-1L] != fit[-n]), n))
}
