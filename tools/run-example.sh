#!/usr/bin/env bash
# Installs Quorvel into build/rlib and runs the iris example.
set -euo pipefail
cd "$(dirname "$0")/.."
lib="$(pwd)/build/rlib"
mkdir -p "$lib"
# make knows no header dependencies, so objects left from an earlier build
# with other headers would be linked as they are
find src \( -name "*.o" -o -name "*.so" \) -delete
R CMD INSTALL --library="$lib" . >build/install-example.log 2>&1 || { cat build/install-example.log; exit 1; }
R_LIBS="$lib" Rscript tools/example.R
