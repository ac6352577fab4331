#!/usr/bin/env python3
"""check_exports.py LIBRARY NAME...: fails unless `nm -D` shows the library defining exactly NAME..."""
import shutil
import subprocess
import sys

if shutil.which("nm") is None:
    print("nm not found")
    sys.exit(77)
out = subprocess.run(["nm", "-D", "--defined-only", sys.argv[1]], check=True, capture_output=True, text=True).stdout
names = sorted(line.split()[-1] for line in out.splitlines() if line.strip())
if names != sorted(sys.argv[2:]):
    sys.exit(f"unexpected exports: {names}")
print("exports:", " ".join(names))
