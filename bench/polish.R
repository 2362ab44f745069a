# The polish alone: milliseconds per step of the Guttman polish from the
# classical start (no iterations before it), on the community table of
# bench/community.R (Bray-Curtis: about half of the pairs share no species
# and tie at 1) and on the smooth rows of bench/data.R (Euclidean), at each
# thread count. `digest` is an MD5 of the points, the stress and the polish
# trace, so that thread counts, and two builds, can be compared bit for bit.
#
#   Rscript bench/polish.R [--sites 3000] [--rows 5000] [--threads 1,4] [--data bray,euclidean]
#
# Run from the repository root with Quorvel and vegan installed. The polish's
# seconds are the library's own, from its progress calls: from the first
# report of the polish to its last.
options(width = 160)
source(file.path("bench", "data.R"))  # smooth_data(), value_of()
sites <- as.integer(value_of("--sites", 3000L))
rows <- as.integer(value_of("--rows", 5000L))
counts <- as.integer(strsplit(value_of("--threads", "1,4"), ",")[[1]])
data <- strsplit(value_of("--data", "bray,euclidean"), ",")[[1]]
suppressPackageStartupMessages(library(Quorvel))
local({
  src <- readLines(file.path("bench", "community.R"))
  from <- grep("^generator <- c\\(", src)
  eval(parse(text = src[from:grep("^eval\\(parse\\(text = generator", src)]), envir = globalenv())
})

polish_run <- function(input, threads) {
  control <- Quorvel:::run_control(TRUE, TRUE, TRUE)
  first <- NA_real_
  last <- NA_real_
  progress <- function(phase, done, stress) {
    now <- proc.time()[["elapsed"]]
    if (phase == 2L && is.na(first)) first <<- now
    if (phase == 2L) last <<- now
  }
  run <- Quorvel:::native_run(list(input = input, k = 2L, iterations = 0L, seed = 1L,
                                   start = "classical", control = control, threads = threads),
                              progress = progress, every = 0)
  file <- tempfile()
  writeBin(c(as.vector(run$points), run$stress, run$polish_trace), file)
  digest <- unname(tools::md5sum(file))
  unlink(file)
  steps <- length(run$polish_trace) - 1L
  data.frame(threads = threads, steps = steps, polish_s = last - first,
             ms_step = 1000 * (last - first) / steps, stress = run$stress,
             digest = substr(digest, 1, 12))
}

inputs <- list()
if ("bray" %in% data) inputs$bray <- Quorvel:::community_input(community_data(sites), "bray", FALSE)
if ("euclidean" %in% data) inputs$euclidean <- Quorvel:::data_input(smooth_data(rows), "euclidean")
sizes <- c(bray = sites, euclidean = rows)
table <- do.call(rbind, lapply(names(inputs), function(m) {
  cbind(data = m, objects = sizes[[m]],
        do.call(rbind, lapply(counts, function(t) polish_run(inputs[[m]], t))))
}))
print(table, digits = 4, row.names = FALSE)
