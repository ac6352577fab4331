#!/usr/bin/env python3
"""The engine's instance services of a running tolvex_system (simulation time, control, checkpoints),
reached over loopback with the project's client. Usage: selk_services_cases.py TOLVEX_SYSTEM CASE"""
import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import selk_client as sc  # noqa: E402
from selk_tcp_cases import System, check  # noqa: E402

ENGINE = 1
E_FUNCTION_NOT_SUPPORTED_BY_INSTANCE = 0xE110
E_SIMULATION_RUNNING = 0xE14E
E_ERROR_SAVING_CHECKPOINT = 0xE151
E_MISSING_MANDATORY_ARGUMENT = 57626
POLLS = 20000
E_DATA_SIZE_ERROR = 0xE102
E_UNKNOWN_RESOURCE_ID = 0xE101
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
    client.ok("simulationTime_stop", 0)
    check([e["params"]["fields"]["RUNNING"] for e in client.wait_events(4)] == [True, False, True, False])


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


def core0(client, system, args):
    """Core 0's instance id, once the adapter manager has made it, with the simulation stopped."""
    client.ok("simulationTime_stop", 0)
    stopped = False
    for _ in range(POLLS):
        if not client.ok("simulationTime_get", 0)["running"]:
            stopped = True
            break
    check(stopped, "the simulation did not stop")
    for _ in range(POLLS):
        msg = client.call("instanceRegistry_getInstanceInfoByName", 0, {"instName": CORE0})
        if msg["code"] == 0:
            return msg["result"]["instId"]
    raise AssertionError("no instance " + CORE0)


def case_registers(system, args):
    client = Client(system, "client.registers")
    cpu = core0(client, system, args)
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
    try:
        case(system, args)
    except Exception:
        sys.stderr.write(system.output()[-6000:])
        raise
    finally:
        system.stop()
    print("PASS")


if __name__ == "__main__":
    main()
