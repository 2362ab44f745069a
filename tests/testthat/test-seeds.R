# Seeds: every draw from a given seed gives the same bits whatever generator
# the session has set, and leaves the session's generator as it was.

generators <- list(
  default = c("Mersenne-Twister", "Inversion", "Rejection"),
  `Wichmann-Hill` = c("Wichmann-Hill", "Inversion", "Rejection"),
  `L'Ecuyer-CMRG` = c("L'Ecuyer-CMRG", "Inversion", "Rejection"),
  Rounding = c("Mersenne-Twister", "Inversion", "Rounding")
)

# `code` under each generator, from a set state that it must leave as it
# found it, kind and all; the results by generator. With `fresh`, the
# session starts with no .Random.seed and must be left without one. The
# caller's generator is put back at the end.
under_each_generator <- function(code, fresh = FALSE) {
  code <- substitute(code)
  env <- parent.frame()
  caller <- RNGkind()
  had <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
  saved <- if (had) get(".Random.seed", envir = globalenv())
  on.exit({
    suppressWarnings(RNGkind(caller[1], caller[2], caller[3]))
    if (had) assign(".Random.seed", saved, envir = globalenv())
  })
  results <- lapply(names(generators), function(name) {
    kind <- generators[[name]]
    # Choosing the "Rounding" sampler warns that it is not the default.
    suppressWarnings(RNGkind(kind[1], kind[2], kind[3]))
    set.seed(42)
    if (fresh) rm(".Random.seed", envir = globalenv())
    state <- if (!fresh) get(".Random.seed", envir = globalenv())
    out <- eval(code, env)
    if (fresh) {
      expect_false(exists(".Random.seed", envir = globalenv(), inherits = FALSE), label = name)
    } else {
      expect_identical(get(".Random.seed", envir = globalenv()), state, label = name)
    }
    expect_identical(RNGkind(), kind, label = name)
    out
  })
  stats::setNames(results, names(generators))
}

# identical() rather than expect_identical(): a diff of a million pairs
# would take minutes to print.
expect_same_under_each <- function(results) {
  for (name in names(results)[-1L]) {
    expect_true(identical(results[[name]], results$default),
                label = paste("the bits under", name, "are the default generator's"))
  }
}

test_that("the seeded draw fixes the generator's kind and puts the caller's back", {
  drawn <- under_each_generator(Quorvel:::with_seed(5, c(runif(3), rnorm(3), sample.int(1e6, 3))))
  expect_same_under_each(drawn)
  # The default generator's own draws from that seed.
  expect_identical(drawn$default, withr::with_seed(5, c(runif(3), rnorm(3), sample.int(1e6, 3)),
                                                   .rng_kind = "Mersenne-Twister",
                                                   .rng_normal_kind = "Inversion",
                                                   .rng_sample_kind = "Rejection"))
  # A session without a generator state is left without one; an error inside
  # puts the caller's generator back as well.
  under_each_generator(Quorvel:::with_seed(5, runif(1)), fresh = TRUE)
  under_each_generator(try(Quorvel:::with_seed(5, stop("inside")), silent = TRUE))
})

test_that("landmark maps, placements, questions and fits give one set of bits under every generator", {
  # 1500 rows: over a million pairs, so the landmark map's pair sample and
  # the placement's curve sample are drawn.
  rows <- seq_len(1500)
  x <- cbind(sin(rows), cos(0.37 * rows), (rows %% 17) / 17)
  maps <- under_each_generator(nmds(x, landmarks = 40, seed = 3, tries = 1, progress = FALSE))
  expect_same_under_each(maps)
  expect_length(maps$default$pair_sample$i, 1500 * 667)

  full <- nmds(x, seed = 1, tries = 1, iterations = 2, polish = FALSE, progress = FALSE)
  new <- x[1:5, ] + 0.01
  placed <- under_each_generator(predict(full, new))
  expect_same_under_each(placed)

  small <- USArrests[1:20, ]
  fit <- nmds(small, seed = 1, tries = 2, progress = FALSE)
  asked <- under_each_generator(list(
    fit = nmds(small, seed = 2, tries = 3, progress = FALSE)[c("points", "tries_stress")],
    scree = nmds_scree(small, k = 1:2, seed = 1, tries = 1, progress = FALSE)$table,
    permuted = nmds_permutation(fit, times = 3, seed = 1, progress = FALSE)$permuted,
    stable = nmds_stability(fit, "bootstrap", times = 3, seed = 1, progress = FALSE)$places
  ))
  expect_same_under_each(asked)
})
