# What a vegan user brings to nmds(): the names of vegdist()'s measures,
# metaMDS()'s names of arguments, and the warnings metaMDS() gives.

# The measures of vegan::vegdist() (vegan 2.7). "euclidean" is also the
# library's own, which serves it: the same values on complete data, and
# missing values allowed; the library measures community_measures
# (community.R) itself, and vegdist() the others.
vegdist_methods <- c("manhattan", "euclidean", "canberra", "bray", "kulczynski", "gower",
                     "morisita", "horn", "mountford", "jaccard", "raup", "binomial", "chao",
                     "altGower", "cao", "mahalanobis", "clark", "chisq", "chord", "hellinger",
                     "aitchison", "robust.aitchison")

is_vegdist_measure <- function(dissimilarity) {
  is.character(dissimilarity) && length(dissimilarity) == 1L && !is.na(dissimilarity) &&
    dissimilarity %in% setdiff(vegdist_methods, c("euclidean", community_measures))
}

# The rows measured by vegan::vegdist(), then run as a given dist; the fit
# names the measure, and print() says who measured it. Missing values are
# passed over pair by pair, as metaMDS() has vegdist() do.
vegdist_input <- function(x, method, installed = requireNamespace("vegan", quietly = TRUE),
                          binary = FALSE) {
  if (!installed) {
    fail("`dissimilarity = \"", method, "\"` is measured by vegan::vegdist(): install vegan, ",
         "or pass a dist of your own as `x`.")
  }
  input <- given_input(vegan::vegdist(x, method = method, binary = binary, na.rm = TRUE))
  input$dissimilarity <- method
  input$method <- paste0(if (binary) "binary ", method)
  input
}

# metaMDS()'s arguments, and those it hands on to vegdist(), monoMDS() and
# postMDS(), in one table: each entry takes the value given and returns
# the settings nmds() makes of it (named as nmds()'s arguments, or
# `transform` and `species` for what nmds() does to the input),
# with a message where it takes a name of metaMDS's as its own, or refuses
# it with nmds()'s way of doing the same.
metamds_table <- list(
  distance = function(value) {
    message("nmds() takes `distance = \"", value, "\"` as `dissimilarity = \"", value, "\"`.")
    list(dissimilarity = value)
  },
  try = function(value) list(tries_least = check_times(value, "try")),
  trymax = function(value) list(tries = check_times(value, "trymax")),
  trace = function(value) {
    if (!(is.numeric(value) || is.logical(value)) || length(value) != 1L || is.na(value)) {
      fail("`trace` must be a number or TRUE or FALSE; nmds() shows its progress with ",
           "`progress =`.")
    }
    list(progress = value > 0)
  },
  autotransform = function(value) list(transform = check_flag(value, "autotransform")),
  wascores = function(value) list(species = check_flag(value, "wascores")),
  expand = function(value) {
    if (!isTRUE(value)) {
      fail("nmds()'s species scores are expanded, as metaMDS's `expand = TRUE` makes them; ",
           "scores(fit, \"species\", shrink = TRUE) gives the plain weighted averages.")
    }
    list()
  },
  # monoMDS's `weakties = TRUE` (ties in the dissimilarities may be untied)
  # is nmds()'s primary tie rule, and `FALSE` its secondary one.
  weakties = function(value) {
    ties <- if (check_flag(value, "weakties")) "primary" else "secondary"
    if (ties == "secondary") {
      message("nmds() takes `weakties = FALSE` as `ties = \"secondary\"`.")
    }
    list(ties = ties)
  },
  parallel = function(value) {
    if (!is_whole(value) || value < 1) {
      fail("nmds() runs its tries in parallel under future::plan(), for example ",
           "future::plan(future::multisession, workers = 4), with the same bits; `threads = 4` ",
           "shares one run among 4 threads.")
    }
    message("nmds() takes `parallel = ", value, "` as `threads = ", value, "`: one run shared ",
            "among ", value, " threads, with the bits of one. Its tries run in parallel under ",
            "future::plan(future::multisession, workers = ", value, ").")
    list(threads = as.integer(value))
  },
  noshare = function(value) {
    if (!isFALSE(value)) {
      fail("nmds() does not step across sites that share no species: pass ",
           "vegan::stepacross(vegan::vegdist(x), toolong = 0) as `x`, as metaMDS does.")
    }
    list()
  },
  engine = function(value) {
    fail("nmds() is its own engine: rank-driven moves, then a stress-1 polish that minimises ",
         "monoMDS's stress; `polish = FALSE` leaves the rank moves alone. For monoMDS or ",
         "isoMDS themselves, use vegan::metaMDS().")
  },
  plot = function(value) {
    if (!identical(value, FALSE)) {
      fail("nmds() draws nothing while it runs: plot(fit) draws the map, and ",
           "plot(fit, view = \"trace\") the course of the run.")
    }
    list()
  },
  previous.best = function(value) {
    fail("nmds() continues a run with `start =`, which takes an nmds, metaMDS or monoMDS fit ",
         "of the same objects.")
  },
  maxit = function(value) {
    fail("nmds() caps its rank-driven iterations with `iterations =`; they are not monoMDS's ",
         "iterations.")
  },
  halfchange = function(value) {
    fail("nmds() scales its map to a root mean square radius of 1; ",
         "vegan::postMDS(fit$points, fit$diss) gives metaMDS's half-change scaling.")
  },
  zerodist = function(value) {
    fail("nmds() maps zero dissimilarities as they are; change them in a dist of your own ",
         "and pass that as `x`.")
  },
  distfun = function(value) {
    fail("nmds() measures with `dissimilarity =`, or takes a dist of any function's as `x`.")
  }
)

# metaMDS's other settings of monoMDS and postMDS, refused in one message.
metamds_engine_names <- c("model", "stress", "scaling", "pc", "smin", "sfgrmin", "sratmax",
                          "center", "threshold")

# The arguments in nmds()'s `...`: metaMDS's, answered by metamds_table.
# `given` names nmds()'s own arguments given in the call, which metaMDS's
# names of them may not repeat. Returns the settings, by name.
metamds_arguments <- function(extra, given = character()) {
  named <- names(extra) %||% rep("", length(extra))
  if (any(!nzchar(named))) fail("nmds() takes no more arguments by position.")
  out <- list()
  for (name in named) {
    if (name %in% metamds_engine_names) {
      fail("nmds() has no argument `", name, "`: monoMDS's and postMDS's settings are not ",
           "nmds()'s, whose run ?nmds describes.")
    }
    answer <- metamds_table[[name]]
    if (is.null(answer)) fail("nmds() has no argument `", name, "`.")
    taken <- answer(extra[[name]])
    for (to in intersect(names(taken), given)) {
      fail("Give `", to, "` or metaMDS's `", name, "`, not both.")
    }
    out[names(taken)] <- taken
  }
  # metaMDS runs at least `try` and at most `trymax` tries (capping `try`
  # by `trymax`); nmds() runs every one of the most it is given.
  if (!is.null(out$tries_least) || !is.null(out$tries)) {
    if ("tries" %in% given) fail("Give `tries` or metaMDS's `try`, not both.")
    most <- out$tries %||% out$tries_least
    given_words <- paste(c(if (!is.null(out$tries_least)) paste0("`try = ", out$tries_least, "`"),
                           if (!is.null(out$tries)) paste0("`trymax = ", out$tries, "`")),
                         collapse = ", ")
    message("nmds() takes ", given_words, " as `tries = ", most, "`: it runs all ", most,
            " tries and keeps the best.")
    out$tries <- most
    out$tries_least <- NULL
  }
  out
}

# metaMDS's autotransform, on data of non-negative values: the square root
# where the largest value exceeds 50, then Wisconsin double standardization
# (each column divided by its largest value, then each row by its total)
# where it exceeds 9, as vegan::wisconsin(na.rm = TRUE) does. Says what it
# did, and returns the data as transformed.
metamds_transform <- function(x) {
  if (inherits(x, "dist")) {
    fail("`autotransform = TRUE` transforms data; `x` is a dist object of dissimilarities.")
  }
  x <- as_data_matrix(x)
  if (any(x < 0, na.rm = TRUE)) {
    message("`x` has negative values: nmds() transforms nothing, as metaMDS's autotransform ",
            "does not.")
    return(x)
  }
  top <- suppressWarnings(max(x, na.rm = TRUE))
  if (!(top > 9)) {
    message("nmds() transforms nothing: the largest value of `x`, ", format(top), ", is at most ",
            "9 (metaMDS's autotransform).")
    return(x)
  }
  done <- "Wisconsin double standardization"
  if (top > 50) {
    x <- sqrt(x)
    done <- paste("the square root, then", done)
  }
  tiny <- .Machine$double.eps
  x <- sweep(x, 2L, pmax(tiny, apply(x, 2L, max, na.rm = TRUE)), "/")
  x <- x / pmax(tiny, rowSums(x, na.rm = TRUE))
  message("nmds() transforms `x` as metaMDS's autotransform does: ", done, " (its largest ",
          "value, ", format(top), ", exceeds ", if (top > 50) "50" else "9", ").")
  x
}

# metaMDS takes a square, symmetric matrix as dissimilarities; nmds() does
# where its diagonal is zero too, and says so. Other data are measured.
square_dissimilarities <- function(x) {
  if (!(is.matrix(x) || is.data.frame(x)) || nrow(x) != ncol(x) || nrow(x) < 2L) return(NULL)
  m <- if (is.data.frame(x)) {
    if (!all(vapply(x, is.numeric, logical(1)))) return(NULL)
    as.matrix(x)
  } else {
    x
  }
  if (!is.numeric(m) || anyNA(m) || any(diag(m) != 0) || !isSymmetric(unname(m))) return(NULL)
  message("`x` is a square, symmetric matrix with a zero diagonal: nmds() takes it as ",
          "dissimilarities, as metaMDS does (as.dist(x)). Give `dissimilarity =` to measure ",
          "its rows as data.")
  d <- stats::as.dist(m)
  attr(d, "method") <- NULL
  d
}

# metaMDS's `wascores = FALSE`: a fit without species scores.
no_wascores <- function(fit, asked) {
  if (!isFALSE(asked$species)) return(fit)
  fit["species"] <- list(NULL)
  fit$species_note <- "`wascores = FALSE` asked for none"
  fit
}

# nmds()'s default measure is the Euclidean; data that look like counts
# (whole numbers, none negative, a quarter or more zeros) are more often
# community data, which want a measure of their own.
warn_counts <- function(x) {
  if (!(is.matrix(x) || is.data.frame(x))) return(invisible())
  v <- if (is.data.frame(x)) unlist(x, use.names = FALSE) else as.vector(x)
  if (!is.numeric(v) || !length(v)) return(invisible())
  v <- v[!is.na(v)]
  if (length(v) && all(v >= 0) && all(v == round(v)) && any(v > 0) &&
      mean(v == 0) >= 0.25) {
    message("`x` looks like counts (whole numbers, ", round(100 * mean(v == 0)), "% zeros), ",
            "which nmds() measures as Euclidean by default; for community data give ",
            "`dissimilarity = \"bray\"`, as metaMDS measures them.")
  }
  invisible()
}

# Kruskal and Wish's rule of thumb (Multidimensional Scaling, 1978): an
# ordinal map in k dimensions wants more than 4k objects, 9 for a plane;
# with fewer, many maps fit the order about as well. Two objects have a
# warning of their own. options(Quorvel.fit_warnings = FALSE) silences this
# and the next, for loops over many small fits.
warn_few_objects <- function(n, k) {
  if (n > 2L && n < 4L * k + 1L && getOption("Quorvel.fit_warnings", TRUE)) {
    warning(n, " objects are few for ", k, if (k == 1L) " dimension" else " dimensions",
            ": Kruskal and Wish ask for at least 4k + 1 = ", 4L * k + 1L, ", or many maps fit ",
            "their order about as well as this one.", call. = FALSE)
  }
}

# As metaMDS() warns, at its threshold: a stress of (nearly) zero is what
# too few objects, or groups that share nothing, give as readily as a good map.
warn_zero_stress <- function(stress, points = NULL) {
  if (is.finite(stress) && stress < 1e-3 && getOption("Quorvel.fit_warnings", TRUE)) {
    places <- if (!is.null(points)) point_places(points) else NA
    warning("The stress is (nearly) zero (", format(stress, digits = 2), "): the map fits the ",
            "order of the dissimilarities almost exactly. With few objects, or groups that ",
            "share nothing, many maps fit as well, and this one may mean little.",
            if (!is.na(places) && places < nrow(points)) {
              paste0(" It puts the ", nrow(points), " objects on ", places, " points: a map ",
                     "that gathers groups onto single points fits such data with stress 0, and ",
                     "shows nothing of the order within the groups.")
            }, call. = FALSE)
  }
}
