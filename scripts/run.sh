#!/usr/bin/env bash
# Installs what is missing, builds, and runs the simulator with the given arguments. Without
# arguments it simulates 10 ms of the board and ends.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/setup.sh"
build_dir="$("$root/scripts/build.sh" )"

program="$build_dir/frontend/tolvex_system"
if [ "$#" -eq 0 ]; then
  set -- --simlimit 0.01 --stat
fi
exec "$program" "$@"
