# Valid input that is hard on the arithmetic or the generator.

test_that("seeds at the top of the range repeat their run and differ from the others", {
  top <- .Machine$integer.max
  fit <- plain_nmds(USArrests, seed = top, iterations = 5)
  expect_identical(fit$seed, top)
  expect_identical(plain_nmds(USArrests, seed = fit$seed, iterations = 5)$points, fit$points)
  expect_false(identical(plain_nmds(USArrests, seed = 0, iterations = 5)$points, fit$points))
  tries <- nmds(USArrests, seed = top - 2L, tries = 3, start = "random", iterations = 5,
                progress = FALSE)
  expect_identical(names(tries$tries_stress), as.character(top - 2:0))
  set.seed(5)
  drawn <- nmds(USArrests, tries = 2, start = "random", iterations = 5, progress = FALSE)
  expect_false(is.na(drawn$seed))
})

test_that("Pearson rows with a large offset embed as without it", {
  x <- as.matrix(USArrests)
  base <- nmds(x, dissimilarity = "pearson", seed = 1, progress = FALSE)
  for (offset in c(1e9, 1e10)) {
    far <- nmds(x + offset, dissimilarity = "pearson", seed = 1, progress = FALSE)
    expect_gt(far$rho, 0.99)
    expect_equal(as.vector(far$diss), as.vector(base$diss), tolerance = 1e-6)
    expect_equal(far$stress, base$stress, tolerance = 1e-3)
  }
  # Ordinary rows are handed over as they are: the plain run keeps its bits.
  expect_identical(unname(plain_nmds(x, dissimilarity = "pearson", seed = 2, iterations = 5)$points),
                   matrix(plain_run(x, 2L, 5L, 2L, "pearson"), ncol = 2))
})

test_that("Euclidean data of huge or tiny magnitude embed as at ordinary scale", {
  x <- as.matrix(USArrests)
  base <- nmds(x, progress = FALSE)
  for (scale in c(1e154, 1e200, 1e-160, 1e-300)) {
    fit <- nmds(x * scale, progress = FALSE)
    # The scaled values round differently, so ties may part another way.
    expect_equal(fit$stress, base$stress, tolerance = 0.01, label = format(scale))
    expect_lt(Quorvel:::count_repeats(list(fit$points), base$points)$rmse, 0.01)
  }
})

test_that("a degenerate random start is never handed back silently", {
  expect_warning(fit <- plain_nmds(USArrests[1:2, ], k = 1, seed = 44712, iterations = 3),
                 "undefined coordinates")
  expect_true(all(is.nan(fit$points)))
  expect_false(anyNA(nmds(USArrests[1:2, ], k = 1, progress = FALSE)$points))
})

test_that("the constant row of a Pearson fit ranks last, not first", {
  x <- as.matrix(USArrests[1:15, ])
  x[3, ] <- 5
  expect_warning(fit <- nmds(x, dissimilarity = "pearson", progress = FALSE), "undefined")
  d <- as.matrix(fit$diss)
  expect_true(all(is.na(d[3, -3])))
  expect_false(any(is.infinite(fit$diss)))
})
