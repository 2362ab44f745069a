test_that("print and summary read well", {
  fit <- nmds(USArrests, seed = 7, tries = 3, progress = FALSE)
  expect_snapshot(print(fit))
  expect_snapshot(summary(fit))
  plain <- nmds(USArrests, seed = 7, start = "random", converge = FALSE, polish = FALSE,
                iterations = 20, progress = FALSE)
  expect_snapshot(print(plain))
  expect_snapshot(print(nmds(eurodist, seed = 1, progress = FALSE)))
  capture.output(shown <- withVisible(print(fit)))
  expect_false(shown$visible)
  expect_identical(shown$value, fit)
})

# A fit of n points in k dimensions with just what the configuration needs.
bare_fit <- function(n, k = 2L) {
  points <- matrix(sin(seq_len(n * k)), n, k,
                   dimnames = list(paste0("p", seq_len(n)), paste0("NMDS", seq_len(k))))
  structure(list(points = points, goodness = setNames(seq_len(n) / n, rownames(points))),
            class = "quorvel")
}

test_that("plot() and autoplot() draw the same sample of Shepard pairs and the fit's step line", {
  fit <- nmds(USArrests, seed = 1, progress = FALSE)
  pairs <- choose(50, 2)
  view <- nmds_view(fit, "shepard", max_pairs = 100)
  expect_identical(nrow(view$pairs), 100L)
  expect_false(is.unsorted(view$shown, strictly = TRUE))
  expect_true(all(view$shown >= 1 & view$shown <= pairs))
  expect_identical(view$pairs$dist, view$fit$distance[view$shown])
  expect_identical(view$pairs$diss, view$fit$dissimilarity[view$shown])
  # The same pairs every time, and the caller's random numbers go on as before.
  set.seed(5)
  ahead <- runif(1)
  set.seed(5)
  again <- nmds_view(fit, "shepard", max_pairs = 100)
  expect_identical(runif(1), ahead)
  expect_identical(again$shown, view$shown)
  expect_identical(nmds_view(fit, "shepard")$shown, seq_len(pairs))

  base <- drawn(plot(fit, view = "shepard", max_pairs = 100))$C_plotXY
  expect_identical(base[[1]][[1]]$x, view$pairs$diss)
  expect_identical(base[[1]][[1]]$y, view$pairs$dist)
  expect_identical(base[[2]][[1]]$x, view$line$diss)
  expect_identical(base[[2]][[1]]$y, view$line$fit)
  expect_identical(unique(base[[2]][[1]]$y), unique(view$fit$fitted))
  skip_if_not_installed("ggplot2")
  gg <- ggplot2::autoplot(fit, view = "shepard", max_pairs = 100)
  points <- ggplot2::layer_data(gg, 1L)
  expect_identical(points$x, view$pairs$diss)
  expect_identical(points$y, view$pairs$dist)
  line <- ggplot2::layer_data(gg, 2L)
  expect_identical(line$y, view$line$fit)
  expect_identical(unique(line$y), unique(view$fit$fitted))
})

test_that("the step line turns at the last pair of each run of fitted values", {
  cases <- list(
    list(c(1, 1, 2, 2, 2, 3), c(1L, 2L, 5L, 6L)),
    list(c(4, 4, 4), c(1L, 3L)),
    list(c(1, 2), 1:2),
    list(numeric(0), integer(0))
  )
  for (case in cases) expect_identical(step_points(case[[1]]), case[[2]])
})

test_that("points are labelled by default when there are at most 60", {
  cases <- list(list(60L, NULL, TRUE), list(61L, NULL, FALSE), list(61L, TRUE, TRUE),
                list(10L, FALSE, FALSE))
  for (case in cases) {
    fit <- bare_fit(case[[1]])
    what <- paste(case[[1]], "points, labels", format(case[[2]]))
    expect_identical(nmds_view(fit, "configuration", labels = case[[2]])$labels, case[[3]],
                     label = what)
    text <- drawn(plot(fit, view = "configuration", labels = case[[2]]))$C_text
    expect_identical(length(text), as.integer(case[[3]]), label = what)
    if (case[[3]]) expect_identical(text[[1]][[2]], rownames(fit$points), label = what)
    if (requireNamespace("ggplot2", quietly = TRUE)) {
      p <- ggplot2::autoplot(fit, view = "configuration", labels = case[[2]])
      geoms <- vapply(p$layers, function(l) class(l$geom)[1L], "")
      expect_identical("GeomText" %in% geoms, case[[3]], label = what)
    }
  }
})

test_that("the configuration shows the chosen dimensions, and one dimension against zero", {
  three <- bare_fit(8L, 3L)
  view <- nmds_view(three, "configuration", choices = c(3, 1))
  expect_identical(view$axes, c("NMDS3", "NMDS1"))
  xy <- drawn(plot(three, view = "configuration", choices = c(3, 1)))$C_plotXY[[1]][[1]]
  expect_identical(xy$x, unname(three$points[, 3]))
  expect_identical(xy$y, unname(three$points[, 1]))

  one <- bare_fit(8L, 1L)
  view <- nmds_view(one, "configuration")
  expect_identical(view$axes, c("NMDS1", "NMDS2"))
  xy <- drawn(plot(one, view = "configuration"))$C_plotXY[[1]][[1]]
  expect_identical(xy$x, unname(one$points[, 1]))
  expect_identical(xy$y, rep(0, 8))

  # Goodness as bubbles: the point with the largest share is the largest.
  bubbles <- drawn(plot(three, view = "configuration", goodness = TRUE))$C_plotXY[[1]]
  expect_identical(bubbles[[7]], 0.4 + 3 * sqrt(seq_len(8) / 8))
  skip_if_not_installed("ggplot2")
  built <- ggplot2::layer_data(ggplot2::autoplot(three, view = "configuration",
                                                 choices = c(3, 1)), 1L)
  expect_identical(built$x, unname(three$points[, 3]))
  expect_identical(built$y, unname(three$points[, 1]))
  expect_identical(ggplot2::layer_data(ggplot2::autoplot(one, view = "configuration"), 1L)$y,
                   rep(0, 8))
})

test_that("plot() and autoplot() refuse the same arguments with the same words", {
  fit <- bare_fit(6L)
  one <- bare_fit(6L, 1L)
  no_goodness <- replace(fit, "goodness", list(NULL))
  choices_words <- "`choices` must be two different dimensions from 1 to 2."
  configuration <- list(view = "configuration")
  cases <- list(
    list(fit, list(choices = c(1, 3)), choices_words),
    list(fit, list(choices = c(2, 2)), choices_words),
    list(fit, list(choices = c(1.5, 2)), choices_words),
    list(fit, list(choices = 1), choices_words),
    list(fit, list(choices = c(NA, 1)), choices_words),
    list(fit, list(choices = c("1", "2")), choices_words),
    list(bare_fit(6L, 3L), list(choices = c(0, 3)), "from 1 to 3."),
    list(one, list(choices = c(2, 1)), "`choices` cannot be chosen for a fit in 1 dimension"),
    list(one, list(view = "pairs"), "A fit in 1 dimension has no pair of axes"),
    list(fit, c(configuration, labels = "yes"), "`labels` must be NULL, TRUE or FALSE."),
    list(fit, list(view = "trace", max_pairs = 0), "`max_pairs` must be a number of at least 1."),
    list(fit, c(configuration, goodness = NA), "`goodness` must be TRUE or FALSE."),
    list(no_goodness, c(configuration, goodness = TRUE), "The fit holds no goodness of fit."),
    list(fit, list(view = "shepard"), "The fit holds no input dissimilarities (`diss`)."),
    list(fit, list(view = "trace"), "The fit holds no trace of its run.")
  )
  drawers <- list(plot = plot)
  if (requireNamespace("ggplot2", quietly = TRUE)) drawers$autoplot <- ggplot2::autoplot
  pdf(NULL)
  on.exit(dev.off())
  for (case in cases) {
    for (name in names(drawers)) {
      expect_error(print(do.call(drawers[[name]], c(list(case[[1]]), case[[2]]))), case[[3]],
                   fixed = TRUE, label = paste(name, deparse(case[[2]])))
    }
  }
})

test_that("both drawers show the trace's two phases and its rank error", {
  # One try: the classical start's rank moves (a default search may keep a
  # later try, which goes straight to the polish).
  fit <- nmds(USArrests, seed = 1, tries = 1, progress = FALSE)
  view <- nmds_view(fit, "trace")
  v <- view$values
  polish <- v[v$phase == "polish", ]
  expect_identical(polish$value, fit$polish_trace)
  expect_identical(polish$iteration, fit$best_iteration + seq_along(fit$polish_trace) - 1L)
  expect_identical(v$value[v$phase == "rank-driven" & v$measure == "Stress-1"], fit$stress_trace)
  expect_identical(v$value[v$measure != "Stress-1"], fit$rank_error)
  lines <- drawn(plot(fit, view = "trace"))$C_plotXY
  ys <- lapply(lines, function(l) l[[1]]$y)
  expect_true(list(fit$polish_trace) %in% ys)
  expect_true(list(fit$stress_trace) %in% ys)
  expect_true(list(fit$rank_error) %in% ys)
  # Without converge only every tenth stress is measured; the line joins those.
  plain <- nmds(USArrests, seed = 1, converge = FALSE, polish = FALSE, iterations = 35,
                progress = FALSE)
  v <- nmds_view(plain, "trace")$values
  expect_false("polish" %in% v$phase)
  measured <- which(!is.na(plain$stress_trace))
  expect_identical(measured, c(1L, 11L, 21L, 31L, 36L))
  ys <- lapply(drawn(plot(plain, view = "trace"))$C_plotXY, function(l) l[[1]]$y)
  expect_true(list(plain$stress_trace[measured]) %in% ys)
  skip_if_not_installed("ggplot2")
  built <- ggplot2::layer_data(ggplot2::autoplot(fit, view = "trace"), 1L)
  expect_identical(built$y, view$values$value)
})

# bare_fit() with the species scores nmds() gives non-negative data.
species_fit <- function(n = 8L, k = 2L) {
  fit <- bare_fit(n, k)
  data <- matrix(abs(cos(seq_len(n * 3L))), n, 3L, dimnames = list(NULL, c("a", "b", "c")))
  fit$species <- species_scores(data, fit$points)$scores
  fit
}

# The symbols drawn (not the frames, type "n"): x, y, pch, col and cex of each.
symbols <- function(calls) {
  shown <- Filter(function(a) a[[2]] != "n", calls$C_plotXY)
  lapply(shown, function(a) {
    list(x = a[[1]]$x, y = a[[1]]$y, pch = a[[3]], col = a[[5]], cex = a[[7]])
  })
}

test_that("the map shows sites and species as display, choices and type say", {
  fit <- species_fit()
  p <- unname(fit$points)
  sp <- unname(fit$species)
  sites <- list(x = p[, 1], y = p[, 2], pch = 1, col = 1, cex = 0.7)
  species <- list(x = sp[, 1], y = sp[, 2], pch = "+", col = "red", cex = 0.7)
  cases <- list(
    list(list(), list(sites, species)),
    list(list(display = "sites"), list(sites)),
    list(list(display = "both"), list(sites, species)),
    list(list(display = "species", choices = c(2, 1)),
         list(modifyList(species, list(x = sp[, 2], y = sp[, 1])))),
    list(list(display = "sites", col = "navy", pch = 19, cex = 2),
         list(modifyList(sites, list(col = "navy", pch = 19, cex = 2)))),
    list(list(type = "n"), list())
  )
  for (case in cases) {
    what <- deparse(case[[1]])
    expect_no_warning(calls <- drawn(shown <- do.call(plot, c(list(fit), case[[1]]))))
    expect_identical(symbols(calls), case[[2]], label = what)
    expect_null(calls$C_text, label = what)
    expect_s3_class(shown, "ordiplot")
    expect_named(shown, c("sites", "species"))
  }
  text <- drawn(plot(fit, type = "t"))$C_text
  expect_identical(lapply(text, `[[`, 2), list(rownames(fit$points), rownames(fit$species)))
  expect_identical(text[[2]][[8]], "red")
  shrunk <- drawn(plot(fit, display = "species", shrink = TRUE))
  expect_identical(symbols(shrunk)[[1]]$x,
                   unname(scores.quorvel(fit, "species", shrink = TRUE)[, 1]))
  # A fit in one dimension against zero; one without species shows its sites.
  one <- symbols(drawn(plot(species_fit(k = 1L))))
  expect_identical(lapply(one, `[[`, "y"), list(rep(0, 8), rep(0, 3)))
  expect_length(symbols(drawn(shown <- plot(bare_fit(8L)))), 1L)
  expect_null(shown$species)
})

test_that("plot() refuses its arguments with words that point to the views", {
  fit <- species_fit()
  views <- paste0(" The other views are drawn with `view = \"shepard\"`, `\"trace\"`, ",
                  "`\"configuration\"` or `\"pairs\"`.")
  type_words <- "`type` must be \"points\", \"text\" or \"none\""
  cases <- list(
    list(list(type = NA), paste0(type_words, ".")),
    list(list(type = 2), paste0(type_words, ".")),
    list(list(type = c("shepard", "trace")), paste0(type_words, ".", views)),
    list(list(type = "shepard"), paste0(type_words, ".", views)),
    list(list("shepard"), paste0("`display` must be \"sites\", \"species\" or \"both\".", views)),
    list(list(display = "points"), "`display` must be \"sites\", \"species\" or \"both\"."),
    list(list(view = NA), "`view` must be \"map\", \"configuration\", \"shepard\", \"trace\" or \"pairs\"."),
    list(list(labels = TRUE), "`labels` and `goodness` belong to `view = \"configuration\"`; the map labels its points with `type = \"t\"`."),
    list(list(goodness = TRUE), "`labels` and `goodness` belong to `view = \"configuration\"`"),
    list(list(dims = c(2, 1)), "plot() takes the dimensions to show as `choices`, as vegan's plot() does."),
    list(list(shrink = NA), "`shrink` must be TRUE or FALSE."),
    list(list(choices = 3), "`choices` must be two different dimensions from 1 to 2.")
  )
  pdf(NULL)
  on.exit(dev.off())
  for (case in cases) {
    expect_error(do.call(plot, c(list(fit), case[[1]])), case[[2]], fixed = TRUE,
                 label = deparse(case[[1]]))
  }
})

test_that("the trace takes col, spans one range of iterations and keeps the caller's grid", {
  fit <- nmds(USArrests, seed = 1, tries = 1, progress = FALSE)
  calls <- drawn(plot(fit, view = "trace", col = "navy"))
  lines <- Filter(function(a) a[[2]] != "n", calls$C_plotXY)
  rank_lines <- Filter(function(a) {
    identical(a[[1]]$y, fit$stress_trace) || identical(a[[1]]$y, fit$rank_error)
  }, lines)
  expect_length(rank_lines, 2L)
  for (l in rank_lines) expect_identical(l[[5]], "navy")
  windows <- lapply(calls$C_plot_window, `[[`, 1)
  expect_length(windows, 2L)
  expect_identical(windows[[1]], windows[[2]])
  expect_equal(windows[[1]], range(0, fit$best_iteration + length(fit$polish_trace) - 1,
                                   length(fit$rank_error) - 1))

  pdf(NULL)
  on.exit(dev.off())
  old <- par(mfrow = c(2L, 2L), mar = c(2, 2, 1, 1))
  plot(fit, view = "trace")
  expect_identical(par("mfrow"), c(2L, 2L))
  expect_identical(par("mfg"), c(1L, 2L, 2L, 2L))
  expect_identical(par("mar"), c(2, 2, 1, 1))
  par(old)
  mar <- par("mar")
  plot(fit, view = "trace")
  expect_identical(par("mfrow"), c(1L, 1L))
  expect_identical(par("mar"), mar)
})

test_that("autoplot() draws the map as plot() does: sites and species, choices and type", {
  skip_if_not_installed("ggplot2")
  fit <- species_fit(8L, 3L)
  layers <- function(p) lapply(seq_along(p$layers), function(i) ggplot2::layer_data(p, i))
  for (choices in list(c(1L, 2L), c(3L, 1L))) {
    gg <- layers(ggplot2::autoplot(fit, choices = choices))[[1]]
    base <- symbols(drawn(plot(fit, choices = choices)))
    expect_identical(gg$x, c(base[[1]]$x, base[[2]]$x))
    expect_identical(gg$y, c(base[[1]]$y, base[[2]]$y))
    expect_identical(unique(gg$colour), c("black", "red"))
  }
  sites <- layers(ggplot2::autoplot(fit, display = "sites"))[[1]]
  expect_identical(sites$x, unname(fit$points[, 1]))
  text <- layers(ggplot2::autoplot(fit, type = "t"))[[1]]
  expect_identical(text$label, c(rownames(fit$points), rownames(fit$species)))
  p <- ggplot2::autoplot(fit, choices = c(3, 1))
  expect_identical(c(p$labels$x, p$labels$y), c("NMDS3", "NMDS1"))
})

test_that("the pairs view shows every pair of axes on one range, in both drawers", {
  fit <- species_fit(8L, 3L)
  view <- Quorvel:::drawing_view(fit, c("sites", "species"), c(1, 2), "p", FALSE, "pairs",
                                 NULL, FALSE, 100, list(), "plot")
  p <- view$points
  expect_identical(nrow(p), 3L * (8L + 3L))
  # Each pair: the lower axis across, the higher up, sites then species.
  for (pair in list(c(1, 2), c(1, 3), c(2, 3))) {
    here <- p[p$across == paste0("NMDS", pair[1]) & p$up == paste0("NMDS", pair[2]), ]
    expect_identical(here$x, unname(c(fit$points[, pair[1]], fit$species[, pair[1]])))
    expect_identical(here$y, unname(c(fit$points[, pair[2]], fit$species[, pair[2]])))
  }
  expect_identical(view$range, range(fit$points, fit$species))
  calls <- drawn(plot(fit, view = "pairs"))
  frames <- Filter(function(a) a[[2]] == "n", calls$C_plotXY)
  expect_length(frames, 3L)
  for (f in frames) expect_identical(f[[1]]$x, view$range)
  expect_length(symbols(calls), 6L)
  skip_if_not_installed("ggplot2")
  built <- ggplot2::ggplot_build(ggplot2::autoplot(fit, view = "pairs"))
  expect_identical(nrow(built$data[[1]]), nrow(p))
  expect_identical(nlevels(built$layout$layout$PANEL), 4L)
})

test_that("residuals() gives each pair's residual from the monotone fit, as a dist", {
  fit <- nmds(USArrests, seed = 1, progress = FALSE)
  r <- residuals(fit)
  expect_s3_class(r, "dist")
  expect_identical(attr(r, "Labels"), rownames(USArrests))
  d <- as.vector(dist(fit$points))
  expect_equal(sqrt(sum(r^2) / sum(d^2)), fit$stress, tolerance = 1e-10)
  # Against an independent monotone fit of the pairs in the Shepard order.
  dx <- as.vector(fit$diss)
  o <- order(signif(dx, 12), d)
  fitted <- numeric(length(d))
  fitted[o] <- isoreg(d[o])$yf
  expect_equal(as.vector(r), d - fitted, tolerance = 1e-9)
  # A pair without a dissimilarity has none.
  holed <- dist(USArrests[1:12, ])
  holed[3] <- NA
  expect_identical(which(is.na(residuals(nmds(holed, seed = 1, progress = FALSE)))), 3L)
})

test_that("print() gives the runner-up try's Procrustes fit against the best", {
  skip_if_not_installed("vegan")
  fit <- nmds(USArrests, seed = 7, tries = 3, progress = FALSE)
  r <- fit$runner_up
  second <- order(fit$tries_stress)[2]
  expect_identical(r$seed, as.integer(names(fit$tries_stress)[second]))
  expect_identical(r$stress, unname(fit$tries_stress[second]))
  # The runner-up again, on its own, fitted onto the best by vegan.
  again <- nmds(USArrests, seed = r$seed, start = "random", iterations = 0, tries = 1,
                progress = FALSE)
  expect_identical(again$stress, r$stress)
  fitted <- vegan::procrustes(fit$points, again$points, symmetric = FALSE)
  radius <- sqrt(sum(scale(fit$points, scale = FALSE)^2) / 50)
  expect_equal(r$rmse, sqrt(fitted$ss / 50) / radius, tolerance = 1e-8)
  expect_equal(r$max_residual, max(residuals(fitted)) / radius, tolerance = 1e-8)
  expect_output(print(fit), sprintf("Runner-up:     seed %d, stress %.4f; Procrustes rmse %.3g",
                                    r$seed, r$stress, r$rmse), fixed = TRUE)
  one <- nmds(USArrests, seed = 7, tries = 1, progress = FALSE)
  expect_null(one$runner_up)
  expect_false(any(grepl("Runner-up", capture.output(print(one)))))
})
