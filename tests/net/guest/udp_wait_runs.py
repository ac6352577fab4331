#!/usr/bin/python3
"""The sleeping UDP client (udp_wait.elf) on user-mode networking, against a UDP echo peer of this
script on 127.0.0.1, on tolvex_system and on vexi_system (through the probe debugger). The client
measures its round trips in guest time.

  udp_wait_runs.py --system TOLVEX --probe PROBE --library VEXI --elf ELF --alone-elf ALONE --poll-elf POLL
      on each deliverable (and on tolvex_system at -M 0 and -Q 100000) the client gets its answers; and
      the client with nothing of the board scheduled but the controller's receive interrupt (ALONE, built
      with -DALONE) gets each answer within twice the guest time of the same client spinning (POLL): with
      nothing scheduled the simulation waits for the host's frame and takes it as it comes

bench/sleeping_udp_bench.py takes its figures through measure()."""

import argparse
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading

TERMINALS = ["css.terminal_0", "css.terminal_1"] + ["soc.terminal_%d" % i for i in range(2, 6)]
RUN_TIMEOUT = 120
RUNS = 3
LINE = re.compile(r"udp_wait: rounds (\d+) min (\d+) median (\d+) max (\d+) fallbacks (\d+)")


class EchoPeer:
    """Sends every datagram back to its sender, until stopped."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", 0))
        self.socket.settimeout(0.1)
        self.port = self.socket.getsockname()[1]
        self.stopping = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stopping:
            try:
                data, sender = self.socket.recvfrom(2048)
            except socket.timeout:
                continue
            self.socket.sendto(data, sender)

    def stop(self):
        self.stopping = True
        self.thread.join()
        self.socket.close()


def terminal_settings():
    """The board's terminals without telnet and quiet (tests/cores/guest/idle_runs.py uses them too)."""
    values = []
    for terminal in TERMINALS:
        values += [terminal + ".start_telnet=0", terminal + ".quiet=1", terminal + ".start_port=0"]
    return values


def settings(port_file):
    return ["css.uart_0.in_file=" + port_file, "soc.smsc_91c111.enabled=1",
            "soc.hostbridge.userNetworking=1"] + terminal_settings()


def environment():
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "KORROW_SMSC_INTERFACE"):
        env.pop(name, None)
    return env


def figures_line(command, line, timeout=RUN_TIMEOUT):
    """Runs a guest to its end and returns the match of its figures' line; fails the case without one."""
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, env=environment(),
                            timeout=timeout)
    found = line.search(result.stdout)
    if found is None or result.returncode != 0:
        print("running: " + " ".join(command))
        print("--- standard output\n%s--- standard error\n%s" % (result.stdout, result.stderr[-4000:]))
        print("FAILED: exit status %d, no figures" % result.returncode)
        sys.exit(1)
    return found


def run(command):
    """The client's figures from one run: a dict of rounds, min, median, max (ns) and fallbacks."""
    found = figures_line(command, LINE)
    keys = ("rounds", "min", "median", "max", "fallbacks")
    return dict(zip(keys, (int(value) for value in found.groups())))


def measure(args, deliverable, extra=(), elf=None):
    elf = elf or args.elf
    peer = EchoPeer()
    try:
        with tempfile.TemporaryDirectory() as directory:
            port_file = os.path.join(directory, "port")
            with open(port_file, "w") as out:
                out.write("%d\n" % peer.port)
            if deliverable == "tolvex_system":
                command = [args.system, "-a", elf] + list(extra)
                for value in settings(port_file):
                    command += ["-C", value]
            else:
                command = [args.probe, args.library]
                for value in settings(port_file):
                    command += ["--param", value]
                command += ["run", elf]
            return run(command)
    finally:
        peer.stop()


def describe(name, figures, unit="us"):
    """One run's figures: ns shown in us, or with unit "k cycles" the alone clients' cycles in thousands."""
    return "%-28s median %8.1f %s  min %8.1f %s  max %8.1f %s  fallbacks %d of %d" % (
        name, figures["median"] / 1000.0, unit, figures["min"] / 1000.0, unit, figures["max"] / 1000.0, unit,
        figures["fallbacks"], figures["rounds"])


def check(args):
    # Simulated time runs free: with the 5 ms timer standing by, an answer that comes after the
    # simulation has run ahead to that timer is seen at it, so only the run's end is checked there.
    settings = [("tolvex_system", ()), ("vexi_system", ()), ("tolvex_system", ("-M", "0")),
                ("tolvex_system", ("-Q", "100000"))]
    for deliverable, extra in settings:
        name = " ".join((deliverable,) + extra)
        print(describe(name, measure(args, deliverable, extra)), flush=True)
    # Alone, guest time stands while the host answers, so the sleeping client's round trips are its own
    # work; the spinning client's also count the guest time that passes meanwhile. Medians of three.
    for deliverable, extra in settings:
        name = " ".join((deliverable,) + extra)
        medians = {}
        for kind, elf in (("sleeping", args.alone_elf), ("spinning", args.poll_elf)):
            runs = [measure(args, deliverable, extra, elf) for _ in range(RUNS)]
            medians[kind] = sorted(r["median"] for r in runs)[RUNS // 2]
            for r in runs:
                print(describe("%s %s" % (name, kind), r, "k cycles"), flush=True)
        if medians["sleeping"] > 2 * medians["spinning"]:
            print("FAILED: on %s the sleeping client alone takes %d cycles a round trip, more than twice the "
                  "spinning client's %d" % (name, medians["sleeping"], medians["spinning"]))
            sys.exit(1)


def deliverables_parser(elf):
    """The options that name the deliverables and the guest (`elf`: its file's usual name)."""
    result = argparse.ArgumentParser()
    result.add_argument("--system", required=True, help="tolvex_system")
    result.add_argument("--probe", required=True, help="the probe debugger that loads vexi_system")
    result.add_argument("--library", required=True, help="vexi_system")
    result.add_argument("--elf", required=True, help=elf)
    return result


def parser():
    """The options that name the deliverables and the clients."""
    result = deliverables_parser("udp_wait.elf")
    result.add_argument("--alone-elf", help="udp_wait_alone.elf")
    result.add_argument("--poll-elf", help="udp_wait_poll.elf")
    return result


def main():
    args = parser().parse_args()
    if args.alone_elf is None or args.poll_elf is None:
        parser().error("--alone-elf and --poll-elf are needed")
    check(args)


if __name__ == "__main__":
    main()
