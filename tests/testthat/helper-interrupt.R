# Runs `lines` in a child R process with this session's Quorvel and sends it
# Ctrl-C `after` seconds after it has written `ready` (the lines write it
# with ready_line(), just before the call to stop). Returns the time the
# signal went, and the child's last line of output split at spaces.
interrupt_child <- function(lines, after) {
  dir <- tempfile("interrupt")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  script <- file.path(dir, "child.R")
  ready <- file.path(dir, "ready")
  writeLines(gsub("@READY@", ready, lines, fixed = TRUE), script)
  lib <- dirname(system.file(package = "Quorvel"))
  # Job control starts the child in a group of its own, where SIGINT is not
  # ignored as in a background job; it goes off again so bash reports no job.
  shell <- sprintf(paste(
    "set -m; R_LIBS=%s Rscript --vanilla %s > %s 2>&1 & pid=$!; set +m;",
    "for i in $(seq 600); do [ -f %s ] && break; sleep 0.1; done; sleep %s;",
    "date +%%s.%%N; kill -INT $pid; wait $pid"),
    shQuote(lib), shQuote(script), shQuote(file.path(dir, "out")), shQuote(ready), after)
  sent <- as.numeric(system2("bash", c("-c", shQuote(shell)), stdout = TRUE))
  list(sent = sent, fields = strsplit(tail(readLines(file.path(dir, "out")), 1), " ")[[1]])
}

# The child's line that says it is about to make the call to stop.
ready_line <- 'writeLines("ready", "@READY@")'
