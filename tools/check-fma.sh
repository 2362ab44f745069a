#!/usr/bin/env bash
# Builds the library for a processor with fused multiply-add (haswell) and
# checks that no multiply-add was fused: no vfmadd in its code, and the same
# bits as the default build. A control without the library's pragmas must
# show vfmadd, or the check would prove nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/fma
mkdir -p "$out"

printf 'double f(double a, double b, double c) { return a * b + c; }\n' > "$out/control.cpp"
g++ -O2 -march=haswell -c "$out/control.cpp" -o "$out/control.o"
if ! objdump -d "$out/control.o" | grep -q vfmadd; then
  echo "check-fma: the control was not fused; the check cannot see fusion here" >&2
  exit 1
fi

# The .Call door includes R's headers.
r_include=$(Rscript -e 'cat(R.home("include"))')
fused=0
for src in src/entry/*.cpp src/engine/*.cpp src/toolkit/*.cpp; do
  obj="$out/$(basename "$src" .cpp).o"
  g++ -std=gnu++17 -O2 -march=haswell -Isrc -I"$r_include" -c "$src" -o "$obj"
  if objdump -d "$obj" | grep -q vfmadd; then
    echo "check-fma: $src holds a fused multiply-add when built for haswell" >&2
    fused=1
  fi
done
[ "$fused" -eq 0 ] || exit 1

cmake -S tests/native -B "$out/default" >/dev/null
cmake -S tests/native -B "$out/haswell" -DQUORVEL_MARCH=haswell >/dev/null
cmake --build "$out/default" --target fingerprint -j "$(nproc)" >/dev/null
cmake --build "$out/haswell" --target fingerprint -j "$(nproc)" >/dev/null
"$out/default/fingerprint" > "$out/default.txt"
"$out/haswell/fingerprint" > "$out/haswell.txt"
if ! diff "$out/default.txt" "$out/haswell.txt"; then
  echo "check-fma: the haswell build gives other bits" >&2
  exit 1
fi
echo "check-fma: no vfmadd in the haswell build, and its results equal the default build's"
