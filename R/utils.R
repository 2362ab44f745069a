# Small helpers that the rest of the package shares: the plain error, the
# default for NULL, and the place of a pair in a dist.

fail <- function(...) stop(..., call. = FALSE)

`%||%` <- function(a, b) if (is.null(a)) b else a

# The position of pair (i, j), i < j, of n objects in the vector of a dist:
# the pairs of object 1 first, then those of 2, ...
dist_index <- function(i, j, n) n * (i - 1) - i * (i - 1) / 2 + j - i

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
