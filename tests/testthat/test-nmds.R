test_that("the result carries the native bits, names and settings", {
  x <- unique(iris[, 1:4])
  fit <- nmds(x, iterations = 100, seed = 5)
  expect_s3_class(fit, "nmds")
  expect_identical(unname(fit$points), matrix(native_run(x, 2L, 100L, 5L, 1L), ncol = 2))
  expect_identical(dimnames(fit$points), list(rownames(x), c("MDS1", "MDS2")))
  expect_identical(fit[c("dissimilarity", "iterations", "seed", "tries")],
                   list(dissimilarity = "euclidean", iterations = 100L, seed = 5L, tries = 1L))
  expect_true(fit$stress > 0 && fit$stress < 0.3)
  expect_true(fit$rho > 0.9)
  expect_identical(fit$call, quote(nmds(x = x, iterations = 100, seed = 5)))

  p <- nmds(as.matrix(USArrests), k = 3, dissimilarity = "pearson", iterations = 20, seed = 2)
  expect_identical(unname(p$points), matrix(native_run(USArrests, 3L, 20L, 2L, 0L), ncol = 3))
  expect_identical(colnames(p$points), c("MDS1", "MDS2", "MDS3"))
})

test_that("set.seed() reproduces a run with a drawn seed", {
  set.seed(42)
  a <- nmds(USArrests, iterations = 10)
  set.seed(42)
  b <- nmds(USArrests, iterations = 10)
  expect_identical(a$points, b$points)
  expect_identical(a$seed, b$seed)
  expect_identical(nmds(USArrests, iterations = 10, seed = a$seed)$points, a$points)
})

test_that("tries keep the run with the lowest stress", {
  fit <- nmds(USArrests, iterations = 30, seed = 100, tries = 4)
  expect_identical(names(fit$tries_stress), as.character(100:103))
  expect_identical(fit$stress, min(fit$tries_stress))
  expect_identical(fit$seed, 99L + unname(which.min(fit$tries_stress)))
  single <- nmds(USArrests, iterations = 30, seed = fit$seed)
  expect_identical(single$points, fit$points)
  expect_identical(fit$near_best, sum(fit$tries_stress <= fit$stress * 1.01))
})

test_that("the R dissimilarities mean what the native measures compute", {
  x <- rbind(c(0, 0, NA, 0), c(3, 4, 1, NA), c(NA, 1, 2, 3), c(1, NA, NA, NA))
  # Shared values only, shrunk by the share used: pairs (1,2), (1,3), (1,4), ...
  expect_equal(Quorvel:::euclidean_dissimilarity(x),
               c(sqrt(25 * 2 / 4), sqrt(10 * 2 / 4), sqrt(1 * 1 / 4),
                 sqrt(10 * 2 / 4), sqrt(4 / 4), 0))
  y <- as.matrix(USArrests)
  y[c(2, 9, 30), c(1, 3)] <- NA
  expect_equal(Quorvel:::pearson_dissimilarity(y),
               -as.vector(as.dist(cor(t(y), use = "pairwise.complete.obs"))))
  expect_equal(Quorvel:::euclidean_dissimilarity(as.matrix(USArrests)),
               as.vector(dist(USArrests)))
})

test_that("missing values and logical columns are accepted", {
  aq <- airquality[1:40, 1:4]
  fit <- nmds(aq, iterations = 20, seed = 1)
  expect_false(anyNA(fit$points))
  df <- data.frame(a = c(1, 2, 3, 5), b = c(TRUE, FALSE, TRUE, TRUE), c = 4:1)
  expect_identical(nmds(df, k = 1, iterations = 5, seed = 1)$points[, 1],
                   native_run(cbind(c(1, 2, 3, 5), c(1, 0, 1, 1), 4:1), 1L, 5L, 1L, 1L))
})

test_that("undefined Pearson rows are named in one warning", {
  x <- as.matrix(USArrests[1:10, ])
  x[3, ] <- 5
  x[7, -1] <- NA
  expect_warning(fit <- nmds(x, dissimilarity = "pearson", iterations = 10, seed = 1),
                 "undefined for rows 'Arizona' and 'Connecticut'", fixed = TRUE)
  expect_false(anyNA(fit$points))
  expect_true(is.finite(fit$stress))
})

test_that("a run whose memory cannot be had ends in an R error and the session lives", {
  skip_on_cran()
  skip_if(nzchar(Sys.getenv("QUORVEL_SANITIZED")), "address space limits break the sanitizer")
  skip_if_not(nzchar(Sys.which("bash")))
  # 20000 rows need about 8 GB; the child R may map only 3 GB.
  script <- tempfile(fileext = ".R")
  writeLines(c(
    'library(Quorvel)',
    'x <- matrix(seq_len(40000) %% 97, 20000)',
    'r <- tryCatch(nmds(x, iterations = 1, seed = 1), error = conditionMessage)',
    'cat(r, "\\n")',
    'cat("still alive\\n")'), script)
  lib <- dirname(system.file(package = "Quorvel"))
  out <- system2("bash", c("-c", shQuote(sprintf(
    "ulimit -v 3000000; R_LIBS=%s Rscript --vanilla %s 2>&1", shQuote(lib), shQuote(script)))),
    stdout = TRUE)
  expect_match(paste(out, collapse = "\n"),
               "could not allocate the memory for an embedding of 20000 rows (about", fixed = TRUE)
  expect_true("still alive" %in% trimws(out))
})
