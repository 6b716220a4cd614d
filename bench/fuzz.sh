#!/usr/bin/env bash
# Runs each fuzz target of tests/fuzz for longer than CI does (default 600
# seconds each), one after the other, from its seed corpus, and prints per
# target the executions, executions per second, the coverage libFuzzer
# reports (cov: edges reached) and the size of the corpus it grew. A target
# that finds a fault stops the run: the input is kept in the findings folder.
# Usage: bench/fuzz.sh [seconds] [build-folder]
#   build-folder  a TARQ_FUZZ build (default build-fuzz; configured and built with clang when missing)
set -euo pipefail
seconds="${1:-600}"
build="${2:-build-fuzz}"
here="$(cd "$(dirname "$0")/.." && pwd)"

if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "== configuring the fuzz build in $build (clang)"
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARQ_FUZZ=ON \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build "$build" --target fuzzers >/dev/null
build="$(cd "$build" && pwd)"
# The targets the build made (tests/fuzz/CMakeLists.txt lists them).
mapfile -t targets < <(find "$build/bin" -maxdepth 1 -name 'fuzz_*' -type f -printf '%f\n' | sed 's/^fuzz_//' | sort)
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no fuzz target in $build/bin" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
results=()
for target in "${targets[@]}"; do
  echo "== $target: ${seconds} s (started $(date +%H:%M:%S))"
  if ! "$here/tests/fuzz/run-fuzzer.sh" "$build/bin/fuzz_$target" "$here/tests/fuzz/corpus/$target" \
      "$build/findings/$target" "$seconds" "$work/$target"; then
    echo "fuzz.sh: $target found a fault; the input is in $build/findings/$target" >&2
    exit 1
  fi
  log="$work/$target/log"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
  cov="$(grep -E '^#[0-9]+[[:space:]].* cov: ' "$log" | tail -n 1 | sed -n 's/.* cov: \([0-9]*\).*/\1/p' || true)"
  size="$(find "$work/$target/corpus" -type f | wc -l)"
  results+=("$(printf '%-16s %12s %10s %8s %8s' "$target" "$execs" "$rate" "$cov" "$size")")
done

printf '%-16s %12s %10s %8s %8s\n' target executions execs/s cov corpus
printf '%s\n' "${results[@]}"
