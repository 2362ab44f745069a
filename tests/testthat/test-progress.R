# Progress: the estimate of the work left, the tracker's phases and tries on
# a clock of our own, and the cli bar's output where output is dynamic.

steps_left <- Quorvel:::steps_left
control <- Quorvel:::run_control()

# The least stress of a run levelling off as 0.2 + 0.1 exp(-t / 8), and the
# iteration at which the stopping rule (10 iterations, 1 percent) ends it.
levelling <- function(t) 0.2 + 0.1 * exp(-t / 8)
rule_stop <- function(f, window = 10, tolerance = 0.01) {
  t <- window
  while (f(t - window) - f(t) > tolerance * f(t - window)) t <- t + 1
  t
}

test_that("the steps left follow the stopping rule, not the cap", {
  stop_at <- rule_stop(levelling)
  for (every in c(1, 4)) {
    seen <- seq(0, 20, by = every)
    left <- steps_left(seen, levelling(seen), 10, 0.01, 300)
    expect_equal(left, stop_at - 20, tolerance = 0.1, label = paste("reports every", every))
  }
  cases <- list(
    list(name = "too early", steps = 0:12, least = levelling(0:12), want = NA_real_),
    list(name = "at the cap", steps = 0:30, least = levelling(0:30), cap = 30, want = 0),
    list(name = "levelled off", steps = 0:40, least = rep(0.3, 41), want = 0),
    # Improving faster and faster: as many again as taken, within the cap.
    list(name = "not yet slowing", steps = 0:30, least = 0.4 - (0:30)^2 / 1e4, want = 30),
    list(name = "short of the cap", steps = 0:30, least = 0.4 - (0:30)^2 / 1e4, cap = 40,
         want = 10),
    list(name = "no stress", steps = 0:30, least = rep(NaN, 31), want = NA_real_)
  )
  for (case in cases) {
    expect_identical(steps_left(case$steps, case$least, 10, 0.01, case$cap %||% 300),
                     case$want, label = case$name)
  }
})

# A clock the test moves by hand.
manual_clock <- function() {
  now <- 0
  list(clock = function() now, move = function(by) now <<- now + by)
}

# Reports of one try: the start, then an iteration every 0.1 s.
feed_iterations <- function(tracker, time, iterations, stress = levelling) {
  tracker$note(0L, 0, NaN)
  for (t in iterations) {
    time$move(0.1)
    tracker$note(1L, t, stress(t))
  }
}

test_that("the tracker estimates the time left from the work left, across tries", {
  time <- manual_clock()
  tracker <- Quorvel:::progress_tracker(3L, 300L, control, time$clock)
  tracker$begin(1L)
  tracker$note(0L, 0, NaN)
  first <- tracker$status()
  expect_identical(first[c("try", "phase")], list(try = 1L, phase = 0L))
  expect_identical(first$eta, NA_real_)
  feed_iterations(tracker, time, 0:20)
  st <- tracker$status()
  # The iterations left by the rule and 25 iterations' time for the polish,
  # then two more tries as long as this one is taken to be.
  this_try <- (rule_stop(levelling, control$window, control$tolerance) - 20) * 0.1 + 2.5
  expect_equal(st$eta, this_try + 2 * (2.1 + this_try), tolerance = 0.1)
  expect_identical(st$stress, levelling(20))
  # The first try took 5 s in all; the second is taken to be as long.
  time$move(5 - 2.1)
  tracker$begin(2L)
  time$move(1)
  tracker$note(0L, 0, NaN)
  expect_equal(tracker$status()$eta, 4 + 5)
  expect_equal(tracker$status()$fraction, 6 / 15)
})

test_that("the tracker names the polish and counts its steps", {
  time <- manual_clock()
  tracker <- Quorvel:::progress_tracker(1L, 300L, control, time$clock)
  tracker$begin(1L)
  # Every iteration reported: the stopping rule can be seen to hold.
  stop_at <- rule_stop(levelling, control$window, control$tolerance)
  feed_iterations(tracker, time, 0:(stop_at - 1))
  expect_identical(tracker$status()$phase, 1L)
  time$move(0.1)
  tracker$note(1L, stop_at, levelling(stop_at))
  expect_identical(tracker$status()$phase, 2L)
  expect_match(Quorvel:::status_words(tracker$status()), "| polishing | stress", fixed = TRUE)
  # A report of the polish, where the library sends one.
  time$move(0.2)
  tracker$note(2L, 7, 0.15)
  st <- tracker$status()
  expect_identical(st[c("phase", "done", "stress")], list(phase = 2L, done = 7, stress = 0.15))
  expect_match(Quorvel:::status_words(st), "polishing, step 7 | stress 0.1500", fixed = TRUE)
  # Reports that skip iterations cannot tell the end of the phase.
  sparse <- Quorvel:::progress_tracker(1L, 300L, control, time$clock)
  sparse$begin(1L)
  feed_iterations(sparse, time, seq(0, stop_at + 8, by = 4))
  expect_identical(sparse$status()$phase, 1L)
})

test_that("a status reads as one line, the time left first", {
  st <- list(try = 2L, tries = 5L, phase = 1L, done = 45, stress = 0.12345, eta = 72.4)
  expect_identical(Quorvel:::status_words(st),
                   "about 1m 12s left | try 2/5 | iteration 45 | stress 0.1235")
  st[c("tries", "phase", "stress", "eta")] <- list(1L, 0L, NA_real_, NA_real_)
  expect_identical(Quorvel:::status_words(st), "time left unknown | starting")
})

# What a bar writes where output is dynamic, shown at once.
local_dynamic <- function(.env = parent.frame()) {
  withr::local_options(cli.dynamic = TRUE, cli.progress_show_after = 0, cli.num_colors = 1,
                       .local_envir = .env)
}

test_that("the bar of a run is cleared at its end and after an interrupt", {
  skip_on_cran()
  local_dynamic()
  out <- capture.output(
    fit <- nmds(matrix(rnorm(400 * 3), 400), tries = 2, iterations = 40, progress = TRUE),
    type = "message")
  out <- paste(out, collapse = "\n")
  expect_match(out, "try 2/2", fixed = TRUE)
  # The last frame is blanked and the cursor is back at the start of the line.
  expect_match(out, "\r +\r$")
  # A run stopped by an interrupt (here the time limit, which the library
  # meets where it checks for Ctrl-C) takes its bar with it: the next run's
  # output shows its own bar only.
  x <- matrix(rnorm(1500 * 3), 1500)
  stopped <- capture.output(type = "message", r <- tryCatch({
    setTimeLimit(elapsed = 1, transient = TRUE)
    nmds(x, tries = 3, iterations = 1e6, converge = FALSE, progress = TRUE)
  }, interrupt = function(e) "interrupted", error = function(e) conditionMessage(e)))
  setTimeLimit()
  # The limit meets the run either where it checks for Ctrl-C (an interrupt)
  # or inside the bar's callback, whose error goes on as itself.
  expect_true(r %in% c("interrupted", "reached elapsed time limit"), label = r)
  stopped <- paste(stopped, collapse = "\n")
  expect_match(stopped, "try 1/3", fixed = TRUE)
  expect_false(grepl("try", sub(".*\r +\r", "", stopped)))
  after <- capture.output(invisible(nmds(USArrests, tries = 1, iterations = 5, progress = TRUE)),
                          type = "message")
  expect_match(paste(after, collapse = ""), "starting", fixed = TRUE)
  expect_false(any(grepl("/3", after, fixed = TRUE)))
})

test_that("under a multisession plan a progressr bar moves with each try's iterations", {
  skip_on_cran()
  skip_if_not_installed("future.apply")
  skip_if_not_installed("progressr")
  set.seed(1)
  x <- matrix(rnorm(1500 * 5), 1500)
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  withr::local_options(progressr.enable = TRUE)
  seen <- new.env()
  seen$messages <- character()
  handler <- progressr::make_progression_handler("recording", reporter = list(
    initiate = function(config, state, progression, ...) seen$total <- config$max_steps,
    update = function(config, state, progression, ...) {
      seen$steps <- state$step
      seen$messages <- c(seen$messages, paste(state$message, collapse = ""))
    }
  ))
  fit <- progressr::with_progress(nmds(x, tries = 3, seed = 1, progress = FALSE),
                                  handlers = handler)
  # Words only a running try sends, and every step in the end.
  expect_true(any(grepl("^try [1-3]: .*iteration [0-9]+ \\| stress", seen$messages)))
  expect_identical(c(seen$steps, seen$total), c(300, 300))
  expect_identical(fit$tries_stress, nmds(x, tries = 3, seed = 1, progress = FALSE)$tries_stress)
})

test_that("a landmark map shows one bar through the landmarks' run and the placing", {
  skip_on_cran()
  local_dynamic()
  withr::local_options(cli.width = 200)
  set.seed(2)
  x <- matrix(rnorm(3000 * 3), 3000)
  out <- capture.output(type = "message",
                        fit <- nmds(x, landmarks = 300, seed = 1, progress = TRUE))
  out <- paste(out, collapse = "\n")
  expect_match(out, "| try 1/5 | starting | the landmarks' map", fixed = TRUE)
  expect_match(out, "placing rows: 1,000 of 2,700", fixed = TRUE)
  expect_match(out, "placing rows: 2,700 of 2,700", fixed = TRUE)
  # The time left is known while the rows are placed, and the bar goes at the end.
  expect_match(out, "about [0-9]+s left \\| placing rows: 2,000")
  expect_match(out, "\r +\r$")
  # The same map as without a bar: smaller chunks change no bit.
  expect_identical(fit$points, nmds(x, landmarks = 300, seed = 1, progress = FALSE)$points)
})

test_that("a bar interrupted takes the line R writes below it along", {
  local_dynamic()
  withr::local_options(cli.ansi = TRUE)
  interrupt <- structure(class = c("interrupt", "condition"), list(message = "", call = NULL))
  for (make in c("line", "runs")) {
    bar <- if (make == "line") Quorvel:::bar_line() else Quorvel:::runs_bar(TRUE, 2L, "runs")
    out <- capture.output(type = "message", {
      if (make == "line") bar$draw(list(fraction = 0.5), words = "halfway") else bar$step()
      try(bar$watch(signalCondition(interrupt)), silent = TRUE)
      bar$done()
    })
    expect_match(paste(out, collapse = ""), "\033[1A\r\033[2K", fixed = TRUE, label = make)
    # Ended without an interrupt, it clears its own line only.
    out <- capture.output(type = "message", {
      bar <- if (make == "line") Quorvel:::bar_line() else Quorvel:::runs_bar(TRUE, 2L, "runs")
      if (make == "line") bar$draw(list(fraction = 0.5), words = "halfway") else bar$step()
      bar$done()
    })
    expect_false(grepl("\033[1A", paste(out, collapse = ""), fixed = TRUE), label = make)
  }
})
