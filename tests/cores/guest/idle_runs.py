#!/usr/bin/python3
"""An RTOS-like guest that idles in WFI between 1 ms timer ticks (idle_tick.elf, 3 s of guest time) on
tolvex_system and on vexi_system (through the probe debugger).

  idle_runs.py --system TOLVEX --probe PROBE --library VEXI --elf IDLE_TICK_ELF
      idle simulated time runs free of the host's clock: on each deliverable (tolvex_system also at
      -M 0 and -Q 1000000) the 3 s of guest time take well under 3 s of wall time (under 1.5 s in the
      fastest of three runs, so that a loaded host does not fail it); a run slower than that passes
      only when it kept the processor busy, as a sanitized build does: a clock held to the host's
      leaves the process waiting. A sleeping core stepped a quantum at a time keeps the processor busy
      too, so the timing passes it on a slow host: that the core goes on only at its wake-ups is
      checked by a count the scheduler keeps, in the cluster's gtest
      (ClusterBench.ASleepingCoreCostsTheSchedulerAFewActivationsATickNotOneAQuantum)

bench/idle_wall_bench.py takes its figures through measure()."""

import os
import re
import resource
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "net", "guest"))
import udp_wait_runs  # noqa: E402

LINE = re.compile(r"idle_tick: ticks (\d+) sum (\d+)")
RUN_TIMEOUT = 300
GUEST_SECONDS = 3.0
LIMIT_SECONDS = 1.5
# A run whose processor time is at least this share of its wall time was busy, not waiting on the host.
BUSY_SHARE = 0.6
RUNS = 3
# The settings measured: a name and the deliverable's extra options.
SETTINGS = [("tolvex_system", ()), ("tolvex_system -M 0", ("-M", "0")), ("tolvex_system -Q 1000000", ("-Q", "1000000")),
            ("vexi_system", ())]


def command(args, name, extra):
    if name.startswith("vexi_system"):
        result = [args.probe, args.library]
        for value in udp_wait_runs.terminal_settings():
            result += ["--param", value]
        return result + ["run", args.elf]
    result = [args.system, "-a", args.elf]
    for value in udp_wait_runs.terminal_settings():
        result += ["-C", value]
    return result + list(extra)


def measure(args, name, extra):
    """Wall and processor seconds of one run, and the guest's ticks."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    run = command(args, name, extra)
    found = udp_wait_runs.figures_line(run, LINE, RUN_TIMEOUT)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return {"wall": wall, "cpu": cpu, "ticks": int(found.group(1))}


def describe(name, result):
    return "%-26s wall %6.2f s  processor %6.2f s  (%d ms of guest time)" % (name, result["wall"], result["cpu"],
                                                                            result["ticks"])


def parser():
    return udp_wait_runs.deliverables_parser("idle_tick.elf")


def main():
    args = parser().parse_args()
    for name, extra in SETTINGS:
        fastest = None
        busy = False
        for _ in range(RUNS):
            result = measure(args, name, extra)
            print(describe(name, result), flush=True)
            if result["ticks"] != int(GUEST_SECONDS * 1000):
                print("FAILED: %s ran %d ticks" % (name, result["ticks"]))
                sys.exit(1)
            fastest = result["wall"] if fastest is None else min(fastest, result["wall"])
            busy = result["cpu"] >= BUSY_SHARE * result["wall"]
            if fastest < LIMIT_SECONDS or busy:
                break
        if fastest >= LIMIT_SECONDS and not busy:
            print("FAILED: on %s 3 s of idle guest time took %.2f s of wall time at best: simulated time is "
                  "held to the host's clock" % (name, fastest))
            sys.exit(1)


if __name__ == "__main__":
    main()
