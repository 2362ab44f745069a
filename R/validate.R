# Validators for nmds(). Every bad input stops here, before the native call,
# with a message that names the argument.

# Largest number of rows: the native pair index is 32 bits wide.
max_rows <- 65536L

as_data_matrix <- function(x) {
  if (is.factor(x)) {
    fail("`x` must be a numeric matrix, a data frame of numeric columns or a dist object, ",
         "not a factor.")
  }
  if (is.data.frame(x)) {
    if (nrow(x) < 2L) fail("`x` must have at least 2 rows; it has ", nrow(x), ".")
    ok <- vapply(x, function(col) (is.numeric(col) || is.logical(col)) && is.null(dim(col)),
                 logical(1))
    if (!all(ok)) {
      bad <- names(x)[!ok]
      fail("`x` must have plain numeric columns only; not numeric or not a plain column: ",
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
    fail("`x` must be a numeric matrix, a data frame of numeric columns or a dist object, not ",
         article, " ", what, ".")
  }
  storage.mode(x) <- "double"
  x
}

check_dissimilarity <- function(dissimilarity) {
  choices <- c("euclidean", "pearson")
  if (identical(dissimilarity, choices)) return("euclidean")
  if (!is.character(dissimilarity) || length(dissimilarity) != 1L || is.na(dissimilarity) ||
      !dissimilarity %in% choices) {
    fail("`dissimilarity` must be \"euclidean\", \"pearson\" or a measure of vegan::vegdist(), ",
         "such as \"bray\".")
  }
  dissimilarity
}

check_rows <- function(x, most = max_rows) {
  n <- nrow(x)
  if (n < 2L) fail("`x` must have at least 2 rows; it has ", n, ".")
  if (n > most) {
    fail("`x` has ", n, " rows; Quorvel embeds at most ", max_rows, " rows. With ",
         "`landmarks =` it maps any number of them.")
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
    what <- if (length(iterations) != 1L) paste("a vector of length", length(iterations))
            else if (is.na(iterations)) "NA" else paste("of type", typeof(iterations))
    fail("`iterations` must be a single whole number, not ", what, ".")
  }
  if (iterations < 0) fail("`iterations` must not be negative.")
  if (iterations != round(iterations)) fail("`iterations` must be a whole number.")
  if (iterations > .Machine$integer.max) {
    fail("`iterations` must be at most ", .Machine$integer.max, ".")
  }
  as.integer(iterations)
}

# The start generator keeps 31 bits of its seed, so seeds from 0 to 2^31 - 1
# give distinct runs; a negative seed would repeat one of those.
check_seed <- function(seed) {
  if (is.null(seed)) return(NULL)
  if (!is_whole(seed) || seed < 0 || seed > .Machine$integer.max) {
    fail("`seed` must be NULL or a single whole number from 0 to ", .Machine$integer.max, ".")
  }
  as.integer(seed)
}

# Every try keeps its stress; a count past this is a slip, not a plan.
max_tries <- 100000L

check_tries <- function(tries) {
  if (!is_whole(tries) || tries < 1) fail("`tries` must be a whole number of at least 1.")
  if (tries > max_tries) fail("`tries` must be at most ", max_tries, ".")
  as.integer(tries)
}

check_flag <- function(value, name) {
  if (!is.logical(value) || length(value) != 1L || is.na(value)) {
    fail("`", name, "` must be TRUE or FALSE.")
  }
  value
}

# The start: "classical" or "random", a matrix, or an earlier fit's points.
check_start <- function(start, n, k) {
  if (is.character(start)) {
    if (length(start) != 1L || is.na(start) || !start %in% c("classical", "random")) {
      fail("`start` must be \"classical\", \"random\", a matrix or a fit (nmds, metaMDS or ",
           "monoMDS).")
    }
    return(list(kind = start, points = NULL))
  }
  # A fit of the same objects, vegan's too (metaMDS's previous.best habit).
  if (inherits(start, c("quorvel", "metaMDS", "monoMDS"))) {
    if (nrow(start$points) != n) {
      fail("`start` is a fit of ", nrow(start$points), " rows, but `x` has ", n, ".")
    }
    if (!is.null(k) && ncol(start$points) != k) {
      fail("`start` is a fit in ", ncol(start$points), " dimensions, but `k` is ", k, ".")
    }
    start <- matrix(as.double(start$points), nrow(start$points))
  }
  if (!is.matrix(start) || !is.numeric(start)) {
    fail("`start` must be \"classical\", \"random\", a matrix or a fit (nmds, metaMDS or ",
         "monoMDS).")
  }
  if (nrow(start) != n) {
    fail("`start` must have ", n, " rows, one for each object; it has ", nrow(start), ".")
  }
  if (!is.null(k) && ncol(start) != k) {
    fail("`start` must have ", k, " columns, one for each dimension (`k`); it has ",
         ncol(start), ".")
  }
  if (!all(is.finite(start))) fail("`start` must hold finite numbers only.")
  storage.mode(start) <- "double"
  if (ncol(start) && all(start == rep(start[1L, ], each = n))) {
    fail("`start` has all its points in one place: the run needs points apart to move them.")
  }
  list(kind = "given", points = unname(start_to_scale(start)))
}

# The run scales its configuration to unit size first, but its squared
# distances overflow or underflow on the way there at magnitudes far from 1.
# A start out there is brought near 1 by a power of two, exactly, which gives
# the bits that the same shape at an ordinary magnitude gives.
start_to_scale <- function(start) {
  if (!length(start)) return(start)
  top <- max(abs(start))
  if (top < 2^300 && top > 2^-300) return(start)
  times_pow2(start, -floor(log2(top)))
}

# Memory one run takes: the dissimilarities, which the library reads in
# place from R's vector, its three other per-pair arrays (16 bytes a pair),
# the ranking's work space, which the fit figures share, the fit's pairs in
# input order (4 bytes a pair), and the traces.
run_bytes <- function(n, m, k, iterations = 0) {
  pairs <- n * (n - 1) / 2
  pairs * (8 + 16 + bytes_ranking_per_pair + 4) + 8 * n * (m + 4 * k) + 16 * iterations
}
bytes_ranking_per_pair <- 16

# What can be had: the memory the system counts as available, and the
# address-space limit (ulimit -v) where one is set.
machine_bytes <- function() {
  info <- tryCatch(readLines("/proc/meminfo", warn = FALSE), error = function(e) character())
  field <- function(name) {
    line <- grep(paste0("^", name, ":"), info, value = TRUE)
    if (length(line)) as.numeric(sub("^[^:]*:\\s*([0-9]+) kB.*$", "\\1", line[1])) * 1024 else NA
  }
  available <- field("MemAvailable")
  if (is.na(available)) available <- field("MemTotal")
  limits <- tryCatch(readLines("/proc/self/limits", warn = FALSE), error = function(e) character())
  space <- grep("^Max address space", limits, value = TRUE)
  cap <- if (length(space)) suppressWarnings(as.numeric(strsplit(trimws(sub("^Max address space", "", space)), "\\s+")[[1]][1]))
  if (length(cap) && !is.na(cap)) available <- min(available, cap, na.rm = TRUE)
  if (is.na(available)) Inf else available
}

small_run_bytes <- 16e6

format_bytes <- function(b) {
  if (b >= 1e9) sprintf("%.1f GB", b / 1e9) else if (b >= 1e6) sprintf("%.0f MB", b / 1e6)
  else sprintf("%.0f kB", b / 1e3)
}

check_memory <- function(n, m, k, iterations = 0, runs = 1L, available = NULL) {
  need <- run_bytes(n, m, k, iterations) * runs
  # A run this small fits wherever R itself does; the system is asked only
  # past it (reading its figures costs more than a small run).
  if (is.null(available) && need <= small_run_bytes) return(invisible(need))
  available <- available %||% machine_bytes()
  if (need > available) {
    # A cap of many iterations can outweigh the pairs: then say so.
    traces <- run_bytes(n, m, k, iterations) - run_bytes(n, m, k)
    if (traces > need / runs / 2) {
      fail("`iterations` = ", iterations, " needs about ", format_bytes(need), " of memory",
           if (runs > 1L) paste0(" for ", runs, " runs at once"),
           ", mostly for the traces of the run (16 bytes an iteration), more than can be ",
           "had here (", format_bytes(available), ").")
    }
    fail("An embedding of ", n, " rows needs about ", format_bytes(need), " of memory",
         if (runs > 1L) paste0(" for ", runs, " runs at once"),
         ", more than can be had here (", format_bytes(available), ").",
         landmarks_would_fit(n, m, k, iterations, available))
  }
  invisible(need)
}

# The parts of a fit that a method reads: a fit with one removed gets this
# message rather than a failure from deep inside (or, through `$`, another
# part of a similar name).
check_fit_parts <- function(x, parts) {
  gone <- parts[vapply(parts, function(p) is.null(x[[p]]), logical(1))]
  if (length(gone)) {
    fail("The fit has no ", paste0("`", gone, "`", collapse = ", "),
         ": it is not a whole nmds fit.")
  }
}

check_display <- function(display) {
  choices <- c("sites", "species", "both")
  if (is.null(display)) return("sites")  # as match.arg() gave it
  hit <- if (is.character(display) && length(display) && !anyNA(display)) {
    pmatch(display, choices, duplicates.ok = TRUE)
  }
  if (is.null(hit) || anyNA(hit)) fail("`display` must be \"sites\", \"species\" or \"both\".")
  choices[hit]
}

# As in vegan, dimensions past the fit's are dropped; none left is a slip.
check_choices <- function(choices, k) {
  if (!is.numeric(choices) || !length(choices) || !all(is.finite(choices)) ||
      any(choices != round(choices)) || any(choices < 1)) {
    fail("`choices` must be whole numbers of at least 1, the dimensions to return.")
  }
  choices <- as.integer(choices[choices <= k])
  if (!length(choices)) fail("`choices` names no dimension of the fit, which has ", k, ".")
  choices
}
