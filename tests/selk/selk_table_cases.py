#!/usr/bin/env python3
"""The cores' table and debuggable-state services over loopback: tolvex_system with the debugee,
reached with the project's client. Usage: selk_table_cases.py TOLVEX_SYSTEM CASE --elf ELF --nm NM"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import selk_services_cases as ssc  # noqa: E402
from selk_services_cases import ENGINE, POLLS, Client, core0, stop_and_wait  # noqa: E402
from selk_tcp_cases import check  # noqa: E402

E_INDEX_OUT_OF_RANGE = 0xE12A
E_UNKNOWN_TABLE_ID = 0xE12B
E_ERROR_READING_RESOURCE = 0xE139
E_ERROR_WRITING_RESOURCE = 0xE13A
E_ERROR_WRITING_READ_ONLY_CELL = 0xE14B
LAST_CSR = 0xFFF


def csr_table(client, cpu):
    tables = client.ok("table_getList", cpu)
    check([t["name"] for t in tables] == ["CSR"], tables)
    return tables[0]


def case_csr_table(system, args):
    client = Client(system, "client.table")
    cpu = core0(client)
    table = csr_table(client, cpu)
    check(table["minIndex"] == 0 and table["maxIndex"] == LAST_CSR, table)
    columns = {c["name"]: c for c in table["columns"]}
    check(sorted(columns) == ["NAME", "VALUE"], columns)
    check(columns["NAME"]["type"] == "string" and columns["NAME"]["rwMode"] == "r", columns)
    check(columns["VALUE"]["bitWidth"] == 32 and columns["VALUE"]["rwMode"] == "rw", columns)
    tid = table["tableId"]

    # Every row at once: the CSRs the core lists as registers read the same through the table.
    rows = client.ok("table_read", cpu, {"tableId": tid, "index": 0, "count": LAST_CSR + 1})
    check(len(rows["data"]) == LAST_CSR + 1 and [r["index"] for r in rows["data"]] == list(range(LAST_CSR + 1)))
    by_name = {r["row"]["NAME"]: r for r in rows["data"] if "NAME" in r["row"]}
    registers = [r for r in client.ok("resource_getList", cpu) if r["name"] in by_name]
    check(len(registers) >= 10, registers)
    values = client.ok("resource_read", cpu, {"rscIds": [r["rscId"] for r in registers]})["data"]
    for register, value in zip(registers, values):
        check(by_name[register["name"]]["row"]["VALUE"] == value, (register["name"], value))
    check(by_name["mhartid"]["index"] == 0xF14 and by_name["mhartid"]["row"]["VALUE"] == 0, by_name["mhartid"])
    # Rows of CSRs the core lacks carry no cells, only their read errors.
    absent = [r["index"] for r in rows["data"] if not r["row"]]
    check(0x123 in absent and len(absent) == LAST_CSR + 1 - len(by_name), len(absent))
    errors = {(e["index"], e["name"]) for e in rows["error"]}
    check(all(e["errorCode"] == E_ERROR_READING_RESOURCE for e in rows["error"]), rows["error"][:3])
    check(errors == {(i, c) for i in absent for c in ("NAME", "VALUE")})

    # A written mscratch shows in its register, and the register's write in the table.
    mscratch = next(r["rscId"] for r in registers if r["name"] == "mscratch")
    es_id = client.subscribe("SELK_STATE_CHANGED", cpu)
    written = client.ok("table_write", cpu, {"tableId": tid, "records": [{"index": 0x340,
                                                                          "row": {"VALUE": 0x12345678}}]})
    check(written == {}, written)
    check(client.ok("resource_read", cpu, {"rscIds": [mscratch]})["data"] == [0x12345678])
    client.wait_events(1)
    check([e["params"]["esId"] for e in client.events] == [es_id], client.events)
    client.ok("resource_write", cpu, {"rscIds": [mscratch], "data": [0xCAFE]})
    row = client.ok("table_read", cpu, {"tableId": tid, "index": 0x340})
    check(row == {"data": [{"index": 0x340, "row": {"NAME": "mscratch", "VALUE": 0xCAFE}}]}, row)

    # Cells that cannot be written: each reported, the others written.
    result = client.ok("table_write", cpu, {"tableId": tid, "records": [
        {"index": 0x340, "row": {"NAME": "other", "VALUE": 7}},
        {"index": 0xF14, "row": {"VALUE": 1}},
        {"index": 0x123, "row": {"VALUE": 1}},
        {"index": 0x341, "row": {"VALUE": 1 << 32}}]})
    check(sorted((e["index"], e["name"], e["errorCode"]) for e in result["error"]) == [
        (0x123, "VALUE", E_ERROR_WRITING_RESOURCE), (0x340, "NAME", E_ERROR_WRITING_READ_ONLY_CELL),
        (0x341, "VALUE", E_ERROR_WRITING_RESOURCE), (0xF14, "VALUE", E_ERROR_WRITING_READ_ONLY_CELL)], result)
    check(client.ok("resource_read", cpu, {"rscIds": [mscratch]})["data"] == [7])
    # A row past the table: nothing written.
    msg = client.call("table_write", cpu, {"tableId": tid, "records": [{"index": 0x340, "row": {"VALUE": 9}},
                                                                       {"index": LAST_CSR + 1, "row": {"VALUE": 1}}]})
    check(msg["code"] == E_INDEX_OUT_OF_RANGE and msg["message"] == "Cannot write table", msg)
    check(client.ok("resource_read", cpu, {"rscIds": [mscratch]})["data"] == [7])

    for params, code, text in (
            ({"index": LAST_CSR + 1}, E_INDEX_OUT_OF_RANGE, "Index plus count is larger than maxIndex."),
            ({"index": 0xFF0, "count": 0x20}, E_INDEX_OUT_OF_RANGE, "Index plus count is larger than maxIndex."),
            ({"index": 2 ** 64 - 1}, E_INDEX_OUT_OF_RANGE, "Index plus count is overflowed."),
            ({"tableId": tid + 1, "index": 0}, E_UNKNOWN_TABLE_ID, "Unknown table id.")):
        msg = client.call("table_read", cpu, dict({"tableId": tid}, **params))
        check(msg["code"] == code and msg["message"] == text, (params, msg))


def case_debuggable(system, args):
    client = Client(system, "client.debuggable")
    cpu = core0(client)

    def acknowledged():
        return client.ok("debuggableState_getAcknowledge", cpu)

    check(acknowledged() is False)
    client.ok("debuggableState_setRequest", cpu)
    check(acknowledged() is True)
    client.ok("debuggableState_setRequest", cpu, {"request": False})
    check(acknowledged() is False)
    client.ok("debuggableState_setRequest", cpu, {"request": True})
    # Requested but running: not acknowledged until the stop.
    client.ok("simulationTime_run", ENGINE)
    check(any(client.ok("simulationTime_get", 0)["running"] for _ in range(POLLS)), "not running")
    check(acknowledged() is False)
    stop_and_wait(client)
    check(any(acknowledged() for _ in range(POLLS)), "not acknowledged after the stop")
    # Devices have no such service.
    dram = client.ok("instanceRegistry_getInstanceInfoByName", 0,
                     {"instName": "component.IoT_Halvane_48.board.dram"})["instId"]
    check(client.call("debuggableState_getAcknowledge", dram)["code"] == ssc.E_FUNCTION_NOT_SUPPORTED_BY_INSTANCE)
    check(client.call("table_getList", dram)["code"] == ssc.E_FUNCTION_NOT_SUPPORTED_BY_INSTANCE)


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    ssc.CASES = CASES
    ssc.main()
