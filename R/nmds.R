#' Rank-driven non-metric multidimensional scaling
#'
#' Embeds the rows of a numeric matrix in `k` dimensions so that the rank
#' order of the distances between the embedded points follows the rank order
#' of the dissimilarities between the rows. Every iteration moves each pair of
#' points apart or together in proportion to the difference between the rank
#' of its input dissimilarity and the rank of its current distance; only ranks
#' drive the moves.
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
#'   identical.
#' * `"pearson"`: the negated Pearson correlation over the shared columns, so
#'   strongly correlated rows are the least dissimilar. It is undefined for a
#'   row with fewer than two values or with all its values equal (nmds() warns
#'   and names such rows) and for a pair sharing fewer than two columns; these
#'   pairs rank after all others and are left out of `stress` and `rho`.
#'
#' @section Time and memory:
#' A run works on all \eqn{P = n(n-1)/2} pairs of rows. The native run holds
#' about 40 bytes per pair (0.5 GB at n = 5000, 86 GB at the limit of 65536
#' rows); the fit figures, computed in R afterwards, stay within that (a call
#' with 5000 rows peaked at 640 MB in all). Each iteration measures and ranks
#' all pair distances, so its time grows a little faster than \eqn{P}: about
#' 3 ms at 500 rows, 40 ms at 2000 and 230 ms at 5000 on a current server
#' core; `bench/bench.R` in the sources measures it. nmds() refuses a run that
#' needs more memory than the machine has, and a run whose memory cannot be
#' had ends in an error, leaving the session intact.
#'
#' @section Reproducing a run:
#' The result depends only on the data, `k`, `dissimilarity`, `iterations`
#' and the seed, and is identical on every platform. With `seed = NULL` the
#' seed is drawn from R's random number generator, so `set.seed()` before the
#' call reproduces it; the seed used is stored in the result, and
#' `nmds(x, seed = fit$seed)` repeats the run exactly.
#'
#' @param x A numeric matrix or a data frame of numeric (or integer or
#'   logical) columns, one row per object. Missing values are allowed.
#'   Row names are carried to the result.
#' @param k Number of dimensions of the embedding.
#' @param dissimilarity How rows are compared: `"euclidean"` or `"pearson"`
#'   (see below).
#' @param iterations Number of iterations. The default of 300 comes from
#'   `bench/iterations.R`: on real data sets of 50 to 1000 rows (USArrests,
#'   iris, Boston, quakes) Spearman's rho between the input dissimilarities and
#'   the embedded distances after 300 iterations is within 0.006 of its value
#'   after 2000, at 15 percent of the time, while 100 iterations fall up to 0.02
#'   short. The time of a run grows in proportion to the iterations.
#' @param seed `NULL` (draw a seed from R's generator) or a whole number.
#' @param tries Number of runs, with seeds `seed`, `seed + 1`, ...; the one
#'   with the lowest stress is kept.
#' @return An object of class `"nmds"`, a list with
#'   \item{points}{the \eqn{n \times k} configuration, with the row names of
#'     `x` and columns `MDS1`, `MDS2`, ...}
#'   \item{stress}{Kruskal's stress-1 (0 to 1) of the configuration against
#'     the input dissimilarities after monotone regression.}
#'   \item{rho}{Spearman's correlation between input dissimilarities and
#'     embedded distances.}
#'   \item{dissimilarity, iterations, seed, tries}{the settings; `seed` is
#'     the seed of the run kept.}
#'   \item{tries_stress}{the stress of every try, named by its seed.}
#'   \item{near_best}{how many tries came within 1 percent of the best stress.}
#'   \item{data}{the numeric data matrix, used by [plot()][nmds-methods].}
#'   \item{call}{the matched call.}
#' @seealso [plot()][nmds-methods], [summary()][nmds-methods]; MASS::isoMDS and vegan::monoMDS
#'   for stress-minimising non-metric scaling.
#' @examples
#' x <- unique(iris[, 1:4])
#' fit <- nmds(x, seed = 1)
#' fit
#' plot(fit, col = iris$Species[as.integer(rownames(x))])
#' plot(fit, "shepard")
#'
#' # Missing values: the Euclidean dissimilarity uses the shared columns.
#' aq <- airquality[1:60, 1:4]
#' nmds(aq, seed = 2, tries = 3)
#'
#' # set.seed() reproduces a run with a drawn seed.
#' set.seed(10); a <- nmds(USArrests, dissimilarity = "pearson", iterations = 100)
#' set.seed(10); b <- nmds(USArrests, dissimilarity = "pearson", iterations = 100)
#' identical(a$points, b$points)
#' @export
nmds <- function(x, k = 2, dissimilarity = c("euclidean", "pearson"), iterations = 300,
                 seed = NULL, tries = 1) {
  call <- match.call()
  dissimilarity <- match.arg(dissimilarity)
  x <- as_data_matrix(x)
  check_rows(x)
  n <- nrow(x)
  k <- check_k(k, n)
  iterations <- check_iterations(iterations)
  seed <- check_seed(seed)
  tries <- check_tries(tries)
  if (is.null(seed)) seed <- sample.int(.Machine$integer.max - tries + 1L, 1L)
  if (seed > .Machine$integer.max - tries + 1) {
    fail("`seed` + `tries` - 1 must not exceed ", .Machine$integer.max, ".")
  }
  need <- check_memory(n, ncol(x), k)
  if (dissimilarity == "pearson") {
    bad <- pearson_undefined_rows(x)
    if (length(bad)) {
      warning("The Pearson dissimilarity is undefined for ", row_list(x, bad),
              " (fewer than two values, or all values equal); their pairs rank last.",
              call. = FALSE)
    }
  }

  seeds <- seed + seq_len(tries) - 1L
  progress <- interactive() && tries > 1L && as.double(n)^2 / 2 * iterations * tries > 5e8
  if (progress) {
    bar <- utils::txtProgressBar(min = 0, max = tries, style = 3)
    on.exit(close(bar), add = TRUE)
  }
  prep <- NULL  # measured after the first run, so the two never hold memory at once
  best <- NULL
  stresses <- stats::setNames(numeric(tries), seeds)
  for (t in seq_len(tries)) {
    points <- embed(x, k, iterations, seeds[t], dissimilarity, need)
    if (is.null(prep)) prep <- prepare_fit(input_dissimilarity(x, dissimilarity))
    fit <- fit_measures(prep, points)
    stresses[t] <- fit$stress
    if (is.null(best) || isTRUE(fit$stress < best$stress) || is.na(best$stress)) {
      best <- c(list(points = points, seed = seeds[t]), fit)
    }
    if (progress) utils::setTxtProgressBar(bar, t)
  }
  dimnames(best$points) <- list(rownames(x), paste0("MDS", seq_len(k)))
  structure(list(
    points = best$points,
    stress = best$stress,
    rho = best$rho,
    dissimilarity = dissimilarity,
    iterations = iterations,
    seed = best$seed,
    tries = tries,
    tries_stress = stresses,
    near_best = sum(stresses <= best$stress * 1.01, na.rm = TRUE),
    data = x,
    call = call
  ), class = "nmds")
}

# One native run. The result buffer starts as R's NA: the library leaves it
# untouched when it cannot get the memory a run needs, and a computed
# coordinate is never NA (at most NaN).
embed <- function(x, k, iterations, seed, dissimilarity, need) {
  n <- nrow(x)
  out <- .C("nMDS_R",
            as.integer(n), as.integer(ncol(x)), as.double(x), as.integer(k),
            as.integer(iterations), result = rep(NA_real_, n * k), as.integer(seed),
            as.integer(dissimilarity == "euclidean"),
            NAOK = TRUE, PACKAGE = "Quorvel")$result
  if (any(is.na(out) & !is.nan(out))) {
    fail("nmds could not allocate the memory for an embedding of ", n, " rows (about ",
         format_bytes(need), ").")
  }
  matrix(out, n, k)
}
