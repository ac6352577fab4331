#!/usr/bin/env bash
# Installs what is missing, builds, and runs the simulator on the board: visualisation off, 10 ms of
# simulated time and the run statistics; further arguments are passed on after these (a later
# --simlimit, or -C IoT_Halvane_48.disable_visualisation=0, takes their place).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/setup.sh"
build_dir="$("$root/scripts/build.sh" )"

program="$build_dir/frontend/tolvex_system"
exec "$program" -C IoT_Halvane_48.disable_visualisation=1 --simlimit 0.01 --stat "$@"
