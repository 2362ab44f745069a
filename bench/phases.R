# The whole default call on one map at a size where the threads matter:
# seconds, each phase's seconds and share (reported by the library itself,
# door_run()), peak memory, and that the bits are the same at every thread
# count.
#
#   Rscript bench/phases.R [rows] [threads...]      (default: 20000 1 4 8)
#
# Run from the repository root with Quorvel installed. Each count runs in a
# fresh R process (fresh_run(), bench/data.R) on the smooth rows of
# bench/data.R; `peak_mb` is that process's peak resident memory during the
# call, the data and R itself included. At 20,000 rows a call needs about
# 8.5 GB and takes minutes on one thread. The phases: `measure` the
# dissimilarities from the rows, `start` classical scaling, the input's
# ranking and the fit's set-up, `iterate` the rank moves with their stress
# (above 1000 rows none, only the start's stress), `polish`, `figures` the
# final stress, rho and goodness with the axes turn.

options(width = 160)
source(file.path("bench", "data.R"))  # smooth_data(), door_run(), fresh_run()
args <- as.integer(commandArgs(TRUE))
n <- if (length(args)) args[1] else 20000L
counts <- if (length(args) > 1L) args[-1] else c(1L, 4L, 8L)
if (is.na(n) || n < 100 || anyNA(counts) || any(counts < 1)) {
  stop("give a row count of 100 or more and thread counts of 1 or more", call. = FALSE)
}
cat(sprintf("%d rows, %.4g pairs; %d cores here (parallel::detectCores()), shared with other work\n\n",
            n, n * (n - 1) / 2, parallel::detectCores()))
prelude <- c("suppressPackageStartupMessages(library(Quorvel))",
             "source(file.path('bench', 'data.R'))",
             sprintf("x <- smooth_data(%dL)", n))
runs <- lapply(counts, function(threads) {
  fresh_run(prelude, sprintf("{ r <- door_run(x, %dL); c(r$run, list(phases = r$phases)) }",
                             threads), threads)
})
first <- runs[[1]]
table <- do.call(rbind, lapply(seq_along(runs), function(k) {
  r <- runs[[k]]
  shares <- round(100 * r$phases / sum(r$phases), 1)
  data.frame(threads = counts[k], seconds = r$seconds, x = first$seconds / r$seconds,
             t(round(r$phases, 2)), t(stats::setNames(shares, paste0(names(shares), "_pct"))),
             peak_mb = round(r$peak_mb), stress = r$stress,
             same_bits = identical(r$points, first$points) && identical(r$stress, first$stress) &&
               identical(r$rho, first$rho), check.names = FALSE)
}))
print(format(table, digits = 4), row.names = FALSE)
