# Leave-out quality of predict() against vegan's MDSaddpoints() on the same
# map: hold out every tenth object of a set, map the rest with nmds(), place
# the held-out ones with each method, and score every placed point.
#
#   Rscript bench/placement.R [set ...]
#
# Run from the repository root with Quorvel installed; installs vegan when
# missing. Sets: smooth1000 smooth2000 iris Boston quakes dune mite varespec
# (default: all).
#
# The map is nmds(kept, seed = 1). MDSaddpoints() takes a monoMDS fit: one of
# the kept objects' dissimilarities, from cmdscale(), whose points are then
# set to nmds's map, so that both methods place into the same map (handing it
# a Quorvel fit itself crashes R). Both are given the same new-to-old
# dissimilarities: dist() of the data (Euclidean sets) or vegdist() (Bray-Curtis
# sets, mapped by nmds() as a dist).
#
# Scores of each placed point:
#  * own_stress: stress-1 of its distances to the map's points against their
#    isotonic regression on its dissimilarities (ties broken by distance),
#    the point alone; median and mean over the points;
#  * off: its distance from where nmds() of all objects puts it, after the
#    map is moved onto that map by Procrustes (rotation, reflection, scale,
#    shift fitted on the kept objects), over the full map's root mean square
#    radius; median and 90th percentile. `floor` is the same distance for the
#    kept objects themselves: how far the two maps differ by themselves.
#  * ms: milliseconds per placed point.

options(width = 160)
if (!requireNamespace("vegan", quietly = TRUE)) {
  if (getOption("repos")[["CRAN"]] == "@CRAN@") chooseCRANmirror(graphics = FALSE, ind = 1)
  install.packages("vegan")
}
suppressPackageStartupMessages({ library(Quorvel); library(vegan) })

source(file.path("bench", "data.R"))  # smooth_data()
unique_rows <- function(x) { x <- as.matrix(x); x[!duplicated(x), , drop = FALSE] }
community <- function(name) {
  e <- new.env()
  data(list = name, package = "vegan", envir = e)
  x <- as.matrix(e[[name]])
  x[rowSums(x) > 0, , drop = FALSE]
}
suite <- list(
  smooth1000 = function() list(x = smooth_data(1000)),
  smooth2000 = function() list(x = smooth_data(2000)),
  iris = function() list(x = unique_rows(iris[, 1:4])),
  Boston = function() list(x = scale(unique_rows(MASS::Boston))),
  quakes = function() list(x = scale(unique_rows(quakes))),
  dune = function() list(x = community("dune"), bray = TRUE),
  mite = function() list(x = community("mite"), bray = TRUE),
  varespec = function() list(x = community("varespec"), bray = TRUE))
args <- commandArgs(TRUE)
if (length(args)) {
  unknown <- setdiff(args, names(suite))
  if (length(unknown)) stop("no set named ", paste(unknown, collapse = ", "), call. = FALSE)
  suite <- suite[args]
}

own_stress <- function(at, points, delta) {
  d <- sqrt(colSums((t(points) - at)^2))
  keep <- which(!is.na(delta))
  y <- d[keep][order(delta[keep], d[keep])]
  fitted <- isoreg(y)$yf
  sqrt(sum((y - fitted)^2) / sum(y^2))
}
onto <- function(part, target) {
  mp <- colMeans(part)
  mt <- colMeans(target)
  a <- sweep(part, 2L, mp)
  b <- sweep(target, 2L, mt)
  s <- svd(crossprod(b, a))
  rotation <- s$v %*% t(s$u)
  scale <- sum(s$d) / sum(a * a)
  function(p) sweep(scale * sweep(p, 2L, mp) %*% rotation, 2L, mt, "+")
}

rows <- list()
for (name in names(suite)) {
  set <- suite[[name]]()
  x <- set$x
  n <- nrow(x)
  held <- seq(10L, n, by = 10L)
  kept <- setdiff(seq_len(n), held)
  d <- if (isTRUE(set$bray)) vegdist(x, "bray") else dist(x)
  dm <- as.matrix(d)
  new_to_old <- dm[held, kept, drop = FALSE]
  if (isTRUE(set$bray)) {
    full <- nmds(d, seed = 1, progress = FALSE)
    part <- nmds(as.dist(dm[kept, kept]), seed = 1, progress = FALSE)
    ours <- system.time(placed <- predict(part, new_to_old))[["elapsed"]]
  } else {
    full <- nmds(x, seed = 1, progress = FALSE)
    part <- nmds(x[kept, ], seed = 1, progress = FALSE)
    ours <- system.time(placed <- predict(part, x[held, , drop = FALSE]))[["elapsed"]]
  }
  map <- part$points
  dk <- as.dist(dm[kept, kept])
  mono <- monoMDS(dk, y = cmdscale(dk, 2))
  mono$points[] <- map
  theirs <- system.time(added <- MDSaddpoints(mono, new_to_old))[["elapsed"]]
  move <- onto(map, full$points[kept, ])
  radius <- sqrt(mean(rowSums(sweep(full$points, 2L, colMeans(full$points))^2)))
  off <- function(p) sqrt(rowSums((move(p) - full$points[held, ])^2)) / radius
  floor <- median(sqrt(rowSums((move(map) - full$points[kept, ])^2)) / radius)
  for (method in c("predict", "MDSaddpoints")) {
    p <- unname(if (method == "predict") placed[, 1:2] else added$points)
    s <- vapply(seq_along(held), function(r) own_stress(p[r, ], map, new_to_old[r, ]), 0)
    o <- off(p)
    rows[[length(rows) + 1L]] <- data.frame(
      set = name, n = n, placed = length(held), method = method,
      own_stress_median = median(s), own_stress_mean = mean(s),
      off_median = median(o), off_q90 = unname(quantile(o, 0.9)), floor = floor,
      ms = 1000 * (if (method == "predict") ours else theirs) / length(held))
  }
}
table <- do.call(rbind, rows)
cat(sprintf("Machine: %d cores; Quorvel %s, vegan %s; one thread.\n\n", parallel::detectCores(),
            utils::packageVersion("Quorvel"), utils::packageVersion("vegan")))
cat("Leave-out placement, every tenth object held out and placed into the map of the rest:\n\n")
print(table, digits = 4, row.names = FALSE)
wide <- reshape(table[, c("set", "method", "own_stress_median", "off_median")],
                idvar = "set", timevar = "method", direction = "wide")
cat(sprintf("\npredict's median own stress at most MDSaddpoints's in %d of %d sets; nearer the full map's place (median) in %d.\n",
            sum(wide$own_stress_median.predict <= wide$own_stress_median.MDSaddpoints),
            nrow(wide), sum(wide$off_median.predict <= wide$off_median.MDSaddpoints)))
