# The package's random numbers: the seed drawn for `seed = NULL`, and every
# draw from a given seed, made by a generator of one fixed kind so that the
# same seed gives the same bits whatever generator the session has set.

# A seed for `seed = NULL`, drawn from R's generator as the session has it
# (so set.seed() before the call reproduces it), low enough that the `room`
# seeds from it on (seed + room - 1) are all whole numbers R can hold.
draw_seed <- function(room = 1L) sample.int(.Machine$integer.max - room + 1L, 1L) - 1L

# Evaluates `expr` with R's generator set from `seed` with fixed kinds
# (Mersenne-Twister, Inversion, Rejection, R's defaults), then puts the
# caller's generator back: its kinds, and its state or its lack of one.
with_seed <- function(seed, expr) {
  kinds <- RNGkind()
  had <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
  old <- if (had) get(".Random.seed", envir = globalenv(), inherits = FALSE)
  on.exit({
    # Putting back a "Rounding" sampler warns; the caller chose it already.
    suppressWarnings(RNGkind(kinds[1L], kinds[2L], kinds[3L]))
    if (had) assign(".Random.seed", old, envir = globalenv())
    else rm(".Random.seed", envir = globalenv())
  })
  set.seed(seed, kind = "Mersenne-Twister", normal.kind = "Inversion", sample.kind = "Rejection")
  expr
}
