# Validators for nmds(). Every bad input stops here, before the native call,
# with a message that names the argument.

fail <- function(...) stop(..., call. = FALSE)

# Largest number of rows: the native pair index is 32 bits wide.
max_rows <- 65536L

as_data_matrix <- function(x) {
  if (inherits(x, "dist")) {
    fail("`x` is a dist object, but Quorvel measures the rows of a data matrix itself; ",
         "pass the data (a numeric matrix or data frame) instead.")
  }
  if (is.data.frame(x)) {
    ok <- vapply(x, function(col) is.numeric(col) || is.logical(col), logical(1))
    if (!all(ok)) {
      bad <- names(x)[!ok]
      fail("`x` must have numeric columns only; not numeric: ",
           paste0("'", bad, "'", collapse = ", "), ".")
    }
    rn <- if (.row_names_info(x) > 0L) row.names(x) else NULL
    return(matrix(as.double(unlist(x, use.names = FALSE)), nrow = nrow(x),
                  dimnames = list(rn, names(x))))
  }
  if (!is.matrix(x) || !(is.numeric(x) || is.logical(x))) {
    what <- if (is.matrix(x)) paste(typeof(x), "matrix")
            else if (is.atomic(x) && is.null(dim(x))) paste(typeof(x), "vector")
            else class(x)[1L]
    article <- if (grepl("^[aeiou]", what)) "an" else "a"
    fail("`x` must be a numeric matrix or a data frame of numeric columns, not ",
         article, " ", what, ".")
  }
  storage.mode(x) <- "double"
  x
}

check_rows <- function(x) {
  n <- nrow(x)
  if (n < 2L) fail("`x` must have at least 2 rows; it has ", n, ".")
  if (n > max_rows) {
    fail("`x` has ", n, " rows; Quorvel embeds at most ", max_rows, " rows.")
  }
  if (ncol(x) < 1L) fail("`x` must have at least one column.")
  if (as.double(n) * ncol(x) > .Machine$integer.max) {
    fail("`x` has more values than R can pass to compiled code (", n, " x ", ncol(x), ").")
  }
  inf <- which(rowSums(is.infinite(x)) > 0)
  if (length(inf)) {
    fail("`x` has infinite values in ", row_list(x, unname(inf)), "; use NA for a missing value.")
  }
  invisible(x)
}

# "rows 3, 7 and 12" (or their names), shortened for long lists.
row_list <- function(x, rows, most = 6L) {
  labels <- if (is.null(rownames(x))) as.character(rows) else paste0("'", rownames(x)[rows], "'")
  more <- length(labels) - most
  if (more > 0L) labels <- c(labels[seq_len(most)], paste(more, "more"))
  paste(if (length(rows) == 1L) "row" else "rows",
        if (length(labels) == 1L) labels else
          paste(paste(labels[-length(labels)], collapse = ", "), "and", labels[length(labels)]))
}

is_whole <- function(v) is.numeric(v) && length(v) == 1L && !is.na(v) && is.finite(v) && v == round(v)

check_k <- function(k, n) {
  if (!is_whole(k) || k < 1) fail("`k` must be a whole number of at least 1.")
  if (k >= n) fail("`k` must be below the number of rows of `x` (", n, "); it is ", k, ".")
  as.integer(k)
}

check_iterations <- function(iterations) {
  if (!is.numeric(iterations) || length(iterations) != 1L || is.na(iterations)) {
    fail("`iterations` must be a single whole number, not ",
         if (length(iterations) == 1L) "NA" else paste("a vector of length", length(iterations)), ".")
  }
  if (iterations < 0) fail("`iterations` must not be negative.")
  if (iterations != round(iterations)) fail("`iterations` must be a whole number.")
  if (iterations > .Machine$integer.max) {
    fail("`iterations` must be at most ", .Machine$integer.max, ".")
  }
  as.integer(iterations)
}

check_seed <- function(seed) {
  if (is.null(seed)) return(NULL)
  if (!is_whole(seed) || abs(seed) > .Machine$integer.max) {
    fail("`seed` must be NULL or a single whole number between -", .Machine$integer.max,
         " and ", .Machine$integer.max, ".")
  }
  as.integer(seed)
}

check_tries <- function(tries) {
  if (!is_whole(tries) || tries < 1) fail("`tries` must be a whole number of at least 1.")
  if (tries > .Machine$integer.max) fail("`tries` must be at most ", .Machine$integer.max, ".")
  as.integer(tries)
}

# Memory one native run takes: four per-pair arrays of 24 bytes a pair, the
# ranking's work space and the point vectors.
run_bytes <- function(n, m, k) {
  pairs <- n * (n - 1) / 2
  pairs * (24 + bytes_ranking_per_pair) + 8 * n * (m + 2 * k)
}
bytes_ranking_per_pair <- 16

machine_bytes <- function() {
  info <- tryCatch(readLines("/proc/meminfo", n = 1L, warn = FALSE), error = function(e) "")
  total <- suppressWarnings(as.numeric(sub("^MemTotal:\\s*([0-9]+) kB.*$", "\\1", info)))
  if (length(total) == 1L && !is.na(total)) total * 1024 else Inf
}

format_bytes <- function(b) {
  if (b >= 1e9) sprintf("%.1f GB", b / 1e9) else if (b >= 1e6) sprintf("%.0f MB", b / 1e6)
  else sprintf("%.0f kB", b / 1e3)
}

check_memory <- function(n, m, k, available = machine_bytes()) {
  need <- run_bytes(n, m, k)
  if (need > available) {
    fail("An embedding of ", n, " rows needs about ", format_bytes(need),
         " of memory, more than this machine has (", format_bytes(available), ").")
  }
  invisible(need)
}
