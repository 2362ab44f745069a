# The fit that nmds() returns, an S3 list of class "quorvel", and its one
# constructor.

# `run` is the try kept, as native_run() returns it, with its points and
# goodness named; the other arguments are the fields of those names, in the
# order the fit holds them, but for a default search's `tries_most` and
# `tries_ended`, which it holds before `call` (NULL for a number of tries),
# and `tie_digits`, the fit's tie rule, held after `diss_method`.
new_nmds <- function(run, diss, dissimilarity, diss_method, species, species_note, reference,
                     iterations, converge, polish, rotate, tries, tries_stress, near_best,
                     repeats, call, tries_most = NULL, tries_ended = NULL,
                     tie_digits = run_defaults$tie_digits) {
  structure(c(run[c("points", "stress", "rho", "goodness")], list(
    diss = diss,
    dissimilarity = dissimilarity,
    diss_method = diss_method,
    tie_digits = tie_digits,
    species = species,
    species_note = species_note,
    reference = reference
  ), run[c("rank_error", "stress_trace", "polish_trace", "ended", "iterations_run",
           "best_iteration", "seed", "start")], list(
    iterations = iterations, converge = converge, polish = polish, rotate = rotate,
    tries = tries, tries_stress = tries_stress,
    near_best = near_best, repeats = repeats,
    tries_most = tries_most, tries_ended = tries_ended,
    call = call
  )), class = "quorvel")
}
