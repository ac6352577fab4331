#!/usr/bin/env bash
# Installs what is missing, builds, and runs the simulator on the board with the sample program
# (examples/hello): UART0's output on standard output, visualisation off, run statistics; the run
# ends when the program exits, with its status. Further arguments are passed on after these; an
# application among them (-a, --application or a plain file) takes the sample's place.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/setup.sh"
build_dir="$("$root/scripts/build.sh" )"

program="$build_dir/frontend/tolvex_system"
sample="$build_dir/examples/hello.elf"
options=(-C IoT_Halvane_48.disable_visualisation=1 -C css.uart_0.out_file=- --stat)

own_application=0
for arg in "$@"; do
  case "$arg" in
    -a|-a*|--application|--application=*) own_application=1 ;;
    -*) ;;
    *) [ -f "$arg" ] && own_application=1 ;;
  esac
done

if [ "$own_application" -eq 1 ]; then
  exec "$program" "${options[@]}" "$@"
elif [ -f "$sample" ]; then
  exec "$program" "${options[@]}" -a "$sample" "$@"
else
  echo "run.sh: the sample program was not built (no RISC-V cross compiler): running the board for 10 ms" >&2
  exec "$program" "${options[@]}" --simlimit 0.01 "$@"
fi
