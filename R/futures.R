# The package's futures: whether the session's future::plan() is a parallel
# one, the progressr step that a long piece of work signals, and the one
# fan-out that runs work as futures through future.apply.

# A plan other than the sequential one, with future.apply there to use it.
parallel_plan <- function() {
  requireNamespace("future.apply", quietly = TRUE) &&
    !inherits(future::plan(), "sequential")
}

# A progressr progressor of `steps` steps, closed when the calling function
# returns; a step that does nothing for `steps = 0` or without progressr.
progress_step <- function(steps, envir = parent.frame()) {
  if (steps < 1 || !requireNamespace("progressr", quietly = TRUE)) {
    return(function(...) invisible())
  }
  progressr::progressor(steps = steps, envir = envir)
}

# `work(x, <args>, step = )` for each x of `items` as futures, the results in
# order. `work` is a function of the package's top level, so a future ships
# `args` and nothing of the caller; `step` is a progressor of `steps` steps
# that the work signals as it goes (future.apply relays a step signalled in
# a worker to the session's handlers while the futures run). The futures
# draw no seeds of their own (every draw is from a seed of the package), and
# the limit on what a future ships is lifted, as the callers have counted
# the memory already.
fan_out <- function(items, work, args, steps) {
  step <- progress_step(steps)
  old <- options(future.globals.maxSize = Inf)
  on.exit(options(old), add = TRUE)
  # future calls a worker that went away "interrupted"; Ctrl-C in this
  # session is an interrupt of its own, so this one is a worker that died.
  tryCatch(do.call(future.apply::future_lapply,
                   c(list(items, work), args,
                     list(step = step, future.seed = NULL, future.packages = "Quorvel"))),
           FutureInterruptError = function(e) worker_died(conditionMessage(e)))
}

worker_died <- function(report) {
  pid <- regmatches(report, regexpr("pid [0-9]+", report))
  fail("A worker of the future plan", if (length(pid)) paste0(" (", pid, ")"), " ended before ",
       "it sent back its work: its process died or was killed (the system kills one that runs ",
       "out of memory). Nothing of the call was kept.")
}
