# Quality of the default nmds() beside its peers at their defaults, on a named
# suite of data sets: stress-1, a degeneracy signal, time and Spearman's rho.
#
#   Rscript bench/quality.R [--plot DIR] [set ...]
#
# Run from the repository root with Quorvel installed; installs MASS and vegan
# when missing. With --plot DIR, writes DIR/nmds-<set>.png of each nmds map.
# Sets: iris crabs state Boston quakes USArrests varespec dune mite (default: all).
#
# Every method's configuration is scored by one helper, stress1(): Kruskal's
# stress-1 after isotonic regression with primary ties, so the numbers compare
# whatever each method reports of itself. `ratio` is the largest distance from
# the centroid over the median one: a map that collapses into a few clumps
# with outliers (a degenerate solution) shows a large ratio. Seconds are the
# median of three calls where a call takes under five seconds.
#
# Methods: nmds(x, seed = 1); MASS::isoMDS(d) (start cmdscale); vegan::monoMDS(d,
# y = cmdscale(d, 2)); vegan::metaMDS(d, trace = 0) (20 random starts), each
# after set.seed(1). Verdict per set: nmds stress within 1 % of the best
# peer's, and nmds ratio within 1.5 times isoMDS's.

options(width = 160)
args <- commandArgs(TRUE)
plot_dir <- NULL
at <- match("--plot", args)
if (!is.na(at)) {
  if (at == length(args)) stop("--plot needs a folder", call. = FALSE)
  plot_dir <- args[at + 1]
  args <- args[-c(at, at + 1)]
}
for (p in c("MASS", "vegan")) {
  if (!requireNamespace(p, quietly = TRUE)) {
    if (getOption("repos")[["CRAN"]] == "@CRAN@") chooseCRANmirror(graphics = FALSE, ind = 1)
    install.packages(p)
  }
}
suppressPackageStartupMessages({ library(Quorvel); library(MASS); library(vegan) })

# --- the suite -------------------------------------------------------------

# Duplicated rows give zero dissimilarities, which isoMDS refuses.
matrix_set <- function(x, scale = FALSE, group = NULL) {
  x <- as.matrix(x)
  keep <- !duplicated(x)
  x <- x[keep, , drop = FALSE]
  if (scale) x <- scale(x)
  list(x = x, d = dist(x), group = if (!is.null(group)) group[keep])
}
bray_set <- function(name) {
  e <- new.env()
  data(list = name, package = "vegan", envir = e)
  d <- vegdist(e[[name]], method = "bray")
  list(x = d, d = d, group = NULL)
}
suite <- list(
  iris = function() matrix_set(iris[, 1:4], group = iris$Species),
  crabs = function() matrix_set(MASS::crabs[, 4:8], group = interaction(MASS::crabs$sp, MASS::crabs$sex)),
  state = function() matrix_set(state.x77, scale = TRUE),
  Boston = function() matrix_set(MASS::Boston, scale = TRUE),
  quakes = function() matrix_set(quakes, scale = TRUE),
  USArrests = function() matrix_set(USArrests, scale = TRUE),
  varespec = function() bray_set("varespec"),
  dune = function() bray_set("dune"),
  mite = function() bray_set("mite"))
if (length(args)) {
  unknown <- setdiff(args, names(suite))
  if (length(unknown)) stop("no set named ", paste(unknown, collapse = ", "), call. = FALSE)
  suite <- suite[args]
}

# --- one scoring for every method ------------------------------------------

source(file.path("bench", "stress.R"))  # stress1()
spread_ratio <- function(points) {
  r <- sqrt(rowSums(sweep(points, 2, colMeans(points))^2))
  max(r) / median(r)
}
spearman <- function(d, points) cor(as.vector(d), as.vector(dist(points)), method = "spearman")

# The median time of up to three calls (one when a call takes five seconds or
# more) and the result of the first.
timed <- function(run) {
  first <- NULL
  t <- system.time(first <- run(), gcFirst = TRUE)[["elapsed"]]
  if (t < 5) t <- c(t, replicate(2, system.time(run(), gcFirst = TRUE)[["elapsed"]]))
  list(value = first, seconds = median(t))
}

# nmds() with the arguments it knows: an older build lacks some of them.
call_nmds <- function(...) {
  args <- list(...)
  known <- names(formals(nmds))
  if (!"..." %in% known) {
    drop <- setdiff(names(args)[nzchar(names(args))], known)
    if (length(drop)) {
      message("this nmds() takes no ", paste(drop, collapse = ", "), "; left out")
      args <- args[!names(args) %in% drop]
    }
  }
  do.call(nmds, args)
}

# Each gives its configuration and the stress-1 it reports of itself
# (isoMDS reports percent).
methods <- list(
  nmds = function(s) { f <- call_nmds(s$x, seed = 1); list(points = f$points, own = f$stress) },
  isoMDS = function(s) { f <- isoMDS(s$d, trace = FALSE); list(points = f$points, own = f$stress / 100) },
  monoMDS = function(s) { f <- monoMDS(s$d, y = cmdscale(s$d, 2)); list(points = f$points, own = f$stress) },
  metaMDS = function(s) { f <- metaMDS(s$d, trace = 0); list(points = f$points, own = f$stress) })

# --- runs ------------------------------------------------------------------

if (!is.null(plot_dir)) dir.create(plot_dir, showWarnings = FALSE, recursive = TRUE)
rows <- list()
notes <- character()
for (name in names(suite)) {
  s <- suite[[name]]()
  n <- attr(s$d, "Size")
  cat(sprintf("%s: %d objects\n", name, n))
  for (m in names(methods)) {
    set.seed(1)
    run <- tryCatch(timed(function() methods[[m]](s)), error = function(e) e)
    if (inherits(run, "error")) {
      notes <- c(notes, sprintf("%s, %s: %s", name, m, conditionMessage(run)))
      rows[[length(rows) + 1]] <- data.frame(set = name, n = n, method = m, stress = NA_real_,
                                             ratio = NA_real_, seconds = NA_real_, rho = NA_real_,
                                             own_stress = NA_real_)
      next
    }
    p <- run$value$points
    rows[[length(rows) + 1]] <- data.frame(set = name, n = n, method = m, stress = stress1(s$d, p),
                                           ratio = spread_ratio(p), seconds = run$seconds,
                                           rho = spearman(s$d, p), own_stress = run$value$own)
    if (m == "nmds" && !is.null(plot_dir)) {
      png(file.path(plot_dir, sprintf("nmds-%s.png", name)), width = 640, height = 640)
      col <- if (is.null(s$group)) "grey20" else as.integer(factor(s$group))
      plot(p, asp = 1, pch = 19, cex = 0.7, col = col, xlab = colnames(p)[1], ylab = colnames(p)[2],
           main = sprintf("nmds: %s (%d objects), stress-1 %.4f", name, n, stress1(s$d, p)))
      if (n <= 80 && !is.null(rownames(p))) text(p, rownames(p), pos = 3, cex = 0.6, col = "grey40")
      if (!is.null(s$group)) legend("topright", levels(factor(s$group)), col = seq_along(levels(factor(s$group))),
                                    pch = 19, bty = "n")
      dev.off()
    }
  }
}
table <- do.call(rbind, rows)

verdicts <- do.call(rbind, lapply(split(table, factor(table$set, levels = names(suite))), function(t) {
  get <- function(m, what) t[[what]][t$method == m]
  peers <- t[t$method != "nmds" & !is.na(t$stress), ]
  best <- if (nrow(peers)) peers[which.min(peers$stress), ] else NULL
  s_nmds <- get("nmds", "stress"); r_nmds <- get("nmds", "ratio"); r_iso <- get("isoMDS", "ratio")
  gap <- if (is.null(best)) NA else 100 * (s_nmds / best$stress - 1)
  fails <- c(if (is.na(gap) || gap > 1) "stress", if (is.na(r_iso) || is.na(r_nmds) || r_nmds > 1.5 * r_iso) "ratio")
  data.frame(set = t$set[1], n = t$n[1], nmds_stress = s_nmds,
             best_peer = if (is.null(best)) NA else best$method,
             peer_stress = if (is.null(best)) NA else best$stress, gap_pct = round(gap, 2),
             nmds_ratio = r_nmds, isoMDS_ratio = r_iso,
             verdict = if (length(fails)) paste("FAIL:", paste(fails, collapse = " + ")) else "ok")
}))

cat("\nStress-1 (primary ties, one helper for all), max/median distance from the centroid,\n",
    "seconds per call, Spearman's rho, and the stress-1 each method reports of itself,\n",
    "each method at its defaults:\n\n", sep = "")
print(format(table, digits = 4), row.names = FALSE)
cat("\nVerdict: nmds stress within 1 % of the best peer's, ratio within 1.5 x isoMDS's:\n\n")
print(format(verdicts, digits = 4), row.names = FALSE)
if (length(notes)) cat("\nFailed calls:\n", paste0("  ", notes, "\n"), sep = "")
