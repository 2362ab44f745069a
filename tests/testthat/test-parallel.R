# Tries 2.. run as futures under a parallel future::plan(). Their seeds are
# fixed, so a plan may change where they run but never a bit of the result.
# The workers load the installed package, as the tests use it.

skip_if_not_installed("future.apply")

# Sets a plan for the calling test and puts the old one back after it.
local_plan <- function(..., .env = parent.frame()) {
  old <- future::plan(...)
  withr::defer(future::plan(old), envir = .env)
}

# Counts the progressr updates that reach the calling session.
counting_handler <- function(env) {
  progressr::make_progression_handler("counting", reporter = list(
    initiate = function(config, state, progression, ...) env$total <- config$max_steps,
    update = function(config, state, progression, ...) env$steps <- state$step
  ))
}

# Data with NA (a worker may get only the measured dissimilarities) and a
# given dist. Every try's stress is compared to the bit, the workers' tries
# among them; at these seeds the try kept was one of theirs when written.
# The NA stay out of the last column, so every pair of rows shares one.
parallel_cases <- local({
  set.seed(3)
  x <- matrix(rnorm(40 * 5), 40)
  x[sample(40 * 4, 20)] <- NA
  list(
    data = list(x = x, seed = 2L),
    dist = list(x = eurodist, seed = 5L)
  )
})

test_that("tries under a multisession plan give the bits of the sequential plan", {
  skip_on_cran()
  skip_if_not_installed("progressr")
  sequential <- lapply(parallel_cases, function(case) {
    nmds(case$x, tries = 4, seed = case$seed, progress = FALSE)
  })
  local_plan(future::multisession, workers = 2)
  withr::local_options(progressr.enable = TRUE)
  for (name in names(parallel_cases)) {
    case <- parallel_cases[[name]]
    seen <- new.env()
    fit <- progressr::with_progress(
      nmds(case$x, tries = 4, seed = case$seed, progress = FALSE),
      handlers = counting_handler(seen)
    )
    base <- sequential[[name]]
    # Every update arrives, and there is one at least for each of tries 2 to
    # 4: they went through the futures (the first may run here or there).
    expect_equal(seen$steps, seen$total, label = name)
    expect_gte(seen$steps, 3, label = name)
    for (part in c("points", "tries_stress", "seed", "start", "stress", "rho", "goodness",
                   "near_best", "repeats")) {
      expect_identical(fit[[part]], base[[part]], label = paste(name, part))
    }
    expect_identical(fit[names(fit) != "call"], base[names(base) != "call"], label = name)
  }
})

test_that("progress through progressr neither fails nor changes the fit", {
  skip_on_cran()
  skip_if_not_installed("progressr")
  case <- parallel_cases$dist
  base <- nmds(case$x, tries = 3, seed = case$seed, progress = FALSE)
  local_plan(future::multisession, workers = 2)
  # Quiet handlers, enabled or not, and progress = TRUE for the first try's bar.
  for (enable in c(TRUE, FALSE)) {
    fit <- progressr::with_progress(
      nmds(case$x, tries = 3, seed = case$seed, progress = TRUE),
      handlers = progressr::handler_void(), enable = enable
    )
    expect_identical(fit$points, base$points)
    expect_identical(fit$tries_stress, base$tries_stress)
  }
  # No progressr handler at all; and one try, which runs here and makes no futures.
  expect_identical(nmds(case$x, tries = 3, seed = case$seed, progress = FALSE)$points,
                   base$points)
  seen <- new.env()
  one <- progressr::with_progress(nmds(case$x, tries = 1, seed = case$seed, progress = FALSE),
                                  handlers = counting_handler(seen), enable = TRUE)
  expect_null(seen$steps)
  expect_identical(one$tries_stress, base$tries_stress[1])
})

test_that("the memory check counts the runs a plan holds at once on this machine", {
  skip_on_cran()
  local_plan(future::sequential)
  expect_identical(Quorvel:::local_runs(), 1L)
  local_plan(future::multisession, workers = 2)
  expect_identical(Quorvel:::local_runs(), 3L)
})
