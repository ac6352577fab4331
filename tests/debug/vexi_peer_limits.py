#!/usr/bin/env python3
"""The debug-interface server at its limits, on the board, with the clients of vexi_client.py.

    vexi_peer_limits.py descriptors --system tolvex_system --elf debugee.elf --limit 256 --connections 400
    vexi_peer_limits.py idle --system tolvex_system --elf debugee.elf
    vexi_peer_limits.py default-limit --system tolvex_system --elf debugee.elf
    vexi_peer_limits.py terminal-pending --system tolvex_system --elf debugee.elf --limit 128
    vexi_peer_limits.py all-servers --system tolvex_system --elf debugee.elf --limit 256
    vexi_peer_limits.py oldest-first --system tolvex_system --elf debugee.elf --limit 128
"""
import argparse
import contextlib
import errno
import os
import re
import resource
import select
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

import vexi_client as vc

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "selk"))
import selk_client as sc  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net", "usernet_peer"))
from usernet_runs import thread_cpu_times  # noqa: E402

REFUSAL = 123457
MAX_CHANNELS = 1023
# How long the server keeps a fresh connection's place before a newcomer may take it (seconds).
GRACE = 3.0


@contextlib.contextmanager
def descriptor_limit(soft):
    """Programs started meanwhile inherit this soft limit on descriptors; this process keeps its own."""
    saved = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft, saved[1]))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, saved)


def room_for(count):
    """Raises this process's own soft limit to hold `count` more sockets; False when it cannot."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = count + 256
    if soft >= wanted:
        return True
    if hard != resource.RLIM_INFINITY and hard < wanted:
        return False
    resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))
    return True


def open_raw(port):
    """A connection and its first frame's words: (socket, word, channel id)."""
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    head = b""
    while len(head) < 12:
        chunk = s.recv(12 - len(head))
        if not chunk:
            raise AssertionError("closed before greeting or refusal (%d bytes)" % len(head))
        head += chunk
    length, word, ident = struct.unpack("<III", head)
    assert length == 8, length
    return s, word, ident


def bind_raw(s):
    """Binds a raw connection to the broker's channel and reads the answer."""
    name = vc.BROKER.encode() + b"\0"
    s.sendall(vc.u32(len(name) + 4, 7) + name)
    answer = b""
    while len(answer) < 12:
        chunk = s.recv(12 - len(answer))
        assert chunk, "closed while binding"
        answer += chunk
    assert answer == vc.u32(8, 7, 0), answer


def closed_by_server(s):
    s.settimeout(30)
    try:
        return s.recv(1) == b""
    except ConnectionResetError:
        return True


def busiest_thread(pid, seconds, during=None):
    """The largest CPU time a thread used over `seconds`, while `during` runs (if given)."""
    before = thread_cpu_times(pid)
    end = time.monotonic() + seconds
    if during:
        during()
    time.sleep(max(0.0, end - time.monotonic()))
    after = thread_cpu_times(pid)
    return max(after[t] - before.get(t, 0.0) for t in after)


@contextlib.contextmanager
def board_at(args, limit, err):
    """The board started under a descriptor limit, its standard error into `err` and shown when the
    case fails; killed at the end."""
    with descriptor_limit(limit):
        proc, port = vc.start_board(args.system, args.elf, stderr=err)
    try:
        yield proc, port
    except BaseException:
        # The server's own words show why (a report, an exit).
        err.seek(0)
        sys.stderr.write(err.read()[-4000:])
        raise
    finally:
        proc.kill()
        proc.wait()


def served_debugger(port):
    """A debugger lists the targets on the broker, binds cpu0 and reads its register map."""
    broker, cpu0 = vc.find_cpu0(port)
    cpu = vc.Channel(port)
    cpu.bind(cpu0)
    cpu.handshake("7.2")
    assert "pc" in vc.read_register_map(cpu)
    return broker, cpu


def descriptors(args):
    """More connections than descriptors: the clients beyond are refused, the limit is said once, no
    thread spins, and a debugger is served again once descriptors come back."""
    if args.sanitized:
        # Their check of an object's dynamic type opens a pipe; at the limit it fails and reports.
        print("skipped: the sanitizers need a free descriptor of their own")
        return vc.SKIP
    if not room_for(args.connections):
        print("skipped: cannot raise this process's descriptor limit")
        return vc.SKIP
    err = tempfile.TemporaryFile(mode="w+")
    greeted, refused = [], 0
    with board_at(args, args.limit, err) as (proc, port):
        for _ in range(args.connections):
            s, word, _ident = open_raw(port)
            if word == vc.GREETING:
                # Bound channels keep their descriptors; unbound ones would make room for newcomers.
                bind_raw(s)
                greeted.append(s)
                continue
            assert word == REFUSAL, word
            assert closed_by_server(s)
            s.close()
            refused += 1
        assert greeted and refused, (len(greeted), refused)

        def refused_at_the_limit():
            for _ in range(20):
                s, word, _ident = open_raw(port)
                assert word == REFUSAL and closed_by_server(s), word
                s.close()
                time.sleep(0.25)

        # Generous: a spinning thread uses the whole 10 s.
        busiest = busiest_thread(proc.pid, 10, refused_at_the_limit)
        assert busiest < 2.0, "a thread used %.1f s of CPU in 10 s at the limit" % busiest
        for s in greeted:
            s.close()
        deadline = time.monotonic() + 60
        while True:
            try:
                served_debugger(port)
                break
            except AssertionError as failure:
                # The closed channels may not all be dropped yet.
                assert time.monotonic() < deadline, \
                    "no debugger served after the descriptors came back (%d descriptors open): %r" % (
                        len(os.listdir("/proc/%d/fd" % proc.pid)), failure)
                time.sleep(0.2)
    err.seek(0)
    said = [line for line in err.read().splitlines() if "Out of file descriptors" in line]
    assert len(said) == 1, said
    assert "(limit %d)" % args.limit in said[0], said
    print("descriptor limit %d passed: %d greeted, %d refused, busiest thread %.2f s in 10 s" %
          (args.limit, len(greeted), refused, busiest))
    return 0


def idle(args):
    """Connections that never send anything take every channel place; past their grace, a debugger still
    binds and is served, and the idle connections silent for longest make room for it."""
    if not room_for(MAX_CHANNELS + 64):
        print("skipped: cannot raise this process's descriptor limit")
        return vc.SKIP
    proc, port = vc.start_board(args.system, args.elf)
    try:
        idlers = []
        for i in range(MAX_CHANNELS):
            s, word, _ident = open_raw(port)
            assert word == vc.GREETING, (i, word)
            idlers.append(s)
        time.sleep(GRACE + 0.5)
        broker, cpu = served_debugger(port)
        # Two newcomers (the broker's and the core's channels) took the places of the two oldest.
        assert closed_by_server(idlers[0]) and closed_by_server(idlers[1])
        idlers[2].setblocking(False)
        try:
            idlers[2].recv(1)
            raise AssertionError("the third idle connection was closed or spoken to")
        except BlockingIOError:
            pass
        assert cpu.status(cpu.call(200)) == 2
    finally:
        proc.kill()
        proc.wait()
    print("idle connections passed")
    return 0


def default_limit(args):
    """At the usual limit of 1024 descriptors, more idle connections than descriptors: each newcomer is
    greeted in the place of the silent connection that came first, at any age, a debugger still binds
    and reads registers, and bound channels keep their descriptors."""
    if args.sanitized:
        print("skipped: the sanitizers need a free descriptor of their own")
        return vc.SKIP
    count = 1100
    if not room_for(count + 200):
        print("skipped: cannot raise this process's descriptor limit")
        return vc.SKIP
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < 1024:
        print("skipped: the hard descriptor limit is below 1024")
        return vc.SKIP
    err = tempfile.TemporaryFile(mode="w+")
    with board_at(args, 1024, err) as (proc, port):
        idlers = []
        while True:
            s, word, _ident = open_raw(port)
            # Silent connections are never refused for one another: the first gives way once full.
            assert word == vc.GREETING, (len(idlers), word)
            idlers.append(s)
            if select.select([idlers[0]], [], [], 0)[0]:
                break
            assert len(idlers) < count, "no descriptor limit reached"
        for i in range(count - len(idlers)):
            s, word, _ident = open_raw(port)
            assert word == vc.GREETING, (i, word)
            idlers.append(s)
        # Past the descriptors, the oldest idle connections made room.
        assert closed_by_server(idlers[0])
        broker, cpu = served_debugger(port)
        more = []
        for i in range(100):
            s, word, _ident = open_raw(port)
            assert word == vc.GREETING, (i, word)
            more.append(s)
        # The bound channels kept theirs.
        assert cpu.status(cpu.call(200)) == 2
        assert "pc" in vc.read_register_map(cpu)
    print("default descriptor limit passed")
    return 0


SELK_LINE = re.compile(r"^Selk server started listening to port (\d+)$", re.M)
VEXI_LINE = re.compile(r"VEXI server started listening to port (\d+)")
TERMINAL_LINE = re.compile(r"^terminal_0: Listening for serial connection on port (\d+)$", re.M)
OTHER_TERMINALS = ["css.terminal_1"] + ["soc.terminal_%d" % i for i in range(2, 6)]
SELK_CONNECT = b"CONNECT / SelkRpc/1.0\r\nSupported-Formats: SelkU64Json\r\n\r\n"
SELK_ACCEPTED = b"SelkRpc/1.0 200 OK"
# What a client of a full process may wait for its answer: generous, not a speed check.
ANSWER_BOUND = 10


class Servers:
    """The board with the debug-interface server, the JSON-RPC server and UART0's terminal, started
    under a descriptor limit; its output is collected as it comes."""

    def __init__(self, args, limit):
        first = vc.free_port()
        command = [args.system, "-S", "-p", "-a", args.elf,
                   "-C", "REMOTE_CONNECTION.VEXIServer.enable_remote_vexi=1",
                   "-C", "REMOTE_CONNECTION.VEXIServer.listen_address=127.0.0.1",
                   "-C", "REMOTE_CONNECTION.VEXIServer.port=%d" % vc.free_port(),
                   "-C", "REMOTE_CONNECTION.VEXIServer.range=20",
                   "-I", "--selk-port-range", "%d:%d" % (first, min(first + 15, 65535)),
                   "-C", "IoT_Halvane_48.disable_visualisation=1",
                   "-C", "css.terminal_0.start_telnet=0", "-C", "css.terminal_0.start_port=0",
                   "-C", "css.terminal_0.mode=raw"]
        for terminal in OTHER_TERMINALS:
            command += ["-C", terminal + ".start_telnet=0", "-C", terminal + ".start_port=0",
                        "-C", terminal + ".quiet=1"]
        env = dict(os.environ, QZ_SCX_DISABLE_BANNER="1")
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        self.lines = []
        self.lock = threading.Lock()
        with descriptor_limit(limit):
            self.proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.STDOUT, env=env, text=True, errors="replace")
        threading.Thread(target=self._read, daemon=True).start()
        deadline = time.monotonic() + 60
        while True:
            text = self.output()
            found = [VEXI_LINE.search(text), SELK_LINE.search(text), TERMINAL_LINE.search(text)]
            if all(found):
                self.vexi, self.selk, self.terminal = (int(f.group(1)) for f in found)
                return
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise AssertionError("the servers did not all start:\n" + text[-4000:])
            time.sleep(0.1)

    def _read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.lines.append(line)

    def output(self):
        with self.lock:
            return "".join(self.lines)

    def descriptors(self):
        return len(os.listdir("/proc/%d/fd" % self.proc.pid))

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def fill_debug_server(servers, limit):
    """Idle debug-interface connections until the process is out of descriptors: newcomers are then
    refused while every place is within its grace (or, past it, the oldest closed to make room), so the
    process stays full."""
    idlers = []
    while True:
        s, word, _ident = open_raw(servers.vexi)
        if word == REFUSAL:
            return idlers
        assert word == vc.GREETING, word
        idlers.append(s)
        # The oldest is the one silent for longest; it is closed as a newcomer is greeted.
        if select.select([idlers[0]], [], [], 0)[0]:
            assert closed_by_server(idlers[0])
            return idlers[1:]
        assert len(idlers) < 4 * limit, "no descriptor limit reached"


def connect_or_reset(port):
    """A connection, or "reset" when the server refused it before connect returned."""
    try:
        return socket.create_connection(("127.0.0.1", port), timeout=60)
    except ConnectionResetError:
        return "reset"


def answered(s, seconds):
    """What a client heard within `seconds`: "data", "closed", "reset" or None (nothing)."""
    ready, _, _ = select.select([s], [], [], seconds)
    if not ready:
        return None
    try:
        return "data" if s.recv(64) else "closed"
    except ConnectionResetError:
        return "reset"


def fill_with_bound(servers, limit):
    """Bound debug-interface channels until a newcomer is refused: no connection may give way."""
    held = []
    while True:
        s, word, _ident = open_raw(servers.vexi)
        if word == REFUSAL:
            assert closed_by_server(s)
            s.close()
            return held
        assert word == vc.GREETING, word
        bind_raw(s)
        held.append(s)
        assert len(held) < 4 * limit, "no descriptor limit reached"


def terminal_pending(args):
    """Out of descriptors, with a client of UART0's terminal pending, and no thread of the process spins:
    beside silent debug-interface connections, the first of them gives way and the client is served;
    beside bound ones only, nothing gives way and the client is refused."""
    if args.sanitized:
        print("skipped: the sanitizers need a free descriptor of their own")
        return vc.SKIP
    if not room_for(4 * args.limit):
        print("skipped: cannot raise this process's descriptor limit")
        return vc.SKIP
    said = []
    for kind in ("silent", "bound"):
        servers = Servers(args, args.limit)
        try:
            held = fill_debug_server(servers, args.limit) if kind == "silent" else fill_with_bound(servers, args.limit)
            client = connect_or_reset(servers.terminal)
            # A thread that polls the pending client's listener without end uses the whole 5 s; the
            # terminal's passes with a client, 500 microseconds each, use up to about 0.3 s.
            busiest = busiest_thread(servers.proc.pid, 5)
            assert busiest < 1.0, "%s: a thread used %.2f s of CPU in 5 s with a terminal client pending" % (
                kind, busiest)
            if kind == "silent":
                assert client != "reset" and answered(client, 1) is None, "the terminal's client was refused"
                assert closed_by_server(held[0]), "the first silent connection kept its place"
            else:
                assert client == "reset" or answered(client, ANSWER_BOUND) == "reset", \
                    "the terminal's client was not refused"
                for _ in range(3):
                    again = connect_or_reset(servers.terminal)
                    if again != "reset":
                        assert answered(again, ANSWER_BOUND) == "reset", "a later client of the terminal was not refused"
                        again.close()
            said.append("%s: busiest thread %.2f s in 5 s" % (kind, busiest))
            del held
        except BaseException:
            sys.stderr.write(servers.output()[-4000:])
            raise
        finally:
            servers.stop()
    print("terminal client pending at descriptor limit %d passed: %s" % (args.limit, "; ".join(said)))
    return 0


# Probes' connections stay open: one closed would give its descriptor back to the process.
kept = []


def probe_debug(servers):
    s = connect_or_reset(servers.vexi)
    if s == "reset":
        return s
    kept.append(s)
    s.settimeout(ANSWER_BOUND)
    try:
        head = b""
        while len(head) < 12:
            chunk = s.recv(12 - len(head))
            if not chunk:
                return "closed"
            head += chunk
    except socket.timeout:
        return None
    except ConnectionResetError:
        return "reset"
    _length, word, _ident = struct.unpack("<III", head)
    assert word in (vc.GREETING, REFUSAL), word
    return "served" if word == vc.GREETING else "refused"


def probe_selk(servers):
    s = connect_or_reset(servers.selk)
    if s == "reset":
        return s
    kept.append(s)
    try:
        s.sendall(SELK_CONNECT)
    except (BrokenPipeError, ConnectionResetError):
        return "reset"
    ready, _, _ = select.select([s], [], [], ANSWER_BOUND)
    if not ready:
        return None
    try:
        data = s.recv(4096)
    except ConnectionResetError:
        return "reset"
    if not data:
        return "closed"
    assert data.startswith(SELK_ACCEPTED), data
    return "served"


def probe_terminal(servers, current):
    """A new client of the terminal: refused (reset), or served: it replaced the terminal's client,
    which was closed, or the terminal had none and the new one hears nothing. The client served is
    the current one afterwards."""
    s = connect_or_reset(servers.terminal)
    if s == "reset":
        return s
    kept.append(s)
    watched = [s] + ([current[0]] if current[0] is not None else [])
    ready, _, _ = select.select(watched, [], [], ANSWER_BOUND)
    if s in ready:
        heard = answered(s, 0)
        if heard != "data":
            return heard
    if current[0] is None and not ready:
        current[0] = s
        return "served"
    if current[0] in ready and answered(current[0], 0) in ("closed", "reset"):
        current[0] = s
        return "served"
    return None


def cannot_fill(args):
    """True, with the reason said, where this run cannot fill all the servers' descriptors."""
    if args.sanitized:
        print("skipped: the sanitizers need a free descriptor of their own")
        return True
    if not room_for(4 * args.limit + 100):
        print("skipped: cannot raise this process's descriptor limit")
        return True
    return False


def all_servers(args):
    """The debug-interface server, the JSON-RPC server and UART0's terminal all at the descriptor limit
    at once: every new client of each is refused or served within a generous bound, and no thread
    spins."""
    if cannot_fill(args):
        return vc.SKIP
    servers = Servers(args, args.limit)
    heard = {"debug": [], "selk": [], "terminal": []}
    try:
        # No client of the terminal yet: its first comes when descriptors have run out.
        current = [None]
        selk = []
        for _ in range(args.limit // 4):
            s = socket.create_connection(("127.0.0.1", servers.selk), timeout=60)
            s.sendall(SELK_CONNECT)
            assert answered(s, 60) == "data"
            selk.append(s)
        idlers = fill_debug_server(servers, args.limit)
        time.sleep(GRACE + 1)

        def clients():
            for _ in range(5):
                heard["debug"].append(probe_debug(servers))
                heard["selk"].append(probe_selk(servers))
                heard["terminal"].append(probe_terminal(servers, current))

        busiest = busiest_thread(servers.proc.pid, 5, clients)
        for server, answers in heard.items():
            assert None not in answers, "a client of the %s server waited unanswered: %s" % (server, answers)
        # The process was full: the JSON-RPC server's clients took the places of its idle connections, each
        # past its grace when the first came, or were refused.
        assert "served" in heard["selk"], heard["selk"]
        assert busiest < 1.0, "a thread used %.2f s of CPU in 5 s at the limit" % busiest
        del idlers, selk
    except BaseException:
        sys.stderr.write(servers.output()[-4000:])
        raise
    finally:
        servers.stop()
    print("all servers at descriptor limit %d passed: %s, busiest thread %.2f s" % (args.limit, heard, busiest))
    return 0


# Never completes: the length of a frame far longer than a trickle sends in a test.
TRICKLE = vc.u32(60000) + bytes(60)


def connection_request(s, ident=4):
    """A connection-level request on an unbound raw connection, and its answer read."""
    s.sendall(vc.u32(8, 0, ident))
    (length,) = struct.unpack("<I", recv_exactly(s, 4))
    answer = recv_exactly(s, length)
    assert struct.unpack("<II", answer[:8]) == (0, ident), answer[:8]


def recv_exactly(s, n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        assert chunk, "closed after %d of %d bytes" % (len(data), n)
        data += chunk
    return data


def flood(args):
    """A peer holds every place and keeps connecting, 200 connections a second, silent or sending one
    byte per connection every 50 ms (stray bytes, nothing served): two debuggers that come while it goes
    on and send their first request at once, a bind, or a connection-level request and the bind 2 s
    later, both get in and keep their places while it goes on."""
    if args.sanitized:
        print("skipped: the sanitizers need a free descriptor of their own")
        return vc.SKIP
    if not room_for(4000):
        print("skipped: cannot raise this process's descriptor limit")
        return vc.SKIP
    for kind in ("silent", "trickling"):
        err = tempfile.TemporaryFile(mode="w+")
        with board_at(args, args.limit, err) as (_proc, port):
            held, trickling = [], {}
            lock = threading.Lock()
            stop = threading.Event()

            def keep(s):
                with lock:
                    held.append(s)
                    if kind == "trickling":
                        trickling[s] = 0

            def trickle():
                while not stop.wait(0.05):
                    with lock:
                        for s, sent in list(trickling.items()):
                            try:
                                s.send(TRICKLE[sent:sent + 1])
                                trickling[s] = sent + 1
                            except OSError:
                                del trickling[s]

            threading.Thread(target=trickle, daemon=True).start()
            while True:
                s, word, _ident = open_raw(port)
                # Silent connections are not refused for one another: once full, the first gives way.
                assert word == vc.GREETING, (kind, word)
                keep(s)
                if select.select([held[0]], [], [], 0)[0]:
                    break
                assert len(held) < 4 * args.limit, "no descriptor limit reached"

            def connect_on():
                while not stop.wait(0.005):
                    keep(socket.create_connection(("127.0.0.1", port), timeout=30))

            flooding = threading.Thread(target=connect_on, daemon=True)
            flooding.start()
            try:
                time.sleep(0.5)
                debuggers = []
                for first in ("bind", "request"):
                    s, word, _ident = open_raw(port)
                    assert word == vc.GREETING, (kind, word)
                    if first == "bind":
                        bind_raw(s)
                    else:
                        connection_request(s)
                    debuggers.append(s)
                # Past a whole turn of the flood over every place; within the grace of the request.
                time.sleep(2.0)
                bind_raw(debuggers[1])
                time.sleep(1.0)
                for s in debuggers:
                    assert not select.select([s], [], [], 0)[0], "%s: a debugger's channel was closed" % kind
            finally:
                stop.set()
                flooding.join()
            with lock:
                count = len(held)
            for s in held + debuggers:
                s.close()
        print("%s flood: both debuggers got in beside %d connections" % (kind, count))
    return 0


def flood_connections(port, rate, seconds, started):
    """Run in a process of its own: `rate` new silent connections a second to `port` for `seconds`,
    each kept until the server closes it. Prints how many it made."""
    poller = select.poll()
    held = {}
    made = 0
    end = started + seconds
    next_reap = time.monotonic()
    while True:
        now = time.monotonic()
        if now >= end:
            break
        due = int((now - started) * rate)
        while made < due:
            try:
                s = socket.create_connection(("127.0.0.1", port), timeout=1)
            except OSError:
                made += 1
                continue
            held[s.fileno()] = s
            poller.register(s, select.POLLIN)
            made += 1
        if now >= next_reap:
            next_reap = now + 0.05
            for fd, _event in poller.poll(0):
                # A greeting is read and dropped; an end of stream closes the connection.
                try:
                    if held[fd].recv(4096):
                        continue
                except OSError:
                    pass
                poller.unregister(fd)
                held.pop(fd).close()
        time.sleep(min(0.002, max(0.0, end - time.monotonic())))
    print(made, flush=True)
    for s in held.values():
        s.close()


def debugger_newcomer(port):
    """A debugger: greeted, binds at once, lists the targets. The seconds from its connection to its
    first request, or raises when it is not served."""
    s = socket.create_connection(("127.0.0.1", port), timeout=ANSWER_BOUND)
    connected = time.monotonic()
    kept.append(s)
    head = recv_exactly(s, 12)
    length, word, _ident = struct.unpack("<III", head)
    assert word == vc.GREETING, "refused"
    name = vc.BROKER.encode() + b"\0"
    s.sendall(vc.u32(len(name) + 4, 7) + name)
    first = time.monotonic() - connected
    assert recv_exactly(s, 12) == vc.u32(8, 7, 0), "bind unanswered"
    return first


def jsonrpc_newcomer(port, index):
    """A JSON-RPC client: CONNECT, registers and is answered a ping."""
    client = sc.Connection(port, timeout=ANSWER_BOUND)
    kept.append(client.sock)
    assert client.answer.startswith(SELK_ACCEPTED), client.answer
    assert client.register("client.newcomer%d" % index)["code"] == 0
    assert client.call("instance_ping", 0, {"payload": "in"})["result"] == "in"


FLOOD_ROWS = {
    "both-40": [("vexi", 40), ("selk", 40)],
    "selk-60": [("selk", 60)],
    "vexi-60": [("vexi", 60)],
    "vexi-2000": [("vexi", 2000)],
}


def flood_rows(args):
    """Silent connections at a rate at one or both ports of a full process, for a while: newcomers of both
    servers that come meanwhile and ask at once are all served (a debugger binds, a JSON-RPC client
    registers and is answered), and keep their places."""
    if cannot_fill(args):
        return vc.SKIP
    import multiprocessing
    forking = multiprocessing.get_context("fork")
    rows = args.rows.split(",") if args.rows else sorted(FLOOD_ROWS)
    results = []
    failed = []
    for row in rows:
        servers = Servers(args, args.limit)
        floods = []
        served = {"vexi": 0, "selk": 0}
        firsts = []
        reasons = []
        try:
            started = time.monotonic()
            for which, rate in FLOOD_ROWS[row]:
                port = servers.vexi if which == "vexi" else servers.selk
                reader, writer = forking.Pipe(duplex=False)

                def run(port=port, rate=rate, writer=writer):
                    import io
                    out = io.StringIO()
                    sys.stdout = out
                    flood_connections(port, rate, args.seconds, started)
                    writer.send(out.getvalue())

                process = forking.Process(target=run, daemon=True)
                process.start()
                floods.append((process, reader))
            # Newcomers once the process is out of descriptors, spread over the rest of the flood.
            while servers.descriptors() < args.limit - 1 and time.monotonic() < started + args.seconds / 2:
                time.sleep(0.05)
            full_at = time.monotonic() - started
            slots = args.newcomers
            spacing = (args.seconds - full_at - 0.5) / slots
            for i in range(slots):
                time.sleep(max(0.0, started + full_at + i * spacing - time.monotonic()))
                for which, attempt in (("vexi", lambda: debugger_newcomer(servers.vexi)),
                                       ("selk", lambda: jsonrpc_newcomer(servers.selk, i))):
                    try:
                        first = attempt()
                        if which == "vexi":
                            firsts.append(first)
                        served[which] += 1
                    except (AssertionError, OSError, EOFError) as failure:
                        reasons.append("%s: %r" % (which, failure))
            made = []
            for process, reader in floods:
                process.join(args.seconds + 30)
                made.append(reader.recv().strip() if reader.poll(5) else "?")
            line = ("%s: full after %.1f s, flood made %s connections; debuggers %d of %d served "
                    "(first request after at most %.1f ms), JSON-RPC %d of %d served" %
                    (row, full_at, "+".join(made), served["vexi"], slots,
                     1000 * max(firsts) if firsts else 0.0, served["selk"], slots))
            print(line, flush=True)
            results.append(line)
            if served["vexi"] != slots or served["selk"] != slots:
                failed.append(line + "\n  " + "\n  ".join(reasons[:6]))
        except BaseException:
            sys.stderr.write(servers.output()[-4000:])
            raise
        finally:
            for process, _reader in floods:
                if process.is_alive():
                    process.kill()
            servers.stop()
            for s in kept:
                s.close()
            del kept[:]
    assert not failed, "newcomers left out:\n" + "\n".join(failed)
    return 0


def idle_jsonrpc(args):
    """Idle JSON-RPC connections hold every descriptor: raw TCP, half a CONNECT, and CONNECT answered and
    then nothing. Once they are past a newcomer's grace, a new client of each server is served: a
    JSON-RPC client registers and is answered, a debugger is greeted, UART0's terminal takes a client."""
    if cannot_fill(args):
        return vc.SKIP
    servers = Servers(args, args.limit)
    try:
        idle = []
        for index in range(args.limit + 20):
            s = connect_or_reset(servers.selk)
            if s == "reset":
                continue
            try:
                s.sendall((b"", SELK_CONNECT[:12], SELK_CONNECT)[index % 3])
            except (BrokenPipeError, ConnectionResetError):
                continue
            idle.append(s)
        open_now = len(os.listdir("/proc/%d/fd" % servers.proc.pid))
        assert open_now >= args.limit - 2, "the process holds %d of %d descriptors" % (open_now, args.limit)
        time.sleep(GRACE + 1)
        client = sc.Connection(servers.selk, timeout=ANSWER_BOUND)
        assert client.register("client.newcomer")["code"] == 0
        assert client.call("instance_ping", 0, {"payload": "in"})["result"] == "in"
        debugger = probe_debug(servers)
        assert debugger == "served", debugger
        terminal = probe_terminal(servers, [None])
        assert terminal == "served", terminal
        assert "closing idle connection" in servers.output(), servers.output()[-4000:]
        del idle
    except BaseException:
        sys.stderr.write(servers.output()[-4000:])
        raise
    finally:
        servers.stop()
    print("idle JSON-RPC connections at descriptor limit %d: a new client of each server served" % args.limit)
    return 0


def silent_connection(servers, which):
    """A connection to the debug-interface ("vexi") or the JSON-RPC ("selk") server that says nothing;
    a debug-interface one has read its greeting."""
    if which == "vexi":
        s, word, _ident = open_raw(servers.vexi)
        assert word == vc.GREETING, word
        return s
    return socket.create_connection(("127.0.0.1", servers.selk), timeout=30)


def displaced(held, seconds):
    """The positions in `held` of the connections the server closed, waiting up to `seconds` for one."""
    ready = select.select([s for _which, s in held], [], [], seconds)[0]
    return sorted(i for i, (_which, s) in enumerate(held) if s in ready)


def oldest_first(args):
    """Silent connections of both servers hold every descriptor, those of one server older than those of
    the other: each newcomer, of either server, takes the place of the oldest silent connection of any
    server. A JSON-RPC connection displaced so hears nothing but the end of its stream; a debug-interface
    one its greeting, then the end of its stream."""
    if cannot_fill(args):
        return vc.SKIP
    newcomers = 6
    said = []
    for older, younger in (("selk", "vexi"), ("vexi", "selk")):
        servers = Servers(args, args.limit)
        try:
            held = [(older, silent_connection(servers, older)) for _ in range(args.limit // 4)]
            while True:
                held.append((younger, silent_connection(servers, younger)))
                gone = displaced(held, 0.05 if younger == "selk" else 0)
                if gone:
                    break
                assert len(held) < 4 * args.limit, "no descriptor limit reached"
            # A JSON-RPC connection still being accepted may yet make room.
            while True:
                time.sleep(0.5)
                settled = displaced(held, 0)
                if settled == gone:
                    break
                gone = settled
            filled = len(gone)
            for n in range(newcomers + 1):
                if n > 0:
                    which = ("vexi", "selk")[n % 2]
                    held.append((which, silent_connection(servers, which)))
                    deadline = time.monotonic() + ANSWER_BOUND
                    while len(gone) < filled + n and time.monotonic() < deadline:
                        gone = displaced(held, 0.05)
                assert gone == list(range(filled + n)), "newcomer %d: closed %s (%s), not the oldest %d" % (
                    n, gone, "".join(held[i][0][0] for i in gone), filled + n)
            for i in gone:
                which, s = held[i]
                s.settimeout(ANSWER_BOUND)
                try:
                    heard = s.recv(64)
                except ConnectionResetError:
                    heard = "reset"
                assert heard == b"", "a displaced %s connection heard %r, not the end of its stream" % (which, heard)
            said.append("%d %s connections before %d %s ones: the %d oldest gave way" % (
                args.limit // 4, older, len(held) - newcomers - args.limit // 4, younger, len(gone)))
            for _which, s in held:
                s.close()
        except BaseException:
            sys.stderr.write(servers.output()[-4000:])
            raise
        finally:
            servers.stop()
    print("silent connections of both servers at descriptor limit %d: %s" % (args.limit, "; ".join(said)))
    return 0


CASES = {"descriptors": descriptors, "idle": idle, "default-limit": default_limit,
         "terminal-pending": terminal_pending, "all-servers": all_servers, "flood": flood,
         "idle-jsonrpc": idle_jsonrpc, "flood-rows": flood_rows, "oldest-first": oldest_first}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--system", required=True)
    parser.add_argument("--elf", required=True)
    parser.add_argument("--limit", type=int, default=256)
    parser.add_argument("--connections", type=int, default=400)
    parser.add_argument("--sanitized", action="store_true", help="the system is a sanitizer build")
    parser.add_argument("--seconds", type=float, default=20.0, help="flood-rows: how long each flood lasts")
    parser.add_argument("--newcomers", type=int, default=10, help="flood-rows: newcomers of each server")
    parser.add_argument("--rows", default="", help="flood-rows: the rows to run, comma-separated")
    args = parser.parse_args()
    args.system, args.elf = os.path.abspath(args.system), os.path.abspath(args.elf)
    return CASES[args.case](args)


if __name__ == "__main__":
    sys.exit(main())
