#!/usr/bin/env python3
"""tolvex_system on the whole board, from outside: the JSON parameter listing read by Python's json module,
a memory dump of the SRAM compared with cmp, and the memory and register listings of some components.
Usage: whole_board_cli.py PROGRAM"""
import json
import os
import re
import subprocess
import sys
import tempfile

PROGRAM = os.path.abspath(sys.argv[1])
RUN = ["--simlimit", "0.001", "-C", "IoT_Halvane_48.disable_visualisation=1"]
failures = []

# Listed parameters: name -> (data type, default, description).
PRESENT = {
    "diagnostics": ("int", "0x0", "Diagnostics"),
    "disable_visualisation": ("bool", "0", "Enable/disable visualisation"),
    "board.cpu_clk_frequency": ("int", "0x17d78400", "CPU reference clock frequency in Hz: default 400MHz"),
    "board.flash0.trapwrite": ("bool", "0", "Generate abort on write"),
    "board.flash1.unphysical_writes": ("bool", "1", "Writes to flash are overwrite not AND"),
    "board.dram.fill1": ("int", "0xdfdfdfcf",
                         "Fill pattern 1, initialise memory at start of simulation with alternating fill1, fill2 "
                         "pattern"),
    "board.sram.fill2": ("int", "0xcfdfdfdf",
                         "Fill pattern 2, initialise memory at start of simulation with alternating fill1, fill2 "
                         "pattern"),
}
# Hidden by the containers' filters: the values they pin or pass down.
ABSENT = [
    "css.diagnostics", "soc.diagnostics", "board.diagnostics", "board.platform_name",
    "visDashboard.disable_visualisation", "visDashboard.css_spec", "visDashboard.cluster0_name",
    "visDashboard.scp_name", "visDashboard.num_cps", "visDashboard.display_poreset_button",
    "board.flash0.size", "board.flash1.size", "board.dram.size", "board.sram.size", "board.clockCPU.mul",
    "board.clock200MHz.mul", "css.cluster.PERIPHBASE", "css.l2cc.REGFILEBASE", "soc.reservedMem.warning",
]
SRAM_START = bytes([0xCF, 0xDF, 0xDF, 0xDF, 0xDF, 0xDF, 0xDF, 0xCF]) * 2
# Instance -> number of device registers (the listing numbers registers by their place, so "ETFR" is
# the last one; its register id is checked in-process), or None.
REGISTERS = {
    "IoT_Halvane_48.board.flash0": 0,
    "IoT_Halvane_48.board.dram": 0,
    "IoT_Halvane_48.board.kmi0": 13,
    "IoT_Halvane_48.css.trng": None,
    "IoT_Halvane_48.soc.gpio_0": None,
    "IoT_Halvane_48.css.l2cc": 46,
}
# Instance -> (memory space name, listed id: the space's place in the target).
MEMORY = {
    "IoT_Halvane_48.board.flash0": ("ram_contents", 0),
    "IoT_Halvane_48.board.dram": ("ram_contents", 0),
}


def expect(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def environment():
    env = {k: v for k, v in os.environ.items() if not k.startswith(("QZ_", "KORROW_", "SELK_", "TAV_"))}
    env["SYSTEMC_DISABLE_COPYRIGHT_MESSAGE"] = "1"
    return env


def run(args, cwd):
    return subprocess.run([PROGRAM] + args, cwd=cwd, env=environment(), stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)


def parameter_listing(cwd):
    result = run(["--dump-params"], cwd)
    expect(result.returncode == 0, f"--dump-params: status {result.returncode}: {result.stderr!r}")
    path = os.path.join(cwd, "parameter_list.json")
    if not os.path.exists(path):
        expect(False, "--dump-params wrote no parameter_list.json")
        return
    with open(path) as f:
        entries = {e["parameter_name"]: e for e in json.load(f)["parameter_list"]}
    for name, (data_type, default, description) in PRESENT.items():
        entry = entries.get(name)
        expect(entry is not None, f"--dump-params lacks {name}")
        if entry is not None:
            seen = (entry["data_type"], entry["default_value"], entry["description"])
            expect(seen == (data_type, default, description), f"{name}: {seen}")
    for name in ABSENT:
        expect(name not in entries, f"--dump-params lists the hidden {name}")


def sram_dump(cwd):
    expected = os.path.join(cwd, "expected.bin")
    with open(expected, "wb") as f:
        f.write(SRAM_START)
    result = run(RUN + ["--dump", "board.sram=sram.bin@0x0,16"], cwd)
    expect(result.returncode == 0, f"--dump: status {result.returncode}: {result.stderr!r}")
    compared = subprocess.run(["cmp", expected, os.path.join(cwd, "sram.bin")], capture_output=True)
    expect(compared.returncode == 0, f"--dump board.sram: {compared.stdout!r} {compared.stderr!r}")


def sections(text):
    """The listing split at its '# Instance NAME' lines: NAME -> the lines below it."""
    found, name = {}, None
    for line in text.splitlines():
        m = re.match(r"^# Instance (\S+)", line)
        if m:
            name = m.group(1)
            found.setdefault(name, [])
        elif name is not None:
            found[name].append(line)
    return found


def listings(cwd):
    result = run(RUN + ["--list-regs"], cwd)
    expect(result.returncode == 0, f"--list-regs: status {result.returncode}: {result.stderr!r}")
    regs = sections(result.stdout.decode(errors="replace"))
    for instance, count in REGISTERS.items():
        lines = regs.get(instance)
        expect(lines is not None, f"--list-regs lacks {instance}")
        if lines is None:
            continue
        total = [int(m.group(1)) for m in (re.search(r"^## All registers .*numRegs=(\d+)\)", l) for l in lines) if m]
        expect(len(total) == 1, f"{instance}: register totals {total}")
        ids = [int(m.group(1)) for m in (re.match(r"^## Register ETFR\s+\(\s*(\d+)id,", l) for l in lines) if m]
        # "ETFR" closes the table of all registers.
        expect(total and ids[:1] == [total[0] - 1], f"{instance}: ETFR at {ids}, registers {total}")
        expect(count is None or total == [count + 1], f"{instance}: registers {total}, expected {count} and ETFR")

    result = run(RUN + ["--list-memory"], cwd)
    expect(result.returncode == 0, f"--list-memory: status {result.returncode}: {result.stderr!r}")
    memory = sections(result.stdout.decode(errors="replace"))
    for instance, (space, space_id) in MEMORY.items():
        lines = memory.get(instance, [])
        spaces = [(m.group(1), int(m.group(2))) for m in
                  (re.match(r"^## Memory space '([^']*)' \(id=(\d+)", l) for l in lines) if m]
        expect(spaces == [(space, space_id)], f"--list-memory {instance}: {spaces}")


def plain_run(cwd):
    result = run(RUN + ["--stat"], cwd)
    out = result.stdout.decode(errors="replace")
    expect(result.returncode == 0, f"run: status {result.returncode}: {result.stderr!r}")
    expect("Simulated time" in out, f"run: no statistics in {out[-400:]!r}")
    result = run(RUN + ["--list-instances"], cwd)
    rows = [l for l in result.stdout.decode(errors="replace").splitlines() if l.startswith("# Instance ")]
    cores = [l for l in rows if re.search(r": IoT_Halvane_48\.css\.cluster\.cpu[0-3] .*\(SW: yes", l)]
    expect(len(cores) == 4, f"--list-instances: cores {cores}")
    expect(any(re.search(r": IoT_Halvane_48 .*IoT_Halvane_48,System,", l) for l in rows),
           f"--list-instances: no top component in {rows[:3]}")


def main():
    with tempfile.TemporaryDirectory() as cwd:
        plain_run(cwd)
        parameter_listing(cwd)
        sram_dump(cwd)
        listings(cwd)
    print("all as expected" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
