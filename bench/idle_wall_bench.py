#!/usr/bin/python3
"""An RTOS-like guest that idles in WFI between 1 ms timer ticks (idle_tick.elf, 3 s of guest time) on
tolvex_system at -M 0 and at the default minimum synchronisation latency, runs taken in turn, and on
vexi_system (whose latency is 0): each run's wall time and the processor time it took. Compared
against the guest time the run simulates; target: -M 0 costs no more wall time than the default.

  idle_wall_bench.py --system TOLVEX --probe PROBE --library VEXI --elf IDLE_TICK_ELF [--runs N]"""

import argparse
import os
import re
import resource
import statistics
import subprocess
import sys
import time

TERMINALS = ["css.terminal_0", "css.terminal_1"] + ["soc.terminal_%d" % i for i in range(2, 6)]
LINE = re.compile(r"idle_tick: ticks (\d+) sum (\d+)")
RUN_TIMEOUT = 300


def settings():
    values = []
    for terminal in TERMINALS:
        values += [terminal + ".start_telnet=0", terminal + ".quiet=1", terminal + ".start_port=0"]
    return values


def environment():
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    return env


def command(args, name):
    if name == "vexi_system":
        result = [args.probe, args.library]
        for value in settings():
            result += ["--param", value]
        return result + ["run", args.elf]
    result = [args.system, "-a", args.elf]
    for value in settings():
        result += ["-C", value]
    return result + (["-M", "0"] if name.endswith("-M 0") else [])


def measure(args, name):
    """Wall and processor seconds of one run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    result = subprocess.run(command(args, name), stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            env=environment(), timeout=RUN_TIMEOUT)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    found = LINE.search(result.stdout)
    if found is None or result.returncode != 0:
        print("running: " + " ".join(command(args, name)))
        print("--- standard output\n%s--- standard error\n%s" % (result.stdout, result.stderr[-4000:]))
        print("FAILED: exit status %d, no figures" % result.returncode)
        sys.exit(1)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return {"wall": wall, "cpu": cpu, "ticks": int(found.group(1))}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--system", required=True, help="tolvex_system")
    parser.add_argument("--probe", required=True, help="the probe debugger that loads vexi_system")
    parser.add_argument("--library", required=True, help="vexi_system")
    parser.add_argument("--elf", required=True, help="idle_tick.elf")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    names = ("tolvex_system -M 0", "tolvex_system", "vexi_system")
    figures = {name: [] for name in names}
    for _ in range(max(args.runs, 1)):
        for name in names:
            result = measure(args, name)
            figures[name].append(result)
            print("%-20s wall %6.2f s  processor %6.2f s  (%d ms of guest time)" % (
                name, result["wall"], result["cpu"], result["ticks"]), flush=True)
    medians = {name: statistics.median(f["wall"] for f in figures[name]) for name in names}
    for name in names:
        print("%-20s median wall %6.2f s, median processor %6.2f s" % (
            name, medians[name], statistics.median(f["cpu"] for f in figures[name])))
    print("tolvex_system -M 0 / default wall time %.2f (target at most 1)" % (
        medians["tolvex_system -M 0"] / max(medians["tolvex_system"], 1e-9)))


if __name__ == "__main__":
    main()
