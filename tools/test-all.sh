#!/usr/bin/env bash
# Runs the tests of Quorvel, installing first what a fresh Debian machine lacks.
#
#   bash tools/test-all.sh [stage...]      (no stage: all of them, in this order)
#
#   native    the native GoogleTest suite
#   asan      the same under AddressSanitizer and UndefinedBehaviorSanitizer (leaks checked)
#   fuzz      the libFuzzer targets, for a bounded time each (FUZZ_SECONDS, default 45)
#   fma       the haswell build: no fused multiply-add, the same bits
#   r         the R tests against the installed package
#   r-asan    the R tests against an ASan/UBSan build of the package
#   valgrind  valgrind over a few R calls
#   check     R CMD check --as-cran on the built tarball (no errors, no warnings)
#   docs      man/ and NAMESPACE are what roxygen2 makes of R/ today
#   lint      clang-format on the C++ of src/, tests/native and bench/, and
#             lintr with the repository's .lintr on the package's R
#
# Stages given by name run in the order given. Packages are built and
# installed from a copy of the work tree, so no object is ever left in src/.
# Any failure or sanitizer report stops the run with a non-zero exit.
#
#   QUORVEL_BUILD      the folder for build output (default build)
#   QUORVEL_JOBS       jobs for every parallel build and ctest (default nproc)
#   QUORVEL_PROVISION  0: install nothing (no apt, no CRAN); list what the
#                      chosen stages lack and stop before running any
#
# check gives two NOTEs by design. One says that the library registers no
# native routines ("Found no calls to: 'R_registerRoutines', ..."): it
# registers nothing with the host, so its routines keep their own names. The
# other needs the internet: without a time server to reach, the check of
# future file timestamps says "unable to verify current time"; with full
# access that check passes, and CRAN incoming notes a new submission instead.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${QUORVEL_JOBS:-$(nproc)}
case "$jobs" in
  ''|*[!0-9]*|0) echo "test-all.sh: QUORVEL_JOBS must be a positive whole number, not '$jobs'" >&2; exit 2 ;;
esac
export QUORVEL_JOBS=$jobs
provision=${QUORVEL_PROVISION:-1}
case "$provision" in
  0|1) ;;
  *) echo "test-all.sh: QUORVEL_PROVISION must be 0 or 1, not '$provision'" >&2; exit 2 ;;
esac
export QUORVEL_PROVISION=$provision
fuzz_seconds=${FUZZ_SECONDS:-45}
build=${QUORVEL_BUILD:-build}
mkdir -p "$build"
build=$(cd "$build" && pwd)
export QUORVEL_BUILD=$build

all_stages=(native asan fuzz fma r r-asan valgrind check docs lint)

usage() { sed -n '2,/^set -e/{/^set -e/d;s/^# \{0,1\}//p}' "$0"; }
stage() { printf '\n== %s\n' "$*"; }
wants() { local s; for s in "${stages[@]}"; do [ "$s" = "$1" ] && return 0; done; return 1; }
wants_any() { local s; for s in "$@"; do wants "$s" && return 0; done; return 1; }

stages=()
for arg in "$@"; do
  case "$arg" in
    -h|--help) usage; exit 0 ;;
    all) stages+=("${all_stages[@]}") ;;
    native|asan|fuzz|fma|r|r-asan|valgrind|check|docs|lint) stages+=("$arg") ;;
    *) echo "test-all.sh: no stage named '$arg'" >&2; usage >&2; exit 2 ;;
  esac
done
[ ${#stages[@]} -gt 0 ] || stages=("${all_stages[@]}")

# --- what the chosen stages need ------------------------------------------

# The clang++ on the path, else the newest versioned one Debian installs.
find_clang() {
  if command -v clang++ >/dev/null; then command -v clang++; return; fi
  ls /usr/bin/clang++-[0-9]* 2>/dev/null | sort -t- -k2 -n | tail -1
}
clang_major() { "$1" --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -1; }
fuzzer_runtime() { echo "$("$1" -print-resource-dir)/lib/linux/libclang_rt.fuzzer-$(uname -m).a"; }

# With QUORVEL_PROVISION=0 what is missing is named here instead of installed.
lacking_apt=()
lacking_r=()

apt_updated=0
apt_update() { [ "$apt_updated" -eq 1 ] || { apt-get update -qq; apt_updated=1; }; }
apt_install() {
  [ $# -gt 0 ] || return 0
  if [ "$provision" -eq 0 ]; then lacking_apt+=("$@"); return 0; fi
  stage "installing $*"
  apt_update
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null
}

need_apt=()
if wants_any fma r r-asan valgrind check docs lint; then
  command -v Rscript >/dev/null || need_apt+=(r-base-dev)
fi
wants lint && { command -v clang-format >/dev/null || need_apt+=(clang-format); }
if wants_any native asan fma fuzz; then
  command -v cmake >/dev/null || need_apt+=(cmake)
fi
if wants_any native asan; then
  [ -f /usr/include/gtest/gtest.h ] || need_apt+=(libgtest-dev)
fi
wants fma && { command -v objdump >/dev/null || need_apt+=(binutils); }
wants valgrind && { command -v valgrind >/dev/null || need_apt+=(valgrind); }
if wants fuzz; then
  clangxx=$(find_clang)
  if [ "$provision" -eq 0 ]; then
    # Naming what to install needs no package lists.
    if [ -z "$clangxx" ]; then
      need_apt+=("clang, with the libFuzzer runtime of its version (libclang-rt-N-dev)")
    elif [ ! -f "$(fuzzer_runtime "$clangxx")" ]; then
      ver=$(clang_major "$clangxx")
      need_apt+=("libclang-rt-$ver-dev (libclang-common-$ver-dev before Debian 12), the libFuzzer runtime of $clangxx")
    fi
  else
    if [ -z "$clangxx" ]; then
      # Debian's clang names the version it brings; its runtime must match it.
      apt_update
      ver=$(apt-cache depends clang | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -1)
      [ -n "$ver" ] || { echo "test-all.sh: no clang package to install" >&2; exit 1; }
      need_apt+=(clang)
    else
      ver=$(clang_major "$clangxx")
    fi
    if [ -z "$clangxx" ] || [ ! -f "$(fuzzer_runtime "$clangxx")" ]; then
      # Debian 12 ships the runtimes on their own; older releases in libclang-common.
      apt_update
      if apt-cache show "libclang-rt-$ver-dev" >/dev/null 2>&1; then
        need_apt+=("libclang-rt-$ver-dev")
      else
        need_apt+=("libclang-common-$ver-dev")
      fi
    fi
  fi
fi
apt_install "${need_apt[@]}"
if wants fuzz && [ "$provision" -eq 1 ]; then
  clangxx=$(find_clang)
  [ -f "$(fuzzer_runtime "$clangxx")" ] ||
    { echo "test-all.sh: no libFuzzer runtime for $clangxx" >&2; exit 1; }
fi

# testthat runs the tests, roxygen2 the docs check; tests and examples use
# what DESCRIPTION suggests, so all of it is installed with what the package
# imports (versions as asked there). ecodist is tested against but not
# suggested: listed there, roxygen2 would link nmds() to ecodist's nmds().
# lintr comes only with the lint stage. Without provisioning it prints what
# is missing, one package a line.
provision_r() {
  QUORVEL_LINT=$(wants lint && echo 1 || echo 0) Rscript - <<'EOF'
provision <- Sys.getenv("QUORVEL_PROVISION") == "1"
fields <- read.dcf("DESCRIPTION", fields = c("Depends", "Imports", "LinkingTo", "Suggests"))[1, ]
wanted <- trimws(unlist(strsplit(gsub("\\s+", " ", fields[!is.na(fields)]), ",")))
wanted <- c("testthat", "roxygen2", "ecodist", if (Sys.getenv("QUORVEL_LINT") == "1") "lintr",
            wanted[nzchar(wanted)])
name <- trimws(sub("\\(.*$", "", wanted))
base <- c("R", rownames(installed.packages(priority = "base")))
keep <- !name %in% base & !duplicated(name, fromLast = TRUE)
wanted <- wanted[keep]; name <- name[keep]
op <- ifelse(grepl("\\(", wanted), sub("^[^(]*\\(\\s*([<>=!]+).*$", "\\1", wanted), "")
version <- ifelse(nzchar(op), sub("^[^(]*\\(\\s*[<>=!]+\\s*([^) ]+).*$", "\\1", wanted), "")
# Each package is loaded in an R of its own, and never here: R keeps a
# namespace at the version it first loaded, so a session that had loaded
# rlang before install.packages() brought a newer one would find roxygen2,
# which needs the newer, unusable though it is installed.
rscript <- file.path(R.home("bin"), "Rscript")
usable <- function(i) {
  at_version <- if (nzchar(op[i])) {
    sprintf('utils::packageVersion("%s") %s "%s"', name[i], op[i], version[i])
  } else "TRUE"
  code <- sprintf('quit(status = if (requireNamespace("%s", quietly = TRUE) && %s) 0 else 1)',
                  name[i], at_version)
  system2(rscript, c("-e", shQuote(code)), stdout = FALSE, stderr = FALSE) == 0
}
jobs <- as.integer(Sys.getenv("QUORVEL_JOBS", "1"))
missing_now <- function() {
  ok <- unlist(parallel::mclapply(seq_along(name), usable, mc.cores = jobs))
  !ok
}
missing <- missing_now()
if (!provision) {
  writeLines(wanted[missing])
} else if (any(missing)) {
  repos <- getOption("repos")
  if (is.null(repos) || !nzchar(repos[["CRAN"]]) || repos[["CRAN"]] == "@CRAN@") {
    utils::chooseCRANmirror(graphics = FALSE, ind = 1)
  }
  cat("\n== installing R packages", name[missing], "\n")
  install.packages(name[missing], quiet = TRUE, Ncpus = jobs)
  still <- missing_now()
  if (any(still)) stop("could not install ", paste(wanted[still], collapse = ", "), call. = FALSE)
}
EOF
}
if wants_any r r-asan valgrind check docs lint; then
  if [ "$provision" -eq 1 ]; then
    provision_r
  elif command -v Rscript >/dev/null; then
    r_missing=$(provision_r)
    [ -z "$r_missing" ] || mapfile -t lacking_r <<<"$r_missing"
  fi
fi

if [ ${#lacking_apt[@]} -gt 0 ] || [ ${#lacking_r[@]} -gt 0 ]; then
  {
    echo "test-all.sh: QUORVEL_PROVISION=0, and stages ${stages[*]} need what this machine lacks:"
    [ ${#lacking_apt[@]} -eq 0 ] || printf '  Debian package  %s\n' "${lacking_apt[@]}"
    [ ${#lacking_r[@]} -eq 0 ] || printf '  R package       %s\n' "${lacking_r[@]}"
    echo "Install these, or run without QUORVEL_PROVISION=0 to have them installed."
  } >&2
  exit 1
fi

# --- helpers ---------------------------------------------------------------

# A copy of the work tree without git, build output or objects: make knows no
# header dependencies, so an object left from other headers would be linked.
copy_tree() {
  rm -rf "$1" && mkdir -p "$1"
  tar -C "$root" --exclude=./.git --exclude=./build --exclude=./out --exclude="./${build#"$root"/}" \
      --exclude='*.o' --exclude='*.so' -cf - . | tar -C "$1" -xf -
}
clean_objects() { find "$1/src" \( -name "*.o" -o -name "*.so" \) -delete; }

tree="$build/tree"
tree_made=0
the_tree() { [ "$tree_made" -eq 1 ] || { copy_tree "$tree"; tree_made=1; }; }

lib="$build/rlib"
installed=0
install_package() {
  [ "$installed" -eq 0 ] || return 0
  the_tree
  mkdir -p "$lib"
  clean_objects "$tree"
  R CMD INSTALL --no-test-load --library="$lib" "$tree" >"$build/install.log" 2>&1 ||
    { cat "$build/install.log"; exit 1; }
  installed=1
}

run_r_tests() {
  NOT_CRAN=true R_LIBS="$1" Rscript -e '
    library(testthat)
    res <- as.data.frame(test_dir("tests/testthat", package = "Quorvel", load_package = "installed",
                                  reporter = "summary", stop_on_failure = FALSE))
    failed <- sum(res$failed) + sum(res$error)
    cat(sprintf("%d passed, %d failed\n", sum(res$passed), failed))
    quit(status = if (failed > 0) 1 else 0)'
}

# --- the stages ------------------------------------------------------------

stage_native() {
  stage "native tests"
  cmake -S tests/native -B "$build/native" >/dev/null
  cmake --build "$build/native" -j "$jobs" >/dev/null
  (cd "$build/native" && ctest --output-on-failure -j "$jobs")
}

stage_asan() {
  stage "native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  cmake -S tests/native -B "$build/native-asan" -DQUORVEL_SANITIZE=ON >/dev/null
  cmake --build "$build/native-asan" -j "$jobs" >/dev/null
  (cd "$build/native-asan" &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --output-on-failure -j "$jobs")
}

stage_fuzz() {
  stage "fuzzing, ${fuzz_seconds} s a target"
  local dir="$build/fuzz" src target seeds
  CXX="$clangxx" cmake -S tests/native -B "$dir" -DQUORVEL_FUZZ=ON >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
  for src in tests/native/fuzz/fuzz_*.cpp; do
    target=$(basename "$src" .cpp); target=${target#fuzz_}
    mkdir -p "$dir/corpus-$target"
    seeds=()
    [ -d "tests/native/fuzz/corpus/$target" ] && seeds=("$root/tests/native/fuzz/corpus/$target")
    if ! (cd "$dir" && "./fuzz_$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 \
            "corpus-$target" "${seeds[@]}" >"fuzz-$target.log" 2>&1); then
      tail -40 "$dir/fuzz-$target.log"
      echo "fuzz_$target found a failure" >&2
      exit 1
    fi
    grep -E '^Done' "$dir/fuzz-$target.log" | sed "s/^/fuzz_$target: /"
  done
}

stage_fma() {
  stage "fused multiply-add"
  bash tools/check-fma.sh
}

stage_r() {
  stage "R tests"
  install_package
  run_r_tests "$lib"
}

stage_r_asan() {
  stage "R tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  local asan_lib="$build/rlib-asan"
  the_tree
  mkdir -p "$asan_lib"
  clean_objects "$tree"
  R_MAKEVARS_USER="$root/tools/sanitize.mk" R CMD INSTALL --no-test-load --library="$asan_lib" \
    "$tree" >"$build/install-asan.log" 2>&1 || { cat "$build/install-asan.log"; exit 1; }
  clean_objects "$tree"
  LD_PRELOAD="$(gcc -print-file-name=libasan.so)" ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1 QUORVEL_SANITIZED=1 run_r_tests "$asan_lib"
}

stage_valgrind() {
  stage "valgrind"
  install_package
  R_LIBS="$lib" R -d "valgrind --error-exitcode=1 --quiet" --vanilla --slave \
    -f tools/valgrind-calls.R
}

stage_check() {
  stage "R CMD check --as-cran"
  local dir="$build/check"
  the_tree
  clean_objects "$tree"
  rm -rf "$dir" && mkdir -p "$dir"
  (cd "$dir" && R CMD build --no-build-vignettes "$tree" >build.log 2>&1) ||
    { cat "$dir/build.log"; exit 1; }
  # No LaTeX on this kind of machine, so no PDF manual.
  # The check installs the library without its debugging information, as a
  # binary build ships it: R's default -g makes that eleven twelfths of the
  # shared object, and the size check counts it. The symbols stay, for the
  # check of compiled code to read.
  (cd "$dir" && _R_CHECK_FORCE_SUGGESTS_=false R_STRIP_SHARED_LIB="strip --strip-debug" \
     R CMD check --as-cran --no-manual --install-args=--strip Quorvel_*.tar.gz \
     >check.log 2>&1) || true
  # Every NOTE, WARNING and ERROR with its text, then the status.
  awk '/^\* /{ shown = /(NOTE|WARNING|ERROR)$/ } /^Status/{ print; exit } shown' "$dir/check.log"
  if grep -qE '^Status:.*(ERROR|WARNING)' "$dir/check.log" || ! grep -q '^Status' "$dir/check.log"; then
    cat "$dir/check.log"
    exit 1
  fi
  # Only the NOTEs by design (see the top of this file) may stand.
  local other
  other=$(grep -E '^\* checking .* NOTE$' "$dir/check.log" |
            grep -vE 'checking (for future file timestamps|compiled code|CRAN incoming feasibility) ' || true)
  if [ -n "$other" ]; then
    echo "R CMD check gave a NOTE that is not one of those by design:" >&2
    echo "$other" >&2
    exit 1
  fi
}

stage_docs() {
  stage "roxygen2 documentation matches man/ and NAMESPACE"
  # A copy of its own: roxygenise() rewrites man/ and NAMESPACE in place. It
  # sources R/ rather than build the package, as only R/ makes the docs.
  local dir="$build/docs"
  copy_tree "$dir"
  (cd "$dir" && Rscript --vanilla -e 'suppressMessages(roxygen2::roxygenise(load_code = "source"))' \
     >"$build/docs.log" 2>&1) || { cat "$build/docs.log"; exit 1; }
  local drift=0
  diff -r "$root/man" "$dir/man" || drift=1
  diff "$root/NAMESPACE" "$dir/NAMESPACE" || drift=1
  if [ "$drift" -ne 0 ]; then
    echo "man/ or NAMESPACE differ from what roxygen2 makes of R/ (lines '>' are roxygen2's);" \
         "run roxygen2::roxygenise() and commit the result" >&2
    exit 1
  fi
  echo "man/ and NAMESPACE are up to date"
}

stage_lint() {
  stage "lint: clang-format and lintr"
  local files=()
  mapfile -d '' files < <(find src tests/native bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
                            sort -z)
  clang-format --dry-run -Werror "${files[@]}"
  echo "clang-format: ${#files[@]} C++ files as .clang-format lays them out"
  # object_usage_linter reads the package's namespace, so lintr runs against
  # the installed package; the tests see testthat attached, as they run.
  install_package
  R_LIBS="$lib" Rscript --vanilla -e '
    suppressPackageStartupMessages(library(testthat))
    lints <- lintr::lint_package(".")
    if (length(lints) > 0) print(lints)
    cat(sprintf("lintr: %d lints\n", length(lints)))
    quit(status = if (length(lints) > 0) 1 else 0)'
}

for s in "${stages[@]}"; do
  "stage_${s//-/_}"
done
stage "all tests passed: ${stages[*]}"
