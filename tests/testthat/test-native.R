# The .C door seen from R; the routine's own behaviour is tested natively.
test_that("R's NA reaches the measures as missing, and the data stay unchanged", {
  x <- iris_x
  x[c(3, 40, 41), 2] <- NA
  before <- x
  for (dissimilarity in c("euclidean", "pearson")) {
    a <- plain_run(x, iterations = 25L, seed = 9L, dissimilarity = dissimilarity)
    expect_false(anyNA(a))
    expect_identical(a, plain_run(x, iterations = 25L, seed = 9L, dissimilarity = dissimilarity))
  }
  expect_identical(x, before)
})

test_that("the library's free functions are visible under their decorated names", {
  # The names are as Linux compilers mangle them with libstdc++'s C++11
  # strings. A lookup in the package's library also searches what it links,
  # so a member of std::__cxx11::string found there tells that it links
  # libstdc++ with that ABI.
  skip_if_not(Sys.info()[["sysname"]] == "Linux", "the names are those of Linux")
  skip_if_not(is.loaded("_ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE10_M_disposeEv",
                        PACKAGE = "Quorvel"),
              "the names are those of libstdc++ with C++11 strings")
  names <- c(Tokenize = "_Z8TokenizeRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERSt6vectorIS4_SaIS4_EES6_",
             rank = "_ZN7mylocal4rankEPKdPjj",
             remap = "_Z5remapjjj",
             Euclidean = "_Z9EuclideanSt6vectorIdSaIdEES1_")
  for (name in names) {
    expect_true(is.loaded(name, PACKAGE = "Quorvel"), label = name)
  }
})
