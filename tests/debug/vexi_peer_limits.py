#!/usr/bin/env python3
"""The debug-interface server at its limits, on the board, with the clients of vexi_client.py.

    vexi_peer_limits.py descriptors --system tolvex_system --elf debugee.elf --limit 256 --connections 400
    vexi_peer_limits.py idle --system tolvex_system --elf debugee.elf
"""
import argparse
import contextlib
import os
import resource
import socket
import struct
import sys
import tempfile
import time

import vexi_client as vc

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net", "usernet_peer"))
from usernet_runs import thread_cpu_times  # noqa: E402

REFUSAL = 123457
MAX_CHANNELS = 1023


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
    with descriptor_limit(args.limit):
        proc, port = vc.start_board(args.system, args.elf, stderr=err)
    greeted, refused = [], 0
    try:
        for _ in range(args.connections):
            s, word, _ident = open_raw(port)
            if word == vc.GREETING:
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
            except AssertionError:
                # The closed channels may not all be dropped yet.
                assert time.monotonic() < deadline, "no debugger served after the descriptors came back"
                time.sleep(0.2)
    except BaseException:
        # The server's own words show why (a report, an exit).
        err.seek(0)
        sys.stderr.write(err.read()[-4000:])
        raise
    finally:
        proc.kill()
        proc.wait()
    err.seek(0)
    said = [line for line in err.read().splitlines() if "Out of file descriptors" in line]
    assert len(said) == 1, said
    assert "(limit %d)" % args.limit in said[0], said
    print("descriptor limit %d passed: %d greeted, %d refused, busiest thread %.2f s in 10 s" %
          (args.limit, len(greeted), refused, busiest))
    return 0


def idle(args):
    """Connections that never send anything take every channel place; a debugger still binds and is
    served, and the idle connections heard from least recently make room for it."""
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["descriptors", "idle"])
    parser.add_argument("--system", required=True)
    parser.add_argument("--elf", required=True)
    parser.add_argument("--limit", type=int, default=256)
    parser.add_argument("--connections", type=int, default=400)
    parser.add_argument("--sanitized", action="store_true", help="the system is a sanitizer build")
    args = parser.parse_args()
    args.system, args.elf = os.path.abspath(args.system), os.path.abspath(args.elf)
    return descriptors(args) if args.case == "descriptors" else idle(args)


if __name__ == "__main__":
    sys.exit(main())
