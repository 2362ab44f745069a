# A fit as vegan and ggplot2 take it: scores, stressplot, goodness, the
# data frame and the ggplot views, with the species scores and the
# repeat count they rest on.

# Fits for the tests: nmds() with a fixed seed.
fit_of <- function(x, ...) nmds(x, seed = 1, progress = FALSE, ...)

# A rotation by `angle`, a reflection of the first axis, a scale and a shift.
moved <- function(p, angle = 0.7, scale = 3.5, shift = c(10, -4)) {
  r <- matrix(c(cos(angle), sin(angle), -sin(angle), cos(angle)), 2L)
  sweep(scale * (p %*% diag(c(-1, 1)) %*% r), 2L, shift, "+")
}

test_that("species scores are vegan's expanded weighted averages", {
  skip_if_not_installed("vegan")
  data("dune", "varespec", package = "vegan", envir = environment())
  for (x in list(dune, varespec)) {
    p <- cmdscale(dist(x), 2L)
    colnames(p) <- c("NMDS1", "NMDS2")
    expect_equal(species_scores(x, p)$scores, vegan::wascores(p, x, expand = TRUE))
    expect_null(species_scores(x, p)$note)
  }
  # A missing value weighs like an absence; a species seen nowhere has no place.
  x <- as.matrix(dune)
  p <- cmdscale(dist(x), 3L)
  holed <- x
  holed[cbind(c(1, 4, 9, 9), c(2, 2, 5, 7))] <- NA
  zeroed <- holed
  zeroed[is.na(zeroed)] <- 0
  expect_equal(species_scores(holed, p)$scores, vegan::wascores(p, zeroed, expand = TRUE),
               ignore_attr = TRUE)
  x[, c(3, 8)] <- 0
  got <- species_scores(x, p)$scores
  expect_true(all(is.na(got[c(3, 8), ])))
  expect_equal(got[-c(3, 8), ], vegan::wascores(p, x[, -c(3, 8)], expand = TRUE),
               ignore_attr = TRUE)
})

test_that("species scores shrink back to plain weighted averages", {
  x <- matrix(c(5, 0, 1, 2, 0, 3, 4, 1, 0, 2, 2, 6), 4L,
              dimnames = list(NULL, c("a", "b", "c")))
  p <- cbind(NMDS1 = c(-1, 0, 1, 3), NMDS2 = c(2, -1, 0, 1))
  got <- species_scores(x, p)$scores
  plain <- sweep(crossprod(x, p), 1L, colSums(x), "/")
  cnt <- attr(got, "centre")
  back <- sweep(sweep(sweep(got, 2L, cnt), 2L, sqrt(attr(got, "shrinkage")), "*"), 2L, cnt, "+")
  expect_equal(back, plain, ignore_attr = TRUE)
  # One species, or a flat axis: nothing to stretch, and no division by zero.
  one <- species_scores(x[, 1, drop = FALSE], p)$scores
  expect_equal(as.vector(one), as.vector(plain[1, ]))
  flat <- species_scores(x, cbind(NMDS1 = p[, 1], NMDS2 = 0))$scores
  expect_equal(unname(flat[, 2]), rep(0, 3))
  expect_equal(unname(attr(flat, "shrinkage")[2]), 1)
})

test_that("species scores are withheld, with the reason, where they mean nothing", {
  p <- cbind(NMDS1 = c(-1, 0, 1), NMDS2 = c(0, 1, 0))
  cases <- list(
    list(dist(matrix(1:6, 3L)), "the fit was of given dissimilarities"),
    list(matrix(c(1, -2, 3, 4, 5, 6), 3L), "the data have negative values"),
    list(data.frame(a = c(1, NA, 0), b = c(0, -0.5, 2)), "the data have negative values"),
    list(matrix(c(0, 0, NA, 0, 0, 0), 3L), "the data have no positive values")
  )
  for (case in cases) {
    expect_identical(species_scores(case[[1]], p), list(scores = NULL, note = case[[2]]))
  }
  expect_identical(species_scores(diag(3), replace(p, 2, NaN))$note,
                   "the configuration has undefined coordinates")
})

test_that("a configuration moved, turned, mirrored or scaled repeats the best", {
  set.seed(11)
  best <- matrix(rnorm(80), 40L)
  other <- matrix(rnorm(80), 40L)
  one_off <- best
  one_off[7, ] <- one_off[7, ] + c(0.05, 0)  # a single point out of place
  noisy <- function(sd) best + matrix(rnorm(80, sd = sd), 40L)
  configs <- list(same = best, moved = moved(best), other = other, one_off = one_off,
                  fine = moved(noisy(0.002)), coarse = noisy(0.03),
                  collapsed = matrix(1, 40L, 2L), broken = replace(best, 5, NA))
  got <- count_repeats(configs, best)
  expect_identical(got$repeats, c(same = TRUE, moved = TRUE, other = FALSE, one_off = FALSE,
                                  fine = TRUE, coarse = FALSE, collapsed = FALSE, broken = FALSE))
  expect_identical(got$count, 3L)
  expect_lt(got$rmse[["moved"]], 1e-12)
  expect_equal(got$rmse[["collapsed"]], 1)
  expect_true(is.na(got$rmse[["broken"]]))
  # The mean misses the point out of place; the largest residual does not.
  expect_lt(got$rmse[["one_off"]], 0.01)
  expect_gt(got$max_residual[["one_off"]], 0.02)
  # Scale-free: the same counts for a best a thousand times larger.
  big <- count_repeats(lapply(configs, `*`, 1000), best * 1000)
  expect_identical(big$repeats, got$repeats)
  expect_identical(count_repeats(list(), best)$count, 0L)
  undefined <- count_repeats(configs[1:2], replace(best, 3, NaN))
  expect_identical(undefined$count, 0L)
  expect_true(all(is.na(undefined$rmse)))
  expect_error(count_repeats(list(best[, 1, drop = FALSE]), best), "must be 40 x 2")
  expect_error(count_repeats(list(best), best, tolerance = 0), "`tolerance` must be")
})

test_that("the repeat rmse is vegan's Procrustes residual over the best's size", {
  skip_if_not_installed("vegan")
  set.seed(4)
  best <- matrix(rnorm(40), 20L)
  cfg <- moved(best + matrix(rnorm(40, sd = 0.05), 20L))[, c(2, 1)]
  pro <- vegan::procrustes(best, cfg, symmetric = FALSE)
  size <- sqrt(sum(scale(best, scale = FALSE)^2) / 20)
  got <- count_repeats(list(cfg), best)
  expect_equal(got$rmse, sqrt(pro$ss / 20) / size)
  expect_equal(got$max_residual, max(residuals(pro)) / size)
})

test_that("nmds() keeps the species scores of non-negative data, or why there are none", {
  skip_if_not_installed("vegan")
  data("dune", package = "vegan", envir = environment())
  cases <- list(
    list(dune, NULL),
    list(vegan::vegdist(dune), "the fit was of given dissimilarities"),
    list(scale(dune), "the data have negative values")
  )
  for (case in cases) {
    fit <- nmds(case[[1]], seed = 1, progress = FALSE)
    expect_true(all(c("species", "species_note") %in% names(fit)))
    expect_identical(fit[["species"]], species_scores(case[[1]], fit$points)$scores)
    expect_identical(fit[["species_note"]], case[[2]])
  }
})

test_that("scores() gives sites and species, and no species where there are none", {
  skip_if_not_installed("vegan")
  data("dune", package = "vegan", envir = environment())
  fit <- fit_of(dune, k = 3L)
  expect_identical(vegan::scores(fit, display = "sites"), fit$points)
  expect_identical(vegan::scores(fit, display = "species", choices = c(3, 1, 9)),
                   fit$species[, c(3, 1)])
  both <- vegan::scores(fit)
  expect_named(both, c("sites", "species"))
  expect_identical(vegan::scores(fit, display = "both"), both)
  expect_equal(vegan::scores(fit, "species", shrink = TRUE),
               vegan::wascores(fit$points, dune), ignore_attr = TRUE)
  tidy <- vegan::scores(fit, tidy = TRUE, choices = 1:2)
  expect_identical(names(tidy), c("score", "label", "NMDS1", "NMDS2"))
  expect_identical(as.vector(table(tidy$score)), c(nrow(dune), ncol(dune)))
  expect_identical(tidy$label, c(rownames(dune), colnames(dune)))

  # Without species, as vegan's own fits: none, silently, and the sites alone.
  bray <- fit_of(vegan::vegdist(dune))
  expect_silent(none <- vegan::scores(bray, display = "species"))
  expect_null(none)
  expect_silent(sites <- vegan::scores(bray))
  expect_identical(sites, bray$points)
  expect_null(vegan::scores(fit_of(scale(dune)), display = "species"))
})

test_that("vegan's ordination toolbox takes a fit of data and of dissimilarities", {
  skip_if_not_installed("vegan")
  data("varespec", "varechem", package = "vegan", envir = environment())
  fits <- list(data = fit_of(varespec), bray = fit_of(vegan::vegdist(varespec)))
  groups <- rep(1:3, length.out = nrow(varespec))
  pdf(NULL)
  on.exit(dev.off(), add = TRUE)
  for (fit in fits) {
    shown <- suppressMessages(vegan::ordiplot(fit, type = "text"))
    expect_identical(shown$sites, fit$points)
    expect_identical(shown$species, fit[["species"]], ignore_attr = TRUE)
    hulls <- vegan::ordihull(fit, groups)
    expect_length(hulls, 3L)
    vegan::ordiellipse(fit, groups, kind = "se", conf = 0.95)
    vegan::ordispider(fit, groups)
    ef <- vegan::envfit(fit, varechem[, c("N", "P", "K")], permutations = 9)
    expect_identical(dim(ef$vectors$arrows), c(3L, 2L))
    expect_equal(ef$vectors$r[["N"]],
                 summary(lm(varechem$N ~ fit$points))$r.squared)
  }
  pro <- vegan::procrustes(fits$data, fits$bray)
  expect_identical(dim(pro$Yrot), dim(fits$data$points))
  expect_gt(vegan::protest(fits$data, fits$bray, permutations = 9)$t0, 0.3)
})

test_that("stressplot() draws the Shepard diagram vegan draws for the same configuration", {
  skip_if_not_installed("vegan")
  data("dune", package = "vegan", envir = environment())
  d <- vegan::vegdist(dune)  # ties among the dissimilarities: the order on distance counts
  expect_gt(sum(duplicated(as.vector(d))), 10)
  fit <- fit_of(d)
  pdf(NULL)
  on.exit(dev.off(), add = TRUE)
  expect_invisible(ours <- vegan::stressplot(fit))
  expect_equal(sqrt(sum((ours$y - ours$yf)^2) / sum(ours$y^2)), fit$stress)
  # monoMDS rescales the configuration; the fit is the same up to that scale.
  mono <- vegan::monoMDS(d, y = fit$points, maxit = 0)
  theirs <- vegan::stressplot(mono)
  expect_equal(mono$stress, fit$stress)
  expect_equal(ours$x, as.vector(d))
  expect_equal(ours$y / sum(ours$y), theirs$y / sum(theirs$y))
  expect_equal(ours$yf / sum(ours$y), theirs$yf / sum(theirs$y))
  vegan::stressplot(fit, pch = 3, p.col = "grey", main = "custom")

  # Pairs without a dissimilarity (a row of one value has no correlation) stay out.
  x <- as.matrix(USArrests[1:15, ])
  x[3, ] <- c(5, NA, NA, NA)
  expect_warning(flat <- fit_of(x, dissimilarity = "pearson"), "undefined for row '")
  shown <- vegan::stressplot(flat)
  expect_length(shown$x, choose(15, 2) - 14L)
  expect_equal(shown$x, as.vector(flat$diss)[!is.na(flat$diss)])
  expect_equal(sqrt(sum((shown$y - shown$yf)^2) / sum(shown$y^2)), flat$stress)
  expect_error(vegan::stressplot(replace(fit, "diss", list(NULL))), "no input dissimilarities")
})

test_that("goodness() returns each point's share of the stress", {
  skip_if_not_installed("vegan")
  data("dune", package = "vegan", envir = environment())
  d <- vegan::vegdist(dune)
  fit <- fit_of(d)
  g <- vegan::goodness(fit)
  expect_identical(g, fit$goodness)
  expect_named(g, rownames(dune))
  expect_equal(sum(g^2), fit$stress^2)
  expect_equal(unname(g), vegan::goodness(vegan::monoMDS(d, y = fit$points, maxit = 0)))
})

test_that("as.data.frame() has a row per point: label, coordinates, goodness", {
  fit <- fit_of(USArrests, k = 3L)
  df <- as.data.frame(fit)
  expect_identical(names(df), c("label", "NMDS1", "NMDS2", "NMDS3", "goodness"))
  expect_identical(df$label, rownames(USArrests))
  expect_identical(as.matrix(df[2:4]), unname(fit$points), ignore_attr = TRUE)
  expect_identical(df$goodness, unname(fit$goodness))
  expect_identical(rownames(df), as.character(seq_len(50)))
  expect_identical(rownames(as.data.frame(fit, row.names = df$label)), df$label)
  unnamed <- fit_of(unname(as.matrix(USArrests[1:6, ])), k = 1L)
  expect_identical(as.data.frame(unnamed)$label, as.character(1:6))
  expect_identical(names(as.data.frame(unnamed)), c("label", "NMDS1", "goodness"))
})

test_that("autoplot() builds every view", {
  skip_if_not_installed("ggplot2")
  # One try: a trace with both phases (a later try goes straight to the polish).
  fit <- fit_of(USArrests, tries = 1)
  views <- list(
    ggplot2::autoplot(fit, view = "configuration"),
    ggplot2::autoplot(fit, view = "configuration", labels = TRUE, goodness = TRUE, size = 3),
    ggplot2::autoplot(fit_of(USArrests, k = 3L), view = "configuration", choices = c(3, 1)),
    ggplot2::autoplot(fit_of(USArrests, k = 1L), view = "configuration"),
    ggplot2::autoplot(fit, view = "shepard"),
    ggplot2::autoplot(fit, view = "shepard", max_pairs = 100, colour = "navy"),
    ggplot2::autoplot(fit, view = "trace"),
    ggplot2::autoplot(fit),
    ggplot2::autoplot(fit, type = "t"),
    ggplot2::autoplot(fit_of(USArrests, k = 3L), view = "pairs")
  )
  for (p in views) {
    expect_s3_class(p, "ggplot")
    expect_no_error(ggplot2::ggplot_build(p))
  }
  built <- ggplot2::ggplot_build(views[[6]])
  expect_identical(nrow(built$data[[1]]), 100L)
  trace <- ggplot2::ggplot_build(views[[7]])$data[[1]]
  expect_gt(length(fit$polish_trace), 1L)
  expect_identical(nrow(trace), length(fit$stress_trace) + length(fit$polish_trace) +
                                  length(fit$rank_error))
  expect_identical(sort(unique(trace$PANEL)), factor(1:2))
  expect_error(ggplot2::autoplot(fit, choices = c(1, 3)), "`choices` must be two")
  expect_error(ggplot2::autoplot(fit, view = "biplot"),
               "`view` must be \"map\", \"configuration\", \"shepard\", \"trace\" or \"pairs\".",
               fixed = TRUE)
  unpolished <- ggplot2::ggplot_build(ggplot2::autoplot(fit_of(USArrests, polish = FALSE),
                                                        view = "trace"))
  expect_identical(levels(droplevels(unpolished$plot$data$phase)), "rank-driven")
  bare <- replace(fit, c("stress_trace", "rank_error"), list(numeric(0), numeric(0)))
  expect_error(ggplot2::autoplot(bare, view = "trace"), "no trace")
  expect_error(ggplot2::autoplot(replace(fit, "goodness", list(NULL)), view = "configuration",
                                 goodness = TRUE),
               "no goodness")
})
