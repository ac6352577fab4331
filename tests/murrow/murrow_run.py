#!/usr/bin/env python3
"""Runs the side-channel guest program on the board with Murrow and the test interceptor, loaded
through --plugin (its parameter in the entry or given with -C) or QZ_PLUGINS, and checks the interceptor's log, the guest's output, the host file
and the exit status.
Usage: murrow_run.py SYSTEM GUEST_ELF MURROW_SO INTERCEPTOR_SO plugin|environment|parameter"""
import os
import subprocess
import sys
import tempfile

SYSTEM, ELF, MURROW, INTERCEPTOR, HOW = sys.argv[1:6]
TERMINALS = ["css.terminal_0", "css.terminal_1"] + ["soc.terminal_%d" % i for i in range(2, 6)]

EXPECTED_LOG = ("channel 0 wrote 12: to channel a\n"
                "channel 1 wrote 12: to channel b\n"
                "channel 0 closed\n"
                "channel 1 closed\n")
EXPECTED_LINES = [
    "a=0x10000 b=0x10001 host file below 0x10000: yes",
    "not written: 0",
    "a answered: channel 0 says hello (11 left)",
    "b answered: channel 1 says hello (11 left)",
    "flen of b: -1",
    # A served close leaves the operation number in the result register; the second is the core's.
    "close a: 2, again: -1",
    "close host file: 0, b: 2",
    "speedcheck: 1",
]

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)


with tempfile.TemporaryDirectory() as work:
    log = os.path.join(work, "channels.log")
    environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QZ_PLUGINS")}
    environment["MURROW_TEST_LOG"] = log
    plugin = "|interceptor=%s|%s" % (INTERCEPTOR, MURROW)
    command = [SYSTEM, "-a", ELF]
    for terminal in TERMINALS:
        command += ["-C", terminal + ".start_telnet=0", "-C", terminal + ".quiet=1", "-C", terminal + ".start_port=0"]
    if HOW == "plugin":
        command += ["--plugin", plugin]
    elif HOW == "parameter":
        command += ["--plugin", MURROW, "-C", "DEBUG.Murrow.interceptor=" + INTERCEPTOR]
    else:
        environment["QZ_PLUGINS"] = plugin
    print("running: " + " ".join(command))
    result = subprocess.run(command, cwd=work, env=environment, stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, timeout=100)
    print("exit status %d\n--- standard output\n%s--- standard error\n%s" % (result.returncode, result.stdout,
                                                                          result.stderr))
    check(result.returncode == 0, "exit status %d" % result.returncode)
    lines = result.stdout.splitlines()
    for line in EXPECTED_LINES:
        check(line in lines, "missing output line: " + line)
    check("Reconciler plug-in '%s' loaded and initialised" % INTERCEPTOR in result.stdout, "no loaded line")
    logged = open(log).read() if os.path.exists(log) else ""
    check(logged == EXPECTED_LOG, "channel log:\n" + logged)
    host_file = os.path.join(work, "murrow_host.txt")
    hosted = open(host_file).read() if os.path.exists(host_file) else None
    check(hosted == "to the host file", "host file: %r" % hosted)
    check(not any(name.startswith(":plugin") for name in os.listdir(work)), "a host file for a channel name")

for failure in failures:
    print("FAIL: " + failure)
sys.exit(1 if failures else 0)
