# Progress of long runs. A tracker follows the reports of the library (the
# phase, the steps done, the stress) and the tries of a call, and estimates
# the time left from the work left: the iterations the stopping rule will
# still take, judged from how fast the least stress is levelling off, and
# not the cap. The session draws it as one cli bar for the whole call; a
# future (a try under a parallel plan) sends its share through progressr.

# The clock of the trackers, in seconds.
elapsed_now <- function() proc.time()[["elapsed"]]

#' Steps left before a stopping rule ends a phase
#'
#' The rule stops at the first step whose least stress is less than
#' `tolerance` (relative) below that of `window` steps before. The least
#' stress is taken to level off as L + A exp(-t / tau), fitted through its
#' values at three evenly spaced steps ending at the last one seen; the
#' reports may skip steps, so the spacing is at least twice theirs and the
#' least stress between two reports is read off the line joining them.
#' @param steps,least The steps seen, ascending, and the least stress by
#'   each.
#' @param cap The most steps the phase may take.
#' @return The steps left (0 to `cap` less the last step), or `NA` while it
#'   is too early to tell.
#' @noRd
steps_left <- function(steps, least, window, tolerance, cap) {
  seen <- length(steps)
  if (!seen) return(NA_real_)
  d <- steps[seen]
  room <- max(cap - d, 0)
  if (room == 0) return(0)
  spacing <- if (seen > 1L) (d - steps[1L]) / (seen - 1L) else Inf
  h <- max(window, ceiling(2 * spacing))
  if (d - 2 * h < steps[1L]) return(NA_real_)
  if (anyNA(least)) return(NA_real_)
  at <- function(s) stats::approx(steps, least, xout = s, ties = "ordered")$y
  early <- at(d - 2 * h) - at(d - h)
  late <- at(d - h) - least[seen]
  if (!is.finite(early) || !is.finite(late)) return(NA_real_)
  if (late <= 0) return(0)
  # Not levelling off yet: guess as many steps again as have been taken.
  if (early <= late) return(min(room, max(window, d)))
  q <- late / early                      # exp(-h / tau)
  excess <- late * q / (1 - q)           # A exp(-d / tau), the improvement still to come
  floor_stress <- least[seen] - excess
  grow <- q^(-window / h)                # exp(window / tau)
  if (grow * (1 - tolerance) <= 1) return(0)
  if (floor_stress <= 0) return(room)
  stop_excess <- tolerance * floor_stress / (grow * (1 - tolerance) - 1)
  if (excess <= stop_excess) return(0)
  min(room, h * log(excess / stop_excess) / -log(q))
}

#' Follow the tries of one call
#'
#' `begin(t)` starts try `t` (ending the one before), `note()` takes a report
#' of the library and `status()` says where the call stands: the try and its
#' phase, the steps and the stress, the seconds left (`NA` while unknown) and
#' the share of the call done. The polish reports every step; until its
#' first report, a try's last stretch after its last iteration report is
#' taken as long as the earlier tries' were, or 25 iterations' time
#' (bench/progress.R), and from then on it is judged from the polish's own
#' steps and stopping rule.
#' @noRd
progress_tracker <- function(tries, iterations, control, clock = elapsed_now) {
  s <- new.env(parent = emptyenv())
  s$began <- clock()
  s$durations <- numeric()
  s$tails <- numeric()
  s$t <- 0L

  begin <- function(t) {
    now <- clock()
    if (s$t > 0L) end_try(now)
    s$t <- t
    s$try_began <- now
    s$phase <- 0L
    s$done <- 0
    s$stress <- NA_real_
    s$iter <- list(steps = numeric(), least = numeric(), times = numeric())
    s$polish <- list(steps = numeric(), least = numeric(), times = numeric())
    invisible()
  }

  end_try <- function(now) {
    s$durations <- c(s$durations, now - s$try_began)
    last <- s$iter$times
    if (length(last)) s$tails <- c(s$tails, now - last[length(last)])
  }

  # Keeps the least stress seen so far in the phase's record.
  record <- function(track, done, stress, now) {
    n <- length(track$least)
    least <- if (n && !is.na(track$least[n]) && !(stress < track$least[n])) track$least[n]
             else stress
    list(steps = c(track$steps, done), least = c(track$least, least), times = c(track$times, now))
  }

  note <- function(phase, done, stress) {
    now <- clock()
    s$phase <- phase
    s$done <- done
    if (!is.na(stress)) s$stress <- stress
    if (phase == 1L) s$iter <- record(s$iter, done, stress, now)
    if (phase == 2L) s$polish <- record(s$polish, done, stress, now)
    invisible()
  }

  per_step <- function(track) {
    n <- length(track$steps)
    if (n < 2L || track$steps[n] <= track$steps[1L]) return(NA_real_)
    (track$times[n] - track$times[1L]) / (track$steps[n] - track$steps[1L])
  }

  # The iteration phase ended at the last report: the cap was reached, or
  # the stopping rule holds there, which can be told only when every
  # iteration was reported (the first, right after the start's report, may
  # fall to the library's rate limit).
  iterations_ended <- function() {
    steps <- s$iter$steps
    n <- length(steps)
    if (!n) return(FALSE)
    d <- steps[n]
    if (d >= iterations) return(TRUE)
    w <- control$window
    if (!control$converge || d < w + steps[1L] || steps[1L] > 1 ||
        !all(diff(steps) == 1)) return(FALSE)
    before <- s$iter$least[match(d - w, steps)]
    !(before - s$iter$least[n] > control$tolerance * before)
  }

  # Seconds left in the current try, or NA.
  try_left <- function(now) {
    in_try <- now - s$try_began
    if (s$phase == 0L || !length(s$iter$steps)) {
      if (!length(s$durations)) return(NA_real_)
      return(max(mean(s$durations) - in_try, 0))
    }
    spi <- per_step(s$iter)
    tail_seconds <- function() {
      if (!control$polish) return(0)
      if (length(s$tails)) return(mean(s$tails))
      25 * spi
    }
    if (s$phase == 2L) {
      last <- s$polish$steps[length(s$polish$steps)]
      steps <- steps_left(s$polish$steps, s$polish$least, control$polish_window,
                          control$polish_tolerance, control$polish_steps)
      if (is.na(steps)) {
        steps <- min(control$polish_steps - last, max(control$polish_window, last))
      }
      sps <- per_step(s$polish)
      if (is.na(sps)) sps <- 0.4 * spi  # measured: a step costs about 0.4 of an iteration
      return(steps * sps)
    }
    last <- s$iter$steps[length(s$iter$steps)]
    steps <- if (iterations_ended()) 0
             else if (!control$converge) iterations - last
             else steps_left(s$iter$steps, s$iter$least, control$window, control$tolerance,
                             iterations)
    # Too early to tell: as many again as taken, at least a window's worth.
    if (is.na(steps)) steps <- min(iterations - last, max(control$window, last))
    since <- now - s$iter$times[length(s$iter$times)]
    left <- steps * spi + tail_seconds()
    if (steps == 0 && !is.na(left)) left <- max(left - since, 0)
    left
  }

  status <- function() {
    now <- clock()
    left <- try_left(now)
    eta <- left
    if (s$t < tries) {
      per_try <- if (length(s$durations)) mean(s$durations) else now - s$try_began + left
      eta <- eta + (tries - s$t) * per_try
    }
    spent <- now - s$began
    fraction <- if (is.na(eta)) (s$t - 1) / tries else spent / (spent + eta)
    # The iterations have ended and the polish has not reported its first
    # step yet: it is polishing, at a step not known.
    ended <- s$phase == 1L && control$polish && iterations_ended()
    list(try = s$t, tries = tries, phase = if (ended) 2L else s$phase,
         done = if (ended) 0 else s$done,
         stress = s$stress, eta = eta, fraction = min(max(fraction, 0), 1))
  }

  list(begin = begin, note = note, status = status)
}

# One line of a status, the time left first, where a narrow console cuts
# least: "about 12s left | try 2/5 | iteration 45 | stress 0.1234".
status_words <- function(st) {
  phase <- switch(st$phase + 1L, "starting",
                  sprintf("iteration %d", as.integer(st$done)),
                  if (st$done > 0) sprintf("polishing, step %d", as.integer(st$done))
                  else "polishing")
  paste(c(if (is.na(st$eta)) "time left unknown" else paste("about", seconds_words(st$eta), "left"),
          if (st$tries > 1L) sprintf("try %d/%d", st$try, st$tries), phase,
          if (!is.na(st$stress)) sprintf("stress %.4f", st$stress)),
        collapse = " | ")
}

seconds_words <- function(x) {
  x <- round(x)
  if (x < 1) return("1s")
  if (x < 60) return(sprintf("%ds", x))
  if (x < 3600) return(sprintf("%dm %02ds", x %/% 60, x %% 60))
  sprintf("%dh %02dm", x %/% 3600, (x %% 3600) %/% 60)
}

# The bar of one nmds() call in this session: `try(t)` begins try `t` and
# gives the callback its native run reports to; `watch(expr)` runs the
# call's work, noting an interrupt; `done()` clears the bar.
# cli shows it only where output is dynamic; it draws at every report.
# The caller runs `done()` on exit, so the bar also goes at an error or an
# interrupt and cannot come back in the next run; cli's own closing is off,
# as the bar is made inside the library's callback, where no R frame of the
# caller is on the stack.
progress_bar <- function(show, tries, iterations, control, clock = elapsed_now) {
  if (!show) return(no_bar)
  tracker <- progress_tracker(tries, iterations, control, clock)
  line <- bar_line()
  list(
    try = function(t) {
      tracker$begin(t)
      function(phase, done, stress) {
        tracker$note(phase, done, stress)
        line$draw(tracker$status())
      }
    },
    watch = line$watch,
    done = line$done
  )
}

# What a call makes when it shows no bar.
no_bar <- list(try = function(t) NULL, watch = function(expr) expr,
               done = function() invisible())

# One cli bar of the session: `draw(st)` shows a status of a tracker (with
# `words`, the line status_words() makes of it, unless given); `watch(expr)`
# runs `expr` and notes an interrupt; `done()` clears the bar. At Ctrl-C, R
# writes a new line below the bar before any exit handler runs, so the bar
# would stay above the prompt: where the terminal takes ANSI controls,
# done() goes up a line and clears that one too.
bar_line <- function() {
  bar <- NULL
  interrupted <- FALSE
  list(
    draw = function(st, words = status_words(st)) {
      if (is.null(bar)) {
        bar <<- cli::cli_progress_bar(total = 1000, clear = TRUE, .auto_close = FALSE,
                                      extra = list(words = ""),
                                      format = "{cli::pb_bar} {cli::pb_extra$words}")
      }
      # The library calls at most every 0.2 s: each call may draw. A full
      # bar would close itself, which done() does.
      cli::cli_progress_update(id = bar, set = min(999, round(1000 * st$fraction)), force = TRUE,
                               extra = list(words = words))
    },
    watch = function(expr) {
      withCallingHandlers(expr, interrupt = function(e) interrupted <<- TRUE)
    },
    done = function() {
      if (!is.null(bar)) {
        cli::cli_progress_done(id = bar)
        if (interrupted && cli::is_ansi_tty(stderr())) cat("\033[1A\r\033[2K", file = stderr())
      }
      bar <<- NULL
      interrupted <<- FALSE
      invisible()
    }
  )
}

# Placing a row into a landmark map costs about this many seconds for each
# landmark on one thread (bench/placement.R: 0.95 ms a row into a map of
# 1000), until the first rows placed tell.
place_seconds_per_landmark <- 1e-6

# The bar of a landmark map, one for the whole call: the landmarks' own run
# (`run(tries, iterations, control)` gives nmds() its try callbacks, as
# progress_bar() does) and then the placing of `rows` rows (`placed(r)`
# after each chunk, `r` rows in all so far), with the time left of both:
# that of the placing from the landmarks and `threads` until rows have been
# placed, then from their pace. A "quorvel_progress" goes to nmds() as its
# `progress`.
landmark_bar <- function(show, rows, landmarks, threads, clock = elapsed_now) {
  if (!show) return(NULL)
  line <- bar_line()
  s <- new.env(parent = emptyenv())
  s$tracker <- NULL
  s$placed <- 0
  s$began <- clock()
  s$place_began <- NA_real_
  place_left <- function(now) {
    left <- rows - s$placed
    if (s$placed > 0) return(left * (now - s$place_began) / s$placed)
    left * landmarks * place_seconds_per_landmark / max(1, threads)
  }
  draw <- function(st) {
    now <- clock()
    eta <- st$eta + place_left(now)
    spent <- now - s$began
    st$fraction <- if (is.na(eta)) 0 else min(max(spent / (spent + eta), 0), 1)
    st$eta <- eta
    line$draw(st, words = st$words %||% paste(status_words(st), "| the landmarks' map"))
  }
  structure(list(
    run = function(tries, iterations, control) {
      s$tracker <- progress_tracker(tries, iterations, control, clock)
      list(try = function(t) {
        s$tracker$begin(t)
        function(phase, done, stress) {
          s$tracker$note(phase, done, stress)
          draw(s$tracker$status())
        }
      }, watch = line$watch, done = function() invisible())
    },
    placed = function(r) {
      now <- clock()
      if (is.na(s$place_began)) s$place_began <- now
      s$placed <- r
      st <- list(eta = 0)
      left <- if (r > 0) place_left(now) else NA_real_
      st$words <- paste(if (is.na(left)) "time left unknown"
                        else paste("about", seconds_words(left), "left"),
                        sprintf("| placing rows: %s of %s", format(r, big.mark = ","),
                                format(rows, big.mark = ",")))
      draw(st)
    },
    watch = line$watch,
    done = line$done
  ), class = "quorvel_progress")
}

# A try run as a future reports through a progressr progressor, in steps of
# 1/100 of a try, so that a handler in the session moves with each try's
# iterations and estimates the time left from them. `report` is the native
# callback; `finish()` sends what is left once the run is over.
progressr_try <- function(step, t, iterations, control, clock = elapsed_now) {
  tracker <- progress_tracker(1L, iterations, control, clock)
  tracker$begin(1L)
  sent <- 0
  list(
    report = function(phase, done, stress) {
      tracker$note(phase, done, stress)
      st <- tracker$status()
      units <- min(floor(100 * st$fraction), 99) - sent
      words <- paste0("try ", t, ": ", status_words(st))
      step(amount = max(units, 0), message = words)
      sent <<- sent + max(units, 0)
    },
    finish = function() {
      step(amount = 100 - sent)
      sent <<- 100
    }
  )
}

# The bar of a run of many nmds() calls (permutations, subsamples) in this
# session: `step()` after each call; the caller runs `done()` on exit.
runs_bar <- function(show, total, what) {
  if (!show) {
    return(list(step = function() invisible(), watch = function(expr) expr,
                done = function() invisible()))
  }
  bar <- cli::cli_progress_bar(total = total, clear = TRUE, .auto_close = FALSE,
                               format = paste0("{cli::pb_bar} ", what, " {cli::pb_current}",
                                               "/{cli::pb_total} | {cli::pb_eta}"))
  interrupted <- FALSE
  list(step = function() cli::cli_progress_update(id = bar),
       watch = function(expr) {
         withCallingHandlers(expr, interrupt = function(e) interrupted <<- TRUE)
       },
       done = function() {
         if (!is.null(bar)) {
           cli::cli_progress_done(id = bar)
           # As bar_line() does: R's new line at Ctrl-C would leave the bar above.
           if (interrupted && cli::is_ansi_tty(stderr())) cat("\033[1A\r\033[2K", file = stderr())
         }
         bar <<- NULL
         invisible()
       })
}
