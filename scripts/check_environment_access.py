#!/usr/bin/env python3
"""Checks that the system's sources reach the process environment only through QZEnvironmentVariables.

Every getenv, setenv, unsetenv, putenv or secure_getenv call, every call of the platform layer's
unlocked getEnv, setEnv, unsetEnv and environmentBlock, and every use of the C library's `environ`
block (which posix_spawn and exec take, and whose PATH posix_spawnp reads) in the sources of the system
(not in tests, benchmarks or fuzz targets) must be in one of ALLOWED: the other modules' threads would
otherwise race with the environment lock that every module shares. Without --root the tree checked is
the one this script stands in. With --self-test, each form written into a scratch tree must be found
and the same in an allowed file must not, also by a copy of the script in that tree run without --root.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

ALLOWED = {"runtime/services/QZEnvironmentVariables.cpp", "runtime/platform/Environment.cpp",
           "runtime/platform/Environment.h"}
SKIPPED = {"tests", "bench", "fuzz", "build", "build-sanitize", "build-tsan", ".git"}
CALL = re.compile(r"\b(?:std::|::)?(getenv|secure_getenv|setenv|unsetenv|putenv|getEnv|setEnv|unsetEnv|environmentBlock)"
                  r"\s*\(|\benviron\b")
SOURCE = (".c", ".cc", ".cpp", ".h", ".hpp")


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def offenders(root):
    found = []
    for directory, subdirectories, files in os.walk(root):
        relative = os.path.relpath(directory, root)
        if relative == ".":
            subdirectories[:] = [d for d in subdirectories if d not in SKIPPED and not d.startswith("build")]
        for name in files:
            if not name.endswith(SOURCE):
                continue
            path = os.path.normpath(os.path.join(relative, name))
            if path in ALLOWED:
                continue
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as handle:
                for number, line in enumerate(strip_comments(handle.read()).splitlines(), 1):
                    if CALL.search(line):
                        found.append(f"{path}:{number}: {line.strip()}")
    return found


def tree_of_script():
    """The tree this script stands in: the parent of its scripts folder."""
    return os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def scan_without_root(root):
    """Runs a copy of this script placed in root's scripts folder, from elsewhere, without --root."""
    copy = os.path.join(root, "scripts", os.path.basename(__file__))
    os.makedirs(os.path.dirname(copy), exist_ok=True)
    shutil.copyfile(os.path.abspath(__file__), copy)
    try:
        with tempfile.TemporaryDirectory() as elsewhere:
            return subprocess.run([sys.executable, copy], cwd=elsewhere, capture_output=True, text=True,
                                  timeout=60)
    finally:
        os.remove(copy)


def self_test():
    with tempfile.TemporaryDirectory() as root:
        for path, text in {"vis/A.cpp": 'const char* v = std::getenv("X");\n',
                           "selk/B.cpp": "// getenv(\"Y\") in a comment\nint b;\n",
                           "standalone/D.cpp": 'if (platform::getEnv("V", text))\n    ++n;\n',
                           "runtime/platform/E.cpp": "extern char** environ;\n"
                                                     "int e = posix_spawnp(&pid, w[0], 0, 0, w, environ);\n",
                           "runtime/services/QZEnvironmentVariables.cpp": 'int c = ::setenv("Z", "1", 1);\n',
                           "runtime/platform/Environment.cpp": "char** block() { return environ; }\n",
                           "tests/C.cpp": 'int d = setenv("W", "1", 1);\n'}.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as handle:
                handle.write(text)
        found = sorted(offenders(root))
        unrooted = scan_without_root(root)
    expected = ["runtime/platform/E.cpp:1: extern char** environ;",
                "runtime/platform/E.cpp:2: int e = posix_spawnp(&pid, w[0], 0, 0, w, environ);",
                'standalone/D.cpp:1: if (platform::getEnv("V", text))',
                'vis/A.cpp:1: const char* v = std::getenv("X");']
    if found != expected:
        print(f"self test: found {found}, expected {expected}")
        return 1
    reported = sorted(line.split(": ", 1)[1] for line in unrooted.stdout.splitlines()
                      if line.startswith("environment access outside"))
    if unrooted.returncode != 1 or reported != expected:
        print(f"self test: without --root the scan ended with {unrooted.returncode} and found {reported}, "
              f"expected 1 and {expected}; stderr: {unrooted.stderr.strip()}")
        return 1
    print("self test: the scan finds each form outside the allowed files and none inside them, "
          "also in the tree it stands in when no --root is given")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=tree_of_script(),
                        help="the tree to check (default: the one this script stands in)")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    found = offenders(args.root)
    for line in found:
        print("environment access outside QZEnvironmentVariables: " + line)
    print(f"{len(found)} direct environment calls")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
