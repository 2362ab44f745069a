# The fit that nmds() returns, an S3 list of class "quorvel", and its one
# constructor.

# `run` is the try kept, as native_run() returns it, with its points and
# goodness named; `fields` the fit's other fields by name: diss,
# dissimilarity, diss_method, species, species_note, reference, iterations,
# converge, polish, rotate, tries, tries_stress, near_best, repeats and call,
# and where they apply a default search's `tries_most` and `tries_ended`
# (NULL for a number of tries) and `tie_digits`, the fit's tie rule (12 if
# left out), and `switches`, the fit's model, threshold, ties, stress
# formula and weights (fit_switches where left out). The fit holds them in
# the order below, whatever theirs, and metaMDS's names of its figures:
# `converged`, the times another try found the best map again (0: none
# did), `ndim`, `nobj` and `distance`.
new_nmds <- function(run, fields) {
  field <- function(name) fields[[name]]
  switch_of <- function(name) {
    if (name %in% names(fields$switches)) fields$switches[[name]] else fit_switches[[name]]
  }
  structure(c(run[c("points", "stress", "rho", "goodness")], list(
    diss = field("diss"),
    dissimilarity = field("dissimilarity"),
    diss_method = field("diss_method"),
    tie_digits = field("tie_digits") %||% run_defaults$tie_digits,
    model = switch_of("model"),
    threshold = if (switch_of("model") == "hybrid") switch_of("threshold"),
    ties = switch_of("ties"),
    stress_formula = switch_of("stress"),
    weights = switch_of("weights"),
    species = field("species"),
    species_note = field("species_note"),
    reference = field("reference")
  ), run[c("rank_error", "stress_trace", "polish_trace", "ended", "iterations_run",
           "best_iteration", "seed", "start")], list(
    iterations = field("iterations"), converge = field("converge"), polish = field("polish"),
    rotate = field("rotate"), tries = field("tries"), tries_stress = field("tries_stress"),
    near_best = field("near_best"), repeats = field("repeats"), runner_up = field("runner_up"),
    tries_most = field("tries_most"), tries_ended = field("tries_ended"),
    converged = max(0L, as.integer(field("repeats") %||% 1L) - 1L),
    ndim = ncol(run$points), nobj = nrow(run$points), distance = field("diss_method"),
    call = field("call")
  )), class = "quorvel")
}

# The switches of a fit by their names in fit_switches (those of a default
# fit where it holds none).
fit_switches_of <- function(fit) {
  list(model = fit[["model"]] %||% "global", threshold = fit[["threshold"]],
       ties = fit[["ties"]] %||% "primary", stress = fit[["stress_formula"]] %||% 1L,
       weights = fit[["weights"]])
}
