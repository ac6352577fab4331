"""Runs a program on the whole board through tolvex_system and checks its output and exit status, and
that no sanitizer reported anything (in a sanitizer build)."""
import argparse
import os
import re
import subprocess
import sys

SANITIZER_REPORT = re.compile(r"ERROR: (Address|Leak|Thread|Memory)Sanitizer|Sanitizer has encountered a fatal error|"
                              r"runtime error: |WARNING: ThreadSanitizer")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--system", required=True)
    parser.add_argument("--elf", required=True, help="the application file (-a)")
    parser.add_argument("--expect", required=True, help="a line of the program's standard output or error")
    parser.add_argument("--status", type=int, required=True, help="the simulator's exit status")
    parser.add_argument("options", nargs="*", help="further options, after --")
    args = parser.parse_args()
    # Without a display the board opens no window.
    environment = {name: value for name, value in os.environ.items() if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
    result = subprocess.run([args.system, "-a", args.elf] + args.options, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, timeout=120, env=environment)
    if args.expect not in result.stdout.splitlines():
        print(result.stdout)
        print("FAIL: no line %r" % args.expect)
        return 1
    if result.returncode != args.status:
        print(result.stdout)
        print("FAIL: exit status %d, expected %d" % (result.returncode, args.status))
        return 1
    if SANITIZER_REPORT.search(result.stdout):
        print(result.stdout)
        print("FAIL: a sanitizer report")
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
