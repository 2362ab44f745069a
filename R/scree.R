# How many dimensions: nmds() in each of several numbers of dimensions, the
# stress of each against k (a scree), and its base and ggplot2 plots.

#' Stress against the number of dimensions
#'
#' Runs [nmds()] once for each number of dimensions in `k`, all from the
#' same seed, and tabulates the stress of each: a scree. Stress falls as
#' dimensions are added; look for the elbow, the `k` after which it falls
#' little, and for the smallest `k` whose stress is acceptable (Clarke's
#' rule of thumb calls a stress-1 below 0.05 excellent, below 0.1 good,
#' below 0.2 still usable and above 0.3 close to arbitrary;
#' [nmds_permutation()] says how a stress compares with chance).
#'
#' Each fit is the very fit of `nmds(x, k = k, seed = seed, ...)`; its tries
#' run as futures under a parallel [future::plan()], as those of nmds() do,
#' and give the same bits under every plan.
#'
#' @param x A numeric matrix, a data frame of numeric columns or a `dist`
#'   object, as for [nmds()].
#' @param k The numbers of dimensions to try, whole numbers each below the
#'   number of objects.
#' @param seed `NULL` (draw one from R's generator, so that `set.seed()`
#'   reproduces the call) or a whole number, the seed of every fit.
#' @param ... Further arguments of [nmds()] by name, such as
#'   `dissimilarity`, `tries`, `iterations` or `progress`; `start` may be
#'   `"classical"` or `"random"`.
#' @return An object of class `"quorvel_scree"`, a list with
#'   \item{table}{a data frame, one row for each `k`: `stress`, `rho`,
#'     `tries`, `near_best` and `repeats`, as in the fits.}
#'   \item{tries_stress}{the stress of every try of each fit, a list named
#'     by `k`.}
#'   \item{fits}{the fits, named by `k`.}
#'   \item{seed, call}{the seed of every fit and the matched call.}
#' @seealso [nmds_permutation()] for the stress against chance and
#'   [nmds_stability()] for each point's stability.
#' @examples
#' scree <- nmds_scree(scale(swiss), k = 1:4, seed = 1)
#' scree
#' plot(scree)
#' fit2 <- scree$fits[["2"]]
#' @export
nmds_scree <- function(x, k = 1:4, seed = NULL, ...) {
  call <- match.call()
  extra <- list(...)
  if (length(extra) && (is.null(names(extra)) || any(!nzchar(names(extra))))) {
    fail("The arguments in `...` must be arguments of nmds() given by name.")
  }
  if (!is.null(extra[["start"]])) {
    extra$start <- one_of(extra[["start"]], start_kinds, "start",
                          why = ": a configuration has one number of dimensions")
  }
  n <- if (inherits(x, "dist")) attr(x, "Size") else NROW(x)
  k <- check_scree_k(k, n)
  seed <- check_seed(seed)
  tries <- if (!is.null(extra$tries)) check_tries(extra$tries) else default_tries(n)
  if (is.null(seed)) seed <- draw_seed(tries)
  # A fit's warnings say which k they are about; a message about the input,
  # the same for every k, is given once.
  said <- character()
  fits <- lapply(k, function(dims) {
    withCallingHandlers(do.call(nmds, c(list(x, k = dims, seed = seed), extra)),
                        warning = function(w) {
                          warning("k = ", dims, ": ", conditionMessage(w), call. = FALSE)
                          invokeRestart("muffleWarning")
                        },
                        message = function(m) {
                          if (conditionMessage(m) %in% said) invokeRestart("muffleMessage")
                          said <<- c(said, conditionMessage(m))
                        })
  })
  names(fits) <- k
  field <- function(name, type) vapply(fits, function(f) f[[name]], type)
  table <- data.frame(k = k, stress = field("stress", numeric(1)), rho = field("rho", numeric(1)),
                      tries = field("tries", integer(1)),
                      near_best = field("near_best", integer(1)),
                      repeats = field("repeats", integer(1)))
  structure(list(table = table, tries_stress = lapply(fits, `[[`, "tries_stress"), fits = fits,
                 seed = seed, call = call), class = "quorvel_scree")
}

#' @rdname nmds_scree
#' @param digits Significant digits of the stress and rho printed.
#' @export
print.quorvel_scree <- function(x, digits = 4L, ...) {
  check_dots(dots_names(), "print()", "digits")
  t <- x$table
  cat(sprintf("Stress of nmds fits in %s dimensions (Quorvel), seed %d\n",
              paste(range(t$k), collapse = " to "), x$seed))
  shown <- t
  shown$stress <- signif(shown$stress, digits)
  shown$rho <- signif(shown$rho, digits)
  print(shown, row.names = FALSE)
  invisible(x)
}

# The scree as data: the fit of each k and every try's stress, for the two
# drawers.
scree_view <- function(x) {
  tries <- data.frame(k = rep(x$table$k, lengths(x$tries_stress)),
                      stress = unlist(x$tries_stress, use.names = FALSE))
  list(fits = x$table, tries = tries, title = "nmds scree",
       xlab = "Dimensions (k)", ylab = "Stress-1")
}

#' @rdname nmds_scree
#' @param y Ignored.
#' @param tries Also draw the stress of every try, in grey.
#' @export
plot.quorvel_scree <- function(x, y, tries = TRUE, ...) {
  check_graphics_dots(dots_names(), "plot()", c("y", "tries"))
  tries <- check_flag(tries, "tries")
  view <- scree_view(x)
  fits <- view$fits
  args <- utils::modifyList(list(x = fits$k, y = fits$stress, type = "b", pch = 19,
                                 xlab = view$xlab, ylab = view$ylab, main = view$title,
                                 xaxt = "n", ylim = range(0, fits$stress, view$tries$stress,
                                                          na.rm = TRUE)),
                            list(...))
  do.call(graphics::plot, args)
  graphics::axis(1, at = fits$k)
  if (tries) graphics::points(view$tries$k, view$tries$stress, col = "grey55", pch = 1)
  invisible(x)
}

#' @rdname nmds_scree
#' @param object An object of class `"quorvel_scree"`.
#' @exportS3Method ggplot2::autoplot
autoplot.quorvel_scree <- function(object, tries = TRUE, ...) {
  check_layer_dots(dots_names(), "autoplot()", "tries", list(ggplot2::GeomLine, ggplot2::GeomPoint))
  tries <- check_flag(tries, "tries")
  view <- scree_view(object)
  p <- ggplot2::ggplot(view$fits, ggplot2::aes(x = .data$k, y = .data$stress))
  if (tries) {
    p <- p + ggplot2::geom_point(data = view$tries, colour = "grey55", shape = 1)
  }
  p + ggplot2::geom_line(...) + ggplot2::geom_point(...) +
    ggplot2::scale_x_continuous(breaks = view$fits$k) +
    ggplot2::expand_limits(y = 0) +
    ggplot2::labs(x = view$xlab, y = view$ylab, title = view$title)
}
