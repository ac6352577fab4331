#!/usr/bin/env python3
"""Fails unless the library's dynamic symbol table defines exactly its three entry points."""
import subprocess
import sys

out = subprocess.run(["nm", "-D", "--defined-only", sys.argv[1]], check=True, capture_output=True, text=True).stdout
names = sorted(line.split()[-1] for line in out.splitlines() if line.strip())
if names != ["getCTModelVersion", "makeCpuFactory", "selkInitPlugin"]:
    sys.exit(f"unexpected exports: {names}")
print("exports:", " ".join(names))
