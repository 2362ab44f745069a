# The help pages and the README say what the package does: every field of a
# fit in ?nmds's Value, the .C routine's page, the package's page, and the
# README's first block and its guide from metaMDS run as written.

rd_of <- function(topic) tools::Rd_db("Quorvel")[[paste0(topic, ".Rd")]]

tagged <- function(rd, tag) Filter(function(e) identical(attr(e, "Rd_tag"), tag), rd)

test_that("?nmds's Value names every field of a fit, once", {
  value <- tagged(rd_of("nmds"), "\\value")[[1]]
  labels <- vapply(tagged(value, "\\item"), function(i) paste(unlist(i[[1]]), collapse = ""), "")
  named <- trimws(unlist(strsplit(labels, ",")))
  expect_false(any(named == ""))
  expect_false(anyDuplicated(named) > 0)
  fit <- nmds(USArrests, seed = 1, progress = FALSE)
  expect_setequal(named, names(fit))
})

test_that("?nMDS_R describes the eight arguments the package passes, in order", {
  rd <- rd_of("nMDS_R")
  expect_true("nMDS_R" %in% unlist(tagged(rd, "\\alias")))
  described <- unlist(lapply(tagged(rd, "\\section"), function(s) {
    lists <- tagged(s[[2]], "\\describe")
    if (length(lists)) {
      vapply(tagged(lists[[1]], "\\item"), function(i) paste(unlist(i[[1]]), collapse = ""), "")
    }
  }))
  # plain_run() ends in .C("nMDS_R", numPoints = ..., ...)$result.
  call <- body(plain_run)[[length(body(plain_run))]][[2]]
  expect_identical(call[[1]], quote(.C))
  expect_identical(described, setdiff(names(call), c("", "NAOK", "PACKAGE")))
  # The package's page is in the index and shows a run.
  pkg <- rd_of("Quorvel-package")
  expect_false("internal" %in% unlist(tagged(pkg, "\\keyword")))
  expect_length(tagged(pkg, "\\examples"), 1L)
})

# The fenced ```r blocks of the README, in order, each with the line it
# starts on, the packages it names (library(), pkg::, data(package = ))
# and whether it is long: marked by a line `<!-- long -->` just before it.
readme_blocks <- function() {
  path <- testthat::test_path("..", "..", "README.md")
  if (!file.exists(path)) return(list())
  lines <- readLines(path)
  starts <- which(lines == "```r")
  ends <- which(lines == "```")
  lapply(starts, function(s) {
    code <- lines[(s + 1L):(min(ends[ends > s]) - 1L)]
    text <- paste(code, collapse = "\n")
    named <- c(regmatches(text, gregexpr("(?<=library\\()[A-Za-z0-9.]+(?=\\))", text, perl = TRUE))[[1]],
               regmatches(text, gregexpr("[A-Za-z][A-Za-z0-9.]*(?=::)", text, perl = TRUE))[[1]],
               regmatches(text, gregexpr("(?<=package = \")[A-Za-z0-9.]+(?=\")", text, perl = TRUE))[[1]])
    base <- c("Quorvel", rownames(utils::installed.packages(priority = "base")))
    list(line = s, code = code, long = s > 1L && trimws(lines[s - 1L]) == "<!-- long -->",
         packages = setdiff(unique(named), base))
  })
}

blocks <- readme_blocks()
test_that("the README is beside the tests, with its blocks", {
  skip_if(!length(blocks), "the README is not beside the tests")
  expect_gt(length(blocks), 5L)
})

# Each block in a fresh R process, as a reader would paste it.
for (block in blocks) {
  test_that(sprintf("the README's block at line %d runs as written", block$line), {
    # vegan3d loads rgl, which wants no display here.
    withr::local_options(rgl.useNULL = TRUE)
    for (pkg in block$packages) skip_if_not_installed(pkg)
    if (block$long) skip_on_cran()
    out <- run_r(c("pdf(NULL)", block$code, 'cat("ran to the end\\n")'))
    expect_true("ran to the end" %in% out, label = paste(out, collapse = "\n"))
  })
}
