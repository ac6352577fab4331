#!/usr/bin/python3
"""The visualisation's rate limiter against host input, on tolvex_system and vexi_system (through the
probe debugger).

  rate_limit_runs.py --system TOLVEX --probe PROBE --library VEXI --echo-elf TCP_ECHO_ELF --exit-elf EXIT_ELF
                     CASE [DELIVERABLE]

  frame-wakes DELIVERABLE  On an Xvfb display this script starts, rate limiting on: a TCP echo server
          in the guest (tcp_echo.elf, asleep in WFI with nothing else of the board scheduled) reached
          through a user-mode networking forward gets 64-byte segments a few hundred milliseconds apart.
          Each answer comes within a few milliseconds (the limiter's host sleep ends when the frame
          comes), and over the run the guest's simulated time keeps to the host's (the limiter still
          paces: neither far ahead nor held back).
  no-window  Without a display (and with the window disabled) rate_limit-enable=1 says once that
          rate limiting needs the window and is off; without the switch nothing is said.

measure() is used by bench/rate_limit_echo_bench.py. Exits with 77 (skipped) when Xvfb is missing."""

import argparse
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cores", "guest"))
import guest_runs  # noqa: E402  (Xvfb start, environments, terminal settings)

SKIPPED = 77
RUN_TIMEOUT = 120
PAYLOAD = 64
# The board's processor clock: mcycle over this is the guest's simulated time.
CORE_HZ = 400e6
ECHOED = re.compile(r"tcp_echo: echoed (\d+) segments in (\d+) cycles")
RATE_LIMIT = "visDashboard.rate_limit-enable=1"
NO_RATE_LIMIT_WARNING = "rate_limit-enable needs the Visualisation window - rate limiting is off"


def fail(text):
    print("FAILED: " + text)
    sys.exit(1)


def free_port():
    """A port the system gave; the forward moves to the next free one if it was taken since."""
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def settings(port, limited):
    values = ["soc.smsc_91c111.enabled=1", "soc.hostbridge.userNetworking=1",
              "soc.hostbridge.userNetPorts=%d=7" % port]
    if limited:
        values.append(RATE_LIMIT)
    return values + guest_runs.terminal_settings()[1::2]


def command(args, deliverable, elf, values):
    if deliverable == "tolvex_system":
        result = [args.system, "-a", elf, "--timelimit", str(RUN_TIMEOUT)]
        for value in values:
            result += ["-C", value]
        return result
    result = [args.probe, args.library]
    for value in values:
        result += ["--param", value]
    return result + ["run", elf]


class Run:
    """The echo guest on a deliverable, its forward's port found from the output when it moved."""

    def __init__(self, args, deliverable, limited, environment):
        self.port = free_port()
        self.command = command(args, deliverable, args.echo_elf, settings(self.port, limited))
        self.output = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen(self.command, stdin=subprocess.DEVNULL, stdout=self.output,
                                        stderr=subprocess.STDOUT, text=True, env=environment)

    def connect(self):
        """A connection with its first round trip made. The guest's controller reset rebuilds the
        network and drops what was open then, so a connection that closes before its first answer is
        made again."""
        deadline = time.monotonic() + 60
        while True:
            self.output.seek(0)
            moved = re.search(r"binding to port (\d+) instead", self.output.read())
            port = int(moved.group(1)) if moved else self.port
            client = None
            try:
                client = socket.create_connection(("127.0.0.1", port), timeout=30)
                client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                if round_trip(client, 0) is not None:
                    return client
            except OSError:
                pass
            if client is not None:
                client.close()
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.end()
                fail("no answer through the forward on port %d" % port)
            time.sleep(0.05)

    def end(self):
        """The guest's figures (segments, cycles) once it has ended, or None."""
        try:
            self.process.wait(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.output.seek(0)
        text = self.output.read()
        self.output.close()
        found = ECHOED.search(text)
        if found is None or self.process.returncode != 0:
            print("running: " + " ".join(self.command))
            print("--- output\n" + text[-4000:])
            return None
        return int(found.group(1)), int(found.group(2))


def round_trip(client, index):
    """The seconds one round trip took; None when the connection closed before the answer."""
    data = bytes((index + k) & 0xFF for k in range(PAYLOAD))
    start = time.perf_counter()
    client.sendall(data)
    got = b""
    while len(got) < PAYLOAD:
        chunk = client.recv(PAYLOAD - len(got))
        if not chunk:
            return None
        got += chunk
    elapsed = time.perf_counter() - start
    if got != data:
        fail("round trip %d came back as %r" % (index, got))
    return elapsed


def measure(args, deliverable, limited, rounds, gap, environment):
    """Round trips of 64 bytes `gap` seconds apart (after one to open the way): a dict of the round
    trips (s), the wall time of the serving and the guest's simulated time of it."""
    run = Run(args, deliverable, limited, environment)
    client = run.connect()
    trips = []
    start = time.monotonic()
    for index in range(1, rounds + 1):
        trip = round_trip(client, index)
        if trip is None:
            fail("the connection closed at round trip %d" % index)
        trips.append(trip)
        if gap:
            time.sleep(gap)
    client.close()
    wall = time.monotonic() - start
    figures = run.end()
    if figures is None:
        fail("the echo guest on %s did not report" % deliverable)
    if figures[0] != rounds + 1:
        fail("the guest echoed %d segments, %d were sent" % (figures[0], rounds + 1))
    return {"trips": trips, "wall": wall, "simulated": figures[1] / CORE_HZ}


def describe(trips):
    return "median %.3f ms  min %.3f ms  max %.3f ms" % (statistics.median(trips) * 1e3, min(trips) * 1e3,
                                                          max(trips) * 1e3)


def case_frame_wakes(args):
    if shutil.which("Xvfb") is None:
        print("SKIPPED: Xvfb is not installed")
        sys.exit(SKIPPED)
    xvfb, display = guest_runs.start_xvfb()
    try:
        environment = guest_runs.windowless_environment(DISPLAY=display)
        environment.pop("KORROW_SMSC_INTERFACE", None)
        # The window's surface without an OpenGL texture: the host's GL driver SDL would load for it leaks
        # and is unloaded before a sanitizer's leak report can name it.
        environment["SDL_FRAMEBUFFER_ACCELERATION"] = "0"
        result = measure(args, args.deliverable, True, 24, 0.2, environment)
    finally:
        xvfb.terminate()
        xvfb.wait()
    trips = result["trips"]
    pace = result["simulated"] / result["wall"]
    print("%s under the limiter: round trips %s; %.2f s simulated in %.2f s (%.2f per second)" % (
        args.deliverable, describe(trips), result["simulated"], result["wall"], pace))
    # A frame held for the rest of the limiter's sleep waits about 50 ms on average, up to 500 ms.
    if statistics.median(trips) > 0.015:
        fail("the answers took %.1f ms (median): the limiter's sleep held the frames" % (
            statistics.median(trips) * 1e3))
    # The limiter keeps simulated time to the host's, within its credit of half a second ahead and
    # (on a host that keeps up) not held back.
    if not 0.7 <= pace <= 1.3:
        fail("simulated time ran at %.2f s per wall second under the limiter" % pace)


def case_no_window(args):
    rows = [
        # (what, extra settings, warned, the window was tried)
        ("no display, switch on", [RATE_LIMIT], True, True),
        ("window disabled, switch on", [RATE_LIMIT, "disable_visualisation=1"], True, False),
        ("no display, switch off", [], False, True),
    ]
    environment = guest_runs.windowless_environment()
    for deliverable in ("tolvex_system", "vexi_system"):
        for what, extra, warned, tried in rows:
            values = extra + guest_runs.terminal_settings()[1::2]
            run = command(args, deliverable, args.exit_elf, values)
            result = subprocess.run(run, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                    env=environment, timeout=RUN_TIMEOUT)
            text = result.stdout + result.stderr
            count = text.count(NO_RATE_LIMIT_WARNING)
            print("%s, %s: warned %d times, status %d" % (deliverable, what, count, result.returncode))
            if (result.returncode != 0 or count != (1 if warned else 0) or
                    ("Visualisation setup failed" in text) != tried):
                print("running: " + " ".join(run))
                print("--- output\n" + text[-4000:])
                fail("%s, %s: the warning came %d times (status %d)" % (deliverable, what, count, result.returncode))


def parser():
    result = argparse.ArgumentParser()
    result.add_argument("--system", required=True, help="tolvex_system")
    result.add_argument("--probe", required=True, help="the probe debugger that loads vexi_system")
    result.add_argument("--library", required=True, help="vexi_system")
    result.add_argument("--echo-elf", required=True, help="tcp_echo.elf")
    result.add_argument("--exit-elf", help="exit_0.elf (no-window)")
    result.add_argument("case", choices=("frame-wakes", "no-window"))
    result.add_argument("deliverable", nargs="?", choices=("tolvex_system", "vexi_system"))
    return result


def main():
    args = parser().parse_args()
    if args.case == "frame-wakes":
        if args.deliverable is None:
            parser().error("frame-wakes needs a deliverable")
        case_frame_wakes(args)
    else:
        if args.exit_elf is None:
            parser().error("no-window needs --exit-elf")
        case_no_window(args)
    print("PASSED")


if __name__ == "__main__":
    main()
