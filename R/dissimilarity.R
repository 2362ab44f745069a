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

# The fit figures, Kruskal's stress-1 after monotone regression (ties in the
# dissimilarities may be untied) and Spearman's rho, use the pairs whose
# dissimilarity is a number. At thousands of rows every vector here holds
# millions of pairs, so the input side is reduced once to what the figures
# need (its ranks and order), and each step frees what it no longer needs.
prepare_fit <- function(dx) {
  keep <- if (anyNA(dx)) which(!is.na(dx))
  if (!is.null(keep)) dx <- dx[keep]
  ox <- order(dx)
  ranked <- ranks(dx, ox)
  release(length(ox))
  list(keep = keep, rx = ranked$ranks, ox = if (!ranked$tied) ox, tied = ranked$tied)
}

fit_measures <- function(prep, points) {
  dy <- as.vector(stats::dist(points))
  if (!is.null(prep$keep)) dy <- dy[prep$keep]
  if (length(dy) < 2L || anyNA(dy)) return(list(stress = NA_real_, rho = NA_real_))
  rho <- suppressWarnings(stats::cor(prep$rx, ranks(dy, order(dy))$ranks))
  release(length(dy))
  y <- dy[pair_order(prep, dy)]
  rm(dy)
  release(length(y))
  fit <- stats::isoreg(y)$yf
  release(length(y))
  fit <- y - fit
  stress <- sqrt(sum(fit * fit) / sum(y * y))
  list(stress = stress, rho = rho)
}

# Pairs by input dissimilarity, ties by embedded distance (Kruskal's primary
# approach), for the monotone fit.
pair_order <- function(prep, dy) if (prep$tied) order(prep$rx, dy) else prep$ox

# Ranks of v given its order o: positions in that order (integers) where all
# values differ, averages over each run of equal values where some tie, as
# rank() gives, which is much slower on millions of values.
ranks <- function(v, o) {
  n <- length(o)
  tied <- FALSE
  for (from in seq(1L, n, by = 1048576L)) {
    to <- min(n, from + 1048576L)  # one past the block, to see across its end
    s <- v[o[from:to]]
    if (any(s[-1L] == s[-length(s)])) {
      tied <- TRUE
      break
    }
  }
  r <- if (tied) numeric(n) else integer(n)
  if (tied) {
    s <- v[o]
    ends <- c(which(s[-1L] != s[-n]), n)
    rm(s)
    starts <- c(1L, ends[-length(ends)] + 1L)
    r[o] <- rep.int((starts + ends) / 2, ends - starts + 1L)
  } else {
    r[o] <- seq_len(n)
  }
  list(ranks = r, tied = tied)
}

# Hands the memory of large temporaries back before the next one is taken;
# below a million pairs it is not worth a collection.
release <- function(pairs) if (pairs > 1e6) invisible(gc(verbose = FALSE, full = FALSE))
