# The smooth data the timing benchmarks run on, sourced by bench/time.R,
# bench/threads.R, bench/floor.R and bench/placement.R and written into bench/landmarks.R's
# child processes: three latent standard normals with their squares and
# sines mixed linearly into ten columns by a fixed random matrix, plus noise
# of sd 0.1.
mixing <- local({ set.seed(20); matrix(rnorm(9 * 10), 9) })
smooth_data <- function(n, seed = 1) {
  set.seed(seed)
  z <- matrix(rnorm(n * 3), n)
  cbind(z, z^2, sin(z)) %*% mixing + matrix(rnorm(n * 10, sd = 0.1), n)
}

# One run through the door, as nmds() makes it, with every progress report
# timed: the phases' seconds come from the library itself. `phases` names
# measure, start, iterate, polish (where the run polishes) and figures.
door_run <- function(x, threads, iterations = 300L, converge = TRUE, polish = TRUE,
                     start = "classical") {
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
