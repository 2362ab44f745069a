# The two native doors. Everything in the package, its tests, tools and
# benchmarks reaches compiled code through these two functions.

# Codes of the input measure, as the library reads them.
metric_code <- c(pearson = 0L, euclidean = 1L)
# Codes of the start, and of how a run ended.
start_code <- c(random = 0L, given = 1L, classical = 2L)
run_end <- c("cap", "converged", "interrupted")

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
  dissimilarity <- match.arg(dissimilarity)
  x <- as.matrix(x)
  storage.mode(x) <- "double"
  stopifnot(nrow(x) <= max_rows, k >= 0, iterations >= 0)
  .C("nMDS_R", numPoints = nrow(x), numValues = ncol(x), data = x, dimensions = as.integer(k),
     iterations = as.integer(iterations), result = rep(NA_real_, nrow(x) * k),
     seed = as.integer(seed), metric = metric_code[[dissimilarity]],
     NAOK = TRUE, PACKAGE = "Quorvel")$result
}

# One run of nmds(), through .Call. `input` is what data_input() or
# given_input() made;
# `given` an n x k start or NULL. Every vector the library writes is made
# here, before the call. Returns NULL when the memory could not be had.
native_run <- function(input, k, iterations, seed, start, given = NULL, control, progress = NULL) {
  n <- input$n
  sizes <- c(n, if (is.null(input$data)) 0L else ncol(input$data), k, iterations, seed,
             input$metric)
  out <- list(points = rep(NA_real_, n * k), goodness = rep(NA_real_, n),
              rank_error = rep(NA_real_, iterations), stress = rep(NA_real_, iterations + 1),
              polish = rep(NA_real_, control[["polish_steps"]] + 1), info = rep(NA_real_, 8))
  ctl <- as.double(unlist(control[c("converge", "window", "tolerance", "polish", "polish_steps",
                                    "polish_tolerance", "rotate")]))
  .Call("nmds_run", as.integer(sizes), input$data, input$values, start_code[[start]],
        if (!is.null(given)) as.double(given), ctl, progress, 0.2,
        out$points, out$goodness, out$rank_error, out$stress, out$polish, out$info,
        PACKAGE = "Quorvel")
  info <- out$info
  if (info[1] == 2) interrupt_now()
  if (info[1] != 0) return(NULL)
  moves <- info[2]
  list(points = matrix(out$points, n, k), goodness = out$goodness,
       rank_error = out$rank_error[seq_len(moves)], stress_trace = out$stress[seq_len(info[8])],
       polish_trace = out$polish[seq_len(info[7])], iterations_run = as.integer(moves),
       best_iteration = as.integer(info[3]), ended = run_end[info[4] + 1],
       stress = info[5], rho = info[6], seed = seed, start = start)
}

# The library stopped on Ctrl-C and has freed its memory: hand the interrupt
# on, as R itself does, to any handler and then to the top level.
interrupt_now <- function() {
  signalCondition(structure(list(message = "interrupted", call = NULL),
                            class = c("interrupt", "condition")))
  invokeRestart("abort")
}
