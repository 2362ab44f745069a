# The bucket ranking alone: ms per ranking of a map's n(n-1)/2 distances on
# 1 and 8 threads, for the working tree's ranking and, with --vs REV, for
# that of an earlier revision, the two called in turn so that the machine's
# drift falls on both; and how often neighbouring distances share a key of
# 32 bits and of the width the tree's ranking uses.
#
#   Rscript bench/rank.R [--vs REV] [--threads 1,8] [--rounds 3] [--ties warm] [rows...]
#                                                         (default rows: 5000)
#
# Run from the repository root with Quorvel installed and git on the path.
# The distances are those of a map after five iterations of the plain
# schedule from a random start, on the smooth rows of bench/data.R. Each
# call ranks them five times with one workspace, first from the identity,
# then from the ranks before (as the iterations do); the first, which
# touches the workspace's pages for the first time, is left out. `ms` is
# the median of the rest over all rounds, `x` the revision's over the
# tree's; `same` that the two gave the same ranks. 20,000 rows are 2e8
# distances, some 7 GB at once here (and 10 GB for the map's run): run such
# sizes one at a time.
#
# Ties are those of the default run from the classical start (`warm`: equal
# distances in their previous order, in the bucket ranking). Under the plain
# rule (`--ties sort`) one tie hands the whole ranking to a comparison sort,
# and past 10^8 distances there is nearly always one: the table then times
# that sort.
options(width = 160)
suppressPackageStartupMessages(library(Quorvel))
source(file.path("bench", "data.R"))  # smooth_data(), value_of()
args <- commandArgs(TRUE)
vs <- value_of("--vs", NA)
threads <- as.integer(strsplit(value_of("--threads", "1,8"), ",")[[1]])
rounds <- as.integer(value_of("--rounds", "3"))
warm <- as.integer(match.arg(value_of("--ties", "warm"), c("warm", "sort")) == "warm")
flags <- which(args %in% c("--vs", "--threads", "--rounds", "--ties"))
sizes <- as.integer(args[-c(flags, flags + 1L)])
if (!length(sizes)) sizes <- 5000L
repeats <- 5L

# The toolkit of the tree, or of revision `rev`, with rank_entry.cpp, as a
# shared library named `name`.
build <- function(name, rev = NA) {
  dir <- tempfile(name)
  dir.create(dir)
  if (is.na(rev)) {
    file.copy("src/toolkit", dir, recursive = TRUE)
  } else {
    tar <- file.path(dir, "toolkit.tar")
    stopifnot(system2("git", c("archive", "-o", tar, rev, "src/toolkit")) == 0)
    utils::untar(tar, exdir = dir)
    file.rename(file.path(dir, "src", "toolkit"), file.path(dir, "toolkit"))
  }
  file.copy("bench/rank_entry.cpp", dir)
  old <- setwd(dir)
  on.exit(setwd(old))
  Sys.setenv(PKG_CPPFLAGS = "-I.", PKG_CXXFLAGS = "-std=c++17 -pthread", PKG_LIBS = "-pthread")
  stopifnot(system2(file.path(R.home("bin"), "R"),
                    c("CMD", "SHLIB", "-o", paste0(name, ".so"), "toolkit/rank.cpp",
                      "toolkit/pool.cpp", "rank_entry.cpp"), stdout = FALSE) == 0)
  dyn.load(file.path(dir, paste0(name, ".so")))
  name
}
versions <- c(tree = build("rank_tree"))
if (!is.na(vs)) versions <- c(versions, rev = build("rank_rev", vs))

rows <- list()
for (n in sizes) {
  x <- smooth_data(n)
  fit <- nmds(x, start = "random", converge = FALSE, polish = FALSE, rotate = FALSE,
              iterations = 5L, threads = max(threads), seed = 1L)
  rm(x)
  invisible(gc())
  d <- as.double(dist(fit$points))
  count <- length(d)
  index_bits <- ceiling(log2(count))
  widths <- as.integer(c(32, 64 - index_bits))
  keys <- .C("KeyCollisions", d, count, widths, length(widths), shared = double(2), equal = 0,
             PACKAGE = versions[["tree"]])[c("shared", "equal")]
  cat(sprintf(paste("%d rows, %d distances: neighbours sharing a 32-bit key %.3f%%,",
                    "a %d-bit key %.4f%%, a value %.0f in 10^9\n"),
              n, count, 100 * keys$shared[1], widths[2], 100 * keys$shared[2], 1e9 * keys$equal))
  for (t in threads) {
    times <- lapply(versions, function(v) numeric())
    hashes <- list()
    for (r in seq_len(rounds)) {
      for (v in names(versions)) {
        out <- .C("RankTimes", d, count, t, repeats, warm, ms = double(repeats), hash = 0,
                  PACKAGE = versions[[v]])[c("ms", "hash")]
        times[[v]] <- c(times[[v]], out$ms[-1])
        hashes[[v]] <- out$hash
      }
    }
    ms <- vapply(times, median, 0)
    for (v in names(versions)) {
      rows[[length(rows) + 1]] <- data.frame(
        rows = n, pairs = count, threads = t, ranking = if (v == "tree") "tree" else vs,
        ms = round(ms[[v]], 1), min = round(min(times[[v]]), 1), max = round(max(times[[v]]), 1),
        x = round(ms[[v]] / ms[["tree"]], 3), same = hashes[[v]] == hashes[["tree"]])
    }
  }
  rm(d, fit)
  invisible(gc())
}
print(do.call(rbind, rows), row.names = FALSE)
