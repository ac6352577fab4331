#!/usr/bin/env python3
"""Patches the version-extension field in copies of a program that prints the banner and
checks the title line of the validation banner each copy prints."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

MARKER = b"MARKER_____VEREXT"
FIELD_SIZE = 102


def title_line(program):
    env = dict(os.environ)
    env.pop("QZ_SCX_DISABLE_BANNER", None)
    env["QZ_SCX_PRINT_VALIDATION_PLATFORM_BANNER"] = "1"
    run = subprocess.run([program], env=env, capture_output=True, timeout=60)
    if run.returncode != 0:
        sys.exit(f"{program} ended with {run.returncode}: {run.stderr.decode(errors='replace')}")
    lines = run.stdout.decode(errors="replace").split("\n")
    if lines[:2] != ["Tessaline", ""]:
        sys.exit(f"unexpected banner start: {lines[:3]!r}")
    return lines[2]


def main(program):
    found = subprocess.run(["grep", "-a", "-c", MARKER.decode(), program], capture_output=True, text=True)
    if found.returncode != 0 or int(found.stdout) < 1:
        sys.exit("grep -a does not find the field")
    image = open(program, "rb").read()
    if image.count(MARKER) != 1:
        sys.exit(f"the marker occurs {image.count(MARKER)} times")
    offset = image.index(MARKER)
    field = image[offset:offset + FIELD_SIZE]
    full = b"MARKER_____VEREXT_____PATCH_TOOL__DO_NOT_CHANGE!"
    if field != full + b"_" * (101 - len(full)) + b"\0":
        sys.exit(f"unexpected field {field!r}")

    unpatched = title_line(program)
    match = re.fullmatch(r"ZPN Target Model (\d+\.\d+\.\d+) - Linux64  \(([A-Z][a-z]{2} [ \d]\d \d{4})\)", unpatched)
    if not match:
        sys.exit(f"unexpected title line {unpatched!r}")
    version, date = match.groups()
    head = f"ZPN Target Model {version}"
    tail = f" - Linux64  ({date})"

    cases = [
        ("text", b"rc2-build7\0", head + " rc2-build7" + tail),
        ("101 characters", b"x" * 101 + b"\0", head + " " + "x" * 101 + tail),
        ("no terminator", b"y" * 102, head + " " + "y" * 101 + tail),
        ("marker prefix", b"MARKER-patched\0", head + tail),
        ("empty", b"\0", head + " " + tail),
    ]
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        for name, data, expected in cases:
            copy = os.path.join(scratch, "banner_print")
            shutil.copy2(program, copy)
            with open(copy, "r+b") as f:
                f.seek(offset)
                f.write(data)
            got = title_line(copy)
            if got != expected:
                failures.append(f"{name}: got {got!r}, expected {expected!r}")
    if title_line(program) != unpatched:
        failures.append("the original program changed")
    if failures:
        sys.exit("\n".join(failures))
    print(f"{len(cases)} patched copies, all as expected")


if __name__ == "__main__":
    main(sys.argv[1])
