# The .Call doors: each request read by name, a result the library builds itself.
request <- function(...) {
  r <- list(n = 5L, k = 2L, iterations = 5L, seed = 1L, metric = "euclidean",
            data = matrix(as.double(1:15), 5), diss = NULL, start = "random", given = NULL,
            control = Quorvel:::run_control(), progress = NULL, every = 0.2, threads = 1L)
  utils::modifyList(r, list(...), keep.null = TRUE)
}
door <- function(r) .Call("nmds_run", r, PACKAGE = "Quorvel")

test_that("a malformed request is an R error that names the field", {
  no_seed <- request()
  no_seed$seed <- NULL
  short_control <- request()
  short_control$control <- list(converge = TRUE)
  cases <- list(
    list(no_seed, "no element `seed`"),
    list(request(start = "sideways"), "`start` is not one of its choices"),
    list(request(metric = 1L), "`metric` is not one of its choices"),
    list(request(k = -1), "`k` must be a whole number"),
    list(request(iterations = 2.5), "`iterations` must be a whole number"),
    list(request(data = NULL), "needs `data`, `sparse` or `diss`"),
    list(request(data = NULL, diss = c(1, 2)), "`diss` must be a double vector of 10"),
    list(request(start = "given"), "`given` must be a double vector of 10"),
    list(short_control, "`control` has no element `window`"),
    list(request(progress = "yes"), "`progress` must be a function"),
    list(request(threads = 0L), "`threads` must be a whole number from 1 to 1024")
  )
  for (case in cases) expect_error(door(case[[1]]), case[[2]], fixed = TRUE)
})

test_that("the door hands back what it measured and leaves R's vectors alone", {
  x <- as.matrix(USArrests)
  run <- door(request(n = nrow(x), data = x))
  expect_identical(run$status, "done")
  expect_equal(run$diss, as.vector(dist(x)), tolerance = 1e-14)
  given <- run$diss
  kept <- given + 0
  again <- door(request(n = nrow(x), data = NULL, diss = given))
  expect_identical(given, kept)
  expect_null(again$diss)
  expect_identical(again$points, run$points)
  expect_named(run, c("status", "points", "goodness", "rank_error", "stress_trace",
                      "polish_trace", "iterations_run", "best_iteration", "ended", "stress",
                      "rho", "diss"))
})

test_that("the progress callback keeps the caller's handlers, and its jumps go on as themselves", {
  x <- as.matrix(USArrests)
  calls <- 0
  failing <- function(phase, done, stress) {
    calls <<- calls + 1
    if (calls == 3) stop("the callback failed")
  }
  expect_error(door(request(n = nrow(x), data = x, progress = failing, every = 0)),
               "the callback failed")
  expect_identical(calls, 3)
  seen <- 0
  run <- withCallingHandlers(
    door(request(n = nrow(x), data = x, progress = function(...) message("step"), every = 0)),
    message = function(m) {
      seen <<- seen + 1
      invokeRestart("muffleMessage")
    })
  expect_identical(run$status, "done")
  expect_gt(seen, 2)
  out <- withRestarts(door(request(n = nrow(x), data = x, every = 0,
                                   progress = function(...) invokeRestart("leave", "left"))),
                      leave = function(v) v)
  expect_identical(out, "left")
  # The session is fit for the next run, with the same bits.
  expect_identical(door(request(n = nrow(x), data = x))$points, run$points)
})

test_that("every other door reads its request by name and names itself in an error", {
  rows <- matrix(as.double(1:12), 4)
  measure <- list(n = 4L, metric = "euclidean", rows = rows, i = c(0L, 2L), j = c(1L, 3L))
  place <- list(n = 3L, k = 2L, metric = "given", points = as.double(1:6), reference = NULL,
                values = c(1, 2, 3), count = 1, threads = 1L, curve_diss = c(0, 4),
                curve_fit = c(0, 4), map_stress = 0.1,
                settings = list(neighbours = 2L, candidates = 2L, trial_steps = 3L,
                                max_steps = 20L, tolerance = 1e-7))
  with <- function(r, ...) {
    fields <- list(...)
    r[names(fields)] <- fields
    r
  }
  cases <- list(
    list("nmds_measure", measure[-5], "nmds_measure: the request has no element `j`"),
    list("nmds_measure", with(measure, metric = "given"), "`metric` is not one of its choices"),
    list("nmds_measure", with(measure, j = c(1L, 4L)), "pair 2 lies outside the 4 rows"),
    list("nmds_measure", with(measure, j = 1L), "`j` must be an integer vector of 2 elements"),
    list("nmds_measure", with(measure, n = 5L), "`rows` must be a double matrix of n rows"),
    list("nmds_isotonic", list(values = 1:3), "nmds_isotonic: `values` must be a double vector"),
    list("nmds_isotonic", 1, "nmds_isotonic: the request must be a list"),
    list("nmds_place", with(place, settings = list(neighbours = 2L)),
         "nmds_place: `settings` has no element `candidates`"),
    list("nmds_place", with(place, reference = rows), "`reference` must be NULL"),
    list("nmds_place", with(place, threads = 0L), "`threads` must be a whole number from 1 to 1024"),
    list("nmds_place", with(place, curve_diss = c(4, 0)), "knots must be finite and ascending"),
    list("nmds_place", with(place, values = c(1, 2)), "`values` must be a double vector of 3")
  )
  for (case in cases) {
    expect_error(.Call(case[[1]], case[[2]], PACKAGE = "Quorvel"), case[[3]], fixed = TRUE)
  }
  out <- .Call("nmds_measure", measure, PACKAGE = "Quorvel")
  expect_identical(out$status, "done")
  expect_equal(out$diss, as.matrix(dist(rows))[cbind(c(1, 3), c(2, 4))], tolerance = 1e-15)
  expect_identical(.Call("nmds_isotonic", list(values = c(3, 1, 2, 5)), PACKAGE = "Quorvel"),
                   list(status = "done", fitted = c(2, 2, 2, 5)))
  placed <- .Call("nmds_place", place, PACKAGE = "Quorvel")
  expect_named(placed, c("status", "points", "stress"))
  expect_length(placed$points, 2L)
})
