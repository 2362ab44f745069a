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
  # Only monoMDS's fields are refused; the others read as `[[` reads a list,
  # by their whole names.
  fit <- structure(list(points = diag(2), goodness = c(0.1, 0.2)), class = "quorvel")
  expect_identical(fit$points, diag(2))
  expect_null(fit$good)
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
  meta <- withr::with_seed(1, vegan::metaMDS(vegan::vegdist(dune), trace = 0))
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
  meta <- withr::with_seed(1, vegan::metaMDS(d, trace = 0))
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
                           "nmds() takes `trymax = 3` as `tries = 3`: it runs all 3 tries and keeps the best."))
  expect_identical(aliased$points, fit_of(dune, dissimilarity = "bray", tries = 3)$points)
  expect_identical(aliased$tries, 3L)
  # metaMDS caps `try` by `trymax`; nmds() runs the most it is given.
  expect_identical(messages_of(fit_of(dune, dissimilarity = "bray", try = 2, trymax = 4)),
                   "nmds() takes `try = 2`, `trymax = 4` as `tries = 4`: it runs all 4 tries and keeps the best.")
  # Taken as they are: metaMDS's defaults that are nmds()'s way too.
  quiet <- nmds(dune, dissimilarity = "bray", seed = 1, trace = 0, autotransform = FALSE,
                 weakties = TRUE, expand = TRUE, noshare = FALSE, plot = FALSE, wascores = TRUE)
  expect_identical(quiet$points, fit_of(dune, dissimilarity = "bray")$points)
  expect_identical(quiet$species, fit_of(dune, dissimilarity = "bray")$species)
  # parallel = n is a run on n threads, with the same bits.
  expect_message(threaded <- fit_of(dune, dissimilarity = "bray", parallel = 2),
                 "nmds() takes `parallel = 2` as `threads = 2`", fixed = TRUE)
  expect_identical(threaded$points, quiet$points)
  # weakties = FALSE is the secondary tie rule.
  expect_message(secondary <- fit_of(dune, dissimilarity = "bray", weakties = FALSE),
                 "nmds() takes `weakties = FALSE` as `ties = \"secondary\"`.", fixed = TRUE)
  expect_identical(secondary$points, fit_of(dune, dissimilarity = "bray", ties = "secondary")$points)
  # wascores = FALSE: no species; binary = TRUE: vegdist's presence and absence.
  bare <- fit_of(dune, dissimilarity = "bray", wascores = FALSE)
  expect_null(bare$species)
  expect_identical(bare$species_note, "`wascores = FALSE` asked for none")
  expect_identical(bare$points, quiet$points)
  binary <- fit_of(dune, dissimilarity = "bray", binary = TRUE)
  expect_identical(binary$points,
                   fit_of(vegan::vegdist(dune, "bray", binary = TRUE))$points)
  # nmds(dune, "bray"), metaMDS's positional habit, points to `dissimilarity =`.
  cases <- list(
    list(quote(fit_of(dune, "bray")), "nmds()'s second argument is `k`, the number of dimensions; give the measure by name: `dissimilarity = \"bray\"` (metaMDS's second argument is its measure)."),
    list(quote(fit_of(dune, previous.best = quiet)), "nmds() continues a run with `start =`, which takes an nmds, metaMDS or monoMDS fit of the same objects."),
    list(quote(fit_of(dune, maxit = 500)), "nmds() caps its rank-driven iterations with `iterations =`; they are not monoMDS's iterations."),
    list(quote(fit_of(dune, ties = "primary", weakties = FALSE)), "Give `ties` or metaMDS's `weakties`, not both."),
    list(quote(fit_of(dune, engine = "isoMDS")), "nmds() is its own engine: rank-driven moves, then a stress-1 polish that minimises monoMDS's stress; `polish = FALSE` leaves the rank moves alone. For monoMDS or isoMDS themselves, use vegan::metaMDS()."),
    list(quote(fit_of(dune, noshare = TRUE)), "nmds() does not step across sites that share no species: pass vegan::stepacross(vegan::vegdist(x), toolong = 0) as `x`, as metaMDS does."),
    list(quote(fit_of(dune, expand = FALSE)), "nmds()'s species scores are expanded, as metaMDS's `expand = TRUE` makes them; scores(fit, \"species\", shrink = TRUE) gives the plain weighted averages."),
    list(quote(fit_of(dune, plot = TRUE)), "nmds() draws nothing while it runs: plot(fit) draws the map, and plot(fit, view = \"trace\") the course of the run."),
    list(quote(fit_of(dune, parallel = "cluster")), "nmds() runs its tries in parallel under future::plan(), for example future::plan(future::multisession, workers = 4), with the same bits; `threads = 4` shares one run among 4 threads."),
    list(quote(fit_of(dune, halfchange = TRUE)), "nmds() scales its map to a root mean square radius of 1; vegan::postMDS(fit$points, fit$diss) gives metaMDS's half-change scaling."),
    list(quote(fit_of(dune, scaling = TRUE)), "nmds() has no argument `scaling`: monoMDS's and postMDS's settings are not nmds()'s, whose run ?nmds describes."),
    list(quote(fit_of(vegan::vegdist(dune), autotransform = TRUE)), "`autotransform = TRUE` transforms data; `x` is a dist object of dissimilarities."),
    list(quote(fit_of(dune, wascores = TRUE, shepard = 1)), "nmds() has no argument `shepard`."),
    list(quote(fit_of(dune, dissimilarity = "bray", distance = "bray")), "Give `dissimilarity` or metaMDS's `distance`, not both."),
    list(quote(fit_of(dune, tries = 2, trymax = 3)), "Give `tries` or metaMDS's `trymax`, not both."),
    list(quote(fit_of(dune, threads = 1, parallel = 2)), "Give `threads` or metaMDS's `parallel`, not both."),
    list(quote(fit_of(dune, trace = "yes")), "`trace` must be a number or TRUE or FALSE; nmds() shows its progress with `progress =`.")
  )
  for (case in cases) {
    expect_error(suppressMessages(eval(case[[1]])), case[[2]], fixed = TRUE,
                 label = deparse(case[[1]]))
  }
  expect_error(metamds_arguments(list("bray")), "nmds() takes no more arguments by position.",
               fixed = TRUE)
})

test_that("autotransform = TRUE transforms as metaMDS does, and says what it did", {
  skip_if_not_installed("vegan")
  data("dune", "varespec", package = "vegan", envir = environment())
  cases <- list(
    # varespec reaches 84.3: the square root, then Wisconsin.
    list(varespec, vegan::wisconsin(sqrt(varespec)),
         "nmds() transforms `x` as metaMDS's autotransform does: the square root, then Wisconsin double standardization (its largest value, 84.3, exceeds 50)."),
    # Between 9 and 50: Wisconsin alone.
    list(varespec / 2, vegan::wisconsin(varespec / 2),
         "nmds() transforms `x` as metaMDS's autotransform does: Wisconsin double standardization (its largest value, 42.15, exceeds 9)."),
    # dune reaches 9: nothing, as metaMDS does nothing.
    list(dune, dune,
         "nmds() transforms nothing: the largest value of `x`, 9, is at most 9 (metaMDS's autotransform).")
  )
  for (case in cases) {
    said <- messages_of(fit <- fit_of(case[[1]], dissimilarity = "bray", tries = 1,
                                      autotransform = TRUE))
    expect_identical(said, case[[3]])
    expect_identical(fit$points, fit_of(case[[2]], dissimilarity = "bray", tries = 1)$points)
  }
  # The same map as metaMDS(varespec) gives, at its stress.
  meta <- withr::with_seed(1, vegan::metaMDS(varespec, trace = 0))
  fit <- suppressMessages(fit_of(varespec, distance = "bray", autotransform = TRUE, tries = 20))
  expect_equal(fit$stress, meta$stress, tolerance = 1e-3)
  expect_lt(vegan::procrustes(meta, vegan::postMDS(fit$points, fit$diss))$ss, 1e-3)
  negative <- varespec - 1
  expect_message(fit_of(negative, autotransform = TRUE, tries = 1),
                 "`x` has negative values: nmds() transforms nothing", fixed = TRUE)
})

test_that("the fit carries metaMDS's converged, ndim, nobj and distance", {
  skip_if_not_installed("vegan")
  dune_data()
  fit <- fit_of(dune, dissimilarity = "bray")
  meta <- withr::with_seed(1, vegan::metaMDS(dune, trace = 0))
  expect_equal(fit[c("ndim", "nobj", "distance")],
               list(ndim = meta$ndim, nobj = meta$nobj, distance = meta$distance))
  # As metaMDS counts it: the times another try found the best map again.
  expect_identical(fit$converged, fit$repeats - 1L)
  expect_true(fit$converged > 0)
  one <- fit_of(dune, dissimilarity = "bray", tries = 1)
  expect_identical(one$converged, 0L)
  expect_identical(fit_of(USArrests, k = 3)[c("ndim", "nobj", "distance")],
                   list(ndim = 3L, nobj = 50L, distance = "euclidean"))
})

test_that("counts measured as Euclidean by default draw a word, and a square dist is taken as one", {
  skip_if_not_installed("vegan")
  dune_data()
  counts <- "`x` looks like counts (whole numbers, 67% zeros), which nmds() measures as Euclidean by default; for community data give `dissimilarity = \"bray\"`, as metaMDS measures them."
  expect_identical(messages_of(fit_of(dune)), counts)
  # Once per call, tries and landmarks alike; none where a measure is given.
  big <- dune[rep(1:20, 3), ]
  rownames(big) <- NULL
  expect_length(messages_of(fit_of(big, landmarks = 20)), 1L)
  expect_identical(messages_of(nmds_scree(dune, k = 1:2, seed = 1, tries = 1, progress = FALSE)),
                   counts)
  for (call in list(quote(fit_of(dune, dissimilarity = "euclidean")), quote(fit_of(USArrests)),
                    quote(fit_of(dune, dissimilarity = "bray")), quote(fit_of(-as.matrix(dune))))) {
    expect_identical(messages_of(eval(call)), character(), label = deparse(call))
  }
  # A square, symmetric matrix with a zero diagonal is a dist, as metaMDS takes it.
  m <- as.matrix(dist(USArrests))
  said <- messages_of(square <- fit_of(m))
  expect_identical(said, "`x` is a square, symmetric matrix with a zero diagonal: nmds() takes it as dissimilarities, as metaMDS does (as.dist(x)). Give `dissimilarity =` to measure its rows as data.")
  expect_identical(square$points, fit_of(dist(USArrests))$points)
  expect_identical(square$dissimilarity, "given")
  expect_identical(ncol(fit_of(m, dissimilarity = "euclidean")$reference$rows), 50L)
  # Not square, not symmetric, or a diagonal that is not zero: data.
  asym <- m
  asym[1, 2] <- 1
  for (x in list(m[, -1], asym, m + 1)) {
    expect_identical(messages_of(fit <- fit_of(x)), character())
    expect_identical(fit$dissimilarity, "euclidean")
  }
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

test_that("nmds_rotate() turns a map as vegan's MDSrotate() turns a metaMDS map", {
  skip_if_not_installed("vegan")
  data("varespec", "varechem", package = "vegan", envir = environment())
  meta <- withr::with_seed(1, vegan::metaMDS(varespec, trace = 0, k = 3))
  for (k in 2:3) {
    fit <- fit_of(varespec, dissimilarity = "bray", k = k, tries = 2)
    # A metaMDS fit holding this map and its species.
    as_meta <- meta
    as_meta$points <- structure(fit$points, pc = TRUE)
    as_meta$species <- unclass(fit$species)[, seq_len(k)]
    want <- vegan::MDSrotate(as_meta, varechem$N)
    turned <- nmds_rotate(fit, varechem$N)
    # The first axis as vegan turns it; the others up to their signs.
    signs <- sign(colSums(turned$points * want$points))
    expect_equal(sweep(turned$points, 2L, signs, "*"), want$points, ignore_attr = TRUE,
                 tolerance = 1e-8, label = paste("k =", k))
    expect_identical(signs[1], c(NMDS1 = 1))
    expect_equal(sweep(unclass(turned$species), 2L, signs, "*"), want$species, ignore_attr = TRUE,
                 tolerance = 1e-8)
    # Only the orientation changes.
    expect_equal(as.vector(dist(turned$points)), as.vector(dist(fit$points)), tolerance = 1e-12)
    expect_identical(turned[c("stress", "goodness")], fit[c("stress", "goodness")])
    expect_false(turned$rotate)
  }
  # The variable grows along the first axis alone.
  way <- coef(lm(varechem$N ~ turned$points))[-1]
  expect_equal(unname(way[-1]), c(0, 0), tolerance = 1e-8)
  expect_gt(way[[1]], 0)
  expect_error(vegan::scores(turned, "species", shrink = TRUE), "cannot undo that", fixed = TRUE)
  holed <- replace(varechem$N, 3, NA)
  expect_error(nmds_rotate(fit, holed), "`vector` has missing values; `na.rm = TRUE` leaves them out.",
               fixed = TRUE)
  expect_no_error(nmds_rotate(fit, holed, na.rm = TRUE))
  expect_error(nmds_rotate(fit, 1:3), "`vector` must be a numeric vector with one value for each of the fit's 24 objects.",
               fixed = TRUE)
  expect_error(nmds_rotate(fit_of(varespec, k = 1, dissimilarity = "bray"), varechem$N),
               "A map in 1 dimension has no direction to turn to.", fixed = TRUE)
})

test_that("vegan3d draws a fit in three dimensions", {
  skip_if_not_installed("vegan")
  withr::local_options(rgl.useNULL = TRUE)
  skip_if_not_installed("vegan3d")
  dune_data()
  fit <- fit_of(dune, k = 3, dissimilarity = "bray")
  pdf(NULL)
  on.exit(dev.off())
  shown <- suppressWarnings(vegan3d::ordiplot3d(fit, type = "h"))
  # Drawn from scores(): every site, on the axes' names.
  expect_identical(rownames(shown$points), rownames(dune))
  expect_identical(colnames(vegan::scores(fit, "sites", choices = c(1, 3, 2))), c("NMDS1", "NMDS3", "NMDS2"))
})
