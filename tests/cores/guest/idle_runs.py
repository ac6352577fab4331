#!/usr/bin/python3
"""An RTOS-like guest that idles in WFI between 1 ms timer ticks (idle_tick.elf, 3 s of guest time) on
tolvex_system and on vexi_system (through the probe debugger).

  idle_runs.py --system TOLVEX --probe PROBE --library VEXI --elf IDLE_TICK_ELF
      idle simulated time runs free of the host's clock: on each deliverable (tolvex_system also at
      -M 0 and -Q 1000000) the 3 s of guest time take well under 3 s of wall time (under 1.5 s in the
      fastest of three runs, so that a loaded host does not fail it)

bench/idle_wall_bench.py takes its figures through measure()."""

import argparse
import os
import re
import resource
import subprocess
import sys
import time

TERMINALS = ["css.terminal_0", "css.terminal_1"] + ["soc.terminal_%d" % i for i in range(2, 6)]
LINE = re.compile(r"idle_tick: ticks (\d+) sum (\d+)")
RUN_TIMEOUT = 300
GUEST_SECONDS = 3.0
LIMIT_SECONDS = 1.5
RUNS = 3
# The settings measured: a name and the deliverable's extra options.
SETTINGS = [("tolvex_system", ()), ("tolvex_system -M 0", ("-M", "0")), ("tolvex_system -Q 1000000", ("-Q", "1000000")),
            ("vexi_system", ())]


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


def command(args, name, extra):
    if name.startswith("vexi_system"):
        result = [args.probe, args.library]
        for value in settings():
            result += ["--param", value]
        return result + ["run", args.elf]
    result = [args.system, "-a", args.elf]
    for value in settings():
        result += ["-C", value]
    return result + list(extra)


def measure(args, name, extra):
    """Wall and processor seconds of one run, and the guest's ticks."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    run = command(args, name, extra)
    result = subprocess.run(run, stdin=subprocess.DEVNULL, capture_output=True, text=True, env=environment(),
                            timeout=RUN_TIMEOUT)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    found = LINE.search(result.stdout)
    if found is None or result.returncode != 0:
        print("running: " + " ".join(run))
        print("--- standard output\n%s--- standard error\n%s" % (result.stdout, result.stderr[-4000:]))
        print("FAILED: exit status %d, no figures" % result.returncode)
        sys.exit(1)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return {"wall": wall, "cpu": cpu, "ticks": int(found.group(1))}


def describe(name, result):
    return "%-26s wall %6.2f s  processor %6.2f s  (%d ms of guest time)" % (name, result["wall"], result["cpu"],
                                                                            result["ticks"])


def parser():
    """The options that name the deliverables and the guest."""
    result = argparse.ArgumentParser()
    result.add_argument("--system", required=True, help="tolvex_system")
    result.add_argument("--probe", required=True, help="the probe debugger that loads vexi_system")
    result.add_argument("--library", required=True, help="vexi_system")
    result.add_argument("--elf", required=True, help="idle_tick.elf")
    return result


def main():
    args = parser().parse_args()
    for name, extra in SETTINGS:
        fastest = None
        for _ in range(RUNS):
            result = measure(args, name, extra)
            print(describe(name, result), flush=True)
            if result["ticks"] != int(GUEST_SECONDS * 1000):
                print("FAILED: %s ran %d ticks" % (name, result["ticks"]))
                sys.exit(1)
            fastest = result["wall"] if fastest is None else min(fastest, result["wall"])
            if fastest < LIMIT_SECONDS:
                break
        if fastest >= LIMIT_SECONDS:
            print("FAILED: on %s 3 s of idle guest time took %.2f s of wall time at best: simulated time is "
                  "held to the host's clock" % (name, fastest))
            sys.exit(1)


if __name__ == "__main__":
    main()
