# The settings of a default run, kept here once. nmds() takes them from this
# list, and the native tests build with the same values: their CMakeLists.txt
# reads the lines below, so keep each as `name = number,` on a line of its own.
# The polish stops when its least stress improves by less than its tolerance
# over `polish_window` steps; progress.R reckons with the same window.
run_defaults <- list(
  window = 7L,
  tolerance = 0.01,
  trace_every = 10L,
  tie_digits = 12L,
  polish_steps = 500L,
  polish_tolerance = 1e-4,
  polish_window = 10L
)

# How predict() and a landmark map place each new object, kept here once in
# the same form (the native tests read it too): starts at the rank-weighted
# mean of its `neighbours` nearest map points and at its `candidates`
# nearest points, `trial_steps` steps from each, the best going on for at
# most `max_steps` in all, until a step improves by less than `tolerance`.
place_defaults <- list(
  neighbours = 5L,
  candidates = 3L,
  trial_steps = 10L,
  max_steps = 200L,
  tolerance = 1e-7
)

# How a default call tries, measured with bench/quality.R over 24 data sets
# and 10 seeds. Up to `tries_small` objects a try costs milliseconds and poor
# local minima are common: random starts, each polished straight away, go on
# until the best configuration has been found `tries_found` times, after at
# least `tries_least` tries and at most `tries_most` (or until one fits
# exactly, below a stress of 1e-6). Up to `tries_perturb`
# objects random starts cost more than they find, and one try is about what
# a single monoMDS start costs. Where the first map's polish settled in
# fewer than `tries_rugged` steps, a second try polishes the classical
# scaling of the square roots of the dissimilarities' ranks (the "ranked"
# start: of the starts tried, the one that reached the lower basin of
# Gower's coefficient on mixed traits, cluster's plantTraits with its types
# declared). Where it needed `tries_rugged` steps or more (of the suite, only
# the two maps where a lower minimum lay near, crabs and glass, where the
# ranked try ended 6 and 34 percent above the first and cost crabs' call its
# place below one monoMDS start), up to `tries_nearby` perturbations of the
# best map so far (noise of `tries_spread` times its root mean square
# radius), polished, look for one instead, stopping once two come back to
# the best. Above that, one try, and it polishes the classical start at once:
# there the rank moves cost 1.5 to 7.5 times what the polish costs after
# them and end, once polished, at the same stress (to four digits on ten
# kinds of data of 2000 rows, numeric and community tables alike:
# bench/large.R). Under the fit's switches (quakes and glass of the suite under
# `--switches`) the classical and ranked tries often stop in a worse minimum;
# a try from the global model's map and up to `tries_switched` random starts
# with the rank moves take the perturbations' place. try_kinds (tries.R)
# holds each kind of try and the searches' counts of them.
tries_defaults <- list(
  tries_small = 100L,
  tries_least = 15L,
  tries_most = 30L,
  tries_found = 4L,
  tries_perturb = 1000L,
  tries_rugged = 50L,
  tries_nearby = 3L,
  tries_spread = 0.2,
  tries_switched = 6L
)

# The fit's switches of a default run: the global model, primary ties,
# stress formula 1 and no weights (`threshold` serves the hybrid model).
fit_switches <- list(model = "global", threshold = 0.8, ties = "primary", stress = 1L,
                     weights = NULL)

# The control of one run: the defaults with the caller's switches. With
# exact ties only equal dissimilarities tie in the fit (tie_digits 0).
# `switches` overrides any of fit_switches by name.
run_control <- function(converge = TRUE, polish = TRUE, rotate = TRUE, exact_ties = FALSE,
                        switches = list()) {
  control <- c(list(converge = converge, polish = polish, rotate = rotate), run_defaults)
  if (!polish) control$polish_steps <- 0L
  if (exact_ties) control$tie_digits <- 0L
  for (name in names(fit_switches)) {
    control[name] <- list(if (name %in% names(switches)) switches[[name]] else fit_switches[[name]])
  }
  control
}

# Whether a run's control has a switch of the fit other than the default
# (weights of 0 and 1 alone are missing pairs, not weights).
switched_control <- function(control) {
  w <- control$weights
  !identical(control$model, "global") || !identical(control$ties, "primary") ||
    !identical(as.integer(control$stress), 1L) || (!is.null(w) && any(w != 0 & w != 1))
}
