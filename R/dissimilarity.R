# Input dissimilarities and fit measures, computed in R with the meaning of
# the native measures. Pairs come in the native order, which is also the
# order of a "dist" object: (1,2), (1,3), ..., (1,n), (2,3), ...

# Euclidean distance over the values present in both rows, shrunk by the share
# of values used: sqrt(S * v / m). stats::dist() scales S up to sqrt(S * m / v)
# instead, so its result is multiplied by v / m.
euclidean_dissimilarity <- function(x) {
  m <- ncol(x)
  d <- stats::dist(x)
  present <- !is.na(x)
  if (all(present)) return(as.vector(d))
  # Values present in both rows: |a| + |b| - |a xor b|, all halved.
  counts <- rowSums(present)
  mismatch <- as.vector(stats::dist(present + 0, method = "manhattan"))
  n <- nrow(x)
  i <- rep.int(seq_len(n - 1L), (n - 1L):1L)
  j <- sequence((n - 1L):1L, from = 2:n)
  used <- (counts[i] + counts[j] - mismatch) / 2
  rm(i, j, mismatch)
  d <- as.vector(d) * used / m
  d[used == 0] <- 0  # rows that share no value count as identical
  d
}

# Negated Pearson correlation over the values present in both rows.
pearson_dissimilarity <- function(x) {
  use <- if (anyNA(x)) "pairwise.complete.obs" else "everything"
  r <- suppressWarnings(stats::cor(t(x), use = use))
  -r[lower.tri(r)]
}

input_dissimilarity <- function(x, dissimilarity) {
  switch(dissimilarity,
         euclidean = euclidean_dissimilarity(x),
         pearson = pearson_dissimilarity(x))
}

# Rows on which the Pearson dissimilarity is undefined: fewer than two values
# present, or all present values equal.
pearson_undefined_rows <- function(x) {
  present <- rowSums(!is.na(x))
  spread <- suppressWarnings(apply(x, 1L, function(r) diff(range(r, na.rm = TRUE))))
  which(present < 2L | !(spread > 0))
}

# Kruskal's stress-1 after monotone regression (ties in the dissimilarities
# may be untied), and Spearman's rho, over the pairs whose dissimilarity is a
# number.
fit_measures <- function(dx, points) {
  dy <- as.vector(stats::dist(points))
  ok <- !is.na(dx)
  if (!all(ok)) {
    dx <- dx[ok]
    dy <- dy[ok]
  }
  if (length(dx) < 2L || anyNA(dy)) return(list(stress = NA_real_, rho = NA_real_))
  rho <- suppressWarnings(stats::cor(dx, dy, method = "spearman"))
  o <- order(dx, dy)
  rm(dx)
  dy <- dy[o]
  rm(o)
  fit <- stats::isoreg(dy)$yf
  stress <- sqrt(sum((dy - fit)^2) / sum(dy^2))
  list(stress = stress, rho = rho)
}
