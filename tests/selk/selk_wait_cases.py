#!/usr/bin/env python3
"""Peers the simulation thread of a running tolvex_system waits for, and the ways the user ends the run.
While a debugger takes application output and never answers, JSON-RPC clients and a second debugger
are served; and whatever the wait (a client that reads none of its stream's events, that silent
debugger, a client that never answers its synchronous SELK_SHUTDOWN_ENTER event or a
perInstanceExecution_getState of getStateAll, a semihosting read whose input client supplies nothing, a
semihosting read of standard input, a pipe held open with nothing in it),
each stop (SIGTERM, SIGINT, simulation_requestShutdown, VEXI_SHUTDOWN, --timelimit) ends the process
within a few seconds with the status the same stop gives without the wait. A client that answers its
synchronous SELK_SHUTDOWN_ENTER event is served to the end under every stop; silent ones, however many,
are left after one end-of-run grace counted from the stop, or at once at a termination signal during
the end.
Usage: selk_wait_cases.py TOLVEX_SYSTEM CASE --guest-dir DIR [--sanitized]"""
import argparse
import os
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "debug"))
import selk_client as sc  # noqa: E402
import vexi_client as vc  # noqa: E402
from selk_tcp_cases import System, check, expect_ping  # noqa: E402

CPU0 = "component.IoT_Halvane_48.css.cluster.cpu0"
THROTTLING = "exceeds limit 65536, throttling"
# A callback's answer is waited for this long while the run goes on.
CALLBACK_TIMEOUT_MS = 8000
# Liveness bound of a set-up step; not a speed check.
BOUND = 60
# The run's time limit in the --timelimit rows, in seconds.
TIME_LIMIT = 10
DEBUG_SERVER = "REMOTE_CONNECTION.VEXIServer."
DEBUG_PORT_LINE = "VEXI server started listening to port "
# How long a synchronous event of the run's end waits for a silent client, in ms.
END_OF_RUN_GRACE_MS = 2000


class Board:
    """tolvex_system with both servers, the guest given and a fresh debug-interface port."""

    def __init__(self, elf, extra=(), callback_timeout_ms=CALLBACK_TIMEOUT_MS, grace_ms=END_OF_RUN_GRACE_MS,
                 stdin=subprocess.DEVNULL):
        port = vc.free_port()
        params = []
        for setting in ("enable_remote_vexi=1", "listen_address=127.0.0.1", "port=%d" % port, "range=20"):
            params += ["-C", DEBUG_SERVER + setting]
        env = {"SELK_TCP_SEND_BUFFER_LIMIT": "0x10000", "SELK_TCP_SERVER_VERBOSE": "1",
               "SERVER_VEXI_TIMEOUT": str(callback_timeout_ms), "SERVER_VEXI_PRINT_PORT": "1",
               "SELK_END_OF_RUN_GRACE": str(grace_ms)}
        self.started = time.monotonic()
        self.system = System("-S", "-a", elf, *params, *extra, env=env, stdin=stdin)
        self.port = self.system.port
        check(sc.wait_for(lambda: DEBUG_PORT_LINE in self.system.output(), BOUND), self.system.output()[-3000:])
        line = self.system.output().split(DEBUG_PORT_LINE)[1].split()[0]
        self.debug_port = int(line)

    def client(self, name):
        conn = sc.Connection(self.port, timeout=BOUND)
        check(conn.register(name)["code"] == 0)
        return conn


# ---- the waits: each returns once the simulation thread waits for its peer ----

def wait_none(board, guest):
    board.client("client.run").call("simulationTime_run", 0)


def wait_nonreader(board, guest):
    """A client reading none of the events of its stream of cpu0's instructions."""
    silent = board.client("client.silent")
    cpu = silent.call("instanceRegistry_getInstanceInfoByName", 0, {"instName": CPU0})["result"]["instId"]
    source = silent.call("event_getEventSource", cpu, {"name": "INST"})["result"]["evSrcId"]
    check(silent.call("eventStream_create", cpu, {"evSrcId": source, "ecInstId": silent.inst_id})["code"] == 0)
    board.client("client.run").call("simulationTime_run", 0)
    check(sc.wait_for(lambda: THROTTLING in board.system.output(), BOUND), board.system.output()[-3000:])
    guest.keep = silent


def wait_output_debugger(board, guest):
    """A debugger taking application output that never answers its callbacks."""
    guest.keep = vc.start_output_debugger(board.debug_port, None, BOUND)


def shutdown_subscriber(board, name="client.shutdown"):
    """A client with a synchronous stream of SELK_SHUTDOWN_ENTER that will answer none of its events."""
    silent = board.client(name)
    source = silent.call("event_getEventSource", 0, {"name": "SELK_SHUTDOWN_ENTER"})["result"]["evSrcId"]
    created = silent.call("eventStream_create", 0, {"evSrcId": source, "ecInstId": silent.inst_id, "syncEc": True})
    check(created["code"] == 0, created)
    return silent


class ManySubscribers:
    """Clients with synchronous SELK_SHUTDOWN_ENTER streams that never answer them: SILENT_CONNECTIONS
    connections of one instance each, one connection of SHARED_INSTANCES instances each subscribed, and
    one that calls instance_ping without end once its event came."""

    SILENT_CONNECTIONS = 10
    SHARED_INSTANCES = 6

    def __init__(self, board):
        # Subscribed first, its event comes first: its calls are served through the others' waits.
        self.caller = shutdown_subscriber(board, "client.caller")
        self.conns = [shutdown_subscriber(board, "client.shutdown_%d" % index)
                      for index in range(self.SILENT_CONNECTIONS)]
        shared = board.client("client.shared")
        source = shared.call("event_getEventSource", 0, {"name": "SELK_SHUTDOWN_ENTER"})["result"]["evSrcId"]
        for index in range(self.SHARED_INSTANCES):
            if index > 0:
                check(shared.register("client.shared_%d" % index)["code"] == 0)
            created = shared.call("eventStream_create", 0,
                                  {"evSrcId": source, "ecInstId": shared.inst_id, "syncEc": True})
            check(created["code"] == 0, created)
        self.conns.append(shared)
        self.calls = 0
        self.thread = threading.Thread(target=self.call_endlessly, daemon=True)
        self.thread.start()

    def check_served(self, row):
        # The calling client was served while the end waited.
        print("%s: %d calls of the calling client answered" % (row, self.calls))
        check(self.calls > 0, (row, "no call of the calling client answered"))

    def call_endlessly(self):
        try:
            while True:
                _, msg = self.caller.receive()
                if msg.get("method") == "ec_SELK_SHUTDOWN_ENTER":
                    break
            while True:
                self.caller.call("instance_ping", 0, {"payload": "more"})
                self.calls += 1
        except Exception:
            pass


def wait_shutdown_event_many(board, guest):
    """Many clients that never answer their synchronous SELK_SHUTDOWN_ENTER events, one of them calling
    without end meanwhile: the end waits for all of them together one grace."""
    guest.keep = ManySubscribers(board)
    guest.after = guest.keep.check_served
    guest.grace = END_OF_RUN_GRACE_MS / 1000.0
    guest.bound = guest.grace + 1
    board.client("client.run").call("simulationTime_run", 0)


def wait_shutdown_event(board, guest):
    """The wait begins with the end of the run: set up here, it is under way after the stop; the client
    is left after the grace."""
    guest.keep = shutdown_subscriber(board)
    guest.grace = END_OF_RUN_GRACE_MS / 1000.0
    board.client("client.run").call("simulationTime_run", 0)


class AnsweringSubscriber:
    """A client with a synchronous stream of SELK_SHUTDOWN_ENTER and one of SELK_SHUTDOWN_LEAVE: on ENTER
    it calls instance_ping and simulationTime_get, then answers the event."""

    def __init__(self, board, name="client.answering"):
        self.conn = board.client(name)
        self.name = name
        for source_name, sync in (("SELK_SHUTDOWN_ENTER", True), ("SELK_SHUTDOWN_LEAVE", False)):
            source = self.conn.call("event_getEventSource", 0, {"name": source_name})["result"]["evSrcId"]
            params = {"evSrcId": source, "ecInstId": self.conn.inst_id}
            if sync:
                params["syncEc"] = True
            created = self.conn.call("eventStream_create", 0, params)
            check(created["code"] == 0, created)
        self.seen = {"calls": 0, "failed": []}
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def on_enter(self, msg):
        self.seen["ping"] = self.conn.call("instance_ping", 0, {"payload": "last"})
        self.seen["time"] = self.conn.call("simulationTime_get", 0, {})
        self.conn.respond(msg, None)

    def serve(self):
        try:
            while True:
                _, msg = self.conn.receive()
                method = msg.get("method")
                if method == "ec_SELK_SHUTDOWN_ENTER":
                    self.seen["enter"] = time.monotonic()
                    self.on_enter(msg)
                elif method == "ec_SELK_SHUTDOWN_LEAVE":
                    self.seen["leave"] = time.monotonic()
                    return
        except Exception as error:
            self.seen["error"] = repr(error)

    def check_served(self, row):
        self.thread.join(BOUND)
        ping, time_got = self.seen.get("ping"), self.seen.get("time")
        check(ping is not None and ping["code"] == 0 and ping["result"] == "last", (row, self.seen))
        check(time_got is not None and time_got["code"] == 0, (row, self.seen))
        check(self.seen.get("leave"), (row, "no SELK_SHUTDOWN_LEAVE", self.seen))


def wait_shutdown_answered(board, guest):
    """A client that answers its synchronous SELK_SHUTDOWN_ENTER event after calls of its own."""
    guest.keep = AnsweringSubscriber(board)
    guest.after = guest.keep.check_served
    board.client("client.run").call("simulationTime_run", 0)


def wait_semihosting_read(board, guest):
    """A client subscribed to cpu0's semihosting input requests that supplies nothing: the guest's read
    waits for it."""
    silent = board.client("client.input")
    cpu = silent.call("instanceRegistry_getInstanceInfoByName", 0, {"instName": CPU0})["result"]["instId"]
    source = silent.call("event_getEventSource", cpu, {"name": "SELK_SEMIHOSTING_INPUT_REQUEST"})
    created = silent.call("eventStream_create", cpu, {"evSrcId": source["result"]["evSrcId"],
                                                      "ecInstId": silent.inst_id})
    check(created["code"] == 0, created)
    board.client("client.run").call("simulationTime_run", 0)
    while True:
        _, msg = silent.receive()
        if msg.get("method") == "ec_SELK_SEMIHOSTING_INPUT_REQUEST":
            break
    guest.keep = silent


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wait_stdin_read(board, guest):
    """The guest reads its standard input, a pipe held open with nothing in it. While the read waits the
    simulation stands, sleeping, and both servers answer: a registered client's call, a client that
    registers then, a debugger's register read."""
    run = board.client("client.run")
    check(run.call("simulationTime_run", 0)["code"] == 0)

    def ticks():
        """Simulated time while the simulation runs, else None."""
        got = run.call("simulationTime_get", 0, {})
        check(got["code"] == 0, got)
        return got["result"]["ticks"] if got["result"]["running"] else None

    def standing():
        first = ticks()
        time.sleep(0.2)
        return first is not None and ticks() == first > 0

    # Time stands once the guest has started and its read waits (its output may be cut by the server's
    # trace).
    check(sc.wait_for(standing, BOUND), "simulated time still moves")
    before = cpu_seconds(board.system.process.pid)
    time.sleep(1)
    idle = cpu_seconds(board.system.process.pid) - before
    check(idle < 0.5, "%.2f s of CPU time in 1 s of waiting" % idle)
    late = board.client("client.late")
    expect_ping(late)
    broker, cpu0 = vc.find_cpu0(board.debug_port)
    debugger = vc.Channel(board.debug_port)
    debugger.bind(cpu0)
    debugger.handshake("7.2")
    numbers = sorted(vc.read_register_map(debugger).values())[:8]
    check(len(vc.read_registers(debugger, numbers)) == len(numbers), "register read")
    check(standing(), "the read no longer waits")
    print("stdin read: %.2f s CPU in 1 s of waiting; a client's call, a new client and a debugger's read answered"
          % idle)
    guest.keep = (run, late, broker, debugger)
    guest.within = 1.0


def wait_get_state_all(board, guest):
    """perInstanceExecution_getStateAll asks every instance, a client's among them that never answers."""
    silent = board.client("client.state")
    asking = board.client("client.asking")
    asking.request("perInstanceExecution_getStateAll", 0, {})
    while True:
        _, msg = silent.receive()
        if msg["kind"] == "request" and msg["method"] == "perInstanceExecution_getState":
            break
    guest.keep = (silent, asking)


WAITS = {"none": wait_none, "nonreader": wait_nonreader, "output_debugger": wait_output_debugger,
         "shutdown_event": wait_shutdown_event, "shutdown_event_many": wait_shutdown_event_many,
         "get_state_all": wait_get_state_all,
         "shutdown_answered": wait_shutdown_answered, "semihosting_read": wait_semihosting_read,
         "stdin_read": wait_stdin_read}
# The guest of each wait; the ticker by default.
WAIT_GUESTS = {"semihosting_read": "echo.elf", "stdin_read": "echo.elf"}
# The standard input of each wait: /dev/null by default.
WAIT_STDIN = {"stdin_read": subprocess.PIPE}


# ---- the stops: each ends the run of a board whose wait is under way ----

def stop_sigterm(board):
    board.system.process.terminate()


def stop_sigint(board):
    board.system.process.send_signal(signal.SIGINT)


def stop_shutdown_call(board):
    control = board.client("client.control")
    msg = control.call("simulation_requestShutdown", 0, {})
    check(msg["code"] == 0, msg)


def stop_vexi_shutdown(board):
    broker, _ = vc.list_targets(board.debug_port)
    broker.send(vc.u32(vc.SEQUENCE, broker.seq + 1, vc.CALL, 161, 1))
    board.keep_broker = broker


def stop_time_limit(board):
    """The limit given at the start ends the run by itself."""


STOPS = {"sigterm": stop_sigterm, "sigint": stop_sigint, "shutdown_call": stop_shutdown_call,
         "vexi_shutdown": stop_vexi_shutdown, "timelimit": stop_time_limit}
# The status each stop gives the process.
STATUS = {"sigterm": 6, "sigint": 0, "shutdown_call": 0, "vexi_shutdown": 0, "timelimit": 0}


class Guest:
    keep = None
    # What is checked once the process has ended.
    after = None
    # How long the run's end waits for the wait's client.
    grace = 0.0
    # The process ends within this many seconds of the stop; None: a few seconds after the grace.
    bound = None
    # Where set, the bound in seconds on the end after a stop (ten times that on a sanitized build).
    within = None


def run_row(args, wait, stop):
    extra = ["--timelimit", str(TIME_LIMIT)] if stop == "timelimit" else []
    board = Board(os.path.join(args.guest_dir, WAIT_GUESTS.get(wait, "ticker_semihosting.elf")), extra,
                  stdin=WAIT_STDIN.get(wait, subprocess.DEVNULL))
    guest = Guest()
    try:
        WAITS[wait](board, guest)
        if stop == "timelimit":
            check(time.monotonic() - board.started < TIME_LIMIT, "the wait began after the time limit")
            asked = board.started + TIME_LIMIT
        else:
            asked = time.monotonic()
        STOPS[stop](board)
        bound = (60 if args.sanitized else 5) + guest.grace
        strict = guest.bound is not None and not args.sanitized
        try:
            status = board.system.process.wait(max(asked + bound - time.monotonic(), 1))
        except Exception:
            raise AssertionError("%s x %s: still running %d s after the stop" % (wait, stop, bound))
        took = time.monotonic() - asked
        print("%s x %s: status %d, %.2f s after the stop" % (wait, stop, status, took))
        check(status == STATUS[stop], "%s x %s: status %d" % (wait, stop, status))
        check(not strict or took <= guest.bound, "%s x %s: ended %.1f s after the stop" % (wait, stop, took))
        # A client left after the grace was waited for, not dropped at the stop.
        check(took >= guest.grace * 0.9, "%s x %s: ended %.1f s after the stop, within the grace" % (wait, stop, took))
        if guest.within is not None:
            within = guest.within * (10 if args.sanitized else 1)
            check(took <= within, "%s x %s: ended %.2f s after the stop, not within %.1f s" % (wait, stop, took, within))
        if guest.after is not None:
            guest.after("%s x %s" % (wait, stop))
    except Exception:
        sys.stderr.write(board.system.output()[-6000:])
        raise
    finally:
        board.system.stop()


def case_stops(args):
    """Every stop ends the process at once while the wait is under way."""
    for stop in STOPS:
        run_row(args, args.wait, stop)


def case_output_debugger_beside_others(args):
    """While the simulation thread waits for a debugger that takes application output and never
    answers, JSON-RPC clients and a second debugger are served."""
    # The callback's answer would be waited for far longer than the case takes.
    board = Board(os.path.join(args.guest_dir, "ticker_semihosting.elf"), callback_timeout_ms=600000)
    try:
        guest = Guest()
        wait_output_debugger(board, guest)
        output = guest.keep[2]
        reader = board.client("client.reader")
        for _ in range(4):
            expect_ping(reader)
        broker, cpu0 = vc.find_cpu0(board.debug_port)
        second = vc.Channel(board.debug_port)
        second.bind(cpu0)
        second.handshake("7.2")
        numbers = sorted(vc.read_register_map(second).values())[:8]
        check(len(vc.read_registers(second, numbers)) == len(numbers), "register read")
        expect_ping(reader)
        # All of it while the first callback was still unanswered.
        check(output.output.count(b"\n") <= 1, output.output)
    except Exception:
        sys.stderr.write(board.system.output()[-6000:])
        raise
    finally:
        board.system.stop()


def sigterm_while_shutdown_event_waits(args, elf, stopped, grace_ms=END_OF_RUN_GRACE_MS):
    """Runs the guest with a client that never answers its synchronous SELK_SHUTDOWN_ENTER event; once
    the event came (the run ended by itself, or by a first SIGTERM when `stopped`) and the process waits
    for its answer, SIGTERM ends the process at once."""
    board = Board(os.path.join(args.guest_dir, elf), grace_ms=grace_ms)
    try:
        silent = shutdown_subscriber(board)
        board.client("client.run").call("simulationTime_run", 0)
        if stopped:
            board.system.process.terminate()
        while True:
            _, msg = silent.receive()
            if msg["kind"] == "request" and msg["method"] == "ec_SELK_SHUTDOWN_ENTER":
                break
        check(board.system.process.poll() is None, "the process did not wait for the event's answer")
        asked = time.monotonic()
        board.system.process.terminate()
        bound = 60 if args.sanitized else 5
        try:
            status = board.system.process.wait(bound)
        except Exception:
            raise AssertionError("still running %d s after SIGTERM" % bound)
        print("status %d, %.1f s after SIGTERM" % (status, time.monotonic() - asked))
        check(status == STATUS["sigterm"], status)
    except Exception:
        sys.stderr.write(board.system.output()[-6000:])
        raise
    finally:
        board.system.stop()


def case_shutdown_event_after_the_end(args):
    """The guest ends by itself and the client never answers its synchronous SELK_SHUTDOWN_ENTER event:
    the process waits for it, as the run is over but not ended by the user; SIGTERM ends the wait."""
    sigterm_while_shutdown_event_waits(args, "hello.elf", False)


def case_second_signal(args):
    """While the end of a run stopped by SIGTERM waits for a client that never answers its synchronous
    SELK_SHUTDOWN_ENTER event, a second SIGTERM ends the process at once, long before the grace."""
    sigterm_while_shutdown_event_waits(args, "ticker_semihosting.elf", True, grace_ms=600000)


# What begins the end, then a termination signal while the end waits for its silent clients: the
# program's own end (the guest given), a shutdown call, the time limit.
FIRST_STOPS = {"program_end": "hello.elf", "shutdown_call": "ticker_semihosting.elf",
               "timelimit": "ticker_semihosting.elf"}
LATE_SIGNALS = {"sigterm": stop_sigterm, "sigint": stop_sigint}
# The limit of the time-limit rows; the clients subscribe well before it.
SHORT_TIME_LIMIT = 4
# Silent clients of the rows: the end would wait for them one after another.
LATE_SUBSCRIBERS = 3


def case_signal_during_end(args):
    """A run whose end has begun (the program ended, simulation_requestShutdown, --timelimit) waits for
    clients that never answer their synchronous SELK_SHUTDOWN_ENTER events, with a grace far longer than
    the case: one SIGTERM or SIGINT then ends the process within a second, with the signal's status."""
    for first, elf in FIRST_STOPS.items():
        for signal_name, send in LATE_SIGNALS.items():
            row = "%s then %s" % (first, signal_name)
            extra = ["--timelimit", str(SHORT_TIME_LIMIT)] if first == "timelimit" else []
            board = Board(os.path.join(args.guest_dir, elf), extra, grace_ms=600000)
            try:
                silent = [shutdown_subscriber(board, "client.shutdown_%d" % index)
                          for index in range(LATE_SUBSCRIBERS)]
                board.client("client.run").call("simulationTime_run", 0)
                if first != "program_end":
                    STOPS[first](board)
                while True:
                    _, msg = silent[0].receive()
                    if msg["kind"] == "request" and msg["method"] == "ec_SELK_SHUTDOWN_ENTER":
                        break
                check(board.system.process.poll() is None, (row, "the process did not wait for the answer"))
                asked = time.monotonic()
                send(board)
                bound = 60 if args.sanitized else 1
                try:
                    status = board.system.process.wait(bound)
                except Exception:
                    raise AssertionError("%s: still running %d s after the signal" % (row, bound))
                print("%s: status %d, %.2f s after the signal" % (row, status, time.monotonic() - asked))
                check(status == STATUS[signal_name], (row, status))
            except Exception:
                sys.stderr.write(board.system.output()[-6000:])
                raise
            finally:
                board.system.stop()


class TimedSubscriber(AnsweringSubscriber):
    """An answering subscriber that on ENTER calls instance_ping for `need` seconds, then answers; with
    `need` None it never answers and calls without end."""

    def __init__(self, board, name, need):
        self.need = need
        AnsweringSubscriber.__init__(self, board, name)

    def on_enter(self, msg):
        while self.need is None or time.monotonic() - self.seen["enter"] < self.need:
            pong = self.conn.call("instance_ping", 0, {"payload": "during"})
            if pong["code"] != 0 or pong["result"] != "during":
                self.seen["failed"].append(pong)
            self.seen["calls"] += 1
        self.conn.respond(msg, None)
        self.seen["answered"] = time.monotonic()


# The end's synchronous events to many subscribers: whether one, subscribed first, calls without end during
# its event and never answers; how many answer after calls of their own, and for how long each calls.
TOGETHER_ROWS = {"behind_an_endless_caller": (True, 5, 1.0), "slow_answerers": (False, 6, 1.5)}
TOGETHER_STOPS = ("shutdown_call", "sigterm")
TOGETHER_GRACE_MS = 4000


def case_shutdown_events_together(args):
    """The end sends SELK_SHUTDOWN_ENTER to every subscriber at its beginning, before it waits for any
    answer, and serves them all together within its one grace: each gets its event at once, its calls are
    answered, its answer taken and SELK_SHUTDOWN_LEAVE delivered; the endless caller is served and left
    after the grace, answering subscribers alone end the run once the slowest has answered."""
    slow = 5 if args.sanitized else 1
    grace_ms = TOGETHER_GRACE_MS * slow
    grace = grace_ms / 1000.0
    for row, (endless, answering, need) in TOGETHER_ROWS.items():
        for stop in TOGETHER_STOPS:
            name = "%s x %s" % (row, stop)
            board = Board(os.path.join(args.guest_dir, "ticker_semihosting.elf"), grace_ms=grace_ms)
            try:
                subscribers = [TimedSubscriber(board, "client.endless", None)] if endless else []
                subscribers += [TimedSubscriber(board, "client.answering_%d" % index, need * slow)
                                for index in range(answering)]
                board.client("client.run").call("simulationTime_run", 0)
                asked = time.monotonic()
                STOPS[stop](board)
                try:
                    status = board.system.process.wait(grace + 60)
                except Exception:
                    raise AssertionError("%s: still running %.0f s after the stop" % (name, grace + 60))
                took = time.monotonic() - asked
                for subscriber in subscribers:
                    subscriber.thread.join(BOUND)
                check(status == STATUS[stop], (name, status))
                enters = [subscriber.seen.get("enter", asked + 1000) - asked for subscriber in subscribers]
                print("%s: status %d, ended %.2f s after the stop; ENTER %s s after it" %
                      (name, status, took, ", ".join("%.2f" % enter for enter in enters)))
                for subscriber, enter in zip(subscribers, enters):
                    seen = subscriber.seen
                    # At the end's beginning, not once the subscribers before it have answered.
                    check(enter <= 0.5 * slow, (name, subscriber.name, "ENTER %.2f s after the stop" % enter))
                    check(seen["calls"] > 0 and not seen["failed"], (name, subscriber.name, seen))
                    if subscriber.need is None:
                        continue
                    check("error" not in seen and "answered" in seen, (name, subscriber.name, seen))
                    check(seen["answered"] - asked < grace, (name, subscriber.name, "answered after the grace"))
                    check("leave" in seen, (name, subscriber.name, "no SELK_SHUTDOWN_LEAVE", seen))
                if endless:
                    check(took >= grace * 0.9, (name, "ended %.2f s after the stop, within the grace" % took))
                else:
                    # Waited for together: about the slowest one's time, not the sum of them; every answer
                    # was taken.
                    check(took < grace, (name, "ended %.2f s after the stop" % took))
                    output = board.system.output()
                    for text in ("Connection lost while waiting for a response", "but no such request is waiting"):
                        check(text not in output, (name, text, output[-3000:]))
            except Exception:
                sys.stderr.write(board.system.output()[-6000:])
                raise
            finally:
                board.system.stop()


CASES = {"stops": case_stops, "signal_during_end": case_signal_during_end, "second_signal": case_second_signal,
         "output_debugger_beside_others": case_output_debugger_beside_others,
         "shutdown_event_after_the_end": case_shutdown_event_after_the_end,
         "shutdown_events_together": case_shutdown_events_together}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("system")
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--wait", choices=sorted(WAITS))
    parser.add_argument("--guest-dir", required=True)
    parser.add_argument("--sanitized", action="store_true", help="longer bounds")
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.guest_dir, "ticker_semihosting.elf")):
        print("SKIP: no guest program")
        return
    CASES[args.case](args)
    print("PASS")


if __name__ == "__main__":
    main()
