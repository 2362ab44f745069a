# Time to a map: the whole default nmds() call beside vegan's monoMDS on the
# same dissimilarities, time per iteration, what monoMDS does at its defaults,
# and nmds() on a dist against nmds() on the data matrix.
#
#   Rscript bench/time.R [sizes...]      (default: 1000 2000 5000)
#
# Run from the repository root with Quorvel installed; installs vegan when
# missing. With 5000 rows a run takes about half an hour, most of it
# cmdscale() and monoMDS at that size.
#
# Data: smooth 10-dimensional rows, three latent standard normals with their
# squares and sines mixed linearly into ten columns by a fixed random matrix,
# plus noise of sd 0.1. Stress is Kruskal's stress-1 with primary ties, one
# helper for both methods (the same as in bench/quality.R).
#
# Tables:
#  1. the whole call nmds(x, seed = 1) against dist(x), cmdscale(d, 2) and
#     monoMDS(d, y = start), each timed apart (monoMDS needs a start; this is
#     the one metaMDS makes first); `x_total` is nmds's time over the three's.
#  2. time per iteration at 2000 rows and more: the difference of two runs with
#     different iteration counts over the difference of iterations run, so
#     set-up cancels (nmds with converge = FALSE, polish = FALSE; monoMDS with
#     smin = 0, sfgrmin = 0, sratmax = 2, as bench/bench.R).
#  3. monoMDS at its defaults from its own random start and from cmdscale():
#     iterations run, why it stopped, stress, rho and seconds; `x_nmds` is
#     the whole default nmds call's time over monoMDS's (its own start: the
#     whole of monoMDS(d), with dist(x) added), and `stress_ratio` nmds's
#     stress over monoMDS's.
#  4. at the largest size: nmds(d) on the dist against nmds(x) on the matrix,
#     per iteration and in peak memory of a fresh R process (VmHWM, reset
#     just before the call, so `peak_mb` is the most the process held during
#     the call and `added_mb` that less what it held before).
# Times are medians of three calls up to 3000 rows and single calls above;
# nmds runs on one thread (its default), as monoMDS does.

options(width = 160)
sizes <- as.integer(commandArgs(TRUE))
if (!length(sizes)) sizes <- c(1000L, 2000L, 5000L)
if (anyNA(sizes) || any(sizes < 10)) stop("sizes are row counts of 10 or more", call. = FALSE)
if (!requireNamespace("vegan", quietly = TRUE)) {
  if (getOption("repos")[["CRAN"]] == "@CRAN@") chooseCRANmirror(graphics = FALSE, ind = 1)
  install.packages("vegan")
}
suppressPackageStartupMessages({ library(Quorvel); library(vegan) })

source(file.path("bench", "data.R"))  # smooth_data()

source(file.path("bench", "stress.R"))  # stress1()
spearman <- function(d, points) cor(as.vector(d), as.vector(dist(points)), method = "spearman")

# nmds() with the arguments it knows: an older build lacks some of them.
call_nmds <- function(...) {
  args <- list(...)
  known <- names(formals(nmds))
  drop <- setdiff(names(args)[nzchar(names(args))], known)
  if (length(drop) && !"..." %in% known) {
    if (!isTRUE(getOption("bench.told"))) {
      message("this nmds() takes no ", paste(drop, collapse = ", "), "; left out")
      options(bench.told = TRUE)
    }
    args <- args[!names(args) %in% drop]
  }
  do.call(nmds, args)
}

# The median elapsed time of `reps` calls and the value of the first.
timed <- function(run, reps) {
  value <- NULL
  t <- system.time(value <- run(), gcFirst = TRUE)[["elapsed"]]
  if (reps > 1) t <- c(t, replicate(reps - 1, system.time(run(), gcFirst = TRUE)[["elapsed"]]))
  list(value = value, seconds = median(t))
}
reps_for <- function(n) if (n > 3000) 1L else 3L

# Seconds per iteration: run(i) returns the iterations it ran.
per_iteration <- function(run, a, b, reps) {
  ta <- timed(function() run(a), reps); tb <- timed(function() run(b), reps)
  (tb$seconds - ta$seconds) / (tb$value - ta$value)
}
nmds_iterations <- function(input) function(i) {
  fit <- call_nmds(input, iterations = i, converge = FALSE, polish = FALSE, seed = 1)
  if (is.null(fit$iterations_run)) i else fit$iterations_run
}
mono_iterations <- function(d, start) function(i) {
  monoMDS(d, start, maxit = i, smin = 0, sfgrmin = 0, sratmax = 2)$iters
}
stop_cause <- function(fit) c("maxit", "smin", "sratmax", "sfgrmin")[fit$icause]

# Peak resident memory of a fresh R process that loads the rows, makes the
# dist when asked, and then makes one call.
peak_mb <- function(x, call, make_dist) {
  data <- tempfile(fileext = ".rds"); saveRDS(x, data)
  script <- tempfile(fileext = ".R")
  writeLines(c(
    "suppressPackageStartupMessages(library(Quorvel))",
    sprintf("x <- readRDS('%s')", data),
    if (make_dist) "d <- dist(x)",
    "invisible(gc())",
    "kb <- function(key) { s <- readLines('/proc/self/status')",
    "  as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1', grep(paste0('^', key), s, value = TRUE))) }",
    "before <- kb('VmRSS')",
    "reset <- tryCatch({ cat('5', file = '/proc/self/clear_refs'); TRUE }, error = function(e) FALSE)",
    sprintf("ok <- tryCatch({ invisible(%s); TRUE }, error = function(e) FALSE)", call),
    "cat(if (ok) kb('VmHWM') else NA, before, reset, '\\n')"), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script), stdout = TRUE)
  v <- scan(text = tail(out, 1), quiet = TRUE, what = "")
  unlink(c(data, script))
  c(peak = as.numeric(v[1]) / 1024, added = (as.numeric(v[1]) - as.numeric(v[2])) / 1024,
    reset = as.logical(v[3]))
}

whole <- list(); iteration <- list(); defaults <- list()
for (n in sizes) {
  cat(sprintf("%d rows\n", n))
  x <- smooth_data(n)
  reps <- reps_for(n)
  fit <- timed(function() call_nmds(x, seed = 1), reps)
  t_dist <- timed(function() dist(x), reps)
  d <- t_dist$value
  t_start <- timed(function() cmdscale(d, 2), reps)
  start <- t_start$value
  mono <- timed(function() monoMDS(d, y = start), reps)
  f <- fit$value; m <- mono$value
  s_nmds <- stress1(d, f$points); s_mono <- stress1(d, m$points)
  mono_total <- t_dist$seconds + t_start$seconds + mono$seconds
  whole[[length(whole) + 1]] <- data.frame(
    n = n, nmds_s = fit$seconds, nmds_iters = if (is.null(f$iterations_run)) NA else f$iterations_run,
    nmds_ended = if (is.null(f$ended)) NA else f$ended, nmds_stress = s_nmds,
    dist_s = t_dist$seconds, cmdscale_s = t_start$seconds, monoMDS_s = mono$seconds,
    mono_iters = m$iters, mono_stop = stop_cause(m), mono_stress = s_mono,
    x_total = fit$seconds / mono_total, x_monoMDS = fit$seconds / mono$seconds,
    stress_ratio = s_nmds / s_mono)

  set.seed(1)
  own_t <- timed(function() monoMDS(d), 1L)
  own <- own_t$value
  own_total <- t_dist$seconds + own_t$seconds
  s_own <- stress1(d, own$points)
  defaults[[length(defaults) + 1]] <- data.frame(
    n = n, start = c("its own (random)", "cmdscale"), iters = c(own$iters, m$iters),
    stop = c(stop_cause(own), stop_cause(m)), stress = c(s_own, s_mono),
    rho = c(spearman(d, own$points), spearman(d, m$points)),
    seconds = c(own_total, mono_total),
    x_nmds = fit$seconds / c(own_total, mono_total),
    stress_ratio = s_nmds / c(s_own, s_mono))

  if (n >= 2000) {
    big <- n > 3000
    t_q <- per_iteration(nmds_iterations(x), 2L, if (big) 32L else 42L, reps)
    t_m <- per_iteration(mono_iterations(d, start), 2L, if (big) 62L else 42L, reps)
    iteration[[length(iteration) + 1]] <- data.frame(n = n, nmds_ms = 1000 * t_q,
                                                     monoMDS_ms = 1000 * t_m, ratio = t_q / t_m)
  }
}

# nmds() on given dissimilarities against nmds() on the rows, at the largest size.
n <- max(sizes)
x <- smooth_data(n)
d <- dist(x)
reps <- reps_for(n)
big <- n > 3000
per_it <- function(input) tryCatch(1000 * per_iteration(nmds_iterations(input), 2L, if (big) 32L else 42L, reps),
                                   error = function(e) { message("nmds(d): ", conditionMessage(e)); NA })
mem_x <- peak_mb(x, "nmds(x, seed = 1)", FALSE)
mem_d <- peak_mb(x, "nmds(d, seed = 1)", TRUE)
input_table <- data.frame(input = c("matrix x", "dist d"), n = n, call = c("nmds(x)", "nmds(d)"),
                          per_iteration_ms = c(per_it(x), per_it(d)),
                          peak_mb = c(mem_x[["peak"]], mem_d[["peak"]]),
                          added_mb = c(mem_x[["added"]], mem_d[["added"]]))

cat("\n1. Time to a map (seconds): the whole default nmds(x) call against dist(x),\n",
    "cmdscale(d, 2) and monoMDS(d, y = start) at its defaults; stress-1 by one helper:\n\n", sep = "")
print(format(do.call(rbind, whole), digits = 3), row.names = FALSE)
if (length(iteration)) {
  cat("\n2. Time per iteration (ms):\n\n")
  print(format(do.call(rbind, iteration), digits = 3), row.names = FALSE)
}
cat("\n3. monoMDS at its defaults (maxit 200, smin 1e-4, sfgrmin 1e-7, sratmax 0.999999), seconds\n",
    "with dist(x) (and cmdscale() for its start), against the whole default nmds(x) call:\n\n", sep = "")
print(format(do.call(rbind, defaults), digits = 4), row.names = FALSE)
cat(sprintf("\n4. nmds() on a %d-row dist against the %d-row matrix (peak memory of a fresh process%s):\n\n",
            n, n, if (isTRUE(as.logical(mem_x[["reset"]]))) ", reset before the call" else
                  "; could not reset, so the whole process"))
print(format(input_table, digits = 4), row.names = FALSE)
