# The measures of community tables, measured by the library pair by pair:
# vegdist()'s values, missing values passed over, dense and sparse tables
# alike to the bit, empty rows refused, and the large maps and predict() on
# every one of them.

measures <- Quorvel:::community_measures

# Sites along a gradient, each species a bump on it: counts with many zeros,
# and pairs of distant sites that share no species.
community <- function(n, m = 12, seed = 1, width = 0.15) {
  withr::with_seed(seed, {
    at <- sort(runif(n))
    peak <- runif(m)
    lambda <- 6 * exp(-(outer(at, peak, "-") / width)^2)
    x <- matrix(rpois(n * m, lambda), n, dimnames = list(paste0("s", seq_len(n)),
                                                         paste0("sp", seq_len(m))))
  })
  x[rowSums(x) == 0, 1L] <- 1
  x
}

# The measures as plain sums over the columns both rows have, for where
# vegan is not installed: each pair by its own formula, as vegdist defines it.
sums_of <- function(x, method, binary = FALSE) {
  if (binary) x[] <- as.double(x > 0)
  if (method == "gower") {
    lo <- apply(x, 2, min, na.rm = TRUE)
    x <- sweep(sweep(x, 2, lo), 2, apply(x, 2, max, na.rm = TRUE) - lo, "/")
  }
  if (method == "chisq") {
    x <- sqrt(sum(x, na.rm = TRUE)) * x / outer(rowSums(x, na.rm = TRUE),
                                                 sqrt(colSums(x, na.rm = TRUE)))
  }
  pair <- function(a, b) {
    ok <- !is.na(a) & !is.na(b)
    a <- a[ok]
    b <- b[ok]
    nz <- a != 0 | b != 0
    bray <- sum(abs(a - b)) / sum(a + b)
    switch(method,
      manhattan = sum(abs(a - b)), gower = mean(abs(a - b)),
      altGower = sum(abs(a - b)[nz]) / sum(nz),
      canberra = sum(abs(a - b)[nz] / (a + b)[nz]) / sum(nz),
      bray = bray, jaccard = 2 * bray / (1 + bray),
      kulczynski = 1 - (sum(pmin(a, b)) / sum(a) + sum(pmin(a, b)) / sum(b)) / 2,
      chord = sqrt(sum((a / sqrt(sum(a^2)) - b / sqrt(sum(b^2)))^2)),
      hellinger = sqrt(sum((sqrt(a / sum(a)) - sqrt(b / sum(b)))^2)),
      chisq = sqrt(sum((a - b)^2)))
  }
  n <- nrow(x)
  out <- c()
  for (i in seq_len(n - 1L)) for (j in (i + 1L):n) out <- c(out, pair(x[i, ], x[j, ]))
  out
}

reference_of <- function(x, method, binary = FALSE) {
  if (requireNamespace("vegan", quietly = TRUE)) {
    return(as.vector(suppressWarnings(vegan::vegdist(x, method, binary = binary, na.rm = TRUE))))
  }
  sums_of(x, method, binary)
}

fit_of <- function(x, ...) nmds(x, seed = 1, progress = FALSE, ...)

test_that("every native measure gives vegdist's values, missing values passed over", {
  x <- community(25)
  holes <- x
  holes[withr::with_seed(2, sample(length(x), 20))] <- NA
  for (binary in c(FALSE, TRUE)) {
    for (method in measures) {
      for (table in list(x, holes)) {
        fit <- fit_of(table, dissimilarity = method, binary = binary, tries = 1, iterations = 5)
        label <- paste(method, binary, anyNA(table))
        expect_equal(as.vector(fit$diss), reference_of(table, method, binary), tolerance = 1e-12,
                     label = label)
        expect_identical(fit$dissimilarity, method)
        expect_identical(fit$diss_method, paste0(if (binary) "binary ", method))
      }
    }
  }
  # Where vegan is installed, the independent sums agree with it too.
  skip_if_not_installed("vegan")
  for (method in measures) {
    expect_equal(sums_of(holes, method), reference_of(holes, method), tolerance = 1e-12,
                 label = method)
  }
})

test_that("the presence/absence form is named as vegdist names it, wherever the name shows", {
  x <- community(40)
  for (method in c("euclidean", "pearson", "bray")) {
    for (landmarks in list(NULL, 20)) {
      fit <- fit_of(x, dissimilarity = method, binary = TRUE, landmarks = landmarks, tries = 1)
      label <- paste(method, is.null(landmarks))
      name <- paste("binary", method)
      expect_identical(fit$diss_method, name, label = label)
      expect_identical(fit$distance, name, label = label)
      expect_identical(fit$dissimilarity, method, label = label)
      expect_output(print(fit), paste0("Dissimilarity: ", name, " ("), fixed = TRUE)
      if (is.null(landmarks)) expect_identical(attr(fit$diss, "method"), name, label = label)
    }
  }
  expect_identical(fit_of(x, dissimilarity = "euclidean", tries = 1)$diss_method, "euclidean")
  # A map of the fit's own dist takes the name on to predict()'s check.
  again <- fit_of(fit_of(x[1:30, ], dissimilarity = "euclidean", binary = TRUE, tries = 1)$diss,
                  tries = 1)
  expect_error(predict(again, dist(x)),
               paste0("`newdata` holds dissimilarities of method \"euclidean\", but the fit's ",
                      "are of method \"binary euclidean\""), fixed = TRUE)
  skip_if_not_installed("vegan")
  expect_identical(fit_of(x, dissimilarity = "euclidean", binary = TRUE, tries = 1)$diss_method,
                   attr(vegan::vegdist(x, "euclidean", binary = TRUE), "method"))
})

test_that("a measured run needs no vegdist and has the same bits on any number of threads", {
  x <- community(60, 15)
  for (method in c("bray", "gower", "hellinger", "chisq")) {
    one <- fit_of(x, dissimilarity = method, threads = 1)
    three <- fit_of(x, dissimilarity = method, threads = 3)
    expect_identical(three[c("points", "diss", "stress")], one[c("points", "diss", "stress")],
                     label = method)
  }
  # The default Bray-Curtis call makes the map of its own dist.
  bray <- fit_of(x, dissimilarity = "bray")
  given <- fit_of(as.dist(bray$diss))
  expect_identical(unname(bray$points), unname(given$points))
  expect_false(is.null(bray$species))
  expect_match(capture.output(print(bray))[2], "bray (as vegan::vegdist() measures it",
               fixed = TRUE)
})

test_that("a sparse table is taken as it is, with the bits of its dense copy", {
  skip_if_not_installed("Matrix")
  x <- community(40, 14)
  x[3, 2] <- NA
  sparse <- Matrix::Matrix(x, sparse = TRUE)
  # An explicit zero stored in the table changes nothing.
  sparse@x[which(sparse@x == 1)[1]] <- 0
  dense <- as.matrix(sparse)
  expect_s4_class(sparse, "dgCMatrix")
  for (method in c(measures, "euclidean")) {
    for (binary in c(FALSE, TRUE)) {
      a <- fit_of(dense, dissimilarity = method, binary = binary, tries = 2)
      b <- fit_of(sparse, dissimilarity = method, binary = binary, tries = 2)
      expect_identical(b[c("points", "diss", "stress", "species")],
                       a[c("points", "diss", "stress", "species")],
                       label = paste(method, binary))
    }
  }
  # Other Matrix classes coerce; the Pearson dissimilarity wants a dense table.
  triplet <- methods::as(sparse, "TsparseMatrix")
  expect_identical(fit_of(triplet, dissimilarity = "bray", tries = 1)$points,
                   fit_of(dense, dissimilarity = "bray", tries = 1)$points)
  expect_error(fit_of(sparse, dissimilarity = "pearson"),
               "The Pearson dissimilarity takes a dense table: pass as.matrix(x)", fixed = TRUE)
})

test_that("rows without species are refused where the measure is undefined for them", {
  x <- community(20)
  x[c(4, 9), ] <- 0
  expect_error(fit_of(x, dissimilarity = "bray"),
               paste0("`x` has no species in rows 's4' and 's9' (no value other than zero): the ",
                      "Bray-Curtis dissimilarity is undefined for them. Drop those rows ",
                      "(x[rowSums(x > 0, na.rm = TRUE) > 0, ]), or choose a measure defined for ",
                      "rows without species, such as \"manhattan\" or \"gower\"."),
               fixed = TRUE)
  for (method in setdiff(measures, c("manhattan", "gower"))) {
    expect_error(fit_of(x, dissimilarity = method), "is undefined for them", label = method)
  }
  # Absences alone are empty in the presence/absence form.
  y <- community(20)
  y[5, ] <- 0
  y[5, 1] <- -1
  expect_error(suppressWarnings(fit_of(y, dissimilarity = "jaccard", binary = TRUE)),
               "`x` has no species in row 's5' (no positive value)", fixed = TRUE)
  # Manhattan and Gower measure them.
  expect_s3_class(fit_of(x, dissimilarity = "gower", tries = 1), "quorvel")
  expect_error(fit_of(community(20), dissimilarity = "bray", binary = NA),
               "`binary` must be TRUE or FALSE.", fixed = TRUE)
})

test_that("a map that puts groups on single points is no exact fit ending the tries", {
  # Two groups of sites that share no species: every map that puts each
  # group on one point fits with stress 0.
  x <- matrix(0, 20, 12, dimnames = list(paste0("s", 1:20), NULL))
  x[1:10, 1:6] <- community(10, 6, seed = 1)
  x[11:20, 7:12] <- community(10, 6, seed = 2)
  fit <- suppressWarnings(fit_of(x, dissimilarity = "bray"))
  expect_false(identical(fit$tries_ended, "exact"))
  withr::local_options(Quorvel.fit_warnings = TRUE)
  expect_warning(fit_of(x, dissimilarity = "bray", tries = 1),
                 "It puts the 20 objects on [0-9]+ points: a map that gathers groups")
})

test_that("landmark maps and predict() measure new rows with the fit's measure", {
  skip_if_not_installed("Matrix")
  x <- community(300, 16, seed = 4)
  for (method in c("bray", "gower", "chisq")) {
    fit <- fit_of(x, dissimilarity = method, landmarks = 60)
    sparse <- fit_of(Matrix::Matrix(x, sparse = TRUE), dissimilarity = method, landmarks = 60)
    expect_identical(sparse[c("points", "stress", "pair_sample")],
                     fit[c("points", "stress", "pair_sample")], label = method)
    # A row that is no landmark is placed again at its coordinates.
    row <- setdiff(seq_len(nrow(x)), fit$landmarks)[1:3]
    expect_identical(as.vector(predict(fit, x[row, ])), as.vector(fit$points[row, ]),
                     label = method)
    expect_identical(as.vector(predict(fit, Matrix::Matrix(x[row, ], sparse = TRUE))),
                     as.vector(fit$points[row, ]), label = method)
    expect_lt(fit$stress, 0.25)
  }
  # predict() on a full fit of a native measure measures the rows itself.
  held <- seq(5, 300, by = 5)
  full <- fit_of(x[-held, ], dissimilarity = "bray")
  placed <- predict(full, x[held, ])
  expect_identical(dim(placed), c(length(held), 2L))
  expect_identical(rownames(placed), rownames(x)[held])
  # A new row with a missing value, into a map whose table had none, is
  # measured with that column passed over, as its dissimilarities are.
  holed <- x[held[1:2], ]
  holed[1, which(holed[1, ] > 0)[1]] <- NA
  on_holed <- predict(full, holed)
  expect_true(all(is.finite(on_holed)))
  expect_identical(predict(full, Matrix::Matrix(holed, sparse = TRUE)), on_holed)
  empty <- x[held[1:2], ]
  empty[2, ] <- 0
  expect_error(predict(full, empty),
               "`newdata` has no species in row 's10': the Bray-Curtis dissimilarity is undefined for it, so it cannot be placed.",
               fixed = TRUE)
  expect_error(predict(full, x[held, 1:5]), "`newdata` must have the columns of the fit's data")
})

test_that("a landmark map is as good as the full run where most pairs share nothing", {
  # Narrow niches: three pairs in four share no species, their Bray-Curtis
  # dissimilarity tied at 1. Placed rows aimed all those pairs at the curve's
  # top and sat on an arc of their own, at 13 times the full run's stress.
  x <- community(400, 40, seed = 6, width = 0.05)
  map <- fit_of(x, dissimilarity = "bray", landmarks = 100)
  full <- fit_of(x, dissimilarity = "bray")
  expect_lt(map$stress, 1.25 * Quorvel:::sample_figures(map$pair_sample, full$points)$stress)
})

test_that("a landmark map's chunks give the sequential bits under multisession and a cluster", {
  skip_on_cran()
  skip_if_not_installed("future.apply")
  skip_if_not_installed("Matrix")
  x <- Matrix::Matrix(community(1500, 16, seed = 5), sparse = TRUE)
  base <- fit_of(x, dissimilarity = "bray", landmarks = 80)
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  multi <- fit_of(x, dissimilarity = "bray", landmarks = 80)
  expect_identical(multi$points, base$points)
  future::plan(future::cluster, workers = 2)
  cluster <- fit_of(x, dissimilarity = "bray", landmarks = 80)
  expect_identical(cluster$points, base$points)
})
