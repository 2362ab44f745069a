# How near each phase of the default call runs to the memory floor: the
# bytes each phase moves per pair (counted from its passes over per-pair
# arrays, each element read or written counted once, as a triad counts
# them) over a triad's bandwidth measured here on the same number of
# threads, against the time per pair the library reports for the phase.
#
#   Rscript bench/floor.R [rows] [threads...]      (default: 5000 1 4 8)
#
# Run from the repository root with Quorvel installed; builds bench/triad.cpp.
# Data: the smooth ten-dimensional rows of bench/data.R. A fraction of 1
# would be a phase that only streams its bytes at the triad's speed; the
# ranking's scattered writes and the fit's gathers cannot reach that.
#
# Bytes a pair, by phase (per pass over the pairs):
#   measure   8   the dissimilarity written
#   start    88   the input's ranking (extremes 8, bucket counts 8, the
#                 scatter 16, each bucket out and back 16, the ranks 12) and
#                 the fit's set-up (NaN count 8, pairs by rank 8, tie runs 12)
#   iterate 104   a distance written 8, its ranking 52 (the range is known),
#                 the move's two ranks 8, the stress 36 (pairs 4, distances
#                 8, the monotone fit's pass 24); a plain iteration is 68
#   polish   64   the refit 36 (as the stress), the blocks' sums 16, the
#                 Guttman sums' pass 12
#   figures 150   the fit (36), Spearman's ranking and sums (about 100),
#                 the goodness pass 12
options(width = 160)
args <- as.integer(commandArgs(TRUE))
n <- if (length(args)) args[1] else 5000L
counts <- if (length(args) > 1) args[-1] else c(1L, 4L, 8L)
suppressPackageStartupMessages(library(Quorvel))
source(file.path("bench", "data.R"))  # smooth_data(), door_run()

triad_lib <- local({
  dir <- tempfile("triad"); dir.create(dir)
  file.copy("bench/triad.cpp", dir)
  old <- setwd(dir); on.exit(setwd(old))
  Sys.setenv(PKG_CXXFLAGS = "-std=c++17 -pthread", PKG_LIBS = "-pthread")
  stopifnot(system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", "-o", "triad.so", "triad.cpp"),
                    stdout = FALSE) == 0)
  file.path(dir, "triad.so")
})
dyn.load(triad_lib)
triad <- function(threads) {
  .C("Triad", as.integer(threads), 384, 5L, bytes = 0)$bytes
}

x <- smooth_data(n)
pairs <- n * (n - 1) / 2
bytes <- c(measure = 8, start = 88, iterate = 104, polish = 64, figures = 150)
rows <- list()
for (threads in counts) {
  bandwidth <- triad(threads)
  r <- door_run(x, threads)
  passes <- c(1, 1, r$run$iterations_run + 1, max(1, length(r$run$polish_trace) - 1), 1)
  ns <- 1e9 * r$phases / (pairs * passes)
  floor_ns <- 1e9 * bytes / bandwidth
  p <- door_run(x, threads, iterations = 30L, converge = FALSE, polish = FALSE, start = "random")
  plain <- p$phases[["iterate"]]
  plain_ns <- 1e9 * plain / (pairs * 31)
  rows[[length(rows) + 1]] <- data.frame(
    threads = threads, triad_GBs = bandwidth / 1e9, phase = c(names(bytes), "plain iteration"),
    passes = c(passes, 31), seconds = c(r$phases, plain),
    share = c(round(100 * r$phases / sum(r$phases), 1), NA),
    bytes = c(bytes, 68), ns_pair = c(ns, plain_ns), floor_ns = c(floor_ns, 1e9 * 68 / bandwidth),
    of_floor = c(floor_ns / ns, 1e9 * 68 / bandwidth / plain_ns))
}
cat(sprintf("%d rows, %.4g pairs; the machine may be shared, so the triad is measured beside each run\n\n",
            n, pairs))
print(format(do.call(rbind, rows), digits = 3), row.names = FALSE)
