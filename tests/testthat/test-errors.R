test_that("bad input stops before any native work with a message naming the argument", {
  m <- as.matrix(USArrests)
  short_dist <- structure(c(1, 2), Size = 3L, class = "dist")
  fit <- nmds(m, iterations = 5, progress = FALSE)
  cases <- list(
    list(quote(nmds(matrix(letters[1:6], 3))), "`x` must be a numeric matrix, a data frame of numeric columns or a dist object, not a character matrix."),
    list(quote(nmds(data.frame(a = 1:3, f = factor(1:3), s = c("a", "b", "c")))), "`x` must have plain numeric columns only; not numeric or not a plain column: 'f', 's'."),
    list(quote(nmds(data.frame(a = 1:3, b = I(matrix(1:6, 3))))), "`x` must have plain numeric columns only; not numeric or not a plain column: 'b'."),
    list(quote(nmds(data.frame(a = numeric(0), b = numeric(0)))), "`x` must have at least 2 rows; it has 0."),
    list(quote(nmds(factor(1:5))), "`x` must be a numeric matrix, a data frame of numeric columns or a dist object, not a factor."),
    list(quote(nmds(list(a = 1:3, b = 3:1))), "`x` must be a numeric matrix, a data frame of numeric columns or a dist object, not a list."),
    list(quote(nmds(1:10)), "`x` must be a numeric matrix, a data frame of numeric columns or a dist object, not an integer vector."),
    list(quote(nmds(m[1, , drop = FALSE])), "`x` must have at least 2 rows; it has 1."),
    list(quote(nmds(matrix(0, 65537, 1))), "`x` has 65537 rows; Quorvel embeds at most 65536 rows."),
    list(quote(nmds(m[, 0])), "`x` must have at least one column."),
    list(quote(nmds(replace(m, c(3, 55), Inf))), "`x` has infinite values in rows 'Arizona' and 'California'; use NA for a missing value."),
    list(quote(nmds(dist(m), dissimilarity = "pearson")), "`dissimilarity` cannot be given with a dist object as `x`: the dist holds the dissimilarities already."),
    list(quote(nmds(short_dist)), "`x` is a dist object of Size 3 but holds 2 values instead of 3."),
    list(quote(nmds(structure(numeric(0), Size = 1L, class = "dist"))), "`x` must have at least 2 objects; it has 1."),
    list(quote(nmds(structure(c(NA, NaN, Inf), Size = 3L, class = "dist"))), "`x` has no finite dissimilarity."),
    list(quote(nmds(m, dissimilarity = "minkowski")), "`dissimilarity` must be \"euclidean\", \"pearson\" or a measure of vegan::vegdist(), such as \"bray\"."),
    list(quote(nmds(m, dissimilarity = NA)), "`dissimilarity` must be \"euclidean\", \"pearson\" or a measure of vegan::vegdist(), such as \"bray\"."),
    list(quote(nmds(matrix(5, 4, 3), dissimilarity = "pearson")), "The Pearson dissimilarity is defined for no pair of rows of `x`"),
    list(quote(nmds(m[, 1, drop = FALSE], dissimilarity = "pearson")), "The Pearson dissimilarity is defined for no pair of rows of `x`"),
    list(quote(nmds(m, k = 0)), "`k` must be a whole number of at least 1."),
    list(quote(nmds(m, k = 1.5)), "`k` must be a whole number of at least 1."),
    list(quote(nmds(m, k = NA)), "`k` must be a whole number of at least 1."),
    list(quote(nmds(m, k = 50)), "`k` must be below the number of rows of `x` (50); it is 50."),
    list(quote(nmds(m, iterations = -1)), "`iterations` must not be negative."),
    list(quote(nmds(m, iterations = 2.5)), "`iterations` must be a whole number."),
    list(quote(nmds(m, iterations = NA)), "`iterations` must be a single whole number, not NA."),
    list(quote(nmds(m, iterations = "10")), "`iterations` must be a single whole number, not of type character."),
    list(quote(nmds(m, iterations = TRUE)), "`iterations` must be a single whole number, not of type logical."),
    list(quote(nmds(m, iterations = 1:2)), "`iterations` must be a single whole number, not a vector of length 2."),
    list(quote(nmds(m, iterations = 2^31)), "`iterations` must be at most 2147483647."),
    list(quote(nmds(m, seed = 1.5)), "`seed` must be NULL or a single whole number from 0 to 2147483647."),
    list(quote(nmds(m, seed = -1)), "`seed` must be NULL or a single whole number from 0 to 2147483647."),
    list(quote(nmds(m, seed = c(1, 2))), "`seed` must be NULL or a single whole number from 0 to 2147483647."),
    list(quote(nmds(m, seed = 2^31)), "`seed` must be NULL or a single whole number from 0 to 2147483647."),
    list(quote(nmds(m, seed = "1")), "`seed` must be NULL or a single whole number from 0 to 2147483647."),
    list(quote(nmds(m, seed = .Machine$integer.max, tries = 2)), "`seed` + `tries` - 1 must not exceed 2147483647."),
    list(quote(nmds(m, tries = 0)), "`tries` must be a whole number of at least 1."),
    list(quote(nmds(m, tries = 2^31 - 1)), "`tries` must be at most 100000."),
    list(quote(nmds(m, start = "pca")), "`start` must be \"classical\", \"random\", a matrix or a fit (nmds, metaMDS or monoMDS)."),
    list(quote(nmds(m, start = matrix(0, 49, 2))), "`start` must have 50 rows, one for each object; it has 49."),
    list(quote(nmds(m, k = 3, start = matrix(0, 50, 2))), "`start` must have 3 columns, one for each dimension (`k`); it has 2."),
    list(quote(nmds(m, start = matrix(NA_real_, 50, 2))), "`start` must hold finite numbers only."),
    list(quote(nmds(m[1:10, ], start = fit)), "`start` is a fit of 50 rows, but `x` has 10."),
    list(quote(nmds(m, k = 3, start = fit)), "`start` is a fit in 2 dimensions, but `k` is 3."),
    list(quote(nmds(m, converge = NA)), "`converge` must be TRUE or FALSE."),
    list(quote(nmds(m, polish = "yes")), "`polish` must be TRUE or FALSE."),
    list(quote(nmds(m, rotate = c(TRUE, FALSE))), "`rotate` must be TRUE or FALSE."),
    list(quote(Quorvel:::check_memory(5000, 10, 2, available = 1e8)), "An embedding of 5000 rows needs about 551 MB of memory, more than can be had here (100 MB)."),
    list(quote(plot(fit, choices = c(1, 3))), "`choices` must be two different dimensions from 1 to 2."),
    list(quote(plot(fit, view = "shepard", max_pairs = 0)), "`max_pairs` must be a number of at least 1."),
    list(quote(plot(fit, view = "shepard", max_pairs = NA)), "`max_pairs` must be a number of at least 1."),
    list(quote(plot(fit, view = "configuration", labels = "yes")), "`labels` must be NULL, TRUE or FALSE."),
    list(quote(plot(fit, type = "biplot")), "`type` must be \"points\", \"text\" or \"none\"."),
    list(quote(plot(fit, view = "biplot")), "`view` must be \"map\", \"configuration\", \"shepard\", \"trace\" or \"pairs\".")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = !grepl("^'arg'", case[[2]]),
                 label = deparse(case[[1]]))
  }
})

test_that("the memory check counts the whole run", {
  # 65536 rows need 44 bytes a pair: 94 GB, more than any test machine has.
  expect_error(Quorvel:::check_memory(65536, 1, 2, available = 8e10),
               "An embedding of 65536 rows needs about 94.5 GB of memory", fixed = TRUE)
  expect_equal(Quorvel:::run_bytes(5000, 0, 2) / (5000 * 4999 / 2), 44, tolerance = 1e-3)
})

# A fit with one of its parts taken out, as a user's edit can leave it.
without <- function(fit, part) {
  fit[[part]] <- NULL
  fit
}

expect_errors <- function(cases, env = parent.frame()) {
  for (case in cases) {
    expect_error(eval(case[[1]], env), case[[2]], fixed = TRUE,
                 label = deparse(case[[1]]))
  }
}

test_that("the methods refuse what would return or draw nonsense, as plot() does", {
  skip_if_not_installed("vegan")
  skip_if_not_installed("ggplot2")
  fit <- nmds(USArrests, iterations = 5, progress = FALSE)
  expect_errors(list(
    list(quote(vegan::scores(fit, choices = NA)), "`choices` must be whole numbers of at least 1, the dimensions to return."),
    list(quote(vegan::scores(fit, choices = c(1, 0))), "`choices` must be whole numbers of at least 1, the dimensions to return."),
    list(quote(vegan::scores(fit, choices = 1.5)), "`choices` must be whole numbers of at least 1, the dimensions to return."),
    list(quote(vegan::scores(fit, choices = 3)), "`choices` names no dimension of the fit, which has 2."),
    list(quote(ggplot2::autoplot(fit, choices = c(1, 1))), "`choices` must be two different dimensions from 1 to 2."),
    list(quote(ggplot2::autoplot(fit, choices = c(1, 3))), "`choices` must be two different dimensions from 1 to 2."),
    list(quote(ggplot2::autoplot(fit, dims = c(1, 2))), "autoplot() takes the dimensions to show as `choices`, as vegan's plot() does."),
    list(quote(ggplot2::autoplot(fit, view = "shepard", max_pairs = 0)), "`max_pairs` must be a number of at least 1.")
  ))
  # Dimensions past the fit's are dropped, as vegan drops them.
  expect_identical(vegan::scores(fit, "sites", choices = 2:3), fit$points[, 2L, drop = FALSE])
})

test_that("the methods' arguments of the wrong kind, and fits with a part removed, get messages naming them", {
  skip_if_not_installed("vegan")
  skip_if_not_installed("ggplot2")
  fit <- nmds(USArrests, iterations = 5, progress = FALSE)
  expect_errors(list(
    list(quote(vegan::scores(fit, display = "species", shrink = NA)), "`shrink` must be TRUE or FALSE."),
    list(quote(vegan::scores(fit, tidy = "yes")), "`tidy` must be TRUE or FALSE."),
    list(quote(vegan::scores(fit, display = "points")), "`display` must be \"sites\", \"species\" or \"both\"."),
    list(quote(vegan::scores(fit, display = NA)), "`display` must be \"sites\", \"species\" or \"both\"."),
    list(quote(as.data.frame(fit, optional = NA)), "`optional` must be TRUE or FALSE."),
    list(quote(ggplot2::autoplot(fit, view = "configuration", labels = "yes")), "`labels` must be NULL, TRUE or FALSE."),
    list(quote(ggplot2::autoplot(fit, view = NA)),
         "`view` must be \"map\", \"configuration\", \"shepard\", \"trace\" or \"pairs\"."),
    list(quote(ggplot2::autoplot(fit, type = "shepard")),
         "`type` must be \"points\", \"text\" or \"none\". The other views are drawn with `view = \"shepard\"`, `\"trace\"`, `\"configuration\"` or `\"pairs\"`."),
    list(quote(ggplot2::autoplot(fit, view = "configuration", goodness = NA)), "`goodness` must be TRUE or FALSE."),
    list(quote(ggplot2::autoplot(fit, view = "shepard", max_pairs = -5)), "`max_pairs` must be a number of at least 1."),
    # `$` would read stress_trace for a missing stress, tries_stress for tries.
    list(quote(print(without(fit, "stress"))), "The fit has no `stress`: it is not a whole nmds fit."),
    list(quote(print(without(fit, "tries"))), "The fit has no `tries`: it is not a whole nmds fit."),
    list(quote(print(without(without(fit, "ended"), "rho"))), "The fit has no `ended`, `rho`: it is not a whole nmds fit."),
    list(quote(summary(without(fit, "points"))), "The fit has no `points`: it is not a whole nmds fit."),
    list(quote(print(summary(without(fit, "near_best")))), "The fit has no `near_best`: it is not a whole nmds fit."),
    list(quote(as.data.frame(without(fit, "points"))), "The fit has no `points`: it is not a whole nmds fit."),
    list(quote(plot(without(fit, "points"))), "The fit has no `points`: it is not a whole nmds fit."),
    list(quote(vegan::scores(without(fit, "points"))), "The fit has no `points`: it is not a whole nmds fit.")
  ))
})

test_that("a refusal names its real cause", {
  m <- as.matrix(USArrests)
  expect_errors(list(
    list(quote(nmds(m, start = matrix(3, 50, 2))), "`start` has all its points in one place: the run needs points apart to move them."),
    list(quote(nmds(m, start = cbind(rep(1e300, 50), -1e-300))), "`start` has all its points in one place: the run needs points apart to move them."),
    list(quote(Quorvel:::check_memory(50, 4, 2, iterations = .Machine$integer.max, available = 1e9)),
         "`iterations` = 2147483647 needs about 34.4 GB of memory, mostly for the traces of the run (16 bytes an iteration), more than can be had here (1.0 GB)."),
    list(quote(Quorvel:::check_memory(50, 4, 2, iterations = 100000000L, runs = 2L, available = 1e9)),
         "`iterations` = 100000000 needs about 3.2 GB of memory for 2 runs at once, mostly for the traces of the run"),
    list(quote(Quorvel:::check_memory(10000000L, 10, 2, landmarks = 1000L, available = 1e9)),
         "A map of 10000000 rows with 1000 landmarks needs about 6.3 GB of memory, more than can be had here (1.0 GB).")
  ))
})

test_that("named choices take their first letters, as match.arg() does, and refuse the rest alike", {
  # The whole vector of choices, an argument's default, is the first.
  taken <- list(
    list(quote(Quorvel:::check_dissimilarity("pear")), "pearson"),
    list(quote(Quorvel:::check_dissimilarity(c("euclidean", "pearson"))), "euclidean"),
    list(quote(Quorvel:::check_start("rand", 5, 2)$kind), "random"),
    list(quote(Quorvel:::check_method("boot")), "bootstrap"),
    list(quote(Quorvel:::check_view("sh")), "shepard"),
    list(quote(Quorvel:::check_view(c("map", "configuration", "shepard", "trace", "pairs"))), "map"),
    list(quote(Quorvel:::check_map_type("t")), "text"),
    list(quote(Quorvel:::check_display(c("sp", "si", "sp"))), c("species", "sites", "species")),
    list(quote(Quorvel:::check_map_display("b")), c("sites", "species"))
  )
  for (case in taken) expect_identical(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
  one_of <- Quorvel:::one_of
  choices <- c("euclidean", "exact")
  expect_errors(list(
    list(quote(one_of("e", choices, "how")), "`how` must be \"euclidean\" or \"exact\"."),
    list(quote(one_of("", choices, "how")), "`how` must be \"euclidean\" or \"exact\"."),
    list(quote(one_of(c("eu", "ex"), choices, "how")), "`how` must be \"euclidean\" or \"exact\"."),
    list(quote(one_of(character(), choices, "how", several = TRUE)), "`how` must be \"euclidean\" or \"exact\"."),
    list(quote(one_of(1, choices, "how", also = "a number", why = " here")),
         "`how` must be \"euclidean\", \"exact\" or a number here."),
    list(quote(nmds(USArrests, start = "given", landmarks = 10)),
         "`start` must be \"classical\" or \"random\" with `landmarks`: the landmarks' map starts from it.")
  ))
  # A partial name runs the very fit of the whole one.
  whole <- nmds(USArrests, dissimilarity = "pearson", seed = 1, tries = 1, progress = FALSE)
  part <- nmds(USArrests, dissimilarity = "pear", seed = 1, tries = 1, progress = FALSE)
  expect_identical(part[names(part) != "call"], whole[names(whole) != "call"])
})
