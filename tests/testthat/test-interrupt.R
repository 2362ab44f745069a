test_that("Ctrl-C stops a run at once, frees its memory and leaves the session fit", {
  skip_on_cran()
  skip_if_not(file.exists("/proc/self/status"), "the memory check reads VmRSS from /proc")
  skip_if(nzchar(Sys.getenv("QUORVEL_SANITIZED")), "too slow under the sanitizer")
  skip_if_not(nzchar(Sys.which("bash")))
  dir <- tempfile("interrupt")
  dir.create(dir)
  script <- file.path(dir, "child.R")
  writeLines(c(
    'library(Quorvel)',
    'rss <- function() as.numeric(sub("\\\\D*(\\\\d+).*", "\\\\1",',
    '  grep("^VmRSS", readLines("/proc/self/status"), value = TRUE))) / 1024',
    'small <- function() nmds(USArrests, seed = 1, progress = FALSE)$points',
    'reference <- small()',
    'set.seed(1); x <- matrix(rnorm(3000 * 5), 3000)',
    'invisible(gc()); baseline <- rss()',
    sprintf('writeLines("ready", "%s")', file.path(dir, "ready")),
    'r <- tryCatch(nmds(x, iterations = 1e6, converge = FALSE, progress = FALSE),',
    '              interrupt = function(e) "interrupted")',
    'stopped <- as.numeric(Sys.time())',
    'rm(r); invisible(gc())',
    'cat(sprintf("%.3f %.1f %s\\n", stopped, rss() - baseline, identical(small(), reference)))'),
    script)
  lib <- dirname(system.file(package = "Quorvel"))
  shell <- sprintf(paste(
    "set -m; R_LIBS=%s Rscript --vanilla %s > %s 2>&1 & pid=$!;",
    "for i in $(seq 600); do [ -f %s ] && break; sleep 0.1; done; sleep 2;",
    "date +%%s.%%N; kill -INT $pid; wait $pid"),
    shQuote(lib), shQuote(script), shQuote(file.path(dir, "out")), shQuote(file.path(dir, "ready")))
  sent <- as.numeric(system2("bash", c("-c", shQuote(shell)), stdout = TRUE))
  out <- readLines(file.path(dir, "out"))
  fields <- strsplit(tail(out, 1), " ")[[1]]
  expect_length(fields, 3L)
  expect_lt(as.numeric(fields[1]) - sent, 1.5)      # back at the prompt
  expect_lt(as.numeric(fields[2]), 50)              # MB above the baseline
  expect_identical(fields[3], "TRUE")               # the next call gives the same bits
})
