# The fit's switches (model, ties, stress formula, pair weights): the stress
# of a configuration under each against monoMDS and against sums written
# out here, weight 0 as a missing dissimilarity, the bits at every thread
# count and plan, the views, the questions and the refusals.

# An independent stress of points `y` against dissimilarities `d` under the
# switches: weighted pool-adjacent-violators in plain R, groups as monoMDS
# makes them, and the root of the mean of the groups' squared stresses.
reference_stress <- function(d, y, model = "global", ties = "primary", stress = 1,
                             weights = NULL, threshold = 0.8) {
  dx <- as.vector(d)
  dy <- as.vector(dist(y))
  w <- weights %||% rep(1, length(dx))
  n <- attr(d, "Size")
  i <- rep(seq_len(n - 1), (n - 1):1)
  j <- unlist(lapply(2:n, function(a) a:n))
  keep <- !is.na(dx) & w > 0
  pava <- function(y, w, block) {
    # Blocks start as `block` says (a tie run is one block under secondary);
    # each is its weighted sum, weight and count.
    start <- lapply(split(seq_along(y), block), function(r) {
      c(sum(w[r] * y[r]), sum(w[r]), length(r))
    })
    stack <- list()
    for (b in start) {
      while (length(stack) && stack[[length(stack)]][1] / stack[[length(stack)]][2] >
               b[1] / b[2]) {
        b <- b + stack[[length(stack)]]
        stack[[length(stack)]] <- NULL
      }
      stack[[length(stack) + 1L]] <- b
    }
    unlist(lapply(stack, function(b) rep(b[1] / b[2], b[3])))
  }
  group <- function(sel, monotone) {
    x <- dx[sel]
    e <- dy[sel]
    wg <- w[sel]
    if (monotone) {
      o <- order(signif(x, 12), e)
      key <- signif(x[o], 12)
      block <- if (ties == "secondary") cumsum(c(TRUE, key[-1] != key[-length(key)]))
               else seq_along(o)
      fit <- numeric(length(o))
      fit[o] <- pava(e[o], wg[o], block)
    } else {
      fit <- stats::lm.wfit(cbind(1, x), e, wg)$fitted.values
    }
    t <- if (stress == 2) e - sum(wg * e) / sum(wg) else e
    sum(wg * (e - fit)^2) / sum(wg * t^2)
  }
  terms <- switch(model,
    global = group(keep, TRUE),
    linear = group(keep, FALSE),
    hybrid = c(group(keep, TRUE), group(keep & dx < threshold, FALSE)),
    local = vapply(seq_len(n), function(p) group(keep & (i == p | j == p), TRUE), 0))
  sqrt(mean(terms))
}

# The stress nmds() reports for the configuration `y` itself: no move, no
# polish, no turn.
stress_at <- function(d, y, ...) {
  nmds(d, start = y, iterations = 0, converge = FALSE, polish = FALSE, rotate = FALSE,
       tries = 1, progress = FALSE, ...)
}

# Bray-Curtis of a small community table: many tied values, all below 1.
switch_data <- local({
  set.seed(11)
  counts <- matrix(rpois(18 * 8, 2), 18) * (runif(18 * 8) > 0.3)
  counts[counts[, 1] == 0 & rowSums(counts) == 0, 1] <- 1
  num <- as.matrix(dist(counts, "manhattan"))
  den <- outer(rowSums(counts), rowSums(counts), "+")
  d <- as.dist(round(num / den, 2))
  set.seed(12)
  list(d = d, y = matrix(rnorm(18 * 2), 18), w = runif(attr(d, "Size") * 17 / 2, 0.2, 2))
})

switch_cases <- expand.grid(model = c("global", "local", "hybrid", "linear"),
                            ties = c("primary", "secondary"), stress = 1:2,
                            stringsAsFactors = FALSE)

test_that("the stress of a configuration under each switch is monoMDS's and the sums'", {
  d <- switch_data$d
  y <- switch_data$y
  for (r in seq_len(nrow(switch_cases))) {
    case <- switch_cases[r, ]
    args <- list(model = case$model, ties = case$ties, stress = case$stress)
    if (case$model == "hybrid") args$threshold <- 0.6
    fit <- do.call(stress_at, c(list(d, y), args))
    ours <- reference_stress(d, y, case$model, case$ties, case$stress, threshold = 0.6)
    expect_equal(fit$stress, ours, tolerance = 1e-10, info = paste(case, collapse = " "))
    expect_equal(sum(fit$goodness^2), fit$stress^2, tolerance = 1e-10)
    if (requireNamespace("vegan", quietly = TRUE)) {
      mono <- vegan::monoMDS(d, y, model = case$model, threshold = 0.6, maxit = 0,
                             weakties = case$ties == "primary", stress = case$stress,
                             scaling = FALSE)$stress
      expect_equal(fit$stress, mono, tolerance = 1e-6, info = paste(case, collapse = " "))
    }
  }
  # The default switches measure as the default fit does.
  expect_identical(stress_at(d, y, stress = 1, ties = "primary")$stress, stress_at(d, y)$stress)
})

test_that("a weighted stress is the weighted stress-1 of a weighted monotone fit", {
  d <- switch_data$d
  y <- switch_data$y
  w <- switch_data$w
  for (ties in c("primary", "secondary")) for (stress in 1:2) {
    fit <- stress_at(d, y, weights = w, ties = ties, stress = stress)
    expect_equal(fit$stress, reference_stress(d, y, ties = ties, stress = stress, weights = w),
                 tolerance = 1e-10)
  }
  for (model in c("local", "hybrid", "linear")) {
    fit <- stress_at(d, y, weights = w, model = model)
    expect_equal(fit$stress, reference_stress(d, y, model, weights = w), tolerance = 1e-10)
  }
  # A dist of the weights is the vector of them; equal weights weigh nothing.
  expect_identical(stress_at(d, y, weights = structure(w, class = "dist", Size = 18L))$stress,
                   stress_at(d, y, weights = w)$stress)
  expect_equal(stress_at(d, y, weights = rep(2.5, length(w)))$stress, stress_at(d, y)$stress,
               tolerance = 1e-12)
})

test_that("a weight of 0 leaves its pair out exactly as a missing dissimilarity does", {
  d <- switch_data$d
  w <- switch_data$w
  out <- c(3, 40, 41, 77, 150)
  missing <- d
  missing[out] <- NA
  zero <- replace(rep(1, length(w)), out, 0)
  expect_identical(nmds(d, weights = zero, seed = 2, progress = FALSE)$points,
                   nmds(missing, seed = 2, progress = FALSE)$points)
  a <- nmds(d, weights = replace(w, out, 0), seed = 2, progress = FALSE, stress = 2)
  b <- nmds(missing, weights = w, seed = 2, progress = FALSE, stress = 2)
  expect_identical(a$points, b$points)
  expect_identical(a$stress, b$stress)
  # Weights of 1 are no weights: the default fit, to the bit.
  expect_identical(nmds(d, weights = rep(1, length(w)), seed = 2, progress = FALSE)$points,
                   nmds(d, seed = 2, progress = FALSE)$points)
})

test_that("a run under each switch has the same bits on every thread count", {
  skip_on_cran()
  x <- scale(USArrests)
  w <- as.vector(dist(x))^-1
  runs <- list(list(stress = 2), list(ties = "secondary"), list(weights = w),
               list(model = "local"), list(model = "hybrid", threshold = 2),
               list(model = "linear"))
  for (args in runs) {
    one <- do.call(nmds, c(list(x, seed = 3, tries = 3, progress = FALSE, threads = 1), args))
    for (threads in c(2, 3)) {
      other <- do.call(nmds, c(list(x, seed = 3, tries = 3, progress = FALSE, threads = threads),
                               args))
      expect_identical(other$points, one$points)
      expect_identical(other$tries_stress, one$tries_stress)
    }
  }
  skip_if_not_installed("future.apply")
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  planned <- nmds(x, seed = 3, tries = 3, progress = FALSE, model = "local", weights = w)
  future::plan(future::sequential)
  expect_identical(planned$points,
                   nmds(x, seed = 3, tries = 3, progress = FALSE, model = "local",
                        weights = w)$points)
})

test_that("a switched fit minimises its own stress and reports it", {
  d <- switch_data$d
  for (args in list(list(stress = 2), list(ties = "secondary"), list(model = "local"),
                    list(model = "linear"), list(weights = switch_data$w))) {
    fit <- do.call(nmds, c(list(d, seed = 1, progress = FALSE), args))
    again <- do.call(stress_at, c(list(d, fit$points), args))
    expect_equal(fit$stress, again$stress, tolerance = 1e-12)
    expect_lte(fit$stress, min(fit$stress_trace, na.rm = TRUE) + 1e-12)
    expect_identical(fit$stress, min(fit$tries_stress))
    # The polish lowers the stress the iterations left.
    expect_lt(fit$stress, fit$polish_trace[1])
  }
  expect_output(print(nmds(d, seed = 1, stress = 2, ties = "secondary", progress = FALSE)),
                "Stress-2: +[0-9.]+ \\(Kruskal, 0 to 1, after monotone regression with secondary")
})

test_that("the Shepard diagram and stressplot() show the switched fit", {
  d <- switch_data$d
  w <- replace(switch_data$w, 1:5, 0)
  fit <- nmds(d, seed = 1, weights = w, ties = "secondary", progress = FALSE)
  s <- Quorvel:::diagram_pairs(fit)
  expect_length(s$distance, sum(!is.na(d)) - 5L)
  # Tied dissimilarities share their fitted value, and the fit's stress is
  # the weighted one of the diagram.
  expect_true(all(tapply(s$fitted, s$dissimilarity, function(f) length(unique(f))) == 1L))
  expect_equal(sqrt(sum(s$weights * (s$distance - s$fitted)^2) / sum(s$weights * s$distance^2)),
               fit$stress, tolerance = 1e-10)
  line <- nmds(d, seed = 1, model = "linear", progress = FALSE)
  s <- Quorvel:::diagram_pairs(line)
  expect_equal(unname(diff(s$fitted) / diff(s$dissimilarity))[diff(s$dissimilarity) > 0],
               rep(unname(stats::coef(lm(s$distance ~ s$dissimilarity))[2]),
                   sum(diff(s$dissimilarity) > 0)), tolerance = 1e-8)
  expect_match(Quorvel:::nmds_view(line, "shepard")$title, "stress-1")
  two <- nmds(d, seed = 1, stress = 2, progress = FALSE)
  expect_match(Quorvel:::nmds_view(two, "shepard")$title, "stress-2")
  expect_identical(levels(Quorvel:::nmds_view(two, "trace")$values$measure)[1], "Stress-2")
  expect_output(print(nmds_permutation(two, times = 2, seed = 1, progress = FALSE)),
                "Stress-2: ")
  path <- withr::local_tempfile(fileext = ".pdf")
  grDevices::pdf(path)
  on.exit(grDevices::dev.off(), add = TRUE)
  local_fit <- nmds(d, seed = 1, model = "local", progress = FALSE)
  expect_silent(plot(local_fit, view = "shepard"))
  skip_if_not_installed("vegan")
  expect_length(vegan::stressplot(fit)$x, sum(!is.na(d)) - 5L)
})

test_that("the questions and the scree run with the fit's switches; predict() refuses models", {
  d <- switch_data$d
  fit <- nmds(d, seed = 1, stress = 2, model = "local", progress = FALSE)
  settings <- Quorvel:::run_settings(fit, 1L)
  expect_identical(settings$switches$model, "local")
  run <- Quorvel:::question_fit(Quorvel:::sub_dist(d, 2:18), settings, 5L)
  expect_identical(run$model, "local")
  expect_identical(run$stress_formula, 2L)
  expect_true(all(nmds_stability(fit, seed = 4, progress = FALSE)$runs$stress > 0))
  weighted <- nmds(d, seed = 1, weights = switch_data$w, progress = FALSE)
  expect_equal(nmds_permutation(weighted, times = 2, seed = 1, progress = FALSE)$stress,
               weighted$stress)
  scree <- nmds_scree(d, k = 1:2, seed = 1, stress = 2, progress = FALSE)
  expect_identical(scree$fits[[2]]$stress_formula, 2L)
  expect_error(predict(fit, as.matrix(d)[1:2, ]),
               "predict() places new objects by the map's one monotone curve; a fit of `model = \"local\"` has none.",
               fixed = TRUE)
})

test_that("the switches refuse what they cannot take", {
  d <- switch_data$d
  p <- length(d)
  cases <- list(
    list(list(model = "squares"), "`model` must be \"global\", \"local\", \"hybrid\" or \"linear\"."),
    list(list(ties = "weak"), "`ties` must be \"primary\" or \"secondary\"."),
    list(list(stress = 3), "`stress` must be 1 or 2 (Kruskal's stress formulas)."),
    list(list(threshold = 0.5), "`threshold` is taken with `model = \"hybrid\"` alone."),
    list(list(model = "hybrid", threshold = NA), "`threshold` must be one finite number."),
    list(list(model = "hybrid", threshold = 0), "`model = \"hybrid\"` needs at least two"),
    list(list(weights = 1:3), sprintf("`weights` must have one value for each of the %d pairs; it has 3.", p)),
    list(list(weights = replace(rep(1, p), 2, -1)), "`weights` must be finite and non-negative"),
    list(list(weights = replace(rep(1, p), 2, NA)), "`weights` must be finite and non-negative"),
    list(list(weights = rep(0, p)), "`weights` are all 0: no pair is left to fit."),
    list(list(weights = "a"), "`weights` must be a dist of the objects or a numeric vector"),
    list(list(weights = dist(1:5)), "`weights` is a dist of 5 objects; the fit has 18."))
  for (case in cases) {
    expect_error(do.call(nmds, c(list(d, progress = FALSE), case[[1]])), case[[2]], fixed = TRUE)
  }
  labelled <- eurodist
  expect_error(nmds(labelled, weights = as.dist(as.matrix(labelled)[21:1, 21:1])),
               "`weights` is a dist of other objects, or in another order", fixed = TRUE)
  expect_error(nmds(matrix(rnorm(40), 20), landmarks = 10, stress = 2),
               "are not taken with `landmarks =`", fixed = TRUE)
})
