#!/usr/bin/env python3
"""The stand-in cores' disassembler against GNU objdump, in both of its modes.

  compressed: every 16-bit encoding
  wide: tables of 32-bit encodings (every major opcode and function field, registers that make or
        break the aliases, every CSR number, address-forming sequences)
  elf FILE: each instruction of FILE's .text

Lines are compared by address, opcode and text; spacing and objdump's "<symbol>" are ignored, and a
CSR objdump names that the cores lack must be written as its number."""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

CORE_CSRS = {0x300, 0x301, 0x304, 0x305, 0x340, 0x341, 0x342, 0x343, 0x344, 0xB00, 0xB02, 0xB80, 0xB82,
             0xC00, 0xC02, 0xC80, 0xC82, 0xF11, 0xF12, 0xF13, 0xF14}
MODES = (("aliases", []), ("raw", ["-M", "no-aliases"]))
LINE = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*\t(.*)$")


def normalise(text):
    text = re.sub(r"<[^>]*>", "", text)
    return " ".join(text.split())


def objdump_lines(tools, elf, flags, section=None):
    command = [tools["objdump"], "-d"] + flags + ([ "-j", section] if section else []) + [elf]
    lines = {}
    for raw in subprocess.run(command, check=True, capture_output=True, text=True).stdout.splitlines():
        match = LINE.match(raw)
        if match:
            lines[int(match.group(1), 16)] = (match.group(2).strip(), normalise(match.group(3)))
    return lines


def own_lines(dump, mode, code, base, gp=None):
    with tempfile.NamedTemporaryFile(suffix=".bin", delete=False) as handle:
        handle.write(code)
        path = handle.name
    try:
        command = [dump, mode, path, "%x" % base] + (["%x" % gp] if gp is not None else [])
        out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    finally:
        os.unlink(path)
    lines = {}
    for raw in out.splitlines():
        address, opcode, text = raw.split("\t")
        lines[int(address, 16)] = (opcode, normalise(text))
    return lines


def csr_number(opcode):
    if len(opcode) != 8:
        return None
    bits = int(opcode, 16)
    if bits & 0x7F != 0x73 or (bits >> 12) & 7 in (0, 4):
        return None
    return bits >> 20


def same(opcode, theirs, ours):
    if theirs == ours:
        return True
    number = csr_number(opcode)
    if number is None or number in CORE_CSRS:
        return False
    # A CSR objdump names and the cores lack: its number in that operand.
    a = re.split(r"[ ,]", theirs)
    b = re.split(r"[ ,]", ours)
    if len(a) != len(b):
        return False
    return all(x == y or (y == "0x%x" % number and re.fullmatch(r"[a-z][a-z0-9.]*", x)) for x, y in zip(a, b))


def compare(theirs, ours, label):
    faults = []
    for address, (opcode, text) in sorted(theirs.items()):
        mine = ours.get(address)
        if mine is None:
            faults.append("%x: objdump %s %r, ours: no line here" % (address, opcode, text))
        elif mine[0] != opcode or not same(opcode, text, mine[1]):
            faults.append("%x: objdump %s %r, ours %s %r" % (address, opcode, text, mine[0], mine[1]))
    for fault in faults[:40]:
        print("%s: %s" % (label, fault))
    if len(faults) > 40:
        print("%s: ... %d differences in all" % (label, len(faults)))
    print("%s: %d lines compared, %d differ" % (label, len(theirs), len(faults)))
    return not faults


def assemble(tools, directives, folder):
    source = os.path.join(folder, "code.s")
    with open(source, "w") as handle:
        handle.write(".globl start\nstart:\n")
        handle.writelines(directives)
    obj = os.path.join(folder, "code.o")
    subprocess.run([tools["gcc"], "-c", "-march=rv32imac_zicsr_zifencei", "-mabi=ilp32", source, "-o", obj],
                   check=True)
    code = os.path.join(folder, "code.bin")
    subprocess.run([tools["objcopy"], "-O", "binary", "-j", ".text", obj, code], check=True)
    with open(code, "rb") as handle:
        return obj, handle.read()


def run_encodings(tools, dump, directives, label):
    with tempfile.TemporaryDirectory() as folder:
        elf, code = assemble(tools, directives, folder)
        ok = True
        for mode, flags in MODES:
            ok &= compare(objdump_lines(tools, elf, flags), own_lines(dump, mode, code, 0), "%s %s" % (label, mode))
        return ok


def compressed_encodings():
    return [".insn 2, 0x%04x\n" % bits for bits in range(0x10000) if bits & 3 != 3]


def wide_encodings():
    rng = random.Random(35)
    words = []
    registers = (0, 1, 2, 3, 4, 8, 10, 31)
    for opcode in range(0x03, 0x80, 4):
        if opcode & 0x1C == 0x1C:
            continue
        for funct3 in range(8):
            for funct7 in (0x00, 0x01, 0x20, 0x21, 0x40, 0x7F, 0x02, 0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x1C,
                           0x03, 0x0A, 0x0E, 0x26, 0x30, 0x3F):
                for rd, rs1, rs2 in ((0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1), (10, 11, 12), (0, 10, 0),
                                     (1, 10, 0), (10, 0, 11), (10, 11, 0), (2, 2, 2)):
                    words.append((funct7 << 25) | (rs2 << 20) | (rs1 << 15) | (funct3 << 12) | (rd << 7) | opcode)
                for _ in range(4):
                    words.append((rng.getrandbits(25) << 7) | opcode)
    # Immediates that make or break the aliases (0, 1, -1, the extremes).
    for opcode, funct3 in ((0x13, f) for f in range(8)):
        for imm in (0, 1, -1, 2047, -2048, 0x3F, 0x20, 0xFF, 0xFFF, 0x400, 0x420):
            for rd, rs1 in ((0, 0), (10, 0), (0, 10), (10, 10), (10, 11)):
                words.append(((imm & 0xFFF) << 20) | (rs1 << 15) | (funct3 << 12) | (rd << 7) | opcode)
    for imm in (0, 4, -4, 2047, -2048):
        for rd in registers:
            for rs1 in registers:
                words.append(((imm & 0xFFF) << 20) | (rs1 << 15) | (rd << 7) | 0x67)
    # Branches and jumps with zero registers and both directions.
    for funct3 in (0, 1, 4, 5, 6, 7):
        for rs1 in (0, 10):
            for rs2 in (0, 11):
                for offset in (8, -8, 0xFFE, -0x1000):
                    b = offset & 0x1FFF
                    words.append(((b >> 12) << 31) | (((b >> 5) & 0x3F) << 25) | (rs2 << 20) | (rs1 << 15) |
                                 (funct3 << 12) | (((b >> 1) & 0xF) << 8) | (((b >> 11) & 1) << 7) | 0x63)
    # Every CSR number, read, written and set by register and immediate.
    for number in range(0x1000):
        for funct3, rd, rs1 in ((2, 10, 0), (1, 0, 11), (5, 0, 7)):
            words.append((number << 20) | (rs1 << 15) | (funct3 << 12) | (rd << 7) | 0x73)
    for rd in registers:
        for rs1 in registers:
            for funct3 in (1, 2, 3, 5, 6, 7):
                words.append((0x340 << 20) | (rs1 << 15) | (funct3 << 12) | (rd << 7) | 0x73)
    # Fences: every ordering set, and with stray fields.
    for pred in range(16):
        for succ in range(16):
            words.append((pred << 24) | (succ << 20) | 0x0F)
    words += [0x8330000F, 0x8000000F, 0x0000100F, 0x0000108F, 0x0000900F, 0x0010100F, 0x00001073]
    words += [0x00000073, 0x00100073, 0x30200073, 0x10500073, 0x00200073, 0x10200073, 0x7B200073, 0x12000073,
              0x10000073, 0x00000173, 0x30200473, 0x10580073]
    directives = [".insn 4, 0x%08x\n" % w for w in words]
    # Address-forming sequences: upper bits, then their users (also after an unrelated write).
    for upper in (0x80000537, 0x00001517, 0xFFFFF517, 0x800001B7):
        rd = (upper >> 7) & 31
        for user in (0x00A00013 | (rd << 15) | (rd << 7), 0x00402003 | (rd << 15) | (11 << 7),
                     0x00002223 | (rd << 15) | (11 << 20), 0x00000067 | (rd << 15) | (1 << 7),
                     0x00000013 | (rd << 15) | (12 << 7)):
            directives.append(".insn 4, 0x%08x\n.insn 4, 0x%08x\n.insn 4, 0x%08x\n" % (upper, user, user))
            directives.append(".insn 4, 0x%08x\n.insn 4, 0x00000593\n.insn 4, 0x%08x\n" % (upper, user))
            directives.append(".insn 4, 0x%08x\n.insn 4, 0x%08x\n.insn 4, 0x%08x\n" % (upper, 0x00158013 | (rd << 7), user))
        directives.append(".insn 4, 0x%08x\n.insn 2, 0x%04x\n.insn 2, 0x0505\n" % (upper, 0x0001 | (rd << 7) | (4 << 2)))
        directives.append(".insn 4, 0x%08x\n.insn 2, 0x4108\n.insn 4, 0x00052583\n" % upper)
    for lui in (0x6505, 0x7505, 0x61FD):
        directives.append(".insn 2, 0x%04x\n.insn 4, 0x00452583\n.insn 4, 0x00452583\n" % lui)
    for user in (0x01002583, 0x01022583, 0x01012583, 0x00822223, 0x01018513, 0x01020513, 0x01000513):
        directives.append(".insn 4, 0x%08x\n" % user)
    return directives


def guest_elf(tools, dump, elf, label):
    symbols = subprocess.run([tools["nm"], elf], check=True, capture_output=True, text=True).stdout
    gp = None
    text_end = None
    for line in symbols.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] == "__global_pointer$":
            gp = int(parts[0], 16)
        if len(parts) == 3 and parts[2] == "__text_end":
            text_end = int(parts[0], 16)
    headers = subprocess.run([tools["objdump"], "-h", elf], check=True, capture_output=True, text=True).stdout
    base = None
    for line in headers.splitlines():
        parts = line.split()
        if len(parts) > 3 and parts[1] == ".text":
            base = int(parts[3], 16)
    if base is None:
        print("%s: no .text" % elf)
        return False
    with tempfile.TemporaryDirectory() as folder:
        code = os.path.join(folder, "text.bin")
        subprocess.run([tools["objcopy"], "-O", "binary", "-j", ".text", elf, code], check=True)
        with open(code, "rb") as handle:
            data = handle.read()
    ok = True
    for mode, flags in MODES:
        theirs = objdump_lines(tools, elf, flags, ".text")
        # The constants the linker puts after the code in the same section are no instructions.
        if text_end is not None:
            theirs = {address: line for address, line in theirs.items() if address < text_end}
        ok &= compare(theirs, own_lines(dump, mode, data, base, gp), "%s %s" % (label, mode))
    return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True)
    parser.add_argument("--prefix", default="riscv64-unknown-elf-")
    parser.add_argument("case", choices=("compressed", "wide", "elf"))
    parser.add_argument("elf", nargs="?")
    args = parser.parse_args()
    tools = {name: args.prefix + name for name in ("gcc", "objdump", "objcopy", "nm")}
    for tool in tools.values():
        if subprocess.run(["sh", "-c", "command -v " + tool], capture_output=True).returncode != 0:
            print("SKIP: %s not installed" % tool)
            return 0
    if args.case == "elf" and not (args.elf and os.path.exists(args.elf)):
        print("SKIP: no program %s" % args.elf)
        return 0
    if args.case == "compressed":
        ok = run_encodings(tools, args.dump, compressed_encodings(), "compressed")
    elif args.case == "wide":
        ok = run_encodings(tools, args.dump, wide_encodings(), "wide")
    else:
        ok = guest_elf(tools, args.dump, args.elf, os.path.basename(args.elf))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
