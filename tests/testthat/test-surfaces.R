# The surfaces beside nmds() itself (predict(), landmark maps, the
# questions, the methods and the fit object) tried as a hostile user would:
# bad arguments, hard valid input and broken fits each get a sound answer.

# A fit with one of its parts taken out, as a user's edit can leave it.
drop_part <- function(fit, part) {
  fit[[part]] <- NULL
  fit
}

expect_refusals <- function(cases, env = parent.frame()) {
  for (case in cases) {
    expect_error(eval(case[[1]], env), case[[2]], fixed = TRUE, label = deparse(case[[1]]))
  }
}

# Each case's call gives, among its warnings, one that starts with the words.
expect_warned <- function(cases, env = parent.frame()) {
  for (case in cases) {
    given <- character()
    withCallingHandlers(eval(case[[1]], env), warning = function(w) {
      given <<- c(given, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    expect_true(any(startsWith(given, case[[2]])),
                label = paste(deparse(case[[1]]), "warns", paste(given, collapse = " | ")))
  }
}

usa <- as.matrix(USArrests)

test_that("every method refuses the arguments its `...` would lose, naming them", {
  skip_if_not_installed("vegan")
  skip_if_not_installed("ggplot2")
  fit <- nmds(usa[-(1:2), ], seed = 1, tries = 1, progress = FALSE)
  perm <- nmds_permutation(fit, times = 2, seed = 1, progress = FALSE)
  scree <- nmds_scree(usa, k = 1:2, seed = 1, tries = 1)
  new <- usa[1:2, ]
  expect_refusals(list(
    list(quote(predict(fit, new_data = new)), "predict() takes no argument `new_data`; did you mean `newdata`?"),
    list(quote(predict(fit, newdta = new)), "predict() takes no argument `newdta`; did you mean `newdata`?"),
    list(quote(predict(fit, data = new)), "predict() takes no argument `data`; did you mean `newdata`?"),
    list(quote(predict(fit, new, 1, "x")), "predict() takes no further arguments by position."),
    list(quote(print(fit, digits = 3)), "print() takes no argument `digits`."),
    list(quote(summary(fit, digits = 3, dispaly = 1)), "summary() takes no arguments `digits`, `dispaly`."),
    list(quote(plot(fit, colour = "red")), "plot() takes no argument `colour`, and it is not a graphical parameter."),
    list(quote(plot(fit, view = "shepard", maxpairs = 10)), "plot() takes no argument `maxpairs`, and it is not a graphical parameter; did you mean `max_pairs`?"),
    list(quote(vegan::scores(fit, dispaly = "species")), "scores() takes no argument `dispaly`; did you mean `display`?"),
    list(quote(vegan::goodness(fit, statistic = "distance")), "goodness() takes no argument `statistic`."),
    list(quote(vegan::stressplot(fit, p_col = 2)), "stressplot() takes no argument `p_col`, and it is not a graphical parameter; did you mean `p.col`?"),
    list(quote(text(fit, "sites", lables = 1:48)), "text() takes no argument `lables`, and it is not a graphical parameter; did you mean `labels`?"),
    list(quote(ggplot2::autoplot(fit, lables = TRUE)), "autoplot() takes no argument `lables`, and it is not an aesthetic or parameter of its layer; did you mean `labels`?"),
    list(quote(as.data.frame(fit, rownames = "x")), "as.data.frame() takes no argument `rownames`; did you mean `row.names`?"),
    list(quote(print(perm, digits = 2)), "print() takes no argument `digits`."),
    list(quote(plot(scree, tryes = FALSE)), "plot() takes no argument `tryes`, and it is not a graphical parameter; did you mean `tries`?"),
    list(quote(ggplot2::autoplot(scree, try = FALSE)), "autoplot() takes no argument `try`, and it is not an aesthetic or parameter of its layer.")
  ))
  # What they hand on is taken: graphical parameters, ggplot2's names and
  # aliases, data.frame()'s stringsAsFactors, vegan's callers' arguments.
  pdf(NULL)
  on.exit(dev.off())
  expect_silent(plot(fit, col = "navy", main = "map", pch = 19))
  expect_silent(plot(fit, view = "trace", col = "navy", lwd = 2))
  expect_silent(vegan::ordihull(fit, rep(1:2, 24), lty = 2, col = 1:2))
  expect_s3_class(ggplot2::autoplot(fit, color = "red", pch = 3), "ggplot")
  expect_s3_class(ggplot2::autoplot(fit, view = "trace", linewidth = 2), "ggplot")
  expect_identical(predict(fit, newdata = new), predict(fit, new))
  expect_identical(data.frame(fit)$label, rownames(fit$points))
})

test_that("every door checks what nmds() checks", {
  skip_if_not_installed("vegan")
  set.seed(1)
  x <- matrix(rnorm(120 * 4), 120)
  x[5, ] <- NA
  x[7, 1:3] <- NA
  x[c(1:6, 8:60), 4] <- NA  # row 7 has the one column these rows lack
  expect_warned(list(
    list(quote(nmds(x[1:30, ], progress = FALSE)), "`x` has no values in row 5: it counts as identical to every other row (dissimilarity 0)."),
    list(quote(nmds(x, landmarks = 40, seed = 1, progress = FALSE)), "`x` has no values in row 5: it counts as identical to every landmark (dissimilarity 0)."),
    list(quote(nmds(x, landmarks = 40, seed = 1, progress = FALSE)), "`x` has row 7 with no column where one of the landmarks' rows has a value too: each such pair counts as identical (dissimilarity 0).")
  ))
  fit <- nmds(x[c(1:4, 61:120), ], progress = FALSE, seed = 1)
  expect_warning(predict(fit, x[7, , drop = FALSE]), "`newdata` has row 1 with no column where one of the fit's rows has a value too: each such pair counts as identical (dissimilarity 0).", fixed = TRUE)
  expect_silent(predict(fit, x[8, , drop = FALSE]))

  # A dist fit: the new objects' dissimilarities are taken as nmds() takes
  # the fit's.
  d <- as.matrix(dist(usa))
  fit_d <- nmds(dist(usa[1:40, ]), seed = 1, progress = FALSE)
  lowest <- format(-max(d[41:42, 1:40]), digits = 4)
  expect_warned(list(
    list(quote(nmds(as.dist(-d[1:40, 1:40]), seed = 1, progress = FALSE)), "`x` has negative dissimilarities"),
    list(quote(predict(fit_d, -d[41:42, 1:40])), paste0("`newdata` has negative dissimilarities, down to ", lowest, ": they rank below all others; is that intended?")),
    list(quote(predict(fit_d, as.dist(-d))), "`newdata` has negative dissimilarities")
  ))
  expect_refusals(list(
    list(quote(predict(fit_d, dist(usa, method = "manhattan"))), "`newdata` holds dissimilarities of method \"manhattan\", but the fit's are of method \"euclidean\": measure the new objects as the fit's were."),
    list(quote(vegan::`sppscores<-`(fit_d, value = replace(usa[1:40, ], 3, Inf))), "`value` has infinite values in row 'Arizona'; use NA for a missing value.")
  ))
  expect_identical(unname(predict(fit_d, dist(usa))[1:2, ]),
                   unname(predict(fit_d, d[41:42, 1:40])[1:2, ]))
})

test_that("a fit is read by exact names, and every method meets a broken one with the package's words", {
  skip_if_not_installed("vegan")
  skip_if_not_installed("ggplot2")
  fit <- nmds(usa, seed = 1, tries = 1, progress = FALSE)
  # Partial matching read `stress_trace` for a removed `stress`, and placed
  # new rows with that.
  expect_null(drop_part(fit, "stress")$stress)
  expect_null(fit$tries_)
  flat <- fit
  flat$points <- as.data.frame(fit$points)
  expect_refusals(list(
    list(quote(predict(drop_part(fit, "stress"), usa[1:2, ])), "The fit has no `stress`: it is not a whole nmds fit."),
    list(quote(predict(drop_part(fit, "points"), usa[1:2, ])), "The fit has no `points`: it is not a whole nmds fit."),
    list(quote(predict(drop_part(fit, "points"))), "The fit has no `points`: it is not a whole nmds fit."),
    list(quote(predict(replace(fit, "reference", list(list(rows = NULL))), usa[1:2, ])), "The fit's `reference` is not whole: it is not a whole nmds fit."),
    list(quote(predict(flat, usa[1:2, ])), "The fit's `points` are not a numeric matrix: it is not a whole nmds fit."),
    list(quote(nmds(usa, start = drop_part(fit, "points"))), "`start` is a fit without its `points`: it is not a whole fit to continue from."),
    list(quote(vegan::stressplot(drop_part(fit, "stress"))), "The fit has no `stress`: it is not a whole nmds fit."),
    list(quote(vegan::goodness(drop_part(fit, "goodness"))), "The fit has no `goodness`: it is not a whole nmds fit."),
    list(quote(text(drop_part(fit, "points"))), "The fit has no `points`: it is not a whole nmds fit."),
    list(quote(ggplot2::autoplot(drop_part(fit, "stress"), view = "shepard")), "The fit has no `stress`: it is not a whole nmds fit."),
    list(quote(print(drop_part(fit, "start"))), "The fit has no `start`: it is not a whole nmds fit."),
    list(quote(nmds_permutation(drop_part(fit, "iterations"))), "The fit has no `iterations`: it is not a whole nmds fit."),
    list(quote(nmds_stability(drop_part(fit, "points"))), "The fit has no `points`: it is not a whole nmds fit.")
  ))
  # A whole fit, after saveRDS(), starts a run and places rows as before.
  path <- withr::local_tempfile(fileext = ".rds")
  saveRDS(fit, path)
  back <- readRDS(path)
  expect_identical(predict(back, usa[1:3, ]), predict(fit, usa[1:3, ]))
  expect_identical(nmds(usa, start = back, tries = 1, progress = FALSE)$points,
                   nmds(usa, start = fit, tries = 1, progress = FALSE)$points)
})

test_that("degenerate answers are refused or come with the warning that says what happened", {
  two <- suppressWarnings(nmds(dist(usa[1:2, ]), k = 1, progress = FALSE))
  expect_refusals(list(
    list(quote(nmds_permutation(two, times = 3, seed = 1)), "The fit's stress is NaN (2 objects, 1 pair): there is no stress for permuted runs to beat.")
  ))
  # Permuted runs without a stress are left out of the p-value and the norm.
  figures <- Quorvel:::permutation_figures
  expect_warning(got <- figures(0.1, c(NaN, 0.05, 0.3, 0.4)), "1 of the 4 permuted runs have no stress (NaN): the p-value and the norm rest on the others.", fixed = TRUE)
  expect_identical(got$p_value, 2 / 4)
  expect_identical(got$mean, mean(c(0.05, 0.3, 0.4)))
  expect_warning(none <- figures(0.1, c(NaN, NaN)), "the p-value and the norm are NA", fixed = TRUE)
  expect_identical(unlist(none), c(p_value = NA_real_, mean = NA_real_, sd = NA_real_))

  # A start on a line, or in a plane in three dimensions, keeps the map there.
  set.seed(2)
  t <- rnorm(50)
  line <- cbind(t, t)
  plane <- cbind(t, rnorm(50), t - 3)
  expect_warned(list(
    list(quote(nmds(usa, start = line, progress = FALSE)), "`start` spreads its points in only 1 of its 2 dimensions (they lie on a line): every move of the run keeps them there but for rounding, so the map may be no better than one in 1 dimension. Spread them in every dimension, or start from \"classical\"."),
    list(quote(nmds(usa, start = plane, progress = FALSE)), "`start` spreads its points in only 2 of its 3 dimensions (they lie in a plane)")
  ))
  kept <- suppressWarnings(nmds(usa, start = line, progress = FALSE))
  d <- svd(scale(kept$points, scale = FALSE))$d
  expect_lt(d[2] / d[1], 1e-6)
  expect_gt(kept$stress, nmds(usa, progress = FALSE)$stress + 0.05)
  expect_silent(nmds(usa, start = cbind(t, rnorm(50)), progress = FALSE))
})

test_that("the stability plots join a run's places to the map by position, not by label", {
  skip_if_not_installed("ggplot2")
  x <- usa[1:14, ]
  rownames(x) <- rep(c("a", "b"), 7)  # nmds() keeps repeated row names
  fit <- nmds(x, seed = 1, tries = 1, progress = FALSE)
  stable <- nmds_stability(fit, seed = 1, progress = FALSE)
  expect_identical(stable$places$label, rownames(x)[stable$places$point])
  view <- Quorvel:::stability_view(stable, c(1L, 2L), NULL)
  expect_identical(view$places$from_x, unname(fit$points[stable$places$point, 1]))
  expect_identical(view$places$from_y, unname(fit$points[stable$places$point, 2]))
  segments <- ggplot2::layer_data(ggplot2::autoplot(stable, dims = c(2, 1)), 1L)
  expect_identical(segments$x, unname(fit$points[stable$places$point, 2]))
  expect_identical(segments$y, unname(fit$points[stable$places$point, 1]))
})

test_that("messages name what went wrong, in the user's terms", {
  fit <- nmds(usa[-(1:2), ], seed = 1, tries = 1, progress = FALSE)
  signed <- nmds(scale(usa), seed = 1, tries = 1, progress = FALSE)
  withr::local_options(Quorvel.threads = "garbage")
  option_words <- "The option `Quorvel.threads` must be \"auto\" or a whole number of at least 1; it is \"garbage\"."
  expect_refusals(list(
    list(quote(nmds(usa, progress = FALSE)), option_words),
    list(quote(nmds(usa, landmarks = 20, progress = FALSE)), option_words),
    list(quote(predict(fit, usa[1:2, ])), option_words),
    list(quote(nmds(usa, threads = "x", progress = FALSE)), "`threads` must be \"auto\" or a whole number of at least 1."),
    list(quote(predict(fit, usa[1:2, c(1, 1:3)], threads = 1)), "`newdata` has columns of the same name ('Murder'), which match no column by name; unname(newdata) places its columns by position."),
    list(quote(plot(signed, display = "species")), "The fit has no species scores: the data have negative values. `sppscores(fit) <- comm` adds those of the community data `comm`.")
  ))
  # A question's run names itself, not an `x` the user never gave: without
  # its first object, this dist has no order.
  star <- as.dist(outer(1:6, 1:6, function(i, j) ifelse(i == 1 | j == 1, 2, 1)))
  star_fit <- nmds(star, seed = 1, tries = 1, threads = 1, progress = FALSE)
  expect_error(withr::with_options(list(Quorvel.threads = 1), nmds_stability(star_fit, seed = 1, progress = FALSE)),
               "^A run of 5 of the fit's objects \\(seed [0-9]+\\) was refused: The dissimilarities of the run's objects are all 1: there is no order for a map to follow\\.$")
  # The argument given wins over the option; unname() places by position.
  expect_identical(nmds(usa, threads = 1, seed = 1, progress = FALSE)$points,
                   withr::with_options(list(Quorvel.threads = 1), nmds(usa, seed = 1, progress = FALSE))$points)
  expect_identical(as.vector(predict(fit, unname(usa[1:2, ]), threads = 1)),
                   as.vector(predict(fit, usa[1:2, ], threads = 1)))

  # A landmark map's warnings are of the whole fit, not of its landmarks' run.
  withr::local_options(Quorvel.fit_warnings = TRUE, Quorvel.threads = 1)
  set.seed(3)
  x <- matrix(rnorm(300 * 3), 300)
  warnings <- character()
  withCallingHandlers(nmds(x, landmarks = 3, seed = 1, progress = FALSE),
                      warning = function(w) {
                        warnings <<- c(warnings, conditionMessage(w))
                        invokeRestart("muffleWarning")
                      })
  expect_identical(warnings, "3 landmarks are few for 2 dimensions: Kruskal and Wish ask for at least 4k + 1 = 9 objects, or many maps fit their order about as well as theirs, into which every other row is placed.")
})

test_that("a worker that died is reported as one, not as an interrupt", {
  skip_on_cran()
  skip_if_not_installed("future.apply")
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  die <- function(i, step) {
    if (i == 1L) tools::pskill(Sys.getpid(), tools::SIGKILL)
    i
  }
  expect_error(Quorvel:::fan_out(1:2, die, list(), steps = 0),
               "A worker of the future plan \\(pid [0-9]+\\) ended before it sent back its work: its process died or was killed")
})

test_that("the memory check counts what is still free under an address-space limit", {
  # 3,000,000 rows under a 2 GB limit with 780 MB in use: 1.2 GB is free.
  free <- Quorvel:::machine_bytes(info = "MemAvailable:   64000000 kB",
                                  limits = "Max address space         2000000000           2000000000           bytes",
                                  status = "VmSize:\t  761719 kB")
  expect_equal(free, 2e9 - 761719 * 1024)
  expect_identical(Quorvel:::machine_bytes(info = "MemAvailable:   1000 kB", limits = character(), status = "VmSize:\t  761719 kB"), 1000 * 1024)
  expect_refusals(list(
    list(quote(Quorvel:::check_memory(3e6, 10, 2, landmarks = 1000L, available = free)), "A map of 3000000 rows with 1000 landmarks needs about 1.9 GB of memory, more than can be had here (1.2 GB).")
  ))
  expect_silent(Quorvel:::check_memory(3e6, 10, 2, landmarks = 1000L, available = 2e9))
})
