#!/usr/bin/env bash
# Configures and builds the tree. Usage: scripts/build.sh [--sanitize | --tsan] [extra cmake args...]
# --sanitize builds into build-sanitize/, --tsan into build-tsan/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

build_dir="$root/build"
cmake_args=()
for arg in "$@"; do
  case "$arg" in
    --sanitize) build_dir="$root/build-sanitize"; cmake_args+=(-DTOLVEX_SANITIZE=ON -DTOLVEX_BENCH=OFF) ;;
    --tsan) build_dir="$root/build-tsan"; cmake_args+=(-DTOLVEX_TSAN=ON -DTOLVEX_BENCH=OFF) ;;
    *) cmake_args+=("$arg") ;;
  esac
done

cmake -S "$root" -B "$build_dir" -G Ninja "${cmake_args[@]}" >&2
cmake --build "$build_dir" >&2
echo "$build_dir"
