#!/usr/bin/python3
"""Runs of the board's terminals with tolvex_system and the guest programs of tests/net/guest.

  terminal_runs.py --system TOLVEX_SYSTEM --dir GUEST_DIR CASE

UART0's terminal (css.terminal_0) is the one under test; the other terminals are quiet, launch nothing
and take ports from the system. Clients are Python sockets, or the host's telnet driven by pexpect
(Debian's python3-pexpect, hence /usr/bin/python3).
"""

import argparse
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time

TERMINAL = "css.terminal_0"
OTHER_TERMINALS = ["css.terminal_1"] + ["soc.terminal_%d" % i for i in range(2, 6)]
LISTENING = re.compile(rb"^terminal_0: Listening for serial connection on port (\d+)$", re.M)
LOST = b"terminal_0: warning: lost data because CTS flow control was disabled (now enabling CTS flow control)\n"
WAIT = 60
FLOOD = 20000
RING = 16383
IAC, DONT, DO, WONT, WILL = 255, 254, 253, 252, 251


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def skip(text):
    print("SKIPPED: " + text)
    sys.exit(0)


def flood_text():
    """The flood guest's characters."""
    return bytes(10 if i % 65 == 64 else ord("A") + i % 26 for i in range(FLOOD))


class Run:
    """One tolvex_system process with its standard output and error collected as they come."""

    def __init__(self, args, work, program, *settings, env=None, others_announce=False, uart=()):
        self.uart0 = os.path.join(work, "uart0.txt")
        if os.path.exists(self.uart0):
            os.remove(self.uart0)
        # The window stays off: these runs are about the terminals.
        command = [args.system, "-a", os.path.join(args.dir, program + ".elf"),
                   "-C", "IoT_Halvane_48.disable_visualisation=1",
                   "-C", "css.uart_0.out_file=" + self.uart0, "-C", "css.uart_0.unbuffered_output=1"]
        for terminal in OTHER_TERMINALS:
            command += ["-C", terminal + ".start_telnet=0", "-C", terminal + ".quiet=%d" % (not others_announce),
                        "-C", terminal + ".start_port=0"]
        command += ["-C", TERMINAL + ".start_port=0"]
        for setting in uart:
            command += ["-C", "css.uart_0." + setting]
        for setting in settings:
            command += ["-C", TERMINAL + "." + setting]
        print("running: " + " ".join(command))
        environment = dict(os.environ if env is None else env)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            environment.pop(name, None)
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=environment)
        self.out = b""
        self.err = b""

    def pump(self, timeout):
        streams = [s for s in (self.process.stdout, self.process.stderr) if not s.closed]
        ready, _, _ = select.select(streams, [], [], timeout)
        for stream in ready:
            data = os.read(stream.fileno(), 65536)
            if stream is self.process.stdout:
                self.out += data
            else:
                self.err += data

    def port(self):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            found = LISTENING.search(self.out)
            if found:
                return int(found.group(1))
            if self.process.poll() is not None:
                self.pump(0)
                fail("tolvex_system ended (%d) before listening:\n%s\n%s" %
                     (self.process.returncode, self.out.decode(errors="replace"), self.err.decode(errors="replace")))
            self.pump(0.5)
        fail("no listening line for terminal_0; standard output:\n" + self.out.decode(errors="replace"))

    def uart_size(self):
        return os.path.getsize(self.uart0) if os.path.exists(self.uart0) else 0

    def wait_uart_size(self, size):
        deadline = time.monotonic() + WAIT
        while self.uart_size() < size:
            if time.monotonic() > deadline:
                fail("UART0 sent %d characters, expected %d" % (self.uart_size(), size))
            self.pump(0.1)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        deadline = time.monotonic() + WAIT
        while self.process.poll() is None and time.monotonic() < deadline:
            self.pump(0.1)
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
            fail("tolvex_system did not stop on SIGTERM")
        self.pump_rest()
        print("--- standard output\n%s--- standard error\n%s" %
              (self.out.decode(errors="replace"), self.err.decode(errors="replace")))

    def pump_rest(self):
        self.out += self.process.stdout.read()
        self.err += self.process.stderr.read()


def connect(port):
    return socket.create_connection(("127.0.0.1", port), timeout=WAIT)


def receive(sock, count, timeout=WAIT):
    data = b""
    sock.settimeout(timeout)
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            break
        data += chunk
    return data


def nothing_more(sock, wait=0.5):
    ready, _, _ = select.select([sock], [], [], wait)
    return not ready


def case_telnet(args, work):
    import pexpect
    run = Run(args, work, "uart_echo", "start_telnet=0")
    try:
        port = run.port()
        client = pexpect.spawn("telnet", ["127.0.0.1", str(port)], timeout=WAIT)
        client.expect("echo ready")
        client.sendline("typed by telnet")
        client.expect("typed by telnet")
        client.sendcontrol("]")
        client.expect("telnet>")
        client.sendline("quit")
        client.expect(pexpect.EOF)
    finally:
        run.stop()


def case_negotiation(args, work):
    requests = [(DO, 3), (WILL, 3), (DO, 0), (WILL, 0), (WILL, 1)]
    answer = {DO: WILL, WILL: DO}
    for mode in ["telnet", "Telnet", "raw"]:
        run = Run(args, work, "uart_echo", "start_telnet=0", "mode=" + mode)
        try:
            sock = connect(run.port())
            if mode == "telnet":
                for verb, option in requests:
                    got = receive(sock, 3)
                    if got != bytes([IAC, verb, option]):
                        fail("mode telnet: got %r, expected IAC %d %d" % (got, verb, option))
                    if not nothing_more(sock, 0.3):
                        fail("mode telnet: the next request came before the answer to %d %d" % (verb, option))
                    sock.sendall(bytes([IAC, answer[verb], option]))
            got = receive(sock, len(b"echo ready\n"))
            if got != b"echo ready\n":
                fail("mode %s: first bytes %r" % (mode, got))
            sock.close()
        finally:
            run.stop()


def case_raw_bytes(args, work):
    # DC4 is a character like any other here, not the UART's command marker.
    run = Run(args, work, "uart_echo", "start_telnet=0", "mode=raw", uart=["enable_dc4=0"])
    try:
        sock = connect(run.port())
        if receive(sock, 11) != b"echo ready\n":
            fail("no ready line")
        everything = bytes(range(256))
        # Blocks no longer than the UART's receive FIFO, each echoed before the next.
        for start in range(0, 256, 16):
            block = everything[start:start + 16]
            sock.sendall(block)
            got = receive(sock, len(block))
            if got != block:
                fail("bytes %d-%d came back as %r" % (start, start + 15, got))
    finally:
        run.stop()


def quiet_port(run):
    """The listening port of terminal_0 when it prints nothing: the one port of the process not announced."""
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        announced = {int(p) for p in re.findall(rb"Listening for serial connection on port (\d+)", run.out)}
        listing = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True).stdout
        ports = {int(line.split()[3].rsplit(":", 1)[1]) for line in listing.splitlines()
                 if "pid=%d," % run.process.pid in line}
        if len(ports) == 6:
            rest = ports - announced
            if len(rest) == 1:
                return rest.pop()
        run.pump(0.2)
    fail("cannot tell terminal_0's port: %r announced %r" % (sorted(ports), sorted(announced)))


def case_lost(args, work):
    for quiet in ["0", "1"]:
        settings = ["start_telnet=0", "mode=raw", "quiet=" + quiet]
        # When terminal_0 is quiet the others announce their ports, so the one left is terminal_0's.
        run = Run(args, work, "uart_flood", *settings, others_announce=quiet == "1")
        try:
            port = run.port() if quiet == "0" else quiet_port(run)
            run.wait_uart_size(FLOOD)
            sock = connect(port)
            got = receive(sock, RING)
            if got != flood_text()[-RING:]:
                want = flood_text()[-RING:]
                at = next((i for i in range(min(len(got), RING)) if got[i] != want[i]), min(len(got), RING))
                fail("quiet=%s: received %d characters, not the last %d: from %d %r, expected %r" %
                     (quiet, len(got), RING, at, got[at:at + 40], want[at:at + 40]))
            if not nothing_more(sock, 1.0):
                fail("more than %d characters arrived" % RING)
            sock.close()
            # A second client: flow control is on already, nothing is told again.
            connect(port).close()
            time.sleep(0.5)
        finally:
            run.stop()
        expected = 0 if quiet == "1" else 1
        if run.err.count(LOST) != expected:
            fail("quiet=%s: the lost-data line %d times, expected %d" % (quiet, run.err.count(LOST), expected))


def recorder(work):
    """A program that appends its arguments to a file, one JSON line per start."""
    path = os.path.join(work, "recorder.py")
    with open(path, "w") as handle:
        handle.write("import json, sys\nwith open(sys.argv[1], 'a') as f:\n"
                     "    f.write(json.dumps(sys.argv[2:]) + '\\n')\n")
    return path


def records(path):
    if not os.path.exists(path):
        return []
    with open(path) as handle:
        return [json.loads(line) for line in handle]


def case_flow(args, work):
    log = os.path.join(work, "launches")
    run = Run(args, work, "uart_flood", "start_telnet=1", "mode=raw",
              'terminal_command=/usr/bin/python3 %s %s %%port' % (recorder(work), log))
    try:
        port = run.port()
        run.wait_uart_size(RING)
        time.sleep(2)
        if run.uart_size() != RING:
            fail("with flow control the UART passed %d characters before a client came" % run.uart_size())
        sock = connect(port)
        got = receive(sock, FLOOD)
        if got != flood_text():
            fail("received %d characters, expected all %d in order" % (len(got), FLOOD))
        sock.close()
    finally:
        run.stop()
    if LOST in run.err:
        fail("data was lost with flow control on")
    if records(log) != [[str(port)]]:
        fail("launches %r, expected one with the port" % records(log))


def case_replace(args, work):
    run = Run(args, work, "uart_echo", "start_telnet=0", "mode=raw")
    try:
        port = run.port()
        first = connect(port)
        if receive(first, 11) != b"echo ready\n":
            fail("no ready line")
        second = connect(port)
        if receive(first, 1, timeout=10) != b"":
            fail("the first client was not closed")
        second.sendall(b"z")
        if receive(second, 1) != b"z":
            fail("the second client is not served")
    finally:
        run.stop()


def case_busy(args, work):
    busy = socket.socket()
    busy.bind(("127.0.0.1", 0))
    busy.listen(1)
    taken = busy.getsockname()[1]
    run = Run(args, work, "uart_echo", "start_telnet=0", "mode=raw", "start_port=%d" % taken)
    try:
        port = run.port()
        if not taken < port < taken + 1000:
            fail("busy port %d: the terminal took %d" % (taken, port))
        if receive(connect(port), 11) != b"echo ready\n":
            fail("no ready line on the port moved to")
        listing = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True).stdout
        mine = [line.split()[3] for line in listing.splitlines() if "pid=%d," % run.process.pid in line]
        if len(mine) != 6 or any(not address.startswith("127.0.0.1:") for address in mine):
            fail("listening addresses %r, expected six on 127.0.0.1" % mine)
    finally:
        run.stop()
        busy.close()


def case_launch(args, work):
    log = os.path.join(work, "launches")
    rec = recorder(work)
    fake = os.path.join(work, "bin")
    os.mkdir(fake)
    with open(os.path.join(fake, "xterm"), "w") as handle:
        handle.write("#!/bin/sh\nexec /usr/bin/python3 %s %s xterm \"$@\"\n" % (rec, log))
    os.chmod(os.path.join(fake, "xterm"), 0o755)
    env = dict(os.environ, PATH=fake + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
    cases = [
        ('/usr/bin/python3 %s %s "a b" x;y %%port %%port %%title' % (rec, log),
         lambda port: ["a b", "x;y", str(port), "%port", "terminal_0"]),
        ("/usr/bin/python3 %s %s %%title" % (rec, log),
         lambda port: ["xterm", "-T", "terminal_0", "-e", "telnet", "localhost", str(port)]),
        ("", lambda port: ["xterm", "-T", "terminal_0", "-e", "telnet", "localhost", str(port)]),
    ]
    for command, expected in cases:
        if os.path.exists(log):
            os.remove(log)
        run = Run(args, work, "uart_echo", "start_telnet=1", "terminal_command=" + command, env=env)
        try:
            port = run.port()
            run.wait_uart_size(11)
            # Every character of the echo went through the terminal: still one launch.
            deadline = time.monotonic() + WAIT
            while not records(log) and time.monotonic() < deadline:
                run.pump(0.1)
            time.sleep(1)
        finally:
            run.stop()
        if records(log) != [expected(port)]:
            fail("terminal_command %r: launches %r, expected %r" % (command, records(log), [expected(port)]))

    # Never without start_telnet, never with a client already there.
    for settings, with_client in [(["start_telnet=0"], False), (["start_telnet=1"], True)]:
        if os.path.exists(log):
            os.remove(log)
        run = Run(args, work, "uart_echo_late", "terminal_command=/usr/bin/python3 %s %s %%port" % (rec, log),
                  *settings, env=env)
        try:
            port = run.port()
            client = connect(port) if with_client else None
            run.wait_uart_size(11)
            time.sleep(1)
            if client:
                client.close()
        finally:
            run.stop()
        if records(log):
            fail("%s%s: launched %r" % (" ".join(settings), " with a client" if with_client else "", records(log)))


CASES = {
    "telnet": case_telnet,
    "negotiation": case_negotiation,
    "raw-bytes": case_raw_bytes,
    "lost": case_lost,
    "flow": case_flow,
    "replace": case_replace,
    "busy": case_busy,
    "launch": case_launch,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--system", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    if args.case == "telnet":
        try:
            import pexpect  # noqa: F401
        except ImportError:
            skip("python3-pexpect is not installed (scripts/setup.sh installs it)")
        if not any(os.access(os.path.join(d, "telnet"), os.X_OK) for d in os.environ["PATH"].split(":")):
            skip("telnet is not installed (scripts/setup.sh installs it)")
    with tempfile.TemporaryDirectory(prefix="terminal_runs_") as work:
        CASES[args.case](args, work)
    print("%s: passed" % args.case)


if __name__ == "__main__":
    main()
