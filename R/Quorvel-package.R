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
#' A fit prints, summarises and plots ([plot()][nmds-methods]: the map, the
#' configuration, the Shepard diagram and the trace), becomes a data frame
#' ([as.data.frame()][as.data.frame.quorvel]) or a ggplot
#' ([autoplot()][autoplot.quorvel]), places new objects
#' ([predict()][predict.quorvel]) and goes wherever vegan takes an
#' ordination ([scores()][nmds-vegan], `ordiplot()`, `envfit()`,
#' `procrustes()`, ...). nmds() takes vegdist's measures by name and
#' metaMDS's habits of call (see the README's guide from metaMDS).
#'
#' @section Compiled code:
#' [nmds()] is the one checked door to the compiled code. The package also
#' carries the plain routine [nMDS_R] for `.C()`, which trusts its caller
#' completely; its page lists its arguments and measure codes.
#'
#' @seealso [nmds()], [nMDS_R]
#' @examples
#' fit <- nmds(USArrests, seed = 1)
#' fit
#' plot(fit, type = "t")
#' plot(fit, view = "shepard")
#' head(as.data.frame(fit))
#' @useDynLib Quorvel
"_PACKAGE"
