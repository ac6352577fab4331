#!/usr/bin/env python3
"""The JSON-RPC services a processor model offers live in the processor-model library, not in
vexi_system.so: the module defines none of their code, while the library does.

    check_module_symbols.py --module vexi_system.so --library tavcores.so
"""
import argparse
import re
import shutil
import subprocess
import sys

SKIP = 77
SERVICES = ["SelkInstanceStep", "SelkInstancePerInstanceExecution", "SelkInstanceDisassembler",
            "SelkInstanceTable", "SelkInstanceDebuggableState"]


def defined(path):
    out = subprocess.run(["nm", "-C", "--defined-only", path], capture_output=True, text=True, check=True).stdout
    return out.splitlines()


def services_in(lines):
    pattern = re.compile(r"selk::r0master::(%s)\b" % "|".join(SERVICES))
    return sorted({m.group(1) for line in lines for m in [pattern.search(line)] if m})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--module", required=True)
    parser.add_argument("--library", required=True)
    args = parser.parse_args()
    if shutil.which("nm") is None:
        print("skipped: nm (binutils) is not installed")
        return SKIP
    in_library = services_in(defined(args.library))
    assert in_library == sorted(SERVICES), in_library
    in_module = services_in(defined(args.module))
    assert in_module == [], "vexi_system.so holds code of %s" % ", ".join(in_module)
    print("module symbols passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
