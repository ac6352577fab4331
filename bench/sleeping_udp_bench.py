#!/usr/bin/python3
"""A guest asleep in WFI until the Ethernet controller's receive interrupt (a 5 ms timer standing
by) sends 64-byte UDP datagrams through user-mode networking to an echo peer on 127.0.0.1 and measures
each round trip in guest time: on tolvex_system and on vexi_system, runs taken in turn, then
tolvex_system at -M 0 and -Q 100000. Target: vexi_system's median at most 2x tolvex_system's.

Simulated time runs free of the host's clock: while the guest sleeps, time goes to the next event at
once. Its 5 ms timer standing by is such an event, so an answer the host sends after the simulation
has run ahead to that timer is seen at it: round trips of about 5 ms (fallbacks counted) are what
free-running time gives here, not a fault. The guest alone on the board, with nothing scheduled but
the receive interrupt, gets its answers at once instead (NetGuest.sleeping-udp checks that).

On a loaded host the simulation thread may lose its processor to the network thread and the echo peer
for the whole of a round trip: guest time then stands while the host answers, and the run's round
trips are the guest's own work (the floor, the least round trip seen). Such runs (median below twice
the floor) say nothing of how the deliverables compare: they are counted, and runs are taken until
each deliverable has --runs others (at most 4 times as many in all).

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
    wanted = max(args.runs, 1)
    figures = {"tolvex_system": [], "vexi_system": []}
    floor = None

    def informative(deliverable):
        return [f for f in figures[deliverable] if f["median"] >= 2 * floor]

    for _ in range(4 * wanted):
        if all(len(informative(d)) >= wanted for d in figures):
            break
        for deliverable in figures:
            if floor is not None and len(informative(deliverable)) >= wanted:
                continue
            result = udp_wait_runs.measure(args, deliverable)
            print(udp_wait_runs.describe(deliverable, result), flush=True)
            figures[deliverable].append(result)
            floor = min(result["min"], floor if floor is not None else result["min"])
    for extra in (("-M", "0"), ("-Q", "100000")):
        result = udp_wait_runs.measure(args, "tolvex_system", extra)
        print(udp_wait_runs.describe(" ".join(("tolvex_system",) + extra), result), flush=True)
    print("floor (the guest's own work) %.1f us" % (floor / 1000.0))
    medians = {}
    for deliverable in figures:
        kept = informative(deliverable)
        print("%s: %d runs, %d with guest time standing while the host answered" % (
            deliverable, len(figures[deliverable]), len(figures[deliverable]) - len(kept)))
        medians[deliverable] = statistics.median(f["median"] for f in kept) if kept else None
    if None in medians.values():
        print("no ratio: a deliverable had no run in which guest time went on")
        return
    tolvex = medians["tolvex_system"]
    vexi = medians["vexi_system"]
    print("median of the runs' medians: tolvex_system %.1f us, vexi_system %.1f us" % (tolvex / 1000.0,
                                                                                        vexi / 1000.0))
    print("vexi_system / tolvex_system %.2f (target at most 2)" % (vexi / max(tolvex, 1)))


if __name__ == "__main__":
    main()
