#!/usr/bin/env python3
"""The cores' disassembler service on a running tolvex_system, over loopback with the project's client,
against GNU objdump. Usage: selk_disasm_cases.py TOLVEX_SYSTEM CASE [--elf FILE] [--prefix TOOLS]

  listing: each instruction of FILE's .text in both modes, fetched in chunks by the trailing address
  opcodes: single opcodes (compressed, 32-bit, illegal, CSRs) in both modes
  modes: the modes, "Current", and the refused requests"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "selk"))
import disasm_vs_objdump as dv  # noqa: E402
from selk_services_cases import Client, core0  # noqa: E402
from selk_tcp_cases import System, check, run_case  # noqa: E402

E_DATA_SIZE_ERROR = 0xE102
E_UNKNOWN_DISASSEMBLY_MODE = 0xE107
E_UNALIGNED_ACCESS = 0xE11D
E_MISSING_MANDATORY_ARGUMENT = 0xE11A
E_FUNCTION_NOT_SUPPORTED_BY_INSTANCE = 0xE110
CLUSTER = "component.IoT_Halvane_48.css.cluster.cpu"
UART = "component.IoT_Halvane_48.css.uart_0"
MODES = (("RV32IMAC", "aliases", []), ("RV32IMAC-raw", "raw", ["-M", "no-aliases"]))
CHUNK = 700


def symbols(tools, elf):
    out = subprocess.run([tools["nm"], elf], check=True, capture_output=True, text=True).stdout
    table = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            table[parts[2]] = int(parts[0], 16)
    return table


def listing(client, cpu, address, count, mode, max_addr=None):
    params = {"spaceId": 0, "address": address, "count": count, "mode": mode}
    if max_addr is not None:
        params["maxAddr"] = max_addr
    return client.ok("disassembler_getDisassembly", cpu, params)


def case_listing(system, args, tools):
    client = Client(system, "client.disasm")
    cpu = core0(client)
    table = symbols(tools, args.elf)
    start, end = None, table.get("__text_end")
    headers = subprocess.run([tools["objdump"], "-h", args.elf], check=True, capture_output=True, text=True).stdout
    for line in headers.splitlines():
        parts = line.split()
        if len(parts) > 3 and parts[1] == ".text":
            start = int(parts[3], 16)
            if end is None:
                end = start + int(parts[2], 16)
    # The program has not run yet: gp gets the value its start code would give it.
    registers = {r["name"]: r["rscId"] for r in client.ok("resource_getList", cpu)}
    client.ok("resource_write", cpu, {"rscIds": [registers["gp"]], "data": [table["__global_pointer$"]]})
    for mode, _, flags in MODES:
        theirs = dv.objdump_lines(tools, args.elf, flags, ".text")
        theirs = {a: line for a, line in theirs.items() if a < end}
        # One request for the whole code, so that an address formed across lines is known as objdump
        # knows it; the trailing element is the end.
        lines = listing(client, cpu, start, len(theirs) + 10, mode, end)
        check(lines[-1]["addr"] == end, (lines[-1], end))
        ours = {line["addr"]: (line["opcode"], dv.normalise(line["disass"])) for line in lines[:-1]}
        check(dv.compare(theirs, ours, "%s %s" % (os.path.basename(args.elf), mode)), mode)
        # In chunks, each from the trailing address of the one before: the same instructions.
        chunks = {}
        address = start
        while address < end:
            lines = listing(client, cpu, address, CHUNK, mode, end)
            check(1 <= len(lines) <= CHUNK + 1, (address, len(lines)))
            trailing = lines[-1]["addr"]
            for line in lines[:-1]:
                check(line["addr"] < end, line)
                chunks[line["addr"]] = line["opcode"]
            if len(lines) > 1:
                last = lines[-2]
                check(trailing == last["addr"] + len(last["opcode"]) // 2, (last, trailing))
            check(trailing > address, (address, trailing))
            address = trailing
        check(address == end, address)
        check(chunks == {a: opcode for a, (opcode, _) in ours.items()}, "the chunks differ from the whole")
    # maxAddr: the listing stops at the first line at or above it, whatever the count.
    lines = listing(client, cpu, start, 1000, "RV32IMAC", start + 9)
    check(all(line["addr"] < start + 9 for line in lines[:-1]) and lines[-1]["addr"] >= start + 9, lines)
    check(lines[-2]["addr"] + len(lines[-2]["opcode"]) // 2 == lines[-1]["addr"], lines)
    # count: at most that many lines and the trailing element.
    lines = listing(client, cpu, start, 3, "RV32IMAC-raw")
    check(len(lines) == 4, lines)


def sample_encodings():
    """Single opcodes: every 7th compressed encoding, every 23rd 32-bit one of the tables, and all of the
    CSR reads; no upper-bits instructions (objdump would carry their value into the next line)."""
    compressed = [int(d.split()[-1], 16) for d in dv.compressed_encodings()][::7]
    wide = [int(d.split()[-1], 16) for d in dv.wide_encodings() if d.count("\n") == 1]
    csr_reads = [w for w in wide if w & 0xFFFFF == 0x02573]
    wide = wide[::23] + csr_reads + [0x0000000B, 0x0000707B, 0x30200073, 0x10500073]
    def upper(bits, size):
        if size == 4:
            return bits & 0x7F in (0x37, 0x17)
        return bits & 0xE003 == 0x6001 and (bits >> 7) & 31 not in (0, 2)
    return [(b, 2) for b in compressed if not upper(b, 2)] + [(b, 4) for b in wide if not upper(b, 4)]


def case_opcodes(system, args, tools):
    client = Client(system, "client.disasm")
    cpu = core0(client)
    encodings = sample_encodings()
    directives = [".insn %d, 0x%x\n" % (size, bits) for bits, size in encodings]
    with tempfile.TemporaryDirectory() as folder:
        elf, _ = dv.assemble(tools, directives, folder)
        for mode, _, flags in MODES:
            theirs = dv.objdump_lines(tools, elf, flags)
            ours = {}
            address = 0
            for bits, size in encodings:
                line = client.ok("disassembler_disassembleOpcode", cpu,
                                 {"address": address, "opcode": [bits], "mode": mode})
                check(line["addr"] == address, line)
                ours[address] = (line["opcode"], dv.normalise(line["disass"]))
                address += size
            check(len(theirs) == len(encodings), (len(theirs), len(encodings)))
            check(dv.compare(theirs, ours, "opcodes %s" % mode), mode)


def case_modes(system, args, tools):
    client = Client(system, "client.disasm")
    cpu = core0(client)
    # Every core has the service; a device has none.
    for index in range(4):
        other = client.ok("instanceRegistry_getInstanceInfoByName", 0, {"instName": CLUSTER + str(index)})["instId"]
        check(client.ok("disassembler_getCurrentMode", other) == "RV32IMAC", index)
    uart = client.ok("instanceRegistry_getInstanceInfoByName", 0, {"instName": UART})["instId"]
    for method in ("disassembler_getModes", "disassembler_getCurrentMode"):
        msg = client.call(method, uart, {})
        check(msg["code"] == E_FUNCTION_NOT_SUPPORTED_BY_INSTANCE, (method, msg))
    modes = client.ok("disassembler_getModes", cpu)
    check([m["name"] for m in modes] == ["RV32IMAC", "RV32IMAC-raw"], modes)
    check(all(m["description"] for m in modes), modes)
    check(client.ok("disassembler_getCurrentMode", cpu) == "RV32IMAC")
    start = symbols(tools, args.elf)["main"]
    plain = listing(client, cpu, start, 20, "RV32IMAC")
    check(listing(client, cpu, start, 20, "Current") == plain, "Current is RV32IMAC")
    check(listing(client, cpu, start, 20, "RV32IMAC-raw") != plain, "the raw mode differs")
    line = client.ok("disassembler_disassembleOpcode", cpu, {"address": 0, "opcode": [0x4501], "mode": "Current"})
    check(line == {"addr": 0, "opcode": "4501", "disass": "li a0,0"}, line)
    refused = [
        ("disassembler_getDisassembly", {"spaceId": 0, "address": start, "count": 0, "mode": "RV32IMAC"},
         E_DATA_SIZE_ERROR, "Count must be non-zero"),
        ("disassembler_getDisassembly", {"spaceId": 0, "address": start, "count": 0}, E_DATA_SIZE_ERROR,
         "Count must be non-zero"),
        ("disassembler_getDisassembly", {"spaceId": 0, "address": start, "count": 4, "mode": "rv32imac"},
         E_UNKNOWN_DISASSEMBLY_MODE, "mode is not supported"),
        ("disassembler_getDisassembly", {"spaceId": 0, "address": start, "count": 4, "mode": "current"},
         E_UNKNOWN_DISASSEMBLY_MODE, "mode is not supported"),
        ("disassembler_getDisassembly", {"spaceId": 0, "address": start + 1, "count": 4, "mode": "RV32IMAC"},
         E_UNALIGNED_ACCESS, "Failed to get the disassembly"),
        ("disassembler_disassembleOpcode", {"address": 0, "opcode": [0x13], "mode": "Quillwork"},
         E_UNKNOWN_DISASSEMBLY_MODE, "mode is not supported"),
        ("disassembler_disassembleOpcode", {"address": 0, "opcode": [], "mode": "RV32IMAC"}, E_DATA_SIZE_ERROR,
         "Failed to get the current opcode disassembly"),
        ("disassembler_disassembleOpcode", {"address": 0, "mode": "RV32IMAC"}, E_MISSING_MANDATORY_ARGUMENT,
         None),
    ]
    for method, params, code, message in refused:
        msg = client.call(method, cpu, params)
        check(msg["code"] == code, (method, params, msg))
        if message is not None:
            check(msg["message"] == message, (method, params, msg))
    # CSRs: the cores' by name, the others by number.
    for number, text in ((0x340, "csrr a0,mscratch"), (0xF14, "csrr a0,mhartid"), (0xB82, "csrr a0,minstreth"),
                         (0x001, "csrr a0,0x1"), (0x7C0, "csrr a0,0x7c0"), (0x180, "csrr a0,0x180"),
                         (0xC01, "rdtime a0")):
        line = client.ok("disassembler_disassembleOpcode", cpu,
                         {"address": 0, "opcode": [(number << 20) | 0x2573], "mode": "RV32IMAC"})
        check(line["disass"] == text, (hex(number), line))
    # A space the memory service does not know: its refused read lists nothing.
    lines = client.ok("disassembler_getDisassembly", cpu, {"spaceId": 7, "address": start, "count": 4,
                                                           "mode": "RV32IMAC"})
    check(lines == [{"addr": start, "opcode": "", "disass": ""}], lines)
    # Memory no one answers (the first of these the memory service reports failed): no lines, the
    # trailing address where it stopped.
    for hole in (0x40000000, 0x60000000, 0x90000000, 0xA0000000, 0xF0000000, 0xFFFF0000):
        read = client.ok("memory_read", cpu, {"spaceId": 0, "address": hole, "byteWidth": 4, "count": 1})
        if "error" in read:
            lines = listing(client, cpu, hole, 4, "RV32IMAC")
            check(len(lines) == 1 and lines[0]["addr"] == hole, (hex(hole), lines))
            break
    else:
        raise AssertionError("no address without memory found")


CASES = {"listing": case_listing, "opcodes": case_opcodes, "modes": case_modes}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("system")
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--elf", required=True)
    parser.add_argument("--prefix", default="riscv64-unknown-elf-")
    args = parser.parse_args()
    tools = {name: args.prefix + name for name in ("gcc", "objdump", "objcopy", "nm")}
    for tool in tools.values():
        if subprocess.run(["sh", "-c", "command -v " + tool], capture_output=True).returncode != 0:
            print("SKIP: %s not installed" % tool)
            return 0
    if not os.path.exists(args.elf):
        print("SKIP: no %s" % args.elf)
        return 0
    system = System("-a", args.elf)
    run_case(system, lambda: CASES[args.case](system, args, tools))
    return 0


if __name__ == "__main__":
    sys.exit(main())
