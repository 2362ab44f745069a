# What the questions about a fit share (how many dimensions, is the stress
# good, how stable is each point): many nmds() runs, each from a seed of its
# own, in this session or as futures under a parallel future::plan(); the
# seeds are fixed, so every plan gives the same bits.

# Runs `work(i, ...)` for i in 1..times, with `args` as its further
# arguments, and returns the results in order. `work` is a function of the
# package's top level, so a future ships `args` and nothing of the caller.
# Under a parallel plan each run steps a progressr progressor; here a cli
# bar (`show`) counts them, cleared at the end and at an interrupt.
each_run <- function(times, work, args, show, what) {
  if (times > 1L && parallel_plan()) {
    return(fan_out(seq_len(times), future_run, list(work = work, args = args), steps = times))
  }
  bar <- runs_bar(show, times, what)
  on.exit(bar$done(), add = TRUE)
  bar$watch(lapply(seq_len(times), function(i) {
    result <- do.call(work, c(list(i), args))
    bar$step()
    result
  }))
}

future_run <- function(i, work, args, step) {
  result <- do.call(work, c(list(i), args))
  step()
  result
}

# One nmds() run of given dissimilarities inside a question: no bar, the
# settings of the fit asked about (its tie rule and switches too, with
# `weights` those of the pairs of `d`), and no warnings, which belong to
# that fit and would repeat with every run.
question_fit <- function(d, settings, seed, weights = NULL) {
  s <- settings$switches
  args <- list(d, k = settings$k, iterations = settings$iterations, seed = seed,
               tries = settings$tries, start = settings$start, converge = settings$converge,
               polish = settings$polish, rotate = FALSE, progress = FALSE,
               exact_ties = identical(settings$tie_digits, 0L), model = s$model,
               ties = s$ties, stress = s$stress, weights = weights)
  if (identical(s$model, "hybrid")) args$threshold <- s$threshold
  # A refusal names the run, not an `x` the user never gave.
  tryCatch(suppressWarnings(do.call(nmds, args)),
           error = function(e) {
             fail("A run of ", attr(d, "Size"), " of the fit's objects (seed ", seed,
                  ") was refused: ", sub("`x`", "the run's objects", conditionMessage(e),
                                         fixed = TRUE))
           })
}

# The settings of a fit that its questions' runs repeat, with the caller's
# `tries`. A fit of one random try began from a random draw; every other
# began from classical scaling (a given start cannot be had for a subset).
run_settings <- function(fit, tries) {
  start <- if (identical(fit$start, "random") && identical(fit$tries, 1L)) "random" else "classical"
  list(k = ncol(fit$points), iterations = fit$iterations, tries = tries, start = start,
       converge = fit$converge, polish = fit$polish,
       tie_digits = fit[["tie_digits"]] %||% run_defaults$tie_digits,
       switches = fit_switches_of(fit))
}

# A seed for every run: drawn with R's generator of a fixed kind from
# `seed`, each leaving room for the run's tries (seed + tries - 1), so that
# they do not depend on the session's generator settings.
run_seeds <- function(seed, times, tries) {
  with_seed(seed, sample.int(.Machine$integer.max - tries, times) - 1L)
}

# The dissimilarities among the objects `keep` (ascending) of a dist of n,
# taken from its vector without making the n x n matrix; with `weights` (of
# the pairs of d), their weights instead.
sub_dist <- function(d, keep, weights = NULL) {
  n <- attr(d, "Size")
  m <- length(keep)
  i <- rep(keep[-m], rev(seq_len(m - 1L)))
  j <- keep[unlist(lapply(2:m, function(a) a:m))]
  index <- dist_index(i, j, n)
  if (!is.null(weights)) return(weights[index])
  labels <- attr(d, "Labels")
  structure(as.vector(d)[index], Size = m, Labels = if (!is.null(labels)) labels[keep],
            Diag = FALSE, Upper = FALSE, method = attr(d, "method"), class = "dist")
}
