# The threads of a run: the count R decides, and the same bits at every
# count. The native tests run 3 and 8 threads on any machine; here a count
# is capped by the cores R may use (two under R CMD check).

run_threads <- Quorvel:::run_threads

test_that("the thread count follows the cores, the option and R CMD check", {
  withr::local_envvar(c("_R_CHECK_PACKAGE_NAME_" = "", "_R_CHECK_LIMIT_CORES_" = ""))
  cores <- Quorvel:::available_cores()
  expect_identical(run_threads(1), 1L)
  expect_identical(run_threads(3L), min(3L, cores))
  expect_identical(run_threads(1e6), min(cores, 1024L))
  expect_identical(run_threads("auto"), max(1L, cores %/% 2L))
  withr::with_options(list(mc.cores = 1L), {
    expect_identical(run_threads(8), 1L)
    expect_identical(run_threads("auto"), 1L)
  })
  withr::with_envvar(c("_R_CHECK_LIMIT_CORES_" = "TRUE"), expect_lte(run_threads(64), 2L))
  withr::with_envvar(c("_R_CHECK_PACKAGE_NAME_" = "Quorvel"), expect_lte(run_threads(64), 2L))
  for (bad in list(0, -2, 1.5, NA, NULL, "all", c(2, 4), TRUE, Inf)) {
    expect_error(run_threads(bad), "`threads` must be \"auto\" or a whole number of at least 1.",
                 fixed = TRUE)
  }
  expect_error(nmds(USArrests, threads = 0), "`threads` must be", fixed = TRUE)
})

test_that("a forked child and a future's worker take one thread for \"auto\"", {
  skip_on_os("windows")
  job <- parallel::mcparallel(Quorvel:::run_threads("auto"))
  expect_identical(parallel::mccollect(job)[[1]], 1L)
  skip_if_not_installed("future")
  skip_on_cran()
  old <- future::plan(future::multisession, workers = 2)
  withr::defer(future::plan(old))
  worker <- future::future(c(Quorvel:::run_threads("auto"), Quorvel:::run_threads(4)),
                           packages = "Quorvel", seed = NULL)
  expect_identical(future::value(worker), c(1L, 1L))
  # Tries as futures, each on its worker's threads: the bits of one session.
  d <- dist(USArrests)
  plan_fit <- nmds(d, tries = 3, seed = 2, progress = FALSE, threads = "auto")
  future::plan(future::sequential)
  expect_identical(plan_fit$points, nmds(d, tries = 3, seed = 2, progress = FALSE)$points)
})

# Fixtures of 300 rows: over 2^15 pairs, so that the ranking shares its
# buckets out too.
thread_cases <- local({
  set.seed(19)
  z <- matrix(rnorm(300 * 2), 300)
  x <- cbind(z, z^2, sin(3 * z), z[, 1] * z[, 2]) + matrix(rnorm(300 * 7, sd = 0.05), 300)
  holes <- x
  holes[sample(length(holes), 60)] <- NA
  list(
    data = list(x = x),
    pearson = list(x = x, dissimilarity = "pearson", k = 3),
    one = list(x = x, k = 1),
    missing = list(x = holes),
    tied = list(x = round(dist(x), 1)),
    tries = list(x = dist(x[1:120, ]), tries = 3),
    # Species counts along a gradient with narrow niches: over 2^16 pairs of
    # sites share no species and tie at the top.
    shared = list(x = local({
      n <- 460
      peak <- seq(0, 1, length.out = 60)
      at <- runif(n)
      counts <- matrix(rpois(n * 60, 6 * exp(-(outer(at, peak, "-") / 0.04)^2 / 2)), n)
      nearest <- cbind(seq_len(n), round(at * 59) + 1)
      counts[nearest] <- counts[nearest] + 1
      counts
    }), dissimilarity = "bray", tries = 1)
  )
})

test_that("a fit has the same bits on every number of threads", {
  skip_if(nzchar(Sys.getenv("QUORVEL_SANITIZED")), "slow under the sanitizer")
  for (name in names(thread_cases)) {
    args <- c(thread_cases[[name]], list(seed = 4, progress = FALSE))
    one <- do.call(nmds, c(args, list(threads = 1)))
    for (threads in c(2, 3, 8)) {
      fit <- do.call(nmds, c(args, list(threads = threads)))
      expect_identical(fit[names(fit) != "call"], one[names(one) != "call"],
                       label = paste(name, "on", threads, "threads"))
    }
  }
  # The option sets the default.
  withr::local_options(Quorvel.threads = 3)
  again <- nmds(thread_cases$data$x, seed = 4, progress = FALSE)
  base <- nmds(thread_cases$data$x, seed = 4, progress = FALSE, threads = 1)
  expect_identical(again$points, base$points)
})

test_that("the plain run and a run stopped and continued keep their bits on threads", {
  x <- thread_cases$data$x
  plain <- plain_run(x, k = 2L, iterations = 15L, seed = 6L)
  for (threads in c(1, 2, 8)) {
    fit <- plain_nmds(x, iterations = 15, seed = 6, threads = threads)
    expect_identical(as.vector(unname(fit$points)), plain, label = paste(threads, "threads"))
  }
  stopped <- plain_nmds(x, iterations = 10, seed = 6)
  ended <- nmds(x, start = stopped, progress = FALSE)
  for (threads in c(2, 8)) {
    expect_identical(nmds(x, start = stopped, progress = FALSE, threads = threads)$points,
                     ended$points, label = paste(threads, "threads"))
  }
})

test_that("Ctrl-C stops threaded measuring and threaded placing at once", {
  skip_on_cran()
  skip_if(nzchar(Sys.getenv("QUORVEL_SANITIZED")), "too slow under the sanitizer")
  skip_if_not(nzchar(Sys.which("bash")))
  # Each call takes seconds on two threads; the signal goes half a second in.
  cases <- list(
    measuring = c('set.seed(1); x <- matrix(rnorm(2000 * 3000), 2000)',
                  ready_line,
                  'r <- tryCatch(nmds(x, threads = 2, progress = FALSE),'),
    placing = c('set.seed(1); fit <- nmds(matrix(rnorm(500 * 5), 500), seed = 1, progress = FALSE)',
                'new <- matrix(rnorm(400000 * 5), 400000)',
                ready_line,
                'r <- tryCatch(predict(fit, new, threads = 2),'))
  for (name in names(cases)) {
    child <- interrupt_child(c(
      'library(Quorvel)', cases[[name]],
      '              interrupt = function(e) "interrupted")',
      'cat(sprintf("%.3f %s\\n", as.numeric(Sys.time()), identical(r, "interrupted")))'),
      after = 0.5)
    expect_length(child$fields, 2L)
    expect_identical(child$fields[2], "TRUE", label = name)
    expect_lt(as.numeric(child$fields[1]) - child$sent, 0.5, label = name)
  }
})
