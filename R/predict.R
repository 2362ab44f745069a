# New objects placed into a fit's map: predict(), what a fit keeps for it,
# and the placement door, which nmds(landmarks =) shares.

# Pairs the map's curve is fitted on at most: the curve is a smooth summary,
# and a fixed sample of this size fixes it to three digits.
curve_pairs_most <- 1e6

# Objects a chunk of rows holds at most: the unit of progress and of futures.
chunk_rows <- 10000L

# What a fit keeps to place new objects: for data, the rows as the library
# measured them (after the rescaling or centring nmds() applied) and the
# powers of two the data were rescaled by, in turn (Euclidean); for given
# dissimilarities, only that. `index` names the rows of the map these are
# (NULL: all of them; a landmark map keeps its landmarks'), and `curve`, where
# kept, is the map's curve (map_curve()).
keep_reference <- function(input, x = NULL, index = NULL) {
  if (is.null(input$data)) {
    return(list(metric = "given", rows = NULL, exponents = integer(), index = NULL))
  }
  if (input$dissimilarity %in% community_measures) return(community_reference(input, x, index))
  exponents <- integer()
  if (input$dissimilarity == "euclidean" && !is.null(x)) {
    # scale_to_unit() multiplied by a power of two or left the data alone;
    # the ratio of the largest magnitudes says which power.
    top <- suppressWarnings(max(abs(x), na.rm = TRUE))
    now <- suppressWarnings(max(abs(input$data), na.rm = TRUE))
    if (is.finite(top) && top > 0 && now != top) {
      exponents <- as.integer(round(log2(now) - log2(top)))
    }
  }
  rows <- input$data
  if (!is.null(index)) rows <- rows[index, , drop = FALSE]
  rownames(rows) <- NULL
  list(metric = input$dissimilarity, rows = rows, exponents = exponents, index = index,
       binary = isTRUE(input$binary))
}

# Rows rescaled as the fit's were: by each power of two in turn.
rescale_rows <- function(x, exponents) {
  for (e in exponents) x <- times_pow2(x, e)
  x
}

#' Place new objects into an nmds map
#'
#' Gives the coordinates of new objects in the map of a fit, in its frame
#' (its axes, orientation and scale), leaving the map as it is: each new
#' object is placed on its own, so that the order of its distances to the
#' map's points follows the order of its dissimilarities to them, as well as
#' it can. This is what `vegan::MDSaddpoints()` does for a `metaMDS()` map.
#'
#' @section How an object is placed:
#' A new object goes where it would sit in the map refitted with it, the
#' map's points held still. The map's curve is the monotone regression of
#' its distances on its dissimilarities (ties broken by distance), the step
#' line of its Shepard diagram, fitted on all its pairs or a fixed sample of
#' a million and read linearly between dissimilarities. The object's targets
#' are the curve's distances \eqn{t} for its dissimilarities to the map's
#' points; the map's stress-1 \eqn{S} with the object's pairs added is then
#' least where \eqn{\sum (d - t)^2 - S^2 \sum d^2} is, that is where its
#' distances \eqn{d} come nearest \eqn{t / (1 - S^2)}. Where the map's
#' largest dissimilarity is tied and its curve climbs there (Bray-Curtis
#' pairs that share no species, at 1), the map's own pairs at that value
#' are fitted by their distances from the least of the curve there up, so a
#' pair of the object's at that value (or beyond it) need only lie at least
#' that far (or the curve's top): it adds to the residual only when nearer.
#' Aimed at the top, such pairs pushed every site away from the many it
#' shares nothing with, and a landmark map of sites along a gradient sat at
#' five times the full run's stress. It starts from the
#' mean of its five nearest points (by dissimilarity) weighted by rank, and
#' from each of its three nearest points; after ten steps from each, the one
#' of least residual goes on, for at most 200 steps in all, until a step
#' improves the residual by less than 1e-7 (relative). Each step is a
#' Guttman transform (SMACOF for one point), which lowers the residual at
#' every step.
#'
#' The attribute `stress` reports each object's own stress-1: its distances
#' against their own monotone regression on its dissimilarities. That is
#' not what is minimised, as it falls towards zero for any object moved far
#' enough out of the map; minimised against their own regression, held-out
#' rows landed farther from their places in a map of all rows, and a
#' landmark map's stress was half as large again.
#'
#' The answer for an object depends on nothing but its dissimilarities and
#' the map: the same to the bit whether it is placed alone or among others,
#' on any number of threads or under any [future::plan()], where chunks of
#' rows run as futures. A map's own rows placed again land near, not
#' exactly at, their places: the map was fitted with all pairs at once.
#'
#' @param object An object of class `"quorvel"`, from [nmds()].
#' @param newdata For a fit of a data matrix: rows with the same columns
#'   (by name where both have names, else by position), measured as the
#'   fit's rows were (the same dissimilarity, the same rescaling or
#'   centring; missing values allowed). For a fit of a `dist`: a `dist` of
#'   the fit's objects followed by the new ones, or a matrix of
#'   dissimilarities, one row per new object and one column per object of
#'   the fit (as `vegan::MDSaddpoints()` takes them). Without `newdata`, the
#'   fit's own configuration.
#' @param threads Number of threads, as [nmds()] takes it: a whole number or
#'   `"auto"`, by default the option `Quorvel.threads`, else 1. The
#'   coordinates do not depend on it.
#' @param ... Not used: an argument given here is refused, by name, and a
#'   near miss such as `new_data` is pointed to `newdata`.
#' @return A matrix with one row per new object (with its names) and one
#'   column per dimension of the map, with attribute `stress`: each object's
#'   stress-1 at its place.
#' @seealso [nmds()], whose `landmarks =` places most rows of a large data
#'   set this way.
#' @examples
#' x <- as.matrix(unique(iris[, 1:4]))
#' held <- seq(5, nrow(x), by = 5)
#' fit <- nmds(x[-held, ], seed = 1)
#' placed <- predict(fit, x[held, ])
#' plot(fit, col = "grey")
#' points(placed, pch = 19, col = "firebrick")
#' summary(attr(placed, "stress"))
#'
#' # Given dissimilarities: a dist of the fit's objects, then the new ones.
#' d <- dist(x)
#' keep <- setdiff(seq_len(nrow(x)), held)
#' fit_d <- nmds(as.dist(as.matrix(d)[keep, keep]), seed = 1)
#' head(predict(fit_d, as.matrix(d)[held, keep]))
#' @export
predict.quorvel <- function(object, newdata, threads = getOption("Quorvel.threads", 1L), ...) {
  check_dots(dots_names(), "predict()", c("newdata", "threads"), aliases = predict_aliases)
  check_fit_parts(object, "points")
  if (missing(newdata) || is.null(newdata)) return(object$points)
  if (missing(threads)) check_threads_option(threads)
  threads <- run_threads(threads)
  model <- object[["model"]] %||% "global"
  if (model != "global") {
    fail("predict() places new objects by the map's one monotone curve; a fit of `model = \"",
         model, "\"` has none. Fit with the global model to place new objects.")
  }
  reference <- object[["reference"]]
  if (is.null(reference)) {
    fail("The fit keeps nothing to measure new objects against (it was made by an older ",
         "version of Quorvel); fit it again to place new objects.")
  }
  if (!is.list(reference) || !is.character(reference[["metric"]]) ||
      (!identical(reference[["metric"]], "given") && !is.matrix(reference[["rows"]]))) {
    fail("The fit's `reference` is not whole: it is not a whole nmds fit.")
  }
  if (is.null(reference[["curve"]])) check_fit_parts(object, "stress")
  map <- map_points(object)
  curve <- reference$curve %||% map_curve(object[["diss"]], object$points, object$stress)
  new <- if (identical(reference$metric, "given")) {
    new_dissimilarities(newdata, object)
  } else {
    new_rows(newdata, reference)
  }
  placed <- place_objects(map, curve, reference, new$values, new$count, threads)
  dimnames(placed$points) <- list(new$labels, colnames(object$points))
  structure(placed$points, stress = stats::setNames(placed$stress, new$labels))
}

# The names other predict() methods give `newdata` and `threads`.
predict_aliases <- c(data = "newdata", newx = "newdata", new_x = "newdata", x = "newdata",
                     nthreads = "threads", n_threads = "threads", cores = "threads",
                     ncores = "threads")

# The points new objects are placed against: a landmark map's landmarks, else
# all of them.
map_points <- function(object) {
  index <- object[["reference"]]$index
  points <- object$points
  if (!is.null(index)) points <- points[index, , drop = FALSE]
  if (!all(is.finite(points))) {
    fail("The fit's configuration has undefined coordinates: nothing can be placed into it.")
  }
  points
}

# New rows of data, checked and measured as the fit's rows were: a count x m
# matrix in the fit's column order.
new_rows <- function(newdata, reference) {
  if (reference$metric %in% community_measures) return(new_community_rows(newdata, reference))
  rows <- reference$rows
  if (inherits(newdata, "dist")) {
    fail("The fit is of a data matrix: `newdata` must be rows of data with its ", ncol(rows),
         " columns, not a dist object.")
  }
  if (is.data.frame(newdata)) {
    ok <- vapply(newdata, function(col) (is.numeric(col) || is.logical(col)) && is.null(dim(col)),
                 logical(1))
    if (!all(ok)) {
      fail("`newdata` must have plain numeric columns only; not numeric: ",
           paste0("'", names(newdata)[!ok], "'", collapse = ", "), ".")
    }
    rn <- if (.row_names_info(newdata) > 0L) row.names(newdata) else NULL
    newdata <- matrix(as.double(unlist(newdata, use.names = FALSE)), nrow = nrow(newdata),
                      dimnames = list(rn, names(newdata)))
  } else if (is.numeric(newdata) && is.null(dim(newdata)) && length(newdata) == ncol(rows)) {
    newdata <- matrix(newdata, 1L, dimnames = list(NULL, names(newdata)))
  }
  if (!is.matrix(newdata) || !(is.numeric(newdata) || is.logical(newdata))) {
    fail("`newdata` must be a numeric matrix or a data frame of numeric columns, not ",
         class(newdata)[1L], ".")
  }
  storage.mode(newdata) <- "double"
  newdata <- match_columns(newdata, colnames(rows), ncol(rows))
  if (nrow(newdata) == 0L) fail("`newdata` has no rows.")
  inf <- which(rowSums(is.infinite(newdata)) > 0)
  if (length(inf)) {
    fail("`newdata` has infinite values in ", row_list(newdata, unname(inf)),
         "; use NA for a missing value.")
  }
  empty <- which(rowSums(!is.na(newdata)) == 0L)
  if (length(empty)) fail("`newdata` has no values in ", row_list(newdata, unname(empty)), ".")
  if (reference$metric == "euclidean") warn_unshared_with(newdata, rows, "`newdata`", "the fit's")
  if (isTRUE(reference$binary)) newdata <- presence(newdata)
  if (reference$metric == "pearson") {
    bad <- which(pearson_undefined(newdata))
    if (length(bad)) {
      fail("The Pearson dissimilarity is undefined for ", row_list(newdata, bad),
           " of `newdata` (fewer than two values, or all values equal): they cannot be placed.")
    }
    # Row by row, as data_input() treats the fit's rows.
    measured <- scale_far_rows(centre_far_rows(scale_far_rows(newdata)))
  } else {
    measured <- rescale_rows(newdata, reference$exponents)
  }
  list(values = unname(measured), count = nrow(newdata), labels = rownames(newdata))
}

# Columns by name where both sides have names, else by position.
match_columns <- function(newdata, names, m) {
  if (is.null(names) || is.null(colnames(newdata))) return(check_column_count(newdata, m))
  if (identical(colnames(newdata), names)) return(newdata)
  twice <- unique(c(names[duplicated(names)], colnames(newdata)[duplicated(colnames(newdata))]))
  if (length(twice)) {
    fail(if (any(duplicated(names))) "The fit's data have" else "`newdata` has",
         " columns of the same name (", paste0("'", twice, "'", collapse = ", "), "), which ",
         "match no column by name; unname(newdata) places its columns by position.")
  }
  missing <- setdiff(names, colnames(newdata))
  extra <- setdiff(colnames(newdata), names)
  if (length(missing) || length(extra)) {
    fail("`newdata` must have the columns of the fit's data",
         if (length(missing)) paste0("; it lacks ", paste0("'", missing, "'", collapse = ", ")),
         if (length(extra)) paste0("; it has ", paste0("'", extra, "'", collapse = ", "),
                                   " besides"), ".")
  }
  newdata[, names, drop = FALSE]
}

# New objects of a fit of given dissimilarities: their dissimilarities to the
# fit's n objects, n x count (an object a column), from a dist of the n
# objects followed by the new ones, or from a count x n matrix.
new_dissimilarities <- function(newdata, object) {
  n <- nrow(object$points)
  labels <- rownames(object$points)
  if (inherits(newdata, "dist")) {
    size <- attr(newdata, "Size")
    if (!is_whole(size) || length(newdata) != size * (size - 1) / 2) {
      fail("`newdata` is a dist object without a valid Size attribute.")
    }
    if (size <= n) {
      fail("`newdata` must be a dist of the fit's ", n, " objects followed by the new ones; ",
           "it has ", size, " objects.")
    }
    given <- attr(newdata, "Labels")
    if (!is.null(labels) && !is.null(given) &&
        !identical(as.character(given[seq_len(n)]), labels)) {
      fail("The first ", n, " objects of `newdata` must be the fit's, in its order; their ",
           "labels differ.")
    }
    new <- seq.int(n + 1L, size)
    # The pairs (j, i), j < i, of each of the fit's objects with each new one.
    j <- rep(seq_len(n), times = length(new))
    i <- rep(new, each = n)
    at <- dist_index(j, i, size)
    values <- matrix(as.double(newdata[at]), n)
    new_labels <- if (!is.null(given)) as.character(given[new])
    method <- attr(newdata, "method")
    fitted <- object[["diss_method"]]
    if (is.character(method) && length(method) == 1L && is.character(fitted) &&
        !identical(fitted, "given") && !identical(method, fitted)) {
      fail("`newdata` holds dissimilarities of method \"", method, "\", but the fit's are of ",
           "method \"", fitted, "\": measure the new objects as the fit's were.")
    }
  } else {
    if (is.data.frame(newdata)) newdata <- as.matrix(newdata)
    if (is.numeric(newdata) && is.null(dim(newdata)) && length(newdata) == n) {
      newdata <- matrix(newdata, 1L, dimnames = list(NULL, names(newdata)))
    }
    if (!is.matrix(newdata) || !(is.numeric(newdata) || is.logical(newdata))) {
      fail("The fit is of given dissimilarities: `newdata` must be a dist of its objects ",
           "followed by the new ones, or a matrix of the new objects' dissimilarities to its ",
           n, " objects, one row per new object.")
    }
    if (ncol(newdata) != n) {
      measured <- object[["dissimilarity"]]
      fail("`newdata` must have one column for each of the fit's ", n, " objects; it has ",
           ncol(newdata), ".",
           if (!is.null(measured) && !identical(measured, "given")) {
             paste0(" The fit's dissimilarities were measured by vegan::vegdist(method = \"",
                    measured, "\"): give those of the new rows to its rows, as a dist of ",
                    "rbind(its rows, the new ones).")
           })
    }
    if (!is.null(labels) && !is.null(colnames(newdata)) && !identical(colnames(newdata), labels)) {
      fail("The columns of `newdata` must be the fit's objects, in its order; their names differ.")
    }
    if (nrow(newdata) == 0L) fail("`newdata` has no rows.")
    values <- t(newdata)
    storage.mode(values) <- "double"
    new_labels <- rownames(newdata)
  }
  dimnames(values) <- NULL
  empty <- which(colSums(!is.na(values)) == 0L)
  if (length(empty)) {
    fail("`newdata` has no dissimilarity for new object", if (length(empty) > 1L) "s", " ",
         paste(utils::head(empty, 6L), collapse = ", "), if (length(empty) > 6L) ", ...", ".")
  }
  warn_negative(values, "`newdata`")
  list(values = values, count = ncol(values), labels = new_labels)
}

# The map's curve: the monotone regression of its distances on its
# dissimilarities (ties broken by distance), over all its pairs or a fixed
# sample of curve_pairs_most, as knots: the first and last dissimilarity of
# each block of equal fitted distance; with the map's stress-1, which scales
# the targets new objects are placed against (place/placer.cpp).
map_curve <- function(diss, points, stress) {
  if (is.null(diss)) fail("The fit holds no dissimilarities to fit its curve to (`diss`).")
  n <- nrow(points)
  count <- length(diss)
  if (count <= curve_pairs_most) {
    # In the order of a dist: the pairs of object 1 first, then of 2, ...
    i <- rep(seq_len(n - 1L), rev(seq_len(n - 1L)))
    j <- i + sequence(rev(seq_len(n - 1L)))
    at <- seq_len(count)
  } else {
    drawn <- with_seed(1L, matrix(sample.int(n, 2 * curve_pairs_most, replace = TRUE), ncol = 2L))
    drawn <- drawn[drawn[, 1L] != drawn[, 2L], , drop = FALSE]
    i <- pmin(drawn[, 1L], drawn[, 2L])
    j <- pmax(drawn[, 1L], drawn[, 2L])
    at <- dist_index(i, j, n)
  }
  dx <- as.double(diss[at])
  dy <- sqrt(rowSums((points[i, , drop = FALSE] - points[j, , drop = FALSE])^2))
  keep <- which(is.finite(dx) & is.finite(dy))
  if (length(keep) < 2L) fail("The fit has fewer than two pairs with a dissimilarity.")
  o <- keep[order(dx[keep], dy[keep])]
  fitted <- native_isotonic(dy[o])
  dx <- dx[o]
  last <- length(fitted)
  change <- which(fitted[-1L] != fitted[-last])
  ends <- sort(unique(c(1L, change, change + 1L, last)))
  knots <- unique(data.frame(diss = dx[ends], fit = fitted[ends]))
  list(diss = knots$diss, fit = knots$fit,
       stress = if (is.finite(stress) && stress >= 0 && stress < 1) stress else 0)
}

# Places `count` objects into the map `points`: chunks of rows, as futures
# under a parallel future::plan() (each with one thread), else here on
# `threads` threads. With `progress`, each chunk done is a progressr step;
# `placed`, where given, is told the rows placed so far after each chunk
# here, in chunks of at most bar_chunk_rows so that a bar moves.
# Returns the count x k coordinates and each object's stress.
place_objects <- function(points, curve, reference, values, count, threads = 1L,
                          progress = FALSE, placed = NULL) {
  given <- identical(reference$metric, "given")
  sparse <- is_sparse_table(reference$rows)
  base <- list(n = nrow(points), k = ncol(points),
               metric = reference$metric, points = as.double(points),
               reference = if (!given && !sparse) reference$rows,
               sparse_reference = if (sparse) sparse_request(reference$rows),
               curve_diss = curve$diss,
               curve_fit = curve$fit, map_stress = curve$stress,
               settings = place_settings(reference$metric))
  chunks <- if (!is.null(placed) && !parallel_plan()) split_rows(count, most = bar_chunk_rows)
            else split_rows(count, if (parallel_plan()) future::nbrOfWorkers() else 1L)
  steps <- if (progress) length(chunks) else 0L
  slice <- function(rows) {
    if (given) return(values[, rows, drop = FALSE])
    if (is.list(values)) rows_chunk(values, rows) else values[rows, , drop = FALSE]
  }
  if (length(chunks) > 1L && parallel_plan()) {
    parts <- fan_out(lapply(chunks, slice), future_place, list(base = base), steps = steps)
  } else {
    step <- progress_step(steps)
    parts <- lapply(chunks, function(rows) {
      part <- native_place(base, slice(rows), length(rows), threads)
      step()
      if (!is.null(placed)) placed(max(rows))
      part
    })
  }
  k <- ncol(points)
  list(points = do.call(rbind, lapply(parts, function(p) matrix(p$points, ncol = k))),
       stress = unlist(lapply(parts, `[[`, "stress"), use.names = FALSE))
}

future_place <- function(values, base, step) {
  # A worker may not have Matrix attached: a sparse table's size is its slot.
  count <- if (identical(base$metric, "given")) ncol(values)
           else if (is_sparse_table(values)) values@Dim[1L]
           else if (is.list(values)) length(values$p) - 1L else nrow(values)
  part <- native_place(base, values, count, 1L)
  step()
  part
}

# The rows of a chunk placed under a session's bar: a second or less.
bar_chunk_rows <- 1000L

# Consecutive chunks of at most chunk_rows rows, at least `workers` of them
# where there are rows enough; which rows share a chunk changes no bit.
split_rows <- function(count, workers = 1L, most = chunk_rows) {
  size <- min(most, max(64L, ceiling(count / max(1L, workers))))
  starts <- seq.int(1L, count, by = size)
  lapply(starts, function(s) seq.int(s, min(count, s + size - 1L)))
}

# As nmds() warns of pairs of rows that share no column: rows of `x` with no
# column where some row of `rows` (the map's) has a value are measured as
# identical to it (dissimilarity 0). `what` names `x`, `whose` the map's rows.
# Rows alike in which columns they have are taken together, in blocks.
warn_unshared_with <- function(x, rows, what, whose) {
  if (!anyNA(x) && !anyNA(rows)) return(invisible())
  present <- !is.na(x)
  key <- do.call(paste0, lapply(seq_len(ncol(x)), function(j) as.integer(present[, j])))
  first <- !duplicated(key)
  patterns <- present[first, , drop = FALSE] * 1
  theirs <- unique(!is.na(rows)) * 1
  hit <- logical(nrow(patterns))
  block <- max(1L, floor(2^22 / nrow(theirs)))
  for (from in seq(1L, nrow(patterns), by = block)) {
    a <- from:min(from + block - 1L, nrow(patterns))
    shared <- tcrossprod(patterns[a, , drop = FALSE], theirs)
    hit[a] <- rowSums(shared == 0) > 0 & rowSums(patterns[a, , drop = FALSE]) > 0
  }
  apart <- which(hit[match(key, key[first])])
  if (length(apart)) {
    warning(what, " has ", row_list(x, apart), " with no column where one of ", whose,
            " rows has a value too: each such pair counts as identical (dissimilarity 0).",
            call. = FALSE)
  }
}
