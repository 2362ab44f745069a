# Landmark maps, nmds(x, landmarks = L): how to choose the landmarks, a
# landmark map against the full run at 10,000 rows, and maps of 100,000 and
# 1,000,000 rows.
#
#   Rscript bench/landmarks.R [--threads T] [--sizes 100000,1000000] [--skip-full]
#
# Run from the repository root with Quorvel installed. Each timed call runs
# in a fresh R process that makes its data first; `peak_mb` is that
# process's peak resident memory during the call (VmHWM, reset just before
# it), `seconds` the call's elapsed time. The full run at 10,000 rows takes a
# minute or more and about 2 GB; --skip-full leaves it out.
#
# Data: smooth 10-dimensional rows, three latent standard normals with their
# squares and sines mixed linearly into ten columns by a fixed random matrix,
# plus noise of sd 0.1 (as bench/time.R).
#
# Stress is measured on one sample of pairs for every map of n rows (the
# sample a landmark fit keeps: every pair up to a million, else each row with
# a few partners drawn with a fixed seed), by the same helper as the fits'
# own figures, so the full run and the landmark maps compare on the same
# pairs.
#
# Tables:
#  1. the landmarks drawn at random from the seed, or chosen by max-min
#     (a drawn first row, then again and again the row farthest from those
#     taken), at 10,000 rows, one thread;
#  2. the full default run against landmark maps at 10,000 rows, one thread,
#     and the landmark maps on T threads (--threads, default 8);
#  3. landmark maps of 100,000 and 1,000,000 rows on T threads.

options(width = 160)
source(file.path("bench", "data.R"))  # smooth_data(), value_of(), fresh_run()
threads <- as.integer(value_of("--threads", 8L))
sizes <- as.integer(strsplit(value_of("--sizes", "100000,1000000"), ",")[[1]])
skip_full <- "--skip-full" %in% commandArgs(TRUE)
suppressPackageStartupMessages(library(Quorvel))

generator <- readLines(file.path("bench", "data.R"))

# Runs `call` on smooth_data(n) in a fresh R process with `threads` threads;
# returns its seconds, peak memory and the fit's points and figures.
fresh <- function(n, call, threads = 1L) {
  fresh_run(c("suppressPackageStartupMessages(library(Quorvel))", generator,
              sprintf("x <- smooth_data(%d)", n)), call, threads)
}

on_sample <- function(sample, points) Quorvel:::sample_figures(sample, points)

cat(sprintf("Machine: %d cores (parallel::detectCores()); R %s; Quorvel %s\n\n",
            parallel::detectCores(), getRversion(), utils::packageVersion("Quorvel")))

# --- 1. how to choose the landmarks -----------------------------------------

n <- 10000L
choice <- list()
for (L in c(500L, 1000L, 2000L)) {
  for (how in c("random", "maxmin")) {
    call <- sprintf(paste0("Quorvel:::landmark_nmds(x, %dL, list(k = 2, dissimilarity = ",
                           "'euclidean', iterations = 300, seed = 1, tries = NULL, ",
                           "start = 'classical', converge = TRUE, polish = TRUE, rotate = TRUE, ",
                           "progress = FALSE, threads = 1L), choose = '%s')"), L, how)
    r <- fresh(n, call)
    choice[[length(choice) + 1L]] <- data.frame(landmarks = L, choice = how, seconds = r$seconds,
                                                stress = r$stress,
                                                landmark_map_stress = r$landmark_stress)
  }
}
cat("1. Choosing the landmarks at 10,000 rows (one thread; stress on the sample of pairs):\n\n")
print(do.call(rbind, choice), digits = 4, row.names = FALSE)

# --- 2. against the full run at 10,000 rows -----------------------------------

rows <- list()
maps <- list()
for (L in c(500L, 1000L, 2000L)) {
  for (t in unique(c(1L, threads))) {
    r <- fresh(n, sprintf("nmds(x, landmarks = %dL, seed = 1, progress = FALSE)", L), t)
    maps[[length(maps) + 1L]] <- r
    rows[[length(rows) + 1L]] <- data.frame(run = sprintf("landmarks = %d", L), threads = t,
                                            seconds = r$seconds, peak_mb = r$peak_mb,
                                            stress = r$stress, rho = r$rho)
  }
}
sample <- maps[[1L]]$sample
if (!skip_full) {
  full <- fresh(n, "nmds(x, seed = 1, progress = FALSE)")
  figures <- on_sample(sample, full$points)
  rows <- c(list(data.frame(run = "full run", threads = 1L, seconds = full$seconds,
                            peak_mb = full$peak_mb, stress = figures$stress,
                            rho = figures$rho)), rows)
}
table2 <- do.call(rbind, rows)
if (!skip_full) {
  table2$x_time <- table2$seconds / full$seconds
  table2$x_stress <- table2$stress / table2$stress[1L]
}
cat(sprintf(paste0("\n2. The full run against landmark maps at 10,000 rows (stress and rho on the ",
                   "same sample of %s pairs;\n   the full run's own stress-1 over all pairs: %s):\n\n"),
            format(length(sample$i), big.mark = ","),
            if (skip_full) "not run" else format(full$stress, digits = 4)))
print(table2, digits = 4, row.names = FALSE)

# --- 3. 100,000 and 1,000,000 rows ------------------------------------------

big <- list()
for (n in sizes) {
  for (L in c(1000L, 2000L)) {
    r <- fresh(n, sprintf("nmds(x, landmarks = %dL, seed = 1, progress = FALSE)", L), threads)
    big[[length(big) + 1L]] <- data.frame(rows = format(n, big.mark = ","), landmarks = L,
                                          threads = threads, seconds = r$seconds,
                                          peak_mb = r$peak_mb, stress = r$stress,
                                          pairs_in_sample = length(r$sample$i))
  }
}
if (length(big)) {
  cat("\n3. Landmark maps of ten-dimensional data (stress on the fit's sample of pairs):\n\n")
  print(do.call(rbind, big), digits = 4, row.names = FALSE)
}
