# The metaMDS user's script, inst/examples/from-metaMDS.R, run whole as a
# user would source it: every step must work on a fit, and the map must be
# the one metaMDS finds.

test_that("the metaMDS workflow runs on an nmds fit and finds metaMDS's map", {
  skip_if_not_installed("vegan")
  path <- system.file("examples", "from-metaMDS.R", package = "Quorvel", mustWork = TRUE)
  # The script attaches vegan and puts dune and dune.env in the global
  # environment, as a user's session would have them; undo both afterwards.
  attached <- search()
  global <- ls(globalenv(), all.names = TRUE)
  withr::defer({
    for (p in setdiff(search(), attached)) detach(p, character.only = TRUE)
    rm(list = setdiff(ls(globalenv(), all.names = TRUE), global), envir = globalenv())
  })
  grDevices::pdf(NULL)
  withr::defer(grDevices::dev.off())
  withr::local_seed(1)
  env <- new.env()
  suppressMessages(utils::capture.output(source(path, local = env)))

  fit <- env$fit
  expect_s3_class(fit, "quorvel")
  expect_identical(fit$diss_method, "bray")
  expect_identical(as.vector(fit$diss), as.vector(env$d))
  expect_identical(fit$tries, 20L)
  # The same solution as metaMDS: a near-perfect Procrustes fit, the same stress.
  expect_gt(env$test$t0, 0.99)
  expect_lt(abs(fit$stress - env$meta$stress), 0.005)

  # envfit read the site scores: its r2 for A1 is that of A1 regressed on them.
  ef <- env$ef
  expect_s3_class(ef, "envfit")
  a1 <- dune.env$A1
  expect_equal(unname(ef$vectors$r), summary(stats::lm(a1 ~ fit$points))$r.squared)
  expect_identical(rownames(ef$factors$centroids), paste0("Moisture", c(1, 2, 4, 5)))

  # Species scores from the data, for every species of dune.
  expect_identical(dim(env$spp), c(ncol(dune), 2L))
  expect_true(all(is.finite(env$spp)))
})
