# Time of the Shepard diagram of a fit: its pairs and their monotone fit
# (the native isotonic fit, beside stats::isoreg() of the same distances,
# which the diagram used before), and the drawing of plot(view = "shepard")
# into a png device; the median of three runs of each.
#
#   Rscript bench/shepard.R [sizes...]      (default: 500 1000 2000)
#
# Run from the repository root with Quorvel installed.
sizes <- as.integer(commandArgs(TRUE))
if (!length(sizes)) sizes <- c(500L, 1000L, 2000L)
suppressPackageStartupMessages(library(Quorvel))
source("bench/data.R")

seconds <- function(expr) {
  expr <- substitute(expr)
  env <- parent.frame()
  stats::median(replicate(3L, system.time(eval(expr, env))[["elapsed"]]))
}

rows <- lapply(sizes, function(n) {
  fit <- nmds(smooth_data(n), seed = 1, tries = 1, progress = FALSE)
  s <- Quorvel:::diagram_pairs(fit)
  png(tempfile(fileext = ".png"))
  on.exit(dev.off())
  data.frame(rows = n, pairs = length(s$distance),
             pairs_and_fit = seconds(Quorvel:::diagram_pairs(fit)),
             isotonic = seconds(Quorvel:::native_isotonic(s$distance)),
             isoreg = seconds(stats::isoreg(s$distance)),
             plot = seconds(plot(fit, view = "shepard")))
})
print(do.call(rbind, rows), row.names = FALSE)
