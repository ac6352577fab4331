#!/usr/bin/env python3
"""Run control over a waiting console read of echo.elf: a stop or a reset from either server (a remote
debugger, a JSON-RPC client) while the read waits for input from either source (the host's standard
input, a JSON-RPC input client). Usage: console_read_cases.py CASE --mode MODE --probe P --library L
--guest-dir D [--system S]"""
import argparse
import os
import queue
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import vexi_probe_cases as vp  # noqa: E402  (the held probe, its environment and checks)
vc = vp.vc
check = vp.check

# How long a stop or a reset may take to show, and how long a character must stay unread.
BOUND = 2.0
UNREAD = 0.4
IDLE = 0.4
SERVER = "REMOTE_CONNECTION.VEXIServer."
DEBUGGER_PARAMS = ["enable_remote_vexi=1", "listen_address=127.0.0.1", "range=100"]


def words(text):
    data = text.encode()
    return [int.from_bytes(data[i:i + 8], "little") for i in range(0, len(data), 8)]


class Peer:
    """A JSON-RPC client on its own reading thread: calls wait for their answers, events are kept."""

    def __init__(self, sc, port, name):
        self.conn = sc.Connection(port, timeout=vp.TIMEOUT)
        check(self.conn.register(name)["code"] == 0)
        self.answers = {}
        self.events = queue.Queue()
        self.output = ""
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.cpu = self.call("instanceRegistry_getInstanceInfoByName", 0,
                             {"instName": vp.CPU0_INSTANCE})["result"]["instId"]
        self.engine = self.call("instanceRegistry_getInstanceInfoByName", 0,
                                {"instName": "framework.SimulationEngine"})["result"]["instId"]

    def _read(self):
        try:
            while True:
                _, msg = self.conn.receive()
                with self.changed:
                    if msg["kind"] == "response":
                        self.answers[msg["id"]] = msg
                    elif msg.get("method") == "ec_SELK_SEMIHOSTING_OUTPUT":
                        fields = msg["params"]["fields"]
                        data = b"".join(w.to_bytes(8, "little") for w in fields["DATA"])
                        self.output += data[:fields["SIZE"]].decode(errors="replace")
                    else:
                        self.events.put(msg.get("method"))
                    self.changed.notify_all()
        except (OSError, EOFError):
            pass

    def call(self, method, inst, params=None):
        ident = self.conn.request(method, inst, params or {})
        with self.changed:
            check(self.changed.wait_for(lambda: ident in self.answers, vp.TIMEOUT), "no answer to " + method)
            return self.answers.pop(ident)

    def subscribe(self, source):
        found = self.call("event_getEventSource", self.cpu, {"name": source})["result"]["evSrcId"]
        created = self.call("eventStream_create", self.cpu, {"evSrcId": found, "ecInstId": self.conn.inst_id})
        check(created["code"] == 0, created)

    def running(self):
        got = self.call("simulationTime_get", self.engine, {})
        check(got["code"] == 0, got)
        return got["result"]["running"], got["result"]["ticks"]


class InputClient(Peer):
    """The JSON-RPC input client: asked for input by cpu0's reads, it gives what is typed."""

    def __init__(self, sc, port):
        Peer.__init__(self, sc, port, "client.input")
        for source in ("SELK_SEMIHOSTING_INPUT_REQUEST", "SELK_SEMIHOSTING_INPUT_UNBLOCKED",
                       "SELK_SEMIHOSTING_OUTPUT"):
            self.subscribe(source)

    def asked(self):
        """Waits for the next request of a read."""
        deadline = time.monotonic() + vp.TIMEOUT
        while True:
            try:
                if self.events.get(timeout=max(0.1, deadline - time.monotonic())) == \
                        "ec_SELK_SEMIHOSTING_INPUT_REQUEST":
                    return
            except queue.Empty:
                vp.fail("no input request")

    def type(self, text):
        given = self.call("semihosting_provideInputData", self.cpu, {"fDes": 0, "data": words(text), "size": len(text)})
        check(given["code"] == 0, given)


class Debugger:
    """A remote debugger bound to cpu0, told of mode changes; it waits for each answer."""

    def __init__(self, port):
        found = []

        def selected():
            try:
                found.append(vc.find_cpu0(port))
                return True
            except (AssertionError, ValueError):
                time.sleep(0.1)
                return False
        vc.until(selected, vp.TIMEOUT, "the simulation could not be selected")
        self.broker, name = found[-1]
        self.cpu = vc.Channel(port)
        self.cpu.bind(name)
        self.cpu.handshake("7.2")
        vc.until(lambda: self.cpu.status(self.cpu.call(4, vc.MODE_CHANGES_ONLY)) == 0 or time.sleep(0.1),
                 vp.TIMEOUT, "callbacks refused")

    def status(self, ident, payload=b""):
        return self.cpu.status(self.cpu.call(ident, payload))

    def mode(self):
        return vc.exec_mode(self.cpu)


class Console:
    """The probe holding echo.elf with both servers, the source of its console input and the peers."""

    def __init__(self, args, source):
        self.source = source
        self.single = args.mode == "single"
        port = vc.free_port()
        params = sum((["--param", SERVER + p] for p in DEBUGGER_PARAMS + ["port=%d" % port]), [])
        env = {"SELK_START_SERVER": "1", "SELK_PRINT_PORT_NUMBER": "1", "QZ_PLUGINS": vp.PLUGIN_SERVER,
               "SERVER_VEXI_PRINT_PORT": "1"}
        # Read from standard input the probe runs the program at once and never reads its input itself.
        hold = ["--hold"] if source == "jsonrpc" else []
        self.held = vp.Held(args, params + vp.quiet_terminals() + ["run", os.path.join(args.guest_dir, "echo.elf")] +
                            hold, env)
        self.pid = self.held.proc.pid
        # The lines come in any order: the probe's own once it holds the simulation for the peers.
        started, debug = self.held.wait_for_all([r"^Selk server started listening to port (\d+)",
                                                 r"VEXI server started listening to port (\d+)"] +
                                                [r"^probe: ready"] * bool(hold))[:2]
        sys.path.insert(0, args.selk_dir)
        import selk_client as sc
        selk = int(started.group(1))
        self.input = InputClient(sc, selk) if source == "jsonrpc" else None
        self.control = Peer(sc, selk, "client.control")
        self.lines = []
        if source == "stdin":
            # Outside the scheduler's queue a call that comes as the probe's run begins would be queued
            # behind it (as vexi_probe_cases' step over a console read has it).
            self.wait_echo("echo: waiting")
        self.debugger = Debugger(int(debug.group(1)))
        if source == "jsonrpc":
            check(self.control.call("simulationTime_run", self.control.engine)["code"] == 0)

    def echoed(self):
        return vc.echo_lines("".join(self.held.out))

    def wait_echo(self, line):
        deadline = time.monotonic() + vp.TIMEOUT
        while line not in self.echoed()[len(self.lines):]:
            check(time.monotonic() < deadline, "no %r in %r" % (line, self.echoed()))
            time.sleep(0.01)
        self.lines = self.echoed()[:self.echoed().index(line, len(self.lines)) + 1]

    def type(self, text):
        if self.source == "jsonrpc":
            self.input.type(text)
        else:
            self.held.proc.stdin.write(text)
            self.held.proc.stdin.flush()

    def read_waits(self):
        """Until the program waits in its read: asked for input, or simulated time standing while it runs."""
        if self.source == "jsonrpc":
            self.input.asked()
            return
        deadline = time.monotonic() + vp.TIMEOUT
        while True:
            running, first = self.control.running()
            time.sleep(0.2)
            if running and self.control.running() == (True, first):
                return
            check(time.monotonic() < deadline, "the program does not wait in its read")

    def stopped_within(self, bound):
        """Seconds until simulated time is seen standing still."""
        start = time.monotonic()
        while self.control.running()[0]:
            check(time.monotonic() - start < bound, "still running %.1f s after the answer" % bound)
            time.sleep(0.01)
        return time.monotonic() - start

    def close(self):
        self.held.kill()


# Who stops, resets and runs: (stop, reset, run), each answered 0.
PEERS = {
    "debugger": (lambda c: c.debugger.status(18), lambda c: c.debugger.status(16, vc.u32(0)),
                 lambda c: c.debugger.status(17)),
    "jsonrpc": (lambda c: c.control.call("simulationTime_stop", c.control.engine)["code"],
                lambda c: c.control.call("simulation_reset", c.control.engine, {"allowPartialReset": True})["code"],
                lambda c: c.control.call("simulationTime_run", c.control.engine)["code"]),
}


def runner(console, peer):
    """Who runs after the stop or reset. Single-threaded, a debugger's run executes the model on the
    channel's own thread and is answered only once that run ends: the client runs it there."""
    return PEERS["jsonrpc" if console.single else peer][2]


def idle(console):
    """The waiting read sleeps: a spinning simulation thread takes the whole time."""
    before = vp.cpu_seconds(console.pid)
    time.sleep(IDLE)
    used = vp.cpu_seconds(console.pid) - before
    check(used < IDLE / 2, "%.2f s of CPU time in %.2f s of waiting" % (used, IDLE))


def stop_round(console, peer, char, gap=0.0):
    """The read waits; `gap` seconds later the stop ends its wait at once; `char` typed then waits for
    the run, which reads it. The seconds until the stop showed."""
    stop, run = PEERS[peer][0], runner(console, peer)
    console.read_waits()
    idle(console)
    time.sleep(gap)
    check(stop(console) == 0, "stop refused")
    took = console.stopped_within(BOUND)
    check(console.debugger.mode() == 0, "the debugger reads the target running")
    console.type(char)
    time.sleep(UNREAD)
    check(console.echoed()[len(console.lines):] == [], ("read while stopped", console.echoed()))
    check(run(console) == 0, "run refused")
    console.wait_echo("echo: got " + char)
    return took


def stop_row(console, peer):
    """A character read, then a stopped read."""
    console.read_waits()
    console.type("A")
    console.wait_echo("echo: got A")
    return stop_round(console, peer, "B"), "echo: 3 characters"


def reset_row(console, peer):
    """Reset while the read waits, after a character: the reset has happened once answered (stopped, the
    program at its start), and the next character is read by the new run's first read."""
    reset, run = PEERS[peer][1], runner(console, peer)
    console.read_waits()
    console.type("A")
    console.wait_echo("echo: got A")
    console.read_waits()
    idle(console)
    asked = time.monotonic()
    check(reset(console) == 0, "reset refused")
    took = time.monotonic() - asked
    check(not console.control.running()[0], "running after the reset's answer")
    console.type("Z")
    time.sleep(UNREAD)
    check(console.echoed()[len(console.lines):] == [], ("read by the old run", console.echoed()))
    check(run(console) == 0, "run refused")
    console.wait_echo("echo: waiting")
    console.wait_echo("echo: got Z")
    return took, "echo: 2 characters"


ROWS = [(action, source, peer) for action in ("stop", "reset") for source in ("stdin", "jsonrpc")
        for peer in ("debugger", "jsonrpc")]


def case_console_run_control(args):
    for action, source, peer in ROWS:
        console = Console(args, source)
        try:
            took, last = (stop_row if action == "stop" else reset_row)(console, peer)
            console.type("Y.")
            console.wait_echo("echo: got Y")
            console.wait_echo(last)
            if source == "jsonrpc":
                # Told of the end, the probe's own run after its hold finds the program ended.
                console.held.wait_for(r"^probe: simShutdown")
                console.held.proc.stdin.close()
            code = console.held.proc.wait(timeout=vp.TIMEOUT)
            check(code == 0, "probe ended with %d" % code)
            print("%s by the %s during a read of %s: %.3f s; %s" % (action, peer, source, took, last))
        except BaseException:
            print("row %s %s %s failed" % (action, source, peer))
            raise
        finally:
            console.close()


CASES = {"console-run-control": case_console_run_control}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--mode", choices=sorted(vp.QUEUE_MODES), default="scheduler")
    parser.add_argument("--probe", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--system")
    parser.add_argument("--guest-dir", required=True)
    parser.add_argument("--selk-dir", default=os.path.join(HERE, "..", "selk"))
    parser.add_argument("--row", help="only the rows whose action, source and peer contain this text")
    args = parser.parse_args()
    if args.row:
        ROWS[:] = [row for row in ROWS if args.row in " ".join(row)]
    try:
        return CASES[args.case](args) or 0
    except BaseException as failure:
        if not isinstance(failure, SystemExit) or failure.code not in (0, None):
            vp.print_runs()
        raise


if __name__ == "__main__":
    sys.exit(main())
