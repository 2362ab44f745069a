# Community tables: the library's measures against vegan::vegdist(), landmark
# maps against the full run where half the pairs of sites share no species,
# a whole default Bray-Curtis call against vegdist() + monoMDS(), and sparse
# tables of 10^5 and 10^6 sites.
#
#   Rscript bench/community.R [--threads T] [--sizes 100000,1000000] [--skip-full]
#                             [--tables 1,2,3,4] [--repeats R]
#
# Run from the repository root with Quorvel, vegan and Matrix installed. Each
# timed call runs in a fresh R process that reads its data from a file made
# by another; `peak_mb` is that process's peak resident memory during the
# call (VmHWM, reset just before it: the data read and R itself included),
# `seconds` the call's elapsed time.
#
# Data: sites along a one-dimensional gradient, each species a Gaussian bump
# of counts on it (Poisson, peak 8, niche width 0.06 of the gradient for 200
# species): about half of the pairs of sites share no species. Stress is
# measured on the sample of pairs a landmark fit keeps (bench/landmarks.R's
# rule), by the fits' own helper, for the full run and the landmark maps
# alike.
#
# Tables:
#  1. measuring alone: the library (through the pair-measuring door, on one
#     thread and on T) against vegdist(), per pair, dense 2000 x 200;
#  2. a landmark map of 10,000 sites against the full run, on T threads;
#  3. a whole default Bray-Curtis call at 1000 and 3000 sites on one thread
#     against vegdist() + monoMDS() at its defaults (the median of
#     `--repeats` fresh runs of each);
#  4. sparse tables (dgCMatrix) of 10^5 and 10^6 sites x 200 species with
#     landmarks = 1000, on T threads.

options(width = 160)
source(file.path("bench", "data.R"))  # value_of(), fresh_run()
threads <- as.integer(value_of("--threads", 8L))
sizes <- as.integer(strsplit(value_of("--sizes", "100000,1000000"), ",")[[1]])
tables <- as.integer(strsplit(value_of("--tables", "1,2,3,4"), ",")[[1]])
skip_full <- "--skip-full" %in% commandArgs(TRUE)
suppressPackageStartupMessages(library(Quorvel))

# The data generator, as text, for the fresh processes too. Sparse from the
# start: only the species whose bump reaches a site are drawn for it.
generator <- c(
  "community_data <- function(n, m = 200L, width = 0.06, sparse = FALSE, seed = 1L) {",
  "  set.seed(seed)",
  "  at <- runif(n); peak <- seq(0, 1, length.out = m)",
  "  reach <- ceiling(3 * width * (m - 1))",
  "  offsets <- -reach:reach",
  "  # In blocks of sites, so that making the table holds little besides it.",
  "  parts <- lapply(split(seq_len(n), ceiling(seq_len(n) / 1e5)), function(rows) {",
  "    centre <- round(at[rows] * (m - 1)) + 1L",
  "    i <- rep(rows, each = length(offsets))",
  "    j <- rep(centre, each = length(offsets)) + offsets",
  "    keep <- j >= 1L & j <= m",
  "    i <- i[keep]; j <- j[keep]",
  "    counts <- rpois(length(i), 8 * exp(-((at[i] - peak[j]) / width)^2 / 2))",
  "    nz <- counts > 0",
  "    # Every site holds its nearest species at least.",
  "    empty <- setdiff(rows, i[nz])",
  "    list(i = c(i[nz], empty), j = c(j[nz], round(at[empty] * (m - 1)) + 1L),",
  "         x = c(counts[nz], rep(1, length(empty))))",
  "  })",
  "  x <- Matrix::sparseMatrix(i = unlist(lapply(parts, `[[`, 'i')),",
  "                            j = unlist(lapply(parts, `[[`, 'j')),",
  "                            x = as.double(unlist(lapply(parts, `[[`, 'x'))), dims = c(n, m))",
  "  if (sparse) x else as.matrix(x)",
  "}")
eval(parse(text = generator))

# Runs `call` in a fresh R process (fresh_run()) on the data `setup` makes.
fresh <- function(setup, call, threads = 1L) {
  data <- tempfile(fileext = ".rds")
  script <- tempfile(fileext = ".R")
  # The data are made in a process of their own and read from a file, so
  # that the memory their making leaves behind is not counted as the call's.
  writeLines(c(generator, setup, sprintf("saveRDS(x, '%s', compress = FALSE)", data)), script)
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script))
  if (status != 0) stop("the child process failed to make the data: ", setup, call. = FALSE)
  result <- fresh_run(c("suppressPackageStartupMessages({library(Quorvel); library(vegan)})",
                        sprintf("x <- readRDS('%s')", data)), call, threads)
  unlink(c(data, script))
  result
}

on_sample <- function(sample, points) Quorvel:::sample_figures(sample, points)

# The share of pairs that share no species, on a sample of pairs.
no_shared <- function(x, pairs = 2e5) {
  set.seed(9)
  i <- sample.int(nrow(x), pairs, TRUE)
  j <- sample.int(nrow(x), pairs, TRUE)
  keep <- i != j
  p <- x > 0
  mean(rowSums(p[i[keep], , drop = FALSE] & p[j[keep], , drop = FALSE]) == 0)
}

cat(sprintf(paste0("Machine: %d cores (parallel::detectCores()), shared with other work while ",
                   "this ran; R %s; Quorvel %s; vegan %s\n\n"),
            parallel::detectCores(), getRversion(), utils::packageVersion("Quorvel"),
            utils::packageVersion("vegan")))

# --- 1. measuring alone ------------------------------------------------------

if (1L %in% tables) {
  x <- community_data(2000L)
  cat(sprintf("Data: 2000 x 200, %.0f%% of pairs share no species\n\n", 100 * no_shared(x)))
  n <- nrow(x)
  i <- rep(seq_len(n), seq_len(n) - 1L)
  j <- sequence(seq_len(n) - 1L)
  pairs <- length(i)
  # Measuring alone: every pair through the pair-measuring door (one
  # thread), the rows as the library takes them. And a run of no iterations
  # from a random start, which measures its pairs and ranks them once, on
  # one thread and on T.
  alone <- function(method, binary, sparse) {
    rows <- if (sparse) Matrix::Matrix(x, sparse = TRUE) else x
    input <- Quorvel:::community_input(rows, method, binary)
    system.time(Quorvel:::native_measure(input$data, method, i, j))[["elapsed"]]
  }
  run <- function(method, binary, t) {
    input <- Quorvel:::community_input(x, method, binary)
    setup <- list(input = input, k = 2L, iterations = 0L, seed = 1L, start = "random",
                  control = Quorvel:::run_control(FALSE, FALSE, FALSE, FALSE), threads = t)
    system.time(Quorvel:::native_run(setup))[["elapsed"]]
  }
  best <- function(f, ...) min(vapply(1:5, function(r) f(...), numeric(1)))
  rows <- list()
  cases <- rbind(data.frame(method = Quorvel:::community_measures, binary = FALSE),
                 data.frame(method = c("bray", "jaccard"), binary = TRUE))
  for (case in seq_len(nrow(cases))) {
    method <- cases$method[case]
    binary <- cases$binary[case]
    veg <- best(function() system.time(vegan::vegdist(x, method, binary = binary))[["elapsed"]])
    dense <- best(alone, method, binary, FALSE)
    sparse <- best(alone, method, binary, TRUE)
    one <- best(run, method, binary, 1L)
    many <- best(run, method, binary, threads)
    rows[[length(rows) + 1L]] <- data.frame(
      measure = paste0(if (binary) "binary ", method), vegdist = 1e9 * veg / pairs,
      measure_dense = 1e9 * dense / pairs, measure_sparse = 1e9 * sparse / pairs,
      run_1_thread = 1e9 * one / pairs, run_t_threads = 1e9 * many / pairs,
      x_vegdist = veg / dense, x_vegdist_sparse = veg / sparse)
  }
  cat(sprintf(paste0("1. Nanoseconds a pair over %s pairs, 2000 x 200 (best of 5): vegdist(); ",
                     "the library measuring alone\n   on one thread, the table dense and ",
                     "sparse; a run of 0 iterations, which measures and ranks its pairs,\n   on ",
                     "one thread and on %d; x_vegdist = vegdist's time over the library's, ",
                     "one thread, dense\n   (x_vegdist_sparse: sparse):\n\n"),
              format(pairs, big.mark = ","), threads))
  print(do.call(rbind, rows), digits = 3, row.names = FALSE)
  cat("\n")
}

# --- 2. landmark maps against the full run at 10,000 sites --------------------

if (2L %in% tables) {
  setup <- "x <- community_data(10000L)"
  eval(parse(text = setup))
  cat(sprintf("Data: 10,000 x 200, %.0f%% of pairs share no species\n\n", 100 * no_shared(x)))
  rows <- list()
  maps <- list()
  for (L in c(1000L, 2000L)) {
    r <- fresh(setup, sprintf("nmds(x, dissimilarity = 'bray', landmarks = %dL, seed = 1, progress = FALSE)", L),
               threads)
    maps[[length(maps) + 1L]] <- r
    rows[[length(rows) + 1L]] <- data.frame(run = sprintf("landmarks = %d", L), threads = threads,
                                            seconds = r$seconds, peak_mb = r$peak_mb,
                                            stress = r$stress)
  }
  sample <- maps[[1L]]$sample
  if (!skip_full) {
    full <- fresh(setup, "nmds(x, dissimilarity = 'bray', seed = 1, progress = FALSE)", threads)
    figures <- on_sample(sample, full$points)
    rows <- c(list(data.frame(run = "full run", threads = threads, seconds = full$seconds,
                              peak_mb = full$peak_mb, stress = figures$stress)), rows)
  }
  table2 <- do.call(rbind, rows)
  if (!skip_full) {
    table2$x_time <- table2$seconds / table2$seconds[1L]
    table2$x_stress <- table2$stress / table2$stress[1L]
  }
  cat(sprintf(paste0("2. Bray-Curtis at 10,000 sites: the full run against landmark maps (stress ",
                     "on the same sample of %s pairs;\n   the full run's own stress-1 over all ",
                     "pairs: %s):\n\n"),
              format(length(sample$i), big.mark = ","),
              if (skip_full) "not run" else format(full$stress, digits = 4)))
  print(table2, digits = 4, row.names = FALSE)
  cat("\n")
}

# --- 3. a whole default call against vegdist() + monoMDS() -------------------

if (3L %in% tables) {
  # One fresh process a call and size; `--repeats R` runs each R times and
  # keeps the median time (the machine may be shared).
  repeats <- as.integer(value_of("--repeats", 1L))
  table3 <- do.call(rbind, lapply(c(1000L, 3000L), function(n) {
    setup <- sprintf("x <- community_data(%dL)", n)
    calls <- c("nmds(x, dissimilarity = 'bray', seed = 1, progress = FALSE)",
               "{ d <- vegdist(x, 'bray'); set.seed(1); monoMDS(d, y = cmdscale(d, 2)) }")
    runs <- lapply(calls, function(call) lapply(seq_len(repeats), function(r) fresh(setup, call, 1L)))
    rows <- data.frame(sites = n, call = c("nmds(x, 'bray')", "vegdist() + monoMDS()"),
                       seconds = vapply(runs, function(r) median(vapply(r, `[[`, 0, "seconds")), 0),
                       peak_mb = vapply(runs, function(r) max(vapply(r, `[[`, 0, "peak_mb")), 0),
                       stress = vapply(runs, function(r) r[[1]]$stress, 0))
    rows$x_time <- rows$seconds / rows$seconds[2L]
    rows$x_stress <- rows$stress / rows$stress[2L]
    rows
  }))
  cat("3. A whole default Bray-Curtis call at 1000 and 3000 sites, one thread (stress-1 over all pairs):\n\n")
  print(table3, digits = 4, row.names = FALSE)
  cat("\n")
}

# --- 4. sparse tables of 10^5 and 10^6 sites ---------------------------------

if (4L %in% tables) {
  big <- list()
  for (n in sizes) {
    setup <- sprintf("x <- community_data(%dL, sparse = TRUE)", n)
    r <- fresh(setup, "nmds(x, dissimilarity = 'bray', landmarks = 1000L, seed = 1, progress = FALSE)",
               threads)
    big[[length(big) + 1L]] <- data.frame(sites = format(n, big.mark = ","), species = 200L,
                                          landmarks = 1000L, threads = threads,
                                          seconds = r$seconds, peak_mb = r$peak_mb,
                                          stress = r$stress, pairs_in_sample = length(r$sample$i))
  }
  cat("4. Sparse Bray-Curtis tables (dgCMatrix) with landmarks = 1000 (stress on the fit's sample):\n\n")
  print(do.call(rbind, big), digits = 4, row.names = FALSE)
}
