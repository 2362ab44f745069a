#!/usr/bin/env bash
# Runs every test of Quorvel: the native GoogleTest suite and the R tests
# against a freshly installed package. Installs what a fresh machine lacks.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

need_apt=()
command -v cmake >/dev/null || need_apt+=(cmake)
[ -f /usr/include/gtest/gtest.h ] || need_apt+=(libgtest-dev)
if [ ${#need_apt[@]} -gt 0 ]; then
  echo "== installing ${need_apt[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need_apt[@]}" >/dev/null
fi
Rscript -e 'if (!requireNamespace("testthat", quietly = TRUE)) install.packages("testthat", repos = "https://cloud.r-project.org")'

echo "== native tests"
cmake -S tests/native -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native -j "$(nproc)" >/dev/null
(cd build/native && ctest --output-on-failure -j "$(nproc)")

echo "== R tests"
lib="$root/build/rlib"
mkdir -p "$lib"
# make knows no header dependencies, so objects left from an earlier build
# with other headers would be linked as they are
find src \( -name "*.o" -o -name "*.so" \) -delete
R CMD INSTALL --no-test-load --library="$lib" . >build/install.log 2>&1 || { cat build/install.log; exit 1; }
NOT_CRAN=true R_LIBS="$lib" Rscript -e '
  library(testthat)
  res <- as.data.frame(test_dir("tests/testthat", package = "Quorvel", load_package = "installed",
                                reporter = "summary", stop_on_failure = FALSE))
  failed <- sum(res$failed) + sum(res$error)
  cat(sprintf("%d passed, %d failed\n", sum(res$passed), failed))
  quit(status = if (failed > 0) 1 else 0)'
