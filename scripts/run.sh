#!/usr/bin/env bash
# Installs what is missing, builds, and runs the simulator with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/setup.sh"
build_dir="$("$root/scripts/build.sh" )"

program="$build_dir/frontend/tolvex_system"
if [ ! -x "$program" ]; then
  echo "tolvex_system is not built yet: this tree holds the component runtime, the debug interface, the SystemC bridge and the simulation engine so far (run scripts/test.sh to exercise them)."
  exit 0
fi
exec "$program" "$@"
