#!/usr/bin/python3
"""Cases of user-mode networking through usernet_peer: python3 plays the guest with struct-built
frames over the relay's packet-pipe connection; the hosts it talks to are python3 servers on
127.0.0.1 (or inside a network namespace the case made). Prints "SKIPPED: reason" when a tool or
right is missing."""

import argparse
import os
import queue
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

GUEST_MAC = bytes.fromhex("020000000099")
GUEST_IP = socket.inet_aton("172.20.51.1")
GATEWAY_IP = socket.inet_aton("172.20.51.254")
HOST_ALIAS_IP = socket.inet_aton("172.20.51.253")
LOOPBACK_IP = socket.inet_aton("127.0.0.1")
BROADCAST_MAC = b"\xff" * 6
WAIT = 20.0

FIN, SYN, RST, PSH, ACK, URG = 1, 2, 4, 8, 16, 32


PEERS = []


def fail(text):
    for peer in PEERS:
        print("--- last lines of usernet_peer:\n" + "\n".join(peer.all_lines[-80:]))
    print("FAILED: " + text)
    sys.exit(1)


def skip(text):
    print("SKIPPED: " + text)
    sys.exit(0)


def check(condition, text):
    if not condition:
        fail(text)


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def free_port():
    """A port the OS gave on 127.0.0.1 whose next port is free too (both closed again)."""
    for _ in range(50):
        first = socket.socket()
        first.bind(("127.0.0.1", 0))
        port = first.getsockname()[1]
        second = socket.socket()
        try:
            second.bind(("127.0.0.1", port + 1))
        except OSError:
            first.close()
            second.close()
            continue
        first.close()
        second.close()
        return port
    fail("no two free ports in a row")


class Peer:
    """usernet_peer and its packet-pipe connection; frames for the guest land in a queue."""

    def __init__(self, args, settings=(), env=None, resolv=None, descriptors=None):
        command = [args.peer]
        if descriptors:
            command = ["prlimit", "--nofile=%d" % descriptors] + command
        if resolv:
            command += ["--resolv-conf", resolv]
        for setting in settings:
            command += ["-C", setting]
        print("running: " + " ".join(command))
        if descriptors and not shutil.which("prlimit"):
            skip("prlimit is not installed")
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL, env=env)
        self.lines = queue.Queue()
        self.all_lines = []
        PEERS.append(self)
        threading.Thread(target=self._read_lines, daemon=True).start()
        port = int(self.wait_line(r"^port (\d+)$").group(1))
        # Frames sent before the bridge's start sequence has run would be dropped: the sequence ends
        # with its ports line. The line stays in the queue for the case's own waits.
        deadline = time.time() + WAIT
        while not any(line.startswith("actualUserNetPorts:") for line in list(self.all_lines)):
            if time.time() > deadline or self.process.poll() is not None:
                fail("usernet_peer did not start its bridge; output so far:\n" + "\n".join(self.all_lines))
            time.sleep(0.01)
        self.connection = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.frames = queue.Queue()
        self.buffer = b""
        threading.Thread(target=self._read_frames, daemon=True).start()

    def _read_lines(self):
        for raw in self.process.stdout:
            line = raw.decode(errors="replace").rstrip("\n")
            self.all_lines.append(line)
            self.lines.put(line)

    def _read_frames(self):
        data = b""
        while True:
            try:
                chunk = self.connection.recv(65536)
            except OSError:
                return
            if not chunk:
                return
            data += chunk
            while len(data) >= 4:
                length = struct.unpack("<H", data[2:4])[0]
                if len(data) < 4 + length:
                    break
                kind, payload, data = data[1], data[4:4 + length], data[4 + length:]
                if kind == 3:
                    self.frames.put(payload[2:])

    def wait_line(self, pattern, timeout=WAIT):
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                line = self.lines.get(timeout=max(0.01, deadline - time.time()))
            except queue.Empty:
                break
            match = re.search(pattern, line)
            if match:
                return match
        fail("no line matching %r; output so far:\n%s" % (pattern, "\n".join(self.all_lines)))

    def message(self, kind, payload):
        self.connection.sendall(b"S" + bytes([kind]) + struct.pack("<H", len(payload)) + payload)

    def send(self, frame):
        self.message(3, b"\0\0" + frame)

    def restart(self):
        self.message(1, struct.pack("<II", 1, 28) + b"\0" * 20)

    def next_frame(self, accept, timeout=WAIT, what="a frame"):
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                frame = self.frames.get(timeout=max(0.01, deadline - time.time()))
            except queue.Empty:
                break
            if accept(frame):
                return frame
        fail("no %s within %.0f s" % (what, timeout))

    def close(self):
        try:
            self.message(4, b"")
        except OSError:
            pass
        try:
            self.process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            fail("usernet_peer did not end after Stop")
        self.connection.close()
        check(self.process.returncode == 0, "usernet_peer exit status %d" % self.process.returncode)


# Frames the guest sends.

def ether(destination, kind, payload):
    return destination + GUEST_MAC + struct.pack("!H", kind) + payload


def ipv4(source, destination, protocol, payload, identification=1, flags_offset=0, ttl=64):
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), identification, flags_offset, ttl,
                         protocol, 0, source, destination)
    header = header[:10] + struct.pack("!H", checksum(header)) + header[12:]
    return header + payload


def arp_request(target):
    return ether(BROADCAST_MAC, 0x0806, struct.pack("!HHBBH6s4s6s4s", 1, 0x0800, 6, 4, 1, GUEST_MAC, GUEST_IP,
                                                    b"\0" * 6, target))


def tcp_segment(source, destination, sport, dport, seq, ack, flags, payload=b"", window=65535, mss=None, urgent=0):
    options = b""
    if mss is not None:
        options = struct.pack("!BBH", 2, 4, mss)
    offset = (20 + len(options)) // 4
    header = struct.pack("!HHIIBBHHH", sport, dport, seq, ack, offset << 4, flags, window, 0, urgent) + options
    pseudo = source + destination + struct.pack("!BBH", 0, 6, len(header) + len(payload))
    value = checksum(pseudo + header + payload)
    return header[:16] + struct.pack("!H", value) + header[18:] + payload


def udp_datagram(source, destination, sport, dport, payload):
    header = struct.pack("!HHHH", sport, dport, 8 + len(payload), 0)
    pseudo = source + destination + struct.pack("!BBH", 0, 17, len(header) + len(payload))
    value = checksum(pseudo + header + payload) or 0xFFFF
    return header[:6] + struct.pack("!H", value) + payload


def parse_ipv4(frame):
    """(source, destination, protocol, payload, header) of an IPv4 frame, else None."""
    if len(frame) < 34 or frame[12:14] != b"\x08\x00":
        return None
    header_length = (frame[14] & 0x0F) * 4
    total = struct.unpack("!H", frame[16:18])[0]
    return frame[26:30], frame[30:34], frame[23], frame[14 + header_length:14 + total], frame[14:14 + header_length]


def parse_tcp(frame):
    ip = parse_ipv4(frame)
    if ip is None or ip[2] != 6:
        return None
    source, destination, _, segment, _ = ip
    sport, dport, seq, ack, offset, flags, window = struct.unpack("!HHIIBBH", segment[:16])
    urgent = struct.unpack("!H", segment[18:20])[0]
    options = segment[20:(offset >> 4) * 4]
    pseudo = source + destination + struct.pack("!BBH", 0, 6, len(segment))
    return dict(source=source, destination=destination, sport=sport, dport=dport, seq=seq, ack=ack, flags=flags,
                window=window, urgent=urgent, options=options, payload=segment[(offset >> 4) * 4:],
                checksum_ok=checksum(pseudo + segment) == 0)


def mss_of(options):
    i = 0
    while i < len(options):
        kind = options[i]
        if kind == 0:
            break
        if kind == 1:
            i += 1
            continue
        if kind == 2:
            return struct.unpack("!H", options[i + 2:i + 4])[0]
        i += options[i + 1]
    return None


class Guest:
    """The guest's side of the case: announces itself through ARP, then speaks IPv4 to the gateway."""

    def __init__(self, peer):
        self.peer = peer
        peer.send(arp_request(GATEWAY_IP))
        reply = peer.next_frame(lambda f: f[12:14] == b"\x08\x06" and f[20:22] == b"\x00\x02", what="ARP reply")
        self.router_mac = reply[22:28]
        check(reply[0:6] == GUEST_MAC, "ARP reply not to the guest")

    def send_ip(self, destination, protocol, payload, **keywords):
        self.peer.send(ether(self.router_mac, 0x0800, ipv4(GUEST_IP, destination, protocol, payload, **keywords)))


class GuestTcp:
    """One TCP connection of the guest, with go-back-N sending and in-order receiving."""

    def __init__(self, guest, remote, rport, lport, mss=1460):
        self.guest, self.remote, self.rport, self.lport = guest, remote, rport, lport
        self.mss = mss
        self.snd_una = self.snd_nxt = 1000
        self.rcv_nxt = 0
        self.peer_window = 0
        self.received = b""
        self.fin_received = False

    def segment(self, flags, payload=b"", seq=None, mss=None, urgent=0):
        seq = self.snd_nxt if seq is None else seq
        self.guest.send_ip(self.remote, 6, tcp_segment(GUEST_IP, self.remote, self.lport, self.rport, seq,
                                                        self.rcv_nxt, flags, payload, mss=mss, urgent=urgent))

    def mine(self, frame):
        t = parse_tcp(frame)
        return t is not None and t["dport"] == self.lport and t["sport"] == self.rport and t["source"] == self.remote

    def next(self, timeout=WAIT, what="a segment"):
        return parse_tcp(self.guest.peer.next_frame(self.mine, timeout, what))

    def connect(self):
        self.segment(SYN, mss=self.mss)
        t = self.next(what="SYN-ACK")
        check(t["flags"] & (SYN | ACK) == SYN | ACK, "no SYN-ACK: flags 0x%x" % t["flags"])
        check(t["ack"] == self.snd_nxt + 1, "SYN-ACK acknowledges %d, not %d" % (t["ack"], self.snd_nxt + 1))
        self.snd_nxt += 1
        self.snd_una = self.snd_nxt
        self.rcv_nxt = t["seq"] + 1
        self.peer_window = t["window"]
        self.segment(ACK)
        return t

    def accept(self, t):
        """Takes in a segment of the connection: acknowledgements and in-order data."""
        check(t["checksum_ok"], "segment with a bad checksum")
        if t["flags"] & ACK and t["ack"] > self.snd_una:
            self.snd_una = t["ack"]
        self.peer_window = t["window"] << getattr(self, "scale", 0)
        acknowledge = False
        if t["payload"]:
            if t["seq"] == self.rcv_nxt:
                self.received += t["payload"]
                self.rcv_nxt += len(t["payload"])
            acknowledge = True
        if t["flags"] & FIN and t["seq"] + len(t["payload"]) == self.rcv_nxt:
            self.rcv_nxt += 1
            self.fin_received = True
            acknowledge = True
        if acknowledge:
            self.segment(ACK)

    def pump(self, timeout=0.2):
        try:
            frame = self.guest.peer.frames.get(timeout=timeout)
        except queue.Empty:
            return False
        if self.mine(frame):
            self.accept(parse_tcp(frame))
        return True

    def send_all(self, data):
        base = self.snd_una
        deadline = time.time() + 120
        last_progress = time.time()
        while self.snd_una < base + len(data):
            check(time.time() < deadline, "sending stalled at %d of %d bytes" % (self.snd_una - base, len(data)))
            window = max(self.peer_window, 1)
            while self.snd_nxt < base + len(data) and self.snd_nxt < self.snd_una + min(window, 64 * 1024):
                offset = self.snd_nxt - base
                chunk = data[offset:offset + min(self.mss, self.snd_una + window - self.snd_nxt)]
                if not chunk:
                    break
                self.segment(ACK | PSH, chunk)
                self.snd_nxt += len(chunk)
            before = self.snd_una
            self.pump()
            if self.snd_una != before:
                last_progress = time.time()
            elif time.time() - last_progress > 1.0:
                self.snd_nxt = self.snd_una
                last_progress = time.time()

    def receive_until(self, count, fin=False):
        deadline = time.time() + 120
        while len(self.received) < count or (fin and not self.fin_received):
            check(time.time() < deadline, "received %d of %d bytes" % (len(self.received), count))
            self.pump()
        return self.received

    def close(self):
        self.segment(FIN | ACK)
        self.snd_nxt += 1


def serve_tcp(handler, host="127.0.0.1"):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, 0))
    listener.listen(4)

    def run():
        connection, _ = listener.accept()
        connection.settimeout(WAIT * 3)
        handler(connection)
    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return listener, thread


def receive_exactly(connection, count):
    data = b""
    while len(data) < count:
        chunk = connection.recv(65536)
        if not chunk:
            break
        data += chunk
    return data


def pattern(count, seed):
    return bytes((i * 7 + seed + (i >> 8)) & 0xFF for i in range(count))


def case_tcp_echo(args, amount=1024 * 1024, env=None):
    """A guest connection to a python3 server on 127.0.0.1: SYN-ACK with MSS 1460, data each way
    intact, FIN both ways."""
    upward = pattern(amount, 1)
    downward = pattern(amount, 5)
    outcome = {}

    def handler(connection):
        outcome["got"] = receive_exactly(connection, len(upward))
        connection.sendall(downward)
        connection.shutdown(socket.SHUT_WR)
        outcome["end"] = connection.recv(1)

    listener, thread = serve_tcp(handler)
    peer = Peer(args, env=env)
    guest = Guest(peer)
    connection = GuestTcp(guest, LOOPBACK_IP, listener.getsockname()[1], 40001)
    synack = connection.connect()
    check(mss_of(synack["options"]) == 1460, "SYN-ACK MSS %s" % mss_of(synack["options"]))
    connection.send_all(upward)
    connection.receive_until(len(downward), fin=True)
    check(connection.received == downward, "data to the guest changed")
    connection.close()
    thread.join(WAIT)
    check(outcome.get("got") == upward, "data to the host changed (%d bytes)" % len(outcome.get("got", b"")))
    check(outcome.get("end") == b"", "the host did not see the guest's FIN")
    peer.close()
    listener.close()
    return peer


def case_tcp_urgent(args):
    """Urgent data both ways: the guest's URG data reaches the host with its last byte out of band;
    an out-of-band byte from the host reaches the guest in a segment with URG."""
    outcome = {}

    def handler(connection):
        outcome["inline"] = receive_exactly(connection, 2)
        # A blocking socket answers at once while no urgent byte is there (a timed one would wait for
        # inline data).
        connection.settimeout(None)
        deadline = time.time() + WAIT
        while time.time() < deadline and "oob" not in outcome:
            try:
                outcome["oob"] = connection.recv(1, socket.MSG_OOB)
            except OSError:
                time.sleep(0.01)
        connection.settimeout(WAIT * 3)
        connection.send(b"!", socket.MSG_OOB)
        outcome["end"] = connection.recv(1)

    listener, thread = serve_tcp(handler)
    peer = Peer(args)
    guest = Guest(peer)
    connection = GuestTcp(guest, LOOPBACK_IP, listener.getsockname()[1], 40003)
    connection.connect()
    connection.segment(ACK | PSH | URG, b"xyz", urgent=3)
    connection.snd_nxt += 3
    deadline = time.time() + WAIT
    while time.time() < deadline and "oob" not in outcome:
        time.sleep(0.01)
    check(outcome.get("inline") == b"xy" and outcome.get("oob") == b"z",
          "the host read %r inline and %r out of band" % (outcome.get("inline"), outcome.get("oob")))
    frame = peer.next_frame(lambda f: connection.mine(f) and parse_tcp(f)["flags"] & URG and parse_tcp(f)["payload"],
                            what="segment with URG")
    t = parse_tcp(frame)
    check(t["payload"].endswith(b"!") and t["urgent"] >= 1, "urgent segment %r, pointer %d" % (t["payload"],
                                                                                             t["urgent"]))
    check(outcome.get("inline") == b"xy" and outcome.get("oob") == b"z",
          "the host read %r inline and %r out of band" % (outcome.get("inline"), outcome.get("oob")))
    connection.accept(t)
    connection.close()
    thread.join(WAIT)
    peer.close()
    listener.close()


def case_tcp_refused(args):
    """A SYN to a closed port on 127.0.0.1 gets RST|ACK with ack = seq + 1."""
    port = free_port()
    peer = Peer(args)
    guest = Guest(peer)
    connection = GuestTcp(guest, LOOPBACK_IP, port, 40002)
    connection.segment(SYN, mss=1460)
    t = connection.next(what="reset")
    check(t["flags"] == RST | ACK, "flags 0x%x" % t["flags"])
    check(t["ack"] == connection.snd_nxt + 1, "ack %d" % t["ack"])
    peer.close()


def case_udp_echo(args):
    """A datagram to a python3 UDP server on 127.0.0.1 comes back; a 3000-byte answer arrives as
    fragments of 1480, 1480 and 48 bytes."""
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 0))
    port = server.getsockname()[1]

    def run():
        for _ in range(2):
            data, source = server.recvfrom(65536)
            server.sendto(data if data != b"big" else pattern(3000, 3), source)
    threading.Thread(target=run, daemon=True).start()
    peer = Peer(args)
    guest = Guest(peer)
    guest.send_ip(LOOPBACK_IP, 17, udp_datagram(GUEST_IP, LOOPBACK_IP, 5000, port, b"hello"))
    frame = peer.next_frame(lambda f: parse_ipv4(f) is not None and parse_ipv4(f)[2] == 17, what="UDP answer")
    source, destination, _, payload, _ = parse_ipv4(frame)
    check(source == LOOPBACK_IP and destination == GUEST_IP, "UDP answer addresses")
    check(struct.unpack("!HH", payload[:4]) == (port, 5000) and payload[8:] == b"hello", "UDP answer content")

    guest.send_ip(LOOPBACK_IP, 17, udp_datagram(GUEST_IP, LOOPBACK_IP, 5000, port, b"big"))
    fragments = []
    for _ in range(3):
        fragments.append(peer.next_frame(lambda f: parse_ipv4(f) is not None and parse_ipv4(f)[2] == 17,
                                         what="fragment"))
    sizes = [len(parse_ipv4(f)[3]) for f in fragments]
    check(sizes == [1480, 1480, 48], "fragment sizes %s" % sizes)
    whole = b"".join(parse_ipv4(f)[3] for f in fragments)
    check(whole[8:] == pattern(3000, 3), "reassembled answer differs")
    peer.close()


def listening_sockets():
    if shutil.which("ss") is None:
        skip("ss is not installed")
    return subprocess.run(["ss", "-ltnH"], capture_output=True, text=True).stdout


def guest_accepts(peer, guest, port_seen=22):
    """The guest's answer to the SYN of a forwarded connection; returns the guest's connection."""
    frame = peer.next_frame(lambda f: parse_tcp(f) is not None and parse_tcp(f)["flags"] & SYN,
                            what="SYN of the forwarded connection")
    t = parse_tcp(frame)
    check(t["destination"] == GUEST_IP and t["dport"] == port_seen, "forwarded SYN to the wrong place")
    connection = GuestTcp(guest, t["source"], t["sport"], t["dport"])
    connection.rcv_nxt = t["seq"] + 1
    connection.segment(SYN | ACK, mss=1460)
    connection.snd_nxt += 1
    t = connection.next(what="ACK of our SYN-ACK")
    connection.accept(t)
    return connection


def case_forwards(args):
    """A python3 client on a forwarded port reaches the guest as a SYN to 172.20.51.1:22 from the host
    alias; data both ways; the listener is on 127.0.0.1 only."""
    port = free_port()
    peer = Peer(args, ["userNetPorts=%d=22" % port])
    peer.wait_line(r"^actualUserNetPorts: %d=22$" % port)
    check(re.search(r"127\.0\.0\.1:%d\b" % port, listening_sockets()), "no listener on 127.0.0.1:%d" % port)
    check(not re.search(r"(0\.0\.0\.0|\*):%d\b" % port, listening_sockets()), "listener on all addresses")
    guest = Guest(peer)
    client = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
    connection = guest_accepts(peer, guest)
    check(connection.remote == HOST_ALIAS_IP, "the client does not come from the host alias")
    check(connection.rport == client.getsockname()[1], "the client's port is not kept")
    client.sendall(b"to the guest")
    connection.receive_until(12)
    check(connection.received == b"to the guest", "data to the guest")
    connection.send_all(b"to the client")
    check(receive_exactly(client, 13) == b"to the client", "data to the client")
    client.close()
    peer.close()


def case_forward_busy(args):
    """A busy port P gives the binding warning and P+1 in actualUserNetPorts."""
    port = free_port()
    busy = socket.socket()
    busy.bind(("127.0.0.1", port))
    busy.listen(1)
    peer = Peer(args, ["userNetPorts=%d=22" % port])
    peer.wait_line(r"Unable to bind to port '%d'" % port)
    peer.wait_line(r"\.\.\.binding to port %d instead$" % (port + 1))
    peer.wait_line(r"^actualUserNetPorts: %d=22$" % (port + 1))
    peer.close()
    busy.close()


def case_forward_any(args):
    """"0.0.0.0:P=22" listens on every address; a client from another address than 127.0.0.1 is
    shown to the guest with its own address and port."""
    port = free_port()
    peer = Peer(args, ["userNetPorts=0.0.0.0:%d=22" % port])
    peer.wait_line(r"^actualUserNetPorts: %d=22$" % port)
    check(re.search(r"(0\.0\.0\.0|\*):%d\b" % port, listening_sockets()), "no listener on all addresses")
    guest = Guest(peer)
    client = socket.create_connection(("127.0.0.1", port), timeout=WAIT, source_address=("127.0.0.2", 0))
    connection = guest_accepts(peer, guest)
    check(connection.remote == socket.inet_aton("127.0.0.2"), "the client's own address is not kept")
    check(connection.rport == client.getsockname()[1], "the client's port is not kept")
    client.close()
    peer.close()


def case_forward_texts(args):
    """Warnings of a forward without "=" and of an unreadable subnet (the default is used)."""
    peer = Peer(args, ["userNetPorts=2222:22", "userNetSubnet=abc"])
    peer.wait_line(r"Unable to parse subnet specifier 'abc', using default '172\.20\.51\.0/24'\.")
    peer.wait_line(r"Unable to find '=' in port specification '2222:22'")
    peer.wait_line(r"^actualUserNetPorts: $")
    Guest(peer)
    peer.close()


def case_restart(args):
    """A restart through "state" (1, 2): a segment of an old connection gets RST and the forward is
    bound again."""
    port = free_port()
    peer = Peer(args, ["userNetPorts=%d=22" % port])
    peer.wait_line(r"^actualUserNetPorts: %d=22$" % port)
    guest = Guest(peer)
    client = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
    connection = guest_accepts(peer, guest)
    peer.restart()
    peer.wait_line(r"^state 4: 0, state 1: 2$")
    peer.wait_line(r"^actualUserNetPorts: %d=22$" % port)
    guest = Guest(peer)
    connection.guest = guest
    connection.segment(ACK | PSH, b"old")
    t = connection.next(what="reset of the old connection")
    check(t["flags"] & RST, "no reset: flags 0x%x" % t["flags"])
    client.close()
    second = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
    guest_accepts(peer, guest)
    second.close()
    peer.close()


def case_dump(args):
    """KORROW_USERNET_DUMP=etherin,etherout: every frame is printed; the lines give a pcap that
    tcpdump reads without a bad checksum; "tcp" prints nothing."""
    if shutil.which("tcpdump") is None:
        skip("tcpdump is not installed")
    env = dict(os.environ, KORROW_USERNET_DUMP="etherin,etherout")
    peer = case_tcp_echo(args, amount=4096, env=env)
    frames = []
    current = None
    for line in peer.all_lines:
        header = re.match(r"^#(\d+) (\w+):$", line)
        if header:
            check(header.group(2) in ("etherin", "etherout"), "channel %s printed" % header.group(2))
            current = bytearray()
            frames.append(current)
            continue
        row = re.match(r"^([0-9a-f]{6})  ((?: [0-9a-f]{2})+)\s* \| (.*) \|$", line)
        if row and current is not None:
            check(int(row.group(1), 16) == len(current), "offset %s out of order" % row.group(1))
            data = bytes.fromhex(row.group(2).replace(" ", ""))
            shown = "".join(chr(b) if 0x20 <= b < 0x7F else "." for b in data)
            check(row.group(3) == shown, "character column %r for %r" % (row.group(3), shown))
            current.extend(data)
    check(len(frames) > 10, "only %d frames dumped" % len(frames))
    path = os.path.join(args.dir, "usernet_dump.pcap")
    with open(path, "wb") as out:
        out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for i, frame in enumerate(frames):
            out.write(struct.pack("<IIII", i, 0, len(frame), len(frame)) + bytes(frame))
    result = subprocess.run(["tcpdump", "-r", path, "-nn", "-vv"], capture_output=True, text=True)
    check(result.returncode == 0, "tcpdump failed: " + result.stderr)
    printed = [line for line in result.stdout.splitlines() if re.match(r"^\d", line)]
    check(len(printed) == len(frames), "tcpdump read %d of %d frames" % (len(printed), len(frames)))
    # As words: a checksum's hex digits may spell "bad" (0xcbad).
    check(re.search(r"\bbad\b|\bincorrect\b", result.stdout) is None,
          "tcpdump reports a bad checksum:\n" + result.stdout)

    env = dict(os.environ, KORROW_USERNET_DUMP="tcp")
    quiet = case_tcp_echo(args, amount=1024, env=env)
    check(not any(line.startswith("#") for line in quiet.all_lines), "the channel tcp printed something")


def case_dns_namespace(args):
    """DNS to .254:53 reaches the stub server of the case's resolv.conf in a namespace the case made;
    the answer comes from .254:53."""
    if not args.inside:
        if shutil.which("unshare") is None or shutil.which("ip") is None:
            skip("unshare or ip is not installed")
        probe = subprocess.run(["unshare", "-n", "true"], capture_output=True)
        if probe.returncode != 0:
            skip("cannot make a network namespace: " + probe.stderr.decode(errors="replace").strip())
        result = subprocess.run(["unshare", "-n", sys.executable, os.path.abspath(__file__), "--peer", args.peer,
                                 "--dir", args.dir, "--inside", "dns-namespace"])
        sys.exit(result.returncode)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    stub = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    stub.bind(("127.0.0.1", 53))

    def answer():
        data, source = stub.recvfrom(512)
        stub.sendto(data[:2] + b"\x81\x80" + data[4:] + b"answer", source)
    threading.Thread(target=answer, daemon=True).start()
    resolv = os.path.join(args.dir, "usernet_resolv.conf")
    with open(resolv, "w") as out:
        out.write("nameserver 127.0.0.1\nsearch test.example\n")
    peer = Peer(args, resolv=resolv)
    guest = Guest(peer)
    query = b"\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00\x04host\x00\x00\x01\x00\x01"
    guest.send_ip(GATEWAY_IP, 17, udp_datagram(GUEST_IP, GATEWAY_IP, 5353, 53, query))
    frame = peer.next_frame(lambda f: parse_ipv4(f) is not None and parse_ipv4(f)[2] == 17, what="DNS answer")
    source, _, _, payload, _ = parse_ipv4(frame)
    check(source == GATEWAY_IP, "the answer does not come from the gateway")
    check(struct.unpack("!H", payload[:2])[0] == 53, "the answer does not come from port 53")
    check(payload[8:10] == b"\x12\x34" and payload[-6:] == b"answer", "the stub's answer changed")
    peer.close()


def dhcp_options(data):
    options = {}
    i = 0
    while i < len(data) and data[i] != 255:
        if data[i] == 0:
            i += 1
            continue
        options[data[i]] = data[i + 2:i + 2 + data[i + 1]]
        i += 2 + data[i + 1]
    return options


def case_dhcp(args):
    """The stack as the real back end builds it: a DISCOVER asking for 1, 3, 6, 28 and 119 is offered
    172.20.51.1 with those options, the DNS server and search domains coming from the case's
    resolv.conf; the REQUEST gets an ACK of one day."""
    resolv = os.path.join(args.dir, "usernet_dhcp_resolv.conf")
    with open(resolv, "w") as out:
        out.write("nameserver 192.0.2.53\nsearch abc.example.com example.com\n")
    peer = Peer(args, resolv=resolv)
    zero = b"\0\0\0\0"

    def bootp(message_type, extra=b""):
        body = struct.pack("!BBBBIHH4s4s4s4s16s64s128s", 1, 1, 6, 0, 0x1234, 0, 0x8000, zero, zero, zero, zero,
                           GUEST_MAC, b"", b"")
        options = b"\x63\x82\x53\x63" + bytes([53, 1, message_type]) + bytes([55, 5, 1, 3, 6, 28, 119]) + extra
        return body + options + b"\xff"

    def send(message):
        datagram = udp_datagram(zero, b"\xff" * 4, 68, 67, message)
        peer.send(ether(BROADCAST_MAC, 0x0800, ipv4(zero, b"\xff" * 4, 17, datagram)))

    def answer(kind):
        def accept(f):
            ip = parse_ipv4(f)
            if ip is None or ip[2] != 17 or struct.unpack("!HH", ip[3][:4]) != (67, 68):
                return False
            return dhcp_options(ip[3][8 + 240:]).get(53) == bytes([kind])
        frame = peer.next_frame(accept, what="DHCP message %d" % kind)
        ip = parse_ipv4(frame)
        check(ip[0] == GATEWAY_IP, "DHCP answer not from the gateway")
        return ip[3][8:]

    send(bootp(1))
    offer = answer(2)
    check(offer[16:20] == GUEST_IP, "offered %s" % socket.inet_ntoa(offer[16:20]))
    options = dhcp_options(offer[240:])
    expected = {
        53: b"\x02", 54: GATEWAY_IP, 51: struct.pack("!I", 86400), 1: socket.inet_aton("255.255.255.0"),
        3: GATEWAY_IP, 6: GATEWAY_IP, 28: socket.inet_aton("172.20.51.255"),
        119: b"\x03abc\x07example\x03com\x00\xc0\x04",
    }
    check(options == expected, "OFFER options %r" % options)
    send(bootp(3, bytes([50, 4]) + GUEST_IP + bytes([54, 4]) + GATEWAY_IP))
    ack = answer(5)
    check(ack[16:20] == GUEST_IP and dhcp_options(ack[240:]).get(51) == struct.pack("!I", 86400), "ACK")
    peer.close()


def thread_cpu_times(pid):
    """CPU seconds (user + system) of every thread of a process, by thread id."""
    ticks = os.sysconf("SC_CLK_TCK")
    times = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        times[tid] = (int(fields[11]) + int(fields[12])) / ticks
    return times


def check_no_thread_spins(peer, seconds=5.0):
    """No thread of usernet_peer uses more than a third of the time over `seconds` (a spinning one
    uses all of it)."""
    before = thread_cpu_times(peer.process.pid)
    time.sleep(seconds)
    after = thread_cpu_times(peer.process.pid)
    for tid, used in after.items():
        spent = used - before.get(tid, 0.0)
        check(spent < seconds / 3, "thread %s used %.1f s of CPU in %.0f s" % (tid, spent, seconds))


def limit_lines(peer):
    return [line for line in peer.all_lines if "ran out of file descriptors" in line]


def short_exchange(guest, port, lport):
    """One short guest connection to a host echo server: a request, the answer and FIN both ways."""
    connection = GuestTcp(guest, LOOPBACK_IP, port, lport)
    connection.connect()
    connection.segment(ACK | PSH, b"hi")
    connection.snd_nxt += 2
    connection.receive_until(2, fin=True)
    check(connection.received == b"hi", "answer %r" % connection.received)
    connection.close()
    deadline = time.time() + WAIT
    while connection.snd_una < connection.snd_nxt:
        check(time.time() < deadline, "the guest's FIN was not acknowledged")
        connection.pump()
    return connection


def case_short_connections(args):
    """Under a limit of 64 descriptors a guest makes 150 short connections one after another: each is
    answered (the host socket goes once both sides are done), and a finished connection still keeps
    its state for the close timer (a repeated FIN is acknowledged, not reset)."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)

    def serve():
        while True:
            try:
                client, _ = listener.accept()
            except OSError:
                return
            with client:
                client.settimeout(WAIT)
                try:
                    client.sendall(client.recv(16))
                    client.shutdown(socket.SHUT_WR)
                    client.recv(16)
                except OSError:
                    pass
    threading.Thread(target=serve, daemon=True).start()
    peer = Peer(args, descriptors=64)
    guest = Guest(peer)
    first = None
    for i in range(150):
        connection = short_exchange(guest, listener.getsockname()[1], 41000 + i)
        first = first or connection
    check(not limit_lines(peer), "ran out of descriptors: %s" % limit_lines(peer))
    first.segment(FIN | ACK, seq=first.snd_nxt - 1)
    t = first.next(what="acknowledgement of a repeated FIN")
    check(t["flags"] & RST == 0 and t["flags"] & ACK, "a finished connection answered 0x%x" % t["flags"])
    check(t["ack"] == first.snd_nxt, "repeated FIN acknowledged with %d, not %d" % (t["ack"], first.snd_nxt))
    peer.close()
    listener.close()


def case_forward_limit(args):
    """Under a limit of 64 descriptors host clients of a forward take every descriptor: later clients
    are refused (reset or closed at once, never left waiting), the simulator says once that it ran out
    of descriptors with the limit, no thread spins, a guest connect is reset, and once the clients go
    a new client reaches the guest again."""
    port = free_port()
    peer = Peer(args, ["userNetPorts=%d=22" % port], descriptors=64)
    peer.wait_line(r"^actualUserNetPorts: %d=22$" % port)
    guest = Guest(peer)
    clients = []
    for _ in range(100):
        try:
            client = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
        except ConnectionResetError:
            break
        deadline = time.time() + WAIT
        frame = None
        while frame is None and not limit_lines(peer) and time.time() < deadline:
            try:
                frame = peer.frames.get(timeout=0.05)
            except queue.Empty:
                continue
            t = parse_tcp(frame)
            if t is None or not t["flags"] & SYN or t["sport"] != client.getsockname()[1]:
                frame = None
        if frame is None:
            client.close()
            break
        peer.frames.put(frame)
        clients.append((client, guest_accepts(peer, guest)))
    peer.wait_line(r"ran out of file descriptors \(limit 64\)")
    for _ in range(5):
        try:
            client = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
            data = client.recv(1)
            client.close()
        except (ConnectionResetError, ConnectionRefusedError):
            data = b""
        except socket.timeout:
            fail("a host client at the limit was left waiting")
        check(data == b"", "a refused client read %r" % data)
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    connection = GuestTcp(guest, LOOPBACK_IP, server.getsockname()[1], 42000)
    connection.segment(SYN, mss=1460)
    t = connection.next(what="reset of a guest connect at the limit")
    check(t["flags"] & RST, "a guest connect at the limit got flags 0x%x" % t["flags"])
    check_no_thread_spins(peer)
    check(len(limit_lines(peer)) == 1, "the limit was reported %d times" % len(limit_lines(peer)))
    check(len(clients) > 30, "only %d clients reached the guest" % len(clients))
    for client, connection in clients:
        client.close()
        connection.receive_until(0, fin=True)
        connection.close()
        deadline = time.time() + WAIT
        while connection.snd_una < connection.snd_nxt:
            check(time.time() < deadline, "the guest's FIN was not acknowledged")
            connection.pump()
    client = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
    peer.next_frame(lambda f: parse_tcp(f) is not None and parse_tcp(f)["flags"] & SYN
                    and parse_tcp(f)["sport"] == client.getsockname()[1], what="SYN of a client after the limit")
    client.close()
    server.close()
    peer.close()


DOWNLOAD_CLIENTS = 100
DOWNLOAD_SIZE = 256 * 1024
DOWNLOAD_RUNS = 3
DOWNLOAD_SECONDS = 90
# The guest repeats an unanswered SYN-ACK after 0.3 s, doubling up to 2 s, and gives up after 30 s.
SYNACK_RETRY = 0.3
SYNACK_LONGEST = 2.0
SYNACK_SECONDS = 30


def download_data(seed):
    block = bytes(range(256)) * (DOWNLOAD_SIZE // 256)
    seed &= 0xFF
    return block[seed:] + block[:seed]


class ServedConnection:
    """The guest's end of one forwarded connection: answers the SYN, then sends its download with
    go-back-N retransmission and closes. `lose` names the handshake segment the controller loses for
    it: "ack" (the stack's ACK of our SYN-ACK), "synack" (our first SYN-ACK) or None."""

    def __init__(self, guest, t, lose):
        self.guest, self.rport, self.lport = guest, t["sport"], t["dport"]
        self.rcv_nxt = t["seq"] + 1
        self.isn = 7000000 + t["sport"] * 1000
        self.snd_una = self.snd_nxt = self.isn + 1
        self.data = download_data(t["sport"])
        self.window = 0
        self.lose = lose
        self.established = False
        self.synack_tries = 0
        self.synack_at = 0.0
        self.opened = time.time()
        self.fin_sent = False
        self.done = False
        self.progress = time.time()
        if lose == "synack":
            self.synack_tries, self.synack_at = 1, time.time()
        else:
            self.synack()

    def describe(self):
        return "%s, SYN-ACK sent %d times, %d of %d bytes acknowledged, window %d" % (
            "established" if self.established else "not established", self.synack_tries,
            max(0, self.snd_una - self.isn - 1), len(self.data), self.window)

    def segment(self, flags, payload=b"", seq=None, mss=None):
        self.guest.send_ip(HOST_ALIAS_IP, 6, tcp_segment(GUEST_IP, HOST_ALIAS_IP, self.lport, self.rport,
                                                         self.snd_nxt if seq is None else seq, self.rcv_nxt,
                                                         flags, payload, mss=mss))

    def synack(self):
        self.synack_tries += 1
        self.synack_at = time.time()
        self.segment(SYN | ACK, seq=self.isn, mss=1460)

    def take(self, t):
        if t["flags"] & RST:
            fail("the stack reset the connection from port %d" % self.rport)
        if t["flags"] & SYN:
            # The stack's SYN once more: our SYN-ACK again, as a guest's stack does.
            if not self.established:
                self.synack()
            return
        if not self.established:
            if not t["flags"] & ACK or t["ack"] != self.isn + 1:
                return
            if self.lose == "ack":
                self.lose = None
                return
            self.established = True
            self.progress = time.time()
        if t["flags"] & ACK and 0 < t["ack"] - self.snd_una <= len(self.data) + 1:
            self.snd_una = t["ack"]
            self.progress = time.time()
        self.window = t["window"]
        if t["flags"] & FIN and t["seq"] == self.rcv_nxt:
            self.rcv_nxt += 1
            self.segment(ACK)
        if self.snd_una == self.isn + 2 + len(self.data):
            self.done = True

    def pump(self, now):
        if not self.established:
            if now - self.opened > SYNACK_SECONDS:
                fail("the guest's SYN-ACK to port %d went %d times in %d s without an answer" %
                     (self.rport, self.synack_tries, SYNACK_SECONDS))
            if now - self.synack_at >= min(SYNACK_RETRY * 2 ** (self.synack_tries - 1), SYNACK_LONGEST):
                self.synack()
            return
        if self.done:
            return
        if now - self.progress > 1.0:
            self.snd_nxt = self.snd_una
            self.progress = now
        base = self.isn + 1
        end = base + len(self.data)
        limit = self.snd_una + min(max(self.window, 1), 64 * 1024)
        while self.snd_nxt < end and self.snd_nxt < limit:
            offset = self.snd_nxt - base
            chunk = self.data[offset:offset + min(1460, limit - self.snd_nxt)]
            self.segment(ACK | PSH, chunk)
            self.snd_nxt += len(chunk)
        if self.snd_nxt >= end and self.snd_una >= end and (not self.fin_sent or self.snd_nxt == end):
            self.segment(FIN | ACK, seq=end)
            self.snd_nxt = end + 1
            self.fin_sent = True


def download_client(port, results, index, client=None):
    """One host client: connects (unless given its connection), sends nothing, reads until the end
    of the stream."""
    received = bytearray()
    try:
        if client is None:
            client = socket.create_connection(("127.0.0.1", port), timeout=DOWNLOAD_SECONDS)
        client.settimeout(DOWNLOAD_SECONDS)
        results[index] = (client.getsockname()[1], received)
        while True:
            chunk = client.recv(65536)
            if not chunk:
                break
            received += chunk
        client.close()
    except OSError as error:
        results[index] = (results[index][0] if results[index] else 0, received, str(error))


def serve_downloads(peer, guest, port, clients, lose_some=True):
    """Host clients download through the forward at `port` at once while the guest serves them:
    `clients` of them, or these connected sockets. Answers the short ones and the number of
    connections the guest took."""
    given = clients if isinstance(clients, list) else [None] * clients
    results = [None] * len(given)
    threads = [threading.Thread(target=download_client, args=(port, results, i, given[i]), daemon=True)
               for i in range(len(given))]
    for thread in threads:
        thread.start()
    served = {}
    deadline = time.time() + DOWNLOAD_SECONDS
    while any(thread.is_alive() for thread in threads) and time.time() < deadline:
        try:
            frame = peer.frames.get(timeout=0.02)
        except queue.Empty:
            frame = None
        while frame is not None:
            t = parse_tcp(frame)
            if t is not None and t["dport"] == 80 and t["source"] == HOST_ALIAS_IP:
                check(t["checksum_ok"], "segment with a bad checksum")
                connection = served.get(t["sport"])
                if connection is None or (t["flags"] & SYN and connection.done):
                    if t["flags"] & SYN and not t["flags"] & ACK:
                        order = len(served)
                        lose = None
                        if lose_some:
                            lose = "ack" if order % 10 == 3 else "synack" if order % 10 == 7 else None
                        served[t["sport"]] = ServedConnection(guest, t, lose)
                else:
                    connection.take(t)
            try:
                frame = peer.frames.get_nowait()
            except queue.Empty:
                frame = None
        now = time.time()
        for connection in served.values():
            connection.pump(now)
    accepted = sum(1 for connection in served.values() if connection.established)
    short = []
    for index, result in enumerate(results):
        if result is None or len(result[1]) != DOWNLOAD_SIZE or result[1] != download_data(result[0]):
            seen = served.get(result[0]) if result else None
            short.append("client %d (port %s): %s bytes%s, %s" % (
                index, result[0] if result else "-", len(result[1]) if result else 0,
                ", " + result[2] if result and len(result) > 2 else "",
                "no SYN reached the guest" if seen is None else seen.describe()))
    return short, accepted


def case_forward_downloads(args):
    """100 host clients download 256 KiB each through one forward at once, three runs. The guest's
    side loses segments of some handshakes as a controller short of packet memory does: for every
    tenth connection the stack's ACK of the guest's SYN-ACK, for another tenth the guest's first
    SYN-ACK. Every client gets all its bytes."""
    for run in range(DOWNLOAD_RUNS):
        port = free_port()
        peer = Peer(args, ["userNetPorts=%d=80" % port])
        peer.wait_line(r"^actualUserNetPorts: %d=80$" % port)
        guest = Guest(peer)
        short, accepted = serve_downloads(peer, guest, port, DOWNLOAD_CLIENTS)
        check(not short, "run %d: the guest took %d of %d connections; %d clients without all their bytes: %s" %
              (run + 1, accepted, DOWNLOAD_CLIENTS, len(short), "; ".join(short[:10])))
        print("run %d: %d clients got %d bytes each" % (run + 1, DOWNLOAD_CLIENTS, DOWNLOAD_SIZE))
        peer.close()


BURST_CLIENTS = 40


def case_forward_burst(args):
    """A burst of clients while the simulator is held, as a loaded host holds it: the host's stack
    takes every connection at once (a short backlog drops some of them after their handshake, and a
    client that waits for the guest to speak first then waits for good); once the simulator goes on
    each one is served."""
    port = free_port()
    peer = Peer(args, ["userNetPorts=%d=80" % port])
    peer.wait_line(r"^actualUserNetPorts: %d=80$" % port)
    guest = Guest(peer)
    clients = []
    os.kill(peer.process.pid, signal.SIGSTOP)
    try:
        for _ in range(BURST_CLIENTS):
            client = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            client.settimeout(0.5)
            try:
                client.connect(("127.0.0.1", port))
            except OSError:
                client.close()
                break
            clients.append(client)
    finally:
        os.kill(peer.process.pid, signal.SIGCONT)
    check(len(clients) == BURST_CLIENTS, "the host took %d of %d connections while the simulator was held" %
          (len(clients), BURST_CLIENTS))
    short, accepted = serve_downloads(peer, guest, port, clients, lose_some=False)
    check(not short, "the guest took %d of %d connections; %d clients without all their bytes: %s" %
          (accepted, BURST_CLIENTS, len(short), "; ".join(short[:10])))
    print("%d clients of a burst got %d bytes each" % (BURST_CLIENTS, DOWNLOAD_SIZE))
    peer.close()


def case_tcp_reset(args):
    """A host server that resets an idle proxied connection: the guest gets RST at the sequence
    number it expects next, and the connection is gone."""
    ready = threading.Event()
    reset = threading.Event()

    def handler(connection):
        connection.sendall(b"hello")
        ready.wait(WAIT)
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        connection.close()
        reset.set()

    listener, thread = serve_tcp(handler)
    peer = Peer(args)
    guest = Guest(peer)
    connection = GuestTcp(guest, LOOPBACK_IP, listener.getsockname()[1], 40005)
    connection.connect()
    connection.receive_until(5)
    ready.set()
    reset.wait(WAIT)
    deadline = time.time() + WAIT
    # The guest sends nothing more: the reset must come from the connection itself, not as the
    # answer to a later segment.
    while True:
        t = connection.next(timeout=max(0.1, deadline - time.time()), what="reset from the host")
        if t["flags"] & RST:
            break
    check(t["seq"] == connection.rcv_nxt, "reset at %d, the guest expects %d" % (t["seq"], connection.rcv_nxt))
    connection.segment(ACK | PSH, b"x")
    t = connection.next(what="reset of a segment after the reset")
    check(t["flags"] & RST, "the connection still answers: flags 0x%x" % t["flags"])
    thread.join(WAIT)
    peer.close()
    listener.close()


CASES = {
    "dhcp": case_dhcp,
    "tcp-echo": case_tcp_echo,
    "tcp-refused": case_tcp_refused,
    "tcp-urgent": case_tcp_urgent,
    "udp-echo": case_udp_echo,
    "forwards": case_forwards,
    "forward-busy": case_forward_busy,
    "forward-any": case_forward_any,
    "forward-texts": case_forward_texts,
    "restart": case_restart,
    "dump": case_dump,
    "dns-namespace": case_dns_namespace,
    "tcp-reset": case_tcp_reset,
    "short-connections": case_short_connections,
    "forward-limit": case_forward_limit,
    "forward-downloads": case_forward_downloads,
    "forward-burst": case_forward_burst,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--peer", required=True)
    parser.add_argument("--dir", default=".")
    parser.add_argument("--inside", action="store_true")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    CASES[args.case](args)
    print("PASSED: " + args.case)


if __name__ == "__main__":
    main()
