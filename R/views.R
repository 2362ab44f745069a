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
# coordinates as a matrix or a data frame, gains that axis as MDS2 where the
# fit has `k` = 1 dimension.
pad_plane <- function(x, k = ncol(x)) {
  if (k != 1L) return(x)
  if (!is.data.frame(x)) return(cbind(x, MDS2 = 0))
  x$MDS2 <- 0
  x
}

# The view `type` of `x`. Every argument of the views is checked, whichever
# view is asked for, so a slip fails at once.
nmds_view <- function(x, type, labels = NULL, dims = c(1L, 2L), max_pairs = 20000L,
                      goodness = FALSE) {
  check_fit_parts(x, "points")
  check_labels(labels)
  check_dims(dims, ncol(x$points))
  check_max_pairs(max_pairs)
  goodness <- check_flag(goodness, "goodness")
  switch(type,
         configuration = configuration_view(x, dims, labels, goodness),
         shepard = shepard_view(x, max_pairs),
         trace = trace_view(x))
}

# The points as as.data.frame() gives them, the two columns to show
# (`axes`), and whether to label them.
configuration_view <- function(x, dims, labels, goodness) {
  k <- ncol(x$points)
  points <- pad_plane(as.data.frame(x), k)
  # A fit in one dimension has dims c(1, 2) (check_dims()).
  axes <- colnames(pad_plane(x$points))[dims]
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
