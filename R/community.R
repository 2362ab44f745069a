# Community tables: the measures of vegan::vegdist() that the library
# measures itself, pair by pair, on dense or sparse (Matrix) tables. The
# whole-table quantities some of them need (column ranges for Gower, row and
# column totals for the chi-square distance) are taken here once, and the
# table handed to the library transformed as vegdist() transforms it; a fit
# keeps them, so that predict() measures new rows the same way.

# The names the library measures, with vegdist()'s values for each; the
# other vegdist() names go through vegdist_input() (metamds.R).
community_measures <- c("manhattan", "gower", "altGower", "canberra", "bray", "jaccard",
                        "kulczynski", "chord", "hellinger", "chisq")

# How an object is placed into a map of a community measure: as
# place_defaults, with one candidate start, five trial steps and a looser
# tolerance. Where many pairs share nothing the steps crawl, each improving
# the residual a little, long after the place has settled: on bench/community.R's
# 10^5 sparse sites this halves the placing at the same stress-1 (to 6
# digits), and at 10^4 sites keeps the landmark map's stress.
place_community <- list(candidates = 1L, trial_steps = 5L, tolerance = 1e-5)

# The placement settings for a map of `metric` (a measure's name, or "given").
place_settings <- function(metric) {
  if (!(is.character(metric) && is_community_measure(metric))) return(place_defaults)
  utils::modifyList(place_defaults, place_community)
}

# What print() and the errors call each measure.
community_titles <- c(manhattan = "Manhattan", gower = "Gower", altGower = "altGower",
                      canberra = "Canberra", bray = "Bray-Curtis", jaccard = "Jaccard",
                      kulczynski = "Kulczynski", chord = "chord", hellinger = "Hellinger",
                      chisq = "chi-square")

# The measures defined for a row without species: all others divide by a
# row's total or norm, or by the columns two rows share.
empty_row_measures <- c("manhattan", "gower")

# The measures vegdist() warns about on negative values.
negative_warned <- c("altGower", "bray", "jaccard", "kulczynski", "chisq")

is_community_measure <- function(dissimilarity) {
  is.character(dissimilarity) && length(dissimilarity) == 1L && !is.na(dissimilarity) &&
    dissimilarity %in% community_measures
}

is_sparse_table <- function(x) inherits(x, "Matrix")

# A sparse table as the library takes it: a dgCMatrix (double entries in
# compressed columns, as the Matrix package holds them), from any Matrix
# that coerces to one; anything else as as_data_matrix() takes it.
as_community_table <- function(x) {
  if (!is_sparse_table(x)) return(as_data_matrix(x))
  if (!inherits(x, "dgCMatrix")) {
    x <- tryCatch(methods::as(methods::as(methods::as(x, "CsparseMatrix"), "generalMatrix"),
                              "dMatrix"),
                  error = function(e) {
                    fail("`x` is a ", class(x)[1L], " that does not coerce to a dgCMatrix: ",
                         conditionMessage(e))
                  })
  }
  x
}

# The table of nmds()'s own two measures: a sparse one is taken as it is
# for the Euclidean distance; the Pearson correlation centres rows far from
# zero, which a sparse table cannot hold.
as_table_input <- function(x, dissimilarity) {
  if (!is_sparse_table(x)) return(as_data_matrix(x))
  if (dissimilarity == "pearson") {
    fail("The Pearson dissimilarity takes a dense table: pass as.matrix(x), or choose a ",
         "measure of community tables such as \"bray\", which takes `x` as it is.")
  }
  as_community_table(x)
}

# warn_unshared() of a sparse table: only its rows with a missing entry can
# lack a column shared with another row, so only theirs are laid out.
warn_unshared_sparse <- function(x) {
  holes <- is.na(x@x)
  if (!any(holes)) return(invisible())
  at <- sort(unique(x@i[holes] + 1L))
  present <- matrix(TRUE, length(at), ncol(x))
  present[cbind(match(x@i[holes] + 1L, at), sparse_columns(x)[holes])] <- FALSE
  warn_unshared_rows(x, present, at)
}

# Each entry's column, for a dgCMatrix.
sparse_columns <- function(x) rep.int(seq_len(ncol(x)), diff(x@p))

# The whole-table quantities of the measure, from the table as given (after
# the presence/absence form, with `binary`): each column's least value and
# range for Gower, the column totals and the grand total for chi-square.
community_scales <- function(x, dissimilarity, binary) {
  if (binary) x <- presence(x)
  if (dissimilarity == "gower") {
    lo <- column_extreme(x, min)
    hi <- column_extreme(x, max)
    return(list(min = lo, range = hi - lo))
  }
  if (dissimilarity == "chisq") {
    totals <- table_sums(x, "column")
    return(list(colsum = totals, total = sum(totals)))
  }
  list()
}

# Each row's or column's total, missing values passed over, added one value
# at a time in the order of the table's columns (rowsum()'s order): a sparse
# table leaves out only zeros, so both forms give the same bits.
table_sums <- function(x, by) {
  count <- if (by == "row") nrow(x) else ncol(x)
  if (is_sparse_table(x)) {
    values <- x@x
    group <- if (by == "row") x@i + 1L else sparse_columns(x)
  } else {
    values <- as.vector(x)
    group <- if (by == "row") rep.int(seq_len(nrow(x)), ncol(x)) else
      rep(seq_len(ncol(x)), each = nrow(x))
  }
  totals <- numeric(count)
  if (!length(values)) return(totals)
  sums <- rowsum(values, group, na.rm = TRUE)
  totals[as.integer(rownames(sums))] <- sums[, 1L]
  totals
}

# min() or max() of each column, missing values passed over; a sparse
# column with fewer entries than rows has zeros too.
column_extreme <- function(x, f) {
  if (!is_sparse_table(x)) {
    return(suppressWarnings(apply(x, 2L, f, na.rm = TRUE)))
  }
  n <- nrow(x)
  vapply(seq_len(ncol(x)), function(j) {
    at <- seq.int(x@p[j] + 1L, length.out = x@p[j + 1L] - x@p[j])
    v <- x@x[at]
    if (length(at) < n) v <- c(v, 0)
    suppressWarnings(f(v, na.rm = TRUE))
  }, numeric(1))
}

# The presence/absence form, as vegdist(binary = TRUE) takes it: 1 for a
# positive value, else 0, missing values kept.
presence <- function(x) {
  if (is_sparse_table(x)) {
    x@x <- as.double(x@x > 0)
    return(x)
  }
  x[] <- as.double(x > 0)
  x
}

# The table as the library measures it, with `scales` from
# community_scales() (the fit's, for new rows): for Gower the columns of one
# value left out (vegdist() passes over them), the others less their least
# value where it is positive and divided by their range; for chi-square the
# values divided by their row total and the root of their column's, times
# the root of the grand total. Both forms of a table get the same bits.
community_rows <- function(x, dissimilarity, binary, scales) {
  if (binary) x <- presence(x)
  if (!dissimilarity %in% c("gower", "chisq")) return(x)
  if (dissimilarity == "gower") {
    keep <- which(scales$range > 0)
    x <- x[, keep, drop = FALSE]
  }
  sparse <- is_sparse_table(x)
  values <- if (sparse) x@x else x
  column <- if (sparse) sparse_columns(x) else col(x)
  if (dissimilarity == "gower") {
    lo <- scales$min[keep]
    shift <- ifelse(lo > 0, lo, 0)
    values <- (values - shift[column]) / scales$range[keep][column]
  } else if (dissimilarity == "chisq") {
    rs <- table_sums(x, "row")
    row <- if (sparse) x@i + 1L else row(x)
    values <- sqrt(scales$total) * values / (rs[row] * sqrt(scales$colsum[column]))
  }
  if (sparse) x@x <- as.double(values) else x[] <- values
  x
}

# The rows with no species (no value other than zero, or none at all), in
# the form the measure takes.
empty_rows <- function(x, binary) {
  if (binary) x <- presence(x)
  if (is_sparse_table(x)) {
    return(which(tabulate(x@i[!is.na(x@x) & x@x != 0] + 1L, nrow(x)) == 0L))
  }
  which(rowSums(x != 0, na.rm = TRUE) == 0)
}

# The input of nmds() for a community measure: the transformed table, the
# measure's code and the scales a fit keeps for predict(). Rows without
# species are refused where the measure is undefined for them, as metaMDS
# refuses them: a map that kept them would put them, or the others, on one
# point.
community_input <- function(x, dissimilarity, binary) {
  binary <- check_flag(binary, "binary")
  empty <- empty_rows(x, binary)
  if (length(empty) && !dissimilarity %in% empty_row_measures) {
    fail("`x` has no species in ", row_list(x, empty),
         if (binary) " (no positive value)" else " (no value other than zero)", ": the ",
         community_titles[[dissimilarity]], " dissimilarity is undefined for ",
         if (length(empty) == 1L) "it" else "them", ". Drop ",
         if (length(empty) == 1L) "that row" else "those rows",
         " (x[rowSums(x > 0, na.rm = TRUE) > 0, ]), or choose a measure defined for rows ",
         "without species, such as \"manhattan\" or \"gower\".")
  }
  if (dissimilarity %in% negative_warned && any((if (is_sparse_table(x)) x@x else x) < 0,
                                                na.rm = TRUE)) {
    warning("`x` has negative values: the ", community_titles[[dissimilarity]],
            " dissimilarity may mean little with them (vegdist() warns the same).", call. = FALSE)
  }
  scales <- community_scales(x, dissimilarity, binary)
  rows <- community_rows(x, dissimilarity, binary, scales)
  method <- paste0(if (binary) "binary ", dissimilarity)
  list(n = nrow(x), m = ncol(x), data = rows, values = NULL,
       metric = metric_code[[dissimilarity]], labels = rownames(x),
       dissimilarity = dissimilarity, method = method, binary = binary, scales = scales)
}

# unname() of a table, a sparse one without Matrix's message.
without_names <- function(x) {
  if (!is_sparse_table(x)) return(unname(x))
  x@Dimnames <- list(NULL, NULL)
  x
}

# A dgCMatrix's compressed columns as the library's doors take them.
sparse_request <- function(x) list(p = x@p, i = x@i, x = x@x)

# A sparse table's rows compressed row by row (its transpose's compressed
# columns), made once, so that a chunk of `index` rows for the placement
# door is a slice of it (rows_chunk()), not a search of the whole table.
row_table <- function(x, index = seq_len(nrow(x))) {
  tx <- Matrix::t(x)
  list(p = tx@p, i = tx@i, x = tx@x, index = index)
}

# The rows `index` of a table to place, rescaled by `again`: a sparse
# table's as a row_table(), without a copy of the rows themselves first.
placement_rows <- function(x, index, again) {
  if (!is_sparse_table(x)) return(rescale_rows(without_names(x[index, , drop = FALSE]), again))
  rows <- row_table(x, index)
  rows$x <- rescale_rows(rows$x, again)
  rows
}

# The rows index[rows] of a row_table(), as the door's `sparse_rows`.
rows_chunk <- function(table, rows) {
  at <- table$index[rows]
  from <- table$p[at]
  count <- table$p[at + 1L] - from
  keep <- sequence(count, from + 1L)
  list(p = c(0L, cumsum(count)), i = table$i[keep], x = table$x[keep])
}

# What a fit of a community measure keeps for predict(): the rows as the
# library measured them (a landmark map's landmarks alone, by `index`), the
# scales and the presence/absence switch, and the table's columns, which new
# rows are matched against.
community_reference <- function(input, x, index = NULL) {
  rows <- input$data
  if (!is.null(index)) rows <- rows[index, , drop = FALSE]
  rownames(rows) <- NULL
  list(metric = input$dissimilarity, rows = rows, exponents = integer(), index = index,
       binary = input$binary, scales = input$scales, columns = colnames(x), m = ncol(x))
}

# New rows of a community fit, checked as new_rows() checks rows of data
# (a sparse table as check_rows() does), refused where the measure is
# undefined for them, and transformed with the fit's scales.
new_community_rows <- function(newdata, reference) {
  m <- reference$m
  columns <- reference$columns
  if (is_sparse_table(newdata)) {
    newdata <- as_community_table(newdata)
    if (!is.null(columns) && !is.null(colnames(newdata))) {
      newdata <- match_columns(newdata, columns, m)
    } else {
      check_column_count(newdata, m)
    }
    if (nrow(newdata) == 0L) fail("`newdata` has no rows.")
    inf <- sort(unique(newdata@i[is.infinite(newdata@x)] + 1L))
    if (length(inf)) {
      fail("`newdata` has infinite values in ", row_list(newdata, inf),
           "; use NA for a missing value.")
    }
    labels <- rownames(newdata)
  } else {
    # One row with every column: a pair without a shared column is left out
    # under these measures, not warned of as the Euclidean distance warns.
    template <- list(metric = "euclidean", exponents = integer(),
                     rows = matrix(1, 1L, m, dimnames = list(NULL, columns)))
    plain <- new_rows(newdata, template)
    labels <- plain$labels
    newdata <- plain$values
    rownames(newdata) <- labels
  }
  empty <- empty_rows(newdata, reference$binary)
  if (length(empty) && !reference$metric %in% empty_row_measures) {
    fail("`newdata` has no species in ", row_list(newdata, empty), ": the ",
         community_titles[[reference$metric]], " dissimilarity is undefined for ",
         if (length(empty) == 1L) "it" else "them", ", so ",
         if (length(empty) == 1L) "it cannot be placed." else "they cannot be placed.")
  }
  rows <- without_names(community_rows(newdata, reference$metric, reference$binary,
                                       reference$scales))
  list(values = rows, count = nrow(rows), labels = labels)
}

# Species scores of a sparse table: species_scores() on its entries, with
# missing values as zeros, never the dense table.
sparse_species_scores <- function(x, points) {
  if (any(x@x < 0, na.rm = TRUE)) return(no_species("the data have negative values"))
  if (anyNA(x@x)) x@x[is.na(x@x)] <- 0
  totals <- table_sums(x, "column")
  used <- totals > 0
  if (!any(used)) return(no_species("the data have no positive values"))
  points <- as.matrix(points)
  if (!all(is.finite(points))) return(no_species("the configuration has undefined coordinates"))
  # Each species' weighted sum of the site scores, entry by entry, a few
  # million entries at a time (whole columns, so each sum keeps its order).
  sums <- matrix(0, ncol(x), ncol(points))
  block <- findInterval(x@p[-1L], seq(0, x@p[ncol(x) + 1L], by = 4e6), left.open = TRUE)
  for (cols in split(seq_len(ncol(x)), block)) {
    at <- seq_len(x@p[max(cols) + 1L] - x@p[min(cols)]) + x@p[min(cols)]
    if (!length(at)) next
    wa <- rowsum(x@x[at] * points[x@i[at] + 1L, , drop = FALSE],
                 rep.int(cols, diff(x@p[c(cols, max(cols) + 1L)])), reorder = TRUE)
    sums[as.integer(rownames(wa)), ] <- wa
  }
  species_from_sums(sums / totals, totals, table_sums(x, "row"), points, colnames(x))
}
