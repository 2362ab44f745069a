# A vegan user's habits on a fit: the class beside ecodist's and vegan's
# "nmds", plot(), points(), text(), sppscores<- and ordiplot() as for a
# metaMDS fit, vegdist's measures, metaMDS's starts and arguments, and the
# warnings metaMDS gives.

dune_data <- function(env = parent.frame()) {
  data("dune", "dune.env", package = "vegan", envir = env)
}

fit_of <- function(x, ...) nmds(x, seed = 1, progress = FALSE, ...)

# The messages `expr` gives, each without its newline; `expr` is evaluated.
messages_of <- function(expr) {
  said <- character()
  withCallingHandlers(expr, message = function(m) {
    said <<- c(said, sub("\n$", "", conditionMessage(m)))
    invokeRestart("muffleMessage")
  })
  said
}

test_that("with ecodist and vegan loaded before or after, each fit goes to its own methods", {
  skip_if_not_installed("vegan")
  # ecodist's nmds() returns an "nmds" with plot() and no print() of its own.
  # Only the child processes load it; here it is only looked for, as it is
  # tested against but not suggested (see tools/test-all.sh).
  ecodist <- nzchar(system.file(package = "ecodist"))
  check <- c(
    'suppressPackageStartupMessages({ %s })',
    'pdf(NULL)',
    if (ecodist) c(
      'e <- ecodist::nmds(dist(USArrests[1:12, ]), mindim = 2, maxdim = 2, nits = 2)',
      'cat("ecodist plot:", identical(getS3method("plot", "nmds"), ecodist:::plot.nmds), "\\n")',
      'invisible(capture.output(print(e))); plot(e)'),
    'cat("no print.nmds:", is.null(getS3method("print", "nmds", optional = TRUE)), "\\n")',
    'fit <- Quorvel::nmds(USArrests, seed = 1, progress = FALSE)',
    'cat("ours:", capture.output(print(fit))[1], "\\n")',
    'cat("map:", class(plot(fit)), "\\n")',
    'meta <- vegan::metaMDS(vegan::vegdist(USArrests[1:12, ]), trace = 0)',
    'add <- vegan::MDSaddpoints(meta, vegan::vegdist(USArrests[1:15, ]))',
    'invisible(capture.output(print(add))); cat("addpoints printed\\n")'
  )
  others <- paste0("library(", c(if (ecodist) "ecodist", "vegan"), ")", collapse = "; ")
  orders <- list(before = paste0(others, "; library(Quorvel)"),
                 after = paste0("library(Quorvel); ", others))
  for (order in names(orders)) {
    out <- trimws(run_r(replace(check, 1L, sprintf(check[1L], orders[[order]]))))
    expect_true(all(c(if (ecodist) "ecodist plot: TRUE", "no print.nmds: TRUE",
                      "ours: Non-metric MDS (Quorvel): 50 rows in 2 dimensions",
                      "map: ordiplot", "addpoints printed") %in% out),
                label = paste("loaded", order, ":", paste(out, collapse = " | ")))
  }
})

test_that("MDSaddpoints() on a fit stops with an error instead of taking R down", {
  skip_if_not_installed("vegan")
  out <- trimws(run_r(c(
    'library(Quorvel)',
    'data(dune, package = "vegan")',
    'fit <- nmds(vegan::vegdist(dune[1:15, ]), seed = 1, progress = FALSE)',
    'cat(tryCatch(vegan::MDSaddpoints(fit, vegan::vegdist(dune)), error = conditionMessage), "\\n")',
    'cat("still alive\\n")'
  )))
  expect_true("still alive" %in% out, label = paste(out, collapse = " | "))
  expect_true(any(startsWith(out, paste(
    "A Quorvel fit is not a monoMDS fit: it has no `iidx`. vegan::MDSaddpoints() takes monoMDS",
    "and metaMDS fits; predict() places new objects into a Quorvel map."))))
  # Only monoMDS's fields are refused; the others read as `$` reads a list.
  fit <- structure(list(points = diag(2), goodness = c(0.1, 0.2)), class = "quorvel")
  expect_identical(fit$points, diag(2))
  expect_identical(fit$good, c(0.1, 0.2))
  expect_null(fit$stress)
  expect_error(fit$isform, "it has no `isform`", fixed = TRUE)
})

# What base graphics drew: the x, y and labels of each call to points() and
# text() (frames drawn with type "n" left out).
marks <- function(expr) {
  pdf(NULL)
  on.exit(dev.off())
  dev.control("enable")
  force(expr)
  out <- list()
  for (e in recordPlot()[[1]]) {
    f <- e[[2]][[1]]
    name <- if (is.list(f) && is.character(f$name)) f$name else ""
    a <- e[[2]][-1]
    if (name == "C_plotXY" && a[[2]] != "n") {
      out[[length(out) + 1L]] <- list(kind = "points", x = a[[1]]$x, y = a[[1]]$y)
    }
    if (name == "C_text") {
      out[[length(out) + 1L]] <- list(kind = "text", x = a[[1]]$x, y = a[[1]]$y, labels = a[[2]])
    }
  }
  out
}

test_that("plot() draws what vegan's ordiplot() draws of the fit, and returns it alike", {
  skip_if_not_installed("vegan")
  dune_data()
  fit <- fit_of(dune, dissimilarity = "bray")
  for (type in c("p", "t", "n", "points", "text")) {
    ours <- marks(shown <- plot(fit, type = type))
    theirs <- marks(vegan::ordiplot(fit, type = substr(type, 1, 1)))
    expect_identical(ours, theirs, label = type)
    expect_s3_class(shown, "ordiplot")
    expect_identical(shown$sites, vegan::scores(fit, "sites", choices = 1:2))
    expect_identical(shown$species, vegan::scores(fit, "species", choices = 1:2))
  }
  # ordiplot() says of a fit without species what it says of metaMDS's own.
  bray <- fit_of(vegan::vegdist(dune))
  meta <- vegan::metaMDS(vegan::vegdist(dune), trace = 0)
  said <- function(expr) {
    pdf(NULL)
    on.exit(dev.off())
    messages_of(expr)
  }
  expect_identical(said(vegan::ordiplot(bray)), said(vegan::ordiplot(meta)))
  expect_length(said(vegan::ordiplot(bray, display = "sites")), 0L)
  expect_length(said(shown <- plot(bray)), 0L)
  expect_null(shown$species)
})

test_that("points() and text() add the sites or the species, chosen and labelled", {
  skip_if_not_installed("vegan")
  dune_data()
  fit <- fit_of(dune, k = 3L)
  sp <- vegan::scores(fit, "species")
  drawn <- marks({
    plot(fit, type = "n")
    points(fit)
    points(fit, "species", choices = c(3, 1), select = 1:4)
    text(fit, "species", select = c("Poatriv", "Trifrepe"), labels = c("P", "T"))
    text(fit, "sites", shrink = TRUE)
  })
  expect_identical(drawn[[1]][c("x", "y")], list(x = unname(fit$points[, 1]),
                                                 y = unname(fit$points[, 2])))
  expect_identical(drawn[[2]][c("x", "y")], list(x = unname(sp[1:4, 3]), y = unname(sp[1:4, 1])))
  expect_identical(drawn[[3]]$x, unname(sp[c("Poatriv", "Trifrepe"), 1]))
  expect_identical(drawn[[3]]$labels, c("P", "T"))
  expect_identical(drawn[[4]]$labels, rownames(dune))

  bray <- fit_of(vegan::vegdist(dune))
  pdf(NULL)
  on.exit(dev.off())
  plot(bray)
  cases <- list(
    list(quote(points(bray, "species")), "The fit has no species scores: the fit was of given dissimilarities. `sppscores(fit) <- comm` adds those of the community data `comm`."),
    list(quote(points(fit, "both")), "`display` must be \"sites\" or \"species\"."),
    list(quote(text(fit, c("species", "sites"))), "`display` must be \"sites\" or \"species\"."),
    list(quote(points(fit, choices = c(1, 4))), "`choices` must be two different dimensions from 1 to 3."),
    list(quote(points(fit, select = c(TRUE, FALSE))), "`select` must be a logical vector with one value for each of the 20 sites, or their numbers or names."),
    list(quote(points(fit, "species", select = 31)), "`select` must be a logical vector with one value for each of the 30 species, or their numbers or names."),
    list(quote(text(fit, labels = c("a", "b"))), "`labels` must have one label for each of the 20 sites drawn; it has 2.")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, label = deparse(case[[1]]))
})

test_that("sppscores<- gives a fit of dissimilarities the species scores of its data", {
  skip_if_not_installed("vegan")
  dune_data()
  bray <- fit_of(vegan::vegdist(dune))
  none <- "No species scores: the fit was of given dissimilarities."
  expect_true(none %in% capture.output(summary(bray)))
  vegan::sppscores(bray) <- dune
  expect_false(none %in% capture.output(summary(bray)))
  expect_equal(vegan::scores(bray, "species"),
               vegan::wascores(bray$points, dune, expand = TRUE), ignore_attr = TRUE)
  expect_identical(bray$species, species_scores(dune, bray$points)$scores)
  expect_null(bray[["species_note"]])
  expect_identical(names(bray), names(fit_of(vegan::vegdist(dune))))
  # The same scores a fit of the data would carry on that configuration.
  expect_identical(bray$species, species_scores(as.matrix(dune), bray$points)$scores)

  fit <- fit_of(vegan::vegdist(dune))
  cases <- list(
    list(dune[1:10, ], "`value` has 10 rows, but the fit has 20 sites."),
    list(vegan::vegdist(dune), "`value` must be the community data, a matrix or data frame with a row for each site."),
    list(dune[20:1, ], "The rows of `value` are not the fit's sites in its order."),
    list(scale(dune), "`value` gives no species scores: the data have negative values."),
    list(cbind(dune, f = letters[1:20]), "`value` must hold numbers only.")
  )
  for (case in cases) {
    expect_error(vegan::sppscores(fit) <- case[[1]], case[[2]], fixed = TRUE)
  }
})

test_that("a vegdist measure's name measures through vegan, as the dist would", {
  skip_if_not_installed("vegan")
  dune_data()
  for (method in c("horn", "clark", "cao")) {
    named <- fit_of(dune, dissimilarity = method)
    given <- fit_of(vegan::vegdist(dune, method = method))
    expect_identical(named$points, given$points, label = method)
    expect_identical(as.vector(named$diss), as.vector(given$diss))
    expect_identical(named$dissimilarity, method)
    expect_identical(named$diss_method, method)
    # Of the data, so with their species scores, as metaMDS gives them.
    expect_identical(named$species, species_scores(dune, named$points)$scores)
  }
  expect_match(capture.output(print(named))[2], "Dissimilarity: cao (vegan::vegdist)",
               fixed = TRUE)
  # "euclidean" stays the library's own: the same values on complete data.
  own <- fit_of(dune, dissimilarity = "euclidean")
  expect_equal(as.vector(own$diss), as.vector(vegan::vegdist(dune, "euclidean")))
  expect_identical(own$dissimilarity, "euclidean")
  expect_error(vegdist_input(as.matrix(dune), "bray", installed = FALSE),
               "`dissimilarity = \"bray\"` is measured by vegan::vegdist(): install vegan, or pass a dist of your own as `x`.",
               fixed = TRUE)
  expect_error(nmds(dune, dissimilarity = "horn", landmarks = 10),
               "`landmarks =` measures the rows itself: `dissimilarity` must be \"euclidean\", \"pearson\" or one of \"manhattan\", \"gower\", \"altGower\", \"canberra\", \"bray\", \"jaccard\", \"kulczynski\", \"chord\", \"hellinger\", \"chisq\" with it.",
               fixed = TRUE)
})

test_that("start = takes a metaMDS or monoMDS fit as its configuration", {
  skip_if_not_installed("vegan")
  dune_data()
  d <- vegan::vegdist(dune)
  meta <- vegan::metaMDS(d, trace = 0)
  mono <- vegan::monoMDS(d)
  three <- vegan::monoMDS(d, k = 3)
  for (prior in list(meta, mono, three)) {
    p <- prior$points
    expect_identical(fit_of(d, start = prior)$points,
                     fit_of(d, start = matrix(as.double(p), nrow(p)))$points)
  }
  expect_identical(ncol(fit_of(d, start = three)$points), 3L)
  expect_error(fit_of(vegan::vegdist(dune[1:15, ]), start = meta),
               "`start` is a fit of 20 rows, but `x` has 15.", fixed = TRUE)
  expect_error(fit_of(d, k = 3, start = meta), "`start` is a fit in 2 dimensions, but `k` is 3.",
               fixed = TRUE)
})

test_that("metaMDS's names of arguments are taken, or answered with nmds()'s way", {
  skip_if_not_installed("vegan")
  dune_data()
  said <- messages_of(aliased <- fit_of(dune, distance = "bray", trymax = 3))
  expect_identical(said, c("nmds() takes `distance = \"bray\"` as `dissimilarity = \"bray\"`.",
                           "nmds() takes `trymax` as `tries`: it runs all 3 tries and keeps the best."))
  expect_identical(aliased$points, fit_of(dune, dissimilarity = "bray", tries = 3)$points)
  expect_identical(aliased$tries, 3L)
  quiet <- nmds(dune, seed = 1, trace = 0, autotransform = FALSE)
  expect_identical(quiet$points, fit_of(dune)$points)
  cases <- list(
    list(quote(fit_of(dune, previous.best = quiet)), "nmds() continues a run with `start =`, which takes an nmds, metaMDS or monoMDS fit of the same objects."),
    list(quote(fit_of(dune, autotransform = TRUE)), "nmds() does not transform the data: pass sqrt(x), or vegan::wisconsin(sqrt(x)) as metaMDS() does for counts above 9, yourself."),
    list(quote(fit_of(dune, maxit = 500)), "nmds() caps its rank-driven iterations with `iterations =`; they are not monoMDS's iterations."),
    list(quote(fit_of(dune, wascores = TRUE)), "nmds() has no argument `wascores`."),
    list(quote(fit_of(dune, dissimilarity = "bray", distance = "bray")), "Give `dissimilarity` or metaMDS's `distance`, not both."),
    list(quote(fit_of(dune, tries = 2, trymax = 3)), "Give `tries` or metaMDS's `trymax`, not both."),
    list(quote(fit_of(dune, trace = "yes")), "`trace` must be a number or TRUE or FALSE; nmds() shows its progress with `progress =`.")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, label = deparse(case[[1]]))
  expect_error(metamds_arguments(list("bray"), NULL, NULL, NULL),
               "nmds() takes no more arguments by position.", fixed = TRUE)
})

test_that("nmds() warns as metaMDS does of a stress near zero and of too few objects for k", {
  withr::local_options(Quorvel.fit_warnings = TRUE)
  zero <- "The stress is (nearly) zero ("
  few <- function(n, k) {
    sprintf("%d objects are few for %d dimension%s: Kruskal and Wish ask for at least 4k + 1 = %d, or many maps fit their order about as well as this one.",
            n, k, if (k == 1) "" else "s", 4 * k + 1)
  }
  warned <- function(x, k) {
    w <- character()
    withCallingHandlers(nmds(x, k = k, seed = 1, progress = FALSE),
                        warning = function(c) {
                          w <<- c(w, conditionMessage(c))
                          invokeRestart("muffleWarning")
                        })
    w
  }
  line <- matrix(c(1:30, rep(0, 30)), 30)   # a line fits exactly in two dimensions
  x8 <- as.matrix(USArrests[1:8, ])
  x9 <- as.matrix(USArrests[1:9, ])
  expect_true(any(startsWith(warned(line, 2), zero)))
  expect_true(few(8, 2) %in% warned(x8, 2))
  expect_false(few(9, 2) %in% warned(x9, 2))
  expect_true(few(12, 3) %in% warned(as.matrix(USArrests[1:12, ]), 3))
  expect_true(few(4, 1) %in% warned(x8[1:4, ], 1))
  expect_length(warned(as.matrix(USArrests), 2), 0L)
  # Two objects have their own warning, and the option silences these two.
  expect_false(any(grepl("are few for", warned(x8[1:2, ], 1))))
  withr::local_options(Quorvel.fit_warnings = FALSE)
  expect_length(warned(line, 2), 0L)
  expect_length(warned(x8, 2), 0L)
})
