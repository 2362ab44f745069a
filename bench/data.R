# The smooth data the timing benchmarks run on, sourced by bench/time.R,
# bench/threads.R, bench/floor.R, bench/placement.R, bench/landmarks.R and
# bench/community.R, and written into bench/landmarks.R's child processes:
# three latent standard normals with their squares and sines mixed linearly
# into ten columns by a fixed random matrix, plus noise of sd 0.1. Also the
# benchmarks' argument reading (value_of()) and their fresh-process runner
# (fresh_run()).
mixing <- local({ set.seed(20); matrix(rnorm(9 * 10), 9) })
smooth_data <- function(n, seed = 1) {
  set.seed(seed)
  z <- matrix(rnorm(n * 3), n)
  cbind(z, z^2, sin(z)) %*% mixing + matrix(rnorm(n * 10, sd = 0.1), n)
}

# One run through the door, as nmds() makes it, with every progress report
# timed: the phases' seconds come from the library itself. `phases` names
# measure, start, iterate, polish (where the run polishes) and figures.
door_run <- function(x, threads, iterations = NULL, converge = TRUE, polish = TRUE,
                     start = "classical") {
  # Above 1000 rows the default call's one try makes no rank moves.
  if (is.null(iterations)) {
    large <- nrow(x) > Quorvel:::tries_defaults$tries_perturb
    iterations <- if (large && converge && polish && start == "classical") 0L else 300L
  }
  input <- Quorvel:::data_input(x, "euclidean")
  control <- Quorvel:::run_control(converge, polish, TRUE)
  first <- c(NA_real_, NA_real_, NA_real_)
  last <- NA_real_
  progress <- function(phase, done, stress) {
    now <- proc.time()[["elapsed"]]
    if (is.na(first[phase + 1L])) first[phase + 1L] <<- now
    last <<- now
  }
  began <- proc.time()[["elapsed"]]
  run <- Quorvel:::native_run(list(input = input, k = 2L, iterations = iterations, seed = 1L,
                                   start = start, control = control, threads = threads),
                              progress = progress, every = 0)
  ended <- proc.time()[["elapsed"]]
  seen <- !is.na(first)
  phases <- diff(c(began, first[seen], last, ended))
  names(phases) <- c("measure", c("start", "iterate", "polish")[seen], "figures")
  list(run = run, seconds = ended - began, phases = phases)
}

# The value that follows `flag` among the script's arguments, else `default`.
value_of <- function(flag, default, args = commandArgs(TRUE)) {
  at <- match(flag, args)
  if (is.na(at)) default else args[at + 1L]
}

# Runs `call` in a fresh R process on `threads` threads, after the lines
# `prelude` (which load the packages and make or read `x`). `peak_mb` is the
# process's peak resident memory during the call (VmHWM, reset just before
# it: the data and R itself included), `seconds` the call's elapsed time;
# with them the fit's points, stress, rho, landmark map's stress, sample
# of pairs and phases (where `call` gives them, as door_run()'s run does).
fresh_run <- function(prelude, call, threads = 1L) {
  out <- tempfile(fileext = ".rds")
  script <- tempfile(fileext = ".R")
  writeLines(c(
    prelude,
    sprintf("options(Quorvel.threads = %dL)", threads),
    "invisible(gc())",
    "kb <- function(key) { s <- readLines('/proc/self/status')",
    "  as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1', grep(paste0('^', key), s, value = TRUE))) }",
    "reset <- tryCatch({ cat('5', file = '/proc/self/clear_refs'); TRUE }, error = function(e) FALSE)",
    sprintf("seconds <- system.time(fit <- %s)[['elapsed']]", call),
    "peak <- kb('VmHWM') / 1024",
    sprintf("saveRDS(list(seconds = seconds, peak_mb = if (reset) peak else NA, points = fit$points,
      stress = fit$stress, rho = fit$rho, landmark_stress = fit$landmark_stress,
      sample = fit$pair_sample, phases = fit$phases), '%s')", out)), script)
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script))
  if (status != 0) stop("the child process failed: ", call, call. = FALSE)
  result <- readRDS(out)
  unlink(c(out, script))
  result
}
