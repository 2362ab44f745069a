# nmds(): its help page, and the call that checks its arguments (validate.R),
# lays out its tries in one plan (tries.R) and makes the fit (result.R).

#' Rank-driven non-metric multidimensional scaling
#'
#' Embeds the rows of a numeric matrix, or the objects of a dissimilarity
#' (`dist`), in `k` dimensions so that the rank order of the distances
#' between the embedded points follows the rank order of the dissimilarities.
#' Every iteration moves each pair of points apart or together in proportion
#' to the difference between the rank of its input dissimilarity and the rank
#' of its current distance; only ranks drive the moves.
#'
#' @section How a default run goes:
#' 1. **Start.** `start = "classical"` begins from classical (Torgerson)
#'    scaling, the first `k` principal coordinates of the dissimilarities,
#'    computed natively in fixed-order arithmetic. For complete data under
#'    the Euclidean measure these are the principal components of the
#'    centred data; under Pearson, those of the rows centred and scaled to
#'    unit length (whose squared distances are 2 + 2d, in the same order as
#'    the dissimilarities d). Otherwise they come from the pairs themselves,
#'    with nothing of size n x n; a missing dissimilarity counts as the mean
#'    of the others there. `start = "random"` draws the start from `seed`;
#'    a matrix or a previous fit is a given start.
#' 2. **Rank-driven iterations.** Each configuration's stress-1 is measured
#'    as the run goes. With `converge = TRUE` the run keeps the configuration
#'    of least stress and stops once that least stress has improved by less
#'    than 1 percent (relative) over the last 7 iterations; `iterations` is
#'    then a cap. A run that kept
#'    its configuration at iteration t gives the same coordinates, to the
#'    bit, as `converge = FALSE, iterations = t` (with `polish = FALSE,
#'    rotate = FALSE`).
#' 3. **Polish.** `polish = TRUE` finishes the kept configuration by a short
#'    stress-1 minimisation (Guttman transforms against the monotone fit, as
#'    in SMACOF, over-relaxed and accelerated by Nesterov's momentum, which
#'    restarts from the best configuration when a step does not lower the
#'    stress). It stops once its least stress has improved by less than
#'    1e-4 (relative; absolute times 1e-3 below a stress of 1e-3) over the
#'    last 10 steps, or after 500 steps, and keeps the configuration of least
#'    stress: the rank moves find the global arrangement, the polish settles
#'    its details.
#' 4. **Tries.** Up to 100 objects a try costs milliseconds and poor local
#'    minima are common, so further tries start from random draws (seeds
#'    `seed + 1`, `seed + 2`, ...) and go straight to the polish, until the
#'    best configuration has been found 4 times (up to moving, turning,
#'    mirroring and scale, among the tries within 1 percent of its stress),
#'    after at least 15 tries and at most 30, or until a try fits exactly.
#'    From 101 to 1000 objects random starts cost more than they find, and
#'    one try costs about what one monoMDS start does; a second try polishes
#'    the classical scaling of the square roots of the dissimilarities'
#'    ranks (the "ranked" start), which reaches a lower minimum where the
#'    measure bends the distances (Gower's of mixed traits); where the first
#'    map's polish needed 50 steps or more, up to 3 tries perturb the best
#'    map so far (normal noise of 0.2 times its root mean square radius) and
#'    polish it, stopping once two come back to the best. Above 1000, one try. The
#'    try of least stress is kept; `print()` says how many ran and why no
#'    more.
#' 5. **Axes.** `rotate = TRUE` turns the configuration to its principal
#'    axes (the first carries the most variance; each axis is signed so that
#'    its largest coordinate is positive) and scales it to a root mean square
#'    distance of 1 from the centroid. The fit figures do not change.
#'
#' The plain run of the library, a random start and a fixed number of rank
#' moves and nothing else, is `nmds(x, start = "random", converge = FALSE,
#' polish = FALSE, rotate = FALSE, seed = s)`: the same bits as the `.C`
#' routine `nMDS_R` with that seed.
#'
#' @section Dissimilarities and missing values:
#' Both measures use, for each pair of rows, only the columns where both rows
#' have a value.
#' * `"euclidean"`: with \eqn{S} the sum of squared differences over the
#'   \eqn{v} shared columns and \eqn{m} the number of columns, the
#'   dissimilarity is \eqn{\sqrt{S v / m}}. Without missing values this is the
#'   ordinary Euclidean distance; each missing value lowers it twice, by its
#'   absent term and by the factor \eqn{v/m}, so rows with many missing values
#'   look closer to everything. Two rows with no shared column count as
#'   identical, and a row with no value as identical to every row; nmds()
#'   warns and names them.
#' * `"pearson"`: the negated Pearson correlation over the shared columns, so
#'   strongly correlated rows are the least dissimilar. It is undefined for a
#'   row with fewer than two values or with all its values equal (nmds() warns
#'   and names such rows) and for a pair sharing fewer than two columns; these
#'   pairs rank after all others and are left out of `stress` and `rho`.
#' * A `dist` object, from [stats::dist()], `vegan::vegdist()`,
#'   `cluster::daisy()` or [stats::as.dist()] of your own matrix: its values,
#'   in its own order, are the dissimilarities. `NA` and `NaN` rank last and
#'   are left out of the fit figures; `Inf` is a value. Negative values rank
#'   below the others, with a warning.
#' * The name of any other measure of `vegan::vegdist()`, such as `"bray"`,
#'   `"jaccard"`, `"manhattan"` or `"gower"`: the rows are measured by
#'   vegdist() (vegan must be installed), exactly as `nmds(vegdist(x,
#'   method, na.rm = TRUE))` would (missing values passed over pair by pair,
#'   as metaMDS has vegdist do), and the fit, being of the data, keeps their
#'   species scores. print() names the measure and vegdist. (`"euclidean"` is the
#'   library's own, above: the same values on complete data.)
#'
#' Dissimilarities that are all equal, where they are defined, have no order
#' for a map to follow, and nmds() refuses them; with two objects there is
#' one pair, which the map sets apart, and stress and rho are `NaN`.
#'
#' @section Warnings as metaMDS gives them:
#' A stress below 0.001 draws metaMDS's warning that it is (nearly) zero:
#' too few objects, or groups that share nothing, give such a stress as
#' readily as a good map does. Fewer than \eqn{4k + 1} objects (9 for a
#' map in two dimensions) draw a warning too: Kruskal and Wish
#' (*Multidimensional Scaling*, 1978) ask for more than \eqn{4k} objects
#' for an ordinal map in \eqn{k} dimensions, since with fewer many maps fit
#' the order about as well. `options(Quorvel.fit_warnings = FALSE)`
#' silences both, for loops over many small fits.
#'
#' @section Time and memory:
#' A run works on all \eqn{P = n(n-1)/2} pairs of objects and holds about
#' 44 bytes a pair in all, the fit figures included (0.55 GB at n = 5000,
#' measured 578 MB at the peak of a whole call; 94 GB at the limit of 65536
#' rows). Each rank-driven iteration measures and ranks all pair distances:
#' about 22 ms at 2000 rows and 140 ms at 5000 on one core of a current
#' server, and a polish step costs about a third of one. A whole default
#' call took 1.5 s at 2000 rows and 12 s at 5000 on smooth ten-dimensional
#' data on one thread, and 0.34 s and 2.4 s on `threads = 8` (a plain
#' iteration 5.2 and 5.4 times faster); `bench/threads.R` and
#' `bench/time.R` in the sources measure it. nmds() refuses a run that needs
#' more memory than can be had, and a run whose memory cannot be had ends in
#' an error, leaving the session intact. Ctrl-C stops a run within about one
#' iteration, and within a fraction of a second while it measures or ranks
#' its input, on any number of threads; an interactive run that takes more
#' than a few seconds shows its progress.
#'
#' @section Reproducing a run:
#' The result depends only on the input, the arguments and the seed, not on
#' the number of threads: every sum runs in an order fixed by the input
#' alone. Equal dissimilarities keep their order in the input, and equal
#' distances between the embedded points their order of
#' the iteration before, after the classical start, and are ordered as the
#' plain routine orders them (its C++ library's `std::sort`) after a drawn or
#' given start. With `seed = NULL` the seed is drawn from R's random number
#' generator, so `set.seed()` before the call reproduces it. The seed and the start of the
#' try that was kept are stored in the result (`"perturbed"` for a perturbed
#' map, `"ranked"` for the second try of a search from 101 to 1000
#' objects); the call's own seed is the first name of `tries_stress`, so
#' `nmds(x, seed = as.integer(names(fit$tries_stress)[1]))` repeats it. A
#' kept classical try alone is `nmds(x, seed = fit$seed, start = fit$start,
#' tries = 1)`, and a kept random one the same with `iterations = 0`, as it
#' went straight to the polish. Every draw from a seed (the perturbations'
#' noise, a landmark map's rows and samples, the runs of [nmds_permutation()]
#' and [nmds_stability()]) comes from R's Mersenne-Twister with inversion and
#' rejection sampling, whatever generator the session has set, and leaves the
#' session's generator as it was. Seeds run from 0 to 2147483647.
#'
#' @param x A numeric matrix or a data frame of numeric (or integer or
#'   logical) columns, one row per object; missing values are allowed and
#'   row names are carried to the result. Or a `dist` object of given
#'   dissimilarities, whose labels become the row names.
#' @param k Number of dimensions of the embedding.
#' @param dissimilarity How rows are compared: `"euclidean"` or `"pearson"`,
#'   or the name of a measure of `vegan::vegdist()` such as `"bray"` (see
#'   below). Not for a `dist`.
#' @param iterations The most rank-driven iterations (with `converge =
#'   FALSE`, exactly this many).
#' @param seed `NULL` (draw a seed from R's generator) or a whole number
#'   from 0 to 2147483647.
#' @param tries `NULL` (search as "Tries" above says, for a classical start;
#'   one try for any other start) or a number of runs to make, all of them:
#'   the first starts as `start` says and the others from random draws with
#'   seeds `seed + 1`, `seed + 2`, ..., going straight to the polish (with
#'   `converge` and `polish`; else each runs as the first); the one with the
#'   lowest stress is kept.
#' @param start `"classical"`, `"random"`, an \eqn{n \times k} matrix of
#'   finite numbers whose points are not all in one place, or a previous
#'   fit of the same objects, in their order, whose configuration the run
#'   continues from: a `"quorvel"` fit, or vegan's `metaMDS()` or
#'   `monoMDS()` fit (as metaMDS's `previous.best`).
#' @param converge Stop when stress stops improving and keep the best
#'   configuration (see above), or run all `iterations` and keep the last.
#' @param polish Finish with a stress-1 minimisation.
#' @param rotate Turn the result to its principal axes.
#' @param progress Show a progress bar for long runs; by default in
#'   interactive sessions. It names the try and its phase (start,
#'   iterations, polish) and gives the time left from the work the stopping
#'   rule leaves, not from the cap; it goes when the run ends or is
#'   interrupted. Under a parallel [future::plan()] the tries step a
#'   progressr bar instead: wrap the call in [progressr::with_progress()] or
#'   set `progressr::handlers(global = TRUE)`.
#' @param threads The threads of one run: a whole number, capped at the
#'   cores R may use (two under R CMD check), or `"auto"` for half of those
#'   cores, as `parallelly::availableCores()` counts them (it honours
#'   `mc.cores` and cgroups limits), and one thread in a forked child or a
#'   future's worker. By default the option `Quorvel.threads`, else 1. Every
#'   phase of a run is shared out among them and the result has the same
#'   bits whatever their number. Tries run as futures take the threads of
#'   their worker (by default one).
#' @param exact_ties By default dissimilarities that are equal to 12
#'   significant digits, as `signif(d, 12)` rounds them, tie in the monotone
#'   fit, its stress and rho and the polish: arithmetic leaves noise in the
#'   last digits of values that are equal as printed (`dist()` of iris has
#'   5563 distinct values, 2756 without the noise), and the stress is then
#'   that of the dissimilarities as you see them. `TRUE` ties only values
#'   exactly equal.
#' @param ... metaMDS's names, for a vegan user's habits: `distance` is
#'   taken as `dissimilarity` and `trymax` as `tries` (each with a message),
#'   `trace` as `progress`, and `autotransform = FALSE` as it is, since
#'   nmds() transforms nothing. metaMDS's other arguments, and any other
#'   name, are refused with a message that says what nmds() does instead.
#' @param landmarks `NULL`, or for a data matrix of any number of rows, a
#'   number \eqn{L} of landmark rows: \eqn{L} rows drawn with `seed` are
#'   mapped by the full run, with every other argument, and each other row
#'   is then placed into their map as [predict()][predict.quorvel] places a
#'   new one. Time and memory grow with \eqn{n L} rather than \eqn{n^2}, and
#'   there is no limit of 65536 rows. The fit's `stress`, `rho` and
#'   `goodness` are measured on a fixed sample of pairs (see "Large data").
#' @return An object of class `"quorvel"`, a list with
#'   \item{points}{the \eqn{n \times k} configuration, with the row names of
#'     `x` and columns `MDS1`, `MDS2`, ...}
#'   \item{stress}{Kruskal's stress-1 (0 to 1) of the configuration against
#'     the input dissimilarities after monotone regression (ties in the
#'     dissimilarities may be untied; see `exact_ties` for what ties).}
#'   \item{rho}{Spearman's correlation between input dissimilarities and
#'     embedded distances.}
#'   \item{goodness}{each point's share of the stress: the squares add up to
#'     the squared stress.}
#'   \item{diss}{the input dissimilarities, a `dist` object.}
#'   \item{dissimilarity, diss_method}{the measure, or `"given"` for a
#'     `dist`, and the method the dissimilarities carry (that of the `dist`,
#'     else the measure).}
#'   \item{tie_digits}{the significant digits to which dissimilarities tied
#'     in the fit, 12, or 0 where `exact_ties = TRUE` tied only equal ones;
#'     the Shepard diagram ties them the same way.}
#'   \item{reference}{what [predict()][predict.quorvel] places new objects
#'     against: the measure, the rows as the library measured them (after
#'     any rescaling or centring) and the rescaling; for a `dist`, only that
#'     its dissimilarities were given.}
#'   \item{species, species_note}{the species scores of a fit of
#'     non-negative data (see [scores()][nmds-vegan]), or `NULL` and a phrase
#'     saying why there are none.}
#'   \item{rank_error, stress_trace, polish_trace}{the summed absolute rank
#'     difference of each iteration, the stress of each configuration of the
#'     rank-driven phase (the first is the start's; with `converge = FALSE`
#'     only every tenth and the last are measured, the others are `NaN`) and
#'     of the polish (the first is that of the configuration it starts
#'     from).}
#'   \item{ended, iterations_run, best_iteration}{why the rank-driven phase
#'     ended (`"converged"` or `"cap"`), how many iterations it ran and the
#'     iteration whose configuration was kept.}
#'   \item{iterations, seed, start, tries, converge, polish, rotate}{the
#'     settings; `seed` and `start` are those of the try kept.}
#'   \item{tries_stress}{the stress of every try, named by its seed.}
#'   \item{near_best, repeats}{how many tries came within 1 percent of the
#'     best stress, and how many of those, the best among them, found the best
#'     configuration (up to moving, turning, mirroring and scale).}
#'   \item{tries_most, tries_ended}{for a default search, the most tries it
#'     could run and why it ran no more: `"found"` (the best configuration
#'     was found often enough), `"exact"` (a try fit exactly),
#'     `"settled"` (the first map's polish settled quickly, so no
#'     perturbation followed) or `"all"`; `NULL` for a number of `tries`
#'     given (and `tries_ended` for a search of one try).}
#'   \item{call}{the matched call.}
#' @seealso [plot()][nmds-methods], [summary()][nmds-methods];
#'   [scores()][nmds-vegan], `stressplot()`, `goodness()`, `points()`,
#'   `text()` and `sppscores<-` for vegan's toolbox;
#'   [autoplot()][autoplot.quorvel]; [as.data.frame()][as.data.frame.quorvel];
#'   [predict()][predict.quorvel]; [nMDS_R] for the plain `.C` routine;
#'   MASS::isoMDS, vegan::metaMDS and smacof for stress-minimising
#'   non-metric scaling;
#'   [nmds_scree()], [nmds_permutation()] and [nmds_stability()] for how
#'   many dimensions, whether the stress beats chance and how stable each
#'   point is.
#' @examples
#' x <- unique(iris[, 1:4])
#' fit <- nmds(x, seed = 1)
#' fit
#' plot(fit, display = "sites", col = iris$Species[as.integer(rownames(x))])
#' plot(fit, view = "shepard")
#' plot(fit, view = "trace")
#'
#' # Given dissimilarities: road distances between European cities.
#' cities <- nmds(eurodist)
#' plot(cities, type = "t")
#'
#' # Missing values: the Euclidean dissimilarity uses the shared columns.
#' # The columns are on different scales (ppb, langleys, mph, degrees F), so
#' # standardize them first; scale() passes over the missing values.
#' aq <- scale(airquality[1:60, 1:4])
#' nmds(aq, seed = 2, tries = 3)
#'
#' # Start from a configuration, and continue a run.
#' plain <- nmds(USArrests, start = "random", converge = FALSE, polish = FALSE,
#'               rotate = FALSE, iterations = 50, seed = 4)
#' more <- nmds(USArrests, start = plain, converge = FALSE, polish = FALSE,
#'              rotate = FALSE, iterations = 50)
#'
#' # set.seed() reproduces a run with a drawn seed.
#' set.seed(10); a <- nmds(USArrests, start = "random", iterations = 100)
#' set.seed(10); b <- nmds(USArrests, start = "random", iterations = 100)
#' identical(a$points, b$points)
#' @export
nmds <- function(x, k = 2, dissimilarity = c("euclidean", "pearson"), iterations = 300,
                 seed = NULL, tries = NULL, start = "classical", converge = TRUE, polish = TRUE,
                 rotate = TRUE, progress = interactive(), landmarks = NULL,
                 threads = getOption("Quorvel.threads", 1L), exact_ties = FALSE, ...) {
  call <- match.call()
  if (...length()) {
    asked <- metamds_arguments(list(...), if (!missing(dissimilarity)) dissimilarity, tries,
                               if (!missing(progress)) progress)
    if (!is.null(asked$dissimilarity)) dissimilarity <- asked$dissimilarity
    if (!is.null(asked$progress)) progress <- asked$progress
    tries <- asked$tries
  }
  if (!is.null(landmarks)) {
    if (!identical(exact_ties, FALSE)) fail("`exact_ties` is not taken with `landmarks =`.")
    if (is_vegdist_measure(dissimilarity)) {
      fail("`landmarks =` measures the rows itself: `dissimilarity` must be \"euclidean\" or ",
           "\"pearson\" with it.")
    }
    run <- list(k = k, dissimilarity = dissimilarity, iterations = iterations, seed = seed,
                tries = tries, start = start, converge = converge, polish = polish,
                rotate = rotate, progress = progress, threads = threads)
    return(landmark_nmds(x, landmarks, run, call = call))
  }
  if (inherits(x, "dist")) {
    if (!missing(dissimilarity)) {
      fail("`dissimilarity` cannot be given with a dist object as `x`: the dist holds the ",
           "dissimilarities already.")
    }
    input <- given_input(x)
  } else if (is_vegdist_measure(dissimilarity)) {
    x <- as_data_matrix(x)
    check_rows(x)
    input <- vegdist_input(x, dissimilarity)
  } else {
    dissimilarity <- check_dissimilarity(dissimilarity)
    x <- as_data_matrix(x)
    check_rows(x)
    input <- data_input(x, dissimilarity)
  }
  n <- input$n
  given <- check_start(start, n, if (missing(k)) NULL else k)
  if (!is.null(given$points)) k <- ncol(given$points)
  k <- check_k(k, n)
  iterations <- check_iterations(iterations)
  seed <- check_seed(seed)
  search <- try_search(n, if (!is.null(tries)) check_tries(tries), given$kind)
  tries <- search$most
  converge <- check_flag(converge, "converge")
  polish <- check_flag(polish, "polish")
  rotate <- check_flag(rotate, "rotate")
  progress <- check_flag(progress, "progress")
  check_threads(threads)
  if (is.null(seed)) seed <- draw_seed(tries)
  if (seed > .Machine$integer.max - tries + 1) {
    fail("`seed` + `tries` - 1 must not exceed ", .Machine$integer.max, ".")
  }
  exact_ties <- check_flag(exact_ties, "exact_ties")
  control <- run_control(converge, polish, rotate, exact_ties)
  need <- check_memory(n, input$m, k, iterations, runs = if (tries > 1L) local_runs() else 1L)
  warn_input(input)
  warn_few_objects(n, k)

  seeds <- seed + (seq_len(tries) - 1L)
  starts <- rep(if (is.null(given$points)) given$kind else "given", tries)
  starts[-1] <- search$others
  if (!is.null(search$second)) starts[2] <- search$second
  # The bar goes when the call ends, at an error or an interrupt too.
  bar <- progress_bar(progress, tries, iterations, control)
  on.exit(bar$done(), add = TRUE)
  plan <- list(input = input, k = k, iterations = iterations, seeds = seeds, starts = starts,
               given = given$points, control = control, need = need, threads = threads,
               search = search)
  runs <- run_tries(plan, bar)
  input$values <- runs$values
  if (!is.null(input$data)) check_orderable(input$values, "the rows of `x`")
  tried <- best_try(runs$runs, seeds[seq_along(runs$runs)])
  best <- tried$run
  warn_zero_stress(best$stress)
  labels <- input$labels
  dimnames(best$points) <- list(labels, paste0("MDS", seq_len(k)))
  names(best$goodness) <- labels
  if (anyNA(best$points)) {
    # The dissimilarities have an order and a given start has points apart
    # (both checked), so it is the start that had its points in one place.
    warning("The configuration has undefined coordinates (NaN): its start",
            if (identical(best$start, "random")) paste0(", drawn from seed ", best$seed, ","),
            " had all points in one place",
            if (identical(best$start, "random")) "; another seed gives a map", ".", call. = FALSE)
  }
  species <- species_scores(x, best$points)
  new_nmds(best, list(
    diss = as_dist(input$values, labels, input$method),
    dissimilarity = input$dissimilarity, diss_method = input$method,
    species = species$scores, species_note = species$note,
    reference = keep_reference(input, x),
    iterations = iterations, converge = converge, polish = polish, rotate = rotate,
    tries = length(runs$runs), tries_stress = tried$stresses, near_best = tried$near,
    repeats = tried$repeats, call = call, tie_digits = control$tie_digits,
    tries_most = if (!search$chosen) tries,
    tries_ended = if (!search$chosen && tries > 1L) {
      if (is.null(runs$ended)) "all" else runs$ended
    }
  ))
}
