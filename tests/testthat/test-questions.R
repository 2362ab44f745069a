# The questions about a fit: stress against dimensions, the stress against
# permuted dissimilarities, and the stability of each point.

usa <- nmds(USArrests, seed = 1, tries = 2, progress = FALSE)

test_that("a scree holds the very fits nmds() makes in each number of dimensions", {
  scree <- nmds_scree(USArrests, k = c(3, 1, 2), seed = 4, tries = 2, progress = FALSE)
  expect_identical(scree$table$k, 1:3)
  for (k in 1:3) {
    alone <- nmds(USArrests, k = k, seed = 4, tries = 2, progress = FALSE)
    fit <- scree$fits[[as.character(k)]]
    expect_identical(fit[names(fit) != "call"], alone[names(alone) != "call"], label = k)
    expect_identical(scree$table$stress[k], alone$stress)
    expect_identical(scree$tries_stress[[k]], alone$tries_stress)
  }
  expect_true(all(diff(scree$table$stress) < 0))
  # seed = NULL draws one from R's generator.
  set.seed(8)
  a <- nmds_scree(eurodist, k = 1:2, progress = FALSE)
  set.seed(8)
  b <- nmds_scree(eurodist, k = 1:2, progress = FALSE)
  expect_identical(a$table, b$table)
  expect_output(print(a), "Stress of nmds fits in 1 to 2 dimensions \\(Quorvel\\), seed \\d+")
  # Four columns fit exactly in four dimensions; the warning says which k.
  withr::local_options(Quorvel.fit_warnings = TRUE)
  expect_warning(nmds_scree(USArrests, k = 4, seed = 1, progress = FALSE), "^k = 4: ")
})

test_that("the questions refuse what they cannot answer", {
  nodiss <- usa
  nodiss$diss <- NULL
  cases <- list(
    list(quote(nmds_scree(USArrests, k = 0)), "`k` must be whole numbers of at least 1, each given once."),
    list(quote(nmds_scree(USArrests, k = c(1, 1))), "`k` must be whole numbers of at least 1, each given once."),
    list(quote(nmds_scree(USArrests, k = 1.5)), "`k` must be whole numbers of at least 1, each given once."),
    list(quote(nmds_scree(USArrests, k = 2:50)), "`k` must stay below the number of objects (50); its largest is 50."),
    list(quote(nmds_scree(USArrests, start = usa)), "`start` must be \"classical\" or \"random\": a configuration has one number of dimensions."),
    list(quote(nmds_scree(USArrests, 1:2, 3, 10)), "The arguments in `...` must be arguments of nmds() given by name."),
    list(quote(nmds_permutation(USArrests)), "`fit` must be a fit of nmds() (class \"quorvel\")."),
    list(quote(nmds_permutation(nodiss)), "`fit` holds no dissimilarities of all its pairs (`diss`) to run again."),
    list(quote(nmds_permutation(usa, times = 0)), "`times` must be a whole number of at least 1."),
    list(quote(nmds_permutation(usa, tries = 0)), "`tries` must be a whole number of at least 1."),
    list(quote(nmds_stability(usa, "half")), "`method` must be \"jackknife\" or \"bootstrap\"."),
    list(quote(nmds_stability(usa, times = 10)), "`times` is the number of bootstrap runs; a jackknife makes one run for each object."),
    list(quote(nmds_stability(usa, "bootstrap", times = 2.5)), "`times` must be a whole number of at least 1."),
    list(quote(nmds_stability(nmds(USArrests[1:4, ], progress = FALSE))), "A jackknife of a fit in 2 dimensions needs at least 5 objects; the fit has 4.")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, label = deparse(case[[1]]))
  }
})

test_that("permuted runs keep the values of the dissimilarities and lose their structure", {
  test <- nmds_permutation(usa, times = 30, seed = 2, progress = FALSE)
  expect_length(test$permuted, 30)
  # USArrests has structure that no permutation of its pairs keeps.
  expect_gt((test$mean - usa$stress) / test$sd, 10)
  expect_identical(test$p_value, 1 / 31)
  expect_identical(test[c("mean", "sd")], list(mean = mean(test$permuted), sd = sd(test$permuted)))
  # Dissimilarities with no structure: the fit's stress is one of the crowd.
  set.seed(5)
  noise <- nmds(as.dist(matrix(runif(40^2), 40)), seed = 1, tries = 1, progress = FALSE)
  chance <- nmds_permutation(noise, times = 30, seed = 3, progress = FALSE)
  expect_lt(abs(noise$stress - chance$mean), 3 * chance$sd)
  expect_output(print(test), "p-value: +0\\.0323 \\(permuted runs at or below the fit's stress: 0\\)")
})

test_that("the runs come from the seed alone, whatever the session's generator", {
  a <- nmds_permutation(usa, times = 5, seed = 11, progress = FALSE)
  b <- nmds_stability(usa, "bootstrap", times = 4, seed = 11, progress = FALSE)
  withr::local_seed(1, .rng_kind = "L'Ecuyer-CMRG", .rng_sample_kind = "Rounding")
  before <- .Random.seed
  expect_identical(nmds_permutation(usa, times = 5, seed = 11, progress = FALSE)$permuted,
                   a$permuted)
  expect_identical(nmds_stability(usa, "bootstrap", times = 4, seed = 11, progress = FALSE)$places,
                   b$places)
  expect_identical(.Random.seed, before)
  expect_identical(RNGkind()[c(1, 3)], c("L'Ecuyer-CMRG", "Rounding"))
  # seed = NULL draws from that generator, so set.seed() reproduces the call.
  set.seed(3)
  c1 <- nmds_permutation(usa, times = 3, progress = FALSE)
  set.seed(3)
  c2 <- nmds_permutation(usa, times = 3, progress = FALSE)
  expect_identical(c1$permuted, c2$permuted)
})

test_that("a subset's dissimilarities are those of the full matrix", {
  d <- dist(USArrests)
  for (keep in list(c(1L, 2L), c(3L, 9L, 10L, 50L), seq_len(50L)[-7L])) {
    expect_identical(Quorvel:::sub_dist(d, keep), as.dist(as.matrix(d)[keep, keep]),
                     ignore_attr = c("call", "method"), label = length(keep))
  }
})

test_that("a Procrustes fit undoes a shift, turn, mirror and scale", {
  set.seed(2)
  target <- matrix(rnorm(20), 10)
  turn <- matrix(c(cos(1), sin(1), -sin(1), cos(1)), 2) %*% diag(c(1, -1))
  moved <- sweep(3 * target %*% turn, 2L, c(5, -2), "+")
  expect_equal(Quorvel:::procrustes_onto(moved, target), target, tolerance = 1e-12)
  expect_true(all(is.na(Quorvel:::procrustes_onto(replace(moved, 3, NaN), target))))
})

test_that("a jackknife leaves each object out once and measures each point's scatter", {
  stable <- nmds_stability(usa, seed = 1, progress = FALSE)
  n <- nrow(usa$points)
  expect_identical(stable$runs$objects, rep(n - 1L, n))
  expect_identical(stable$points$runs, rep(n - 1L, n))
  left_out <- vapply(seq_len(n), function(i) {
    setdiff(rownames(USArrests), stable$places$label[stable$places$run == i])
  }, character(1))
  expect_identical(left_out, rownames(USArrests))
  # The scatter and shift of one point, from its places.
  p <- as.matrix(stable$places[stable$places$label == "Texas", c("NMDS1", "NMDS2")])
  centre <- colMeans(p)
  texas <- stable$points[stable$points$label == "Texas", ]
  expect_equal(texas$spread, sqrt(mean(rowSums(sweep(p, 2L, centre)^2))))
  expect_equal(texas$shift, sqrt(sum((centre - usa$points["Texas", ])^2)))
  # The runs lie near the map: one object less changes it little.
  expect_lt(median(stable$runs$rmse), 0.1)
  expect_output(print(stable), "Runs: +50, each without one object")
})

test_that("a bootstrap run fits the distinct objects of its draw", {
  stable <- nmds_stability(usa, "bootstrap", times = 20, seed = 6, progress = FALSE)
  expect_identical(nrow(stable$runs), 20L)
  share <- stable$runs$objects / nrow(usa$points)
  expect_true(all(share > 0.45 & share < 0.8))
  expect_false(anyDuplicated(stable$places[c("run", "label")]) > 0)
  expect_identical(sum(stable$points$runs), sum(stable$runs$objects))
  expect_gt(median(stable$points$spread), median(nmds_stability(usa, seed = 1, progress = FALSE)$points$spread))
})

test_that("every question draws in base graphics and with ggplot2", {
  scree <- nmds_scree(eurodist, k = 1:3, seed = 1, progress = FALSE)
  test <- nmds_permutation(usa, times = 10, seed = 1, progress = FALSE)
  stable <- nmds_stability(usa, "bootstrap", times = 5, seed = 1, progress = FALSE)
  one <- nmds_stability(nmds(USArrests, k = 1, seed = 1, progress = FALSE), seed = 1,
                        progress = FALSE)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (x in list(scree, test, stable, one)) expect_identical(withVisible(plot(x))$visible, FALSE)
  expect_error(plot(stable, dims = c(1, 3)), "`dims` must be two different dimensions from 1 to 2.")
  skip_if_not_installed("ggplot2")
  for (x in list(scree, test, stable, one)) {
    p <- ggplot2::autoplot(x)
    expect_s3_class(p, "ggplot")
    expect_silent(ggplot2::ggplot_build(p))
  }
})

test_that("the questions give the same bits under a multisession plan, and step progressr", {
  skip_on_cran()
  skip_if_not_installed("future.apply")
  skip_if_not_installed("progressr")
  scree <- nmds_scree(USArrests, k = 1:2, seed = 2, progress = FALSE)
  test <- nmds_permutation(usa, times = 6, seed = 2, progress = FALSE)
  stable <- nmds_stability(usa, "bootstrap", times = 6, seed = 2, progress = FALSE)
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  withr::local_options(progressr.enable = TRUE)
  seen <- new.env()
  handler <- progressr::make_progression_handler("counting", reporter = list(
    initiate = function(config, state, progression, ...) seen$total <- config$max_steps,
    update = function(config, state, progression, ...) seen$steps <- state$step
  ))
  expect_identical(nmds_scree(USArrests, k = 1:2, seed = 2, progress = FALSE)$fits[[2]]$points,
                   scree$fits[[2]]$points)
  parallel <- progressr::with_progress(nmds_permutation(usa, times = 6, seed = 2, progress = FALSE),
                                       handlers = handler)
  expect_identical(parallel$permuted, test$permuted)
  expect_identical(c(seen$steps, seen$total), c(6, 6))
  expect_identical(nmds_stability(usa, "bootstrap", times = 6, seed = 2, progress = FALSE)$places,
                   stable$places)
})

test_that("the stability plots ring and name the points print() names as least stable", {
  stable <- nmds_stability(usa, seed = 1, progress = FALSE)
  named <- utils::tail(capture.output(print(stable)), 5L)
  worst <- stable$points$label[order(stable$points$spread, decreasing = TRUE)][1:5]
  expect_identical(vapply(strsplit(trimws(named), "  +"), `[[`, "", 1L), worst)
  at <- usa$points[worst, ]
  calls <- drawn(plot(stable, labels = FALSE))
  rings <- Filter(function(a) identical(a[[5]], "firebrick"), calls$C_plotXY)
  expect_identical(rings[[1]][[1]][c("x", "y")], list(x = unname(at[, 1]), y = unname(at[, 2])))
  expect_identical(calls$C_text[[1]][[2]], worst)
  skip_if_not_installed("ggplot2")
  p <- ggplot2::autoplot(stable, labels = FALSE)
  ring <- ggplot2::layer_data(p, 3L)
  expect_identical(ring$x, unname(at[, 1]))
  expect_identical(ggplot2::layer_data(p, 4L)$label, worst)
})
