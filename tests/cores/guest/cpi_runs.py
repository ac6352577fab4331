#!/usr/bin/env python3
"""The CPI plug-in on the board: cpimix.elf's mcycle difference against objdump's listing of its
kernel, classified by a table of this script's own."""
import argparse
import os
import re
import subprocess
import sys
import tempfile
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guest_runs  # noqa: E402  (the board's settings and the listing helpers)

# Mnemonic (objdump without aliases) -> group of rv32imac.cpi. The cores give a compressed instruction
# to the plug-in as its 32-bit expansion, so it takes the group of the expansion.
GROUP_OF = {
    "c.lw": "load", "c.sw": "store", "c.mv": "alu", "c.addi": "alu", "c.li": "alu", "c.beqz": "branch",
    "c.j": "jump",
    "lw": "load", "sw": "store", "mul": "mul", "div": "div", "add": "alu", "addi": "alu", "xor": "alu",
    "beq": "branch", "bne": "branch", "jal": "jump", "jalr": "jump", "csrrs": "csr", "amoadd.w": "amo",
    "lr.w": "lr-sc", "sc.w": "lr-sc", "fence": "fence",
}
# Distinct CPIs per group, in halves and quarters; set before the Include, so that they come first.
CPI_OF = {
    "alu": Fraction(5, 4), "mul": Fraction(7, 2), "div": Fraction(83, 4), "load": Fraction(5, 2),
    "store": Fraction(7, 4), "branch": Fraction(3, 2), "jump": Fraction(9, 4), "csr": Fraction(9, 2),
    "amo": Fraction(21, 4), "lr-sc": Fraction(19, 4), "fence": Fraction(13, 2),
}
# The shipped file's own CPIs per group; they are what the earlier file with separate compressed classes
# gave the compressed forms too, so the shipped file counts the same cycles as before for any program.
SHIPPED_CPI_OF = {
    "alu": Fraction(1), "mul": Fraction(3), "div": Fraction(20), "load": Fraction(2), "store": Fraction(1),
    "branch": Fraction(3, 2), "jump": Fraction(2), "csr": Fraction(4), "amo": Fraction(5), "lr-sc": Fraction(4),
    "fence": Fraction(6),
}
# The mapped CPU type's own CPI for one class.
SLOW_MUL = Fraction(15, 2)
REQUESTED = "CPIPerClassPlugin: Requested Core Perfomance Profile for Instance:"


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def cpi_text(value):
    return "%g" % float(value)


def write(path, text):
    with open(path, "w") as handle:
        handle.write(text)
    return path


def kernel(args, elf):
    """(mnemonic, times) of each counted instruction: the body `loops` times is left to the caller."""
    names = ["cpimix_kernel", "cpimix_body", "cpimix_body_end", "cpimix_kernel_end"]
    start, body, body_end, end = (guest_runs.symbol(args.nm, elf, name) for name in names)
    if not start < body < body_end < end:
        fail("kernel symbols out of order")
    rest, loop = [], []
    compressed = 0
    for address, size, mnemonic in guest_runs.canonical_listing(args.objdump, elf, start, body_end):
        if mnemonic not in GROUP_OF:
            fail("objdump's %s at 0x%x is in no group of the table" % (mnemonic, address))
        (loop if address >= body else rest).append(mnemonic)
        compressed += size == 2
    if not compressed:
        fail("the kernel has no compressed instruction")
    return rest, loop


def expected_cycles(rest, loop, loops, slow=False, table=None):
    table = table or CPI_OF

    def cpi(mnemonic):
        return SLOW_MUL if slow and mnemonic == "mul" else table[GROUP_OF[mnemonic]]
    total = sum(cpi(m) for m in rest) + loops * sum(cpi(m) for m in loop)
    if total.denominator != 1 and table is CPI_OF:
        fail("the expected total %s is not a whole number" % total)
    # mcycle is the whole part of the sum.
    return total.numerator // total.denominator


def run(args, work, *options):
    elf = os.path.join(args.dir, "cpimix.elf")
    command = [args.system, "-a", elf, "-C", "css.uart_0.out_file=" + os.path.join(work, "uart0.txt")]
    command += guest_runs.terminal_settings() + list(options)
    print("running: " + " ".join(command))
    environment = guest_runs.windowless_environment(PVLIB_HOME=os.path.dirname(os.path.abspath(args.system)))
    result = subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            timeout=guest_runs.RUN_TIMEOUT, env=environment)
    print("exit status %d\n--- standard output\n%s--- standard error\n%s" % (result.returncode, result.stdout,
                                                                          result.stderr))
    if result.returncode != 0:
        fail("exit status %d" % result.returncode)
    match = re.search(r"^cpimix loops=(\d+) cycles=(\d+)$", result.stdout, re.M)
    if not match:
        fail("the program printed no cycles")
    return result, int(match.group(1)), int(match.group(2))


def expect_cycles(got, expected, what):
    if got != expected:
        fail("%s: %d cycles, expected %d" % (what, got, expected))
    print("%s: %d cycles as expected" % (what, got))


def requested_lines(result):
    return [line for line in result.stdout.splitlines() if line.startswith(REQUESTED)]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--system", required=True)
    parser.add_argument("--nm", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--dir", required=True)
    args = parser.parse_args()
    rest, loop = kernel(args, os.path.join(args.dir, "cpimix.elf"))
    with tempfile.TemporaryDirectory() as work:
        mix = write(os.path.join(work, "mix.cpi"),
                    "".join("DefineCpi %s ISet=Y32 Cpi=%s\n" % (group, cpi_text(cpi))
                            for group, cpi in CPI_OF.items()) + "Include FilePath=rv32imac.cpi\n")

        result, loops, cycles = run(args, work, "--cpi-file", mix)
        if "CPIPerClassPlugin: constructed - CPI file loaded correctly" not in result.stdout.splitlines():
            fail("no construction line")
        lines = requested_lines(result)
        if len(lines) != 4 or not all(line.endswith(" of Type:\"TAV_Pellix-K2\"") for line in lines):
            fail("expected four handler requests of type TAV_Pellix-K2, got %s" % lines)
        if " matched " in result.stdout:
            fail("a mapping matched without MapCpu")
        expect_cycles(cycles, expected_cycles(rest, loop, loops), "with the CPI file")

        mapped = write(os.path.join(work, "mapped.cpi"),
                       "DefineCpuType Slow ISets=Y32\nMapCpu *.cpu0 ToCpuType=Slow\n"
                       "DefineCpi MUL ISet=Y32 Cpi=%s CpuType=Slow\nInclude FilePath=mix.cpi\n"
                       % cpi_text(SLOW_MUL))
        result, loops, cycles = run(args, work, "--cpi-file", mapped)
        matched = [line for line in result.stdout.splitlines() if " matched *.cpu0 (mapped to Slow)" in line]
        if len(matched) != 1 or not re.match(r"^CPIPerClassPlugin:\S+\.cpu0 matched ", matched[0]):
            fail("expected one matched line for cpu0, got %s" % matched)
        expect_cycles(cycles, expected_cycles(rest, loop, loops, slow=True), "cpu0 mapped to Slow")

        shipped = write(os.path.join(work, "shipped.cpi"), "Include FilePath=rv32imac.cpi\n")
        result, loops, cycles = run(args, work, "--cpi-file", shipped)
        expect_cycles(cycles, expected_cycles(rest, loop, loops, table=SHIPPED_CPI_OF), "with the shipped CPIs")

        result, loops, cycles = run(args, work)
        if "CPIPerClassPlugin" in result.stdout:
            fail("the plug-in spoke without --cpi-file")
        expect_cycles(cycles, len(rest) + loops * len(loop), "without a CPI file")

        result, loops, cycles = run(args, work, "--cpi-file", "missing.cpi")
        if "ERROR [missing.cpi] File could not be opened" not in result.stderr.splitlines():
            fail("no error line for the missing file")
        if "constructed" in result.stdout:
            fail("a construction line for a missing file")
        expect_cycles(cycles, len(rest) + loops * len(loop), "with a missing CPI file")


if __name__ == "__main__":
    main()
