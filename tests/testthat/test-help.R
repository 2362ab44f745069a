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

# The fenced ```r blocks of the README, in order.
readme_blocks <- function() {
  path <- testthat::test_path("..", "..", "README.md")
  if (!file.exists(path)) testthat::skip("the README is not beside the tests")
  lines <- readLines(path)
  starts <- which(lines == "```r")
  ends <- which(lines == "```")
  lapply(starts, function(s) lines[(s + 1L):(min(ends[ends > s]) - 1L)])
}

test_that("the README's first block and its guide from metaMDS run as written", {
  skip_if_not_installed("vegan")
  blocks <- readme_blocks()
  guide <- Find(function(b) any(grepl("metaMDS(varespec", b, fixed = TRUE)), blocks)
  for (block in list(first = blocks[[1]], guide = guide)) {
    out <- run_r(c("pdf(NULL)", block, 'cat("ran to the end\\n")'))
    expect_true("ran to the end" %in% out, label = paste(out, collapse = "\n"))
  }
})
