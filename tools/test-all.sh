#!/usr/bin/env bash
# Runs every test of Quorvel and installs what a fresh Debian machine lacks:
#   1. the native GoogleTest suite, plain and under ASan/UBSan (leaks checked);
#   2. the libFuzzer targets, for a bounded time each (FUZZ_SECONDS, default 45);
#   3. the haswell build: no fused multiply-add, the same bits;
#   4. the R tests against the installed package, plain and under ASan/UBSan;
#   5. valgrind over a few R calls;
#   6. R CMD check --as-cran on the built tarball (no errors, no warnings).
# Any failure or sanitizer report stops the run with a non-zero exit.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-45}

stage() { printf '\n== %s\n' "$*"; }

need_apt=()
command -v cmake >/dev/null || need_apt+=(cmake)
[ -f /usr/include/gtest/gtest.h ] || need_apt+=(libgtest-dev)
command -v clang++ >/dev/null || need_apt+=(clang)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
  need_apt+=(libclang-rt-14-dev)
command -v valgrind >/dev/null || need_apt+=(valgrind)
command -v objdump >/dev/null || need_apt+=(binutils)
if [ ${#need_apt[@]} -gt 0 ]; then
  stage "installing ${need_apt[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need_apt[@]}" >/dev/null
fi
Rscript -e 'for (p in c("testthat", "vegan")) if (!requireNamespace(p, quietly = TRUE))
  install.packages(p, repos = "https://cloud.r-project.org")'

# make knows no header dependencies, so objects left from an earlier build
# with other headers would be linked as they are.
clean_objects() { find src \( -name "*.o" -o -name "*.so" \) -delete; }

stage "native tests"
cmake -S tests/native -B build/native >/dev/null
cmake --build build/native -j "$jobs" >/dev/null
(cd build/native && ctest --output-on-failure -j "$jobs")

stage "native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S tests/native -B build/native-asan -DQUORVEL_SANITIZE=ON >/dev/null
cmake --build build/native-asan -j "$jobs" >/dev/null
(cd build/native-asan &&
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j "$jobs")

stage "fuzzing, ${fuzz_seconds} s a target"
CXX=clang++ cmake -S tests/native -B build/fuzz -DQUORVEL_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$jobs" >/dev/null
for target in tokenize rank measures entry; do
  work="build/fuzz/corpus-$target"
  mkdir -p "$work"
  if ! (cd build/fuzz && "./fuzz_$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 \
          "corpus-$target" "$root/tests/native/fuzz/corpus/$target" >"fuzz-$target.log" 2>&1); then
    tail -40 "build/fuzz/fuzz-$target.log"
    echo "fuzz_$target found a failure" >&2
    exit 1
  fi
  grep -E '^Done' "build/fuzz/fuzz-$target.log" | sed "s/^/fuzz_$target: /"
done

stage "fused multiply-add"
bash tools/check-fma.sh

stage "R tests"
lib="$root/build/rlib"
mkdir -p "$lib"
clean_objects
R CMD INSTALL --no-test-load --library="$lib" . >build/install.log 2>&1 || { cat build/install.log; exit 1; }
run_r_tests() {
  NOT_CRAN=true R_LIBS="$1" Rscript -e '
    library(testthat)
    res <- as.data.frame(test_dir("tests/testthat", package = "Quorvel", load_package = "installed",
                                  reporter = "summary", stop_on_failure = FALSE))
    failed <- sum(res$failed) + sum(res$error)
    cat(sprintf("%d passed, %d failed\n", sum(res$passed), failed))
    quit(status = if (failed > 0) 1 else 0)'
}
run_r_tests "$lib"

stage "R tests under AddressSanitizer and UndefinedBehaviorSanitizer"
asan_lib="$root/build/rlib-asan"
mkdir -p "$asan_lib"
clean_objects
R_MAKEVARS_USER="$root/tools/sanitize.mk" R CMD INSTALL --no-test-load --library="$asan_lib" . \
  >build/install-asan.log 2>&1 || { cat build/install-asan.log; exit 1; }
clean_objects
LD_PRELOAD="$(gcc -print-file-name=libasan.so)" ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1 QUORVEL_SANITIZED=1 run_r_tests "$asan_lib"

stage "valgrind"
R_LIBS="$lib" R -d "valgrind --error-exitcode=1 --quiet" --vanilla --slave \
  -f tools/valgrind-calls.R

stage "R CMD check --as-cran"
rm -rf build/check && mkdir -p build/check
(cd build/check && R CMD build --no-build-vignettes "$root" >build.log 2>&1) ||
  { cat build/check/build.log; exit 1; }
clean_objects
# No LaTeX on this kind of machine, so no PDF manual.
(cd build/check && _R_CHECK_FORCE_SUGGESTS_=false R_LIBS="$lib" \
  R CMD check --as-cran --no-manual Quorvel_*.tar.gz >check.log 2>&1) || true
grep -E '^Status|WARNING|ERROR|NOTE' build/check/check.log || true
if grep -qE '^Status:.*(ERROR|WARNING)' build/check/check.log ||
   ! grep -q '^Status' build/check/check.log; then
  cat build/check/check.log
  exit 1
fi

stage "all tests passed"
