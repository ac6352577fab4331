#!/usr/bin/env python3
"""Peers of the JSON-RPC server of a running tolvex_system that misbehave: a client that never reads
(its answers or a busy event stream) while another client and the guest go on, and more clients than
the process has descriptors.
Usage: selk_peer_cases.py TOLVEX_SYSTEM CASE [--elf TICKER_PROGRAM]"""
import argparse
import os
import re
import resource
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import selk_client as sc  # noqa: E402
from selk_services_cases import Client, wait_source  # noqa: E402
from selk_tcp_cases import System, check, expect_ping, run_case  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net", "usernet_peer"))
from usernet_runs import thread_cpu_times  # noqa: E402

UART = "component.IoT_Halvane_48.css.uart_0"
CPU0 = "component.IoT_Halvane_48.css.cluster.cpu0"
THROTTLING = "exceeds limit 65536, throttling"
E_DATA_SIZE_ERROR = 0xE102
# Liveness bounds: generous, these are not speed checks.
BOUND = 60


def uart_reader(system):
    """A client that counts the guest's UART0 characters through their event stream."""
    reader = Client(system, "client.reader")
    inst_id, source = wait_source(reader, UART, "kx201_character_out")
    reader.ok("eventStream_create", inst_id, {"evSrcId": source["evSrcId"], "ecInstId": reader.conn.inst_id})
    return reader


def wait_uart(reader, more):
    """Blocks until `more` further characters have come from the guest."""
    target = len(reader.events) + more
    deadline = time.time() + BOUND
    while len(reader.events) < target:
        check(time.time() < deadline, "the guest's UART output did not go on")
        _, msg = reader.conn.receive()
        reader._take(msg)


def silent_client(system, name):
    """A registered native connection that will stop reading; its kernel buffers kept small."""
    conn = sc.Connection(system.port)
    conn.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    check(conn.register(name)["code"] == 0)
    return conn


def stalled_then_closed(system, reader, silent):
    """Once the server throttles on the silent client: the reader is still answered, and closing the
    silent client lets the guest go on at once."""
    check(sc.wait_for(lambda: THROTTLING in system.output(), BOUND), system.output()[-3000:])
    for _ in range(5):
        check(reader.ok("instance_ping", 0, {"payload": "alive"}) == "alive")
    silent.close()
    wait_uart(reader, 20)
    for _ in range(3):
        check(reader.ok("instance_ping", 0, {"payload": "alive"}) == "alive")


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def read_answers(conn, ids):
    """Reads the answers to `ids` as they come, checking that they come in order and succeeded; only their
    header words are decoded."""
    data = conn.buffer
    conn.buffer = b""
    for req_id in ids:
        while len(data) < 16 or len(data) < 17 + struct.unpack("<I", data[12:16])[0]:
            chunk = conn.sock.recv(1 << 20)
            if not chunk:
                raise EOFError("connection closed")
            data += chunk
        check(data.startswith(b"SelkU64Json:"), data[:64])
        size = struct.unpack("<I", data[12:16])[0]
        header, got, _, code = struct.unpack("<4Q", data[16:48])
        check(header >> 56 == 0xE2 and got == req_id and code == 0, (hex(header), got, req_id, code))
        data = data[17 + size:]
    conn.buffer = data


def case_nonreader_requests(system, args):
    """A client that sends 1 MiB pings and reads none of the answers: they wait in its own queue, the
    server stops reading it, and the guest and another client go on. However much more it sends, the
    server grows by no more than its bounds and the socket buffers; once it reads, every answer comes,
    in order."""
    reader = uart_reader(system)
    reader.ok("simulationTime_run", 0)
    wait_uart(reader, 10)
    # Kernel buffers of the usual size: the answers are read back at full speed.
    silent = sc.Connection(system.port, timeout=BOUND)
    check(silent.register("client.silent")["code"] == 0)
    before = resident_kib(system.process.pid)
    # 300 MiB of answers, far more than the server takes while they are not read.
    flood = Flood(silent, count=300, size=1 << 20)
    flood.start()
    check(sc.wait_for(lambda: THROTTLING in system.output(), BOUND), system.output()[-3000:])
    check(sc.wait_for(flood.stalled, BOUND), "the server read every request of the silent client")
    # The guest goes on: lines of its own, each a dozen characters or so.
    wait_uart(reader, 300)
    for _ in range(5):
        check(reader.ok("instance_ping", 0, {"payload": "alive"}) == "alive")
    grown = resident_kib(system.process.pid) - before
    print("%d of 300 requests read while none of their answers was; the server grew by %d KiB"
          % (len(flood.ids), grown))
    if not args.sanitized:
        # The send limit (64 KiB), the answers to the requests read before the server stopped reading
        # (those in the kernel's buffers) and the allocator's slack.
        check(grown < 96 << 10, "the server grew by %d KiB" % grown)
    # Reading again, the client takes every answer in order while the rest of its requests go out.
    for index in range(300):
        check(sc.wait_for(lambda: len(flood.ids) > index or flood.done.is_set(), BOUND), "the flood stalled")
        check(index < len(flood.ids), "the flood ended after %d requests" % len(flood.ids))
        read_answers(silent, [flood.ids[index]])
    expect_ping(silent)
    wait_uart(reader, 10)


def case_nonreader_refused(system, args):
    """Requests the server's own thread answers (functions refused over TCP) from a client that never
    reads: that client's requests wait in its socket once its answers pass the limit, and another
    client goes on being served."""
    reader = sc.Connection(system.port)
    check(reader.register("client.reader")["code"] == 0)
    silent = silent_client(system, "client.silent")
    frame = b"".join(sc.u64_frame(sc.enc_request("plugin_load", 0, {"path": "x"}, silent.new_id()))
                     for _ in range(100))
    sent = [0]

    def flood():
        try:
            for _ in range(10000):
                silent.sock.sendall(frame)
                sent[0] += 1
        except OSError:
            pass
    sender = threading.Thread(target=flood, daemon=True)
    sender.start()
    # The server stops reading the client: its sending stalls well before the end.
    check(sc.wait_for(lambda: stalled(sent), BOUND), "the silent client's requests were all read")
    check(sender.is_alive(), "every request of the silent client was taken")
    print("sent %d of 10000 blocks before the server stopped reading" % sent[0])
    for _ in range(5):
        expect_ping(reader)
    silent.close()
    sender.join(BOUND)
    expect_ping(reader)


def stalled(counter):
    """True when the counter stays the same for two seconds."""
    before = counter[0]
    time.sleep(2)
    return counter[0] == before


class Flood(threading.Thread):
    """Requests with large answers sent from a thread of their own, none read: once the answers pass the
    limit the server reads no more of them, and the sends stall until the client reads. The ids sent,
    in order."""

    def __init__(self, conn, count=64, size=512 << 10):
        super().__init__(daemon=True)
        self.conn, self.count, self.payload = conn, count, "x" * size
        self.ids = []
        self.done = threading.Event()

    def run(self):
        try:
            for _ in range(self.count):
                req_id = self.conn.new_id()
                self.conn.send(sc.u64_frame(sc.enc_request("instance_ping", 0, {"payload": self.payload}, req_id)))
                self.ids.append(req_id)
        except OSError:
            pass
        self.done.set()

    def stalled(self):
        """True when no further request left for two seconds while some are still to go."""
        before = len(self.ids)
        time.sleep(2)
        return len(self.ids) == before and not self.done.is_set()


def flood_pings(conn, count=64):
    """Starts a flood of requests with large answers, more than the limit and the kernel's buffers hold."""
    flood = Flood(conn, count)
    flood.start()
    return flood


def case_nested_nonreaders(system, args):
    """Two clients stop reading their large answers one after the other: their answers wait in their own
    queues, and a third client is served all along and after either goes."""
    third = sc.Connection(system.port)
    check(third.register("client.third")["code"] == 0)
    first = silent_client(system, "client.first")
    second = silent_client(system, "client.second")
    flood_pings(first)
    check(sc.wait_for(lambda: system.output().count(THROTTLING) >= 1, BOUND), system.output()[-3000:])
    flood_pings(second)
    check(sc.wait_for(lambda: system.output().count(THROTTLING) >= 2, BOUND), system.output()[-3000:])
    expect_ping(third)
    first.close()
    for _ in range(5):
        expect_ping(third)
    second.close()
    expect_ping(third)


def case_nonreader_events(system, args):
    reader = uart_reader(system)
    silent = silent_client(system, "client.silent")
    cpu = silent.call("instanceRegistry_getInstanceInfoByName", 0, {"instName": CPU0})["result"]["instId"]
    source = silent.call("event_getEventSource", cpu, {"name": "INST"})["result"]["evSrcId"]
    created = silent.call("eventStream_create", cpu, {"evSrcId": source, "ecInstId": silent.inst_id})
    check(created["code"] == 0, created)
    reader.ok("simulationTime_run", 0)
    stalled_then_closed(system, reader, silent)


def events_nonreader(system, name):
    """A client whose stream of cpu0's instructions the server waits for: it reads none of them."""
    silent = silent_client(system, name)
    cpu = silent.call("instanceRegistry_getInstanceInfoByName", 0, {"instName": CPU0})["result"]["instId"]
    source = silent.call("event_getEventSource", cpu, {"name": "INST"})["result"]["evSrcId"]
    created = silent.call("eventStream_create", cpu, {"evSrcId": source, "ecInstId": silent.inst_id})
    check(created["code"] == 0, created)
    return silent


def case_reader_again(system, args):
    """A stops reading its large answers, then the server waits for B, whose event stream it reads
    not; A reading again gets every answer and its next ping is answered while B still holds."""
    a = sc.Connection(system.port, timeout=BOUND)
    check(a.register("client.a")["code"] == 0)
    flood = flood_pings(a)
    check(sc.wait_for(lambda: system.output().count(THROTTLING) >= 1, BOUND), system.output()[-3000:])
    check(sc.wait_for(flood.stalled, BOUND), "the server read every request of A")
    b = events_nonreader(system, "client.b")
    control = sc.Connection(system.port)
    check(control.register("client.control")["code"] == 0)
    check(control.call("simulationTime_run", 0)["code"] == 0)
    # The server waits for B (its events pace the guest): the line comes from the waiting sender.
    check(sc.wait_for(lambda: system.output().count(THROTTLING) >= 2, BOUND), system.output()[-3000:])
    for index in range(flood.count):
        check(sc.wait_for(lambda: len(flood.ids) > index or flood.done.is_set(), BOUND), "A's requests stalled")
        read_answers(a, [flood.ids[index]])
    expect_ping(a)
    expect_ping(control)
    check(b.sock.fileno() >= 0 and system.process.poll() is None)
    b.close()
    expect_ping(a)


def case_many_nonreaders(system, args):
    """250 clients, opened one after the other, each asking for large answers and reading none: the
    process stays up, a control client is answered and the guest goes on."""
    reader = uart_reader(system)
    reader.ok("simulationTime_run", 0)
    wait_uart(reader, 10)
    clients = []
    # Each client's answers pass what the kernel takes for it (4 MiB at most) and the limit.
    payload = "x" * (1536 << 10)
    for index in range(170 if args.sanitized else 250):
        conn = silent_client(system, "client.silent%d" % index)
        for _ in range(3):
            conn.request("instance_ping", 0, {"payload": payload})
        clients.append(conn)
    check(system.process.poll() is None, system.output()[-3000:])
    print("%d throttling notices" % system.output().count(THROTTLING))
    wait_uart(reader, 100)
    check(reader.ok("instance_ping", 0, {"payload": "alive"}) == "alive")
    control = sc.Connection(system.port)
    check(control.register("client.control")["code"] == 0)
    expect_ping(control)
    for conn in clients:
        conn.close()
    wait_uart(reader, 10)
    expect_ping(control)
    check(system.process.poll() is None, system.output()[-3000:])


class ResidentPeak(threading.Thread):
    """The largest resident size of a process above its size at the start, sampled every 20 ms."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.base, self.peak = pid, resident_kib(pid), 0
        self.halt = threading.Event()

    def run(self):
        while not self.halt.is_set():
            self.peak = max(self.peak, resident_kib(self.pid) - self.base)
            time.sleep(0.02)

    def grown_kib(self):
        self.halt.set()
        self.join(BOUND)
        return max(self.peak, resident_kib(self.pid) - self.base)


def cpu0_memory(conn):
    """cpu0's instance id and the id of its secure memory space."""
    cpu = conn.call("instanceRegistry_getInstanceInfoByName", 0, {"instName": CPU0})["result"]["instId"]
    spaces = conn.call("memory_getMemorySpaces", cpu)["result"]
    return cpu, next(space for space in spaces if space["name"] == "Secure")["spaceId"]


MIB_READ = {"address": 0x80000000, "byteWidth": 8, "count": 131072}


def paced_answers(conn, ids, rate):
    """Reads the answers to `ids` in order at about `rate` bytes a second, each a success."""
    data, start, taken = b"", time.monotonic(), 0
    for req_id in ids:
        while len(data) < 16 or len(data) < 17 + struct.unpack("<I", data[12:16])[0]:
            chunk = conn.sock.recv(64 << 10)
            if not chunk:
                raise EOFError("connection closed after %d answers" % ids.index(req_id))
            data += chunk
            taken += len(chunk)
            ahead = start + taken / rate - time.monotonic()
            if ahead > 0:
                time.sleep(ahead)
        size = struct.unpack("<I", data[12:16])[0]
        header, got, _, code = struct.unpack("<4Q", data[16:48])
        check(header >> 56 == 0xE2 and got == req_id and code == 0, (hex(header), got, req_id, hex(code)))
        data = data[17 + size:]
    conn.buffer = data


def case_pipelined_reader(system, args):
    """600 reads of 1 MiB sent at once by a client that reads at 50 MB/s: every answer comes, in order,
    and the server holds no more than its send limit and about one answer for it meanwhile."""
    conn = sc.Connection(system.port, timeout=BOUND)
    check(conn.register("client.pipelined")["code"] == 0)
    cpu, space = cpu0_memory(conn)
    # Once first, so that the guest's memory and the buffers of one answer are there before measuring.
    for _ in range(3):
        check(conn.call("memory_read", cpu, dict(MIB_READ, spaceId=space))["code"] == 0)
    ids = [conn.new_id() for _ in range(600)]
    peak = ResidentPeak(system.process.pid)
    peak.start()
    conn.sock.sendall(b"".join(sc.u64_frame(sc.enc_request("memory_read", cpu, dict(MIB_READ, spaceId=space),
                                                           req_id)) for req_id in ids))
    paced_answers(conn, ids, 50e6)
    grown = peak.grown_kib()
    print("600 of 600 answers; the server grew by at most %d KiB" % grown)
    if not args.sanitized:
        check(grown <= (10 << 10) + (2 << 10), "the server grew by %d KiB" % grown)
    expect_ping(conn)


def case_oversized_answer(system, args):
    """An answer larger than a frame may be is an error answer that names its size; the connection
    goes on."""
    conn = sc.Connection(system.port, timeout=BOUND)
    check(conn.register("client.oversized")["code"] == 0)
    cpu, space = cpu0_memory(conn)
    msg = conn.call("memory_read", cpu, {"spaceId": space, "address": 0, "byteWidth": 8, "count": 12000000})
    print(msg["message"])
    check(msg["code"] == E_DATA_SIZE_ERROR, msg)
    check(re.search(r"the answer of \d+ bytes exceeds the frame limit of 272629760 bytes", msg["message"]), msg)
    expect_ping(conn)


def settled_kib(pid, bound=BOUND):
    """The resident size once it stays within 1 MiB for two seconds."""
    deadline = time.time() + bound
    size = resident_kib(pid)
    while time.time() < deadline:
        time.sleep(2)
        now = resident_kib(pid)
        if abs(now - size) < 1024:
            return now
        size = now
    raise AssertionError("the server kept growing")


# One answer of 64,000,000 bytes of RAM (61 MiB), far below the frame limit.
LARGE_READ = {"address": 0x80000000, "byteWidth": 8, "count": 8000000}


def all_peers_bound(system, args, peers, large_peers=0):
    """`peers` clients each ask for 40 reads of 1 MiB and read none: together they hold no more than the
    bound for all peers and one answer each (the figure README.md states), while the guest and a reading
    client go on; once they go, the reader is served as before. With `large_peers`, a row of large single
    answers follows: that many clients each ask for two reads of 61 MiB and read none; the first answer
    of each is taken (each held none), the second waits, and the reader is still served."""
    reader = uart_reader(system)
    reader.ok("simulationTime_run", 0)
    wait_uart(reader, 10)
    cpu, space = cpu0_memory(reader.conn)
    check(reader.ok("memory_read", cpu, dict(MIB_READ, spaceId=space)) is not None)
    # Rows: clients, the read each asks for, how many, and the answer's size in KiB.
    rows = [(peers, MIB_READ, 40, 1 << 10)]
    if large_peers:
        rows.append((large_peers, LARGE_READ, 2, 62500))
    # A sanitized build's allocator keeps freed blocks for a while: its size need not settle, and no
    # figure is checked there.
    sized = resident_kib if args.sanitized else settled_kib
    for count, read, each, answer_kib in rows:
        base = sized(system.process.pid)
        peak = ResidentPeak(system.process.pid)
        peak.start()
        silent = []
        for index in range(count):
            conn = silent_client(system, "client.silent%d.%d" % (answer_kib, index))
            conn.sock.sendall(b"".join(sc.u64_frame(sc.enc_request("memory_read", cpu, dict(read, spaceId=space),
                                                                   conn.new_id())) for _ in range(each)))
            silent.append(conn)
        held_kib = sized(system.process.pid) - base
        # The guest goes on, and the reader's large reads are answered.
        wait_uart(reader, 100)
        for _ in range(3):
            check(reader.ok("memory_read", cpu, dict(MIB_READ, spaceId=space)) is not None)
        grown = peak.grown_kib() + max(0, peak.base - base)
        print("%d clients reading none of their answers of %d KiB; the server grew by %d KiB, held %d KiB" %
              (count, answer_kib, grown, held_kib))
        if not args.sanitized:
            # The bound (64 MiB), an answer each and the one being built; a second answer of each large
            # reader would take it past.
            figure = (64 << 10) + count * answer_kib + max(answer_kib, 8 << 10)
            check(grown < figure, "the server grew by %d KiB, past %d KiB" % (grown, figure))
        for conn in silent:
            conn.close()
        wait_uart(reader, 10)
        expect_ping(reader.conn)


def case_all_peers_bound_8(system, args):
    all_peers_bound(system, args, 8, large_peers=4)


def case_all_peers_bound_32(system, args):
    all_peers_bound(system, args, 32, large_peers=8)


LIMIT_MESSAGE = ("SelkTcpServer: out of file descriptors (limit %d); new connections take the places of idle "
                 "ones that registered nothing, or are refused")


def descriptors_settled(pid):
    """True when the process's descriptor count stays the same for a second."""
    count = len(os.listdir("/proc/%d/fd" % pid))
    time.sleep(1)
    return len(os.listdir("/proc/%d/fd" % pid)) == count


def handshake(port, name=None):
    """Connects and sends CONNECT, and with a name registers an instance (which keeps the connection's
    place at the limit): the connection, or None when the server refused it. A client the server neither
    answers nor refuses fails the case (the socket's time-out)."""
    sock = None
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=BOUND)
        sock.sendall(sc.CONNECT % b"SelkU64Json")
        answer = b""
        while b"\r\n\r\n" not in answer:
            chunk = sock.recv(4096)
            if not chunk:
                raise ConnectionResetError("closed")
            answer += chunk
    except ConnectionResetError:
        if sock is not None:
            sock.close()
        return None
    check(answer.startswith(b"SelkRpc/1.0 200 OK"), answer)
    if name is not None:
        try:
            sock.sendall(sc.u64_frame(sc.enc_request("instanceRegistry_registerInstance", 0,
                                                     {"instName": name, "uniquify": True}, 0x1234)))
            reply = b""
            while len(reply) < 16 or len(reply) < 17 + struct.unpack("<I", reply[12:16])[0]:
                chunk = sock.recv(4096)
                if not chunk:
                    raise ConnectionResetError("closed")
                reply += chunk
        except ConnectionResetError:
            sock.close()
            return None
    return sock


def at_descriptor_limit(system, limit, count):
    """With the process's descriptor limit lowered to `limit`, `count` clients: those beyond the limit
    are refused at once, the server says so once, no thread spins, and once the clients go, new ones
    are served."""
    pid = system.process.pid
    # Lowered once the system has started everything: a server still opening its descriptors would
    # take the one the JSON-RPC server keeps in reserve.
    first = sc.Connection(system.port)
    check(first.register("client.first")["code"] == 0)
    expect_ping(first)
    check(sc.wait_for(lambda: descriptors_settled(pid), BOUND), "the system kept opening descriptors")
    _, hard = resource.prlimit(pid, resource.RLIMIT_NOFILE)
    resource.prlimit(pid, resource.RLIMIT_NOFILE, (limit, hard))
    held = []
    refused = 0
    for _ in range(count):
        sock = handshake(system.port, "client.held")
        if sock is None:
            refused += 1
        else:
            held.append(sock)
    check(held and refused, (len(held), refused))
    check(len(held) < limit, len(held))
    # At the limit, while further clients come and are refused: no thread spins.
    before = thread_cpu_times(pid)
    end = time.time() + 10
    while time.time() < end:
        check(handshake(system.port) is None, "a client beyond the limit was served")
        time.sleep(0.5)
    after = thread_cpu_times(pid)
    busy = {tid: after[tid] - before.get(tid, 0) for tid in after}
    check(max(busy.values()) < 2.0, busy)
    check(system.output().count(LIMIT_MESSAGE % limit) == 1, system.output()[-3000:])
    for sock in held:
        sock.close()
    check(sc.wait_for(lambda: len(os.listdir("/proc/%d/fd" % pid)) < limit // 2, BOUND), "no descriptor came back")
    conn = sc.Connection(system.port)
    check(conn.register("client.after")["code"] == 0)
    expect_ping(conn)
    more = [handshake(system.port) for _ in range(len(held) // 2)]
    check(all(sock is not None for sock in more), "descriptors did not come back")
    check(system.output().count("out of file descriptors") == 1, system.output()[-3000:])


def case_descriptor_limit_64(system, args):
    at_descriptor_limit(system, 64, 150)


def case_descriptor_limit_256(system, args):
    at_descriptor_limit(system, 256, 400)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("system")
    parser.add_argument("case")
    parser.add_argument("--elf")
    parser.add_argument("--sanitized", action="store_true", help="no resident-size bounds")
    args = parser.parse_args()
    case = CASES[args.case]
    extra = []
    env = {"SELK_TCP_SEND_BUFFER_LIMIT": "0x10000"}
    if args.case.startswith("all_peers_bound"):
        # Each peer's own limit far above its share of the bound for all of them.
        env = {"SELK_TCP_SEND_BUFFER_LIMIT": str(32 << 20), "MALLOC_MMAP_THRESHOLD_": "131072"}
    if args.case in DEFAULT_LIMIT:
        # The default send limit (10 MiB); large blocks handed back to the system as they are freed, so
        # that the resident size shows what the server holds rather than what the allocator keeps for reuse.
        env = {"MALLOC_MMAP_THRESHOLD_": "131072"}
    if args.elf is not None or args.case == "nested_nonreaders":
        env["SELK_TCP_SERVER_VERBOSE"] = "1"
    if args.elf is not None:
        if not os.path.exists(args.elf):
            print("SKIP: no guest program")
            return
        extra = ["-a", args.elf]
    system = System(*extra, env=env)
    run_case(system, lambda: case(system, args))


DEFAULT_LIMIT = ("pipelined_reader", "oversized_answer")
CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    main()
