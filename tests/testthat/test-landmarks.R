# nmds(x, landmarks = L): L rows mapped by the full run, the others placed
# into their map one by one, the figures measured on a fixed sample of pairs.

landmark_data <- local({
  set.seed(8)
  z <- matrix(rnorm(300 * 2), 300)
  x <- cbind(z, z^2, sin(3 * z)) + matrix(rnorm(300 * 6, sd = 0.05), 300)
  x[sample(length(x), 60)] <- NA
  rownames(x) <- paste0("r", seq_len(300))
  x
})

test_that("the landmarks are mapped by the full run and the others placed as predict() does", {
  x <- landmark_data
  fit <- nmds(x, landmarks = 40, seed = 7, progress = FALSE)
  chosen <- fit$landmarks
  expect_length(chosen, 40L)
  expect_false(is.unsorted(chosen))
  lm <- nmds(x[chosen, ], seed = 7, progress = FALSE)
  expect_identical(unname(fit$points[chosen, ]), unname(lm$points))
  expect_identical(fit$landmark_stress, lm$stress)
  # A row that is not a landmark lands where predict() puts it, to the bit.
  others <- setdiff(seq_len(nrow(x)), chosen)
  expect_identical(predict(fit, x[others, ])[, ], fit$points[others, ])
  expect_identical(rownames(fit$points), rownames(x))
  expect_true(all(is.finite(fit$points)))
  expect_identical(nmds(x, landmarks = 40, seed = 7, progress = FALSE)$points, fit$points)
  expect_false(identical(nmds(x, landmarks = 40, seed = 8, progress = FALSE)$landmarks, chosen))
  # Pearson too, and its figures for every row.
  p <- nmds(x, landmarks = 40, dissimilarity = "pearson", seed = 7, progress = FALSE)
  expect_identical(predict(p, x[others[1:5], ])[, ], p$points[others[1:5], ])
  expect_length(p$goodness, nrow(x))
})

test_that("the figures are those of the pairs of the sample", {
  x <- landmark_data
  fit <- nmds(x, landmarks = 40, seed = 7, progress = FALSE)
  # At most a million pairs: all of them, as stress and rho of a full fit.
  sample <- fit$pair_sample
  expect_length(sample$i, 300 * 299 / 2)
  full <- nmds(x, iterations = 0, polish = FALSE, progress = FALSE)
  expect_identical(sample$diss[order(sample$i, sample$j)], as.vector(full$diss))
  want <- reference_figures(full$diss, fit$points)
  expect_equal(fit$stress, want$stress, tolerance = 1e-12)
  expect_equal(fit$rho, want$rho, tolerance = 1e-12)
  expect_equal(sum(fit$goodness^2), fit$stress^2, tolerance = 1e-12)
  # Beyond it: every row in a few pairs, drawn alike for every fit of n rows.
  big <- Quorvel:::pair_sample(list(data = matrix(as.double(1:3000), 1500),
                                    dissimilarity = "euclidean"), integer(), 1500L)
  expect_length(big$i, 1500 * ceiling(1e6 / 1500))
  expect_true(all(big$i < big$j))
  expect_identical(tabulate(c(big$i, big$j), 1500) >= 4L, rep(TRUE, 1500))
  again <- Quorvel:::pair_sample(list(data = matrix(as.double(1:3000), 1500),
                                      dissimilarity = "euclidean"), integer(), 1500L)
  expect_identical(again, big)
  expect_equal(big$diss, sqrt(2) * abs(big$i - big$j))
})

test_that("landmark maps give the same bits under every plan and thread count", {
  skip_on_cran()
  skip_if_not_installed("future.apply")
  skip_if_not_installed("progressr")
  x <- landmark_data
  base <- nmds(x, landmarks = 30, seed = 2, progress = FALSE)
  withr::local_options(Quorvel.threads = 3L)
  expect_identical(nmds(x, landmarks = 30, seed = 2, progress = FALSE)$points, base$points)
  old <- future::plan(future::multisession, workers = 2)
  withr::defer(future::plan(old))
  withr::local_options(progressr.enable = TRUE, Quorvel.threads = 1L)
  seen <- new.env()
  handler <- progressr::make_progression_handler("counting", reporter = list(
    initiate = function(config, state, progression, ...) seen$total <- config$max_steps,
    update = function(config, state, progression, ...) seen$steps <- state$step
  ))
  fit <- progressr::with_progress(nmds(x, landmarks = 30, seed = 2, progress = FALSE),
                                  handlers = handler)
  expect_identical(fit[names(fit) != "call"], base[names(base) != "call"])
  expect_gte(seen$steps, 2)
  expect_equal(seen$steps, seen$total)
  expect_identical(predict(fit, x[1:40, ]), predict(base, x[1:40, ]))
})

test_that("plot(), scores(), predict() and vegan's toolbox take a landmark map", {
  x <- abs(landmark_data)
  fit <- nmds(x, landmarks = 40, seed = 3, progress = FALSE)
  expect_output(print(fit), "Landmarks:     40 of the 300 rows mapped")
  expect_output(print(fit), "on a sample of 44,850 pairs")
  expect_output(print(summary(fit)), "Coordinates")
  grDevices::pdf(NULL)
  withr::defer(grDevices::dev.off())
  expect_s3_class(plot(fit), "ordiplot")
  for (view in c("configuration", "shepard", "trace")) {
    expect_identical(plot(fit, view = view), fit)
  }
  expect_identical(plot(fit, view = "configuration", goodness = TRUE), fit)
  expect_identical(nrow(as.data.frame(fit)), 300L)
  skip_if_not_installed("vegan")
  expect_identical(vegan::scores(fit, display = "sites"), fit$points)
  expect_identical(dim(vegan::scores(fit, display = "species")), c(6L, 2L))
  shepard <- vegan::stressplot(fit)
  expect_length(shepard$x, 44850L)
  expect_identical(vegan::goodness(fit), fit$goodness)
  expect_silent(vegan::ordiplot(fit, type = "none"))
})

test_that("a landmark map has no limit of 65536 rows", {
  skip_on_cran()
  set.seed(1)
  x <- matrix(runif(70000 * 2), ncol = 2)
  fit <- nmds(x, landmarks = 30, iterations = 30, seed = 1, progress = FALSE)
  expect_identical(dim(fit$points), c(70000L, 2L))
  expect_true(all(is.finite(fit$points)))
  expect_length(fit$pair_sample$i, 70000L * 15L)
  expect_lt(fit$stress, 0.2)
})

test_that("bad landmark requests are refused, and a refused full run names landmarks", {
  x <- landmark_data
  cases <- list(
    list(quote(nmds(dist(x), landmarks = 20)), "`landmarks` needs a data matrix"),
    list(quote(nmds(x, landmarks = 300)), "`landmarks` must be fewer than the rows of `x` (300); it is 300."),
    list(quote(nmds(x, landmarks = 2)), "`landmarks` must be NULL or a whole number of at least 3."),
    list(quote(nmds(x, landmarks = "a")), "`landmarks` must be NULL or a whole number of at least 3."),
    list(quote(nmds(x, landmarks = 20, start = matrix(0, 300, 2))), "`start` must be \"classical\" or \"random\" with `landmarks`"),
    list(quote(nmds(x, landmarks = 20, k = 20)), "`k` must be below the number of `landmarks` (20); it is 20."),
    list(quote(nmds(matrix(0, 65537, 1))), "`x` has 65537 rows; Quorvel embeds at most 65536 rows. With `landmarks =` it maps any number of them."),
    list(quote(Quorvel:::check_memory(50000, 10, 2, available = 2e9)), "more than can be had here (2.0 GB). A map with `landmarks = 2000` would fit")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})
