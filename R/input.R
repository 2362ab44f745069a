# What a run is given: a data matrix that the library measures, or the
# values of a dist object. Pairs come in the order of a dist object, which is
# also the library's: (1,2), (1,3), ..., (1,n), (2,3), ...

# With `binary`, the presence/absence form of the rows is measured, and the
# measure is named as vegdist(binary = TRUE) names it, "binary euclidean".
data_input <- function(x, dissimilarity, binary = FALSE) {
  if (binary) x <- presence(x)
  if (dissimilarity == "pearson") {
    if (sum(!pearson_undefined(x)) < 2L) {
      fail("The Pearson dissimilarity is defined for no pair of rows of `x`: it needs rows ",
           "with at least two values that are not all equal.")
    }
    # The library's correlation of a constant row can come out as an
    # infinity rather than NaN, which would rank its pairs first; as missing
    # values they rank last, as the warning says.
    x[pearson_undefined(x), ] <- NA
    x <- pearson_rows(x)
  } else {
    if (rows_alike(x)) {
      if (all(is.na(x))) fail("`x` has no values: all are NA.")
      no_order("the rows of `x`", 0, FALSE)
    }
    x <- scale_to_unit(x)
  }
  list(n = nrow(x), m = ncol(x), data = x, values = NULL,
       metric = metric_code[[dissimilarity]], labels = rownames(x),
       dissimilarity = dissimilarity, method = paste0(if (binary) "binary ", dissimilarity),
       binary = binary)
}

given_input <- function(d) {
  n <- attr(d, "Size")
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n != round(n)) {
    fail("`x` is a dist object without a valid Size attribute.")
  }
  if (length(d) != n * (n - 1) / 2) {
    fail("`x` is a dist object of Size ", n, " but holds ", length(d), " values instead of ",
         format(n * (n - 1) / 2, scientific = FALSE), ".")
  }
  if (n < 2) fail("`x` must have at least 2 objects; it has ", n, ".")
  if (n > max_rows) fail("`x` has ", n, " objects; Quorvel embeds at most ", max_rows, ".")
  if (!is.numeric(d) && !is.logical(d)) fail("`x` must hold numeric dissimilarities.")
  if (!any(is.finite(d))) fail("`x` has no finite dissimilarity.")
  labels <- attr(d, "Labels")
  if (!is.null(labels) && length(labels) != n) {
    fail("`x` is a dist object of Size ", n, " but has ", length(labels), " labels.")
  }
  check_orderable(d, "`x`")
  # The library reads the values in place; only another storage type is copied.
  if (typeof(d) != "double") d <- structure(as.double(d), Size = n,
                                            Labels = attr(d, "Labels"), class = "dist")
  method <- attr(d, "method")
  list(n = as.integer(n), m = 0L, data = NULL, values = d, metric = metric_code[["euclidean"]],
       labels = if (!is.null(labels)) as.character(labels), dissimilarity = "given",
       method = if (is.character(method) && length(method) == 1L) method else "given")
}

# The refusal of dissimilarities with no order, for check_orderable() and
# data_input().
no_order <- function(what, value, some_missing) {
  fail("The dissimilarities of ", what, " are all ", format(value),
       if (some_missing) " where defined", ": there is no order for a map to follow.")
}

# Every dissimilarity is 0 exactly when no column has two different values:
# the Euclidean measure then needs no measuring to be refused. The first
# column that varies ends the search, so ordinary data pay one column.
rows_alike <- function(x) {
  for (j in seq_len(ncol(x))) {
    v <- x[!is.na(x[, j]), j]
    if (length(v) && any(v != v[1L])) return(FALSE)
  }
  TRUE
}

# The warnings about the input, given once every argument has passed.
warn_input <- function(input) {
  if (input$n == 2L) {
    warning("Two objects are one pair, with no order to fit: the map sets them apart, and its ",
            "stress and rho are NaN.", call. = FALSE)
  }
  if (!is.null(input$values)) return(warn_negative(input$values))
  if (input$dissimilarity %in% community_measures) return(invisible())
  if (input$metric == metric_code[["pearson"]]) warn_pearson_rows(input$data)
  else warn_unshared(input$data)
}

# Ranks need no sign, so negative values are kept, but as vegan does, say
# so: they are more often a slip than a plan.
warn_negative <- function(values, what = "`x`") {
  lo <- suppressWarnings(min(values, na.rm = TRUE))
  if (lo < 0) {
    warning(what, " has negative dissimilarities, down to ", format(lo, digits = 4),
            ": they rank below all others; is that intended?", call. = FALSE)
  }
}

# Two rows with no column where both have a value count as identical
# (dissimilarity 0), which pulls them together and bends the map: name them.
warn_unshared <- function(x) {
  if (is_sparse_table(x)) return(warn_unshared_sparse(x))
  if (!anyNA(x)) return(invisible())
  present <- !is.na(x)
  warn_unshared_rows(x, present, seq_len(nrow(x)))
}

# The same warnings from which values are `present` in the rows `at` of x,
# all rows with a missing value among them.
warn_unshared_rows <- function(x, present, at) {
  counts <- rowSums(present)
  empty <- at[counts == 0L]
  if (length(empty)) {
    warning("`x` has no values in ", row_list(x, empty), ": ",
            if (length(empty) == 1L) "it counts" else "they count",
            " as identical to every other row (dissimilarity 0).", call. = FALSE)
  }
  apart <- unshared_pairs(present, counts)
  if (apart$pairs > 0) {
    warning("`x` has ", apart$pairs, if (apart$pairs == 1) " pair" else " pairs",
            " of rows with no column where both have a value, among ",
            row_list(x, at[apart$rows]),
            ": each such pair counts as identical (dissimilarity 0).", call. = FALSE)
  }
}

# Pairs of non-empty rows sharing no column, and the rows among them. Rows
# alike in which columns they have are taken together, and two rows that
# each have more than half of the columns always share one, so only the
# patterns of at most half the columns are compared with the others, in
# blocks of bounded size.
unshared_pairs <- function(present, counts) {
  m <- ncol(present)
  rows <- which(counts > 0L & counts < m)
  none <- list(pairs = 0, rows = integer(0))
  if (!any(counts[rows] <= m / 2)) return(none)
  key <- do.call(paste0, lapply(seq_len(m), function(j) as.integer(present[rows, j])))
  first <- !duplicated(key)
  id <- match(key, key[first])
  patterns <- present[rows[first], , drop = FALSE] * 1
  times <- tabulate(id, nrow(patterns))
  sparse <- which(rowSums(patterns) <= m / 2)
  pairs <- 0
  hit <- logical(nrow(patterns))
  block <- max(1L, floor(2^22 / nrow(patterns)))
  for (from in seq(1L, length(sparse), by = block)) {
    a <- sparse[from:min(from + block - 1L, length(sparse))]
    zero <- which(tcrossprod(patterns[a, , drop = FALSE], patterns) == 0, arr.ind = TRUE)
    i <- a[zero[, 1L]]
    j <- zero[, 2L]
    # A pair of two sparse patterns is met from both sides: count it once.
    keep <- !(j %in% sparse) | j > i
    pairs <- pairs + sum(as.double(times[i[keep]]) * times[j[keep]])
    hit[c(i[keep], j[keep])] <- TRUE
  }
  list(pairs = pairs, rows = rows[hit[id]])
}

# The dissimilarities of a run as a dist object; a given one is kept as it is.
as_dist <- function(values, labels, method) {
  if (inherits(values, "dist")) return(values)
  n <- (1 + sqrt(1 + 8 * length(values))) / 2
  attributes(values) <- list(Size = as.integer(round(n)), Labels = labels, Diag = FALSE,
                             Upper = FALSE, method = method, class = "dist")
  values
}

# Rows on which the Pearson dissimilarity is undefined: fewer than two values
# present, or all present values equal.
pearson_undefined <- function(x) {
  present <- rowSums(!is.na(x))
  spread <- suppressWarnings(apply(x, 1L, function(r) diff(range(r, na.rm = TRUE))))
  present < 2L | !(spread > 0)
}

warn_pearson_rows <- function(x) {
  bad <- which(pearson_undefined(x))
  if (length(bad)) {
    warning("The Pearson dissimilarity is undefined for ", row_list(x, bad),
            " (fewer than two values, or all values equal); their pairs rank last.",
            call. = FALSE)
  }
}

# The library's correlation sums its values in one pass, which loses about
# 2 log10(|mean| / sd) digits of a row far from zero. A row whose mean is
# over 1000 times its standard deviation (6 digits) is handed over centred on
# its own mean, which changes none of its correlations; other rows, and so
# runs on ordinary data, are passed as they are.
centre_far_rows <- function(x) {
  centre <- rowMeans(x, na.rm = TRUE)
  spread <- sqrt(pmax(rowMeans((x - centre)^2, na.rm = TRUE), 0))
  far <- which(is.finite(centre) & abs(centre) > 1000 * spread & spread > 0)
  if (length(far)) x[far, ] <- x[far, , drop = FALSE] - centre[far]
  x
}

# Squared differences overflow past about 1e154 and underflow below about
# 1e-160. Where the data's magnitude comes near either, all values are scaled
# by one power of two, which is exact and changes no rank.
scale_to_unit <- function(x) {
  e <- unit_exponent(x)
  if (e == 0) x else times_pow2(x, e)
}

# The power of two scale_to_unit() multiplies by, 0 where it needs none: new
# rows measured against the scaled ones take the same (times_pow2()), which
# a ratio of magnitudes, Inf for subnormal data, cannot give.
unit_exponent <- function(x) {
  top <- suppressWarnings(max(abs(x), na.rm = TRUE))
  if (!is.finite(top) || top == 0 || (top < 2^300 && top > 2^-300)) return(0)
  -floor(log2(top))
}

# Rows as the library's correlation is given them, new rows as well as the
# fit's: scaled where far from 1, centred where far from 0, and scaled again,
# as centring can leave a row's deviations far smaller than its values.
pearson_rows <- function(x) scale_far_rows(centre_far_rows(scale_far_rows(x)))

# x times 2^e, exact short of underflow. Subnormal values need e up to 1074,
# past 2^1023, the largest power of two there is: two steps then, each
# exact as it scales up.
times_pow2 <- function(x, e) {
  if (e <= 1023) return(x * 2^e)
  x * 2^1023 * 2^(e - 1023)
}

# The library's correlation sums products of values and multiplies two sums
# of squares, which overflows past magnitudes of about 1e77 and underflows
# below about 1e-77. A correlation is that of the row times any positive
# number, so a row out there is scaled by a power of two of its own, exactly:
# its correlations change only where overflow or underflow had spoilt them,
# and rows at ordinary magnitudes are passed as they are.
scale_far_rows <- function(x) {
  top <- abs(x[, 1L])
  for (j in seq_len(ncol(x))[-1L]) top <- pmax(top, abs(x[, j]), na.rm = TRUE)
  far <- which(top > 0 & (top >= 2^200 | top <= 2^-200))
  if (!length(far)) return(x)
  e <- -floor(log2(top[far]))
  x[far, ] <- x[far, , drop = FALSE] * 2^pmin(e, 1023) * 2^(e - pmin(e, 1023))
  x
}
