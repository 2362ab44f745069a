# Time per iteration, peak memory and quality of Quorvel beside its peers.
#
#   Rscript bench/bench.R [sizes...]      (default: 500 2000 5000)
#
# Run from the repository root with Quorvel installed. Installs MASS and vegan
# when missing. Time per iteration is the difference of two runs with
# different iteration counts, divided by the difference, so set-up cancels.
# Peak memory is the high-water mark of a fresh R process that makes one call.

sizes <- as.integer(commandArgs(TRUE))
if (!length(sizes)) sizes <- c(500L, 2000L, 5000L)
for (p in c("MASS", "vegan")) {
  if (!requireNamespace(p, quietly = TRUE)) install.packages(p, repos = "https://cloud.r-project.org")
}
suppressPackageStartupMessages({ library(Quorvel); library(MASS); library(vegan) })

# Rows of 10 values from a noisy two-dimensional shape bent into 10 dimensions.
shape <- function(n, seed = 1) {
  set.seed(seed)
  t <- runif(n, 0, 3 * pi); h <- runif(n, 0, 4)
  x <- cbind(t * cos(t), h, t * sin(t), sin(t) * h, cos(h), t, h^2 / 4, sin(2 * t), t * h / 6,
             cos(t) + h)
  x + matrix(rnorm(n * 10, sd = 0.2), n)
}
datasets <- c(lapply(setNames(sizes, paste0("shape", sizes)), shape),
              list(quakes = as.matrix(quakes[!duplicated(quakes), ])))

# The literal transcription from the test tree, built as a shared library.
reference_lib <- local({
  dir <- tempfile("reference"); dir.create(dir)
  files <- c("tests/native/reference.cpp", "tests/native/reference.h", "bench/reference_entry.cpp")
  file.copy(files, dir)
  old <- setwd(dir); on.exit(setwd(old))
  Sys.setenv(PKG_CXXFLAGS = "-std=c++17")
  stopifnot(system2(file.path(R.home("bin"), "R"),
                    c("CMD", "SHLIB", "-o", "reference.so", "reference.cpp", "reference_entry.cpp"),
                    stdout = FALSE) == 0)
  file.path(dir, "reference.so")
})
dyn.load(reference_lib)

# The library's plain run through the package's own door; the reference's
# routine has the same signature and is called the same way.
native <- function(routine, x, iterations) {
  if (routine == "nMDS_R") return(Quorvel:::plain_run(x, 2L, iterations, 1L))
  .C(routine, nrow(x), ncol(x), as.double(x), 2L, as.integer(iterations),
     result = double(nrow(x) * 2), 1L, 1L, NAOK = TRUE)$result
}
elapsed <- function(expr) system.time(expr, gcFirst = TRUE)[["elapsed"]]
per_iteration <- function(run, a, b) (elapsed(run(b)) - elapsed(run(a))) / (b - a)

spearman <- function(d, points) cor(as.vector(d), as.vector(dist(points)), method = "spearman")

# Peak resident memory of a fresh R process that loads what the call needs
# (as a user would) and makes it.
peak_mb <- function(call, x, package) {
  data <- tempfile(fileext = ".rds"); saveRDS(x, data)
  script <- tempfile(fileext = ".R")
  writeLines(c(sprintf("suppressPackageStartupMessages(library(%s))", package),
               sprintf("x <- readRDS('%s')", data), "invisible(gc(reset = TRUE))",
               sprintf("invisible(%s)", call),
               "s <- readLines('/proc/self/status')",
               "cat(sub('[^0-9]*([0-9]+).*', '\\\\1', grep('^VmHWM', s, value = TRUE)))"), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script), stdout = TRUE)
  as.numeric(tail(out, 1)) / 1024
}

rows <- list()
for (name in names(datasets)) {
  x <- datasets[[name]]
  n <- nrow(x)
  d <- dist(x)
  cat(sprintf("%s: %d rows\n", name, n))
  big <- n > 3000
  # Iteration counts whose difference gives a signal well above the noise of
  # each method's set-up; isoMDS takes minutes a call past 2000 rows.
  t_q <- per_iteration(function(i) native("nMDS_R", x, i), 2L, if (big) 32L else 42L)
  t_ref <- per_iteration(function(i) native("ReferenceRun", x, i), 1L, if (big) 3L else 5L)
  start <- cmdscale(d, 2)
  t_mono <- per_iteration(function(i) monoMDS(d, start, maxit = i, smin = 0, sfgrmin = 0,
                                              sratmax = 2), 2L, if (big) 62L else 42L)
  # isoMDS spends seconds a call on set-up at these sizes, so its iterations
  # are timed up to 1000 rows and its quality up to 2000.
  run_iso <- n <= 2000
  t_iso <- if (n <= 1000) per_iteration(function(i) isoMDS(d, start, maxit = i, tol = 0,
                                                           trace = FALSE), 2L, 8L) else NA
  fit <- nmds(x, seed = 1)
  rho <- c(quorvel = fit$rho,
           isoMDS = if (run_iso) spearman(d, isoMDS(d, trace = FALSE)$points) else NA,
           monoMDS = spearman(d, monoMDS(d)$points))
  mem <- if (n >= 2000) c(peak_mb("nmds(x, seed = 1)", x, "Quorvel"),
                          peak_mb("monoMDS(dist(x))", x, "vegan"))
         else c(NA, NA)
  rows[[name]] <- data.frame(
    data = name, n = n,
    quorvel_ms = 1000 * t_q, literal_ms = 1000 * t_ref, isoMDS_ms = 1000 * t_iso,
    monoMDS_ms = 1000 * t_mono, literal_x = t_ref / t_q, mono_ratio = t_q / t_mono,
    nmds_peak_mb = mem[1], monoMDS_peak_mb = mem[2],
    rho_quorvel = rho[["quorvel"]], rho_isoMDS = rho[["isoMDS"]], rho_monoMDS = rho[["monoMDS"]])
}
table <- do.call(rbind, rows)
rownames(table) <- NULL
cat("\nTime per iteration (ms), speed-up over the literal transcription, ratio to monoMDS,\n",
    "peak memory of one call (MB) and Spearman's rho at each method's defaults\n",
    "(isoMDS iterations are timed up to 1000 rows and its quality measured up to 2000;\n",
    "a call at 5000 rows takes many minutes):\n\n", sep = "")
print(format(table, digits = 3), row.names = FALSE)
