#!/usr/bin/python3
"""A guest asleep in WFI until the Ethernet controller's receive interrupt (a 5 ms timer standing
by) sends 64-byte UDP datagrams through user-mode networking to an echo peer on 127.0.0.1 and measures
each round trip in guest time: on tolvex_system and on vexi_system, runs taken in turn, then
tolvex_system at -M 0 and -Q 100000. Target: vexi_system's median at most 2x tolvex_system's.

  sleeping_udp_bench.py --system TOLVEX --probe PROBE --library VEXI --elf UDP_WAIT_ELF [--runs N]"""

import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "net", "guest"))
import udp_wait_runs  # noqa: E402


def main():
    parser = udp_wait_runs.parser()
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    medians = {"tolvex_system": [], "vexi_system": []}
    for _ in range(max(args.runs, 1)):
        for deliverable in medians:
            figures = udp_wait_runs.measure(args, deliverable)
            print(udp_wait_runs.describe(deliverable, figures), flush=True)
            medians[deliverable].append(figures["median"])
    for extra in (("-M", "0"), ("-Q", "100000")):
        figures = udp_wait_runs.measure(args, "tolvex_system", extra)
        print(udp_wait_runs.describe(" ".join(("tolvex_system",) + extra), figures), flush=True)
    tolvex = statistics.median(medians["tolvex_system"])
    vexi = statistics.median(medians["vexi_system"])
    print("median of medians: tolvex_system %.1f us, vexi_system %.1f us" % (tolvex / 1000.0, vexi / 1000.0))
    print("vexi_system / tolvex_system %.2f (target at most 2)" % (vexi / max(tolvex, 1)))


if __name__ == "__main__":
    main()
