#!/usr/bin/env python3
"""The engine's instance services of a running tolvex_system (simulation time, control, checkpoints),
reached over loopback with the project's client. Usage: selk_services_cases.py TOLVEX_SYSTEM CASE"""
import argparse
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import selk_client as sc  # noqa: E402
from selk_tcp_cases import System, check, run_case  # noqa: E402

ENGINE = 1
E_FUNCTION_NOT_SUPPORTED_BY_INSTANCE = 0xE110
E_SIMULATION_RUNNING = 0xE14E
E_ERROR_SAVING_CHECKPOINT = 0xE151
E_MISSING_MANDATORY_ARGUMENT = 57626
POLLS = 20000
E_DATA_SIZE_ERROR = 0xE102
E_UNKNOWN_RESOURCE_ID = 0xE101
E_UNKNOWN_MEMORY_SPACE_ID = 0xE103
E_ADDRESS_OUT_OF_RANGE = 0xE113
E_UNALIGNED_ACCESS = 0xE11D
E_UNSUPPORTED_ATTRIBUTE_NAME = 0xE11E
E_UNKNOWN_EVENT_STREAM_ID = 0xE106
E_NOT_IMPLEMENTED = 0xE13B
WRITE_CAP = 0x10400000
CORE0 = "component.IoT_Halvane_48.css.cluster.cpu0"


class Client:
    """A registered connection that keeps the events it receives and answers synchronous ones."""

    def __init__(self, system, name):
        self.conn = sc.Connection(system.port)
        check(self.conn.register(name)["code"] == 0)
        self.events = []

    def _take(self, msg):
        if msg["kind"] in ("request", "notification"):
            self.events.append(msg)
            if msg["kind"] == "request":
                self.conn.send(sc.u64_frame(sc.enc_response(msg["id"], None)))
            return True
        return False

    def call(self, method, inst_id, params=None):
        req_id = self.conn.request(method, inst_id, params or {})
        while True:
            _, msg = self.conn.receive()
            if not self._take(msg) and msg["id"] == req_id:
                return msg

    def ok(self, method, inst_id, params=None):
        msg = self.call(method, inst_id, params)
        check(msg["code"] == 0, (method, msg))
        return msg["result"]

    def subscribe(self, source, inst_id=ENGINE):
        ev_src_id = self.ok("event_getEventSource", inst_id, {"name": source})["evSrcId"]
        return self.ok("eventStream_create", inst_id, {"evSrcId": ev_src_id, "ecInstId": self.conn.inst_id})

    def wait_events(self, count):
        """Blocks (on the socket, with its time-out) until count events have arrived."""
        while len(self.events) < count:
            _, msg = self.conn.receive()
            self._take(msg)
        return self.events[:count]


def case_time_and_events(system, args):
    client = Client(system, "client.time")
    es_id = client.subscribe("SELK_SIMULATION_TIME_EVENT")
    first = client.ok("simulationTime_get", 0)
    check(first["running"] is False and first["tickHz"] > 0, first)
    # Stopped: time stands still.
    check(client.ok("simulationTime_get", ENGINE) == first)

    client.ok("simulationTime_run", 0)
    running = client.wait_events(1)[0]
    check(running["params"]["esId"] == es_id, running)
    check(running["params"]["fields"] == {"TICKS": running["params"]["fields"]["TICKS"],
                                          "TICK_HZ": first["tickHz"], "RUNNING": True}, running)
    advanced = False
    for _ in range(POLLS):
        now = client.ok("simulationTime_get", 0)
        if now["ticks"] > first["ticks"]:
            advanced = True
            break
    check(advanced, "time did not advance while running")

    client.ok("simulationTime_stop", 0)
    stopped = client.wait_events(2)[1]
    check(stopped["params"]["fields"]["RUNNING"] is False, stopped)
    check("REASON" not in stopped["params"]["fields"], stopped)
    a = client.ok("simulationTime_get", 0)
    b = client.ok("simulationTime_get", 0)
    check(a == b and a["running"] is False, (a, b))
    # Run and stop again: one event each.
    client.ok("simulationTime_run", 0)
    client.wait_events(3)
    client.ok("simulationTime_stop", 0)
    check([e["params"]["fields"]["RUNNING"] for e in client.wait_events(4)] == [True, False, True, False])


def case_sync_time_stream(system, args):
    waiter = Client(system, "client.waiter")
    ev_src_id = waiter.ok("event_getEventSource", ENGINE, {"name": "SELK_SIMULATION_TIME_EVENT"})["evSrcId"]
    waiter.ok("eventStream_create", ENGINE, {"evSrcId": ev_src_id, "ecInstId": waiter.conn.inst_id, "syncEc": True})
    reader = Client(system, "client.reader")
    first = reader.ok("simulationTime_get", 0)
    reader.ok("simulationTime_run", 0)
    # The engine waits for the unanswered event: the other client is still served, time stands still.
    a = reader.ok("simulationTime_get", 0)
    b = reader.ok("simulationTime_get", 0)
    check(a["ticks"] == b["ticks"] == first["ticks"], (first, a, b))
    _, event = waiter.conn.receive()
    check(event["kind"] == "request" and event["params"]["fields"]["RUNNING"] is True, event)
    waiter._take(event)
    check(any(reader.ok("simulationTime_get", 0)["ticks"] > first["ticks"] for _ in range(POLLS)), "no progress")
    stop_and_wait(reader)
    # The stop was sent to the waiter too; it answered. Now it drops while the next start waits for it.
    _, event = waiter.conn.receive()
    waiter._take(event)
    stopped = reader.ok("simulationTime_get", 0)
    reader.ok("simulationTime_run", 0)
    waiter.conn.close()
    check(any(reader.ok("simulationTime_get", 0)["ticks"] > stopped["ticks"] for _ in range(POLLS)),
          "the run did not go on after the waiter dropped")


def case_closing_client_streams(system, args):
    keeper = Client(system, "client.keeper")
    kept = keeper.subscribe("SELK_SIMULATION_TIME_EVENT")
    leaver = Client(system, "client.leaver")
    gone = [leaver.subscribe("SELK_SIMULATION_TIME_EVENT"), leaver.subscribe("SELK_SIMULATION_TIME_EVENT")]
    # Streams on the global instance go the same way.
    gone_global = leaver.subscribe("SELK_INSTANCE_REGISTRY_CHANGED", 0)
    leaver.conn.close()

    def unknown(es_id, inst_id=ENGINE):
        return keeper.call("eventStream_enable", inst_id, {"esId": es_id})["code"] == E_UNKNOWN_EVENT_STREAM_ID

    # The server notices the close on its own thread: poll until the streams are gone.
    check(any(unknown(gone[-1]) for _ in range(POLLS)), "the leaver's streams outlived its connection")
    check(all(unknown(es_id) for es_id in gone), gone)
    check(any(unknown(gone_global, 0) for _ in range(POLLS)), "the leaver's global stream outlived it")
    # The keeper's stream still sends, and a new stream takes one of the freed ids.
    keeper.ok("eventStream_enable", ENGINE, {"esId": kept})
    keeper.ok("simulationTime_run", 0)
    check(keeper.wait_events(1)[0]["params"]["esId"] == kept, keeper.events)
    check(keeper.subscribe("SELK_SIMULATION_TIME_EVENT") in gone)


def case_control(system, args):
    client = Client(system, "client.control")
    # Instantiated already: the instantiation functions are gone, waiting answers at once.
    msg = client.call("simulation_instantiate", 0)
    check(msg["code"] == E_FUNCTION_NOT_SUPPORTED_BY_INSTANCE, msg)
    msg = client.call("simulation_waitForInstantiation", 0)
    check(msg["code"] == 0 and msg["result"] is None, msg)

    streams = [client.subscribe("SELK_SIM_PHASE_" + name) for name in ("RESET_ENTER", "RESET", "RESET_LEAVE")]
    client.ok("simulation_reset", 0, {"allowPartialReset": True})
    check([e["params"]["esId"] for e in client.wait_events(3)] == streams, client.events)

    client.ok("simulationTime_run", 0)
    check(any(client.ok("simulationTime_get", 0)["running"] for _ in range(POLLS)), "not running")
    msg = client.call("simulation_reset", 0, {"allowPartialReset": True})
    check(msg["code"] == E_SIMULATION_RUNNING and msg["message"] == "Failed to reset simulation.", msg)
    client.ok("simulationTime_stop", 0)

    end = client.subscribe("SELK_SIM_PHASE_END_OF_SIMULATION")
    terminate = client.subscribe("SELK_SIM_PHASE_TERMINATE_ENTER")
    before = len(client.events)
    client.ok("simulation_requestShutdown", 0)
    try:
        while True:
            _, msg = client.conn.receive()
            client._take(msg)
    except (EOFError, ConnectionResetError, OSError):
        pass
    phases = [e["params"]["esId"] for e in client.events[before:] if e["params"]["esId"] in (end, terminate)]
    check(phases == [end, terminate], client.events[before:])
    check(system.process.wait(60) == 0, system.output())


def case_checkpoints(system, args):
    client = Client(system, "client.checkpoint")
    directory = tempfile.mkdtemp(prefix="selkcp")
    try:
        client.ok("checkpoint_save", ENGINE, {"checkpointDir": directory})
        roots = [name for name in os.listdir(directory) if name.endswith("root")]
        check(roots, os.listdir(directory))
        client.ok("checkpoint_restore", ENGINE, {"checkpointDir": directory})

        msg = client.call("checkpoint_save", ENGINE)
        check(msg["code"] == E_MISSING_MANDATORY_ARGUMENT and msg["data"] == {"name": "checkpointDir"}, msg)
        plain = os.path.join(directory, "plain")
        with open(plain, "w") as f:
            f.write("x")
        for bad in (os.path.join(directory, "missing"), plain):
            msg = client.call("checkpoint_save", ENGINE, {"checkpointDir": bad})
            check(msg["code"] == E_ERROR_SAVING_CHECKPOINT and msg["message"] == "Failed to save checkpoint", msg)
        check(not os.path.exists(os.path.join(directory, "missing")))
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def case_parameters_and_registers(system, args):
    client = Client(system, "client.registers")
    # The engine's "Simulation" registers: read on the simulation thread.
    resources = client.ok("resource_getList", ENGINE)
    names = [r["name"] for r in resources]
    check(names == ["ThreadIdSimulation", "ThreadIdResourceRd"], names)
    ids = [r["rscId"] for r in resources]
    read = client.ok("resource_read", ENGINE, {"rscIds": ids})
    check(len(read["strings"]) == 2 and read["strings"][0] == read["strings"][1], read)
    groups = client.ok("resource_getListOfResourceGroups", ENGINE)
    check([g["name"] for g in groups] == ["Simulation"], groups)
    # Read-only: the write is refused per register, the answer is still a result.
    written = client.ok("resource_write", ENGINE, {"rscIds": ids[:1], "data": [], "strings": ["1"]})
    check(len(written.get("error", [])) == 2, written)


def symbols(args):
    """The debugee's symbol addresses from nm."""
    out = subprocess.run([args.nm, args.elf], check=True, capture_output=True, text=True).stdout
    table = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            table[parts[2]] = int(parts[0], 16)
    return table


def core0(client):
    """Core 0's instance id, once the adapter manager has made it (the simulation waits for a run)."""
    for _ in range(POLLS):
        msg = client.call("instanceRegistry_getInstanceInfoByName", 0, {"instName": CORE0})
        if msg["code"] == 0:
            return msg["result"]["instId"]
    raise AssertionError("no instance " + CORE0)


def stop_and_wait(client):
    client.ok("simulationTime_stop", 0)
    for _ in range(POLLS):
        if not client.ok("simulationTime_get", 0)["running"]:
            return
    raise AssertionError("the simulation did not stop")


def secure_space(client, inst_id):
    spaces = client.ok("memory_getMemorySpaces", inst_id)
    return next(s for s in spaces if s["name"] == "Secure")


def to_words(data):
    data = data + b"\0" * (-len(data) % 8)
    return list(struct.unpack("<%dQ" % (len(data) // 8), data))


def to_bytes(words, length):
    return struct.pack("<%dQ" % len(words), *words)[:length]


def case_memory(system, args):
    client = Client(system, "client.memory")
    cpu = core0(client)
    space = secure_space(client, cpu)
    sid = space["spaceId"]
    base = (symbols(args)["scratch"] + 15) & ~15
    rng = random.Random(7)
    for width in (1, 2, 4, 8, 16):
        for count in range(1, 10):
            data = bytes(rng.randrange(256) for _ in range(width * count))
            params = {"spaceId": sid, "address": base, "byteWidth": width, "count": count}
            written = client.ok("memory_write", cpu, dict(params, data=to_words(data)))
            check("error" not in written, (width, count, written))
            read = client.ok("memory_read", cpu, params)
            check(to_bytes(read["data"], width * count) == data, (width, count, read))
            # The same bytes as Python's struct reads them, element by element.
            if width <= 8:
                code = {1: "B", 2: "H", 4: "I", 8: "Q"}[width]
                elements = struct.unpack("<%d%s" % (count, code), data)
                check(struct.unpack("<%d%s" % (count, code), to_bytes(read["data"], width * count)) == elements)

    rows = [
        ({"byteWidth": 3}, E_DATA_SIZE_ERROR, "byteWidth must be power of 2", "byteWidth should be power of 2"),
        ({"byteWidth": 0}, E_DATA_SIZE_ERROR, "byteWidth must be power of 2", "byteWidth should be power of 2"),
        ({"address": base + 2, "byteWidth": 4}, E_UNALIGNED_ACCESS, "address must be naturally aligned",
         "address must be naturally aligned"),
        ({"count": 0}, E_DATA_SIZE_ERROR, "Count must be non-zero", "Count should be non-zero"),
        ({"spaceId": 999}, E_UNKNOWN_MEMORY_SPACE_ID, "Unknown memory space id.", "Unknown memory space id."),
        ({"attrib": {"undeclared": True}}, E_UNSUPPORTED_ATTRIBUTE_NAME, "Unsupported attribute name.",
         "Unsupported attribute name."),
    ]
    if space.get("maxAddr", 2 ** 64 - 1) < 2 ** 64 - 1:
        rows.append(({"address": space["maxAddr"] + 1}, E_ADDRESS_OUT_OF_RANGE,
                     "address must be within [minAddr...maxAddr]", "address should be within [minAddr...maxAddr]"))
    for change, code, read_text, write_text in rows:
        params = {"spaceId": sid, "address": base, "byteWidth": 8, "count": 4}
        params.update(change)
        read = client.call("memory_read", cpu, params)
        write = client.call("memory_write", cpu, dict(params, data=[0] * 4))
        check(read["code"] == code and read["message"] == read_text, (change, read))
        check(write["code"] == code and write["message"] == write_text, (change, write))
    # Data not of the words the width and count need, and writes over the cap: nothing written.
    probe = {"spaceId": sid, "address": base, "byteWidth": 8, "count": 2}
    before = client.ok("memory_read", cpu, probe)
    for width, count, words, text in ((8, 2, 1, "Data must be floor((byteWidth*count+7)/8) words"),
                                      (8, 2, 3, "Data must be floor((byteWidth*count+7)/8) words"),
                                      (16, WRITE_CAP // 16 + 1, 2, "byteWidth*count too large")):
        msg = client.call("memory_write", cpu, {"spaceId": sid, "address": base, "byteWidth": width,
                                                "count": count, "data": [0xFFFFFFFFFFFFFFFF] * words})
        check(msg["code"] == E_DATA_SIZE_ERROR and msg["message"] == text, msg)
    check(client.ok("memory_read", cpu, probe) == before)
    # A read over the cap is refused and answered.
    msg = client.call("memory_read", cpu, dict(probe, byteWidth=16, count=WRITE_CAP // 16 + 1))
    check(msg["code"] != 0, msg)


def case_registers(system, args):
    client = Client(system, "client.registers")
    cpu = core0(client)
    listing = client.ok("resource_getList", cpu)
    by_name = {r["name"]: r for r in listing}
    for name in ("pc", "ra", "sp", "a0", "a1", "t0", "s0"):
        check(name in by_name, sorted(by_name))
    groups = {g["name"]: g for g in client.ok("resource_getListOfResourceGroups", cpu)}
    check("Core" in groups and by_name["pc"]["rscId"] in groups["Core"]["resourceList"], groups)
    a0, pc = by_name["a0"]["rscId"], by_name["pc"]["rscId"]
    written = client.ok("resource_write", cpu, {"rscIds": [a0], "data": [0x12345678]})
    check("error" not in written, written)
    read = client.ok("resource_read", cpu, {"rscIds": [a0, a0, pc]})
    check(read["data"][:2] == [0x12345678, 0x12345678] and len(read["data"]) == 3, read)
    unknown = max(r["rscId"] for r in listing) + 1
    msg = client.call("resource_read", cpu, {"rscIds": [a0, unknown]})
    check(msg["code"] == E_UNKNOWN_RESOURCE_ID and msg["message"] == "Unknown resource id.", msg)
    msg = client.call("resource_write", cpu, {"rscIds": [a0, unknown], "data": [1, 2]})
    check(msg["code"] == E_UNKNOWN_RESOURCE_ID, msg)
    msg = client.call("resource_write", cpu, {"rscIds": [a0, a0], "data": [1]})
    check(msg["code"] == E_DATA_SIZE_ERROR and msg["message"] == "Not enough data for specified resources.", msg)
    strings = [r["rscId"] for r in listing if r.get("type") == "string"]
    if strings:
        msg = client.call("resource_write", cpu, {"rscIds": strings[:1] * 2, "data": [], "strings": ["x"]})
        check(msg["code"] == E_DATA_SIZE_ERROR and msg["message"] == "Not enough strings for specified resources.",
              msg)


def case_state_changed(system, args):
    client = Client(system, "client.state")
    cpu = core0(client)
    sid = secure_space(client, cpu)["spaceId"]
    base = (symbols(args)["scratch"] + 15) & ~15
    es_id = client.subscribe("SELK_STATE_CHANGED", cpu)
    regs = {r["name"]: r["rscId"] for r in client.ok("resource_getList", cpu)}

    def state_events():
        return [e for e in client.events if e["params"].get("esId") == es_id and e["params"].get("sInstId") == cpu]

    client.ok("memory_write", cpu, {"spaceId": sid, "address": base, "byteWidth": 4, "count": 1, "data": [1]})
    client.wait_events(1)
    check(len(state_events()) == 1, client.events)
    client.ok("resource_write", cpu, {"rscIds": [regs["a0"], regs["a1"], regs["a2"]], "data": [1, 2, 3]})
    client.wait_events(4)
    check(len(state_events()) == 4, client.events)
    check(all(e["params"]["fields"] == {} for e in state_events()), state_events())
    # While running nothing is reported: the ping after the writes comes back with no event before it.
    client.ok("simulationTime_run", 0)
    check(any(client.ok("simulationTime_get", 0)["running"] for _ in range(POLLS)), "not running")
    client.call("memory_write", cpu, {"spaceId": sid, "address": base, "byteWidth": 4, "count": 1, "data": [1]})
    client.ok("instance_ping", 0, {"payload": 1})
    check(len(state_events()) == 4, client.events)


def error_response(req_id, code, text):
    body = [req_id, req_id >> 32, code] + sc.enc_string(text)
    return [sc.header(0xE2, len(body) + 1)] + body


def sync_stream(client, source, inst_id):
    ev_src_id = client.ok("event_getEventSource", inst_id, {"name": source})["evSrcId"]
    return client.ok("eventStream_create", inst_id, {"evSrcId": ev_src_id, "ecInstId": client.conn.inst_id,
                                                     "syncEc": True})


def next_request(client):
    while True:
        _, msg = client.conn.receive()
        if msg["kind"] == "request":
            return msg


def case_sync_callback_errors(system, args):
    writer = Client(system, "client.writer")
    cpu = core0(writer)
    sid = secure_space(writer, cpu)["spaceId"]
    where = {"spaceId": sid, "address": (symbols(args)["scratch"] + 15) & ~15, "byteWidth": 4, "count": 1}

    # A synchronous state-change callback answered with an error: the write still answers its own result.
    refuser = Client(system, "client.refuser")
    es_id = sync_stream(refuser, "SELK_STATE_CHANGED", cpu)
    req_id = writer.conn.request("memory_write", cpu, dict(where, data=[0x1234]))
    event = next_request(refuser)
    check(event["params"]["esId"] == es_id, event)
    refuser.conn.send(sc.u64_frame(error_response(event["id"], E_NOT_IMPLEMENTED, "refused by the client")))
    while True:
        _, msg = writer.conn.receive()
        if msg["kind"] == "response" and msg["id"] == req_id:
            break
    check(msg["code"] == 0 and "error" not in msg["result"], msg)
    check(writer.ok("memory_read", cpu, where)["data"] == [0x1234])
    check(system.wait_output("E_not_implemented", 10), system.output())
    warning = [line for line in system.output().splitlines() if "E_not_implemented" in line]
    check(warning and warning[0].startswith("selkLogWarning") and "stream %d" % es_id in warning[0], warning)

    # The same callback's client drops while the write waits for it.
    refuser.ok("eventStream_destroy", cpu, {"esId": es_id})
    dropper = Client(system, "client.dropper")
    sync_stream(dropper, "SELK_STATE_CHANGED", cpu)
    req_id = writer.conn.request("memory_write", cpu, dict(where, data=[0x5678]))
    next_request(dropper)
    dropper.conn.close()
    while True:
        _, msg = writer.conn.receive()
        if msg["kind"] == "response" and msg["id"] == req_id:
            break
    check(msg["code"] == 0 and "error" not in msg["result"], msg)
    check(writer.ok("memory_read", cpu, where)["data"] == [0x5678])

    # A synchronous time event answered with an error: the run goes on.
    timer = Client(system, "client.timer")
    sync_stream(timer, "SELK_SIMULATION_TIME_EVENT", ENGINE)
    first = writer.ok("simulationTime_get", 0)
    writer.conn.request("simulationTime_run", 0)
    event = next_request(timer)
    check(event["params"]["fields"]["RUNNING"] is True, event)
    timer.conn.send(sc.u64_frame(error_response(event["id"], E_NOT_IMPLEMENTED, "refused by the client")))
    check(any(writer.ok("simulationTime_get", 0)["ticks"] > first["ticks"] for _ in range(POLLS)),
          "the run stood after the refused event")


def case_memory_checkpoint(system, args):
    client = Client(system, "client.cpmem")
    cpu = core0(client)
    sid = secure_space(client, cpu)["spaceId"]
    dram = client.ok("instanceRegistry_getInstanceInfoByName", 0,
                     {"instName": "component.IoT_Halvane_48.board.dram"})["instId"]
    scratch = {"spaceId": sid, "address": (symbols(args)["scratch"] + 15) & ~15, "byteWidth": 8, "count": 4}
    client.ok("memory_write", cpu, dict(scratch, data=[1, 2, 3, 4]))
    directory = tempfile.mkdtemp(prefix="selkcpmem")
    try:
        for inst_id in (dram, ENGINE):
            client.ok("checkpoint_save", inst_id, {"checkpointDir": directory})
        roots = sorted(name for name in os.listdir(directory) if name.endswith("-root"))
        check(len(roots) == 2, os.listdir(directory))
        for name in roots:
            with open(os.path.join(directory, name)) as f:
                check(isinstance(json.load(f), dict), name)
        client.ok("memory_write", cpu, dict(scratch, data=[9, 9, 9, 9]))
        client.ok("checkpoint_restore", dram, {"checkpointDir": directory})
        check(client.ok("memory_read", cpu, scratch)["data"] == [1, 2, 3, 4])
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def case_written_limit(system, args):
    client = Client(system, "client.limit")
    cpu = core0(client)
    sid = secure_space(client, cpu)["spaceId"]
    table = symbols(args)
    # Run until the start-up code has set up the data and the program waits on hold.
    client.ok("simulationTime_run", 0)
    waiting = False
    for _ in range(POLLS):
        msg = client.call("memory_read", cpu, {"spaceId": sid, "address": table["hold"], "byteWidth": 4, "count": 1})
        if msg["code"] == 0 and msg["result"]["data"] == [1]:
            waiting = True
            break
    check(waiting, "the debugee never reached its hold loop")
    stop_and_wait(client)
    for name, value in (("limit", 2), ("hold", 0)):
        written = client.ok("memory_write", cpu, {"spaceId": sid, "address": table[name], "byteWidth": 4,
                                                  "count": 1, "data": [value]})
        check("error" not in written, written)
    client.ok("simulationTime_run", 0)
    check(system.wait_output("debugee counter=3 limit=2", 60), system.output())


SYS_CTRL = "component.IoT_Halvane_48.css.sysCrtlRegs"
E_ARGUMENT_TYPE_MISMATCH = 0xE12C
E_NOT_SUPPORTED_FOR_EVENT_SOURCE = 0xE11B
UNKNOWN_ID_TEXT = "instance with this id is not registered in the instance registry"
NOT_OWN_TEXT = "instance with this id is not registered through this connection"


def case_registry_answers(system, args):
    client = Client(system, "client.registry")
    # An id nobody holds and one another holds get their own texts.
    for inst_id, text in ((9999, UNKNOWN_ID_TEXT), (ENGINE, NOT_OWN_TEXT)):
        msg = client.call("instanceRegistry_unregisterInstance", 0, {"aInstId": inst_id})
        check(msg["code"] == sc.E_UNKNOWN_INSTANCE_ID and msg["message"] == text, (inst_id, msg))
    # eventStream_action reads its action and hands it to the stream.
    es_id = client.subscribe("SELK_SIMULATION_TIME_EVENT")
    for params, code in (({}, E_MISSING_MANDATORY_ARGUMENT), ({"action": 5}, E_ARGUMENT_TYPE_MISMATCH),
                         ({"action": {"esId": es_id}}, E_MISSING_MANDATORY_ARGUMENT),
                         ({"action": {"action": "eventStream_disable"}}, E_NOT_SUPPORTED_FOR_EVENT_SOURCE)):
        params["esId"] = es_id
        msg = client.call("eventStream_action", ENGINE, params)
        check(msg["code"] == code, (params, msg))
        if code == E_NOT_SUPPORTED_FOR_EVENT_SOURCE:
            check(msg["message"] == "Error executing action", msg)
    # An instance whose getState answer has no "enable" counts as disabled in getStateAll.
    own = client.conn.inst_id
    req_id = client.conn.request("perInstanceExecution_getStateAll", 0, {})
    while True:
        _, msg = client.conn.receive()
        if msg["kind"] == "request":
            client.conn.respond(msg, {} if msg["method"] == "perInstanceExecution_getState" else None)
        elif msg["kind"] == "response" and msg["id"] == req_id:
            break
    check(msg["code"] == 0, msg)
    check(own in msg["result"]["disabledSet"] and own not in msg["result"]["enabledSet"], (own, msg))


def wait_source(client, inst_name, source):
    """The instance's id once its event source exists (the adapter manager declares it before the run)."""
    for _ in range(POLLS):
        msg = client.call("instanceRegistry_getInstanceInfoByName", 0, {"instName": inst_name})
        if msg["code"] == 0:
            inst_id = msg["result"]["instId"]
            found = client.call("event_getEventSource", inst_id, {"name": source})
            if found["code"] == 0:
                return inst_id, found["result"]
    raise AssertionError("no source %s on %s" % (source, inst_name))


def case_register_events(system, args):
    client = Client(system, "client.regs")
    inst_id, updates = wait_source(client, SYS_CTRL, "REGISTER_UPDATE")
    reads = client.ok("event_getEventSource", inst_id, {"name": "REGISTER_READ"})
    pe0 = next(r["rscId"] for r in client.ok("resource_getList", inst_id) if r["name"] == "PE0_CONFIG")
    check(pe0 in [e["value"] for e in updates["fields"][0]["enums"]], updates)
    check([f["name"] for f in updates["fields"]] == ["REGISTER", "DEBUG", "OLD_VALUE", "NEW_VALUE"], updates)
    check(updates["fields"][3]["type"] == "uint" and updates["fields"][3]["size"] == 4, updates)
    up_id = client.ok("eventStream_create", inst_id, {"evSrcId": updates["evSrcId"], "ecInstId": client.conn.inst_id})
    rd_id = client.ok("eventStream_create", inst_id, {"evSrcId": reads["evSrcId"], "ecInstId": client.conn.inst_id,
                                                      "fields": ["VALUE", "DEBUG"]})
    # A debugger's read is reported as such.
    client.ok("resource_read", inst_id, {"rscIds": [pe0]})
    client.wait_events(1)
    first = client.events[0]["params"]
    check(first["esId"] == rd_id and first["fields"] == {"VALUE": 0, "DEBUG": True}, client.events)
    client.ok("simulationTime_run", 0)

    def stream_events(es_id):
        return [e["params"] for e in client.events if e["params"].get("esId") == es_id]

    while not stream_events(up_id) or len(stream_events(rd_id)) < 2:
        _, msg = client.conn.receive()
        client._take(msg)
    update = stream_events(up_id)[0]
    check(update["sInstId"] == inst_id and update["time"] != (1 << 64) - 1, update)
    check(update["fields"] == {"REGISTER": pe0, "DEBUG": False, "OLD_VALUE": 0, "NEW_VALUE": 0x5A5A}, update)
    # Only what the read stream asked for: no REGISTER.
    check(stream_events(rd_id)[1]["fields"] == {"VALUE": 0x5A5A, "DEBUG": False}, stream_events(rd_id))
    check(system.process.wait(60) == 0, system.output())


NO_PC = (1 << 64) - 1


def case_register_breakpoints(system, args):
    """Breakpoints on PE0_CONFIG in each mode, hit by the guest's write and then its read: the hit events,
    the stops, dontStop and noCallback, a deleted breakpoint that no longer hits."""
    client = Client(system, "client.bpts")
    inst_id, _ = wait_source(client, SYS_CTRL, "REGISTER_UPDATE")
    pe0 = next(r["rscId"] for r in client.ok("resource_getList", inst_id) if r["name"] == "PE0_CONFIG")
    hits_es = client.subscribe("SELK_BREAKPOINT_HIT", inst_id)
    reads = client.ok("event_getEventSource", inst_id, {"name": "REGISTER_READ"})
    # Enabled by the noCallback breakpoint's action at its first hit.
    late = client.ok("eventStream_create", inst_id, {"evSrcId": reads["evSrcId"], "ecInstId": client.conn.inst_id,
                                                     "disable": True})

    def bpt(rw, **extra):
        return client.ok("breakpoint_set", inst_id, dict({"type": "register", "rscId": pe0, "rwMode": rw}, **extra))

    on_write = bpt("w")
    quiet_read = bpt("r", dontStop=True)
    silent = bpt("rw", noCallback=True, action={"action": "eventStream_enable", "esId": late})
    gone = bpt("rw")
    quiet_both = bpt("rw", dontStop=True)
    client.ok("breakpoint_delete", inst_id, {"bptId": gone})
    listed = {b["bptId"]: b for b in client.ok("breakpoint_getList", inst_id)}
    check(sorted(listed) == sorted([on_write, quiet_read, silent, quiet_both]), listed)
    check(listed[silent]["rwMode"] == "rw" and listed[silent]["noCallback"] is True, listed[silent])
    check(listed[on_write]["rwMode"] == "w" and listed[on_write]["rscId"] == pe0, listed[on_write])

    def hits():
        return [e["params"]["fields"] for e in client.events if e["params"].get("esId") == hits_es]

    def late_reads():
        return [e["params"]["fields"] for e in client.events if e["params"].get("esId") == late]

    def expected(bpt_id, rw, data, dont_stop=False):
        fields = {"PC": NO_PC, "BPT_ID": bpt_id, "PC_SPACE_ID": NO_PC, "ACCESS_RW": rw, "ACCESS_DATA": [data]}
        if dont_stop:
            fields["DONTSTOP"] = True
        return fields

    def wait_stopped():
        check(any(not client.ok("simulationTime_get", 0)["running"] for _ in range(POLLS)), "no stop")

    client.ok("simulationTime_run", 0)
    while len(hits()) < 2:
        _, msg = client.conn.receive()
        client._take(msg)
    # The write: the plain "w" breakpoint and the quiet "rw" one, in the order they were set.
    check(hits() == [expected(on_write, "w", 0x5A5A), expected(quiet_both, "w", 0x5A5A, True)], hits())
    wait_stopped()
    check(system.process.poll() is None, "the guest ran to its end")
    check(not late_reads(), late_reads())
    # A debugger's read and write hit no breakpoint: the hits that follow are the guest's read only.
    value = client.ok("resource_read", inst_id, {"rscIds": [pe0]})["data"]
    check(value == [0x5A5A], value)
    client.ok("resource_write", inst_id, {"rscIds": [pe0], "data": [0x5A5A]})
    check(len(hits()) == 2, hits())

    # The read stops at a plain "r" breakpoint; the quiet ones report it without stopping.
    client.ok("breakpoint_delete", inst_id, {"bptId": on_write})
    on_read = bpt("r")
    before = 2
    client.ok("simulationTime_run", 0)
    while len(hits()) < before + 3:
        _, msg = client.conn.receive()
        client._take(msg)
    check(hits()[before:] == [expected(quiet_read, "r", 0x5A5A, True), expected(quiet_both, "r", 0x5A5A, True),
                              expected(on_read, "r", 0x5A5A)], hits())
    wait_stopped()
    check(system.process.poll() is None, "the guest ran to its end")
    # The noCallback breakpoint's action ran at the write: its stream reported the guest's read (and the
    # debugger's read before it).
    check([f["DEBUG"] for f in late_reads()] == [True, False], late_reads())
    client.ok("simulationTime_run", 0)
    check(system.process.wait(60) == 0, system.output())
    check(len(hits()) == before + 3, hits())


def case_shutdown_events(system, args):
    client = Client(system, "client.end")
    enter = client.subscribe("SELK_SHUTDOWN_ENTER", 0)
    leave = client.subscribe("SELK_SHUTDOWN_LEAVE", 0)
    client.ok("simulationTime_run", 0)
    messages = []
    try:
        while True:
            _, msg = client.conn.receive()
            messages.append(msg)
            if msg["kind"] == "request":
                client.conn.send(sc.u64_frame(sc.enc_response(msg["id"], None)))
    except (EOFError, ConnectionResetError):
        pass
    check(len(messages) >= 2, messages)
    last = [(m["method"], m["params"]["esId"]) for m in messages[-2:]]
    check(last == [("ec_SELK_SHUTDOWN_ENTER", enter), ("ec_SELK_SHUTDOWN_LEAVE", leave)], messages[-4:])
    check(all(m["params"]["fields"] == {} for m in messages[-2:]), messages[-2:])
    check(system.process.wait(60) == 0, system.output())


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("system")
    parser.add_argument("case")
    parser.add_argument("--elf")
    parser.add_argument("--nm")
    args = parser.parse_args()
    case = CASES[args.case]
    if args.elf is not None and not (os.path.exists(args.elf) and args.nm and os.path.exists(args.nm)):
        print("SKIP: no debugee or nm")
        return
    system = System(*(["-a", args.elf] if args.elf else []))
    run_case(system, lambda: case(system, args))


if __name__ == "__main__":
    main()
