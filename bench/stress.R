# The one scoring of every method's map in the benchmarks, sourced by
# bench/quality.R and bench/time.R.
#
# Kruskal stress-1 with primary ties: pairs ordered by dissimilarity and,
# within a tie, by embedded distance, so a tied block needs no common value.
# Dissimilarities equal to 12 significant digits are tied: dist() leaves
# rounding noise on equal differences (iris has 5563 distinct values, 2756
# without the noise), and monoMDS reports the stress of the latter.
stress1 <- function(d, points) {
  d <- signif(as.vector(d), 12)
  e <- as.vector(dist(points))
  e <- e[order(d, e)]
  fitted <- isoreg(e)$yf
  sqrt(sum((e - fitted)^2) / sum(e^2))
}
