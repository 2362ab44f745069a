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
  two <- "Two objects are one pair, with no order to fit: the map sets them apart, and its stress and rho are NaN."
  expect_warning(expect_warning(
    fit <- plain_nmds(USArrests[1:2, ], k = 1, seed = 44712, iterations = 3),
    "The configuration has undefined coordinates (NaN): its start, drawn from seed 44712, had all points in one place; another seed gives a map.",
    fixed = TRUE), two, fixed = TRUE)
  expect_true(all(is.nan(fit$points)))
  expect_warning(fit <- nmds(USArrests[1:2, ], k = 1, progress = FALSE), two, fixed = TRUE)
  expect_false(anyNA(fit$points))
})

test_that("the constant row of a Pearson fit ranks last, not first", {
  x <- as.matrix(USArrests[1:15, ])
  x[3, ] <- 5
  expect_warning(fit <- nmds(x, dissimilarity = "pearson", progress = FALSE), "undefined")
  d <- as.matrix(fit$diss)
  expect_true(all(is.na(d[3, -3])))
  expect_false(any(is.infinite(fit$diss)))
})

test_that("data and starts far from 1 in magnitude give the fit they give near 1", {
  x <- as.matrix(USArrests)
  # Integer data stay exact when scaled into the subnormal range.
  whole <- round(x)
  set.seed(7)
  start <- matrix(rnorm(100), 50)
  mixed <- x
  mixed[1:10, ] <- mixed[1:10, ] * 2^900
  mixed[11:20, ] <- mixed[11:20, ] * 2^-900
  cases <- list(
    list("Pearson, huge", x * 2^700, x, "pearson"),
    list("Pearson, tiny", x * 2^-700, x, "pearson"),
    list("Pearson, huge and tiny rows together", mixed, x, "pearson"),
    list("Pearson, subnormal", whole * 2^-1050, whole, "pearson"),
    list("Euclidean, subnormal", whole * 2^-1040, whole, "euclidean"),
    list("start, huge", x, x, "euclidean", start * 2^1000, start),
    list("start, tiny", x, x, "euclidean", start * 2^-1000, start)
  )
  for (case in cases) {
    far_start <- if (length(case) > 4L) case[[5]] else "classical"
    near_start <- if (length(case) > 4L) case[[6]] else "classical"
    far <- nmds(case[[2]], dissimilarity = case[[4]], start = far_start, seed = 1,
                progress = FALSE)
    near <- nmds(case[[3]], dissimilarity = case[[4]], start = near_start, seed = 1,
                 progress = FALSE)
    expect_identical(far$points, near$points, label = case[[1]])
    expect_identical(far$stress, near$stress, label = case[[1]])
  }
  # A scale that is not a power of two rounds the values, and little else.
  huge <- nmds(x * 1e200, dissimilarity = "pearson", seed = 1, progress = FALSE)
  plain <- nmds(x, dissimilarity = "pearson", seed = 1, progress = FALSE)
  expect_equal(as.vector(huge$diss), as.vector(plain$diss), tolerance = 1e-12)
})

test_that("input whose pairs have no order is refused, not fitted with stress 0", {
  same <- matrix(1:3, 6, 3, byrow = TRUE)
  holed <- replace(same, c(1, 8, 15), NA)
  apart <- rbind(c(1, 2, NA, NA, NA, NA), c(NA, NA, 1, 3, NA, NA), c(NA, NA, NA, NA, 2, 5))
  flat <- as.dist(matrix(2, 5, 5))
  wide <- as.dist(matrix(2, 50, 50))  # 1225 values: more than the first look takes
  cases <- list(
    list(quote(nmds(matrix(NA_real_, 5, 3))), "`x` has no values: all are NA."),
    list(quote(nmds(same)), "The dissimilarities of the rows of `x` are all 0: there is no order for a map to follow."),
    list(quote(nmds(holed)), "The dissimilarities of the rows of `x` are all 0: there is no order for a map to follow."),
    list(quote(nmds(diag(5))), "The dissimilarities of the rows of `x` are all 1.414214: there is no order for a map to follow."),
    # Equal but for rounding noise, as the fit ties them.
    list(quote(nmds(replace(flat, 1:2, 2 + c(4e-15, -4e-15)))), "The dissimilarities of `x` are all 2: there is no order for a map to follow."),
    list(quote(nmds(same, dissimilarity = "pearson")), "The dissimilarities of the rows of `x` are all -1: there is no order for a map to follow."),
    list(quote(nmds(apart, k = 1, dissimilarity = "pearson")), "The dissimilarities of the rows of `x` are all undefined: there is no order for a map to follow."),
    list(quote(nmds(flat)), "The dissimilarities of `x` are all 2: there is no order for a map to follow."),
    list(quote(nmds(replace(flat, 3, NA))), "The dissimilarities of `x` are all 2 where defined: there is no order for a map to follow."),
    list(quote(nmds(flat * 0)), "The dissimilarities of `x` are all 0: there is no order for a map to follow."),
    list(quote(nmds(replace(wide, 1:1100, NA))), "The dissimilarities of `x` are all 2 where defined: there is no order for a map to follow."),
    list(quote(nmds(structure(0, Size = 2L, class = "dist"))), "The dissimilarities of `x` are all 0: there is no order for a map to follow.")
  )
  for (case in cases) {
    expect_error(suppressWarnings(eval(case[[1]])), case[[2]], fixed = TRUE,
                 label = deparse(case[[1]]))
  }
  # Two objects apart are a map of their own, and Inf is a value above the rest.
  expect_warning(two <- nmds(structure(3, Size = 2L, class = "dist"), k = 1, progress = FALSE),
                 "Two objects are one pair")
  expect_false(anyNA(two$points))
  expect_gt(nmds(replace(flat, 3, Inf), progress = FALSE)$rho, 0)
  expect_s3_class(nmds(replace(flat, 1, 2 + 1e-9), progress = FALSE), "quorvel")
  expect_s3_class(nmds(replace(wide, 1200, 3), seed = 1, progress = FALSE), "quorvel")
})

test_that("data that would be bent silently are named, or refused", {
  m <- as.matrix(USArrests[1:10, ])
  empty <- replace(m, cbind(3, 1:4), NA)
  empties <- unname(m)
  empties[c(2, 5), ] <- NA
  unshared <- m[1:8, ]
  unshared[1, 3:4] <- NA
  unshared[2, 1:2] <- NA
  unshared[5, 1:3] <- NA
  negative <- replace(dist(m), 2, -1)
  cases <- list(
    list(quote(nmds(empty)), "warning", "`x` has no values in row 'Arizona': it counts as identical to every other row (dissimilarity 0)."),
    list(quote(nmds(empties)), "warning", "`x` has no values in rows 2 and 5: they count as identical to every other row (dissimilarity 0)."),
    list(quote(nmds(unshared)), "warning", "`x` has 2 pairs of rows with no column where both have a value, among rows 'Alabama', 'Alaska' and 'California': each such pair counts as identical (dissimilarity 0)."),
    list(quote(nmds(negative)), "warning", "`x` has negative dissimilarities, down to -1: they rank below all others; is that intended?"),
    list(quote(nmds(structure(dist(m), Labels = letters[1:3]))), "error", "`x` is a dist object of Size 10 but has 3 labels.")
  )
  for (case in cases) {
    expect <- if (case[[2]] == "warning") expect_warning else expect_error
    expect(eval(case[[1]]), case[[3]], fixed = TRUE, label = deparse(case[[1]]))
  }
  # Rows that share a column, however few, are measured: no word.
  some <- replace(m, cbind(1:4, 1:4), NA)
  expect_silent(nmds(some, progress = FALSE))
})

test_that("pairs that share no column are counted as a brute-force count does", {
  for (seed in 1:3) {
    set.seed(seed)
    present <- matrix(runif(60 * 6) < c(0.25, 0.5, 0.9)[seed], 60)
    counts <- rowSums(present)
    shared <- tcrossprod(present * 1)
    nonempty <- counts > 0
    apart <- shared == 0 & upper.tri(shared) & outer(nonempty, nonempty)
    got <- Quorvel:::unshared_pairs(present, counts)
    expect_identical(got$pairs, as.double(sum(apart)))
    expect_identical(sort(got$rows), which(rowSums(apart | t(apart)) > 0))
  }
})
