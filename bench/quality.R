# Quality of the default nmds() over seeds beside its peers at their defaults,
# on a suite of data sets from the packages R users have: the worst and the
# median stress-1 gap over seeds to the best peer, and each method's seconds.
#
#   Rscript bench/quality.R [--seeds N] [--plot DIR] [--cache DIR] [--switches] [set ...]
#
# Run from the repository root with Quorvel installed; installs MASS, vegan
# and cluster when missing. --seeds N: nmds() at seeds 1 to N (default 10).
# --plot DIR writes DIR/nmds-<set>.png, the map of each set's worst seed.
# --cache DIR keeps the peers' results in DIR/peers-<set>.rds (and one
# monoMDS start's seconds in DIR/mono-<set>.rds) and reads them from there on
# the next run (the peers do not change with Quorvel).
# Sets: see `suite` below (default: all).
#
# Every map is scored by one helper, stress1() of bench/stress.R: Kruskal's
# stress-1 after isotonic regression with primary ties, dissimilarities equal
# to 12 significant digits tied, so the numbers compare whatever each method
# reports of itself.
#
# Peers: MASS::isoMDS(d) (its cmdscale start); vegan::monoMDS(d, y =
# cmdscale(d, 2)), one start, its time including cmdscale(); vegan::metaMDS(d,
# trace = 0) (up to 20 random starts) after set.seed(s) for s in 1 to 3. The
# best peer is the least stress of those five maps. nmds(d, seed = s) for s in
# 1 to N at its defaults.
#
# With --switches the run measures nmds's switches instead: a column for
# each (`stress2`, `secondary`, `weights`, `local`, `hybrid`, `linear`), the
# worst gap in percent over seeds 1 to min(N, 3) of nmds(d, seed = s,
# <switch>) to the best of monoMDS (cmdscale start) and metaMDS (seed 1)
# with the same switch (metaMDS's `weakties = FALSE` for secondary ties),
# every map scored by the switch's own stress: monoMDS's of the map itself
# (maxit = 0, dissimilarities to 12 digits), and for `weights` (1 / (d +
# the median d), which no peer takes, so the peers' maps are unweighted) a
# weighted stress-1 after a weighted monotone fit written out below. The
# hybrid threshold is 0.8 of the greatest dissimilarity where that exceeds
# 1, else 0.8. The verdict asks every gap to be within 1 %. A second table
# gives nmds's seconds per call under each switch (the median over the
# seeds) over metaMDS's with the same switch. --cache keeps each switch's
# peer maps and metaMDS's seconds in DIR/switch-<set>-<switch>.rds.
#
# Columns: `worst_pct` and `median_pct`, nmds's gap over seeds to the best
# peer in percent of the peer's stress (of 0.001 where that is less: every
# map so near an exact fit is as good as exact); `tries` the median number of
# tries nmds ran; milliseconds per call, nmds's the median over seeds,
# metaMDS's over its three seeds; `mono1_ms`, one monoMDS start at its
# defaults (`monoMDS(d)`, its random start, after set.seed(s) for s in 1 to
# 3, the median), which is not among the peers' maps, and `x_mono1` nmds's
# time over it; `ratio` the largest distance from the
# centroid over the median one for nmds's worst seed and for isoMDS (a
# degenerate map, a few clumps and outliers, shows a large ratio). Verdicts:
# `worst` within 1 % of the best peer; `meta`, nmds no slower than metaMDS;
# `mono`, from 100 objects on, no slower than one monoMDS start at its
# defaults; `ratio`
# within 1.5 times isoMDS's. Calls under 0.2 s are repeated to time them.

options(width = 200)
args <- commandArgs(TRUE)
option <- function(name) {
  at <- match(name, args)
  if (is.na(at)) return(NULL)
  if (at == length(args)) stop(name, " needs a value", call. = FALSE)
  value <- args[at + 1]
  args <<- args[-c(at, at + 1)]
  value
}
switches_run <- "--switches" %in% args
args <- setdiff(args, "--switches")
plot_dir <- option("--plot")
cache_dir <- option("--cache")
seeds <- seq_len(as.integer(if (is.null(s <- option("--seeds"))) 10L else s))
for (p in c("MASS", "vegan", "cluster")) {
  if (!requireNamespace(p, quietly = TRUE)) {
    if (getOption("repos")[["CRAN"]] == "@CRAN@") chooseCRANmirror(graphics = FALSE, ind = 1)
    install.packages(p)
  }
}
suppressPackageStartupMessages({ library(Quorvel); library(MASS); library(vegan) })

# --- the suite -------------------------------------------------------------

# Duplicated rows give zero dissimilarities, which isoMDS refuses.
matrix_set <- function(x, scale = FALSE) {
  x <- as.matrix(x)
  x <- x[!duplicated(x), , drop = FALSE]
  if (scale) x <- scale(x)
  dist(x)
}
community <- function(name, method = "bray") {
  e <- new.env()
  data(list = name, package = "vegan", envir = e)
  vegdist(e[[name]], method = method)
}
correlations <- function(r) as.dist(1 - r)
gower <- function(name, type = list()) {
  e <- new.env()
  data(list = name, package = "cluster", envir = e)
  cluster::daisy(e[[name]], metric = "gower", type = type)
}
suite <- list(
  iris = function() matrix_set(iris[, 1:4]),
  crabs = function() matrix_set(MASS::crabs[, 4:8]),
  state = function() matrix_set(state.x77, scale = TRUE),
  Boston = function() matrix_set(MASS::Boston, scale = TRUE),
  quakes = function() matrix_set(quakes, scale = TRUE),
  USArrests = function() matrix_set(USArrests, scale = TRUE),
  swiss = function() matrix_set(swiss, scale = TRUE),
  mtcars = function() matrix_set(mtcars, scale = TRUE),
  LifeCycle = function() matrix_set(LifeCycleSavings, scale = TRUE),
  judges = function() matrix_set(USJudgeRatings, scale = TRUE),
  airquality = function() matrix_set(na.omit(airquality)[, 1:4], scale = TRUE),
  glass = function() matrix_set(MASS::fgl[, 1:9], scale = TRUE),
  Harman74 = function() correlations(datasets::Harman74.cor$cov),
  Harman23 = function() correlations(datasets::Harman23.cor$cov),
  plantTraits = function() gower("plantTraits"),
  plantTraits_typed = function() gower("plantTraits", list(ordratio = 4:11, symm = 12:13,
                                                            asymm = 14:31)),
  flower = function() gower("flower"),
  eurodist = function() eurodist,
  UScitiesD = function() UScitiesD,
  varespec = function() community("varespec"),
  dune = function() community("dune"),
  dune_jaccard = function() community("dune", "jaccard"),
  mite = function() community("mite"),
  BCI = function() community("BCI"),
  pyrifos = function() community("pyrifos"))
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

# Seconds per call: one call, or as many as take 0.2 s when one is quicker.
# Returns the first call's value.
timed <- function(run) {
  value <- NULL
  t <- system.time(value <- run(), gcFirst = FALSE)[["elapsed"]]
  if (t < 0.2) {
    reps <- max(2L, ceiling(0.2 / max(t, 1e-3)))
    t <- system.time(for (r in seq_len(reps)) run(), gcFirst = FALSE)[["elapsed"]] / reps
  }
  list(value = value, seconds = t)
}

# The peers' maps, stresses and seconds; from the cache where it has them.
peers <- function(name, d) {
  file <- if (!is.null(cache_dir)) file.path(cache_dir, sprintf("peers-%s.rds", name))
  if (!is.null(file) && file.exists(file)) return(readRDS(file))
  runs <- list(
    isoMDS = function() isoMDS(d, trace = FALSE)$points,
    monoMDS = function() monoMDS(d, y = cmdscale(d, 2))$points)
  for (s in 1:3) {
    runs[[sprintf("metaMDS.%d", s)]] <- local({
      s <- s
      function() { set.seed(s); metaMDS(d, trace = 0)$points }
    })
  }
  out <- lapply(names(runs), function(m) {
    run <- tryCatch(timed(runs[[m]]), error = function(e) e)
    if (inherits(run, "error")) {
      return(data.frame(method = m, stress = NA_real_, seconds = NA_real_, ratio = NA_real_,
                        note = conditionMessage(run)))
    }
    data.frame(method = m, stress = stress1(d, run$value), seconds = run$seconds,
               ratio = spread_ratio(run$value), note = "")
  })
  out <- do.call(rbind, out)
  if (!is.null(file)) {
    dir.create(cache_dir, showWarnings = FALSE, recursive = TRUE)
    saveRDS(out, file)
  }
  out
}

# The seconds of one monoMDS start at its defaults, the median over three
# seeds; from the cache where it has them.
mono_start <- function(name, d) {
  file <- if (!is.null(cache_dir)) file.path(cache_dir, sprintf("mono-%s.rds", name))
  if (!is.null(file) && file.exists(file)) return(readRDS(file))
  seconds <- vapply(1:3, function(s) {
    run <- tryCatch(timed(function() { set.seed(s); monoMDS(d) }), error = function(e) NULL)
    if (is.null(run)) NA_real_ else run$seconds
  }, numeric(1))
  out <- median(seconds)
  if (!is.null(file)) {
    dir.create(cache_dir, showWarnings = FALSE, recursive = TRUE)
    saveRDS(out, file)
  }
  out
}

# --- the switches ------------------------------------------------------------

# Weighted stress-1 after weighted isotonic regression, primary ties at 12
# digits, in plain R: the scorer of the weighted maps.
weighted_stress1 <- function(d, points, w) {
  x <- signif(as.vector(d), 12)
  e <- as.vector(dist(points))
  o <- order(x, e)
  y <- e[o]
  wo <- w[o]
  m <- length(y)
  s <- numeric(m); ws <- numeric(m); cnt <- integer(m)
  top <- 0L
  for (r in seq_len(m)) {
    cs <- wo[r] * y[r]; cw <- wo[r]; cc <- 1L
    while (top > 0L && s[top] * cw > cs * ws[top]) {
      cs <- cs + s[top]; cw <- cw + ws[top]; cc <- cc + cnt[top]; top <- top - 1L
    }
    top <- top + 1L
    s[top] <- cs; ws[top] <- cw; cnt[top] <- cc
  }
  fitted <- rep(s[seq_len(top)] / ws[seq_len(top)], cnt[seq_len(top)])
  sqrt(sum(wo * (y - fitted)^2) / sum(wo * y^2))
}

# The peers' maps under one switch, monoMDS's from cmdscale and metaMDS's
# after set.seed(1), with metaMDS's seconds; from the cache where it has them.
switch_peers <- function(name, s, d, args) {
  file <- if (!is.null(cache_dir)) file.path(cache_dir, sprintf("switch-%s-%s.rds", name, s))
  if (!is.null(file) && file.exists(file)) return(readRDS(file))
  mono <- do.call(monoMDS, c(list(d, cmdscale(d, 2)), args))$points
  set.seed(1)
  seconds <- system.time(meta <- do.call(metaMDS, c(list(d, trace = 0), args))$points)[["elapsed"]]
  out <- list(mono = mono, meta = meta, meta_seconds = seconds)
  if (!is.null(file)) {
    dir.create(cache_dir, showWarnings = FALSE, recursive = TRUE)
    saveRDS(out, file)
  }
  out
}

switch_table <- function() {
  switch_seeds <- seq_len(min(length(seeds), 3L))
  rows <- list()
  costs <- list()
  for (name in names(suite)) {
    d <- suite[[name]]()
    n <- attr(d, "Size")
    cat(sprintf("%s: %d objects\n", name, n))
    threshold <- if (max(d) > 1) 0.8 * max(d) else 0.8
    w <- 1 / (as.vector(d) + stats::median(d))
    peer_args <- list(stress2 = list(stress = 2), secondary = list(weakties = FALSE),
                      weights = list(), local = list(model = "local"),
                      hybrid = list(model = "hybrid", threshold = threshold),
                      linear = list(model = "linear"))
    nmds_args <- peer_args
    nmds_args$secondary <- list(ties = "secondary")
    nmds_args$weights <- list(weights = w)
    row <- data.frame(set = name, n = n)
    cost <- data.frame(set = name, n = n)
    worst_all <- 0
    for (s in names(peer_args)) {
      score <- if (s == "weights") {
        function(points) weighted_stress1(d, points, w)
      } else {
        function(points) {
          do.call(monoMDS, c(list(signif(d, 12), points, maxit = 0, scaling = FALSE),
                             peer_args[[s]]))$stress
        }
      }
      peer <- switch_peers(name, s, d, peer_args[[s]])
      best <- min(score(peer$mono), score(peer$meta))
      ours <- lapply(switch_seeds, function(seed) {
        seconds <- system.time(fit <- do.call(nmds, c(list(d, seed = seed, progress = FALSE),
                                                      nmds_args[[s]])))[["elapsed"]]
        c(stress = score(fit$points), seconds = seconds)
      })
      ours <- do.call(rbind, ours)
      gap <- max(100 * (ours[, "stress"] - best) / max(best, 1e-3))
      worst_all <- max(worst_all, gap)
      row[[s]] <- gap
      cost[[s]] <- stats::median(ours[, "seconds"]) / peer$meta_seconds
    }
    costs[[length(costs) + 1]] <- cost
    row$verdict <- if (worst_all > 1) "FAIL" else "ok"
    rows[[length(rows) + 1]] <- row
  }
  table <- do.call(rbind, rows)
  cat(sprintf(paste0("\nnmds's switches at seeds 1 to %d: the worst gap in percent to the best of ",
                     "monoMDS (cmdscale start)\nand metaMDS (seed 1) with the same switch, each ",
                     "map scored by the switch's stress:\n\n"), length(switch_seeds)))
  shown <- table
  for (s in names(peer_args)) shown[[s]] <- sprintf("%.2f", table[[s]])
  print(shown, row.names = FALSE)
  cat(sprintf("\n%d of %d sets within 1 %% under every switch.\n", sum(table$verdict == "ok"),
              nrow(table)))
  cost <- do.call(rbind, costs)
  cat("\nnmds's seconds per call (median over the seeds) over metaMDS's (seed 1) with the same switch:\n\n")
  for (s in names(peer_args)) cost[[s]] <- sprintf("%.2f", cost[[s]])
  print(cost, row.names = FALSE)
}
if (switches_run) {
  switch_table()
  quit(save = "no")
}

# --- runs ------------------------------------------------------------------

if (!is.null(plot_dir)) dir.create(plot_dir, showWarnings = FALSE, recursive = TRUE)
rows <- list()
notes <- character()
for (name in names(suite)) {
  d <- suite[[name]]()
  n <- attr(d, "Size")
  cat(sprintf("%s: %d objects\n", name, n))
  p <- peers(name, d)
  notes <- c(notes, sprintf("%s, %s: %s", name, p$method, p$note)[nzchar(p$note)])
  fits <- lapply(seeds, function(s) timed(function() nmds(d, seed = s, progress = FALSE)))
  stress <- vapply(fits, function(f) stress1(d, f$value$points), numeric(1))
  best <- which.min(p$stress)
  gaps <- 100 * (stress - p$stress[best]) / max(p$stress[best], 1e-3)
  worst <- which.max(gaps)
  tries <- vapply(fits, function(f) as.numeric(length(f$value$tries_stress)), numeric(1))
  nmds_s <- median(vapply(fits, `[[`, numeric(1), "seconds"))
  meta_s <- median(p$seconds[startsWith(p$method, "metaMDS")])
  mono_s <- p$seconds[p$method == "monoMDS"]
  mono1_s <- mono_start(name, d)
  ratio <- spread_ratio(fits[[worst]]$value$points)
  iso_ratio <- p$ratio[p$method == "isoMDS"]
  fails <- c(if (gaps[worst] > 1) "worst",
             if (!is.na(meta_s) && nmds_s > meta_s) "meta",
             if (n >= 100 && !is.na(mono1_s) && nmds_s > mono1_s) "mono",
             if (!is.na(iso_ratio) && ratio > 1.5 * iso_ratio) "ratio")
  rows[[length(rows) + 1]] <- data.frame(
    set = name, n = n, best_peer = sub("\\..*", "", p$method[best]),
    peer_stress = p$stress[best], worst_pct = gaps[worst], worst_seed = seeds[worst],
    median_pct = median(gaps), tries = median(tries), nmds_s = nmds_s,
    isoMDS_s = p$seconds[p$method == "isoMDS"], monoMDS_s = mono_s, metaMDS_s = meta_s,
    mono1_s = mono1_s,
    ratio = ratio, iso_ratio = iso_ratio,
    verdict = if (length(fails)) paste("FAIL:", paste(fails, collapse = " + ")) else "ok")
  if (!is.null(plot_dir)) {
    pts <- fits[[worst]]$value$points
    png(file.path(plot_dir, sprintf("nmds-%s.png", name)), width = 640, height = 640)
    plot(pts, asp = 1, pch = 19, cex = 0.7, col = "grey20", xlab = "MDS1", ylab = "MDS2",
         main = sprintf("nmds: %s (%d objects), seed %d, stress-1 %.4f (best peer %.4f)", name, n,
                        seeds[worst], stress[worst], p$stress[best]))
    if (n <= 80 && !is.null(rownames(pts))) text(pts, rownames(pts), pos = 3, cex = 0.6, col = "grey40")
    dev.off()
  }
}
table <- do.call(rbind, rows)
cat(sprintf("\nnmds at seeds 1 to %d against the best of isoMDS, monoMDS (cmdscale start) and ",
            max(seeds)), "metaMDS (seeds 1 to 3);\nstress-1 by one helper, gaps in percent, ",
    "milliseconds per call:\n\n", sep = "")
ms <- function(s) formatC(1000 * s, digits = 3, format = "fg")
shown <- data.frame(set = table$set, n = table$n, best_peer = table$best_peer,
                    peer_stress = sprintf("%.4f", table$peer_stress),
                    worst_pct = sprintf("%.2f", table$worst_pct), worst_seed = table$worst_seed,
                    median_pct = sprintf("%.2f", table$median_pct), tries = table$tries,
                    nmds_ms = ms(table$nmds_s), isoMDS_ms = ms(table$isoMDS_s),
                    monoMDS_ms = ms(table$monoMDS_s), metaMDS_ms = ms(table$metaMDS_s),
                    mono1_ms = ms(table$mono1_s),
                    x_mono1 = sprintf("%.2f", table$nmds_s / table$mono1_s),
                    ratio = sprintf("%.2f", table$ratio), iso_ratio = sprintf("%.2f", table$iso_ratio),
                    verdict = table$verdict)
print(shown, row.names = FALSE)
cat(sprintf("\n%d of %d sets pass every verdict; worst gap over all sets %.2f %%.\n",
            sum(table$verdict == "ok"), nrow(table), max(table$worst_pct)))
if (length(notes)) cat("\nFailed calls:\n", paste0("  ", notes, "\n"), sep = "")
