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
#'    stress; above 1000 objects the momentum builds up faster and an
#'    overshoot of 0.1 % or less restarts it in place). It stops once its
#'    least stress has improved by less than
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
#'    one try costs about what one monoMDS start does. Where the first map's
#'    polish settled in under 50 steps, a second try polishes the classical
#'    scaling of the square roots of the dissimilarities' ranks (the
#'    "ranked" start), which reaches a lower minimum where the measure bends
#'    the distances (Gower's of mixed traits); where it needed 50 steps or
#'    more, up to 3 tries perturb the best map so far (normal noise of 0.2
#'    times its root mean square radius) and polish it instead, stopping
#'    once two come back to the best. Under the fit's
#'    switches (`model`, `ties`, `stress`, `weights`) the switched stress has
#'    rougher minima: the ranked try follows every first map, a third try
#'    polishes the global model's map of the first try (the "global" start)
#'    under the switches, and up to 6 tries
#'    from random draws, with the rank moves, take the perturbations' place,
#'    stopping once the best has been found 3 times after at least 2 of them.
#'    Above 1000, one try, and from the classical start with no switch set
#'    it goes to the polish at once: at that size the rank moves cost 1.5 to
#'    7.5 times what the polish costs after them and end, once polished, at
#'    the same stress (`tries = 1` makes them). The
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
#' * The measures of community tables `"bray"`, `"jaccard"`, `"kulczynski"`,
#'   `"gower"`, `"altGower"`, `"canberra"`, `"manhattan"`, `"chord"`,
#'   `"hellinger"` and `"chisq"`: measured by the library itself, pair by
#'   pair on `threads` threads, with the values `vegan::vegdist(x, method,
#'   binary, na.rm = TRUE)` gives (vegan is not needed): missing values are
#'   passed over pair by pair, Gower's columns are scaled by their ranges and
#'   the chi-square distance's values by the row and column totals of the
#'   whole table, as vegdist does. `binary = TRUE` takes the presence/absence
#'   form (Sorensen for `"bray"`, Jaccard's for `"jaccard"`). `x` may be a
#'   sparse `Matrix` (a `dgCMatrix`, or any that coerces to one): it is
#'   measured as it is, never made dense, with the bits of its dense copy.
#'   Rows without species are refused where the measure is undefined for
#'   them (all but `"manhattan"` and `"gower"`), as metaMDS refuses them:
#'   drop them or choose another measure.
#' * The name of any other measure of `vegan::vegdist()`, such as `"horn"`
#'   or `"morisita"`: the rows are measured by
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
#' @section The fit's switches:
#' `model`, `ties`, `stress` and `weights` change the fit that the stress
#' measures, with monoMDS's meanings: the stress of a configuration under
#' each is the one `vegan::monoMDS(d, y, maxit = 0, ...)` reports for it.
#' Each group of pairs (all of them; each point's pairs under the local
#' model, where every pair counts for both its points; all pairs, and those
#' below `threshold`, under the hybrid model) has its own regression
#' \eqn{\hat d} and stress \eqn{S_g^2 = \sum w (d - \hat d)^2 / \sum w t^2},
#' with \eqn{t = d} (formula 1) or \eqn{t = d - ar d} (formula 2, the
#' weighted mean); the stress is the root of the mean of the groups'
#' \eqn{S_g^2}. With any switch other than the default the rank-driven
#' iterations run as above (with weights, each pair's move is its rank
#' difference times its weight, on one thread), every configuration is
#' measured by that stress, the tries are compared by it (and random tries
#' run the rank-driven iterations before the polish, where their minima
#' are rougher than stress-1's), and the polish
#' minimises it by gradient steps with Nesterov's momentum in place of the
#' Guttman transforms; the goodness of each point is its share of that
#' stress. The Shepard diagram and `stressplot()` show the fit's pairs (of
#' weight above 0) with its fit: weighted, with secondary ties, the line of
#' the linear model, and the monotone fit of the hybrid model (the local
#' model, one fit for each point, shows its pairs alone). [nmds_scree()]
#' and the questions ([nmds_permutation()], [nmds_stability()]) run with
#' the fit's switches; [predict()][predict.quorvel] places new objects by
#' the map's monotone curve and refuses fits of the other models.
#' Weights of 0 and 1 alone give the run of a fit whose 0-weight pairs are
#' missing. Pairs of rows that share no column keep the dissimilarity 0
#' (with a warning) under weights too; a weight of 0 leaves them out.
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
#' objects, `"global"` for the third under the fit's switches); the call's
#' own seed is the first name of `tries_stress`, so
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
#'   row names are carried to the result. A sparse `Matrix` too, for the
#'   Euclidean distance and the measures of community tables. Or a `dist`
#'   object of given
#'   dissimilarities, whose labels become the row names. Without
#'   `dissimilarity`, a square, symmetric matrix with a zero diagonal is
#'   taken as dissimilarities, as metaMDS takes it, with a message; and data
#'   that look like counts (whole numbers, none negative, a quarter or more
#'   of them zero) draw a message that the default measure is the Euclidean
#'   and community data want `dissimilarity = "bray"`.
#' @param k Number of dimensions of the embedding. (metaMDS's second argument
#'   is its measure: `nmds(x, "bray")` is refused with a pointer to
#'   `dissimilarity = "bray"`.)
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
#' @param binary `TRUE` measures the presence/absence form of the table
#'   (1 for a positive value, else 0), as `vegan::vegdist(binary = TRUE)`
#'   does; new rows given to [predict()][predict.quorvel] are taken the same
#'   way.
#' @param model The regression of the distances on the dissimilarities, as
#'   `vegan::monoMDS()` names them (see "The fit's switches"): `"global"`,
#'   one monotone fit of all pairs; `"local"`, one monotone fit of each
#'   point's pairs; `"hybrid"`, a monotone fit of all pairs with a linear
#'   one of the dissimilarities below `threshold`; `"linear"`, a linear fit.
#' @param threshold For `model = "hybrid"` only: the dissimilarities below it
#'   take the linear fit too.
#' @param ties How tied dissimilarities are fitted: `"primary"`, in any order
#'   of their distances, or `"secondary"`, by equal fitted distances
#'   (monoMDS's `weakties = FALSE`). What ties is `exact_ties`'s rule.
#' @param stress Kruskal's stress formula that is reported and minimised:
#'   1 (the sum of squared distances below the residuals) or 2 (the sum of
#'   squared deviations of the distances from their mean).
#' @param weights `NULL`, or non-negative weights of the pairs: a `dist` of
#'   the same objects or a vector of the \eqn{n(n-1)/2} pairs in `dist`
#'   order. Each weighs its pair in the monotone fit (weighted
#'   pool-adjacent-violators), the stress and the rank-driven moves; a
#'   weight of 0 leaves its pair out exactly as a missing dissimilarity does.
#' @param ... metaMDS's arguments, for a vegan user's habits, each answered:
#'   * taken as nmds()'s own: `distance` as `dissimilarity`, `try` and
#'     `trymax` as `tries` (nmds() runs all of the larger), `trace` as
#'     `progress`, `parallel = n` as `threads = n` (each with a message;
#'     tries run in parallel under [future::plan()]), `weakties` as `ties`
#'     (`FALSE` as `"secondary"`, with a message), and `expand = TRUE`,
#'     `noshare = FALSE` and `plot = FALSE` as they are;
#'   * done as metaMDS does: `autotransform = TRUE` takes the square root of
#'     data whose largest value exceeds 50 and then applies Wisconsin double
#'     standardization where it exceeds 9, with a message that says what it
#'     did (the fit holds the data as transformed: transform new rows for
#'     [predict()][predict.quorvel] alike); `wascores = FALSE` leaves the fit
#'     without species scores;
#'   * refused with nmds()'s way: `previous.best` (`start =`), `maxit`
#'     (`iterations =`), `engine`, `noshare = TRUE` (vegan's
#'     `stepacross()`), `expand = FALSE` (`scores(shrink = TRUE)`),
#'     `halfchange` (`vegan::postMDS()`), and monoMDS's
#'     and postMDS's other settings.
#'
#'   Any other name is refused.
#' @param landmarks `NULL`, or for a data matrix (dense or sparse, under the
#'   library's own measures) of any number of rows, a
#'   number \eqn{L} of landmark rows: \eqn{L} rows drawn with `seed` are
#'   mapped by the full run, with every other argument, and each other row
#'   is then placed into their map as [predict()][predict.quorvel] places a
#'   new one. Time and memory grow with \eqn{n L} rather than \eqn{n^2}, and
#'   there is no limit of 65536 rows. The fit's `stress`, `rho` and
#'   `goodness` are measured on a fixed sample of pairs (see "Large data").
#' @return An object of class `"quorvel"`, a list with
#'   \item{points}{the \eqn{n \times k} configuration, with the row names of
#'     `x` and columns `NMDS1`, `NMDS2`, ..., as metaMDS names them}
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
#'   \item{model, threshold, ties, stress_formula, weights}{the fit's
#'     switches: the model, its threshold (`NULL` but for the hybrid model),
#'     the tie treatment, Kruskal's stress formula of `stress`, and the
#'     weights of the pairs in `dist` order (`NULL` without weights).}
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
#'   \item{runner_up}{for more than one try, how far the try of the next
#'     least stress lies from the best, as metaMDS reports each try against
#'     the best: its `seed` and `stress`, and the `rmse` and `max_residual`
#'     of its map fitted onto the best's by Procrustes analysis, over the
#'     best map's root mean square radius; else `NULL`.}
#'   \item{tries_most, tries_ended}{for a default search, the most tries it
#'     could run and why it ran no more: `"found"` (the best configuration
#'     was found often enough), `"exact"` (a try fit exactly),
#'     `"settled"` (the first map's polish settled quickly, so no
#'     perturbation followed) or `"all"`; `NULL` for a number of `tries`
#'     given (and `tries_ended` for a search of one try).}
#'   \item{converged, ndim, nobj, distance}{metaMDS's names: how many times
#'     another try found the best configuration again (0 where none did, or
#'     one try ran), so `if (!fit$converged)` reads as it does for metaMDS;
#'     the dimensions `k`, the number of objects, and the method of the
#'     dissimilarities (`diss_method`).}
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
#' # A community table under Bray-Curtis, measured by the library; a sparse
#' # table (Matrix) is measured as it is, with the same bits.
#' if (requireNamespace("vegan", quietly = TRUE)) {
#'   data(dune, package = "vegan")
#'   bray <- nmds(dune, dissimilarity = "bray", seed = 1)
#'   plot(bray)
#'   sparse <- Matrix::Matrix(as.matrix(dune), sparse = TRUE)
#'   identical(nmds(sparse, dissimilarity = "bray", seed = 1)$points, bray$points)
#' }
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
                 threads = getOption("Quorvel.threads", 1L), exact_ties = FALSE,
                 binary = FALSE, model = c("global", "local", "hybrid", "linear"),
                 threshold = 0.8, ties = c("primary", "secondary"), stress = 1, weights = NULL,
                 ...) {
  call <- match.call()
  if (is.character(k) && length(k) == 1L) {
    fail("nmds()'s second argument is `k`, the number of dimensions; give the measure by ",
         "name: `dissimilarity = \"", k, "\"` (metaMDS's second argument is its measure).")
  }
  asked <- list()
  if (missing(threads)) check_threads_option(threads)
  if (...length()) {
    own <- c(dissimilarity = !missing(dissimilarity), tries = !is.null(tries),
             progress = !missing(progress), threads = !missing(threads), ties = !missing(ties))
    asked <- metamds_arguments(list(...), names(own)[own])
    if (!is.null(asked$dissimilarity)) dissimilarity <- asked$dissimilarity
    if (!is.null(asked$progress)) progress <- asked$progress
    if (!is.null(asked$tries)) tries <- asked$tries
    if (!is.null(asked$threads)) threads <- asked$threads
    if (!is.null(asked$ties)) ties <- asked$ties
  }
  if (isTRUE(asked$transform)) x <- metamds_transform(x)
  if (missing(dissimilarity) && is.null(asked$dissimilarity)) {
    # The default measure: a square matrix of dissimilarities is taken as
    # such, and counts are measured as asked, with a word.
    if (is.null(landmarks)) x <- square_dissimilarities(x) %||% x
    if (!inherits(x, "dist")) warn_counts(x)
  }
  if (!is.null(landmarks)) {
    if (!identical(exact_ties, FALSE)) fail("`exact_ties` is not taken with `landmarks =`.")
    if (!missing(model) || !missing(threshold) || !missing(ties) || !missing(stress) ||
        !is.null(weights)) {
      fail("`model`, `threshold`, `ties`, `stress` and `weights` are not taken with ",
           "`landmarks =`: its map is a default fit.")
    }
    if (is_vegdist_measure(dissimilarity)) {
      fail("`landmarks =` measures the rows itself: `dissimilarity` must be \"euclidean\", ",
           "\"pearson\" or one of ", paste0("\"", community_measures, "\"", collapse = ", "),
           " with it.")
    }
    run <- list(k = k, dissimilarity = dissimilarity, iterations = iterations, seed = seed,
                tries = tries, start = start, converge = converge, polish = polish,
                rotate = rotate, progress = progress, threads = threads, binary = binary)
    return(no_wascores(landmark_nmds(x, landmarks, run, call = call), asked))
  }
  if (inherits(x, "dist")) {
    if (!missing(dissimilarity)) {
      fail("`dissimilarity` cannot be given with a dist object as `x`: the dist holds the ",
           "dissimilarities already.")
    }
    input <- given_input(x)
  } else if (is_community_measure(dissimilarity)) {
    x <- as_community_table(x)
    check_rows(x)
    input <- community_input(x, dissimilarity, binary)
  } else if (is_vegdist_measure(dissimilarity)) {
    x <- as_data_matrix(x)
    check_rows(x)
    input <- vegdist_input(x, dissimilarity, binary = check_flag(binary, "binary"))
  } else {
    dissimilarity <- check_dissimilarity(dissimilarity)
    x <- as_table_input(x, dissimilarity)
    check_rows(x)
    input <- data_input(x, dissimilarity, check_flag(binary, "binary"))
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
  # A landmark map's own run draws on the bar of the whole map.
  outer <- if (inherits(progress, "quorvel_progress")) progress
  progress <- if (is.null(outer)) check_flag(progress, "progress") else TRUE
  check_threads(threads)
  exact_ties <- check_flag(exact_ties, "exact_ties")
  switches <- check_switches(model, threshold, !missing(threshold), ties, stress)
  switches$weights <- check_weights(weights, n, input$labels)
  control <- run_control(converge, polish, rotate, exact_ties, switches)
  if (switched_control(control)) {
    search <- switched_search(search)  # tries.R
    tries <- search$most
  }
  if (is.null(seed)) seed <- draw_seed(tries)
  if (seed > .Machine$integer.max - tries + 1) {
    fail("`seed` + `tries` - 1 must not exceed ", .Machine$integer.max, ".")
  }
  if (is.null(input$data)) check_hybrid(input$values, switches)
  need <- check_memory(n, input$m, k, iterations, runs = if (tries > 1L) local_runs() else 1L,
                       extra = switch_bytes(n, control))
  warn_input(input)
  warn_few_objects(n, k)

  seeds <- seed + (seq_len(tries) - 1L)
  # The bar goes when the call ends, at an error or an interrupt too.
  bar <- if (is.null(outer)) progress_bar(progress, tries, iterations, control)
         else outer$run(tries, iterations, control)
  on.exit(bar$done(), add = TRUE)
  plan <- list(input = input, k = k, iterations = iterations, seeds = seeds, kinds = search$kinds,
               start = if (is.null(given$points)) given$kind else "given", given = given$points,
               control = control, need = need, threads = threads, search = search)
  runs <- bar$watch(run_tries(plan, bar))
  input$values <- runs$values
  if (!is.null(input$data)) check_orderable(input$values, "the rows of `x`")
  if (!is.null(input$data)) check_hybrid(input$values, switches)
  tried <- best_try(runs$runs, seeds[seq_along(runs$runs)])
  best <- tried$run
  warn_zero_stress(best$stress, best$points)
  labels <- input$labels
  dimnames(best$points) <- list(labels, paste0("NMDS", seq_len(k)))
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
  fit <- new_nmds(best, list(
    diss = as_dist(input$values, labels, input$method),
    dissimilarity = input$dissimilarity, diss_method = input$method,
    species = species$scores, species_note = species$note,
    reference = keep_reference(input, x),
    iterations = iterations, converge = converge, polish = polish, rotate = rotate,
    tries = length(runs$runs), tries_stress = tried$stresses, near_best = tried$near,
    repeats = tried$repeats, runner_up = tried$runner_up, call = call,
    tie_digits = control$tie_digits, switches = switches,
    tries_most = if (!search$chosen) tries,
    tries_ended = if (!search$chosen && tries > 1L) {
      if (is.null(runs$ended)) "all" else runs$ended
    }
  ))
  no_wascores(fit, asked)
}
