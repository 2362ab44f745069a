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

# metaMDS()'s names of nmds()'s arguments, taken with a word, and its other
# arguments, answered with nmds()'s way where it has one. Returns the
# arguments nmds() takes in their place.
metamds_arguments <- function(extra, dissimilarity, tries, progress) {
  if (!length(extra)) {
    return(list(dissimilarity = dissimilarity, tries = tries, progress = progress))
  }
  named <- names(extra) %||% rep("", length(extra))
  if (any(!nzchar(named))) fail("nmds() takes no more arguments by position.")
  for (name in named) {
    value <- extra[[name]]
    switch(name,
      distance = {
        if (!is.null(dissimilarity)) fail("Give `dissimilarity` or metaMDS's `distance`, not both.")
        message("nmds() takes `distance = \"", value, "\"` as `dissimilarity = \"", value, "\"`.")
        dissimilarity <- value
      },
      trymax = {
        if (!is.null(tries)) fail("Give `tries` or metaMDS's `trymax`, not both.")
        message("nmds() takes `trymax` as `tries`: it runs all ", format(value),
                " tries and keeps the best.")
        tries <- value
      },
      trace = {
        if (!(is.numeric(value) || is.logical(value)) || length(value) != 1L || is.na(value)) {
          fail("`trace` must be a number or TRUE or FALSE; nmds() shows its progress with ",
               "`progress =`.")
        }
        progress <- value > 0
      },
      autotransform = {
        if (!identical(value, FALSE)) {
          fail("nmds() does not transform the data: pass sqrt(x), or vegan::wisconsin(sqrt(x)) ",
               "as metaMDS() does for counts above 9, yourself.")
        }
      },
      previous.best = fail("nmds() continues a run with `start =`, which takes an nmds, metaMDS ",
                           "or monoMDS fit of the same objects."),
      maxit = fail("nmds() caps its rank-driven iterations with `iterations =`; they are not ",
                   "monoMDS's iterations."),
      fail("nmds() has no argument `", name, "`.")
    )
  }
  list(dissimilarity = dissimilarity, tries = tries, progress = progress)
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
