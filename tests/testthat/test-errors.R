test_that("bad input stops before the native call with a message naming the argument", {
  m <- as.matrix(USArrests)
  cases <- list(
    list(quote(nmds(matrix(letters[1:6], 3))), "`x` must be a numeric matrix or a data frame of numeric columns, not a character matrix."),
    list(quote(nmds(data.frame(a = 1:3, f = factor(1:3), s = c("a", "b", "c")))), "`x` must have numeric columns only; not numeric: 'f', 's'."),
    list(quote(nmds(list(a = 1:3, b = 3:1))), "`x` must be a numeric matrix or a data frame of numeric columns, not a list."),
    list(quote(nmds(1:10)), "`x` must be a numeric matrix or a data frame of numeric columns, not an integer vector."),
    list(quote(nmds(dist(m))), "`x` is a dist object, but Quorvel measures the rows of a data matrix itself; pass the data (a numeric matrix or data frame) instead."),
    list(quote(nmds(m[1, , drop = FALSE])), "`x` must have at least 2 rows; it has 1."),
    list(quote(nmds(matrix(0, 65537, 1))), "`x` has 65537 rows; Quorvel embeds at most 65536 rows."),
    list(quote(nmds(m[, 0])), "`x` must have at least one column."),
    list(quote(nmds(replace(m, c(3, 55), Inf))), "`x` has infinite values in rows 'Arizona' and 'California'; use NA for a missing value."),
    list(quote(nmds(m, k = 0)), "`k` must be a whole number of at least 1."),
    list(quote(nmds(m, k = 1.5)), "`k` must be a whole number of at least 1."),
    list(quote(nmds(m, k = NA)), "`k` must be a whole number of at least 1."),
    list(quote(nmds(m, k = 50)), "`k` must be below the number of rows of `x` (50); it is 50."),
    list(quote(nmds(m, iterations = -1)), "`iterations` must not be negative."),
    list(quote(nmds(m, iterations = 2.5)), "`iterations` must be a whole number."),
    list(quote(nmds(m, iterations = NA)), "`iterations` must be a single whole number, not NA."),
    list(quote(nmds(m, iterations = 1:2)), "`iterations` must be a single whole number, not a vector of length 2."),
    list(quote(nmds(m, iterations = 2^31)), "`iterations` must be at most 2147483647."),
    list(quote(nmds(m, seed = 1.5)), "`seed` must be NULL or a single whole number between -2147483647 and 2147483647."),
    list(quote(nmds(m, seed = c(1, 2))), "`seed` must be NULL or a single whole number between -2147483647 and 2147483647."),
    list(quote(nmds(m, seed = 2^31)), "`seed` must be NULL or a single whole number between -2147483647 and 2147483647."),
    list(quote(nmds(m, seed = "1")), "`seed` must be NULL or a single whole number between -2147483647 and 2147483647."),
    list(quote(nmds(m, seed = .Machine$integer.max, tries = 2)), "`seed` + `tries` - 1 must not exceed 2147483647."),
    list(quote(nmds(m, tries = 0)), "`tries` must be a whole number of at least 1."),
    list(quote(nmds(m, dissimilarity = "manhattan")), "'arg' should be one of"),
    list(quote(nmds(matrix(0, 65536, 1))), "An embedding of 65536 rows needs about 85.9 GB of memory, more than this machine has"),
    list(quote(Quorvel:::check_memory(5000, 10, 2, available = 1e8)), "An embedding of 5000 rows needs about 500 MB of memory, more than this machine has (100 MB).")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = !grepl("^'arg'", case[[2]]),
                 label = deparse(case[[1]]))
  }
})
