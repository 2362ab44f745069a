# The package's help page, ?Quorvel, and the load of its compiled code.

#' Quorvel: rank-driven non-metric multidimensional scaling
#'
#' [nmds()] embeds the rows of a numeric matrix, missing values allowed, or
#' the objects of a `dist`, in a few dimensions. Every move of its iterations
#' is driven by ranks: each pair of points moves apart or together in
#' proportion to the difference between the rank of its input dissimilarity
#' and the rank of its embedded distance. A default run starts from classical
#' scaling, stops when stress stops improving and is finished by a short
#' stress-1 minimisation; every run is exactly reproducible from its
#' arguments and seed.
#'
#' @section Compiled code:
#' [nmds()] is the one checked door to the compiled code. The package also
#' carries the plain routine `nMDS_R`, which R reaches by
#' `.C("nMDS_R", n, m, data, k, iterations, result, seed, metric,
#' PACKAGE = "Quorvel")`; it trusts its caller completely: `data` must hold
#' `n * m` doubles and `result` room for `n * k`, the sizes must not be
#' negative and `n` at most 65536. A shorter buffer or a wrong size crashes
#' R. `nmds(x, start = "random", converge = FALSE, polish = FALSE,
#' rotate = FALSE, seed = s)` gives the same bits with every check.
#'
#' @keywords internal
#' @useDynLib Quorvel
"_PACKAGE"
