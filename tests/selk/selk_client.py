"""A small JSON-RPC client of the simulator's TCP server, standard library only: the CONNECT
handshake, U64-JSON and JSON frames, registration, calls and notifications, and a WebSocket client.
U64-JSON values are Python values: None, bool, int (U64, negative as S64), float, str, list, dict."""
import base64
import json
import os
import socket
import struct
import time

E_OK = 0
E_UNKNOWN_INSTANCE_ID = 0xE100
E_INSTANCE_ALREADY_REGISTERED = 0xE10F
E_FUNCTION_NOT_SUPPORTED_BY_INSTANCE = 0xE110
E_NOT_CONNECTED = 0xE129
E_TIMEOUT = 0xE131
E_NOT_COMPATIBLE = 0xE135
E_ALREADY_CONNECTED = 0xE136

CONNECT = b"CONNECT / SelkRpc/1.0\r\nSupported-Formats: %s\r\n\r\n"
ACCEPTED = b"SelkRpc/1.0 200 OK\r\nSupported-Formats: SelkU64Json, SelkJson, JsonRpcOverHttp\r\n\r\n"
WS_GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
MASK64 = (1 << 64) - 1
LOW48 = (1 << 48) - 1


# ---- U64-JSON encoding ----
def enc_string(text):
    data = text.encode() if isinstance(text, str) else bytes(text)
    n = len(data)
    if n <= 6 or (n <= 255 and data[6] >= 0x20):
        raw = bytes([n]) + data
        raw += b"\0" * ((n // 8 + 1) * 8 - len(raw))
        words = list(struct.unpack("<%dQ" % (len(raw) // 8), raw))
        if n <= 6:
            words[0] |= 0x20 << 56
        return words
    raw = data + b"\0" * ((-n) % 8)
    return [0xCC << 56 | n] + list(struct.unpack("<%dQ" % (len(raw) // 8), raw))


def enc_value(value):
    if value is None:
        return [0xCD << 56]
    if value is True:
        return [0xCF << 56]
    if value is False:
        return [0xCE << 56]
    if isinstance(value, int):
        if value < 0:
            if value >= -(1 << 60):
                return [(value & ((1 << 60) - 1)) | (1 << 60)]
            return [0xC1 << 56, value & MASK64]
        if (value >> 60) in (0, 0xF):
            return [value]
        return [0xC0 << 56, value]
    if isinstance(value, float):
        return [0xCA << 56, struct.unpack("<Q", struct.pack("<d", value))[0]]
    if isinstance(value, (str, bytes)):
        return enc_string(value)
    if isinstance(value, (list, tuple)):
        body = [w for item in value for w in enc_value(item)]
        return [0xA << 60 | (len(body) + 2), len(value)] + body
    if isinstance(value, dict):
        body = []
        for name, item in value.items():
            body += enc_string(name) + enc_value(item)
        return [0xB << 60 | (len(body) + 2), len(value)] + body
    raise TypeError(value)


def header(kind, words):
    return kind << 56 | 0x20 << 48 | words


def enc_request(method, inst_id, params=None, req_id=0, notification=False):
    members = {"instId": inst_id}
    members.update(params or {})
    body = [req_id, inst_id] + enc_string(method) + enc_value(members)
    return [header(0xE1 if notification else 0xE0, len(body) + 1)] + body


def enc_response(req_id, result):
    body = [req_id, req_id >> 32, 0] + enc_value(result)
    return [header(0xE2, len(body) + 1)] + body


# ---- U64-JSON decoding ----
def dec_string(words, pos):
    w = words[pos]
    if (w >> 56) == 0xCC:
        n = w & LOW48
        raw = struct.pack("<%dQ" % ((n + 7) // 8), *words[pos + 1:pos + 1 + (n + 7) // 8])
        return raw[:n].decode(errors="replace"), pos + 1 + (n + 7) // 8
    n = w & 0xFF
    count = n // 8 + 1
    raw = struct.pack("<%dQ" % count, *words[pos:pos + count])
    return raw[1:1 + n].decode(errors="replace"), pos + count


def dec_value(words, pos):
    w = words[pos]
    top, nib = w >> 56, w >> 60
    if nib in (0, 0xF):
        return w, pos + 1
    if nib == 1:
        v = w & ((1 << 60) - 1)
        return v - (1 << 60), pos + 1
    if 2 <= nib <= 7 or top == 0xCC:
        return dec_string(words, pos)
    if top == 0xCD:
        return None, pos + 1
    if top in (0xCE, 0xCF):
        return top == 0xCF, pos + 1
    if top == 0xC0:
        return words[pos + 1], pos + 2
    if top == 0xC1:
        v = words[pos + 1]
        return v - (1 << 64) if v >> 63 else v, pos + 2
    if top == 0xCA:
        return struct.unpack("<d", struct.pack("<Q", words[pos + 1]))[0], pos + 2
    if nib == 8:
        n = w & LOW48
        return list(words[pos + 1:pos + 1 + n]), pos + 1 + n
    if nib in (0xA, 0xB):
        end = pos + (w & LOW48)
        count = words[pos + 1]
        p = pos + 2
        if nib == 0xA:
            items = []
            for _ in range(count):
                v, p = dec_value(words, p)
                items.append(v)
            return items, end
        obj = {}
        for _ in range(count):
            name, p = dec_string(words, p)
            obj[name], p = dec_value(words, p)
        return obj, end
    raise ValueError("unknown U64-JSON word 0x%016x" % w)


def dec_message(words):
    top = words[0] >> 56
    msg = {"kind": {0xE0: "request", 0xE1: "notification", 0xE2: "response"}.get(top, "?"),
           "id": words[1], "instId": words[2]}
    if top == 0xE2:
        code = words[3]
        msg["code"] = code
        if code == 0:
            msg["result"], _ = dec_value(words, 4)
        else:
            msg["message"], p = dec_string(words, 4)
            msg["data"] = dec_value(words, p)[0] if p < (words[0] & LOW48) else None
    else:
        msg["method"], p = dec_string(words, 3)
        msg["params"], _ = dec_value(words, p)
    return msg


def strict_json(text):
    """Parses text as standard JSON only: NaN and the infinities, which Python takes by default, are refused."""
    def refuse(name):
        raise ValueError("not JSON: %s" % name)
    return json.loads(text, parse_constant=refuse)


def json_to_msg(obj):
    """A parsed JSON-RPC object in the shape of dec_message."""
    if "method" in obj:
        params = obj.get("params", {})
        return {"kind": "request" if "id" in obj else "notification", "id": obj.get("id", 0),
                "instId": params.get("instId"), "method": obj["method"], "params": params}
    msg = {"kind": "response", "id": obj.get("id")}
    if "error" in obj:
        msg.update(code=obj["error"]["code"], message=obj["error"]["message"], data=obj["error"].get("data"))
    else:
        msg.update(code=0, result=obj.get("result"))
    return msg


# ---- frames ----
def u64_frame(words):
    payload = struct.pack("<%dQ" % len(words), *words)
    return b"SelkU64Json:" + struct.pack("<I", len(payload)) + payload + b"\n"


def json_frame(obj_or_text):
    text = obj_or_text if isinstance(obj_or_text, (str, bytes)) else json.dumps(obj_or_text)
    data = text.encode() if isinstance(text, str) else text
    return b"SelkJson:%d:" % len(data) + data + b"\n"


def json_request(method, inst_id, params=None, req_id=None):
    members = {"instId": inst_id}
    members.update(params or {})
    obj = {"jsonrpc": "2.0", "method": method, "params": members}
    if req_id is not None:
        obj["id"] = req_id
    return obj


class Connection:
    """One native connection: CONNECT, then frames of either kind; received frames are decoded."""

    def __init__(self, port, formats="SelkU64Json, SelkJson", host="127.0.0.1", timeout=10.0, handshake=True):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""
        self.inst_id = None
        self.next_id = 1
        self.answer = None
        # Every JSON text received, as it came.
        self.json_texts = []
        if handshake:
            self.send(CONNECT % formats.encode())
            self.answer = self.read_header()

    def send(self, data):
        self.sock.sendall(data)

    def close(self):
        self.sock.close()

    def fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError("connection closed")
        self.buffer += chunk

    def read_header(self):
        while b"\r\n\r\n" not in self.buffer:
            self.fill()
        head, _, self.buffer = self.buffer.partition(b"\r\n\r\n")
        return head + b"\r\n\r\n"

    def read_all_until_closed(self):
        """Everything until the server closes the connection."""
        try:
            while True:
                self.fill()
        except (EOFError, ConnectionResetError):
            pass
        data, self.buffer = self.buffer, b""
        return data

    def receive(self):
        """The next message of either frame kind: (format, decoded message)."""
        while True:
            message = self.take_frame()
            if message is not None:
                return message
            self.fill()

    def take_frame(self):
        """The first complete frame of the buffer, decoded and removed; None while it is incomplete."""
        if self.buffer.startswith(b"SelkU64Json:"):
            if len(self.buffer) < 16:
                return None
            n = struct.unpack("<I", self.buffer[12:16])[0]
            if len(self.buffer) < 17 + n:
                return None
            payload = self.buffer[16:16 + n]
            assert self.buffer[16 + n:17 + n] == b"\n"
            self.buffer = self.buffer[17 + n:]
            return "u64", dec_message(list(struct.unpack("<%dQ" % (n // 8), payload)))
        if self.buffer.startswith(b"SelkJson:"):
            digits, colon, body = self.buffer[9:].partition(b":")
            if not colon:
                return None
            n = int(digits)
            if len(body) < n + 1:
                return None
            text = body[:n]
            assert body[n:n + 1] == b"\n"
            self.buffer = body[n + 1:]
            self.json_texts.append(text)
            return "json", json_to_msg(strict_json(text))
        # Too short to tell yet: the start of one of the two markers.
        if not any(marker.startswith(self.buffer) for marker in (b"SelkU64Json:", b"SelkJson:")):
            raise AssertionError("unexpected data %r" % self.buffer[:64])
        return None

    def new_id(self):
        self.next_id += 1
        return ((self.inst_id or 0) << 32) | self.next_id

    def request(self, method, inst_id, params=None, fmt="u64", req_id=None):
        req_id = self.new_id() if req_id is None else req_id
        if fmt == "u64":
            self.send(u64_frame(enc_request(method, inst_id, params, req_id)))
        else:
            self.send(json_frame(json_request(method, inst_id, params, req_id)))
        return req_id

    def notify(self, method, inst_id, params=None, fmt="u64"):
        """A notification: no answer comes."""
        if fmt == "u64":
            self.send(u64_frame(enc_request(method, inst_id, params, 0, notification=True)))
        else:
            self.send(json_frame(json_request(method, inst_id, params)))

    def respond(self, msg, result, fmt="u64"):
        """Answers a request the server sent to this client's instance."""
        if fmt == "u64":
            self.send(u64_frame(enc_response(msg["id"], result)))
        else:
            self.send(json_frame({"jsonrpc": "2.0", "id": msg["id"], "result": result}))

    def call(self, method, inst_id, params=None, fmt="u64"):
        """Sends a request and returns its response, answering nothing else meanwhile."""
        req_id = self.request(method, inst_id, params, fmt)
        while True:
            _, msg = self.receive()
            if msg["kind"] == "response" and msg["id"] == req_id:
                return msg

    def register(self, name, fmt="u64", **params):
        members = {"instName": name}
        members.update(params)
        req_id = self.request("instanceRegistry_registerInstance", 0, members, fmt, req_id=1)
        while True:
            _, msg = self.receive()
            if msg["kind"] == "response" and msg["id"] == req_id:
                if msg["code"] == 0:
                    self.inst_id = msg["result"]["instId"]
                return msg

    def ping(self, fmt="u64", target=0):
        return self.call("instance_ping", target, {}, fmt)


# ---- WebSocket ----
def ws_accept_key(key):
    import hashlib
    return base64.b64encode(hashlib.sha1(key.encode() + WS_GUID).digest()).decode()


def ws_frame(payload, opcode, fin=True, mask=True, key=None):
    data = payload.encode() if isinstance(payload, str) else payload
    first = (0x80 if fin else 0) | opcode
    n = len(data)
    m = 0x80 if mask else 0
    if n <= 125:
        head = bytes([first, m | n])
    elif n <= 0xFFFF:
        head = bytes([first, m | 126]) + struct.pack(">H", n)
    else:
        head = bytes([first, m | 127]) + struct.pack(">Q", n)
    if not mask:
        return head + data
    key = key or os.urandom(4)
    return head + key + bytes(b ^ key[i % 4] for i, b in enumerate(data))


def ws_parse(data):
    """(fin, opcode, payload, consumed) of the first frame, or None while incomplete."""
    if len(data) < 2:
        return None
    n = data[1] & 0x7F
    pos = 2
    if n == 126:
        if len(data) < 4:
            return None
        n = struct.unpack(">H", data[2:4])[0]
        pos = 4
    elif n == 127:
        if len(data) < 10:
            return None
        n = struct.unpack(">Q", data[2:10])[0]
        pos = 10
    key = None
    if data[1] & 0x80:
        if len(data) < pos + 4:
            return None
        key = data[pos:pos + 4]
        pos += 4
    if len(data) < pos + n:
        return None
    payload = data[pos:pos + n]
    if key:
        payload = bytes(b ^ key[i % 4] for i, b in enumerate(payload))
    return bool(data[0] & 0x80), data[0] & 0x0F, payload, pos + n


class WebSocket(Connection):
    def __init__(self, port, protocol, host="127.0.0.1", timeout=10.0):
        super().__init__(port, host=host, timeout=timeout, handshake=False)
        self.key = base64.b64encode(os.urandom(16)).decode()
        self.protocol = protocol
        self.send(("GET / HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Protocol: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
                   % (host, port, self.key, protocol)).encode())
        self.answer = self.read_header()

    def receive_frame(self):
        while True:
            parsed = ws_parse(self.buffer)
            if parsed:
                fin, opcode, payload, used = parsed
                self.buffer = self.buffer[used:]
                return fin, opcode, payload
            self.fill()

    def receive(self):
        fin, opcode, payload = self.receive_frame()
        if opcode == 2:
            return "u64", dec_message(list(struct.unpack("<%dQ" % (len(payload) // 8), payload)))
        if opcode == 1:
            self.json_texts.append(payload)
            return "json", json_to_msg(strict_json(payload))
        raise AssertionError("frame opcode %d" % opcode)

    def request(self, method, inst_id, params=None, fmt=None, req_id=None):
        req_id = self.new_id() if req_id is None else req_id
        if self.protocol == "SelkU64Json":
            words = enc_request(method, inst_id, params, req_id)
            self.send(ws_frame(struct.pack("<%dQ" % len(words), *words), 2))
        else:
            self.send(ws_frame(json.dumps(json_request(method, inst_id, params, req_id)), 1))
        return req_id


def wait_for(predicate, timeout=10.0, step=0.02):
    """Polls until predicate() is true; False when the time ran out (a failure, never a measurement)."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(step)
    return predicate()
