# Small helpers that the rest of the package shares: the plain error, the
# default for NULL, and a fixed seed that leaves the caller's random state
# as it was.

fail <- function(...) stop(..., call. = FALSE)

`%||%` <- function(a, b) if (is.null(a)) b else a

# Runs `expr` with a fixed seed and puts the caller's random state back.
withr_seed <- function(seed, expr) {
  old <- if (exists(".Random.seed", envir = globalenv())) get(".Random.seed", envir = globalenv())
  on.exit(if (is.null(old)) rm(".Random.seed", envir = globalenv())
          else assign(".Random.seed", old, envir = globalenv()))
  set.seed(seed)
  expr
}

# `value` as one of `choices`, given whole or by its first letters; else an
# error that names the argument and its choices.
one_of <- function(value, choices, name) {
  hit <- if (is.character(value) && length(value) == 1L && !is.na(value) && nzchar(value)) {
    pmatch(value, choices)
  }
  if (is.null(hit) || is.na(hit)) {
    fail("`", name, "` must be ", paste0("\"", choices[-length(choices)], "\"", collapse = ", "),
         " or \"", choices[length(choices)], "\".")
  }
  choices[hit]
}
