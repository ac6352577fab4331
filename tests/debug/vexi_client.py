#!/usr/bin/env python3
"""A debug-interface client written from the protocol tables, and the board runs that use it.

    vexi_client.py board --system tolvex_system --elf debugee.elf
    vexi_client.py call-log --system tolvex_system --elf debugee.elf
"""
import argparse
import glob
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ET

SKIP = 77

GREETING = 123456
SEQUENCE = 3
CALL, CALLBACK, CALLBACK_REPLY = 0, 1, 2
CPU0 = "IoT_Halvane_48.css.cluster.cpu0"
BROKER = "_BROKER_CHANNEL_"


def u32(*values):
    return b"".join(struct.pack("<I", v & 0xFFFFFFFF) for v in values)


def u64(value):
    return struct.pack("<Q", value)


# Every callback but application output (2): the debugee's semihosting output would wait for answers
# this client does not give.
ALL_BUT_APPLICATION_OUTPUT = bytes([1, 1, 0] + [1] * 13)

class Reader:
    def __init__(self, data, version=0x20000):
        self.data, self.pos, self.version = data, 0, version

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("reply ends at %d, %d more wanted" % (len(self.data), n))
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def addr(self):
        return self.u32() if self.version == 0x20000 else self.u64()

    def text(self):
        end = self.data.index(b"\0", self.pos)
        value = self.data[self.pos:end].decode("latin-1")
        self.pos = end + 1
        return value

    def counted(self):
        n = self.u32()
        raw = self.take(n)
        return raw.split(b"\0", 1)[0].decode("latin-1")

    def rest(self):
        return len(self.data) - self.pos


class Channel:
    """One connection: frames, the greeting, binding, calls and callbacks."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.version = 0
        self.seq = 0
        self.callbacks = []
        kind, self.channel_id = struct.unpack("<II", self.frame())
        assert kind == GREETING, kind

    def recv_all(self, n):
        out = b""
        while len(out) < n:
            chunk = self.sock.recv(n - len(out))
            if not chunk:
                raise EOFError("connection closed")
            out += chunk
        return out

    def frame(self):
        (n,) = struct.unpack("<I", self.recv_all(4))
        return self.recv_all(n)

    def send(self, payload):
        self.sock.sendall(u32(len(payload)) + payload)

    def bind(self, name):
        self.bound_name = name
        self.send(u32(7) + name.encode() + b"\0")
        assert self.frame() == u32(7, 0)

    def wire_version(self):
        return self.version or 0x20000

    def header(self, kind, ident):
        """Kind and id of a frame, past an optional sequence prefix."""
        r = Reader(self.frame(), self.wire_version())
        first = r.u32()
        seq = None
        if first == SEQUENCE:
            seq = r.u32()
            first = r.u32()
        return first, r.u32(), seq, r

    def call(self, ident, payload=b""):
        """The reply's fields; callbacks that arrive first are kept."""
        if self.version > 0x70000:
            self.seq += 1
            self.send(u32(SEQUENCE, self.seq, CALL, ident) + payload)
        else:
            self.send(u32(CALL, ident) + payload)
        while True:
            kind, got, seq, r = self.header(CALL, ident)
            if kind == CALL:
                assert got == ident, (got, ident)
                if self.version > 0x70000:
                    assert seq == self.seq, (seq, self.seq)
                return r
            self.callbacks.append((kind, got, seq, r))

    def next_callback(self):
        if self.callbacks:
            return self.callbacks.pop(0)
        kind, got, seq, r = self.header(CALLBACK, 0)
        return kind, got, seq, r

    def handshake(self, text):
        command = ("QPDI_VERSION " + text).encode() + b"\0"
        r = self.call(6, u32(len(command)) + command + u32(0))
        assert r.u32() == 0
        major, _, minor = text.partition(".")
        self.version = int(major) << 16 | int(minor or 0)
        assert r.rest() == 0

    def status(self, r):
        value = r.u32()
        assert r.rest() == 0, r.rest()
        return value


def request_breakpoint(version, space, address):
    """A program breakpoint request, laid out for a peer from 7.0 on (1094 bytes)."""
    assert version >= 0x70000
    out = u32(0, space) + u64(address) + u64(0) + u32(1) + bytes(1024)
    out += b"\0" + u32(0) + u64(0) + u32(0, 0, 0)  # formal condition off, operator, value, thread, ignore, width
    out += u32(0, 0, 0) + b"\0" + u32(0)  # type program, register, temporary, trigger, continue
    assert len(out) == 1094
    return out


def read_register_map(ch):
    r = ch.call(28, u32(0xFFFFFFFF, 0, 512))
    count, status = r.u32(), r.u32()
    assert status == 0, status
    regs = {}
    for _ in range(count):
        name = r.text()
        r.text()
        number, _bits, _side, kind = r.u32(), r.u32(), r.u32(), r.u32()
        if kind == 1:
            r.u32()
        display = r.u32()
        if display == 5:
            for _ in range(r.u32()):
                r.text()
        if display == 4:
            r.text()
        r.u32(), r.u32(), r.u8(), r.u8(), r.u32(), r.u32(), r.u32()
        regs[name] = number
    assert r.rest() == 0
    return regs


def read_registers(ch, numbers):
    payload = u32(len(numbers))
    for n in numbers:
        payload += u32(n) + bytes(16) + struct.pack("<H", 0) + b"\0" + u32(0)
    r = ch.call(31, payload + b"\0")
    got = r.u32()
    values = []
    for _ in range(got):
        r.u32()
        raw = r.take(16)
        r.u16(), r.u8(), r.u32()
        values.append(struct.unpack("<Q", raw[:8])[0])
    status = ch.status(r)
    assert status == 0, "register read status %d" % status
    return values


def mem_read(ch, space, address, count):
    r = ch.call(25, u32(0, space) + u64(address) + u32(count, 1) + b"\0")
    got = r.u32()
    data = r.take(got)
    assert ch.status(r) == 0
    return data


def elf_symbols_and_bytes(path):
    """Symbol addresses and a reader of loaded bytes, from a 32-bit little-endian ELF."""
    blob = open(path, "rb").read()
    assert blob[:4] == b"\x7fELF" and blob[4] == 1
    shoff, = struct.unpack_from("<I", blob, 0x20)
    shentsize, shnum = struct.unpack_from("<HH", blob, 0x2E)
    sections = [struct.unpack_from("<IIIIIIIIII", blob, shoff + i * shentsize) for i in range(shnum)]
    symbols = {}
    for sh in sections:
        if sh[1] == 2:  # SHT_SYMTAB
            strtab = sections[sh[6]]
            for off in range(sh[4], sh[4] + sh[5], 16):
                name, value = struct.unpack_from("<II", blob, off)
                end = blob.index(b"\0", strtab[4] + name)
                symbols[blob[strtab[4] + name:end].decode()] = value
    phoff, = struct.unpack_from("<I", blob, 0x1C)
    phentsize, phnum = struct.unpack_from("<HH", blob, 0x2A)
    segments = [struct.unpack_from("<IIIIIIII", blob, phoff + i * phentsize) for i in range(phnum)]

    def read(address, n):
        for p_type, off, vaddr, _paddr, filesz, _memsz, _flags, _align in segments:
            if p_type == 1 and vaddr <= address and address + n <= vaddr + filesz:
                return blob[off + address - vaddr:off + address - vaddr + n]
        raise KeyError(hex(address))

    return symbols, read


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start_board(system, elf, extra=(), stderr=subprocess.PIPE, env_extra=None, cwd=None):
    port = free_port()
    args = [system, "-S", "-p", "-a", elf,
            "-C", "REMOTE_CONNECTION.VEXIServer.enable_remote_vexi=1",
            "-C", "REMOTE_CONNECTION.VEXIServer.listen_address=127.0.0.1",
            "-C", "REMOTE_CONNECTION.VEXIServer.port=%d" % port,
            "-C", "REMOTE_CONNECTION.VEXIServer.range=20"] + list(extra)
    env = dict(os.environ, QZ_SCX_DISABLE_BANNER="1", **(env_extra or {}))
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=stderr, env=env, text=True, cwd=cwd)
    for line in proc.stdout:
        if "listening to port" in line:
            return proc, int(line.split()[-1])
    proc.kill()
    raise RuntimeError("no listen port: " + proc.stderr.read())


def board(args):
    symbols, elf_read = elf_symbols_and_bytes(args.elf)
    proc, port = start_board(args.system, args.elf)
    try:
        # Connection-level requests on an unbound channel.
        level = Channel(port)
        level.send(u32(0, 4))
        r = Reader(level.frame())
        assert (r.u32(), r.u32()) == (0, 4)
        assert r.u32() == proc.pid
        assert port.to_bytes(4, "little") in r.data
        level.send(u32(0, 1))
        short = level.frame()
        # The core's entry and the port every entry carries.
        assert b"css.cluster.cpu0\0" in short and u32(6666) in short

        # The broker: selection, then the targets.
        broker = Channel(port)
        broker.bind(BROKER)
        broker.handshake("7.2")
        r = broker.call(163, u32(0) + u64(0x1111) + u64(0x2222) + b"\1\1\1")
        assert r.u64() != 0
        r = broker.call(164, u64(0) + u32(0, 64))
        assert r.u32() == 0
        names = []
        for _ in range(r.u32()):
            r.u32()
            r.text()
            names.append(r.text())
            r.text(), r.text(), r.text(), r.u32(), r.u8(), r.u32(), r.text(), r.u32(), r.text(), r.u8()
        cpu0 = [n for n in names if n == CPU0 or n.endswith("css.cluster.cpu0")]
        assert len(cpu0) == 1, names

        cpu = Channel(port)
        cpu.bind(cpu0[0])
        cpu.handshake("7.2")
        assert cpu.status(cpu.call(4, ALL_BUT_APPLICATION_OUTPUT)) == 0
        regs = read_register_map(cpu)
        pc, a0 = regs["pc"], regs["a0"]

        table = symbols["debugee_table"]
        assert mem_read(cpu, 0, table, 32) == elf_read(table, 32)

        # The board's cores offer no profiling: the server answers 4 with its counts 0.
        r = cpu.call(35, u32(0, 8))
        assert (r.u32(), r.u32()) == (0, 0)
        assert cpu.status(r) == 4
        r = cpu.call(125)
        assert r.u32() == 0
        assert cpu.status(r) == 4
        assert cpu.status(cpu.call(148)) == 4

        r = cpu.call(8, request_breakpoint(cpu.version, 0, symbols["checkpoint"]))
        bpt = r.u32()
        assert cpu.status(r) == 0
        for i in (1, 2):
            assert cpu.status(cpu.call(17)) == 0
            while True:
                kind, ident, seq, r = cpu.next_callback()
                assert kind == CALLBACK and seq is not None
                if ident == 5:
                    mode, number = r.u32(), r.u32()
                    if mode == 2:
                        assert number == bpt, (number, bpt)
                        break
            pc_value, a0_value = read_registers(cpu, [pc, a0])
            assert pc_value == symbols["checkpoint"], hex(pc_value)
            assert a0_value == i, a0_value
            counter = struct.unpack("<I", mem_read(cpu, 0, symbols["counter"], 4))[0]
            assert counter == i * (i - 1) // 2, counter
        assert cpu.status(cpu.call(9, u32(bpt))) == 0
        assert cpu.status(cpu.call(17)) == 0
        # The program ends: the broker's debugger hears of it and ends the session. How long the rest
        # of the program takes is the host's load's (under a loaded sanitizer run far beyond the
        # sockets' minute): the wait is for the callback itself, bounded by the case's time-out.
        broker.sock.settimeout(None)
        cpu.sock.settimeout(None)
        kind, ident, seq, r = broker.next_callback()
        assert (kind, ident, r.u64()) == (CALLBACK, 168, 0x2222), (kind, ident)
        broker.send(u32(SEQUENCE, broker.seq + 1, CALL, 161, 1))
        while True:
            kind, ident, seq, r = cpu.next_callback()
            if ident == 8:
                assert kind == CALLBACK
                break
        try:
            cpu.frame()
            raise AssertionError("channel still open after the kill notice")
        except EOFError:
            pass
        broker.sock.close()
        level.sock.close()
        code = proc.wait(timeout=120)
        assert code == 0, (code, proc.stderr.read())
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    print("board run passed")


def expect_closed(ch):
    ch.sock.settimeout(60)
    try:
        ch.frame()
    except EOFError:
        return
    raise AssertionError("channel still open")


def bad_input(args):
    """Broken debuggers lose their own connection only; a good one goes on being served."""
    import tempfile
    err = tempfile.TemporaryFile(mode="w+")
    proc, port = start_board(args.system, args.elf, ["-R"], stderr=err)
    try:
        broker = Channel(port)
        broker.bind(BROKER)
        broker.handshake("7.2")
        broker.call(163, u32(0) + u64(1) + u64(2) + b"\0\0\0")
        r = broker.call(164, u64(0) + u32(0, 64))
        assert r.u32() == 0
        names = []
        for _ in range(r.u32()):
            r.u32()
            r.text()
            names.append(r.text())
            r.text(), r.text(), r.text(), r.u32(), r.u8(), r.u32(), r.text(), r.u32(), r.text(), r.u8()
        cpu0 = [n for n in names if n.endswith("css.cluster.cpu0")][0]
        good = Channel(port)
        good.bind(cpu0)
        good.handshake("7.2")
        assert good.status(good.call(18)) == 0  # stop the loop while the others misbehave
        regs = read_register_map(good)
        numbers = sorted(regs.values())
        before = read_registers(good, numbers)

        # A debugger stalled in half a frame holds back no one.
        stalled = Channel(port)
        stalled.bind(cpu0)
        stalled.sock.sendall(u32(100) + b"\0" * 10)

        cases = [
            ("short call", lambda c: (c.bind(cpu0), c.send(b"\0\0"))),
            ("length 0xFFFFFFFF", lambda c: c.sock.sendall(u32(0xFFFFFFFF))),
            ("limit + 1", lambda c: c.sock.sendall(u32((64 << 20) + 1))),
            ("bind name without NUL", lambda c: c.send(u32(7) + cpu0.encode())),
            ("version out of range", lambda c: (c.bind(cpu0), c.send(
                u32(0, 6, 19) + b"QPDI_VERSION 70000.1\0" + u32(0)))),
        ]
        for what, act in cases:
            bad = Channel(port)
            act(bad)
            expect_closed(bad)
            # The good channel is served meanwhile, and unknown ids are answered 2.
            for ident in (38, 101, 200):
                assert good.status(good.call(ident)) == 2, (what, ident)

        assert good.status(good.call(17)) == 0
        # The loop's registers move while it runs; the calls themselves take the time.
        for _ in range(100000):
            if read_registers(good, numbers) != before:
                break
        else:
            raise AssertionError("the loop did not advance")
        stalled.sock.close()
        err.seek(0)
        closed = [line for line in err.read().splitlines() if "closed:" in line]
        assert len(closed) >= len(cases), closed
    finally:
        proc.kill()
        proc.wait()
    print("bad input run passed")


def list_targets(port, error_handle=0x3333, simulation_handle=0x4444, flags=b"\0\0\0"):
    """A broker channel of its own, selected, and the instance names it lists."""
    broker = Channel(port)
    broker.bind(BROKER)
    broker.handshake("7.2")
    r = broker.call(163, u32(0) + u64(error_handle) + u64(simulation_handle) + flags)
    assert r.u64() != 0
    r = broker.call(164, u64(0) + u32(0, 64))
    assert r.u32() == 0
    names = []
    for _ in range(r.u32()):
        r.u32()
        r.text()
        names.append(r.text())
        r.text(), r.text(), r.text(), r.u32(), r.u8(), r.u32(), r.text(), r.u32(), r.text(), r.u8()
    return broker, names


def find_cpu0(port):
    """The broker channel, selected, and the name the broker lists for cpu0."""
    broker, names = list_targets(port, 0x1111, 0x2222, b"\1\1\1")
    cpu0 = [n for n in names if n == CPU0 or n.endswith("css.cluster.cpu0")]
    assert len(cpu0) == 1, names
    return broker, cpu0[0]


def xmllint_ok(path):
    result = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
    assert result.returncode == 0, (path, result.stderr[:2000])


def call_log(args):
    """A remote debugger's session with call logging on, then its calls in the target's log."""
    if shutil.which("xmllint") is None:
        print("skipped: xmllint (libxml2-utils) is not installed")
        return SKIP
    symbols, elf_read = elf_symbols_and_bytes(args.elf)
    workdir = tempfile.mkdtemp(prefix="vexi_call_log_")
    try:
        return call_log_in(args, symbols, elf_read, workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def call_log_in(args, symbols, elf_read, workdir):
    # Presence switches logging on, whatever the value.
    proc, port = start_board(args.system, args.elf, env_extra={"KL_ENABLE_VEXI_LOG": "0"}, cwd=workdir)
    # Named after the target as the target list gives it.
    log_path = os.path.join(workdir, "VEXIlog-css.cluster.cpu0-%d.xml" % proc.pid)
    table, checkpoint = symbols["debugee_table"], symbols["checkpoint"]
    try:
        broker, name = find_cpu0(port)
        cpu = Channel(port)
        cpu.bind(name)
        cpu.handshake("7.2")
        assert cpu.status(cpu.call(4, ALL_BUT_APPLICATION_OUTPUT)) == 0
        r = cpu.call(2)
        r.take(r.rest() - 4)
        assert cpu.status(r) == 0
        regs = read_register_map(cpu)
        read_registers(cpu, [regs["pc"]])
        r = cpu.call(25, u32(0, 0) + u64(table) + u32(8, 2) + b"\0")
        units = r.u32()
        data = r.take(r.rest() - 4)
        assert cpu.status(r) == 0
        assert units == 8 and data == elf_read(table, 16), (units, data)
        r = cpu.call(8, request_breakpoint(cpu.version, 0, checkpoint))
        bpt = r.u32()
        assert cpu.status(r) == 0
        assert cpu.status(cpu.call(17)) == 0
        while True:
            kind, ident, seq, r = cpu.next_callback()
            if ident == 5 and r.u32() == 2:
                assert r.u32() == bpt
                break
        # While stopped at the breakpoint the log is already well-formed: once the hit's callback
        # has returned (the client may see the callback before its logger has closed its entry).
        snapshot = os.path.join(workdir, "at-breakpoint.xml")
        deadline = time.monotonic() + 30
        while True:
            shutil.copyfile(log_path, snapshot)
            result = subprocess.run(["xmllint", "--noout", snapshot], capture_output=True, text=True)
            if result.returncode == 0 or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        xmllint_ok(snapshot)
        assert cpu.status(cpu.call(9, u32(bpt))) == 0
        assert cpu.status(cpu.call(17)) == 0
        kind, ident, seq, r = broker.next_callback()
        assert (kind, ident, r.u64()) == (CALLBACK, 168, 0x2222), (kind, ident)
        broker.send(u32(SEQUENCE, broker.seq + 1, CALL, 161, 1))
        while cpu.next_callback()[1] != 8:
            pass
        broker.sock.close()
        cpu.sock.close()
        code = proc.wait(timeout=120)
        assert code == 0, (code, proc.stderr.read())
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()

    # One file for the target, shared by the engine's and the server's logger.
    cpu0_logs = [os.path.basename(p) for p in glob.glob(os.path.join(workdir, "VEXIlog-*cluster.cpu0-*.xml"))]
    assert cpu0_logs == [os.path.basename(log_path)], cpu0_logs
    xmllint_ok(log_path)
    root = ET.parse(log_path).getroot()
    assert root.tag == "VEXIlog-css.cluster.cpu0-%d" % proc.pid, root.tag
    assert root.get("VEXI_version") == "VEXI 2.0" and root.get("OS") == "Linux", root.attrib
    numbers = sorted({int(e.get("call_num")) for e in root if e.get("call_num") is not None})
    assert numbers == list(range(1, len(numbers) + 1)), numbers
    # An interrupted call is reopened later under its number: its first element carries the times.
    first = {}
    for e in root:
        first.setdefault(e.get("call_num"), e)
    calls = [first[str(n)] for n in numbers]
    for e in calls:
        assert e.get("call_time") and e.get("threadId"), (e.tag, e.attrib)
    complete = {}
    for e in root:
        if e.find("return_time") is not None:
            complete[e.get("call_num")] = e
    # Both the engine's and the plug-in's callback objects went through this logger, then the client's.
    assert sum(1 for e in calls if e.tag == "VEXIXfaceAddCallback") >= 3
    wanted = ["VEXIXfaceGetFeatures", "VEXIRegGetMap", "VEXIRegRead", "VEXIMemRead", "VEXIBptSet",
              "VEXIExecContinue", "VEXIBptClear", "VEXIExecContinue"]
    found, position = [], 0
    for e in calls:
        if position < len(wanted) and e.tag == wanted[position]:
            found.append(e)
            position += 1
    assert position == len(wanted), (position, [e.tag for e in calls])
    for e in found:
        assert e.get("call_num") in complete, e.tag
    read = complete[found[3].get("call_num")]
    values = [int(v.text, 16) for v in read.find("data_out__actualNumber_")]
    assert values == list(data[:8]), (values, data)
    request = complete[found[4].get("call_num")].find("request_in_")
    assert int(request.find("address/location/addr").text, 16) == checkpoint
    stops = [e for e in root.iter("VEXICallbackObj.modeChange")
             if e.findtext("newMode_in_") == "VEXI_EXECMODE_Bpt" and e.findtext("bptNumber_in_") == str(bpt)]
    assert stops, "no breakpoint mode change logged"
    print("call log passed")
    return 0


class OutputDebugger(threading.Thread):
    """Debugger A: takes application output and answers each callback after a delay, or never."""

    def __init__(self, ch, delay):
        super().__init__(daemon=True)
        self.ch, self.delay = ch, delay
        self.output = b""
        self.first = threading.Event()
        self.answered = 0

    def run(self):
        try:
            while True:
                kind, ident, seq, r = self.ch.header(CALLBACK, 0)
                if kind != CALLBACK or ident != 2:
                    continue
                r.u32()
                n = r.u32()
                self.output += r.take(n)
                self.first.set()
                if self.delay is None:
                    continue
                time.sleep(self.delay)
                self.ch.send(u32(SEQUENCE, seq, CALLBACK_REPLY, 2, n))
                self.answered += 1
        except (EOFError, OSError, ValueError):
            pass


def start_output_debugger(port, delay, bound=60):
    """Debugger A on cpu0 with every callback enabled, the run continued and its first application
    output taken: the broker channel, A's channel and A's thread."""
    broker, cpu0 = find_cpu0(port)
    a = Channel(port)
    a.bind(cpu0)
    a.handshake("7.2")
    assert a.status(a.call(4, bytes([1] * 16))) == 0, "A's callback enable"
    assert a.status(a.call(17)) == 0, "A's continue"
    debugger = OutputDebugger(a, delay)
    debugger.start()
    assert debugger.first.wait(bound), "no application output callback"
    return broker, a, debugger


def timed(what, bound, action):
    start = time.monotonic()
    value = action()
    took = time.monotonic() - start
    assert took < bound, "%s took %.1f s" % (what, took)
    return value


def neighbour_calls(port, cpu0, symbols, elf_read, bound):
    """Debugger B on channels of its own: handshake, target list, register read, memory read."""
    b = Channel(port)
    b.bind(cpu0)
    timed("B's version handshake", bound, lambda: b.handshake("7.2"))
    broker, names = timed("B's target list", bound, lambda: list_targets(port))
    assert cpu0 in names, names
    r = timed("B's register read", bound, lambda: b.call(31, u32(1, 0) + bytes(16) + struct.pack("<H", 0) + b"\0" +
                                                          u32(0) + b"\0"))
    count = r.u32()
    r.take(r.rest() - 4)
    assert r.u32() in (0, 8), "register read status"
    table = symbols["debugee_table"]
    r = timed("B's memory read", bound, lambda: b.call(25, u32(0, 0) + u64(table) + u32(16, 1) + b"\0"))
    got = r.u32()
    data = r.take(got)
    assert b.status(r) == 0
    assert data == elf_read(table, 16), data
    return b, broker, count


def slow_output(args):
    """A debugger that takes application output and answers slowly, or never, holds back no other."""
    symbols, elf_read = elf_symbols_and_bytes(args.elf)
    bound = 20
    for delay in (None, 0.3):
        # A never-answered callback would wait this long: far beyond the bound.
        proc, port = start_board(args.system, args.elf, env_extra={"SERVER_VEXI_TIMEOUT": "600000"})
        try:
            keep, a, debugger = start_output_debugger(port, delay)
            cpu0 = a.bound_name
            channels = [keep]
            for _ in range(1 if delay is None else 3):
                channels += neighbour_calls(port, cpu0, symbols, elf_read, bound)[:2]
            if delay is None:
                assert debugger.output == debugger.output[:1], debugger.output
            else:
                # B was served while A's program went on printing.
                assert b"debugee time=" not in debugger.output, debugger.output
                deadline = time.monotonic() + 120
                while b"debugee time=" not in debugger.output and time.monotonic() < deadline:
                    time.sleep(0.2)
                assert b"debugee counter=15 limit=5" in debugger.output, debugger.output
        finally:
            proc.kill()
            proc.wait()
    print("slow output run passed")


def register_read_payload(numbers):
    """The arguments of a register read of these register numbers."""
    payload = u32(len(numbers))
    for n in numbers:
        payload += u32(n) + bytes(16) + struct.pack("<H", 0) + b"\0" + u32(0)
    return payload + b"\0"


def busy_reads_after_release(broker, cpu, payload, bound=None):
    """Releases the simulation with shutdown and reads on until the channel closes (or the bound in
    seconds passes, a failure); once one read is answered busy the stop has been requested, and no
    later read reaches the core. The reads answered busy."""
    broker.send(u32(SEQUENCE, broker.seq + 1, CALL, 161, 1))
    deadline = None if bound is None else time.monotonic() + bound
    answered = 0
    try:
        while True:
            assert deadline is None or time.monotonic() < deadline, "the channel outlived the release"
            r = cpu.call(31, payload)
            count = r.u32()
            r.take(r.rest() - 4)
            status = cpu.status(r)
            if answered == 0 and status == 0:
                continue
            assert (count, status) == (0, 8), (count, status, answered)
            answered += 1
    except (EOFError, ConnectionError, socket.timeout):
        pass
    return answered


def stop_window(args):
    """Between a stop request and the end, calls are answered busy (8) and reach no model."""
    proc, port = start_board(args.system, args.elf)
    try:
        broker, cpu0 = find_cpu0(port)
        cpu = Channel(port)
        cpu.bind(cpu0)
        cpu.handshake("7.2")
        regs = read_register_map(cpu)
        numbers = sorted(regs.values())[:8]
        payload = register_read_payload(numbers)
        assert len(read_registers(cpu, numbers)) == len(numbers)
        answered = busy_reads_after_release(broker, cpu, payload)
        assert answered > 0, "no call was answered between the stop request and the end"
        assert proc.wait(timeout=120) == 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    print("stop window run passed: %d calls answered busy" % answered)


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


REGISTER_MAP = u32(0xFFFFFFFF, 0, 512)
NO_CALLBACKS = bytes(16)


def non_reader(args):
    """A debugger that asks for register maps and never reads holds back no other on the same core,
    the guest runs on, and its replies all arrive in order once it reads."""
    symbols, elf_read = elf_symbols_and_bytes(args.elf)
    proc, port = start_board(args.system, args.elf)
    output = []
    reader = threading.Thread(target=lambda: output.extend(proc.stdout), daemon=True)
    reader.start()
    try:
        broker, cpu0 = find_cpu0(port)
        a = Channel(port)
        a.bind(cpu0)
        a.handshake("7.2")
        # No callbacks: a callback to this debugger would wait for an answer it never gives.
        assert a.status(a.call(4, NO_CALLBACKS)) == 0
        regs = read_register_map(a)
        one = a.call(28, REGISTER_MAP).data[12:]
        # Far more replies than the server keeps for one channel, and than the sockets hold; under
        # sanitizers, whose calls are slow, still more than the sockets hold.
        calls = ((8 if args.sanitized else 160) << 20) // (len(one) + 16) + 1
        first = a.seq + 1
        frames = b"".join(u32(28, SEQUENCE, first + i, CALL, 28) + REGISTER_MAP for i in range(calls))
        a.seq += calls
        before = resident_kib(proc.pid)
        sender = threading.Thread(target=lambda: a.sock.sendall(frames), daemon=True)
        sender.start()
        bound = 30
        b, other_broker, _ = neighbour_calls(port, cpu0, symbols, elf_read, bound)
        assert timed("B's register map", bound, lambda: read_register_map(b)) == regs
        time.sleep(1)
        grown = resident_kib(proc.pid) - before
        if not args.sanitized:
            # The replies A has not read, within the server's bound per channel.
            assert grown < 96 << 10, "resident size grew by %d KiB" % grown
        # The guest runs to its end while A still reads nothing.
        assert timed("B's continue", bound, lambda: b.status(b.call(17))) == 0
        deadline = time.monotonic() + 120
        while not any("debugee counter=15 limit=5" in line for line in output):
            assert time.monotonic() < deadline, output
            time.sleep(0.1)
        for i in range(calls):
            kind, ident, seq, r = a.header(CALL, 28)
            assert (kind, ident, seq) == (CALL, 28, first + i), (kind, ident, seq, i)
            assert r.data[12:] == one, i
        sender.join(60)
        assert not sender.is_alive()
        print("%d register maps of %d bytes; resident size grew by %d KiB" % (calls, len(one) + 12, grown))
    finally:
        proc.kill()
        proc.wait()
    print("non-reader run passed")


def all_channels_bound(args):
    """32 debuggers each pipelining 250 reads of 1 MiB and reading none: the replies all of them hold
    stay within the server's bound for all channels (and about one reply each), while another debugger
    is served and the guest runs to its end; then each of them reads its first replies, in order."""
    symbols, elf_read = elf_symbols_and_bytes(args.elf)
    proc, port = start_board(args.system, args.elf, env_extra={"MALLOC_MMAP_THRESHOLD_": "131072"})
    output = []
    reader = threading.Thread(target=lambda: output.extend(proc.stdout), daemon=True)
    reader.start()
    try:
        broker, cpu0 = find_cpu0(port)
        table = symbols["debugee_table"]
        size = 1 << 20
        read = u32(0, 0) + u64(table) + u32(size, 1) + b"\0"
        calls = 20 if args.sanitized else 250
        before = resident_kib(proc.pid)
        peak = [0]
        sampling = threading.Event()

        def sample():
            while not sampling.is_set():
                peak[0] = max(peak[0], resident_kib(proc.pid) - before)
                time.sleep(0.02)
        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        silent = []
        for _ in range(32):
            ch = Channel(port)
            ch.bind(cpu0)
            ch.handshake("7.2")
            assert ch.status(ch.call(4, NO_CALLBACKS)) == 0
            first = ch.seq + 1
            ch.sock.sendall(b"".join(u32(len(read) + 16, SEQUENCE, first + i, CALL, 25) + read for i in range(calls)))
            ch.seq += calls
            silent.append((ch, first))
        bound = 60
        b, other_broker, _ = neighbour_calls(port, cpu0, symbols, elf_read, bound)
        time.sleep(3)
        assert timed("B's continue", bound, lambda: b.status(b.call(17))) == 0
        deadline = time.monotonic() + 120
        while not any("debugee counter=15 limit=5" in line for line in output):
            assert time.monotonic() < deadline, output
            time.sleep(0.1)
        sampling.set()
        sampler.join()
        grown = peak[0]
        print("32 debuggers reading none of their replies; resident size grew by %d KiB" % grown)
        if not args.sanitized:
            # The bound for all channels (64 MiB), a reply each and the ones being built.
            assert grown < (64 << 10) + 32 * (1 << 10) + (16 << 10), "resident size grew by %d KiB" % grown
        expected = elf_read(table, 16)
        # Each reads its first replies: none was dropped ahead of them.
        for ch, first in silent:
            for i in range(2):
                kind, ident, seq, r = ch.header(CALL, 25)
                assert (kind, ident, seq) == (CALL, 25, first + i), (kind, ident, seq, i)
                got = r.u32()
                data = r.take(got)
                assert got == size and data[:16] == expected and ch.status(r) == 0, (got, i)
            ch.sock.close()
    finally:
        proc.kill()
        proc.wait()
    print("all-channels bound run passed")


def length_alone(args):
    """Channels that send only the length of a frame at the limit hold what they sent, not the frame."""
    proc, port = start_board(args.system, args.elf)
    try:
        control = Channel(port)

        def round_trip():
            control.send(u32(0, 4))
            assert Reader(control.frame()).u32() == 0

        round_trip()
        before = resident_kib(proc.pid)
        channels = [Channel(port) for _ in range(20)]
        for ch in channels:
            ch.sock.sendall(u32(64 << 20))
        round_trip()
        time.sleep(0.5)
        announced = resident_kib(proc.pid) - before
        part = bytes(1 << 20)
        for ch in channels:
            ch.sock.sendall(part)
        round_trip()
        time.sleep(0.5)
        sent = resident_kib(proc.pid) - before
        print("resident size: +%d KiB after 20 lengths, +%d KiB after 20 MiB" % (announced, sent))
        if not args.sanitized:
            assert announced < 16 << 10, announced
            assert sent < (2 * 20 + 16) << 10, sent
        round_trip()
    finally:
        proc.kill()
        proc.wait()
    print("length alone run passed")


def output_debugger(port, cpu0):
    """A debugger bound to cpu0 that takes every callback, application output among them."""
    ch = Channel(port)
    ch.bind(cpu0)
    ch.handshake("7.2")
    assert ch.status(ch.call(4, bytes([1] * 16))) == 0
    return ch


def wait_for_output_callback(ch):
    while True:
        kind, ident, seq, r = ch.next_callback()
        if kind == CALLBACK and ident == 2:
            return


def abandoned_waits(args):
    """Debuggers that take application output and go without answering end their waits at once, and
    no wait is reported as a time-out; the run then ends with the guest's status once the broker's
    debugger, which heard of the end, goes too."""
    err = tempfile.TemporaryFile(mode="w+")
    # A wait that is not ended by its debugger's going would outlast the test.
    proc, port = start_board(args.system, args.elf, stderr=err, env_extra={"SERVER_VEXI_TIMEOUT": "600000"})
    try:
        broker, cpu0 = find_cpu0(port)
        debuggers = [output_debugger(port, cpu0) for _ in range(5)]
        assert debuggers[0].status(debuggers[0].call(17)) == 0
        # The output goes to one debugger at a time, each waiting for its answer: each debugger
        # takes its callback and goes, and the next one is asked.
        for ch in debuggers:
            wait_for_output_callback(ch)
            ch.sock.close()
        while True:
            kind, ident, seq, r = broker.next_callback()
            if (kind, ident) == (CALLBACK, 168):
                break
        broker.sock.close()
        code = proc.wait(timeout=60)
        err.seek(0)
        text = err.read()
        assert code == 0, (code, text[-2000:])
        assert "cond timeout" not in text, text[-2000:]
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    print("abandoned waits run passed")


def gone_broker(args):
    """A debugger that selected the simulation and listed the targets, then went, keeps no run
    going: the guest runs to its end and the run ends with the guest's status."""
    for flags in (b"\0\0\0", b"\1\1\1"):
        proc, port = start_board(args.system, args.elf)
        try:
            broker, names = list_targets(port, flags=flags)
            cpu0 = [n for n in names if n.endswith("css.cluster.cpu0")][0]
            broker.sock.close()
            cpu = Channel(port)
            cpu.bind(cpu0)
            cpu.handshake("7.2")
            assert cpu.status(cpu.call(17)) == 0
            cpu.sock.close()
            code = proc.wait(timeout=60)
            assert code == 0, (flags, code, proc.stderr.read()[-2000:])
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    print("gone broker run passed")


# Callback enables of a debugger that hears only of mode changes.
MODE_CHANGES_ONLY = bytes([0] * 5 + [1] + [0] * 10)
READC, READ = 7, 6


def exec_mode(ch):
    r = ch.call(14)
    mode = r.u32()
    assert ch.status(r) == 0
    return mode


def instruction_count(ch, busy=False):
    """cpu0's instruction count; with `busy`, None when the target is busy running (some queue modes
    answer calls only while the program waits)."""
    r = ch.call(113)
    count = r.u64()
    status = ch.status(r)
    if busy and status == 8:
        return None
    assert status == 0, status
    return count


def expect_mode_change(ch, mode, bound):
    """Waits up to `bound` seconds for the debugger to be told of `mode`; earlier mode changes are passed."""
    ch.sock.settimeout(bound)
    try:
        while True:
            kind, ident, seq, r = ch.next_callback()
            if kind == CALLBACK and ident == 5 and r.u32() == mode:
                return
    except socket.timeout:
        raise AssertionError("not told of mode %d within %d s" % (mode, bound))
    finally:
        ch.sock.settimeout(60)


def until(condition, bound, what):
    deadline = time.monotonic() + bound
    while not condition():
        assert time.monotonic() < deadline, what


def step_over_console_read(port, write, bound, start):
    """cpu0's program (echo.elf) reads standard input, a pipe with nothing in it, one character a call.
    Stopped in the read, a step waits for the input as a run does (running, the debugger's calls
    answered); a character written then is read, the step completes after the call and the debugger
    is told of the stop. A stop during a second stepped wait ends it with nothing read. Then "y." goes
    in and the program runs to its end. `start`: the debugger starts the run."""
    # Some queue modes answer busy while the program runs and has not reached its read yet.
    found = []

    def selected():
        try:
            found.append(find_cpu0(port))
            return True
        except (AssertionError, ValueError):
            time.sleep(0.1)
            return False

    until(selected, bound, "the simulation could not be selected")
    broker, cpu0 = found[-1]
    cpu = Channel(port)
    cpu.bind(cpu0)
    cpu.handshake("7.2")
    until(lambda: cpu.status(cpu.call(4, MODE_CHANGES_ONLY)) == 0 or time.sleep(0.1), bound, "callbacks refused")
    def run():
        # Told of the run, calls are no longer queued behind its start.
        assert cpu.status(cpu.call(17)) == 0
        expect_mode_change(cpu, 1, bound)

    if start:
        run()

    def waiting():
        first = instruction_count(cpu, busy=True)
        time.sleep(0.2)
        return first is not None and exec_mode(cpu) == 1 and instruction_count(cpu, busy=True) == first > 0

    def stop_in_read():
        until(waiting, bound, "the program does not wait in its read")
        assert cpu.status(cpu.call(18)) == 0
        expect_mode_change(cpu, 0, bound)
        assert exec_mode(cpu) == 0

    def step():
        assert cpu.status(cpu.call(15, u32(1) + b"\0\0")) == 0
        expect_mode_change(cpu, 1, bound)

    stop_in_read()
    regs = read_register_map(cpu)
    pc, a0 = regs["pc"], regs["a0"]
    call_pc, operation = read_registers(cpu, [pc, a0])
    assert operation in (READC, READ), operation
    count = instruction_count(cpu)
    step()
    time.sleep(0.5)
    assert exec_mode(cpu) == 1 and instruction_count(cpu) == count, "the step went past the read without input"
    assert read_registers(cpu, [pc]) == [call_pc]
    write(b"x")
    expect_mode_change(cpu, 0, bound)
    after_pc, got = read_registers(cpu, [pc, a0])
    assert exec_mode(cpu) == 0
    assert got == ord("x") and after_pc == call_pc + 8, (hex(after_pc), hex(call_pc), got)
    assert instruction_count(cpu) == count + 1

    run()
    stop_in_read()
    assert read_registers(cpu, [pc]) == [call_pc]
    count = instruction_count(cpu)
    step()
    time.sleep(0.3)
    assert cpu.status(cpu.call(18)) == 0
    expect_mode_change(cpu, 0, bound)
    assert exec_mode(cpu) == 0 and instruction_count(cpu) == count
    assert read_registers(cpu, [pc]) == [call_pc]
    write(b"y.")
    assert cpu.status(cpu.call(17)) == 0
    return broker, cpu


def echo_lines(text):
    return [line for line in text.splitlines() if line.startswith("echo: ")]


def step_console_read(args):
    """tolvex_system with both servers: a step over a console read that waits for standard input."""
    port = free_port()
    selk = free_port()
    command = [args.system, "-I", "-S", "--selk-port-range", "%d:%d" % (selk, min(selk + 15, 65535)), "-a",
               args.elf, "-C", "IoT_Halvane_48.disable_visualisation=1",
               "-C", "REMOTE_CONNECTION.VEXIServer.enable_remote_vexi=1",
               "-C", "REMOTE_CONNECTION.VEXIServer.listen_address=127.0.0.1",
               "-C", "REMOTE_CONNECTION.VEXIServer.port=%d" % port,
               "-C", "REMOTE_CONNECTION.VEXIServer.range=20"]
    env = dict(os.environ, QZ_SCX_DISABLE_BANNER="1", SERVER_VEXI_PRINT_PORT="1")
    proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            env=env)
    lines = []
    reader = threading.Thread(target=lambda: lines.extend(line.decode(errors="replace") for line in proc.stdout),
                              daemon=True)
    reader.start()

    def write(data):
        proc.stdin.write(data)
        proc.stdin.flush()

    try:
        until(lambda: "VEXI server started listening to port" in "".join(lines) or proc.poll() is not None, 60,
              "no debug server")
        text = "".join(lines)
        assert "VEXI server started listening to port" in text, text[-2000:]
        debug_port = int(text.split("VEXI server started listening to port ")[1].split()[0])
        broker, cpu = step_over_console_read(debug_port, write, 30, start=True)
        # The program's end is left to the debuggers: it comes once they have gone.
        broker.sock.close()
        cpu.sock.close()
        try:
            code = proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise AssertionError("the run did not end: " + "".join(lines)[-2000:])
        reader.join(60)
        text = "".join(lines)
        assert code == 0, (code, text[-2000:])
        assert echo_lines(text) == ["echo: waiting", "echo: got x", "echo: got y", "echo: 2 characters"], text[-2000:]
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    print("step over a console read: waited for the input, completed after it; a stop ended a stepped wait")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["board", "bad-input", "call-log", "slow-output", "stop-window",
                                         "non-reader", "length-alone", "abandoned-waits", "gone-broker",
                                         "all-channels-bound", "step-console-read"])
    parser.add_argument("--system", required=True)
    parser.add_argument("--elf", required=True)
    # Sanitizers' shadow memory counts in the resident size: its bounds are not checked then.
    parser.add_argument("--sanitized", action="store_true")
    args = parser.parse_args()
    args.system, args.elf = os.path.abspath(args.system), os.path.abspath(args.elf)
    if args.case == "call-log":
        return call_log(args)
    if args.case == "slow-output":
        return slow_output(args)
    if args.case == "stop-window":
        return stop_window(args)
    if args.case == "non-reader":
        return non_reader(args)
    if args.case == "length-alone":
        return length_alone(args)
    if args.case == "all-channels-bound":
        return all_channels_bound(args)
    if args.case == "abandoned-waits":
        return abandoned_waits(args)
    if args.case == "gone-broker":
        return gone_broker(args)
    if args.case == "step-console-read":
        return step_console_read(args)
    board(args) if args.case == "board" else bad_input(args)


if __name__ == "__main__":
    sys.exit(main())
