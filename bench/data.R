# The smooth data the timing benchmarks run on, sourced by bench/time.R,
# bench/threads.R and bench/placement.R and written into bench/landmarks.R's
# child processes: three latent standard normals with their squares and
# sines mixed linearly into ten columns by a fixed random matrix, plus noise
# of sd 0.1.
mixing <- local({ set.seed(20); matrix(rnorm(9 * 10), 9) })
smooth_data <- function(n, seed = 1) {
  set.seed(seed)
  z <- matrix(rnorm(n * 3), n)
  cbind(z, z^2, sin(z)) %*% mixing + matrix(rnorm(n * 10, sd = 0.1), n)
}
