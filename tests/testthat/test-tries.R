test_that("dissimilarities equal to 12 significant digits tie, as signif() shows them", {
  # dist() leaves rounding noise on equal differences of iris's one-decimal
  # measurements: 5563 distinct values, 2756 to 12 digits.
  d <- dist(iris_x)
  expect_gt(length(unique(as.vector(d))), 2 * length(unique(signif(as.vector(d), 12))))
  fit <- nmds(d, seed = 1, progress = FALSE)
  exact <- nmds(d, seed = 1, exact_ties = TRUE, progress = FALSE)
  for (case in list(list(fit = fit, digits = 12), list(fit = exact, digits = Inf))) {
    ref <- reference_figures(d, case$fit$points, case$digits)
    expect_equal(case$fit$stress, ref$stress, tolerance = 1e-9, label = format(case$digits))
    expect_equal(case$fit$rho, ref$rho, tolerance = 1e-9, label = format(case$digits))
    expect_equal(sum(case$fit$goodness^2), case$fit$stress^2, tolerance = 1e-9)
    # The Shepard diagram ties as its fit did, so its step line is the fit's.
    s <- Quorvel:::diagram_pairs(case$fit)
    expect_equal(sqrt(sum((s$distance - s$fitted)^2) / sum(s$distance^2)), case$fit$stress,
                 tolerance = 1e-9, label = format(case$digits))
  }
  # The rule matters here: the same map's stress under exact ties is higher.
  expect_gt(reference_figures(d, fit$points, Inf)$stress, 1.01 * fit$stress)
  expect_error(nmds(d, exact_ties = NA), "`exact_ties` must be TRUE or FALSE.", fixed = TRUE)
})

test_that("the polish stops where its least stress gains under 1e-4 over 10 steps", {
  for (d in list(dist(iris_x), dist(scale(USArrests)))) {
    fit <- nmds(d, seed = 1, tries = 1, progress = FALSE)
    least <- cummin(fit$polish_trace)
    steps <- length(least) - 1L
    expect_lt(steps, 500L)
    gained <- function(s) (least[s - 9L] - least[s + 1L]) / least[s - 9L]
    expect_lt(gained(steps), 1e-4)
    if (steps > 10L) expect_true(all(vapply(10:(steps - 1L), gained, numeric(1)) >= 1e-4))
    expect_identical(fit$stress, min(fit$polish_trace))
  }
})

test_that("each of a default search's stop rules fires where it should", {
  # Up to 100 objects: once the best configuration is found 4 times, after
  # 15 tries at least; or all 30.
  found <- nmds(USArrests, seed = 1, progress = FALSE)
  expect_identical(found$tries_ended, "found")
  expect_identical(found$tries, 15L)
  expect_identical(found$tries_most, 30L)
  expect_gte(found$repeats, 4L)
  expect_identical(names(found$tries_stress), as.character(1:15))
  all <- nmds(dist(scale(state.x77)), seed = 7, progress = FALSE)
  expect_identical(all$tries_ended, "all")
  expect_identical(all$tries, 30L)
  expect_lt(all$repeats, 4L)
  # An exact fit ends the search at once: nothing can beat it.
  exact <- nmds(UScitiesD, seed = 1, progress = FALSE)
  expect_identical(exact$tries_ended, "exact")
  expect_lt(exact$stress, 1e-6)
  expect_lt(exact$tries, 15L)
  # Above 100 objects: a first map whose polish settles quickly has only
  # the ranked try beside it.
  settled <- nmds(iris_x, seed = 1, progress = FALSE)
  first <- nmds(iris_x, seed = 1, tries = 1, progress = FALSE)
  expect_identical(settled$tries_ended, "settled")
  expect_identical(settled$tries, 2L)
  expect_lt(length(first$polish_trace) - 1L, 50L)
  expect_identical(settled$tries_stress[[1]], first$stress)
  # A number of tries runs them all.
  asked <- nmds(USArrests, seed = 3, tries = 4, progress = FALSE)
  expect_identical(asked$tries, 4L)
  expect_null(asked$tries_most)
  expect_null(asked$tries_ended)
  expect_identical(names(asked$tries_stress), as.character(3:6))
  expect_output(print(found), "Tries:         15 of at most 30, stopped as the best configuration found",
                fixed = TRUE)
  expect_output(print(all), "Tries:         30, all it may", fixed = TRUE)
  expect_output(print(settled), "2 of at most 5: the first map's polish settled", fixed = TRUE)
  expect_output(print(asked), "Tries:         4, the best configuration found", fixed = TRUE)
})

test_that("above 1000 objects the one try polishes the classical start at once", {
  set.seed(11)
  x <- matrix(rnorm(1001 * 3), 1001)
  fit <- nmds(x, seed = 1, progress = FALSE)
  expect_identical(fit$iterations_run, 0L)
  expect_identical(fit$start, "classical")
  expect_identical(fit$tries, 1L)
  expect_gt(length(fit$polish_trace), 1L)
  # The rank moves first, as a number of tries asks, end at the same stress.
  moved <- nmds(x, seed = 1, tries = 1, progress = FALSE)
  expect_gt(moved$iterations_run, 0L)
  expect_equal(fit$stress, moved$stress, tolerance = 1e-3)
  expect_output(print(fit), "Start:         classical scaling", fixed = TRUE)
  expect_output(print(fit), "Iterations:    none: the start went straight to the polish",
                fixed = TRUE)
  # Under a switch of the fit the moves are made, as a switched first try makes them.
  expect_gt(nmds(x, seed = 1, ties = "secondary", progress = FALSE)$iterations_run, 0L)
  # From any other start they are made too.
  expect_gt(nmds(x, seed = 1, start = "random", progress = FALSE)$iterations_run, 0L)
})

test_that("perturbations find the lower minimum next to crabs' first map", {
  # One try stops 1.1 percent above the least stress the peers find; the
  # first map's polish is long, so perturbations of it follow, on every seed,
  # in place of the ranked try (which settles 34 percent above it here).
  d <- dist(MASS::crabs[, 4:8])
  one <- nmds(d, seed = 1, tries = 1, progress = FALSE)
  expect_gte(length(one$polish_trace) - 1L, 50L)
  for (seed in 1:4) {
    fit <- nmds(d, seed = seed, progress = FALSE)
    expect_gt(fit$tries, 1L)
    expect_lte(fit$tries, 4L)
    expect_true(all(fit$tries_stress[-1] < one$stress))
    expect_lt(fit$stress, 0.99 * one$stress)
    expect_identical(fit$tries_stress[[1]], one$stress)
  }
})

test_that("the ranked try reaches the lower basin of Gower's coefficient on mixed traits", {
  skip_if_not_installed("cluster")
  # plantTraits with its types declared: the classical start's map settles
  # 2.6 percent above the least stress metaMDS's twenty tries find (0.2267
  # by the independent figures); the ranked start's polish reaches it.
  data(plantTraits, package = "cluster", envir = environment())
  d <- cluster::daisy(plantTraits, metric = "gower",
                      type = list(ordratio = 4:11, symm = 12:13, asymm = 14:31))
  one <- nmds(d, seed = 1, tries = 1, progress = FALSE)
  expect_gt(reference_figures(d, one$points)$stress, 0.232)
  for (seed in 1:3) {
    fit <- nmds(d, seed = seed, progress = FALSE)
    expect_identical(fit$start, "ranked")
    expect_lt(reference_figures(d, fit$points)$stress, 1.01 * 0.2267)
  }
})

test_that("a switched search polishes the global model's map and reaches metaMDS's stress", {
  skip_if_not_installed("MASS")
  # glass under the hybrid model: the classical and ranked tries stop 2 percent
  # above the map of metaMDS's twenty tries (0.1430 by monoMDS's own figures,
  # which the switches' tests pin); the global model's map, polished, is below.
  x <- as.matrix(MASS::fgl[, 1:9])
  d <- dist(scale(x[!duplicated(x), ]))
  threshold <- 0.8 * max(d)
  fit <- nmds(d, seed = 1, model = "hybrid", threshold = threshold, progress = FALSE)
  expect_identical(fit$start, "global")
  expect_lt(fit$stress, 0.1430)
  expect_gt(min(fit$tries_stress[1:2]), 1.01 * 0.1430)
  expect_gte(fit$tries, 6L)
  # The global try is the first try's map of the global model, polished
  # straight away under the switches.
  one <- nmds(d, seed = 1, tries = 1, progress = FALSE)
  again <- nmds(d, start = one$points, model = "hybrid", threshold = threshold, iterations = 0,
                progress = FALSE)
  expect_equal(fit$stress, again$stress, tolerance = 1e-9)
  expect_output(print(fit), "the global model's map, polished under the fit's switches")
})

test_that("Harman's 24 tests reach metaMDS's stress on every seed", {
  skip_if_not_installed("vegan")
  # 1 - r of Harman74.cor: one seed of the old five tries was 3.9 percent
  # above metaMDS's twenty; both maps scored by the independent figures.
  d <- as.dist(1 - datasets::Harman74.cor$cov)
  set.seed(1)
  meta <- withr::with_seed(1, vegan::metaMDS(d, trace = 0))
  target <- reference_figures(d, meta$points)$stress
  for (seed in 1:10) {
    fit <- nmds(d, seed = seed, progress = FALSE)
    expect_lt(reference_figures(d, fit$points)$stress, 1.01 * target, label = paste("seed", seed))
  }
})

test_that("the perturbations' draws leave the session's generator as it was", {
  d <- dist(MASS::crabs[, 4:8])
  set.seed(5)
  base <- nmds(d, seed = 2, progress = FALSE)
  after <- runif(3)
  set.seed(5)
  expect_identical(runif(3), after)
  old <- RNGkind()
  on.exit(RNGkind(old[1], old[2], old[3]))
  RNGkind("L'Ecuyer-CMRG", "Box-Muller")
  set.seed(9)
  state <- .Random.seed
  other <- nmds(d, seed = 2, progress = FALSE)
  expect_identical(.Random.seed, state)
  expect_identical(RNGkind()[1:2], c("L'Ecuyer-CMRG", "Box-Muller"))
  expect_identical(other$points, base$points)
  expect_identical(other$tries_stress, base$tries_stress)
})

test_that("a default search keeps the same tries under a parallel plan", {
  skip_on_cran()
  skip_if_not_installed("future.apply")
  base <- nmds(USArrests, seed = 1, progress = FALSE)
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  fit <- nmds(USArrests, seed = 1, progress = FALSE)
  expect_identical(fit$tries_stress, base$tries_stress)
  expect_identical(fit$points, base$points)
  expect_identical(fit$tries_ended, base$tries_ended)
})
