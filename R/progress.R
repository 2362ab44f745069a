# Progress of long runs, through cli's progress bars: they appear only after
# a couple of seconds and only where output is interactive, show the time
# left, and go away with the call that made them (`env`), interrupted or not.
# One bar per try.
progress_bar <- function(show, tries, iterations, env) {
  if (!show) return(function(t) NULL)
  bar <- NULL
  function(t) {
    if (!is.null(bar)) cli::cli_progress_done(id = bar, .envir = env)
    bar <<- NULL
    current <- 0
    function(phase, done, stress) {
      if (is.null(bar)) {
        bar <<- cli::cli_progress_bar(
          total = iterations, .envir = env, clear = TRUE, extra = list(stress = "-"),
          format = paste0(if (tries > 1L) sprintf("try %d/%d ", t, tries),
                          "{cli::pb_bar} {cli::pb_current}/{cli::pb_total} iterations",
                          " | stress {cli::pb_extra$stress} | {cli::pb_eta}"))
      }
      if (phase == 1L) current <<- min(done, iterations)
      words <- if (is.na(stress)) "-" else sprintf("%.4f", stress)
      if (phase == 2L) words <- paste(words, "(polishing)")
      cli::cli_progress_update(id = bar, set = current, extra = list(stress = words),
                               .envir = env)
    }
  }
}
