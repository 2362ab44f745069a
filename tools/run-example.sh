#!/usr/bin/env bash
# Installs Quorvel into build/rlib and runs the iris example, which writes its
# pictures under out/. QUORVEL_BUILD names another folder for build output.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${QUORVEL_BUILD:-build}
mkdir -p "$build"
build=$(cd "$build" && pwd)
lib="$build/rlib"
tree="$build/example-tree"
# Built from a copy without objects, so none is left in src/: make knows no
# header dependencies, so an object left from other headers would be linked.
rm -rf "$tree" && mkdir -p "$tree" "$lib"
tar -C "$root" --exclude=./.git --exclude=./build --exclude=./out --exclude="./${build#"$root"/}" \
    --exclude='*.o' --exclude='*.so' -cf - . | tar -C "$tree" -xf -
R CMD INSTALL --library="$lib" "$tree" >"$build/install-example.log" 2>&1 ||
  { cat "$build/install-example.log"; exit 1; }
R_LIBS="$lib" Rscript tools/example.R
