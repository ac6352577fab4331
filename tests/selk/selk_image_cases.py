#!/usr/bin/env python3
"""Images and semihosting on core 0's own instance of a running tolvex_system, reached over loopback
with the project's client. Usage: selk_image_cases.py TOLVEX_SYSTEM CASE --guest-dir DIR --nm NM"""
import argparse
import os
import random
import shutil
import socket
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import selk_client as sc  # noqa: E402
from selk_services_cases import (Client, POLLS, core0, secure_space, stop_and_wait, symbols, to_bytes,  # noqa: E402
                                 to_words)
from selk_tcp_cases import System, check, run_case  # noqa: E402

E_INVALID_CONTEXT = 0xE10C
E_DATA_SIZE_ERROR = 0xE102
E_ERROR_OPENING_FILE = 0xE119
E_MISSING_MANDATORY_ARGUMENT = 0xE11A
E_UNKNOWN_IMAGE_FORMAT = 0xE117
MIB = 0x100000
SYS_TIME = 0x11
# A free stretch of DRAM above the debugee's image and stacks.
RAW_BASE = 0x81000000


def guest(args, name):
    return os.path.join(args.guest_dir, name + ".elf")


def read_memory(client, cpu, sid, address, length):
    data = client.ok("memory_read", cpu, {"spaceId": sid, "address": address, "byteWidth": 1, "count": length})
    return to_bytes(data["data"], length)


def wait_hold(client, cpu, sid, table):
    """Runs until the start-up code is done and the debugee waits on hold, then stops."""
    client.ok("simulationTime_run", 0)
    for _ in range(POLLS):
        msg = client.call("memory_read", cpu, {"spaceId": sid, "address": table["hold"], "byteWidth": 4, "count": 1})
        if msg["code"] == 0 and msg["result"]["data"] == [1]:
            stop_and_wait(client)
            return
    raise AssertionError("the debugee never reached its hold loop")


def poke(client, cpu, sid, address, value):
    written = client.ok("memory_write", cpu, {"spaceId": sid, "address": address, "byteWidth": 4, "count": 1,
                                              "data": [value]})
    check("error" not in written, written)


class Puller(Client):
    """A client that serves image_loadDataRead from bytes it holds and notes every call."""

    def __init__(self, system, name, image):
        Client.__init__(self, system, name)
        self.image = image
        self.reads = []
        self.extra_word = False

    def _take(self, msg):
        if msg["kind"] == "request" and msg["method"] == "image_loadDataRead":
            p = msg["params"]
            self.reads.append((p["tag"], p["position"], p["size"], p.get("end", False)))
            chunk = self.image[p["position"]:p["position"] + p["size"]]
            words = to_words(chunk) + ([0] if self.extra_word else [])
            self.conn.send(sc.u64_frame(sc.enc_response(msg["id"], {"data": words, "size": len(chunk)})))
            return True
        return Client._take(self, msg)


def case_images(system, args):
    client = Client(system, "client.images")
    cpu = core0(client)
    sid = secure_space(client, cpu)["spaceId"]
    functions = client.ok("instance_getFunctionInfo", cpu, {"prefix": "image_"})
    check(sorted(functions) == ["image_clearMetaInfoList", "image_getMetaInfoList", "image_loadData",
                                "image_loadDataPull", "image_loadFile"], sorted(functions))
    work = tempfile.mkdtemp(prefix="selk-images-")
    try:
        # A raw 3 KiB file of random bytes.
        raw = random.Random(7).randbytes(3 * 1024)
        path = os.path.join(work, "raw.bin")
        with open(path, "wb") as f:
            f.write(raw)
        client.ok("image_loadFile", cpu, {"path": path, "rawAddr": RAW_BASE, "rawSpaceId": sid})
        check(read_memory(client, cpu, sid, RAW_BASE, len(raw)) == raw)

        # Refused requests load nothing and record nothing.
        missing = os.path.join(work, "missing.bin")
        refused = [
            ("image_loadFile", {"path": missing}, E_ERROR_OPENING_FILE),
            ("image_loadFile", {"path": missing, "rawAddr": RAW_BASE, "rawSpaceId": sid}, E_ERROR_OPENING_FILE),
            ("image_loadFile", {"path": work, "rawAddr": RAW_BASE, "rawSpaceId": sid}, E_ERROR_OPENING_FILE),
            ("image_loadFile", {"path": path, "rawAddr": RAW_BASE}, E_MISSING_MANDATORY_ARGUMENT),
            ("image_loadData", {"data": [1], "size": 9, "rawAddr": RAW_BASE, "rawSpaceId": sid}, E_DATA_SIZE_ERROR),
            ("image_loadData", {"data": [0x4142434445464748], "size": 8}, E_UNKNOWN_IMAGE_FORMAT),
        ]
        for method, params, code in refused:
            msg = client.call(method, cpu, params)
            check(msg["code"] == code, (method, params, msg))
        check(read_memory(client, cpu, sid, RAW_BASE, len(raw)) == raw)
        listed = client.ok("image_getMetaInfoList", cpu)
        check(listed == [{"path": path, "instanceSideFile": True, "instId": client.conn.inst_id,
                          "rawAddr": RAW_BASE, "rawSpaceId": sid}], listed)

        # 2.5 MiB pulled from this client in megabyte chunks.
        pulled = random.Random(8).randbytes(5 * MIB // 2)
        puller = Puller(system, "client.puller", pulled)
        puller.ok("image_loadDataPull", cpu, {"tag": 3, "rawAddr": RAW_BASE, "rawSpaceId": sid})
        check(puller.reads == [(3, 0, MIB, False), (3, MIB, MIB, False), (3, 2 * MIB, MIB, False), (3, 0, 0, True)],
              puller.reads)
        check(read_memory(client, cpu, sid, RAW_BASE, len(pulled)) == pulled)
        # A chunk whose words do not match its size ends the pull: nothing is written.
        puller.image, puller.extra_word = b"\x55" * 100, True
        bent = puller.call("image_loadDataPull", cpu, {"tag": 4, "rawAddr": RAW_BASE, "rawSpaceId": sid})
        check(bent["code"] == E_DATA_SIZE_ERROR and bent["message"] == "Failed to pull data from the caller", bent)
        check(read_memory(client, cpu, sid, RAW_BASE, 100) == pulled[:100])
        check(len(client.ok("image_getMetaInfoList", cpu)) == 2)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def case_elf_file(system, args):
    client = Client(system, "client.elf")
    cpu = core0(client)
    client.ok("image_loadFile", cpu, {"path": guest(args, "hello")})
    client.ok("simulationTime_run", 0)
    check(system.wait_output("Hello from semihosting", 60), system.output())


def case_elf_data(system, args):
    client = Client(system, "client.elf")
    cpu = core0(client)
    with open(guest(args, "hello"), "rb") as f:
        image = f.read()
    client.ok("image_loadData", cpu, {"data": to_words(image), "size": len(image), "path": "hello.elf"})
    listed = client.ok("image_getMetaInfoList", cpu)
    check(listed == [{"path": "hello.elf", "instanceSideFile": False, "instId": client.conn.inst_id}], listed)
    client.ok("simulationTime_run", 0)
    check(system.wait_output("Hello from semihosting", 60), system.output())


def start_debugee(client, args, echo):
    cpu = core0(client)
    sid = secure_space(client, cpu)["spaceId"]
    table = symbols(args)
    wait_hold(client, cpu, sid, table)
    poke(client, cpu, sid, table["echo_input"], 1 if echo else 0)
    poke(client, cpu, sid, table["hold"], 0)
    return cpu


def case_semihosting_input(system, args):
    client = Client(system, "client.console")
    cpu = start_debugee(client, args, True)
    requests = client.subscribe("SELK_SEMIHOSTING_INPUT_REQUEST", cpu)
    output = client.subscribe("SELK_SEMIHOSTING_OUTPUT", cpu)
    client.ok("simulationTime_run", 0)
    # The guest's line read asks for standard input.
    asked = None
    while asked is None:
        _, msg = client.conn.receive()
        client._take(msg)
        asked = next((e for e in client.events if e["params"]["esId"] == requests), None)
    check(asked["params"]["fields"]["FDES"] == 0, asked)
    client.ok("semihosting_provideInputData", cpu, {"fDes": 0, "data": to_words(b"abc\n"), "size": 4})
    check(system.wait_output("ABC\n", 60), system.output())
    # The same text came as output events, eight bytes a word.
    text = b""
    for _ in range(POLLS):
        text = b"".join(to_bytes(e["params"]["fields"]["DATA"], e["params"]["fields"]["SIZE"])
                        for e in client.events if e["params"]["esId"] == output)
        if b"ABC\n" in text:
            break
        client.conn.sock.settimeout(10)
        _, msg = client.conn.receive()
        client._take(msg)
    check(b"ABC\n" in text, text)
    check(system.wait_output("debugee time=", 60), system.output())


def case_semihosting_leaving_reader(system, args):
    reader = Client(system, "client.reader")
    cpu = start_debugee(reader, args, True)
    reader.subscribe("SELK_SEMIHOSTING_INPUT_REQUEST", cpu)
    reader.ok("simulationTime_run", 0)
    while not reader.events:
        _, msg = reader.conn.receive()
        reader._take(msg)
    # The only input client goes: the read ends with nothing, and the program runs to its end.
    reader.conn.close()
    check(system.wait_output("debugee no input", 60), system.output())


def case_semihosting_call_extension(system, args):
    decliner = Client(system, "client.decliner")
    cpu = start_debugee(decliner, args, False)
    server = Client(system, "client.server")
    intruder = Client(system, "client.intruder")
    # The serving threads own the two connections: the run goes through a third.
    runner = Client(system, "client.runner")
    check(intruder.call("semihosting_return", cpu, {"retval": 1})["code"] == E_INVALID_CONTEXT)
    for client in (decliner, server):
        ev_src_id = client.ok("event_getEventSource", cpu, {"name": "SELK_SEMIHOSTING_CALL_EXTENSION"})["evSrcId"]
        client.ok("eventStream_create", cpu, {"evSrcId": ev_src_id, "ecInstId": client.conn.inst_id, "syncEc": True})
    done = threading.Event()
    offers = {"decliner": [], "server": []}
    intruded = []

    def serve(client, name, answer):
        """Answers each offered call within its callback: a value, or None to decline."""
        while not done.is_set():
            client.conn.sock.settimeout(0.5)
            try:
                _, msg = client.conn.receive()
            except socket.timeout:
                continue
            except (EOFError, OSError):
                return
            client.conn.sock.settimeout(10)
            if msg["kind"] != "request":
                continue
            operation = msg["params"]["fields"]["OPERATION"]
            offers[name].append(operation)
            value = answer(operation)
            if value is None:
                client.ok("semihosting_notImplemented", cpu)
            else:
                client.ok("semihosting_return", cpu, {"retval": value})
            client.conn.send(sc.u64_frame(sc.enc_response(msg["id"], None)))

    def time_only(operation):
        if operation != SYS_TIME:
            return None
        intruded.append(intruder.call("semihosting_return", cpu, {"retval": 2})["code"])
        return 1234567890

    threads = [threading.Thread(target=serve, args=(decliner, "decliner", lambda op: None), daemon=True),
               threading.Thread(target=serve, args=(server, "server", time_only), daemon=True)]
    for thread in threads:
        thread.start()
    try:
        runner.ok("simulationTime_run", 0)
        check(system.wait_output("debugee time=1234567890", 60), system.output())
    finally:
        done.set()
        for thread in threads:
            thread.join(5)
    check(intruded == [E_INVALID_CONTEXT], intruded)
    # Every call went to the decliner as well (in whichever order the two are asked), the time call too
    # unless the server was asked first.
    check(SYS_TIME in offers["server"], offers)
    check(len(offers["decliner"]) > 0 and len(offers["server"]) > 0, offers)


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("system")
    parser.add_argument("case")
    parser.add_argument("--guest-dir", required=True)
    parser.add_argument("--nm")
    args = parser.parse_args()
    args.elf = guest(args, "debugee_hold")
    if not os.path.exists(args.elf) or not args.nm or not os.path.exists(args.nm):
        print("SKIP: no guest programs or nm")
        return
    extra = ["-a", args.elf] if args.case.startswith("semihosting") else []
    system = System(*extra)
    run_case(system, lambda: CASES[args.case](system, args))


if __name__ == "__main__":
    main()
