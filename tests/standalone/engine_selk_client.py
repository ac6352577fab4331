#!/usr/bin/env python3
"""Drives the standalone engine's JSON-RPC instance over loopback with the project's client.
Usage: engine_selk_client.py PORT SIMULATION_THREAD_ID. Prints OK when every check held."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "selk"))
import selk_client as sc  # noqa: E402

ENGINE = 1
E_UNKNOWN_RESOURCE_ID = 0xE101
E_ERROR_WRITING_READ_ONLY_RESOURCE = 0xE138


def check(condition, what=""):
    if not condition:
        raise SystemExit("check failed: %r" % (what,))


def ok(conn, method, inst_id, params=None):
    msg = conn.call(method, inst_id, params or {})
    check(msg["code"] == 0, (method, msg))
    return msg["result"]


def wait_running(conn, running):
    deadline = time.time() + 20
    while time.time() < deadline:
        if ok(conn, "simulationTime_get", 0)["running"] is running:
            return
        time.sleep(0.01)
    raise SystemExit("simulation did not reach running=%s" % running)


def main():
    port, simulation_thread = int(sys.argv[1]), sys.argv[2]
    conn = sc.Connection(port)
    check(conn.register("client.engine")["code"] == 0)

    info = ok(conn, "instanceRegistry_getInstanceInfoByName", 0, {"instName": "framework.SimulationEngine"})
    check(info["instId"] == ENGINE, info)

    resources = ok(conn, "resource_getList", ENGINE)
    names = [r["name"] for r in resources]
    check(names == ["ThreadIdSimulation", "ThreadIdResourceRd"], names)
    ids = [r["rscId"] for r in resources]
    read = ok(conn, "resource_read", ENGINE, {"rscIds": ids})
    # Both reads ran on the simulation thread.
    check(read["strings"] == [simulation_thread, simulation_thread], (read, simulation_thread))
    for rsc_id in ids:
        written = ok(conn, "resource_write", ENGINE, {"rscIds": [rsc_id], "data": [], "strings": ["1"]})
        check(E_ERROR_WRITING_READ_ONLY_RESOURCE in written.get("error", []), written)
    msg = conn.call("resource_read", ENGINE, {"rscIds": [max(ids) + 1]})
    check(msg["code"] == E_UNKNOWN_RESOURCE_ID, msg)

    first = ok(conn, "simulationTime_get", 0)
    check(first["running"] is False and first["tickHz"] == 10**12, first)
    ok(conn, "simulationTime_run", 0)
    wait_running(conn, True)
    ok(conn, "simulationTime_stop", 0)
    wait_running(conn, False)
    check(ok(conn, "simulationTime_get", 0)["ticks"] > first["ticks"], "time did not advance")
    ok(conn, "simulation_reset", 0, {"allowPartialReset": True})

    # The shutdown announces the end phases in order; the model stays.
    names = ["END_OF_SIMULATION", "TERMINATE_ENTER", "TERMINATE", "TERMINATE_LEAVE"]
    streams = []
    for name in names:
        source = ok(conn, "event_getEventSource", ENGINE, {"name": "SELK_SIM_PHASE_" + name})["evSrcId"]
        streams.append(ok(conn, "eventStream_create", ENGINE, {"evSrcId": source, "ecInstId": conn.inst_id}))
    events = []
    req_id = conn.request("simulation_requestShutdown", 0, {})
    answered = False
    while not answered or len(events) < len(names):
        _, msg = conn.receive()
        if msg["kind"] == "response" and msg["id"] == req_id:
            check(msg["code"] == 0, msg)
            answered = True
        elif msg["kind"] in ("request", "notification"):
            if msg["kind"] == "request":
                conn.respond(msg, None)
            events.append(msg["params"]["esId"])
    check(events == streams, (events, streams))
    conn.close()
    print("OK")


if __name__ == "__main__":
    main()
