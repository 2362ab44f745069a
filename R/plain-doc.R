# The help page of the plain .C routine nMDS_R: R reaches it by name in the
# package's library (useDynLib(Quorvel) loads it and registers nothing), so
# it has no R object, only this page.

#' The plain `.C` routine `nMDS_R`
#'
#' The package's compiled library carries one routine for R's [.C()]
#' interface, the plain run of the library: a random start drawn from
#' `seed`, exactly `iterations` rank-driven moves, and the configuration
#' written into `result`; nothing else (no convergence, polish or turn to
#' principal axes). It is not an R function: `.C()` finds it by name in the
#' library that `useDynLib(Quorvel)` loads. [nmds()] with `start = "random",
#' converge = FALSE, polish = FALSE, rotate = FALSE` and the same
#' `iterations` and `seed` gives the same bits, with every argument checked
#' and the fit's figures; use that.
#'
#' @section Call:
#' ```
#' .C("nMDS_R", numPoints, numValues, data, dimensions, iterations, result,
#'    seed, metric, NAOK = TRUE, PACKAGE = "Quorvel")
#' ```
#' The routine reads its eight arguments in this order, whatever their
#' names; `.C()` returns them as a list, `result` filled.
#'
#' @section Arguments:
#' \describe{
#'   \item{`numPoints`}{integer: \eqn{n}, the number of rows (objects), at
#'     most 65536.}
#'   \item{`numValues`}{integer: \eqn{m}, the number of columns.}
#'   \item{`data`}{double, \eqn{n m} values: the \eqn{n \times m} data
#'     matrix, column by column as R stores a matrix. `NA` marks a missing
#'     value (hence `NAOK = TRUE`); each pair of rows is measured over the
#'     columns both have, as in [nmds()].}
#'   \item{`dimensions`}{integer: \eqn{k}, the dimensions of the map.}
#'   \item{`iterations`}{integer: the number of rank-driven moves, all of
#'     which are made.}
#'   \item{`result`}{double, room for \eqn{n k} values: the configuration,
#'     an \eqn{n \times k} matrix column by column. Fill it with `NA`
#'     beforehand: where the sizes pass the limits, or the memory for the
#'     run cannot be had, the routine returns without writing to it.}
#'   \item{`seed`}{integer from 0 to 2147483647: the seed of the random
#'     start.}
#'   \item{`metric`}{integer: the measure. `0` is the negated Pearson
#'     correlation (`dissimilarity = "pearson"`), `1` the Euclidean distance
#'     over the shared values (`"euclidean"`); any other code measures as
#'     `1` does.}
#' }
#'
#' @section Trust:
#' The routine trusts its caller completely. `.C()` passes a pointer to each
#' vector and nothing of its length or type: `data` must hold \eqn{n m}
#' doubles, `result` room for \eqn{n k}, the four counts and the seed must be
#' integers (`2L`, not `2`) and no size negative. A shorter vector, a
#' double where an integer belongs, or a wrong size reads or writes past the
#' vector and can crash R.
#'
#' @seealso [nmds()], the checked way to the same run; [Quorvel-package].
#' @examples
#' x <- as.matrix(USArrests)
#' out <- .C("nMDS_R", numPoints = nrow(x), numValues = ncol(x), data = x,
#'           dimensions = 2L, iterations = 100L,
#'           result = rep(NA_real_, nrow(x) * 2), seed = 7L, metric = 1L,
#'           NAOK = TRUE, PACKAGE = "Quorvel")
#' plain <- matrix(out$result, nrow(x))
#'
#' fit <- nmds(x, start = "random", converge = FALSE, polish = FALSE,
#'             rotate = FALSE, iterations = 100, seed = 7)
#' identical(plain, unname(fit$points))
#' @name nMDS_R
#' @keywords internal
NULL
