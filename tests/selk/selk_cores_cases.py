#!/usr/bin/env python3
"""The cores' own JSON-RPC instances of a running tolvex_system (instances, breakpoints, steps and
per-instance execution), reached over loopback with the project's client.
Usage: selk_cores_cases.py TOLVEX_SYSTEM CASE --elf PROGRAM --nm NM [--objdump OBJDUMP]"""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from selk_services_cases import Client, POLLS, core0, secure_space, stop_and_wait, symbols  # noqa: E402
from selk_tcp_cases import System, check, run_case  # noqa: E402

E_FUNCTION_NOT_SUPPORTED_BY_INSTANCE = 0xE110
E_UNSUPPORTED_BREAKPOINT_TYPE = 0xE121
E_UNSUPPORTED_ARGUMENT_COMBINATION = 0xE122
E_INVALID_RWMODE = 0xE123
E_UNKNOWN_BREAKPOINT_ID = 0xE124
E_UNIT_NOT_SUPPORTED = 0xE126
E_MISSING_MANDATORY_ARGUMENT = 0xE11A
CLUSTER = "component.IoT_Halvane_48.css.cluster.cpu"
UART = "component.IoT_Halvane_48.css.uart_0"


def inst(client, name):
    return client.ok("instanceRegistry_getInstanceInfoByName", 0, {"instName": name})["instId"]


def wait_stopped(client):
    for _ in range(POLLS):
        if not client.ok("simulationTime_get", 0)["running"]:
            return
    raise AssertionError("the simulation did not stop")


def wait_steps_done(client, cpu):
    """Waits until the armed steps have run and the simulation has stopped: a run starts after its request
    is answered, so a first poll may still find it stopped before it began."""
    for _ in range(POLLS):
        if (client.ok("step_getRemainingSteps", cpu, {"unit": "instruction"}) == 0
                and not client.ok("simulationTime_get", 0)["running"]):
            return
    raise AssertionError("the steps did not end")


def registers(client, cpu):
    return {r["name"]: r["rscId"] for r in client.ok("resource_getList", cpu)}


def read_reg(client, cpu, regs, name):
    return client.ok("resource_read", cpu, {"rscIds": [regs[name]]})["data"][0]


def hits(client, es_id):
    return [e["params"]["fields"] for e in client.events if e["params"].get("esId") == es_id]


def code_bpt(address, **extra):
    params = {"type": "code", "address": address, "spaceId": 0}
    params.update(extra)
    return params


def run_to_hit(client, es_id, count):
    """Runs simulation time and waits until count hit events have come and the simulation has stopped."""
    client.ok("simulationTime_run", 0)
    while len(hits(client, es_id)) < count:
        _, msg = client.conn.receive()
        client._take(msg)
    wait_stopped(client)
    return hits(client, es_id)[count - 1]


def case_instances(system, args):
    client = Client(system, "client.instances")
    core0(client)
    wanted = ["breakpoint_set", "breakpoint_delete", "breakpoint_getList", "breakpoint_getAdditionalConditions",
              "step_setup", "step_getRemainingSteps", "step_getStepCounterValue", "perInstanceExecution_setState",
              "perInstanceExecution_getState", "resource_read", "memory_read", "eventStream_create"]
    names = [i["instName"] for i in client.ok("instanceRegistry_getList", 0, {"prefix": CLUSTER[:-4]})
             if i["instName"].startswith(CLUSTER)]
    check(names == [CLUSTER + str(i) for i in range(4)], names)
    for name in names:
        functions = client.ok("instance_getFunctionInfo", inst(client, name))
        check(all(f in functions for f in wanted), (name, sorted(functions)))
        check(any(r["name"] == "pc" for r in client.ok("resource_getList", inst(client, name))), name)
        check(any(s["name"] == "Secure" for s in client.ok("memory_getMemorySpaces", inst(client, name))), name)
    uart = inst(client, UART)
    for method, params in (("breakpoint_set", code_bpt(0)), ("step_setup", {"steps": 1, "unit": "instruction"}),
                           ("perInstanceExecution_getState", {})):
        msg = client.call(method, uart, params)
        check(msg["code"] == E_FUNCTION_NOT_SUPPORTED_BY_INSTANCE, (method, msg))


def case_breakpoint_hits(system, args):
    client = Client(system, "client.bpt")
    cpu = core0(client)
    regs = registers(client, cpu)
    checkpoint = symbols(args)["checkpoint"]
    es_id = client.subscribe("SELK_BREAKPOINT_HIT", cpu)
    bpt = client.ok("breakpoint_set", cpu, code_bpt(checkpoint))
    for i in (1, 2):
        fields = run_to_hit(client, es_id, i)
        check(fields["BPT_ID"] == bpt and fields["PC"] == checkpoint and fields["PC_SPACE_ID"] == 0, fields)
        check("DONTSTOP" not in fields and "TYPE" not in fields, fields)
        check(read_reg(client, cpu, regs, "pc") == checkpoint, "pc")
        check(read_reg(client, cpu, regs, "a0") == i, "a0")
    listed = client.ok("breakpoint_getList", cpu)
    check(len(listed) == 1 and listed[0]["bptId"] == bpt and listed[0]["address"] == checkpoint, listed)
    check(listed[0]["instId"] == client.conn.inst_id and "rwMode" not in listed[0], listed)
    client.ok("breakpoint_delete", cpu, {"bptId": bpt})
    check(client.ok("breakpoint_getList", cpu) == [], "deleted")
    client.ok("simulationTime_run", 0)
    check(system.wait_output("debugee counter=15 limit=5", 60), system.output())
    check(system.process.wait(60) == 0, system.output())
    check(len(hits(client, es_id)) == 2, client.events)


def case_breakpoint_dont_stop(system, args):
    client = Client(system, "client.bptdontstop")
    cpu = core0(client)
    table = symbols(args)
    es_id = client.subscribe("SELK_BREAKPOINT_HIT", cpu)
    bpt = client.ok("breakpoint_set", cpu, code_bpt(table["checkpoint"], dontStop=True))
    client.ok("simulationTime_run", 0)
    check(system.wait_output("debugee counter=15 limit=5", 60), system.output())
    while len(hits(client, es_id)) < 5:
        _, msg = client.conn.receive()
        client._take(msg)
    got = hits(client, es_id)
    check(len(got) == 5 and all(f["BPT_ID"] == bpt and f["DONTSTOP"] is True for f in got), got)
    check(system.process.wait(60) == 0, system.output())


def case_breakpoint_ranges(system, args):
    client = Client(system, "client.bptranges")
    cpu = core0(client)
    table = symbols(args)
    es_id = client.subscribe("SELK_BREAKPOINT_HIT", cpu)
    client.ok("breakpoint_set", cpu, code_bpt(table["main"], dontStop=True))
    inside = client.ok("breakpoint_set", cpu, code_bpt(table["checkpoint"], dontStop=True))
    # Only the hits at checkpoint pass the stream's ":pc" range: its five calls, not main's one.
    client.ok("eventStream_setTraceRanges", cpu, {"esId": es_id, "aspect": ":pc",
                                                  "ranges": [table["checkpoint"], table["checkpoint"] + 1,
                                                             2 ** 64 - 1]})
    client.ok("simulationTime_run", 0)
    check(system.wait_output("debugee counter=15 limit=5", 60), system.output())
    # main's hit, were it sent, would come first.
    while len(hits(client, es_id)) < 5:
        _, msg = client.conn.receive()
        client._take(msg)
    got = hits(client, es_id)
    check(len(got) == 5 and all(f["BPT_ID"] == inside and f["PC"] == table["checkpoint"] for f in got), got)


def case_breakpoint_action(system, args):
    client = Client(system, "client.bptaction")
    cpu = core0(client)
    sid = secure_space(client, cpu)["spaceId"]
    table = symbols(args)
    hit_es = client.subscribe("SELK_BREAKPOINT_HIT", cpu)
    state_es = client.subscribe("SELK_STATE_CHANGED", cpu)
    scratch = {"spaceId": sid, "address": table["scratch"], "byteWidth": 4, "count": 1, "data": [7]}

    def state_events():
        return [e for e in client.events if e["params"].get("esId") == state_es]

    # Without an action a memory write at the hit is reported as a state change.
    plain = client.ok("breakpoint_set", cpu, code_bpt(table["checkpoint"]))
    run_to_hit(client, hit_es, 1)
    before = len(state_events())
    client.ok("memory_write", cpu, scratch)
    client.ok("instance_ping", 0, {"payload": 1})
    check(len(state_events()) == before + 1, client.events)
    client.ok("breakpoint_delete", cpu, {"bptId": plain})
    # With an action that disables the state stream at the hit, the same write is not reported.
    acting = client.ok("breakpoint_set", cpu,
                       code_bpt(table["checkpoint"], action={"action": "eventStream_disable", "esId": state_es}))
    check(acting == plain, (acting, plain))
    run_to_hit(client, hit_es, 2)
    before = len(state_events())
    client.ok("memory_write", cpu, scratch)
    client.ok("instance_ping", 0, {"payload": 2})
    check(len(state_events()) == before, client.events)


def case_breakpoint_errors(system, args):
    client = Client(system, "client.bpterrors")
    cpu = core0(client)
    checkpoint = symbols(args)["checkpoint"]
    rows = [
        ({"type": "Code", "address": checkpoint, "spaceId": 0}, E_UNSUPPORTED_BREAKPOINT_TYPE,
         "Breakpoint type must be one of: code, data or register"),
        ({"type": "data", "address": checkpoint, "spaceId": 0}, E_UNSUPPORTED_BREAKPOINT_TYPE,
         "Fail to set the breakpoint"),
        ({"type": "register", "rscId": 0}, E_UNSUPPORTED_BREAKPOINT_TYPE, "Fail to set the breakpoint"),
        ({"type": "data", "address": checkpoint, "spaceId": 0, "rwMode": "wr"}, E_INVALID_RWMODE,
         'The rwMode must be one of: r, w, rw or ""'),
        (code_bpt(checkpoint, size=4), E_UNSUPPORTED_ARGUMENT_COMBINATION, "Fail to set the breakpoint"),
        (code_bpt(checkpoint, action={"action": "simulationTime_stop"}), E_UNSUPPORTED_ARGUMENT_COMBINATION,
         "The action must be eventStream_*"),
        ({"type": "code", "address": checkpoint}, E_MISSING_MANDATORY_ARGUMENT, "Missing mandatory argument."),
    ]
    for params, code, text in rows:
        msg = client.call("breakpoint_set", cpu, params)
        check(msg["code"] == code and msg["message"] == text, (params, msg))
    check(client.ok("breakpoint_getList", cpu) == [], "a refused breakpoint is listed")
    # Refused ids go back: the first accepted breakpoint is 0.
    first = client.ok("breakpoint_set", cpu, code_bpt(checkpoint, rwMode="xyz"))
    check(first == 0, first)
    client.ok("breakpoint_delete", cpu, {"bptId": first})
    msg = client.call("breakpoint_delete", cpu, {"bptId": first})
    check(msg["code"] == E_UNKNOWN_BREAKPOINT_ID and msg["message"] == "Unknown breakpoint id", msg)
    msg = client.call("breakpoint_getList", cpu, {"bptId": 99})
    check(msg["code"] == E_UNKNOWN_BREAKPOINT_ID, msg)
    check(client.ok("breakpoint_getAdditionalConditions", cpu) == [], "conditions")
    msg = client.call("breakpoint_getAdditionalConditions", cpu, {"type": "Code"})
    check(msg["code"] == E_UNSUPPORTED_BREAKPOINT_TYPE, msg)
    # After the refusals the program still runs to its end.
    client.ok("simulationTime_run", 0)
    check(system.wait_output("debugee counter=15 limit=5", 60), system.output())


def instruction_lengths(args):
    """Address -> (length in bytes, mnemonic) of every instruction objdump shows."""
    out = subprocess.run([args.objdump, "-d", args.elf], check=True, capture_output=True, text=True).stdout
    table = {}
    for line in out.splitlines():
        parts = line.split("\t")
        if len(parts) >= 3 and parts[0].strip().endswith(":"):
            try:
                address = int(parts[0].strip()[:-1], 16)
            except ValueError:
                continue
            table[address] = (len(parts[1].split()[0]) // 2, parts[2].split()[0])
    return table


def case_step(system, args):
    client = Client(system, "client.step")
    cpu = core0(client)
    regs = registers(client, cpu)
    sid = secure_space(client, cpu)["spaceId"]
    table = symbols(args)
    lengths = instruction_lengths(args)
    hold = {"spaceId": sid, "address": table["hold"], "byteWidth": 4, "count": 1}
    # Run into the program's hold loop (after its start-up code) and stop there.
    client.ok("simulationTime_run", 0)
    check(any(client.ok("memory_read", cpu, hold)["data"] == [1] for _ in range(POLLS)), "never held")
    stop_and_wait(client)
    pc = read_reg(client, cpu, regs, "pc")
    count = client.ok("step_getStepCounterValue", cpu, {"unit": "instruction"})
    # Armed, nothing runs until simulation time does.
    client.ok("step_setup", cpu, {"steps": 1000, "unit": "instruction"})
    check(client.ok("step_getRemainingSteps", cpu, {"unit": "instruction"}) == 1000, "remaining")
    check(read_reg(client, cpu, regs, "pc") == pc, "armed steps ran")
    check(client.ok("step_getStepCounterValue", cpu, {"unit": "instruction"}) == count, "armed steps counted")
    client.ok("simulationTime_run", 0)
    wait_steps_done(client, cpu)
    check(client.ok("step_getStepCounterValue", cpu, {"unit": "instruction"}) == count + 1000, "1000 steps")
    check(client.ok("step_getRemainingSteps", cpu, {"unit": "instruction"}) == 0, "remaining after")
    # Cancelled: 0 leaves nothing armed.
    client.ok("step_setup", cpu, {"steps": 50, "unit": "instruction"})
    client.ok("step_setup", cpu, {"steps": 0, "unit": "instruction"})
    check(client.ok("step_getRemainingSteps", cpu, {"unit": "instruction"}) == 0, "cancelled")
    # "cycle" is the core's mcycle.
    mcycle = client.ok("resource_read", cpu, {"rscIds": [regs["mcycle"], regs["mcycleh"]]})["data"]
    cycles = client.ok("step_getStepCounterValue", cpu, {"unit": "cycle"})
    check(cycles == (mcycle[1] << 32 | mcycle[0]), (cycles, mcycle))

    # Released, stopped at checkpoint's first instruction: one step moves pc by its length.
    client.ok("memory_write", cpu, dict(hold, data=[0]))
    es_id = client.subscribe("SELK_BREAKPOINT_HIT", cpu)
    bpt = client.ok("breakpoint_set", cpu, code_bpt(table["checkpoint"]))
    run_to_hit(client, es_id, 1)
    client.ok("breakpoint_delete", cpu, {"bptId": bpt})
    pc = read_reg(client, cpu, regs, "pc")
    length, mnemonic = lengths[pc]
    check(pc == table["checkpoint"] and not mnemonic.startswith(("b", "j", "c.b", "c.j", "ret")), (hex(pc), mnemonic))
    client.ok("step_setup", cpu, {"steps": 1, "unit": "instruction"})
    client.ok("simulationTime_run", 0)
    wait_steps_done(client, cpu)
    after = read_reg(client, cpu, regs, "pc")
    check(after == pc + length, (hex(pc), hex(after), length, mnemonic))

    for method, params in (("step_setup", {"steps": 1}), ("step_getRemainingSteps", {}),
                           ("step_getStepCounterValue", {})):
        for unit in ("Cycle", "instructions", ""):
            msg = client.call(method, cpu, dict(params, unit=unit))
            check(msg["code"] == E_UNIT_NOT_SUPPORTED and
                  msg["message"] == "The unit must be one of instruction or cycle", (method, unit, msg))
    msg = client.call("step_setup", cpu, {"steps": 1, "unit": "cycle"})
    check(msg["code"] == E_UNIT_NOT_SUPPORTED and msg["message"] == "Failed to set the remaining step count", msg)
    msg = client.call("step_getRemainingSteps", cpu, {"unit": "cycle"})
    check(msg["code"] == E_UNIT_NOT_SUPPORTED and msg["message"] == "Failed to get the remaining step count", msg)
    msg = client.call("step_setup", cpu, {"unit": "instruction"})
    check(msg["code"] == E_MISSING_MANDATORY_ARGUMENT, msg)


def case_execution_state(system, args):
    client = Client(system, "client.exec")
    core0(client)
    cpus = [inst(client, CLUSTER + str(i)) for i in (0, 1)]
    client.ok("perInstanceExecution_setState", cpus[1], {"enable": False})
    check(client.ok("perInstanceExecution_getState", cpus[1]) == {"enable": False}, "cpu1 state")
    check(client.ok("perInstanceExecution_getState", cpus[0]) == {"enable": True}, "cpu0 state")
    states = client.ok("perInstanceExecution_getStateAll", 0)
    check(cpus[1] in states["disabledSet"] and cpus[0] in states["enabledSet"], states)

    def counts():
        return [client.ok("step_getStepCounterValue", c, {"unit": "instruction"}) for c in cpus]

    start = counts()
    client.ok("simulationTime_run", 0)
    # A run begins after its request is answered: cpu0's count is polled until it has moved.
    check(any(counts()[0] > start[0] for _ in range(POLLS)), "cpu0 never ran")
    stop_and_wait(client)
    held = counts()
    check(held[1] == start[1] and held[0] > start[0], (start, held))
    msg = client.call("perInstanceExecution_setState", cpus[0], {})
    check(msg["code"] == E_MISSING_MANDATORY_ARGUMENT, msg)
    # Enabled again, cpu1 does its half of the increments (it was woken while disabled).
    client.ok("perInstanceExecution_setState", cpus[1], {"enable": True})
    client.ok("simulationTime_run", 0)
    check(system.wait_output("lrsc: counter 20000", 60), system.output())


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("system")
    parser.add_argument("case")
    parser.add_argument("--elf", required=True)
    parser.add_argument("--nm", required=True)
    parser.add_argument("--objdump")
    args = parser.parse_args()
    if not os.path.exists(args.elf) or not os.path.exists(args.nm) or (args.objdump and
                                                                       not os.path.exists(args.objdump)):
        print("SKIP: no guest program, nm or objdump")
        return
    system = System("-a", args.elf)
    run_case(system, lambda: CASES[args.case](system, args))


if __name__ == "__main__":
    main()
