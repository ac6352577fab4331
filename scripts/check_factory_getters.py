#!/usr/bin/env python3
"""Checks that a program exports the factory getters of the generated component types by name.

Runs `nm -DC` on the program and fails unless each getter is a defined, dynamically visible text
symbol. The getters checked are those of TYPES; with --type-list, a TYPES row whose type the list
does not hold yet is skipped and named, and every type the list holds must be a row of TYPES.
"""
import argparse
import re
import subprocess
import sys

# Every generated component type whose getter the program exports.
TYPES = [
    "Halvane_48_CSS", "Halvane_48_SysCrtlRegs", "Halvane_48_SysID", "MemoryMappedGenericTimer",
    "MemoryMappedGenericWatchdog", "KX202_RTC", "KX206_L2CC", "WarningMemory", "Halvane_48_SoC",
    "KX201_Uart", "KX204_GPIO", "TRNG",
    "IoT_Halvane_48", "Halvane_48_board", "IntelStrataFlashJ3", "KX203_KMI", "PS2Keyboard", "PS2Mouse",
    "RAMDevice", "MMC", "KX205_MCI", "Visualisation", "VisEventRecorder",
]


def exported(program):
    out = subprocess.run(["nm", "-DC", "--defined-only", program], check=True, capture_output=True, text=True).stdout
    symbols = {}
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3:
            symbols[parts[2]] = parts[1]
    return symbols


def listed_types(path):
    """The T(Type, table) rows of the generated type list."""
    with open(path, encoding="utf-8") as handle:
        return set(re.findall(r"\bT\((\w+),\s*gen::types::", handle.read()))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--type-list", help="gen/GeneratedTypeList.h: skip rows whose type it lacks")
    args = parser.parse_args()

    rows = TYPES
    failed = False
    if args.type_list:
        listed = listed_types(args.type_list)
        for name in sorted(listed - set(TYPES)):
            print(f"type list holds {name}, which is no row of the getter table")
            failed = True
        rows = [name for name in TYPES if name in listed]
        for name in TYPES:
            if name not in listed:
                print(f"skipped: {name} is not in the type list yet")

    symbols = exported(args.program)
    missing = []
    for name in rows:
        getter = f"IoT_Halvane_48_NMS::{name}_GetFactory()"
        if symbols.get(getter) != "T":
            missing.append(getter)
    for getter in missing:
        print(f"not exported: {getter}")
    print(f"{len(rows) - len(missing)} of {len(rows)} getters exported")
    return 1 if missing or failed else 0


if __name__ == "__main__":
    sys.exit(main())
