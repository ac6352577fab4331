#!/usr/bin/python3
"""An RTOS-like guest that idles in WFI between 1 ms timer ticks (idle_tick.elf, 3 s of guest time) on
tolvex_system at the default minimum synchronisation latency, at -M 0 and at -Q 1000000, runs taken in
turn, and on vexi_system (whose latency is 0): each run's wall time and the processor time it took.
Idle simulated time runs free of the host's clock, so the guest's 3 s take far less. Targets: at most
0.3 s of wall time on each, and -M 0 at most 1.5 times the default.

  idle_wall_bench.py --system TOLVEX --probe PROBE --library VEXI --elf IDLE_TICK_ELF [--runs N]"""

import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "cores", "guest"))
import idle_runs  # noqa: E402


def main():
    parser = idle_runs.parser()
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    figures = {name: [] for name, _ in idle_runs.SETTINGS}
    for _ in range(max(args.runs, 1)):
        for name, extra in idle_runs.SETTINGS:
            result = idle_runs.measure(args, name, extra)
            figures[name].append(result)
            print(idle_runs.describe(name, result), flush=True)
    medians = {name: statistics.median(f["wall"] for f in figures[name]) for name in figures}
    for name in figures:
        print("%-26s median wall %6.2f s, median processor %6.2f s (target at most 0.3 s)" % (
            name, medians[name], statistics.median(f["cpu"] for f in figures[name])))
    print("tolvex_system -M 0 / default wall time %.2f (target at most 1.5)" % (
        medians["tolvex_system -M 0"] / max(medians["tolvex_system"], 1e-9)))


if __name__ == "__main__":
    main()
