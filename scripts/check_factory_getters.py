#!/usr/bin/env python3
"""Checks that a program exports the factory getters of the generated component types by name.

Runs `nm -DC` on the program and fails unless each getter is a defined, dynamically visible text
symbol.
"""
import subprocess
import sys

TYPES = [
    "Halvane_48_CSS", "Halvane_48_SysCrtlRegs", "Halvane_48_SysID", "MemoryMappedGenericTimer",
    "MemoryMappedGenericWatchdog", "KX202_RTC", "KX206_L2CC", "WarningMemory", "Halvane_48_SoC",
    "KX201_Uart", "KX204_GPIO", "TRNG", "IoT_Halvane_48",
]


def exported(program):
    out = subprocess.run(["nm", "-DC", "--defined-only", program], check=True, capture_output=True, text=True).stdout
    symbols = {}
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3:
            symbols[parts[2]] = parts[1]
    return symbols


def main():
    if len(sys.argv) != 2:
        print("usage: check_factory_getters.py <program>")
        return 2
    symbols = exported(sys.argv[1])
    missing = []
    for name in TYPES:
        getter = f"IoT_Halvane_48_NMS::{name}_GetFactory()"
        if symbols.get(getter) != "T":
            missing.append(getter)
    for getter in missing:
        print(f"not exported: {getter}")
    print(f"{len(TYPES) - len(missing)} of {len(TYPES)} getters exported")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
