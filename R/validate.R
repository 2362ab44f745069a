# Every check of an argument, for nmds() and the rest of the package: each
# bad input stops here, before any native call, with a message that names
# the argument. Named choices go through one_of() (utils.R). Also the memory
# model: what a run or a landmark map needs, and the refusal of one that
# does not fit. The callers stay in their own files.

# --- The data --------------------------------------------------------------

# Largest number of rows: the native pair index is 32 bits wide.
max_rows <- 65536L

# `x` as a double matrix, from a numeric matrix or a data frame of numeric columns.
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

# The size of the data a run can take, and no infinite value in it: a
# matrix, or a sparse table (its entries alone).
check_rows <- function(x, most = max_rows) {
  n <- nrow(x)
  if (n < 2L) fail("`x` must have at least 2 rows; it has ", n, ".")
  if (n > most) {
    fail("`x` has ", n, " rows; Quorvel embeds at most ", max_rows, " rows. With ",
         "`landmarks =` it maps any number of them.")
  }
  if (ncol(x) < 1L) fail("`x` must have at least one column.")
  sparse <- is_sparse_table(x)
  if (!sparse && as.double(n) * ncol(x) > .Machine$integer.max) {
    fail("`x` has more values than R can pass to compiled code (", n, " x ", ncol(x), ").")
  }
  inf <- if (sparse) {
    which(tabulate(x@i[is.infinite(x@x)] + 1L, n) > 0L)
  } else {
    unname(which(rowSums(is.infinite(x)) > 0))
  }
  if (length(inf)) {
    fail("`x` has infinite values in ", row_list(x, inf), "; use NA for a missing value.")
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

# With every dissimilarity tied (missing ones aside) every map fits them
# with stress 0, and none means anything. The fit ties values equal to
# `digits` significant digits, and rounding keeps order, so all tie when the
# least and the greatest do. min() and max() pass over the values without
# copying them, which a dist of 65536 objects needs. Two objects at a
# positive dissimilarity are a map of their own. Values that do not all tie
# hold values that do not, so the first few settle nearly every input
# without a pass over 2e8 of them.
check_orderable <- function(values, what, digits = run_defaults$tie_digits) {
  first <- 1024L
  if (length(values) > first) {
    some <- values[seq_len(first)]
    lo <- suppressWarnings(min(some, na.rm = TRUE))
    hi <- suppressWarnings(max(some, na.rm = TRUE))
    if (values_apart(lo, hi, digits)) return(invisible())
  }
  lo <- suppressWarnings(min(values, na.rm = TRUE))
  hi <- suppressWarnings(max(values, na.rm = TRUE))
  if (lo > hi) {
    fail("The dissimilarities of ", what, " are all undefined: there is no order for a map ",
         "to follow.")
  }
  if (length(values) == 1L && lo != 0) return(invisible())
  if (values_apart(lo, hi, digits)) return(invisible())
  no_order(what, lo, anyNA(values))
}

# Whether the least value `lo` and the greatest `hi` do not tie, as the fit
# rounds: values past 1e+-280 tie only when equal.
values_apart <- function(lo, hi, digits) {
  lo < hi && (digits == 0 || !all(abs(log10(abs(c(lo, hi)))) < 280) ||
                signif(lo, digits) != signif(hi, digits))
}

# The library's own measures; vegdist()'s others are taken before this check.
check_dissimilarity <- function(dissimilarity) {
  one_of(dissimilarity, c("euclidean", "pearson"), "dissimilarity",
         also = "a measure of vegan::vegdist(), such as \"bray\"")
}

# The landmarks of a map of n rows: fewer than the rows, at most a full run's.
check_landmarks <- function(landmarks, n) {
  if (!is_whole(landmarks) || landmarks < 3) {
    fail("`landmarks` must be NULL or a whole number of at least 3.")
  }
  if (landmarks >= n) {
    fail("`landmarks` must be fewer than the rows of `x` (", n, "); it is ", landmarks,
         ". Without it nmds() maps every row.")
  }
  if (landmarks > max_rows) fail("`landmarks` must be at most ", max_rows, ".")
  as.integer(landmarks)
}

# New rows given by position have the fit's number of columns.
check_column_count <- function(newdata, m) {
  if (ncol(newdata) != m) {
    fail("`newdata` must have the ", m, " columns of the fit's data; it has ", ncol(newdata), ".")
  }
  newdata
}

# --- Numbers and switches ----------------------------------------------------

# One finite whole number, of any numeric type.
is_whole <- function(v) {
  is.numeric(v) && length(v) == 1L && !is.na(v) && is.finite(v) && v == round(v)
}

# The dimensions of one run, below the number of rows.
check_k <- function(k, n) {
  if (!is_whole(k) || k < 1) fail("`k` must be a whole number of at least 1.")
  if (k >= n) fail("`k` must be below the number of rows of `x` (", n, "); it is ", k, ".")
  as.integer(k)
}

# The dimensions of a scree, each once, in ascending order.
check_scree_k <- function(k, n) {
  if (!is.numeric(k) || !length(k) || anyNA(k) || any(!is.finite(k)) || any(k != round(k)) ||
      any(k < 1) || anyDuplicated(k)) {
    fail("`k` must be whole numbers of at least 1, each given once.")
  }
  if (max(k) >= n) {
    fail("`k` must stay below the number of objects (", n, "); its largest is ", max(k), ".")
  }
  sort(as.integer(k))
}

# The cap of the rank-driven iterations, which the library counts in an int.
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

# The runs of a question (permutations, bootstrap draws), capped as tries are.
check_times <- function(times, name = "times") {
  if (!is_whole(times) || times < 1) fail("`", name, "` must be a whole number of at least 1.")
  if (times > max_tries) fail("`", name, "` must be at most ", max_tries, ".")
  as.integer(times)
}

# The tries of one call: a count like any other.
check_tries <- function(tries) check_times(tries, "tries")

# A switch: TRUE or FALSE, nothing else.
check_flag <- function(value, name) {
  if (!is.logical(value) || length(value) != 1L || is.na(value)) {
    fail("`", name, "` must be TRUE or FALSE.")
  }
  value
}

# Checks `threads` as run_threads() takes it, without asking for the cores:
# for a caller whose tries decide their count where they run. Returns
# whether it is "auto".
check_threads <- function(threads) {
  auto <- identical(threads, "auto")
  if (!auto && (!is_whole(threads) || threads < 1)) {
    fail("`threads` must be \"auto\" or a whole number of at least 1.")
  }
  invisible(auto)
}

# The count a caller that left `threads` out takes from the option: a bad
# one is the option's fault, not an argument's the user never gave.
check_threads_option <- function(threads) {
  if (identical(threads, "auto") || (is_whole(threads) && threads >= 1)) return(invisible())
  shown <- if (is.character(threads) && length(threads) == 1L) paste0("\"", threads, "\"")
           else paste(utils::head(deparse(threads), 1L))
  fail("The option `Quorvel.threads` must be \"auto\" or a whole number of at least 1; it is ",
       shown, ".")
}

# --- The start ---------------------------------------------------------------

# The starts a run makes itself; a matrix or a fit is a given one.
start_kinds <- c("classical", "random")

# The start: "classical" or "random", a matrix, or an earlier fit's points.
check_start <- function(start, n, k) {
  # A fit of the same objects, vegan's too (metaMDS's previous.best habit).
  if (inherits(start, c("quorvel", "metaMDS", "monoMDS"))) {
    if (!is.matrix(start[["points"]]) || !is.numeric(start[["points"]])) {
      fail("`start` is a fit without its `points`: it is not a whole fit to continue from.")
    }
    start$points <- start[["points"]]
    if (nrow(start$points) != n) {
      fail("`start` is a fit of ", nrow(start$points), " rows, but `x` has ", n, ".")
    }
    if (!is.null(k) && ncol(start$points) != k) {
      fail("`start` is a fit in ", ncol(start$points), " dimensions, but `k` is ", k, ".")
    }
    start <- matrix(as.double(start$points), nrow(start$points))
  }
  if (!is.matrix(start) || !is.numeric(start)) {
    # A name of a start; anything else is refused in the same words.
    kind <- one_of(start, start_kinds, "start",
                   also = c("a matrix", "a fit (nmds, metaMDS or monoMDS)"))
    return(list(kind = kind, points = NULL))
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
  start <- start_to_scale(start)
  warn_flat_start(start)
  list(kind = "given", points = unname(start))
}

# Every move of a run, the rank moves' and the polish's, keeps points that
# lie on a line (or in a plane, in three dimensions) there, but for what
# rounding may add: say so, as the map from such a start may use no more of
# its dimensions.
warn_flat_start <- function(start) {
  k <- ncol(start)
  if (k < 2L) return(invisible())
  d <- svd(sweep(start, 2L, colMeans(start)), 0L, 0L)$d
  used <- sum(d > d[1L] * 1e-8)
  if (used < k) {
    warning("`start` spreads its points in only ", used, " of its ", k, " dimensions (they lie ",
            if (used == 1L) "on a line" else if (used == 2L) "in a plane" else "in a subspace",
            "): every move of the run keeps them there but for rounding, so the map may be ",
            "no better than one in ", used,
            if (used == 1L) " dimension" else " dimensions", ". Spread them in every dimension, ",
            "or start from \"classical\".", call. = FALSE)
  }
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

# --- Memory ------------------------------------------------------------------

# Memory one run takes: the dissimilarities, which the library reads in
# place from R's vector, its three other per-pair arrays (16 bytes a pair),
# the ranking's work space, which the fit figures share, the fit's pairs in
# input order (4 bytes a pair), and the traces.
run_bytes <- function(n, m, k, iterations = 0) {
  pairs <- n * (n - 1) / 2
  pairs * (8 + 16 + bytes_ranking_per_pair + 4) + 8 * n * (m + 4 * k) + 16 * iterations
}
# The ranking's work space, a pair's share (src/engine/fit.h).
bytes_ranking_per_pair <- 16

# Memory of a landmark map of n rows: the landmarks' run, the data in four
# copies (as given, as measured, the rows placed and their chunks), the
# points, and the sample of pairs with its figures (about 64 bytes a pair).
# The peaks measured at 10,000 to 1,000,000 rows were this and R's own.
landmark_bytes <- function(n, m, k, landmarks, iterations = 0) {
  pairs <- min(n * (n - 1) / 2, max(sample_pairs_most, sample_pairs_per_row * n))
  run_bytes(landmarks, m, k, iterations) + 8 * n * (4 * m + 3 * k) + 64 * pairs
}

# What can be had: the memory the system counts as available, and what the
# address-space limit (ulimit -v), where one is set, leaves free of the
# session's address space already in use. The files' lines may be given.
machine_bytes <- function(info = proc_lines("/proc/meminfo"),
                          limits = proc_lines("/proc/self/limits"),
                          status = proc_lines("/proc/self/status")) {
  field <- function(lines, name) {
    line <- grep(paste0("^", name, ":"), lines, value = TRUE)
    if (length(line)) as.numeric(sub("^[^:]*:\\s*([0-9]+) kB.*$", "\\1", line[1])) * 1024 else NA
  }
  available <- field(info, "MemAvailable")
  if (is.na(available)) available <- field(info, "MemTotal")
  space <- grep("^Max address space", limits, value = TRUE)
  cap <- if (length(space)) {
    soft <- strsplit(trimws(sub("^Max address space", "", space)), "\\s+")[[1]][1]
    suppressWarnings(as.numeric(soft))
  }
  if (length(cap) && !is.na(cap)) {
    used <- field(status, "VmSize")
    free <- max(cap - if (is.na(used)) 0 else used, 0)
    available <- min(available, free, na.rm = TRUE)
  }
  if (is.na(available)) Inf else available
}

proc_lines <- function(path) {
  tryCatch(readLines(path, warn = FALSE), error = function(e) character())
}

# Runs up to this size are never refused (check_memory()).
small_run_bytes <- 16e6

# "551 MB", "1.0 GB": sizes as the refusals give them.
format_bytes <- function(b) {
  if (b >= 1e9) sprintf("%.1f GB", b / 1e9) else if (b >= 1e6) sprintf("%.0f MB", b / 1e6)
  else sprintf("%.0f kB", b / 1e3)
}

# The memory of `runs` full runs at once, or with `landmarks` of a landmark
# map, against what can be had; a full run that does not fit is told the
# landmarks that would.
check_memory <- function(n, m, k, iterations = 0, runs = 1L, available = NULL,
                         landmarks = NULL, extra = 0) {
  if (!is.null(landmarks)) {
    need <- landmark_bytes(n, m, k, landmarks, iterations)
    available <- available %||% machine_bytes()
    if (need > available) {
      fail("A map of ", format(n, scientific = FALSE), " rows with ", landmarks,
           " landmarks needs about ",
           format_bytes(need), " of memory, more than can be had here (",
           format_bytes(available), ").")
    }
    return(invisible(need))
  }
  need <- (run_bytes(n, m, k, iterations) + extra) * runs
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

# For the refusal of a full run of data that does not fit: the most
# landmarks, of a few round numbers, that would.
landmarks_would_fit <- function(n, m, k, iterations, available) {
  if (m < 1) return("")
  for (landmarks in c(2000, 1000, 500, 200)) {
    if (landmarks < n && landmark_bytes(n, m, k, landmarks, iterations) <= available) {
      return(sprintf(" A map with `landmarks = %d` would fit (about %s).", landmarks,
                     format_bytes(landmark_bytes(n, m, k, landmarks, iterations))))
    }
  }
  ""
}

# --- Fits and the questions about them -----------------------------------------

# The parts of a fit that a method reads: a fit with one removed gets this
# message rather than a failure from deep inside (or, through `$`, another
# part of a similar name).
check_fit_parts <- function(x, parts) {
  gone <- parts[vapply(parts, function(p) is.null(x[[p]]), logical(1))]
  if (length(gone)) {
    fail("The fit has no ", paste0("`", gone, "`", collapse = ", "),
         ": it is not a whole nmds fit.")
  }
  if ("points" %in% parts && !(is.matrix(x[["points"]]) && is.numeric(x[["points"]]))) {
    fail("The fit's `points` are not a numeric matrix: it is not a whole nmds fit.")
  }
}

# A question runs a fit again, so it needs the fit's dissimilarities, and
# the settings its runs repeat.
check_question_fit <- function(fit) {
  if (!inherits(fit, "quorvel")) fail("`fit` must be a fit of nmds() (class \"quorvel\").")
  if (!inherits(fit[["diss"]], "dist")) {
    fail("`fit` holds no dissimilarities of all its pairs (`diss`) to run again.")
  }
  check_fit_parts(fit, c("points", "stress", "iterations", "converge", "polish"))
  invisible(fit)
}

# --- Arguments in `...` ------------------------------------------------------

# What `...` would otherwise lose without a word. `given` are the names of a
# method's `...` ("" for one given by position; dots_names() reads them), `method`
# the method as users call it, `own` its own arguments and `takes` the names
# its `...` hands on, which `what` says in words (NULL: it hands on nothing).
# A name near one of `own` (`new_data`, `newdta`), or one of `aliases`
# (alias = own), is pointed to it.
check_dots <- function(given, method, own = character(), takes = character(), what = NULL,
                       aliases = character()) {
  if (!length(given)) return(invisible())
  if (any(!nzchar(given))) fail(method, " takes no further arguments by position.")
  unused <- unique(setdiff(given, takes))
  if (!length(unused)) return(invisible())
  near <- vapply(unused, nearest_name, character(1), own = own, aliases = aliases)
  hint <- if (length(unused) == 1L && !is.na(near)) {
    paste0("; did you mean `", near, "`?")
  } else if (any(!is.na(near))) {
    meant <- !is.na(near)
    paste0("; did you mean ", paste0("`", near[meant], "` for `", unused[meant], "`",
                                     collapse = ", "), "?")
  } else {
    "."
  }
  one <- length(unused) == 1L
  fail(method, " takes no argument", if (!one) "s", " ", paste0("`", unused, "`", collapse = ", "),
       if (!is.null(what)) paste0(", and ", if (one) "it is not " else "they are not ", what),
       hint)
}

# The names in the `...` of the caller's caller, unevaluated: `""` for one
# given by position.
dots_names <- function(env = parent.frame()) {
  given <- eval(quote(names(substitute(list(...)))), env)
  n <- eval(quote(...length()), env)
  if (is.null(given)) rep("", n) else given[-1L]
}

# The argument of `own` that `name` was most likely meant to be: the same
# but for case, `.` and `_`, or one or two letters off a long enough name.
nearest_name <- function(name, own, aliases = character()) {
  if (name %in% names(aliases)) return(aliases[[name]])
  if (!length(own)) return(NA_character_)
  bare <- function(v) gsub("[._]", "", tolower(v))
  d <- drop(utils::adist(bare(name), bare(own)))
  best <- which.min(d)
  room <- if (nchar(own[best]) >= 6L) 2L else if (nchar(own[best]) >= 4L) 1L else 0L
  if (d[best] <= room) own[best] else NA_character_
}

# The names that base graphics' plot(), points(), text() and hist() take
# beside their coordinates: par()'s parameters and their own arguments.
graphics_names <- c(
  "xlog", "ylog", "adj", "ann", "ask", "bg", "bty", "cex", "cex.axis", "cex.lab", "cex.main",
  "cex.sub", "cin", "col", "col.axis", "col.lab", "col.main", "col.sub", "cra", "crt", "csi",
  "cxy", "din", "err", "family", "fg", "fig", "fin", "font", "font.axis", "font.lab",
  "font.main", "font.sub", "lab", "las", "lend", "lheight", "ljoin", "lmitre", "lty", "lwd",
  "mai", "mar", "mex", "mfcol", "mfg", "mfrow", "mgp", "mkh", "new", "oma", "omd", "omi",
  "page", "pch", "pin", "plt", "ps", "pty", "smo", "srt", "tck", "tcl", "usr", "xaxp", "xaxs",
  "xaxt", "xpd", "yaxp", "yaxs", "yaxt", "ylbias",
  "type", "xlim", "ylim", "log", "main", "sub", "xlab", "ylab", "axes", "frame.plot",
  "panel.first", "panel.last", "asp", "xgap.axis", "ygap.axis", "pos", "offset", "vfont",
  "breaks", "freq", "probability", "include.lowest", "right", "fuzz", "density", "angle",
  "border", "nclass"
)

# A base graphics method's `...`: graphical parameters only.
check_graphics_dots <- function(given, method, own) {
  check_dots(given, method, own, graphics_names, "a graphical parameter")
}

# A ggplot2 method's `...`, handed to its layers (`geoms`, such as
# ggplot2::GeomPoint, with `stats`): their aesthetics and parameters, in
# ggplot2's spelling or its aliases (`color`, `pch`, `cex`).
check_layer_dots <- function(given, method, own, geoms, stats = list(ggplot2::StatIdentity)) {
  if (!length(given)) return(invisible())
  takes <- unique(unlist(c(lapply(geoms, function(g) c(g$aesthetics(), g$parameters(TRUE))),
                           lapply(stats, function(s) s$parameters(TRUE)),
                           list("na.rm", "show.legend", "inherit.aes", "key_glyph", "position"))))
  named <- nzchar(given)
  given[named] <- ggplot2::standardise_aes_names(given[named])
  check_dots(given, method, own, takes, "an aesthetic or parameter of its layer")
}

# How nmds_stability() draws its subsets.
check_method <- function(method) one_of(method, c("jackknife", "bootstrap"), "method")

# --- Views and drawing -------------------------------------------------------

# The views of plot() and autoplot(), the map first.
plot_views <- c("map", "configuration", "shepard", "trace", "pairs")

# vegan's names of the map's types, which it matches by their first letters.
map_types <- c("points", "text", "none")

# Until `view` came, plot(fit, "shepard") named a view where `display` or
# `type` now stands: a refusal of a view's name there says where it goes.
other_views_words <- paste0(". The other views are drawn with `view = \"shepard\"`, ",
                            "`\"trace\"`, `\"configuration\"` or `\"pairs\"`")
names_a_view <- function(value) is.character(value) && any(value %in% plot_views[-1L])

# The view plot() and autoplot() draw.
check_view <- function(view) one_of(view, plot_views, "view")

# How the map draws its points.
check_map_type <- function(type) {
  one_of(type, map_types, "type", why = if (names_a_view(type)) other_views_words else "")
}

# What the map draws: the sites, the species or both.
check_map_display <- function(display) {
  display <- check_display(display, why = if (names_a_view(display)) other_views_words else "")
  if ("both" %in% display) c("sites", "species") else unique(display)
}

# The scores asked for: one or more of "sites", "species" and "both".
check_display <- function(display, why = "") {
  if (is.null(display)) return("sites")  # as match.arg() gave it
  one_of(display, c("sites", "species", "both"), "display", several = TRUE, why = why)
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

# A fit in one dimension is drawn against a second axis of zeros: there is
# nothing to choose.
check_dims <- function(dims, k, name = "dims") {
  if (k == 1L) {
    if (!(is.numeric(dims) && length(dims) == 2L && !anyNA(dims) && all(dims == c(1, 2)))) {
      fail("`", name, "` cannot be chosen for a fit in 1 dimension: it is drawn against zero.")
    }
    return(invisible())
  }
  if (!is.numeric(dims) || length(dims) != 2L || anyNA(dims) || any(dims != round(dims)) ||
      any(dims < 1) || any(dims > k) || dims[1] == dims[2]) {
    fail("`", name, "` must be two different dimensions from 1 to ", k, ".")
  }
}

# Labels on or off, or NULL for the views' default.
check_labels <- function(labels) {
  if (!is.null(labels) && !(is.logical(labels) && length(labels) == 1L && !is.na(labels))) {
    fail("`labels` must be NULL, TRUE or FALSE.")
  }
}

# The most pairs a Shepard diagram draws.
check_max_pairs <- function(max_pairs) {
  if (!is.numeric(max_pairs) || length(max_pairs) != 1L || is.na(max_pairs) || max_pairs < 1) {
    fail("`max_pairs` must be a number of at least 1.")
  }
}

# The sites or species points() and text() draw, of the `at` they could.
check_select <- function(select, at, display) {
  n <- nrow(at)
  ok <- if (is.logical(select)) length(select) == n && !anyNA(select)
        else if (is.numeric(select)) !anyNA(select) && all(select == round(select)) &&
                                     all(select >= 1 & select <= n)
        else if (is.character(select)) !is.null(rownames(at)) && all(select %in% rownames(at))
        else FALSE
  if (!ok) {
    fail("`select` must be a logical vector with one value for each of the ", n, " ", display,
         ", or their numbers or names.")
  }
  select
}

# --- The fit's switches -------------------------------------------------------

# The model, tie treatment and stress formula of nmds(), and the threshold
# of the hybrid model, which no other model takes.
check_switches <- function(model, threshold, threshold_given, ties, stress) {
  model <- one_of(model, c("global", "local", "hybrid", "linear"), "model")
  ties <- one_of(ties, c("primary", "secondary"), "ties")
  if (!is.numeric(stress) || length(stress) != 1L || is.na(stress) || !stress %in% c(1, 2)) {
    fail("`stress` must be 1 or 2 (Kruskal's stress formulas).")
  }
  if (threshold_given && model != "hybrid") {
    fail("`threshold` is taken with `model = \"hybrid\"` alone.")
  }
  if (!is.numeric(threshold) || length(threshold) != 1L || !is.finite(threshold)) {
    fail("`threshold` must be one finite number.")
  }
  list(model = model, threshold = as.double(threshold), ties = ties, stress = as.integer(stress))
}

# The pairs' weights of n objects: NULL, a dist of the same objects (its
# labels, where both have them, those of `labels`) or a vector of the
# n(n-1)/2 pairs in dist order; finite and non-negative, not all 0. Returns
# them as a double vector, or NULL.
check_weights <- function(weights, n, labels) {
  if (is.null(weights)) return(NULL)
  pairs <- n * (n - 1) / 2
  if (inherits(weights, "dist")) {
    if (attr(weights, "Size") != n) {
      fail("`weights` is a dist of ", attr(weights, "Size"), " objects; the fit has ", n, ".")
    }
    own <- attr(weights, "Labels")
    if (!is.null(own) && !is.null(labels) && !identical(as.character(own), as.character(labels))) {
      fail("`weights` is a dist of other objects, or in another order: its labels are not ",
           "those of `x`.")
    }
  } else if (!is.numeric(weights) && !is.logical(weights) || !is.null(dim(weights))) {
    fail("`weights` must be a dist of the objects or a numeric vector of their pairs.")
  }
  weights <- as.double(weights)
  if (length(weights) != pairs) {
    fail("`weights` must have one value for each of the ", format(pairs, big.mark = ","),
         " pairs; it has ", length(weights), ".")
  }
  if (anyNA(weights) || any(!is.finite(weights)) || any(weights < 0)) {
    fail("`weights` must be finite and non-negative; a weight of 0 leaves its pair out.")
  }
  if (!any(weights > 0)) fail("`weights` are all 0: no pair is left to fit.")
  weights
}

# The memory a run under the fit's switches takes beyond a default run's:
# 64 bytes an entry of the fit's groups (each pair once, twice under the
# local and at most twice under the hybrid model) and the 24 or 48 of
# their making; with weights, 16 bytes a pair for the moves' weights and
# the dissimilarities with the 0-weight pairs left out.
switch_bytes <- function(n, switches) {
  if (!switched_control(switches)) return(0)
  pairs <- n * (n - 1) / 2
  entries <- if (switches$model %in% c("local", "hybrid")) 2 * pairs else pairs
  made <- if (switches$model == "local") 48 * pairs else 24 * pairs
  64 * entries + made + if (!is.null(switches$weights)) 16 * pairs else 0
}

# The hybrid model's linear fit needs two pairs below its threshold.
check_hybrid <- function(values, switches) {
  if (switches$model != "hybrid") return(invisible())
  below <- values < switches$threshold
  if (!is.null(switches$weights)) below <- below & switches$weights > 0
  if (sum(below, na.rm = TRUE) < 2L) {
    fail("`model = \"hybrid\"` needs at least two dissimilarities below `threshold` (",
         format(switches$threshold), ").")
  }
  invisible()
}
