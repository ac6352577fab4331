#!/usr/bin/env python3
"""Runs tolvex_system as a JSON-RPC server and talks to it over loopback with real clients
(selk_client.py, http.client, curl). Usage: selk_tcp_cases.py TOLVEX_SYSTEM CASE"""
import http.client
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import selk_client as sc  # noqa: E402

SYSTEM = os.path.abspath(sys.argv[1])
# Not anchored at the line start: a server log line written from another thread may run into it.
PORT_LINE = re.compile(r"Selk server started listening to port (\d+)$", re.M)
TERMINALS = ["css.terminal_0", "css.terminal_1"] + ["soc.terminal_%d" % i for i in range(2, 6)]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class System:
    """tolvex_system -I -p with a port range starting at an OS-given port; its output is collected.
    Standard input is /dev/null unless given."""

    def __init__(self, *extra, env=None, port_range=None, expect_port=True, stdin=subprocess.DEVNULL):
        if port_range is None:
            p = free_port()
            port_range = "%d:%d" % (p, min(p + 15, 65535))
        command = [SYSTEM, "-I", "-p", "--selk-port-range", port_range, "-C",
                   "IoT_Halvane_48.disable_visualisation=1"]
        for terminal in TERMINALS:
            command += ["-C", terminal + ".start_telnet=0", "-C", terminal + ".start_port=0", "-C",
                        terminal + ".quiet=1"]
        command += list(extra)
        full_env = dict(os.environ)
        full_env.update(env or {})
        self.process = subprocess.Popen(command, stdin=stdin, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, env=full_env)
        self.lines = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.port = None
        if expect_port:
            assert sc.wait_for(lambda: PORT_LINE.search(self.output()) or self.process.poll() is not None, 60)
            found = PORT_LINE.search(self.output())
            assert found, self.output()
            self.port = int(found.group(1))

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(line.decode(errors="replace"))

    def output(self):
        with self.lock:
            return "".join(self.lines)

    def wait_output(self, text, timeout=10):
        return sc.wait_for(lambda: text in self.output(), timeout)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.reader.join(5)


def check(condition, text=""):
    if not condition:
        raise AssertionError(text)


def expect_ping(conn, fmt="u64"):
    """A registered connection still answers: a ping with a payload comes back."""
    msg = conn.call("instance_ping", 0, {"payload": "alive"}, fmt)
    check(msg["code"] == 0 and msg["result"] == "alive", msg)


# ---- handshake ----
HANDSHAKES = [
    (b"\r\n\r\n", b"SelkRpc/1.0 400 Bad Request (missing start-line)\r\n\r\n"),
    (b"   \t\r\nX: y\r\n\r\n", b"SelkRpc/1.0 400 Bad Request (invalid start-line)\r\n\r\n"),
    (b"CONNECT /\r\n\r\n", b"SelkRpc/1.0 400 Bad Request (invalid start-line)\r\n\r\n"),
    (b"CONNECT /x SelkRpc/1.0\r\n\r\n", b"SelkRpc/1.0 404 Not found (please always specify '/' as path)\r\n\r\n"),
    (b"POST /x HTTP/1.1\r\n\r\n", b"SelkRpc/1.0 404 Not found (please always specify '/' as path)\r\n\r\n"),
    (b"CONNECT / HTTP/1.1\r\n\r\n", b"SelkRpc/1.0 505 Only supporting SelkRpc protocol\r\n\r\n"),
    (b"CONNECT / SelkRpc/2.0\r\n\r\n", b"SelkRpc/1.0 505 SelkRpc version not supported\r\n\r\n"),
    (b"CONNECT / SelkRpc/1.0 x\r\n\r\n", b"SelkRpc/1.0 505 SelkRpc version not supported\r\n\r\n"),
    (b"POST / HTTP/1.0\r\n\r\n", b"SelkRpc/1.0 400 HTTP version not supported\r\n\r\n"),
    (b"GET / HTTP/1.0\r\n\r\n", b"SelkRpc/1.0 400 HTTP version not supported\r\n\r\n"),
    (b"PUT / SelkRpc/1.0\r\n\r\n",
     b"SelkRpc/1.0 405 Method Not Allowed (please specify CONNECT)\r\nAllow: CONNECT\r\n\r\n"),
    (b"connect / SelkRpc/1.0\r\n\r\n",
     b"SelkRpc/1.0 405 Method Not Allowed (please specify CONNECT)\r\nAllow: CONNECT\r\n\r\n"),
    (b"CONNECT / SelkRpc/1.0\r\n\r\n", b"SelkRpc/1.0 501 Not implemented (server does not support any of the "
     b"formats supported by the client)\r\n\r\n"),
    (b"CONNECT / SelkRpc/1.0\r\nsupported-formats: SelkJson\r\n\r\n", b"SelkRpc/1.0 501 Not implemented (server "
     b"does not support any of the formats supported by the client)\r\n\r\n"),
    (b"GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Protocol: SelkJson\r\n\r\n", b"SelkRpc/1.0 501 Not "
     b"implemented (server does not support any of the formats supported by the client)\r\n\r\n"),
    (b"CONNECT / SelkRpc/1.0\r\nSupported-Formats:  SelkJson ,  SelkU64Json \r\n\r\n", sc.ACCEPTED),
]


def case_handshake_answers(system):
    for request, answer in HANDSHAKES:
        conn = sc.Connection(system.port, handshake=False)
        conn.send(request)
        got = conn.read_all_until_closed() if answer != sc.ACCEPTED else conn.read_header()
        check(got == answer, "%r answered %r" % (request, got))
        conn.close()


def case_handshake_pieces(system):
    # A header split over several writes is answered once the empty line is in.
    conn = sc.Connection(system.port, handshake=False)
    for piece in [b"CONN", b"ECT / SelkRpc/1.0\r\nSupported-", b"Formats: SelkU64Json\r\n\r", b"\n"]:
        conn.send(piece)
        time.sleep(0.05)
    check(conn.read_header() == sc.ACCEPTED)
    check(conn.register("client.pieces")["code"] == 0)
    expect_ping(conn)
    # CONNECT and a frame in one write: both are served.
    conn2 = sc.Connection(system.port, handshake=False)
    conn2.send(sc.CONNECT % b"SelkU64Json" +
               sc.u64_frame(sc.enc_request("instanceRegistry_registerInstance", 0, {"instName": "client.one"}, 1)))
    check(conn2.read_header() == sc.ACCEPTED)
    fmt, msg = conn2.receive()
    check(fmt == "u64" and msg["code"] == 0 and msg["result"]["instName"] == "client.one", msg)
    # SelkJson alone gives JSON frames, SelkCbor alone U64-JSON frames.
    for formats, expected in [("SelkJson", "json"), ("SelkCbor", "u64")]:
        c = sc.Connection(system.port, formats)
        check(c.answer == sc.ACCEPTED)
        c.send(sc.json_frame(sc.json_request("instanceRegistry_registerInstance", 0,
                                             {"instName": "client.f", "uniquify": True}, 1)))
        fmt, msg = c.receive()
        check(fmt == expected and msg["code"] == 0, (formats, fmt, msg))


# ---- frames ----
def case_frames(system):
    conn = sc.Connection(system.port)
    words = sc.enc_request("instanceRegistry_registerInstance", 0, {"instName": "client.frames", "uniquify": False}, 1)
    frame = sc.u64_frame(words)
    check(len(words) == 19 and len(frame) == 169, (len(words), len(frame)))
    conn.send(frame)
    while len(conn.buffer) < 16:
        conn.fill()
    check(conn.buffer.startswith(b"SelkU64Json:"), conn.buffer[:16])
    fmt, msg = conn.receive()
    check(msg["code"] == 0 and msg["result"]["instName"] == "client.frames", msg)
    conn.inst_id = msg["result"]["instId"]
    expect_ping(conn)
    expect_ping(conn, "json")
    # Notifications are not answered: the next frame is the ping's answer.
    conn.notify("instance_ping", 0, {"payload": 1})
    conn.notify("instance_ping", 0, {"payload": 2}, "json")
    req_id = conn.request("instance_ping", 0, {"payload": 3})
    _, msg = conn.receive()
    check(msg["id"] == req_id and msg["result"] == 3, msg)
    # The same name again: uniquified, or refused.
    other = sc.Connection(system.port)
    msg = other.register("client.frames", uniquify=True)
    check(msg["code"] == 0 and msg["result"]["instName"] == "client.frames_1", msg)
    msg = sc.Connection(system.port).register("client.frames")
    check(msg["code"] == sc.E_INSTANCE_ALREADY_REGISTERED, msg)
    # A channel named by the peer is replaced by the connection's own: the answer still comes back here.
    msg = sc.Connection(system.port).register("client.channel", channelId=0)
    check(msg["code"] == 0 and msg["result"]["instName"] == "client.channel", msg)
    # A target that does not exist.
    msg = conn.call("instance_ping", 999, {})
    check(msg["code"] == sc.E_UNKNOWN_INSTANCE_ID, msg)
    check(system.wait_output("unknown instance id 999"), system.output())
    # Argument errors carry data naming the argument.
    msg = conn.call("instanceRegistry_getInstanceInfoByName", 0, {})
    check(msg["code"] == 0xE11A and msg["message"] == "Missing mandatory argument.", msg)
    msg = conn.call("instanceRegistry_getInstanceInfoByName", 0, {"instName": 5})
    check(msg["code"] == 0xE12C, msg)
    # Large integers as split objects once the peer asked for them.
    js = sc.Connection(system.port, "SelkJson")
    js.send(sc.json_frame(sc.json_request("instanceRegistry_registerInstance", 0, {
        "instName": "client.split", "__sendIntegersAsObjects": True}, 1)))
    _, msg = js.receive()
    js.inst_id = msg["result"]["instId"]
    big = 0x123456789ABCDEF0
    js.send(sc.json_frame('{"jsonrpc":"2.0","id":%d,"method":"instance_ping","params":{"instId":0,"payload":'
                          '{"__SelkU64H":%d,"__Selk64L":%d}}}' % ((js.inst_id << 32) | 7, big >> 32, big & 0xFFFFFFFF)))
    while b"\n" not in js.buffer[9:]:
        js.fill()
    text = js.buffer.decode()
    check('"__SelkU64H":%d' % (big >> 32) in text.replace(" ", ""), text)


def case_unsupported_arguments(system):
    conn = sc.Connection(system.port)
    conn.register("client.args")
    msg = conn.call("instance_ping", 0, {"bogus": 1})
    check(msg["code"] == 0xE111, msg)


def case_refused_over_tcp(system):
    conn = sc.Connection(system.port)
    conn.register("client.refused")
    for method, params in [("plugin_load", {"path": "/nonexistent.so"}),
                           ("service_connect", {"hostname": "127.0.0.1", "port": system.port}),
                           ("tcpServer_stop", {}), ("tcpServer_start", {"minPort": 1, "maxPort": 2}),
                           ("instance_getCppInterfaceSelkInstance", {})]:
        msg = conn.call(method, 0, params)
        check(msg["code"] == sc.E_FUNCTION_NOT_SUPPORTED_BY_INSTANCE, (method, msg))
        check("not available over TCP" in msg["message"], msg)
    expect_ping(conn)
    # A connection removes only the instances it registered.
    other = sc.Connection(system.port)
    other.register("client.other")
    msg = other.call("instanceRegistry_unregisterInstance", 0, {"aInstId": conn.inst_id})
    check(msg["code"] == sc.E_UNKNOWN_INSTANCE_ID, msg)
    msg = other.call("instanceRegistry_getInstanceInfoByInstId", 0, {"aInstId": conn.inst_id})
    check(msg["code"] == 0 and msg["result"]["instName"] == "client.refused", msg)
    msg = other.call("instanceRegistry_unregisterInstance", 0, {"aInstId": other.inst_id})
    check(msg["code"] == 0, msg)
    msg = conn.call("tcpServer_getPort", 0, {})
    check(msg["code"] == 0 and msg["result"] == system.port, msg)
    check(sc.Connection(system.port).answer == sc.ACCEPTED)


def garbage_cases(inst_id, other_id):
    ping = sc.enc_request("instance_ping", 0, {}, (inst_id << 32) | 50)
    payload = struct.pack("<%dQ" % len(ping), *ping)
    return [
        ("garbage", b"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "Re-syncing"),
        ("cbor", b"SelkCbor:12:xxxxxxxxxxxxxxxxxxxx\n", "Re-syncing"),
        ("letters", b"SelkJson:abc:{}\nxxxxxxxxxxxxxxxxxxxx", "Parse error in parsing length of SelkJson"),
        ("implausible", b"SelkU64Json:" + struct.pack("<I", 0x10400001) + b"xxxxxxxxxxxxxxxxxxxx",
         "implausible size"),
        ("implausible json", b"SelkJson:99999999999999999999:", "implausible size"),
        ("no lf json", b"SelkJson:2:{}Xxxxxxxxxxxxxxxxxxxxxx", "Missing trailing LF"),
        ("no lf u64", b"SelkU64Json:" + struct.pack("<I", len(payload)) + payload + b"X",
         "Missing trailing LF"),
        ("not words", b"SelkU64Json:" + struct.pack("<I", len(payload) - 3) + payload[:-3] + b"\n",
         "malformatted"),
        ("short of header", b"SelkU64Json:" + struct.pack("<I", len(payload) - 8) + payload[:-8] + b"\n",
         "malformatted"),
        ("three words", b"SelkU64Json:" + struct.pack("<I", 24) + payload[:24] + b"\n", "malformatted"),
        ("bad json", sc.json_frame("{nope"), "Error while parsing JSON"),
        ("no message", sc.json_frame("[1,2,3]"), "malformatted"),
        ("unawaited response", sc.u64_frame(sc.enc_response((inst_id << 32) | 77, 5)), "malformatted"),
        ("forged requester", sc.u64_frame(sc.enc_request("instance_ping", 0, {}, (other_id << 32) | 5)),
         "malformatted"),
    ]


def case_bad_input(system):
    conn = sc.Connection(system.port)
    conn.register("client.bad")
    other = sc.Connection(system.port)
    other.register("client.other")
    for name, data, log in garbage_cases(conn.inst_id, other.inst_id):
        before = len(system.output())
        conn.send(data)
        expect_ping(conn)
        check(sc.wait_for(lambda: log in system.output()[before:], 10), "%s: no %r in %r" % (
            name, log, system.output()[before:]))
    # The forged request reached nobody: the other connection got nothing.
    other.sock.settimeout(0.2)
    try:
        data = other.sock.recv(100)
    except socket.timeout:
        data = b""
    check(data == b"", data)


def resident_bytes(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmRSS")


def case_endless_length(system):
    """A SelkJson length field that never ends: its connection is closed with the reason after a few
    bytes, the server holds none of what was sent, and another client is answered meanwhile."""
    control = sc.Connection(system.port)
    control.register("client.control")
    expect_ping(control)
    before = resident_bytes(system.process.pid)
    conn = sc.Connection(system.port)
    check(conn.answer == sc.ACCEPTED, conn.answer)
    chunk = b"0" * (1 << 20)
    sent = 0
    closed = False
    try:
        conn.send(b"SelkJson:")
        for i in range(100):
            conn.send(chunk)
            sent += len(chunk)
            if i % 10 == 0:
                expect_ping(control)
    except (BrokenPipeError, ConnectionResetError):
        closed = True
    if not closed:
        # Everything went into the socket's buffers before the close arrived.
        check(conn.read_all_until_closed() == b"", "an answer to the endless length")
    check(system.wait_output("Length field exceeds 20 characters. Closing connection.", 10), system.output())
    grown = resident_bytes(system.process.pid) - before
    print("sent %d bytes of length digits; resident size grew by %d bytes" % (sent, grown))
    check(grown < 8 << 20, "resident size grew by %d bytes" % grown)
    expect_ping(control)


# ---- HTTP ----
def case_http(system):
    conn = http.client.HTTPConnection("127.0.0.1", system.port, timeout=10)

    def post(obj):
        body = json.dumps(obj)
        conn.request("POST", "/", body, {"Content-Type": "application/json-rpc"})
        response = conn.getresponse()
        check(response.status == 200, response.status)
        return json.loads(response.read())

    answer = post(sc.json_request("instanceRegistry_registerInstance", 0, {"instName": "client.http"}, 1))
    inst_id = answer["result"]["instId"]
    for n in (2, 3):
        answer = post(sc.json_request("instance_ping", 0, {"payload": n}, (inst_id << 32) | n))
        check(answer["id"] == (inst_id << 32) | n and answer["result"] == n, answer)
    # A notification gets no answer: the next answer on the connection is the ping's.
    note = json.dumps(sc.json_request("instance_ping", 0, {"payload": 1}))
    ping = json.dumps(sc.json_request("instance_ping", 0, {"payload": 9}, (inst_id << 32) | 9))
    raw = b""
    for body in (note, ping):
        raw += b"POST / HTTP/1.1\r\nContent-Type: application/json-rpc\r\nContent-Length: %d\r\n\r\n%s" % (
            len(body), body.encode())
    conn.sock.sendall(raw)
    response = http.client.HTTPResponse(conn.sock)
    response.begin()
    check(json.loads(response.read())["result"] == 9)


# Header names in every spelling; the first request of a connection (read with the handshake) and a later one.
LENGTH_SPELLINGS = ["Content-Length: %d", "content-length: %d", "CONTENT-LENGTH: %d", "cOnTeNt-LeNgTh: %d",
                    "content-length:%d", "Content-length:  %d  "]


# How long a case waits for an answer the server owes: the host's load sets how soon it comes (a
# loaded sanitizer run is many times slower than a quiet one), so the bound is far beyond that and
# only ends a case whose answer never comes, inside the ctest time-out.
ANSWER_WAIT = 90


def raw_post(sock, body, length_line):
    sock.sendall(("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json-rpc\r\n%s\r\n\r\n"
                  % (length_line % len(body))).encode() + body)
    response = http.client.HTTPResponse(sock)
    response.begin()
    return response.status, response.read()


def case_http_headers(system):
    for n, spelling in enumerate(LENGTH_SPELLINGS):
        sock = socket.create_connection(("127.0.0.1", system.port), timeout=ANSWER_WAIT)
        body = json.dumps(sc.json_request("instanceRegistry_registerInstance", 0,
                                          {"instName": "client.spelling%d" % n}, 1)).encode()
        status, text = raw_post(sock, body, spelling)
        check(status == 200, (spelling, status, text))
        inst_id = json.loads(text)["result"]["instId"]
        body = json.dumps(sc.json_request("instance_ping", 0, {"payload": n}, (inst_id << 32) | 2)).encode()
        status, text = raw_post(sock, body, spelling)
        check(status == 200 and json.loads(text)["result"] == n, (spelling, status, text))
        sock.close()
    # A transfer-coded body (Python sends an iterable body chunked) is refused with 501 and the connection
    # closed, first or later on a connection, whatever the spelling and with a Content-Length beside it.
    served = sc.Connection(system.port, timeout=ANSWER_WAIT)
    served.register("client.beside")
    chunks = [b'{"jsonrpc": "2.0", ', b'"method": "instance_ping", "params": {"instId": 0}, "id": 7}']
    for later in (False, True):
        conn = http.client.HTTPConnection("127.0.0.1", system.port, timeout=ANSWER_WAIT)
        if later:
            conn.request("POST", "/", json.dumps(sc.json_request("instanceRegistry_registerInstance", 0,
                                                                  {"instName": "client.chunked"}, 1)))
            check(conn.getresponse().read() != b"")
        conn.request("POST", "/", iter(chunks), {"Content-Type": "application/json-rpc"})
        response = conn.getresponse()
        check(response.status == 501, response.status)
        check(b"Transfer-Encoding" in response.read())
        check(response.getheader("Connection") == "close", response.getheaders())
        conn.close()
    for head in (b"transfer-encoding: chunked\r\n", b"TRANSFER-ENCODING: gzip, chunked\r\nContent-Length: 5\r\n"):
        sock = socket.create_connection(("127.0.0.1", system.port), timeout=ANSWER_WAIT)
        sock.sendall(b"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + head + b"\r\n5\r\nhello\r\n0\r\n\r\n")
        data = b""
        while True:
            chunk = sock.recv(4096)
            if not chunk:
                break
            data += chunk
        check(data.startswith(b"HTTP/1.1 501 Not Implemented\r\n"), data)
        sock.close()
    # The server's log line may reach its output after the answer reached the client.
    check(sc.wait_for(lambda: system.output().count("Transfer-Encoding 'chunked' is not supported") >= 3),
          system.output()[-3000:])
    expect_ping(served)


def case_curl(system):
    curl = shutil.which("curl")
    if curl is None:
        print("SKIP: curl is not installed")
        return
    body = json.dumps(sc.json_request("instanceRegistry_registerInstance", 0, {"instName": "client.curl"}, 1))
    out = subprocess.run([curl, "--http1.1", "-s", "-i", "-H", "Content-Type: application/json-rpc", "--data-binary",
                          body, "http://127.0.0.1:%d/" % system.port], capture_output=True, timeout=30).stdout
    head, _, text = out.partition(b"\r\n\r\n")
    check(head.split(b"\r\n") == [b"HTTP/1.1 200 OK", b"Content-Type: application/json-rpc",
                                  b"Content-Length: %d" % len(text)], out)
    check(json.loads(text)["result"]["instName"] == "client.curl", text)


# ---- WebSocket ----
def case_websocket(system):
    for protocol in ("SelkJson", "SelkU64Json"):
        ws = sc.WebSocket(system.port, protocol)
        lines = ws.answer.decode().split("\r\n")
        check(lines[0] == "HTTP/1.1 101 Switching Protocols", lines)
        check("Sec-WebSocket-Accept: " + sc.ws_accept_key(ws.key) in lines, lines)
        check("Sec-WebSocket-Protocol: " + protocol in lines, lines)
        check(ws.register("client.ws", uniquify=True)["code"] == 0)
        fmt, msg = ws.receive() if False else (None, ws.ping())
        check(msg["code"] == 0, msg)
        # A ping frame gets an empty pong.
        ws.send(sc.ws_frame(b"hi", 9))
        fin, opcode, payload = ws.receive_frame()
        check(opcode == 10 and payload == b"", (opcode, payload))
        # A message in three fragments.
        text = json.dumps(sc.json_request("instance_ping", 0, {"payload": "frag"}, (ws.inst_id << 32) | 40))
        if protocol == "SelkJson":
            data, first = text.encode(), 1
        else:
            words = sc.enc_request("instance_ping", 0, {"payload": "frag"}, (ws.inst_id << 32) | 40)
            data, first = struct.pack("<%dQ" % len(words), *words), 2
        ws.send(sc.ws_frame(data[:5], first, fin=False) + sc.ws_frame(data[5:11], 0, fin=False))
        time.sleep(0.05)
        ws.send(sc.ws_frame(data[11:], 0))
        _, msg = ws.receive()
        check(msg["id"] == (ws.inst_id << 32) | 40 and msg["result"] == "frag", msg)
        # Close: answered with 1000 and the connection goes, with its instance.
        ws.send(sc.ws_frame(b"\x03\xe8", 8))
        fin, opcode, payload = ws.receive_frame()
        check(opcode == 8 and payload == b"\x03\xe8Client close requested", payload)
        check(ws.read_all_until_closed() == b"")
    check(sc.wait_for(lambda: listed(system, "client.ws") == 0), "the closed connections' instances stay")


def listed(system, prefix):
    conn = sc.Connection(system.port)
    conn.register("client.lister", uniquify=True)
    msg = conn.call("instanceRegistry_getList", 0, {"prefix": prefix})
    conn.close()
    return len(msg["result"])


# ---- a slow sender ----
def thread_cpu(pid, name):
    """CPU seconds (user + system) of the process's threads of that name."""
    ticks = os.sysconf("SC_CLK_TCK")
    total = 0.0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as comm:
                if comm.read().strip() != name:
                    continue
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += (int(fields[11]) + int(fields[12])) / ticks
    return total


def settled(pid, name, timeout=120):
    """Waits until the named threads have stopped using CPU (two readings 0.3 s apart agree)."""
    last = thread_cpu(pid, name)
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        time.sleep(0.3)
        now = thread_cpu(pid, name)
        if now == last:
            return True
        last = now
    return False


def big_u64_notification(size):
    """A U64-JSON ping notification of about `size` bytes, mostly the bytes of its payload string."""
    n = size - size % 8
    tail = sc.enc_string("instId") + [0] + sc.enc_string("payload") + [0xCC << 56 | n]
    body = [0, 0] + sc.enc_string("instance_ping") + [0xB << 60 | (len(tail) + n // 8 + 2), 2] + tail
    words = [sc.header(0xE1, 1 + len(body) + n // 8)] + body
    return struct.pack("<%dQ" % len(words), *words) + b"x" * n


def case_trickle(system):
    """200 MiB of one message at once, then its rest one byte per 10 ms: the thread that serves every
    connection stays nearly idle while the bytes trickle, another client is answered meanwhile, and the
    message, once whole, leaves its connection in step (a ping on it is answered)."""
    size = 200 << 20
    control = sc.Connection(system.port)
    control.register("client.control")
    message = big_u64_notification(size + 4096)
    http_body = (b'{"jsonrpc": "2.0", "method": "instance_ping", "params": {"instId": 0, "payload": "' +
                 b"x" * (size + 4096) + b'"}}')

    def u64():
        conn = sc.Connection(system.port)
        conn.register("client.slow.u64")
        conn.sock.settimeout(100)
        frame = b"SelkU64Json:" + struct.pack("<I", len(message)) + message + b"\n"
        return conn.send, frame, lambda: expect_ping(conn), conn.close

    def websocket():
        ws = sc.WebSocket(system.port, "SelkU64Json")
        check(ws.register("client.slow.ws", uniquify=True)["code"] == 0)
        ws.sock.settimeout(100)
        return ws.send, sc.ws_frame(message, 2, mask=False), lambda: check(ws.ping()["code"] == 0), ws.close

    def post():
        conn = http.client.HTTPConnection("127.0.0.1", system.port, timeout=100)
        conn.request("POST", "/", json.dumps(sc.json_request("instanceRegistry_registerInstance", 0,
                                                              {"instName": "client.slow.http"}, 1)))
        inst_id = json.loads(conn.getresponse().read())["result"]["instId"]
        data = b"POST / HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % len(http_body) + http_body

        def ping():
            conn.request("POST", "/", json.dumps(sc.json_request("instance_ping", 0, {"payload": 3},
                                                                  (inst_id << 32) | 2)))
            check(json.loads(conn.getresponse().read())["result"] == 3)
        return conn.sock.sendall, data, ping, conn.close

    for kind in (u64, websocket, post):
        send, data, ping_it, close = kind()
        trickled = 300
        rest = len(data) - trickled - 100
        send(data[:rest])
        # The bulk is read before the trickle is measured.
        check(settled(system.process.pid, "TcpServerSock"), "the serving thread does not come to rest")
        before = thread_cpu(system.process.pid, "TcpServerSock")
        start = time.monotonic()
        for i in range(trickled):
            send(data[rest + i:rest + i + 1])
            time.sleep(0.01)
            if i % 100 == 50:
                expect_ping(control)
        spent = thread_cpu(system.process.pid, "TcpServerSock") - before
        elapsed = time.monotonic() - start
        # Reading all that is buffered again for each byte keeps the thread busy the whole time.
        check(spent < elapsed / 4, "%s: the serving thread used %.2f s of CPU in %.2f s" % (kind.__name__, spent,
                                                                                           elapsed))
        print("%s: the serving thread used %.2f s of CPU in %.2f s of trickling" % (kind.__name__, spent, elapsed))
        send(data[-100:])
        ping_it()
        # Gone before the next one is measured.
        close()
        check(sc.wait_for(lambda: listed(system, "client.slow") == 0), "the slow connection stays")
    expect_ping(control)


# ---- peers ----
def case_peers(system):
    s = socket.create_connection(("127.0.0.1", system.port))
    s.close()
    served = sc.Connection(system.port)
    served.register("client.served")
    for opening in (b"CONNECT / SelkRpc/1.0\r\nX: ", b"POST / HTTP/1.1\r\nX: "):
        endless = socket.create_connection(("127.0.0.1", system.port), timeout=10)
        endless.sendall(opening)
        sent, closed = 0, False
        try:
            while sent < 4 * 65536:
                sent += endless.send(b"y" * 4096)
                if sent % 32768 == 0:
                    expect_ping(served)
            endless.settimeout(10)
            closed = endless.recv(100) == b""
        except (ConnectionResetError, BrokenPipeError):
            closed = True
        check(closed, "an endless header was not closed")
        check(sent <= 2 * 65536 + 65536, sent)
        endless.close()
        expect_ping(served)
    check(system.wait_output("Header exceeds 65536 bytes"), system.output())


def listening_addresses(port):
    ss = shutil.which("ss")
    if ss is None:
        return None
    out = subprocess.run([ss, "-ltnH"], capture_output=True, text=True).stdout
    return [line.split()[3] for line in out.splitlines() if line.split()[3].endswith(":%d" % port)]


def case_listen_addresses(system):
    found = listening_addresses(system.port)
    if found is None:
        print("SKIP: ss is not installed")
        return
    check(found == ["127.0.0.1:%d" % system.port], found)
    system.stop()
    remote = System("-A")
    try:
        check(listening_addresses(remote.port) == ["0.0.0.0:%d" % remote.port], listening_addresses(remote.port))
    finally:
        remote.stop()


def case_port_range(system):
    system.stop()
    held = socket.socket()
    held.bind(("127.0.0.1", 0))
    held.listen(1)
    p = held.getsockname()[1]
    upper = min(p + 15, 65535)
    if upper == p:
        print("SKIP: the OS gave the highest port")
        return
    moved = System(port_range="%d:%d" % (p, upper))
    try:
        check(p < moved.port <= upper, (p, moved.port))
    finally:
        moved.stop()
    failed = System(port_range="%d:%d" % (p, p), expect_port=False)
    try:
        check(failed.wait_output("start Selk TCP server failed", 60), failed.output())
    finally:
        failed.stop()
    held.close()


def case_throttled(system):
    """With a send limit far below the answer and a client that reads only once the request behind it
    waits (the server's trace says so), the large answer still arrives whole, and then the next, in both
    frame kinds."""
    conn = sc.Connection(system.port, timeout=ANSWER_WAIT)
    conn.register("client.throttled")
    # More than the kernel's send buffer and the unread receive window together hold.
    payload = "x" * (6 << 20)
    for fmt in ("u64", "json"):
        trace = "exceeds limit 4096, throttling"
        before = system.output().count(trace)
        req_id = conn.request("instance_ping", 0, {"payload": payload}, fmt)
        # Nothing waits behind it: no trace.
        time.sleep(1)
        check(system.output().count(trace) == before, system.output()[-2000:])
        next_id = conn.request("instance_ping", 0, {"payload": "next"}, fmt)
        check(sc.wait_for(lambda: system.output().count(trace) > before, ANSWER_WAIT), system.output()[-2000:])
        _, msg = conn.receive()
        check(msg["id"] == req_id and msg["code"] == 0 and msg["result"] == payload, fmt)
        _, msg = conn.receive()
        check(msg["id"] == next_id and msg["code"] == 0 and msg["result"] == "next", fmt)
    expect_ping(conn)


EXCEEDS = re.compile(r"pendingSendDataSize \((\d+)\) exceeds limit (\d+), throttling")
HELD_BACK = "requests wait behind one held back until its answer has room"
PAUSED = re.compile(r"SelkRpcAdapterTcp: .*(throttling|requests wait|%s)$" % re.escape(HELD_BACK), re.M)
NO_ROOM = re.compile(r"(\d+) bytes queued leave no room within the limit of (\d+) for the next answer "
                     r"\(up to (\d+) bytes\), requests wait")


def case_throttle_reasons(system):
    """Answers of 3000 bytes under a send limit of 4096 to a client that reads none until many wait: the
    requests pause with the queue below the limit for want of room for the next answer (or behind one
    held back for it), and the trace says that in words of its own; "exceeds limit" is said only of a
    queue past the limit, which one answer never is here. Every answer comes, in order."""
    conn = sc.Connection(system.port, timeout=ANSWER_WAIT)
    conn.register("client.reasons")
    payload = "r" * 2900
    # Far more than the kernel's buffers hold, so that answers wait in the server's queue.
    ids = [conn.new_id() for _ in range(4000)]
    requests = b"".join(sc.u64_frame(sc.enc_request("instance_ping", 0, {"payload": payload}, req_id))
                        for req_id in ids)
    # The server reads no more while the requests wait: the rest is sent as it reads again.
    sender = threading.Thread(target=conn.send, args=(requests,), daemon=True)
    sender.start()
    # The first pause said, whichever reason is seen when it is traced.
    check(sc.wait_for(lambda: PAUSED.search(system.output()) is not None, ANSWER_WAIT), system.output()[-2000:])
    for req_id in ids:
        _, msg = conn.receive()
        check(msg["id"] == req_id and msg["code"] == 0 and msg["result"] == payload, (req_id, msg.get("id")))
    text = system.output()
    for queued, limit, largest in NO_ROOM.findall(text):
        check(int(queued) <= int(limit) and int(largest) > (int(limit) - int(queued)) // 2, (queued, limit, largest))
    exceeded = EXCEEDS.findall(text)
    check(all(int(queued) > int(limit) for queued, limit in exceeded), exceeded)
    # One answer at most is queued here, below the limit: every pause is one of the other reasons.
    check(not exceeded and len(PAUSED.findall(text)) > 0, text[-2000:])
    print("%d pauses, %d for room, %d behind a held request" %
          (len(PAUSED.findall(text)), len(NO_ROOM.findall(text)), text.count(HELD_BACK)))
    sender.join(ANSWER_WAIT)
    expect_ping(conn)


# ---- values one encoding cannot hold ----
E_INTERNAL_ERROR = 0xEF00
E_UNKNOWN_MEMBER = 0xEF11
E_JSON_PARSE_ERROR = 0xEF12
TO_JSON_FAILED = "Error converting from U64JSON to JSON."


def nested_arrays(depth):
    """Words of `depth` arrays inside each other, built without recursion."""
    words = [0xA << 60 | 2, 0]
    for _ in range(depth - 1):
        words = [0xA << 60 | (len(words) + 2), 1] + words
    return words


def response_words(req_id, code, body):
    return [sc.header(0xE2, len(body) + 4), req_id, req_id >> 32, code & sc.MASK64] + body


# Results a U64-JSON peer answers with that JSON text cannot carry (row name, result words).
UNPRINTABLE_RESULTS = [
    ("too deep", nested_arrays(1100)),
    ("unknown type word", [0x9000000000000001]),
    ("unknown marker byte", [0xC500000000000000]),
    ("number as member name", [0xB << 60 | 4, 1, 5, 1]),
    ("array as member name", [0xB << 60 | 5, 1, 0x8 << 60 | 1, 7, 1]),
    ("null as member name", [0xB << 60 | 4, 1, 0xCD << 56, 1]),
    ("bad name deep inside", [0xA << 60 | 6, 1, 0xB << 60 | 4, 1, 5, 1]),
]
PRINTABLE = {"caf\u00e9 \"q\"\t": [1, -5, (1 << 64) - 1, -(1 << 63), 1.5, None, True, "x" * 40],
             "deep": [[[[[[[[[[{"k": [7]}]]]]]]]]]]}


def to_json_row(json_client, u64_client, name, answer):
    """The JSON client calls the U64-JSON client, which answers with `answer(request id)`: the JSON client's
    answer."""
    req_id = json_client.request("test_crossValue", u64_client.inst_id, {"row": name}, "json")
    _, msg = u64_client.receive()
    check(msg["kind"] == "request" and msg["id"] == req_id, (name, msg))
    u64_client.send(sc.u64_frame(answer(req_id)))
    _, msg = json_client.receive()
    check(msg["kind"] == "response" and msg["id"] == req_id, (name, msg))
    return msg


def to_u64_row(json_client, u64_client, name, text):
    """The U64-JSON client calls the JSON client, which answers with the JSON text `text % request id`."""
    req_id = u64_client.request("test_crossValue", json_client.inst_id, {"row": name})
    _, msg = json_client.receive()
    check(msg["kind"] == "request" and msg["id"] == req_id, (name, msg))
    json_client.send(sc.json_frame(text.replace("ID", str(req_id)).replace(
        "SPLIT", '{"__SelkU64H":%d,"__Selk64L":%d}' % (req_id >> 32, req_id & 0xFFFFFFFF))))
    _, msg = u64_client.receive()
    check(msg["kind"] == "response" and msg["id"] == req_id, (name, msg))
    return msg


# Answers of a JSON peer that U64-JSON cannot hold or that do not convert (row name, text, code, message).
DEEP_TEXT = "[" * 1100 + "]" * 1100
UNCONVERTIBLE_ANSWERS = [
    ("too deep", '{"jsonrpc":"2.0","id":ID,"result":%s}' % DEEP_TEXT, E_JSON_PARSE_ERROR,
     "JSON nesting deeper than 1000 levels at '" + DEEP_TEXT[999:] + "}'"),
    ("integer too large", '{"jsonrpc":"2.0","id":ID,"result":18446744073709551616}', E_JSON_PARSE_ERROR,
     "integer value out of range at '18446744073709551616}' (must be representable as uint64_t or int64_t)"),
    ("double too large", '{"jsonrpc":"2.0","result":[1e400],"id":ID}', E_JSON_PARSE_ERROR,
     "floating point value out of range at '1e400],\"id\":ID}' (must be representable as double)"),
    ("split id", '{"jsonrpc":"2.0","id":SPLIT,"result":-9223372036854775809}', E_JSON_PARSE_ERROR,
     "integer value out of range at '-9223372036854775809}' (must be representable as uint64_t or int64_t)"),
    ("error without message", '{"jsonrpc":"2.0","id":ID,"error":{"code":5}}', E_UNKNOWN_MEMBER, None),
]


def case_cross_encoding(system):
    json_client = sc.Connection(system.port, "SelkJson")
    check(json_client.register("client.crossJson", "json")["code"] == 0)
    u64_client = sc.Connection(system.port, "SelkU64Json")
    check(u64_client.register("client.crossU64")["code"] == 0)

    for name, result in UNPRINTABLE_RESULTS:
        msg = to_json_row(json_client, u64_client, name, lambda i: response_words(i, 0, result))
        check(msg["code"] == E_INTERNAL_ERROR and msg["message"] == TO_JSON_FAILED, (name, msg))
    msg = to_json_row(json_client, u64_client, "unprintable error data",
                      lambda i: response_words(i, 0xE100, sc.enc_string("no such thing") + [0x9000000000000001]))
    check(msg["code"] == E_INTERNAL_ERROR and msg["message"] == TO_JSON_FAILED, msg)
    msg = to_json_row(json_client, u64_client, "printable", lambda i: response_words(i, 0, sc.enc_value(PRINTABLE)))
    check(msg["code"] == 0 and msg["result"] == PRINTABLE, msg)

    # A request the JSON client cannot be given is answered to its sender; the JSON client sees nothing of it.
    words = sc.enc_request("test_crossValue", json_client.inst_id, {"v": 1}, u64_client.new_id())
    words[-1] = 0x9000000000000001
    u64_client.send(sc.u64_frame(words))
    _, msg = u64_client.receive()
    check(msg["id"] == words[1] and msg["code"] == E_INTERNAL_ERROR and msg["message"] == TO_JSON_FAILED, msg)

    for name, text, code, message in UNCONVERTIBLE_ANSWERS:
        msg = to_u64_row(json_client, u64_client, name, text)
        expected = message.replace("ID", str(msg["id"])) if message else msg["message"]
        check(msg["code"] == code and msg["message"] == expected, (name, msg))
    msg = to_u64_row(json_client, u64_client, "convertible", '{"jsonrpc":"2.0","id":ID,"result":{"a":[1,2.5]}}')
    check(msg["code"] == 0 and msg["result"] == {"a": [1, 2.5]}, msg)

    # A request the U64-JSON client cannot be given is answered to the JSON client.
    req_id = json_client.new_id()
    json_client.send(sc.json_frame('{"jsonrpc":"2.0","id":%d,"method":"test_crossValue","params":{"instId":%d,'
                                   '"v":1e400}}' % (req_id, u64_client.inst_id)))
    _, msg = json_client.receive()
    check(msg["id"] == req_id and msg["code"] == E_JSON_PARSE_ERROR, msg)
    check(msg["message"].startswith("floating point value out of range at '1e400}}'"), msg)

    # The same over JSON-RPC over HTTP: each POST gets its answer, an error where the value does not cross.
    http_client = http.client.HTTPConnection("127.0.0.1", system.port, timeout=10)

    def post(text):
        http_client.request("POST", "/", text, {"Content-Type": "application/json-rpc"})

    def answer():
        response = http_client.getresponse()
        check(response.status == 200, response.status)
        text = response.read()
        json_client.json_texts.append(text)
        return sc.json_to_msg(sc.strict_json(text))
    post(json.dumps(sc.json_request("instanceRegistry_registerInstance", 0, {"instName": "client.crossHttp"}, 1)))
    http_id = answer()["result"]["instId"]
    req_id = http_id << 32 | 2
    post(json.dumps(sc.json_request("test_crossValue", u64_client.inst_id, {}, req_id)))
    _, msg = u64_client.receive()
    check(msg["id"] == req_id, msg)
    u64_client.send(sc.u64_frame(response_words(req_id, 0, [0xB << 60 | 4, 1, 5, 1])))
    msg = answer()
    check(msg["id"] == req_id and msg["code"] == E_INTERNAL_ERROR and msg["message"] == TO_JSON_FAILED, msg)
    post('{"jsonrpc":"2.0","id":%d,"method":"instance_ping","params":{"instId":0,"payload":[1e400]}}' % (req_id + 1))
    msg = answer()
    check(msg["id"] == req_id + 1 and msg["code"] == E_JSON_PARSE_ERROR, msg)

    # Both still served, and the next thing either receives is its own answer.
    expect_ping(json_client, "json")
    expect_ping(u64_client)
    check(json_client.json_texts, "no JSON text was received")
    for text in json_client.json_texts:
        sc.strict_json(text)


# The errors a function's stored description declares, in the order given (instance id or name, function,
# errors).
CPU0 = "component.IoT_Halvane_48.css.cluster.cpu0"
DECLARED_ERRORS = [
    (0, "eventStream_create", ["E_unknown_instance_id", "E_unknown_event_source_id", "E_unknown_event_field",
                               "E_unknown_callback_instance_id", "E_unsupported_option_name",
                               "E_unsupported_option_value", "E_unsupported_option_combination",
                               "E_syncEc_mode_not_supported", "E_counter_mode_not_supported",
                               "E_error_creating_event_stream", "E_error_enabling_event_stream"]),
    (0, "instance_unregisterProxyFunction", ["E_unknown_instance_id", "E_unknown_function_name"]),
    (0, "instance_registerProxyFunction", ["E_unknown_instance_id", "E_unknown_function_name",
                                           "E_function_already_registered"]),
    (0, "instanceRegistry_registerInstance", ["E_invalid_instName", "E_instance_already_registered"]),
    (1, "simulation_reset", ["E_full_reset_not_supported", "E_simulation_running"]),
    (CPU0, "memory_getSidebandInfo", ["E_unknown_instance_id", "E_unknown_memory_space_id", "E_address_out_of_range",
                                      "E_unaligned_access", "E_unsupported_attribute_name",
                                      "E_unsupported_attribute_value", "E_unsupported_attribute_combination"]),
    (CPU0, "memory_read", ["E_unknown_instance_id", "E_unknown_memory_space_id", "E_data_size_error",
                           "E_address_out_of_range", "E_unaligned_access", "E_unsupported_attribute_name",
                           "E_unsupported_attribute_value", "E_unsupported_attribute_combination"]),
]


# Whether an argument is declared optional (instance id, function, argument, optional).
DECLARED_OPTIONAL = [
    (0, "eventStream_setTraceRanges", "instId", False),
    (0, "eventStream_setTraceRanges", "esId", False),
    (0, "eventStream_getState", "instId", True),
    (0, "eventStream_getCounter", "instId", False),
]


def case_declarations(system):
    conn = sc.Connection(system.port)
    conn.register("client.declarations")

    def info(inst_id, name):
        if isinstance(inst_id, str):
            found = conn.call("instanceRegistry_getInstanceInfoByName", 0, {"instName": inst_id})
            check(found["code"] == 0, found)
            inst_id = found["result"]["instId"]
        msg = conn.call("instance_getFunctionInfo", inst_id, {"prefix": name})
        check(msg["code"] == 0, msg)
        return msg["result"][name]
    for inst_id, name, errors in DECLARED_ERRORS:
        check(info(inst_id, name).get("errors") == errors, (inst_id, name, info(inst_id, name).get("errors")))
    for inst_id, name, argument, optional in DECLARED_OPTIONAL:
        declared = info(inst_id, name)["args"][argument]
        check(declared.get("optional", False) == optional, (inst_id, name, argument, declared))


CASE_ENV = {"unsupported_arguments": {"SELK_CHECK_UNSUPPORTED_ARGUMENTS": "1"},
            "throttled": {"SELK_TCP_SEND_BUFFER_LIMIT": "0x1000", "SELK_TCP_SERVER_VERBOSE": "1"},
            "throttle_reasons": {"SELK_TCP_SEND_BUFFER_LIMIT": "0x1000", "SELK_TCP_SERVER_VERBOSE": "1"}}
def run_case(system, body):
    """Runs one case on a started system: its output is shown when the case fails, the system always stops."""
    try:
        body()
    except Exception:
        sys.stderr.write(system.output()[-6000:])
        raise
    finally:
        system.stop()
    print("PASS")


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    case = CASES[sys.argv[2]]
    system = System(env=CASE_ENV.get(sys.argv[2]))
    run_case(system, lambda: case(system))


if __name__ == "__main__":
    main()
