# Quick timing of one configuration: Rscript bench/quick.R N ITERS
args <- as.integer(commandArgs(TRUE))
n <- args[1]; iters <- args[2]
set.seed(1)
u <- matrix(rnorm(n * 2), n)
x <- cbind(u, u %*% matrix(rnorm(16), 2)) + rnorm(n * 10, sd = 0.1)
run <- function(it) system.time(Quorvel:::plain_run(x, 2L, it, 1L))[["elapsed"]]
library(Quorvel)
t0 <- run(0L); t1 <- run(iters)
cat(sprintf("N = %d: %.1f ms per iteration (set-up %.0f ms)\n", n, 1000 * (t1 - t0) / iters, 1000 * t0))
