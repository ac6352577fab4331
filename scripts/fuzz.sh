#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for SECONDS (default 60),
# printing its runs and failures. Each target keeps its corpus in build-fuzz/corpus/<target>/, so a
# later run goes on from there; a failing input is written to build-fuzz/failures/<target>/.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [SECONDS]  (a whole number of seconds per target, default 60)" >&2
  exit 2
fi

"$root/scripts/setup.sh" clang

build_dir="$root/build-fuzz"
CXX=clang++ CC=clang cmake -S "$root" -B "$build_dir" -G Ninja -DTOLVEX_FUZZ=ON >&2
cmake --build "$build_dir" >&2

failed=0
for program in "$build_dir"/fuzz/*Fuzz; do
  [ -x "$program" ] || continue
  target="$(basename "$program")"
  corpus="$build_dir/corpus/$target"
  failures="$build_dir/failures/$target"
  mkdir -p "$corpus" "$failures"
  log="$failures/last-run.log"
  before="$(find "$failures" -type f ! -name last-run.log | wc -l)"
  status=0
  "$program" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$failures/" \
    "$corpus" >"$log" 2>&1 || status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  found=$(( $(find "$failures" -type f ! -name last-run.log | wc -l) - before ))
  if [ "$status" -ne 0 ] && [ "$found" -eq 0 ]; then
    found=1
  fi
  echo "$target: ${runs:-0} runs, $found failures"
  if [ "$found" -ne 0 ]; then
    failed=1
    grep -m 3 -E "ERROR: |SUMMARY: |Test unit written to" "$log" | sed 's/^/  /' || true
  fi
done
exit "$failed"
