#!/usr/bin/python3
"""The sleeping UDP client (udp_wait.elf) on user-mode networking, against a UDP echo peer of this
script on 127.0.0.1, on tolvex_system and on vexi_system (through the probe debugger). The client
measures its round trips in guest time.

  udp_wait_runs.py --system TOLVEX --probe PROBE --library VEXI --elf ELF
      on each deliverable (and on tolvex_system at -M 0 and -Q 100000) the client's round trips do not
      wait for its 5 ms timer fallback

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
FALLBACK_NS = 5000000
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


def settings(port_file):
    values = ["css.uart_0.in_file=" + port_file, "soc.smsc_91c111.enabled=1", "soc.hostbridge.userNetworking=1"]
    for terminal in TERMINALS:
        values += [terminal + ".start_telnet=0", terminal + ".quiet=1", terminal + ".start_port=0"]
    return values


def environment():
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "KORROW_SMSC_INTERFACE"):
        env.pop(name, None)
    return env


def run(command):
    """The client's figures from one run: a dict of rounds, min, median, max (ns) and fallbacks."""
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, env=environment(),
                            timeout=RUN_TIMEOUT)
    found = LINE.search(result.stdout)
    if found is None or result.returncode != 0:
        print("running: " + " ".join(command))
        print("--- standard output\n%s--- standard error\n%s" % (result.stdout, result.stderr[-4000:]))
        print("FAILED: exit status %d, no figures" % result.returncode)
        sys.exit(1)
    keys = ("rounds", "min", "median", "max", "fallbacks")
    return dict(zip(keys, (int(value) for value in found.groups())))


def measure(args, deliverable, extra=()):
    peer = EchoPeer()
    try:
        with tempfile.TemporaryDirectory() as directory:
            port_file = os.path.join(directory, "port")
            with open(port_file, "w") as out:
                out.write("%d\n" % peer.port)
            if deliverable == "tolvex_system":
                command = [args.system, "-a", args.elf] + list(extra)
                for value in settings(port_file):
                    command += ["-C", value]
            else:
                command = [args.probe, args.library]
                for value in settings(port_file):
                    command += ["--param", value]
                command += ["run", args.elf]
            return run(command)
    finally:
        peer.stop()


def describe(name, figures):
    return "%-28s median %8.1f us  min %8.1f us  max %8.1f us  fallbacks %d of %d" % (
        name, figures["median"] / 1000.0, figures["min"] / 1000.0, figures["max"] / 1000.0, figures["fallbacks"],
        figures["rounds"])


def check(args):
    # A run may not show the fault: when the host runs the simulation thread on the network thread's
    # processor, guest time stands while the answer is on its way. Three runs of each.
    runs = [("tolvex_system", ()), ("vexi_system", ()), ("tolvex_system", ("-M", "0")),
            ("tolvex_system", ("-Q", "100000"))] * RUNS
    for deliverable, extra in runs:
        figures = measure(args, deliverable, extra)
        name = " ".join((deliverable,) + extra)
        print(describe(name, figures), flush=True)
        # Generous: the fault shows as round trips that wait for the 5 ms fallback.
        if figures["median"] >= FALLBACK_NS / 2 or figures["fallbacks"] > figures["rounds"] // 4:
            print("FAILED: on %s the sleeping client waits for its fallback timer" % name)
            sys.exit(1)


def parser():
    """The options that name the deliverables and the client."""
    result = argparse.ArgumentParser()
    result.add_argument("--system", required=True, help="tolvex_system")
    result.add_argument("--probe", required=True, help="the probe debugger that loads vexi_system")
    result.add_argument("--library", required=True, help="vexi_system")
    result.add_argument("--elf", required=True, help="udp_wait.elf")
    return result


def main():
    check(parser().parse_args())


if __name__ == "__main__":
    main()
