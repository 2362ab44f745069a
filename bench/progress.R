# The time left that the progress bar shows, against the time that was in
# fact left, over whole default calls. At every report of the library the
# bar's estimate (from the work left: the iterations the stopping rule will
# still take and the polish) and the estimate of a bar that counts towards
# the cap of 300 iterations, as the bar did before, are compared with the
# seconds the call went on for. A ratio of 1 is exact; the table gives the
# median ratio and the share of reports within a factor of 2, over the
# reports after the first fifth of the call (the bar appears after 2 s).
#
#   Rscript bench/progress.R
#
# Run from the repository root with Quorvel installed.
options(width = 160)
suppressPackageStartupMessages(library(Quorvel))
tracker_of <- Quorvel:::progress_tracker
control <- Quorvel:::run_control()

smooth <- function(n, m = 10, seed = 1) {
  set.seed(seed)
  z <- matrix(rnorm(n * 2), n)
  cbind(z, sin(z), matrix(rnorm(n * (m - 4), sd = 0.2), n))
}
set.seed(2)
sets <- list(
  `smooth 3000` = smooth(3000), `smooth 5000` = smooth(5000),
  `noise 3000` = matrix(rnorm(3000 * 5), 3000)
)

# One call of `tries` tries, as nmds() makes it, with every report's time
# and both estimates.
follow <- function(x, tries) {
  input <- if (inherits(x, "dist")) Quorvel:::given_input(x)
           else Quorvel:::data_input(as.matrix(x), "euclidean")
  tracker <- tracker_of(tries, 300L, control)
  began <- proc.time()[["elapsed"]]
  rows <- list()
  for (t in seq_len(tries)) {
    tracker$begin(t)
    try_began <- proc.time()[["elapsed"]]
    callback <- function(phase, done, stress) {
      tracker$note(phase, done, stress)
      now <- proc.time()[["elapsed"]]
      # The bar before: this try's rate towards the cap, as cli's eta works.
      cap <- if (phase == 1L && done > 0) (300 - done) * (now - try_began) / done else NA
      rows[[length(rows) + 1L]] <<- c(now = now - began, ours = tracker$status()$eta, cap = cap)
    }
    run <- Quorvel:::native_run(list(input = input, k = 2L, iterations = 300L, seed = t,
                                     start = if (t == 1L) "classical" else "random",
                                     control = control), progress = callback)
    if (!is.null(run$diss)) {
      input$values <- run$diss
      input$data <- NULL
    }
  }
  total <- proc.time()[["elapsed"]] - began
  r <- as.data.frame(do.call(rbind, rows))
  r$left <- total - r$now
  list(rows = r[r$now > total / 5 & r$left > 0.2, ], total = total)
}

summarise <- function(name, tries) {
  f <- follow(sets[[name]], tries)
  r <- f$rows
  ratio <- function(est) {
    q <- est / r$left
    c(median = median(q, na.rm = TRUE), within2 = mean(q > 0.5 & q < 2, na.rm = TRUE),
      unknown = mean(is.na(q)))
  }
  o <- ratio(r$ours)
  cp <- ratio(r$cap)
  data.frame(data = name, tries = tries, seconds = round(f$total, 1), reports = nrow(r),
             ours_median = round(o[["median"]], 2), ours_within2 = round(o[["within2"]], 2),
             ours_unknown = round(o[["unknown"]], 2),
             cap_median = round(cp[["median"]], 2), cap_within2 = round(cp[["within2"]], 2))
}

print(do.call(rbind, c(lapply(names(sets), summarise, tries = 1L),
                       lapply(names(sets)[c(1, 3)], summarise, tries = 3L))), row.names = FALSE)
