# nmds(x, landmarks = L): a map of any number of rows. L rows drawn from
# the seed are mapped by the full engine, every other row is placed into
# that map as predict() places a new one, and the fit's figures are measured
# on a fixed sample of pairs. Nothing of size n x n, or n x L, is ever held.

#' @rdname nmds
#' @section Large data:
#' A full run holds every pair of rows. `nmds(x, landmarks = L)` maps a data
#' matrix of any number of rows in time and memory that grow with
#' \eqn{n L}, with nothing of size \eqn{n^2} or \eqn{n L} held:
#' 1. **Landmarks.** \eqn{L} rows are drawn at random with `seed` among those
#'    that can be measured (a max-min choice, which takes outlying rows
#'    first, gave maps of markedly higher stress) and mapped by the full run
#'    with every other argument.
#' 2. **The other rows** are placed into that map one by one, each against
#'    the landmarks alone, as [predict()][predict.quorvel] places a new
#'    object, in chunks of up to 10,000 rows: as futures under a parallel
#'    [future::plan()], with progress through progressr, else on `threads`
#'    threads. Each row's place depends on its own values and the landmarks'
#'    map alone, so the bits are the same under every plan and thread count,
#'    and `predict()` on a row of `x` that is not a landmark gives its
#'    coordinates to the bit.
#' 3. **Figures.** `stress`, `rho` and `goodness` are measured on a fixed
#'    sample of pairs: every pair up to a million, else each row with
#'    \eqn{\max(4, 10^6 / n)}{max(4, 1e6 / n)} partners drawn with a fixed
#'    seed (the same sample for every fit of \eqn{n} rows). `print()` says so,
#'    and the Shepard diagram and `stressplot()` draw that sample.
#'
#' Such a fit's `diss` is `NULL`; it adds `landmarks` (the landmark rows),
#' `landmark_stress` (their own map's stress-1) and `pair_sample` (the
#' pairs' rows `i`, `j` and dissimilarities `diss`). Its axes, orientation
#' and scale are those of the landmarks' map, and its trace that of their
#' run. Measured with `bench/landmarks.R` on 15 cores, for ten-dimensional
#' data: at 10,000 rows the full default run took 115 s and 2.2 GB at stress
#' 0.1455; `landmarks = 1000` took 4.1 s (1.3 s on 8 threads) and 0.20 GB
#' at 0.1452 on the same pairs. With `landmarks = 1000` on 8 threads,
#' 100,000 rows took 6 s and 0.23 GB, and 1,000,000 rows 51 s and 0.8 GB.
#' @name nmds
NULL

# The most pairs the figures are measured on, and the fewest each row takes
# part in: enough for stress and rho to three digits, and for every row's
# goodness to rest on a few of its own pairs.
sample_pairs_most <- 1e6
sample_pairs_per_row <- 4L

# `run` holds the arguments of the landmarks' own nmds() call (k,
# dissimilarity, iterations, seed, tries, start, converge, polish, rotate,
# progress, threads), as nmds() was given them.
landmark_nmds <- function(x, landmarks, run, call = NULL, choose = "random") {
  if (inherits(x, "dist")) {
    fail("`landmarks` needs a data matrix: a dist object holds every pair already, and ",
         "nmds() maps it whole.")
  }
  community <- is_community_measure(run$dissimilarity)
  dissimilarity <- if (community) run$dissimilarity else check_dissimilarity(run$dissimilarity)
  binary <- check_flag(run$binary %||% FALSE, "binary")
  run$binary <- NULL
  x <- if (community) as_community_table(x) else as_table_input(x, dissimilarity)
  check_rows(x, most = Inf)
  n <- nrow(x)
  landmarks <- check_landmarks(landmarks, n)
  run$start <- one_of(run$start, start_kinds, "start",
                      why = " with `landmarks`: the landmarks' map starts from it")
  if (is_whole(run$k) && run$k >= landmarks) {
    fail("`k` must be below the number of `landmarks` (", landmarks, "); it is ", run$k, ".")
  }
  k <- check_k(run$k, landmarks)
  seed <- check_seed(run$seed)
  runs <- if (is.null(run$tries)) default_tries(landmarks) else check_tries(run$tries)
  if (is.null(seed)) seed <- draw_seed(runs)
  run$progress <- check_flag(run$progress, "progress")
  # Every switch is refused here, before the rows are measured, not by the
  # landmarks' run after.
  for (flag in c("converge", "polish", "rotate")) run[[flag]] <- check_flag(run[[flag]], flag)
  count <- run_threads(run$threads)
  run$iterations <- check_iterations(run$iterations)
  check_memory(n, ncol(x), k, run$iterations, landmarks = landmarks)
  # One bar for the whole map, here; under a parallel plan, progressr's.
  bar <- landmark_bar(run$progress && !parallel_plan(), n - landmarks, landmarks, count)
  if (!is.null(bar)) {
    on.exit(bar$done(), add = TRUE)
    run$progress <- bar
  }
  watch <- if (is.null(bar)) identity else bar$watch
  input <- if (community) {
    community_input(x, dissimilarity, binary)
  } else {
    data_input(x, dissimilarity, binary)
  }
  input$binary <- binary
  if (dissimilarity == "pearson") warn_pearson_rows(input$data)
  chosen <- choose_landmarks(input, landmarks, seed, choose)
  if (dissimilarity == "euclidean") warn_unlike_landmarks(input$data, chosen)
  # The full engine on the landmark rows, as measured; nmds() checks the
  # rest of the arguments and the memory of that run. Its warnings name rows
  # of `x`; those of its stress and its few objects are the whole fit's, below.
  # A community measure's rows are transformed with the whole table's scales
  # already, so their run is given the landmarks' dissimilarities, measured
  # as the run would.
  run[c("k", "dissimilarity", "seed")] <- list(k, dissimilarity, seed)
  rows <- input$data[chosen, , drop = FALSE]
  if (is.null(rownames(rows))) rownames(rows) <- chosen
  if (community) {
    rows <- landmark_dist(rows, dissimilarity, rownames(rows))
    run$dissimilarity <- NULL
  }
  warn_fit <- getOption("Quorvel.fit_warnings", TRUE)
  old <- options(Quorvel.fit_warnings = FALSE)
  map <- tryCatch(do.call(nmds, c(list(quote(rows)), run)), finally = options(old))
  # The landmarks' run may rescale its rows once more (a power of two, as
  # the first): the other rows are measured as it measured them, and new
  # ones later rescaled as the data were, then again.
  again <- map$reference$exponents
  reference <- if (community) keep_reference(input, x, chosen) else map$reference
  reference$exponents <- c(keep_reference(input, x)$exponents, again)
  reference$index <- chosen
  reference$binary <- binary

  points <- matrix(NA_real_, n, k, dimnames = list(rownames(x), colnames(map$points)))
  points[chosen, ] <- map$points
  others <- seq_len(n)[-chosen]
  rows <- placement_rows(input$data, others, again)
  reference$curve <- map_curve(map$diss, map$points, map$stress)
  placed <- watch(place_objects(map$points, reference$curve, reference, rows,
                                length(others), threads = count, progress = TRUE,
                                placed = bar$placed))
  rm(rows)
  points[others, ] <- placed$points
  unplaced <- others[is.na(placed$points[, 1L])]
  if (length(unplaced)) {
    warning("No dissimilarity to any landmark is defined for ", row_list(x, unplaced),
            ": their coordinates are NA.", call. = FALSE)
  }

  sample <- pair_sample(input, again, n)
  figures <- sample_figures(sample, points)
  made <- map[c("rank_error", "stress_trace", "polish_trace", "ended", "iterations_run",
                "best_iteration", "seed", "start")]
  made$points <- points
  made$stress <- figures$stress
  made$rho <- figures$rho
  made$goodness <- stats::setNames(figures$goodness, rownames(x))
  species <- species_scores(x, points)
  fit <- new_nmds(made, list(
    diss = NULL, dissimilarity = dissimilarity, diss_method = input$method,
    species = species$scores, species_note = species$note, reference = reference,
    iterations = map$iterations, converge = run$converge, polish = run$polish,
    rotate = run$rotate, tries = map$tries, tries_stress = map$tries_stress,
    near_best = map$near_best, repeats = map$repeats, runner_up = map$runner_up, call = call
  ))
  fit$landmarks <- chosen
  fit$pair_sample <- sample
  fit$landmark_stress <- map$stress
  if (isTRUE(warn_fit)) {
    warn_few_landmarks(landmarks, k)
    warn_zero_stress(fit$stress)
  }
  fit
}

# As nmds() warns of rows with no value and of pairs that share no column:
# a row with no value counts as identical to every landmark, and one with no
# column in common with a landmark as identical to that one.
warn_unlike_landmarks <- function(x, chosen) {
  if (!anyNA(x)) return(invisible())
  empty <- which(rowSums(!is.na(x)) == 0L)
  if (length(empty)) {
    warning("`x` has no values in ", row_list(x, empty), ": ",
            if (length(empty) == 1L) "it counts" else "they count",
            " as identical to every landmark (dissimilarity 0).", call. = FALSE)
  }
  warn_unshared_with(x, x[chosen, , drop = FALSE], "`x`", "the landmarks'")
}

# Few landmarks for k: their map is one of many that fit their order about
# as well, and every other row is placed into it.
warn_few_landmarks <- function(landmarks, k) {
  if (landmarks < 4L * k + 1L) {
    warning(landmarks, " landmarks are few for ", k, if (k == 1L) " dimension" else " dimensions",
            ": Kruskal and Wish ask for at least 4k + 1 = ", 4L * k + 1L, " objects, or many ",
            "maps fit their order about as well as theirs, into which every other row is placed.",
            call. = FALSE)
  }
}

# The landmark rows, in the data's order: drawn from the rows that can be
# measured (a value at least; under Pearson, a defined correlation), with
# the seed. "maxmin" instead takes a drawn first row, then again and again
# the row farthest from those taken.
choose_landmarks <- function(input, count, seed, choose = "random") {
  x <- input$data
  usable <- if (is_sparse_table(x)) {
    which(tabulate(x@i[is.na(x@x)] + 1L, nrow(x)) < ncol(x))
  } else {
    which(rowSums(!is.na(x)) > 0L)
  }
  if (input$dissimilarity == "pearson") usable <- setdiff(usable, which(pearson_undefined(x)))
  if (length(usable) < count) {
    fail("Only ", length(usable), " rows of `x` can be measured, fewer than the ", count,
         " `landmarks`.")
  }
  if (choose == "random") return(sort(with_seed(seed, usable[sample.int(length(usable), count)])))
  first <- with_seed(seed, usable[sample.int(length(usable), 1L)])
  chosen <- first
  nearest <- rep(Inf, nrow(x))
  nearest[-usable] <- -Inf
  rows <- unname(x)
  while (length(chosen) < count) {
    last <- chosen[length(chosen)]
    d <- native_measure(rows, input$dissimilarity, rep(last, nrow(x)), seq_len(nrow(x)))
    nearest <- pmin(nearest, d, na.rm = TRUE)
    nearest[chosen] <- -Inf
    chosen <- c(chosen, which.max(nearest))
  }
  sort(chosen)
}

# The landmark rows' dissimilarities as a dist, measured by the library as a
# run measures its pairs.
landmark_dist <- function(rows, dissimilarity, labels) {
  n <- nrow(rows)
  j <- rep(seq_len(n), seq_len(n) - 1L)
  i <- sequence(seq_len(n) - 1L)
  # In the order of a dist: column by column of the lower triangle.
  o <- order(i, j)
  d <- native_measure(without_names(rows), dissimilarity, i[o], j[o])
  structure(d, Size = n, Labels = labels, Diag = FALSE, Upper = FALSE, method = dissimilarity,
            class = "dist")
}

# The fixed sample of pairs the fit's figures are measured on: every pair
# where there are at most sample_pairs_most, else each row with a few
# partners drawn with a fixed seed (so every fit of n rows has the same
# sample), at least sample_pairs_per_row a row. `again` rescales the rows
# as the landmarks' run measured them.
pair_sample <- function(input, again, n) {
  if (n * (n - 1) / 2 <= sample_pairs_most) {
    j <- rep(seq_len(n), seq_len(n) - 1L)
    i <- sequence(seq_len(n) - 1L)
  } else {
    per <- max(sample_pairs_per_row, ceiling(sample_pairs_most / n))
    i <- rep(seq_len(n), each = per)
    offset <- with_seed(1L, sample.int(n - 1L, n * per, replace = TRUE))
    j <- (i - 1L + offset) %% n + 1L
    low <- pmin(i, j)
    j <- pmax(i, j)
    i <- low
  }
  rows <- rescale_rows(without_names(input$data), again)
  list(i = as.integer(i), j = as.integer(j),
       diss = native_measure(rows, input$dissimilarity, i, j))
}

# Stress-1, rho and each row's share of the stress, as a fit of all pairs
# measures them, over the pairs of the sample whose dissimilarity and
# distance are numbers.
sample_figures <- function(sample, points) {
  s <- sample_shepard(sample, points)
  r2 <- (s$distance - s$fitted)^2
  squares <- sum(s$distance^2)
  # Each row's residuals, summed over its pairs of the sample.
  share <- numeric(nrow(points))
  by_row <- rowsum(c(r2, r2), c(sample$i[s$order], sample$j[s$order]))
  share[as.integer(rownames(by_row))] <- by_row[, 1L]
  list(stress = sqrt(sum(r2) / squares),
       rho = stats::cor(s$dissimilarity, s$distance, method = "spearman"),
       goodness = sqrt(share / (2 * squares)))
}

# The Shepard diagram's pairs of a landmark fit, as shepard_fit() gives them
# for all pairs: ordered by dissimilarity (tied to 12 digits, as a landmark
# map's run ties them), ties by distance, with the
# isotonic regression of the distances; `order` indexes the sample.
sample_shepard <- function(sample, points) {
  dx <- sample$diss
  dy <- sqrt(rowSums((points[sample$i, , drop = FALSE] - points[sample$j, , drop = FALSE])^2))
  shepard_pairs(dx, dy, which(!is.na(dx) & !is.na(dy)), run_defaults$tie_digits)
}

# print()'s words for a landmark map: how it was made, and where its
# figures come from.
landmark_words <- function(x) {
  if (is.null(x[["landmarks"]])) return("")
  sprintf(paste0("Landmarks:     %d of the %d rows mapped (stress %.4f), the others placed ",
                 "into their map\n"), length(x$landmarks), nrow(x$points), x$landmark_stress)
}

sample_words <- function(x) {
  if (is.null(x[["pair_sample"]])) return("")
  sprintf(", on a sample of %s pairs", format(length(x$pair_sample$i), big.mark = ","))
}
