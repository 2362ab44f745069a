test_that("the plain run through nmds() carries the .C routine's bits", {
  x <- iris_x
  x[c(3, 40), 2] <- NA
  for (case in list(list(k = 2L, dissimilarity = "euclidean", seed = 5L),
                    list(k = 3L, dissimilarity = "pearson", seed = 0L),
                    list(k = 1L, dissimilarity = "euclidean", seed = .Machine$integer.max))) {
    fit <- plain_nmds(x, k = case$k, dissimilarity = case$dissimilarity, iterations = 40,
                      seed = case$seed)
    expect_identical(unname(fit$points),
                     matrix(plain_run(x, case$k, 40L, case$seed, case$dissimilarity), ncol = case$k))
    expect_identical(fit$seed, case$seed)
    expect_length(fit$rank_error, 40L)
    expect_length(fit$stress_trace, 41L)
  }
  expect_identical(dimnames(fit$points), list(rownames(x), "NMDS1"))
})

test_that("given dissimilarities run the same schedule as measured ones", {
  measured <- plain_nmds(iris_x, iterations = 30, seed = 3)
  expect_s3_class(measured$diss, "dist")
  given <- plain_nmds(measured$diss, iterations = 30, seed = 3)
  expect_identical(given$points, measured$points)
  expect_identical(given$rank_error, measured$rank_error)
  expect_identical(given$dissimilarity, "given")

  # Labels become row names; NA ranks last and is left out of the figures.
  d <- eurodist
  d[c(5, 17)] <- NA
  fit <- nmds(d, progress = FALSE)
  expect_identical(rownames(fit$points), labels(eurodist))
  ref <- reference_figures(d, fit$points)
  expect_equal(fit$stress, ref$stress, tolerance = 1e-9)
  expect_equal(fit$rho, ref$rho, tolerance = 1e-9)
})

test_that("the fit figures agree with an independent computation", {
  cases <- list(iris = dist(iris_x), tied = dist(round(iris_x)),
                pearson = NULL)
  for (name in names(cases)) {
    fit <- if (name == "pearson") nmds(USArrests, dissimilarity = "pearson", progress = FALSE)
           else nmds(cases[[name]], progress = FALSE)
    ref <- reference_figures(fit$diss, fit$points)
    expect_equal(fit$stress, ref$stress, tolerance = 1e-9, label = name)
    expect_equal(fit$rho, ref$rho, tolerance = 1e-9, label = name)
    expect_equal(sum(fit$goodness^2), fit$stress^2, tolerance = 1e-9, label = name)
  }
  # Without ties the primary approach is MASS's fit.
  set.seed(3)
  x <- matrix(rnorm(240), 60)
  fit <- nmds(x, progress = FALSE)
  sh <- MASS::Shepard(dist(x), fit$points)
  expect_equal(fit$stress, sqrt(sum((sh$y - sh$yf)^2) / sum(sh$y^2)), tolerance = 1e-9)
})

test_that("a converged run keeps its best configuration, the bits of a shorter run", {
  fit <- nmds(scale(state.x77), tries = 1, polish = FALSE, rotate = FALSE, progress = FALSE)
  expect_identical(fit$ended, "converged")
  expect_lt(fit$iterations_run, 300L)
  expect_identical(fit$best_iteration, which.min(fit$stress_trace) - 1L)
  expect_equal(fit$stress, min(fit$stress_trace), tolerance = 1e-12)
  short <- nmds(scale(state.x77), converge = FALSE, iterations = fit$best_iteration,
                polish = FALSE, rotate = FALSE, progress = FALSE)
  expect_identical(short$points, fit$points)
  # Without the stopping rule the trace samples every tenth iteration.
  sampled <- !is.na(short$stress_trace)
  expect_identical(which(sampled) - 1L, c(seq(0L, fit$best_iteration - 1L, by = 10L),
                                          fit$best_iteration))
  expect_identical(short$stress_trace[sampled], fit$stress_trace[sampled])
})

test_that("the default map of standardized data is not degenerate", {
  # Before the classical start, this set came out with one row far out and
  # the rest in a blob, at twice isoMDS's stress.
  x <- scale(state.x77)
  fit <- nmds(x, progress = FALSE)
  iso <- MASS::isoMDS(dist(x), trace = FALSE)
  expect_lt(fit$stress, 1.01 * reference_figures(dist(x), iso$points)$stress)
  expect_lt(spread_ratio(fit$points), 1.5 * spread_ratio(iso$points))
})

test_that("the classical start is classical scaling", {
  start_of <- function(x, ...) {
    unname(nmds(x, iterations = 0, converge = FALSE, polish = FALSE, rotate = FALSE,
                progress = FALSE, ...)$points)
  }
  normalized <- function(p) {
    p <- scale(p, scale = FALSE)
    p / sum(sqrt(rowSums(p^2)))
  }
  same_up_to_sign <- function(a, b) {
    signs <- sign(colSums(a * b))
    max(abs(a - sweep(b, 2, signs, `*`))) / max(abs(a))
  }
  x <- scale(iris_x)
  expect_lt(same_up_to_sign(start_of(x), normalized(cmdscale(dist(x), 2))), 1e-6)
  expect_lt(same_up_to_sign(start_of(dist(x)), normalized(cmdscale(dist(x), 2))), 1e-6)
  expect_lt(same_up_to_sign(start_of(eurodist), normalized(cmdscale(eurodist, 2))), 1e-6)
  expect_identical(start_of(eurodist), start_of(eurodist))
})

test_that("the polish lowers stress and never raises it", {
  skip_if_not_installed("vegan")
  data(list = c("varespec", "dune"), package = "vegan", envir = environment())
  for (d in list(vegan::vegdist(varespec), vegan::vegdist(dune))) {
    raw <- nmds(d, polish = FALSE, tries = 1, progress = FALSE)
    polished <- nmds(d, tries = 1, progress = FALSE)
    expect_lt(polished$stress, raw$stress)
    expect_equal(polished$polish_trace[1], raw$stress, tolerance = 1e-9)
    expect_lte(polished$stress, min(polished$polish_trace) + 1e-12)
  }
})

test_that("a given start is where the run begins", {
  start <- matrix(c(seq_len(50), (seq_len(50) * 7) %% 11), 50)
  fit <- nmds(USArrests, start = start, iterations = 0, converge = FALSE, polish = FALSE,
              rotate = FALSE, progress = FALSE)
  centred <- sweep(start, 2, colMeans(start))
  expect_equal(unname(fit$points), centred / sum(sqrt(rowSums(centred^2))), tolerance = 1e-14)
  expect_identical(fit$start, "given")
  # A fit continues: its points are the start, k comes with them.
  first <- nmds(USArrests, k = 3, progress = FALSE)
  more <- nmds(USArrests, start = first, polish = FALSE, progress = FALSE)
  expect_identical(ncol(more$points), 3L)
  expect_lt(more$stress_trace[1], 1.01 * first$stress)
})

test_that("rotation turns the map to principal axes and keeps the figures", {
  raw <- nmds(USArrests, rotate = FALSE, seed = 1, progress = FALSE)
  turned <- nmds(USArrests, seed = 1, progress = FALSE)
  expect_identical(turned$stress, raw$stress)
  p <- turned$points
  expect_lt(max(abs(colMeans(p))), 1e-12)
  expect_lt(abs(cov(p)[1, 2]), 1e-10)
  expect_gt(var(p[, 1]), var(p[, 2]))
  expect_equal(mean(rowSums(p^2)), 1, tolerance = 1e-12)
  ratio <- as.vector(dist(p)) / as.vector(dist(raw$points))
  expect_lt(diff(range(ratio)) / mean(ratio), 1e-9)
})

test_that("set.seed() reproduces a run with a drawn seed", {
  set.seed(42)
  a <- nmds(USArrests, start = "random", iterations = 10, progress = FALSE)
  set.seed(42)
  b <- nmds(USArrests, start = "random", iterations = 10, progress = FALSE)
  expect_identical(a$points, b$points)
  expect_identical(nmds(USArrests, iterations = 10, seed = a$seed, start = a$start,
                        progress = FALSE)$points, a$points)
})

test_that("tries start from classical scaling, then from draws, and keep the best", {
  fit <- nmds(USArrests, iterations = 30, seed = 100, tries = 4, progress = FALSE)
  expect_identical(names(fit$tries_stress), as.character(100:103))
  expect_identical(fit$stress, min(fit$tries_stress))
  kept <- which.min(fit$tries_stress)
  expect_identical(fit$seed, 99L + unname(kept))
  expect_identical(fit$start, if (kept == 1L) "classical" else "random")
  # A later try went from its draw straight to the polish.
  again <- nmds(USArrests, iterations = if (kept == 1L) 30 else 0, seed = fit$seed,
                start = fit$start, tries = 1, progress = FALSE)
  expect_identical(again$points, fit$points)
  expect_identical(fit$near_best, sum(fit$tries_stress <= fit$stress * 1.01))
  # Tries after the first run on the dissimilarities the first measured: from
  # the same draws, they match the tries of those dissimilarities given.
  given <- nmds(fit$diss, iterations = 30, seed = 100, tries = 4, progress = FALSE)
  expect_identical(given$tries_stress[-1], fit$tries_stress[-1])
  expect_named(fit, c("points", "stress", "rho", "goodness", "diss", "dissimilarity",
                      "diss_method", "tie_digits", "model", "threshold", "ties",
                      "stress_formula", "weights", "species", "species_note", "reference",
                      "rank_error",
                      "stress_trace", "polish_trace", "ended", "iterations_run",
                      "best_iteration", "seed", "start", "iterations", "converge", "polish",
                      "rotate", "tries", "tries_stress", "near_best", "repeats", "runner_up", "tries_most",
                      "tries_ended", "converged", "ndim", "nobj", "distance", "call"))
})

test_that("missing values and logical columns are accepted", {
  aq <- airquality[1:40, 1:4]
  fit <- nmds(aq, progress = FALSE)
  expect_false(anyNA(fit$points))
  df <- data.frame(a = c(1, 2, 3, 5), b = c(TRUE, FALSE, TRUE, TRUE), c = 4:1)
  expect_identical(plain_nmds(df, k = 1, iterations = 5, seed = 1)$points[, 1],
                   plain_run(cbind(c(1, 2, 3, 5), c(1, 0, 1, 1), 4:1), 1L, 5L, 1L))
})

test_that("undefined Pearson rows are named in one warning", {
  x <- as.matrix(USArrests[1:10, ])
  x[3, ] <- 5
  x[7, -1] <- NA
  expect_warning(fit <- nmds(x, dissimilarity = "pearson", progress = FALSE),
                 "undefined for rows 'Arizona' and 'Connecticut'", fixed = TRUE)
  expect_false(anyNA(fit$points))
  expect_true(is.finite(fit$stress))
})

test_that("a run whose memory cannot be had ends in an R error and the session lives", {
  skip_on_cran()
  skip_if(nzchar(Sys.getenv("QUORVEL_SANITIZED")), "address space limits break the sanitizer")
  skip_if_not(nzchar(Sys.which("bash")))
  # 20000 rows need about 8 GB; the child R may map 3 GB, and the check
  # beforehand is told it has more, so that the library meets the limit.
  script <- tempfile(fileext = ".R")
  writeLines(c(
    'library(Quorvel)',
    'assignInNamespace("machine_bytes", function() 1e12, "Quorvel")',
    'x <- matrix(seq_len(40000) %% 97, 20000)',
    'r <- tryCatch(nmds(x, iterations = 1, progress = FALSE), error = conditionMessage)',
    'cat(r, "\\n")',
    'cat("still alive\\n")'), script)
  lib <- dirname(system.file(package = "Quorvel"))
  out <- system2("bash", c("-c", shQuote(sprintf(
    "ulimit -v 3000000; R_LIBS=%s Rscript --vanilla %s 2>&1", shQuote(lib), shQuote(script)))),
    stdout = TRUE)
  expect_match(paste(out, collapse = "\n"),
               "could not allocate the memory for an embedding of 20000 rows (about", fixed = TRUE)
  expect_true("still alive" %in% trimws(out))
  # Without the pretence, the check beforehand sees the limit.
  writeLines(c('library(Quorvel)', 'x <- matrix(seq_len(40000) %% 97, 20000)',
               'cat(tryCatch(nmds(x), error = conditionMessage), "\\n")'), script)
  out <- system2("bash", c("-c", shQuote(sprintf(
    "ulimit -v 3000000; R_LIBS=%s Rscript --vanilla %s 2>&1", shQuote(lib), shQuote(script)))),
    stdout = TRUE)
  expect_match(paste(out, collapse = "\n"), "more than can be had here", fixed = TRUE)
})
