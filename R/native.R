# The native doors of a run: the plain .C routine and nmds()'s .Call door.
# Placing new points has its own door, called from R/predict.R.

# Codes of the input measure, as the library reads them.
metric_code <- c(pearson = 0L, euclidean = 1L)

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
    data = input$data, diss = if (is.null(input$data)) input$values,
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

# The library stopped on Ctrl-C and has freed its memory: hand the interrupt
# on, as R itself does, to any handler and then to the top level.
interrupt_now <- function() {
  signalCondition(structure(list(message = "interrupted", call = NULL),
                            class = c("interrupt", "condition")))
  invokeRestart("abort")
}
