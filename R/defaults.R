# The settings of a default run, kept here once. nmds() takes them from this
# list, and the native tests build with the same values: their CMakeLists.txt
# reads the lines below, so keep each as `name = number,` on a line of its own.
run_defaults <- list(
  window = 10L,
  tolerance = 0.01,
  trace_every = 10L,
  tie_digits = 12L,
  polish_steps = 500L,
  polish_tolerance = 1e-4
)

# The control of one run: the defaults with the caller's switches. With
# exact ties only equal dissimilarities tie in the fit (tie_digits 0).
run_control <- function(converge = TRUE, polish = TRUE, rotate = TRUE, exact_ties = FALSE) {
  control <- c(list(converge = converge, polish = polish, rotate = rotate), run_defaults)
  if (!polish) control$polish_steps <- 0L
  if (exact_ties) control$tie_digits <- 0L
  control
}
