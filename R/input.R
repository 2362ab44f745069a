# What a run is given: a data matrix that the library measures, or the
# values of a dist object. Pairs come in the order of a dist object, which is
# also the library's: (1,2), (1,3), ..., (1,n), (2,3), ...

data_input <- function(x, dissimilarity) {
  if (dissimilarity == "pearson") {
    if (sum(!pearson_undefined(x)) < 2L) {
      fail("The Pearson dissimilarity is defined for no pair of rows of `x`: it needs rows ",
           "with at least two values that are not all equal.")
    }
    # The library's correlation of a constant row can come out as an
    # infinity rather than NaN, which would rank its pairs first; as missing
    # values they rank last, as the warning says.
    x[pearson_undefined(x), ] <- NA
    x <- centre_far_rows(x)
  } else {
    x <- scale_to_unit(x)
  }
  list(n = nrow(x), m = ncol(x), data = x, values = NULL,
       metric = metric_code[[dissimilarity]], labels = rownames(x),
       dissimilarity = dissimilarity, method = dissimilarity)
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
  # The library reads the values in place; only another storage type is copied.
  if (typeof(d) != "double") d <- structure(as.double(d), Size = n,
                                            Labels = attr(d, "Labels"), class = "dist")
  labels <- attr(d, "Labels")
  if (!is.null(labels) && length(labels) != n) labels <- NULL
  method <- attr(d, "method")
  list(n = as.integer(n), m = 0L, data = NULL, values = d, metric = metric_code[["euclidean"]],
       labels = if (!is.null(labels)) as.character(labels), dissimilarity = "given",
       method = if (is.character(method) && length(method) == 1L) method else "given")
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
  top <- suppressWarnings(max(abs(x), na.rm = TRUE))
  if (!is.finite(top) || top == 0 || (top < 2^300 && top > 2^-300)) return(x)
  x * 2^-(floor(log2(top)))
}
