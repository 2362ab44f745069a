# predict(): new objects placed into a fit's map, each on its own.

# An object's stress-1 and raw stress at `at`, worked out in R: its
# distances to the map's points ordered by dissimilarity, ties by distance,
# against their isotonic regression, missing dissimilarities left out.
own_figures <- function(at, points, delta) {
  d <- sqrt(colSums((t(points) - at)^2))
  keep <- which(!is.na(delta))
  y <- d[keep][order(delta[keep], d[keep])]
  fitted <- isoreg(y)$yf
  c(stress = sqrt(sum((y - fitted)^2) / sum(y^2)), raw = sum((y - fitted)^2))
}

# Moves `part` onto `target` by rotation, reflection, scale and shift fitted
# on their common rows; returns the function that moves other points alike.
procrustes_onto <- function(part, target) {
  mp <- colMeans(part)
  mt <- colMeans(target)
  a <- sweep(part, 2L, mp)
  b <- sweep(target, 2L, mt)
  s <- svd(crossprod(b, a))
  rotation <- s$v %*% t(s$u)
  scale <- sum(s$d) / sum(a * a)
  function(p) sweep(scale * sweep(p, 2L, mp) %*% rotation, 2L, mt, "+")
}

# The map's curve worked out in R: the isotonic regression of all its pairs'
# distances on their dissimilarities (ties broken by distance), read
# linearly between dissimilarities, the highest fitted value at a tie.
curve_of <- function(diss, points) {
  dx <- as.vector(diss)
  dy <- as.vector(dist(points))
  o <- order(dx, dy)
  fitted <- isoreg(dy[o])$yf
  function(delta) approx(dx[o], fitted, xout = delta, rule = 2, ties = max)$y
}

test_that("an object goes where an independent minimisation of its residual puts it", {
  # Where the map's stress S with the object's pairs added is least: its
  # distances d nearest t / (1 - S^2), with t the curve at its
  # dissimilarities; from the best point of a grid, optim().
  x <- scale(USArrests)
  new <- c(2, 19, 33)
  fit <- nmds(x[-new, ], seed = 1, progress = FALSE)
  placed <- predict(fit, x[new, ])
  curve <- curve_of(fit$diss, fit$points)
  grid <- as.matrix(expand.grid(seq(-2.5, 2.5, by = 0.1), seq(-2.5, 2.5, by = 0.1)))
  for (r in seq_along(new)) {
    delta <- sqrt(colSums((t(x[-new, ]) - x[new[r], ])^2))
    target <- curve(delta) / (1 - fit$stress^2)
    residual <- function(at) sum((sqrt(colSums((t(fit$points) - at)^2)) - target)^2)
    best <- optim(grid[which.min(apply(grid, 1L, residual)), ], residual,
                  control = list(reltol = 1e-14, maxit = 5000))$par
    expect_lt(sqrt(sum((placed[r, ] - best)^2)), 1e-3)
    expect_lte(residual(placed[r, ]), residual(best) * (1 + 1e-6))
    # What it reports: its stress-1 against its own monotone fit.
    expect_equal(attr(placed, "stress")[[r]],
                 own_figures(placed[r, ], fit$points, delta)[["stress"]], tolerance = 1e-12)
  }
  expect_identical(rownames(placed), rownames(x)[new])
  expect_identical(names(attr(placed, "stress")), rownames(x)[new])
  expect_identical(colnames(placed), c("NMDS1", "NMDS2"))
  expect_identical(predict(fit), fit$points)
})

test_that("each object is placed on its own: the same bits alone, in a batch and on threads", {
  set.seed(4)
  far <- matrix(rnorm(30 * 6), 30) + c(rep(0, 20), rep(1e5, 10))  # rows centred for Pearson
  far[sample(length(far), 15)] <- NA
  d <- dist(scale(USArrests))
  old <- 1:40
  cases <- list(
    euclidean = list(fit = nmds(airquality[1:60, 1:4], seed = 2, progress = FALSE),
                     new = airquality[61:80, 1:4]),
    pearson = list(fit = nmds(far[1:22, ], dissimilarity = "pearson", seed = 3, k = 3,
                              progress = FALSE), new = far[23:30, ]),
    given = list(fit = nmds(as.dist(as.matrix(d)[old, old]), seed = 4, progress = FALSE),
                 new = as.matrix(d)[41:50, old])
  )
  for (name in names(cases)) {
    fit <- cases[[name]]$fit
    new <- cases[[name]]$new
    all <- predict(fit, new)
    alone <- do.call(rbind, lapply(seq_len(nrow(new)), function(r) {
      predict(fit, new[r, , drop = FALSE])
    }))
    expect_identical(unname(all[, , drop = FALSE]), unname(alone), label = name)
    expect_identical(predict(fit, new, threads = 3), all, label = name)
    expect_true(all(is.finite(all)), label = name)
  }
  # A dist of the fit's objects followed by the new ones gives the same.
  given <- cases$given
  expect_identical(predict(given$fit, d), predict(given$fit, as.matrix(d)[41:50, old]))
})

test_that("new rows are measured as the fit measured its own", {
  # The dissimilarities of a new row to the map's rows are those the fit of
  # all rows measured for its pairs, to the bit: the same rescaling (a power
  # of two for extreme magnitudes), centring (Pearson rows far from zero) and
  # arithmetic. The new row goes last, so its pairs are measured map row first.
  measured_to <- function(fit, row) {
    rows <- Quorvel:::new_rows(row, fit$reference)$values
    reference <- rbind(fit$reference$rows, rows)
    n <- nrow(reference)
    Quorvel:::native_measure(reference, fit$reference$metric, seq_len(n - 1), rep(n, n - 1))
  }
  last_pairs <- function(d) {
    n <- attr(d, "Size")
    as.matrix(d)[n, -n]
  }
  set.seed(5)
  huge <- matrix(rnorm(25 * 4), 25) * 1e200
  huge[3, 2] <- NA
  far <- matrix(rnorm(25 * 5), 25) + 1e6
  far[c(4, 25), 1] <- NA
  far[c(7, 25), ] <- far[c(7, 25), ] * 1e250
  for (case in list(list(x = huge, dissimilarity = "euclidean"),
                    list(x = far, dissimilarity = "pearson"))) {
    x <- case$x
    part <- nmds(x[-25, ], dissimilarity = case$dissimilarity, iterations = 5, progress = FALSE)
    full <- nmds(x, dissimilarity = case$dissimilarity, iterations = 5, progress = FALSE)
    expect_identical(measured_to(part, x[25, , drop = FALSE]), unname(last_pairs(full$diss)),
                     label = case$dissimilarity)
  }
})

test_that("a held-out row lands near its place in the map of all rows", {
  x <- as.matrix(unique(iris[, 1:4]))
  held <- seq(7, nrow(x), by = 7)
  full <- nmds(x, seed = 1, progress = FALSE)
  part <- nmds(x[-held, ], seed = 1, progress = FALSE)
  onto <- procrustes_onto(part$points, full$points[-held, ])
  radius <- sqrt(mean(rowSums(scale(full$points, scale = FALSE)^2)))
  off <- function(points, rows) sqrt(rowSums((onto(points) - full$points[rows, ])^2)) / radius
  placed <- off(predict(part, x[held, ]), held)
  # The two maps differ by themselves; a placed row is off by about as much.
  kept <- off(part$points, -held)
  expect_lt(median(placed), 2 * median(kept) + 0.02)
  expect_lt(max(placed), 0.3)
  # A fit's own rows placed again land near their places, in its frame.
  again <- predict(part, x[-held[1:10], ][1:10, ])
  expect_lt(max(sqrt(rowSums((again - part$points[1:10, ])^2))) / radius, 0.1)
})

test_that("bad newdata is refused with a message that says what is wrong", {
  x <- as.matrix(USArrests)
  fit <- nmds(x[1:30, ], iterations = 5, progress = FALSE)
  pearson <- nmds(x[1:30, ], dissimilarity = "pearson", iterations = 5, progress = FALSE)
  d <- dist(x)
  given <- nmds(as.dist(as.matrix(d)[1:30, 1:30]), iterations = 5, progress = FALSE)
  unnamed <- unname(x[31:32, ])
  old <- fit
  old$reference <- NULL
  cases <- list(
    list(quote(predict(fit, x[31:32, 1:3])), "`newdata` must have the columns of the fit's data; it lacks 'Rape'."),
    list(quote(predict(fit, cbind(x[31:32, ], Extra = 1))), "it has 'Extra' besides."),
    list(quote(predict(fit, unnamed[, 1:3])), "`newdata` must have the 4 columns of the fit's data; it has 3."),
    list(quote(predict(fit, letters)), "`newdata` must be a numeric matrix or a data frame of numeric columns, not character."),
    list(quote(predict(fit, data.frame(x[31:32, 1:3], Rape = "a"))), "`newdata` must have plain numeric columns only; not numeric: 'Rape'."),
    list(quote(predict(fit, d)), "The fit is of a data matrix: `newdata` must be rows of data with its 4 columns, not a dist object."),
    list(quote(predict(fit, x[0, ])), "`newdata` has no rows."),
    list(quote(predict(fit, replace(x[31:33, ], 2, NA) * c(1, NA, 1))), "`newdata` has no values in row 'New York'."),
    list(quote(predict(fit, replace(x[31:32, ], 3, Inf))), "`newdata` has infinite values in row 'New Mexico'"),
    list(quote(predict(pearson, replace(x[31:32, ], c(2, 4, 6, 8), 5))), "The Pearson dissimilarity is undefined for row 'New York' of `newdata`"),
    list(quote(predict(old, x[31:32, ])), "The fit keeps nothing to measure new objects against"),
    list(quote(predict(fit, x[31:32, ], threads = 0)), "`threads` must be \"auto\" or a whole number of at least 1."),
    list(quote(predict(given, as.dist(as.matrix(d)[1:20, 1:20]))), "`newdata` must be a dist of the fit's 30 objects followed by the new ones; it has 20 objects."),
    list(quote(predict(given, as.dist(as.matrix(d)[c(2:30, 1, 31), c(2:30, 1, 31)]))), "The first 30 objects of `newdata` must be the fit's, in its order"),
    list(quote(predict(given, as.matrix(d)[31:32, 1:29])), "`newdata` must have one column for each of the fit's 30 objects; it has 29."),
    list(quote(predict(given, x[31:32, ])), "`newdata` must have one column for each of the fit's 30 objects; it has 4."),
    list(quote(predict(given, list(1, 2))), "The fit is of given dissimilarities: `newdata` must be a dist"),
    list(quote(predict(given, matrix(NA_real_, 1, 30))), "`newdata` has no dissimilarity for new object 1.")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  skip_if_not_installed("vegan")
  horn <- nmds(abs(x[1:30, ]), dissimilarity = "horn", iterations = 5, progress = FALSE)
  expect_error(predict(horn, abs(x[31:32, ])), "measured by vegan::vegdist(method = \"horn\")",
               fixed = TRUE)
  both <- vegan::vegdist(abs(x[1:32, ]), "horn")
  expect_identical(dim(predict(horn, both)), c(2L, 2L))
})
