# Every call into the compiled library, one small function a door; nothing
# else in R/ calls .C or .Call. The doors and their callers:
#   plain_run()        .C("nMDS_R"), the plain run     the tests and benchmarks
#   native_run()       .Call("nmds_run"), one run      one_try() (tries.R)
#   native_place()     .Call("nmds_place")             place_objects() (predict.R)
#   native_measure()   .Call("nmds_measure")           landmark rows and pair
#                                                      samples (landmarks.R)
#   native_isotonic()  .Call("nmds_isotonic")          map_curve() (predict.R),
#                                                      the Shepard diagram's fit
#                                                      (shepard.R)
# Each .Call door reads its request by name (src/entry/convert.cpp lists the
# fields) and returns a named list with its `status`.

# Codes of the input measure, as the library reads them (MetricCode).
metric_code <- c(pearson = 0L, euclidean = 1L, manhattan = 2L, gower = 3L, altGower = 4L,
                 canberra = 5L, bray = 6L, jaccard = 7L, kulczynski = 8L, chord = 9L,
                 hellinger = 10L, chisq = 11L)

#' The plain run, through .C
#'
#' `plain_run()` calls the package's `.C` routine `nMDS_R` exactly as it
#' stands: a random start drawn from `seed`, `iterations` rank-driven moves
#' and nothing else. It trusts its arguments, so this function checks them
#' first; [nmds()] with `start = "random", converge = FALSE, polish = FALSE,
#' rotate = FALSE` gives the same bits with every check and figure.
#' @noRd
plain_run <- function(x, k = 2L, iterations = 10L, seed = 1L,
                      dissimilarity = c("euclidean", "pearson")) {
  dissimilarity <- one_of(dissimilarity, c("euclidean", "pearson"), "dissimilarity")
  x <- as.matrix(x)
  storage.mode(x) <- "double"
  stopifnot(nrow(x) <= max_rows, k >= 0, iterations >= 0)
  .C("nMDS_R", numPoints = nrow(x), numValues = ncol(x), data = x, dimensions = as.integer(k),
     iterations = as.integer(iterations), result = rep(NA_real_, nrow(x) * k),
     seed = as.integer(seed), metric = metric_code[[dissimilarity]],
     NAOK = TRUE, PACKAGE = "Quorvel")$result
}

# One run of nmds(), through .Call. `setup` holds what the run needs:
# `input`, what data_input() or given_input() made; `k`, `iterations`,
# `seed` and `start`; `given`, an n x k start or NULL; `control`, what
# run_control() made; and `threads`, what run_threads() decided (one where
# it is left out). `progress` is called with the run's reports, at most
# every `every` seconds (0: every report). The library reads the request by
# name and returns a named list it made itself; with data, `diss` holds the
# dissimilarities it measured. Returns NULL when the memory could not be had.
native_run <- function(setup, progress = NULL, every = 0.2) {
  input <- setup$input
  n <- input$n
  given <- setup[["given"]]
  request <- list(
    n = n, k = setup$k, iterations = setup$iterations, seed = setup$seed,
    metric = names(metric_code)[metric_code == input$metric],
    data = if (!is_sparse_table(input$data)) input$data,
    sparse = if (is_sparse_table(input$data)) sparse_request(input$data),
    diss = if (is.null(input$data)) input$values,
    start = setup$start, given = if (!is.null(given)) as.double(given),
    control = setup$control, progress = progress, every = every,
    threads = setup[["threads"]] %||% 1L
  )
  run <- .Call("nmds_run", request, PACKAGE = "Quorvel")
  switch(run$status, interrupted = interrupt_now(), no_memory = return(NULL))
  run$status <- NULL
  run$points <- matrix(run$points, n, setup$k)
  run$iterations_run <- as.integer(run$iterations_run)
  run$best_iteration <- as.integer(run$best_iteration)
  c(run, list(seed = setup$seed, start = setup$start))
}

# The placement door: the request `base` (the map, its curve and settings,
# as place_objects() makes it) with `count` objects' `values` and the
# threads to place them on. Returns the door's list without its status; an
# interrupt is handed on, and memory that could not be had is an error.
native_place <- function(base, values, count, threads) {
  request <- c(base, if (is_sparse_table(values)) {
    list(sparse_values = sparse_request(values))
  } else if (is.list(values)) {
    list(sparse_rows = values)
  } else {
    list(values = values)
  }, list(count = count, threads = threads))
  out <- .Call("nmds_place", request, PACKAGE = "Quorvel")
  switch(out$status, interrupted = interrupt_now(),
         no_memory = fail("nmds could not allocate the memory to place ", count, " objects."))
  out$status <- NULL
  out
}

# The dissimilarities of the pairs (i[r], j[r]) of the matrix `rows` (1-based
# row numbers), as a run measures them: the lower row first. `metric` is a
# name of metric_code; `rows` a matrix or a dgCMatrix.
native_measure <- function(rows, metric, i, j) {
  sparse <- is_sparse_table(rows)
  out <- .Call("nmds_measure", list(n = nrow(rows), metric = metric,
                                    rows = if (!sparse) rows,
                                    sparse = if (sparse) sparse_request(rows),
                                    i = as.integer(i) - 1L, j = as.integer(j) - 1L),
               PACKAGE = "Quorvel")
  if (out$status != "done") fail("nmds could not allocate the memory to measure ", length(i),
                                  " pairs.")
  out$diss
}

# The isotonic regression of `y` in its order, natively in one pass:
# stats::isoreg() takes time quadratic in the length of a long decreasing run.
# With `weights` (positive) it is weighted, and each run of `runs` (a vector
# of 0-based from, to, ... bounds) is fitted alike.
native_isotonic <- function(y, weights = NULL, runs = NULL) {
  request <- list(values = as.double(y))
  if (!is.null(weights) || !is.null(runs)) {
    request$weights <- if (!is.null(weights)) as.double(weights)
    request$runs <- if (!is.null(runs)) as.integer(runs)
  }
  out <- .Call("nmds_isotonic", request, PACKAGE = "Quorvel")
  if (out$status != "done") fail("nmds could not allocate the memory for a monotone fit.")
  out$fitted
}

# The library stopped on Ctrl-C and has freed its memory: hand the interrupt
# on, as R itself does, to any handler and then to the top level.
interrupt_now <- function() {
  signalCondition(structure(list(message = "interrupted", call = NULL),
                            class = c("interrupt", "condition")))
  invokeRestart("abort")
}
