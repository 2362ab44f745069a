#!/usr/bin/env bash
# Builds the library for a processor with fused multiply-add (haswell) and
# checks that no multiply-add was fused: no vfmadd in its code, and the same
# bits as the default build. A control without the library's pragmas must
# show vfmadd, or the check would prove nothing.
#
# QUORVEL_BUILD names the folder for build output (default build), and
# QUORVEL_JOBS the jobs for the builds (default nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${QUORVEL_JOBS:-$(nproc)}
out=${QUORVEL_BUILD:-build}/fma
mkdir -p "$out"

printf 'double f(double a, double b, double c) { return a * b + c; }\n' > "$out/control.cpp"
g++ -O2 -march=haswell -c "$out/control.cpp" -o "$out/control.o"
if ! objdump -d "$out/control.o" | grep -q vfmadd; then
  echo "check-fma: the control was not fused; the check cannot see fusion here" >&2
  exit 1
fi

# Every source the package builds, as Makevars' OBJECTS lists them; the .Call
# door includes R's headers.
sources=$(sed -e ':a' -e '/\\$/{N;s/\\\n/ /;ba' -e '}' src/Makevars | sed -n 's/^OBJECTS *= *//p' |
          tr -s ' \t' '\n' | sed -n 's|^\(.*\)\.o$|src/\1.cpp|p')
[ -n "$sources" ] || { echo "check-fma: src/Makevars lists no OBJECTS" >&2; exit 1; }
r_include=$(Rscript -e 'cat(R.home("include"))')
export out r_include
printf '%s\n' $sources | xargs -n 1 -P "$jobs" sh -c '
  obj="$out/$(echo "${1#src/}" | tr / _ | sed "s/\.cpp$/.o/")"
  g++ -std=gnu++17 -O2 -march=haswell -Isrc -I"$r_include" -c "$1" -o "$obj" || exit 255
  if objdump -d "$obj" | grep -q vfmadd; then
    echo "check-fma: $1 holds a fused multiply-add when built for haswell" >&2
    exit 1
  fi' sh || exit 1

cmake -S tests/native -B "$out/default" >/dev/null
cmake -S tests/native -B "$out/haswell" -DQUORVEL_MARCH=haswell >/dev/null
cmake --build "$out/default" --target fingerprint -j "$jobs" >/dev/null
cmake --build "$out/haswell" --target fingerprint -j "$jobs" >/dev/null
"$out/default/fingerprint" > "$out/default.txt"
"$out/haswell/fingerprint" > "$out/haswell.txt"
if ! diff "$out/default.txt" "$out/haswell.txt"; then
  echo "check-fma: the haswell build gives other bits" >&2
  exit 1
fi
echo "check-fma: no vfmadd in the haswell build, and its results equal the default build's"
