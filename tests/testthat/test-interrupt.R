test_that("Ctrl-C stops a run at once, frees its memory and leaves the session fit", {
  skip_on_cran()
  skip_if_not(file.exists("/proc/self/status"), "the memory check reads VmRSS from /proc")
  skip_if(nzchar(Sys.getenv("QUORVEL_SANITIZED")), "too slow under the sanitizer")
  skip_if_not(nzchar(Sys.which("bash")))
  child <- interrupt_child(c(
    'library(Quorvel)',
    'rss <- function() as.numeric(sub("\\\\D*(\\\\d+).*", "\\\\1",',
    '  grep("^VmRSS", readLines("/proc/self/status"), value = TRUE))) / 1024',
    'small <- function() nmds(USArrests, seed = 1, progress = FALSE)$points',
    'reference <- small()',
    'set.seed(1); x <- matrix(rnorm(3000 * 5), 3000)',
    'invisible(gc()); baseline <- rss()',
    ready_line,
    'r <- tryCatch(nmds(x, iterations = 1e6, converge = FALSE, progress = FALSE),',
    '              interrupt = function(e) "interrupted")',
    'stopped <- as.numeric(Sys.time())',
    'rm(r); invisible(gc())',
    'cat(sprintf("%.3f %.1f %s\\n", stopped, rss() - baseline, identical(small(), reference)))'),
    after = 2)
  fields <- child$fields
  sent <- child$sent
  expect_length(fields, 3L)
  expect_lt(as.numeric(fields[1]) - sent, 1.5)      # back at the prompt
  expect_lt(as.numeric(fields[2]), 50)              # MB above the baseline
  expect_identical(fields[3], "TRUE")               # the next call gives the same bits
})
