#' Quorvel: rank-driven non-metric multidimensional scaling
#'
#' [nmds()] embeds the rows of a numeric matrix, missing values allowed, in a
#' few dimensions. Every move is driven by ranks: each pair of points moves
#' apart or together in proportion to the difference between the rank of its
#' input dissimilarity and the rank of its embedded distance. Runs are exactly
#' reproducible from their seed on every platform.
#'
#' @keywords internal
#' @useDynLib Quorvel
"_PACKAGE"
