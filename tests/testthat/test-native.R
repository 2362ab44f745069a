test_that("zero iterations write the normalized start configuration", {
  out <- matrix(native_run(iris_x, iterations = 0L), ncol = 2)
  expect_lt(max(abs(colMeans(out))), 1e-15)
  expect_equal(sum(sqrt(rowSums(out^2))), 1, tolerance = 1e-13)
})

test_that("equal arguments give equal bits and the data stay unchanged", {
  x <- iris_x
  x[c(3, 40, 41), 2] <- NA
  before <- x
  for (metric in 0:1) {
    a <- native_run(x, iterations = 25L, seed = 9L, metric = metric)
    b <- native_run(x, iterations = 25L, seed = 9L, metric = metric)
    expect_identical(a, b)
    expect_false(identical(a, native_run(x, iterations = 25L, seed = 10L, metric = metric)))
  }
  expect_identical(x, before)
})

test_that("a start coordinate draw follows the classic 15-bit sequence", {
  # Two points: after normalization they sit at +-0.5 along the line between
  # their draws (41, 18467) and (6334, 26500) with seed 1.
  start <- rbind(c(41, 18467), c(6334, 26500)) / 32767 - 0.5
  out <- matrix(native_run(matrix(c(0, 1), 2), iterations = 0L, seed = 1L), 2)
  direction <- (start[1, ] - start[2, ]) / (2 * sqrt(sum((start[1, ] - start[2, ])^2)))
  expect_equal(out[1, ], direction, tolerance = 1e-12)
  expect_equal(out[2, ], -direction, tolerance = 1e-12)
})

test_that("sizes past the limits leave the buffer untouched", {
  res <- .C("nMDS_R", 65537L, 1L, 0, 1L, 1L, result = c(7, 7), 1L, 1L,
            NAOK = TRUE, PACKAGE = "Quorvel")$result
  expect_identical(res, c(7, 7))
  res <- .C("nMDS_R", 65536L, 0L, 0, 65536L, 1L, result = c(7, 7), 1L, 1L,
            NAOK = TRUE, PACKAGE = "Quorvel")$result
  expect_identical(res, c(7, 7))
})

test_that("the library's free functions are visible under their decorated names", {
  skip_if_not(Sys.info()[["sysname"]] == "Linux")
  names <- c(Tokenize = "_Z8TokenizeRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERSt6vectorIS4_SaIS4_EES6_",
             rank = "_ZN7mylocal4rankEPKdPjj",
             remap = "_Z5remapjjj",
             Euclidean = "_Z9EuclideanSt6vectorIdSaIdEES1_")
  for (name in names) {
    expect_true(is.loaded(name, PACKAGE = "Quorvel"), label = name)
  }
})
