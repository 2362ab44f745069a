# The tries of one nmds() call: each a native run, in this session or, under
# a parallel future::plan(), as futures; and which try is kept.

# The most tries a default call runs on n objects (tries_defaults, in
# defaults.R, says why).
default_tries <- function(n) {
  d <- tries_defaults
  if (n <= d$tries_small) d$tries_most else if (n <= d$tries_perturb) 1L + d$tries_nearby else 1L
}

# The kinds of try a search is made of, one a row, and how many of each the
# default searches make, in the order of the rows. `start` is the start the
# library is given (NA: the call's own, `start = `); `from` says where a
# given start's points come from: "best", the best map so far, perturbed
# (perturbed_start()), or "global", the global model's run from the classical
# start with the rank moves, which a switched try then polishes. `moves` says
# whether the run makes the rank moves before the polish, else it polishes its
# start at once: from a random or perturbed start the moves cost more than
# they find; `switched_moves` says the same under the fit's switches, whose
# rougher minima random starts find better after the moves. `after` says
# which first maps a kind follows ("settled": those whose polish took fewer
# than `tries_rugged` steps; "rugged": the others; "any"), and
# `switched_after` the same under the switches: a map that settled at once
# may lie in the wrong basin, which the ranked start looks past, and one whose
# polish wandered has a lower minimum near, which perturbations find.
# The counts: up to `tries_small` objects (`small`), up to `tries_perturb`
# (`middle`), there under the fit's switches (`switched`), and above
# (`large`: one try, the "large" kind, which polishes the classical start at
# once where no switch is set); tries_defaults (defaults.R) says why.
# "ranked" is the library's classical scaling of the square roots of the
# dissimilarities' ranks, which reaches a lower basin than the classical
# start where a measure bends the distances (Gower's of mixed traits).
try_kinds <- data.frame(
  start = c(NA, "ranked", "given", "given", "random", NA),
  from = c(NA, NA, "global", "best", NA, NA),
  moves = c(TRUE, FALSE, FALSE, FALSE, FALSE, FALSE),
  switched_moves = c(TRUE, FALSE, FALSE, FALSE, TRUE, TRUE),
  after = c("any", "settled", "any", "rugged", "any", "any"),
  switched_after = "any",
  small = c(1L, 0L, 0L, 0L, tries_defaults$tries_most - 1L, 0L),
  middle = c(1L, 1L, 0L, tries_defaults$tries_nearby, 0L, 0L),
  switched = c(1L, 1L, 1L, 0L, tries_defaults$tries_switched, 0L),
  large = c(0L, 0L, 0L, 0L, 0L, 1L),
  row.names = c("first", "ranked", "global", "perturbed", "random", "large"),
  stringsAsFactors = FALSE
)

# The search of one call: its tries' kinds (rows of try_kinds), and when it
# may stop: after `least` tries, once the best configuration has been found
# `found` times. A number of `tries` runs that many, from random starts after
# the first; by default a classical start searches as try_kinds' counts say,
# and any other start makes one try.
try_search <- function(n, tries, kind) {
  d <- tries_defaults
  every <- function(most, chosen) {
    list(kinds = c("first", rep("random", most - 1L)), most = most, least = most, found = Inf,
         chosen = chosen)
  }
  if (!is.null(tries)) return(every(tries, TRUE))
  if (!identical(kind, "classical")) return(every(1L, FALSE))
  if (n > d$tries_perturb) return(counted_search("large", 1L, Inf))
  if (n <= d$tries_small) return(counted_search("small", d$tries_least, d$tries_found))
  counted_search("middle", 3L, 3L)
}

# A default search of try_kinds' column `counts`.
counted_search <- function(counts, least, found) {
  kinds <- rep(rownames(try_kinds), try_kinds[[counts]])
  list(kinds = kinds, most = length(kinds), least = least, found = found, chosen = FALSE,
       counts = counts)
}

# The search of a call under the fit's switches. From 101 to 1000 objects the
# switched stress has rougher minima than stress-1, where the classical and
# ranked tries often stop in a worse one and perturbations of it seldom
# leave it: the global try and random starts take their place, and the
# search may stop after two of those.
switched_search <- function(search) {
  if (!identical(search$counts, "middle")) return(search)
  counted_search("switched", 5L, 3L)
}

# Why a search has tried enough, or NULL while it has not: "found" once, after
# `least` tries, the best configuration has been found `found` times among
# the tries near its stress (count_repeats(), as in the fit's `repeats`);
# "exact" once a try fits below a stress of 1e-6 with every point in a place
# of its own, where maps that fit exactly differ and nothing is left to find
# (a map that puts groups on single points fits groups that share nothing
# with stress 0 as well, and means nothing). (run_tries() says "settled"
# where the search left out tries that follow a rugged first map only.)
#
# `memo`, an environment kept over one search, holds each try's Procrustes
# verdict against the best so far: the search asks after every try, and the
# best seldom changes, so each pair is compared once.
enough_tries <- function(runs, search, memo = new.env(parent = emptyenv())) {
  if (is.null(search)) return(NULL)
  if (!is.finite(search$found)) return(NULL)
  stress <- vapply(runs, `[[`, numeric(1), "stress")
  if (all(is.na(stress))) return(NULL)
  best <- which.min(stress)
  if (stress[best] < 1e-6 && point_places(runs[[best]]$points) == nrow(runs[[best]]$points)) {
    return("exact")
  }
  if (length(runs) < search$least) return(NULL)
  near <- near_stress(stress, stress[best])
  if (length(near) < search$found) return(NULL)
  repeats <- vapply(near, function(i) {
    key <- paste(best, i)
    if (is.null(memo[[key]])) {
      memo[[key]] <- count_repeats(list(runs[[i]]$points), runs[[best]]$points)$count == 1L
    }
    memo[[key]]
  }, logical(1))
  if (sum(repeats) >= search$found) return("found")
  NULL
}

# How many places the points of a map take: points closer than 1e-3 of the
# map's root mean square radius share one.
point_places <- function(points) {
  if (!length(points) || anyNA(points)) return(nrow(points))
  centred <- sweep(points, 2L, colMeans(points))
  radius <- sqrt(sum(centred * centred) / nrow(points))
  if (!(radius > 0)) return(1L)
  sum(!duplicated(round(centred / (1e-3 * radius))))
}

# The tries whose stress is within 1 percent of the best, or within 1e-5
# of it near an exact fit, where percents of a stress near zero mean nothing.
near_stress <- function(stress, best) which(stress <= best * 1.01 + 1e-5)

# A map with normal noise of `spread` times its root mean square radius. The
# noise comes from `seed` by R's Mersenne-Twister with inversion, whatever
# generator the session has set, so the bits are the same everywhere; the
# session's generator is left as it was.
perturbed_start <- function(points, seed, spread) {
  centred <- sweep(points, 2L, colMeans(points))
  radius <- sqrt(sum(centred * centred) / nrow(points))
  noise <- with_seed(seed, stats::rnorm(length(points)))  # seeds.R
  centred + (spread * radius / sqrt(ncol(points))) * matrix(noise, nrow(points))
}

# The tries, each a native run, as `plan`, the try plan nmds() makes once,
# lays them out: the `input` (data_input() or given_input()), `k`, the
# `iterations` cap, each try's `seeds` and `kinds` (rows of try_kinds), the
# call's own `start` kind ("classical", "random" or "given"), the `given` start's
# points (or NULL), the runs' `control` (run_control()), the memory counted
# for a run (`need`, for the refusal), the `threads` asked for and the
# `search` (try_search()). The first try measures the dissimilarities (the
# library hands them back as `diss`); the others are given those. Under a
# parallel future::plan() all tries run as futures instead
# (parallel_tries()); their seeds are fixed, so every plan gives the same
# bits. Each try runs on run_threads() of `threads`, decided here, or in a
# future's worker for its own cores (by default one). The search stops the
# tries once they have found enough; in parallel all of them run and those
# after that point are dropped, so the plan does not change which are kept.
# Starts from the best map so far, and kinds that follow some first maps
# only, wait for the tries before, so they run here: the kinds the first map
# is not followed by are left out, and the tries after it take the seeds in
# turn. `bar` is progress_bar()'s. Returns the runs, the dissimilarities and
# why the search ended early (NULL where it ran every try).
run_tries <- function(plan, bar) {
  after <- try_kinds[plan$kinds, if (switched_control(plan$control)) "switched_after" else "after"]
  if (length(plan$seeds) > 1L && parallel_plan() &&
      !any(try_kinds[plan$kinds, "from"] %in% "best") && all(after == "any")) {
    tried <- parallel_tries(plan)
    kept <- 1L
    memo <- new.env(parent = emptyenv())
    while (kept < length(tried$runs) &&
           is.null(tried$ended <- enough_tries(tried$runs[seq_len(kept)], plan$search, memo))) {
      kept <- kept + 1L
    }
    tried$runs <- tried$runs[seq_len(kept)]
    return(tried)
  }
  plan$threads <- run_threads(plan$threads)
  first <- one_try(plan, 1L, bar$try(1L))
  if (!is.null(plan$input$data)) {
    plan$input$values <- first$diss
    plan$input$data <- NULL
  }
  first$diss <- NULL
  runs <- list(first)
  ended <- NULL
  memo <- new.env(parent = emptyenv())
  given <- plan[["given"]]
  settled <- length(first$polish_trace) - 1L < tries_defaults$tries_rugged
  follows <- after == "any" | after == if (settled) "settled" else "rugged"
  plan$kinds <- plan$kinds[follows]
  for (t in seq_along(plan$kinds)[-1L]) {
    if (!is.null(ended <- enough_tries(runs, plan$search, memo))) break
    plan["given"] <- list(if (identical(try_kinds[plan$kinds[t], "from"], "best")) {
      best <- runs[[max(1L, which.min(vapply(runs, `[[`, numeric(1), "stress")))]]
      perturbed_start(best$points, plan$seeds[t], tries_defaults$tries_spread)
    } else {
      given
    })
    runs[[t]] <- one_try(plan, t, bar$try(t))
  }
  if (is.null(ended) && settled && any(after == "rugged")) ended <- "settled"
  list(runs = runs, values = plan$input$values, ended = ended)
}

# Try `t` of `plan`, on `plan$threads` threads as decided, reporting to
# `report` (NULL: no progress), as its row of try_kinds says.
one_try <- function(plan, t, report = NULL) {
  control <- plan$control
  kind <- plan$kinds[t]
  try <- try_kinds[kind, ]
  # Polishing a start at once needs the polish and its stop; without them
  # every try makes the rank moves.
  moves <- if (switched_control(control)) try$switched_moves else try$moves
  if (!isTRUE(control$converge) || !isTRUE(control$polish)) moves <- TRUE
  start <- if (is.na(try$start)) plan$start else try$start
  given <- plan[["given"]]
  if (identical(try$from, "global")) {
    # The global model's run as the first try makes it, its map the start.
    global <- native_run(list(input = plan$input, k = plan$k, iterations = plan$iterations,
                              seed = plan$seeds[t], start = "classical", given = NULL,
                              control = global_control(control), threads = plan$threads), report)
    if (is.null(global)) return(none_allocated(plan))
    given <- global$points
    report <- NULL
  }
  run <- native_run(list(input = plan$input, k = plan$k,
                         iterations = if (moves) plan$iterations else 0L, seed = plan$seeds[t],
                         start = start, given = given, control = control,
                         threads = plan$threads), report)
  if (is.null(run)) return(none_allocated(plan))
  run$start <- if (kind %in% c("first", "large")) plan$start else kind
  run
}

# The control of a run of the global model beside a switched one: no switch
# of the fit, the pairs of weight 0 still left out.
global_control <- function(control) {
  w <- control$weights
  control[names(fit_switches)] <- fit_switches
  control["weights"] <- list(if (!is.null(w) && any(w == 0)) as.double(w != 0))
  control
}

# The refusal of a try whose run could not allocate its memory.
none_allocated <- function(plan) {
  stop("nmds could not allocate the memory for an embedding of ", plan$input$n, " rows (about ",
       format_bytes(plan$need), ").", call. = FALSE)
}

# Every try a future, the first among them, so that none waits for another.
# A future carries the data and measures the dissimilarities itself (a dist
# travels as it is), and only the first sends those it measured back. The
# worker function lives at the top level, so a future ships the plan and no
# frame of nmds(); the size limit on what a future ships is lifted, as
# check_memory() has counted the memory already (fan_out(), futures.R).
parallel_tries <- function(plan) {
  # Each try steps a progressr bar 100 steps a try as its iterations go, so
  # that a handler in the session moves with them.
  runs <- fan_out(seq_along(plan$seeds), future_try, list(plan = plan),
                  steps = 100L * length(plan$seeds))
  values <- if (is.null(plan$input$data)) plan$input$values else runs[[1L]]$values
  list(runs = lapply(runs, `[[`, "run"), values = values)
}

future_try <- function(t, plan, step) {
  progress <- progressr_try(step, t, plan$iterations, plan$control)
  # The worker's own count: one thread, unless its plan gives it more cores.
  plan$threads <- run_threads(plan$threads)
  run <- one_try(plan, t, progress$report)
  values <- run$diss
  run$diss <- NULL
  progress$finish()
  list(run = run, values = if (t == 1L) values)
}

# The try of least stress (the first, when no try has a stress), its stress
# and those of the others, named by seed, how many came within 1 percent of
# it and how many of those found the same configuration.
best_try <- function(runs, seeds) {
  stresses <- stats::setNames(vapply(runs, `[[`, numeric(1), "stress"), seeds)
  kept <- if (all(is.na(stresses))) 1L else which.min(stresses)
  best <- runs[[kept]]
  near <- near_stress(stresses, best$stress)
  repeats <- if (length(runs) > 1L) {
    count_repeats(lapply(runs[near], `[[`, "points"), best$points)$count
  } else {
    1L
  }
  list(run = best, stresses = stresses, near = length(near), repeats = repeats,
       runner_up = runner_up(runs, stresses, kept))
}

# How far the try of the next least stress lies from the best, as metaMDS
# reports each try against the best: its seed and stress, and the Procrustes
# rmse and largest residual of its map fitted onto the best's, over the
# best's root mean square radius (count_repeats()); NULL for one try.
runner_up <- function(runs, stresses, kept) {
  others <- setdiff(seq_along(runs), kept)
  if (!length(others) || all(is.na(stresses[others]))) return(NULL)
  second <- others[which.min(stresses[others])]
  fit <- count_repeats(list(runs[[second]]$points), runs[[kept]]$points)
  list(seed = as.integer(names(stresses)[second]), stress = unname(stresses[second]),
       rmse = unname(fit$rmse), max_residual = unname(fit$max_residual))
}

# How many runs the plan holds on this machine at once: its workers, where
# they are local processes, and this session, which keeps the dissimilarities.
local_runs <- function() {
  if (!parallel_plan()) return(1L)
  plan <- future::plan()
  if (inherits(plan, c("multisession", "multicore", "multiprocess", "callr"))) {
    as.integer(future::nbrOfWorkers()) + 1L
  } else {
    1L
  }
}
