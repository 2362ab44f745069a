# Small helpers that the rest of the package shares: the plain error, the
# default for NULL, the place of a pair in a dist, and one_of(), the one
# check of a named choice.

fail <- function(...) stop(..., call. = FALSE)

`%||%` <- function(a, b) if (is.null(a)) b else a

# The position of pair (i, j), i < j, of n objects in the vector of a dist:
# the pairs of object 1 first, then those of 2, ...
dist_index <- function(i, j, n) n * (i - 1) - i * (i - 1) / 2 + j - i

# `value` as one of `choices`, given whole or by its first letters, as
# match.arg() takes it (the whole vector of choices, an argument's default,
# is the first); with `several`, one or more of them. Else an error that
# names the argument, its choices and any `also` (other kinds of value it
# takes, in words), and ends in `why`.
one_of <- function(value, choices, name, several = FALSE, also = NULL, why = "") {
  if (!several && identical(value, choices)) return(choices[[1L]])
  hit <- if (is.character(value) && (length(value) == 1L || several && length(value)) &&
             !anyNA(value) && all(nzchar(value))) {
    pmatch(value, choices, duplicates.ok = several)
  }
  if (is.null(hit) || anyNA(hit)) {
    words <- c(paste0("\"", choices, "\""), also)
    fail("`", name, "` must be ", paste(words[-length(words)], collapse = ", "), " or ",
         words[length(words)], why, ".")
  }
  choices[hit]
}
