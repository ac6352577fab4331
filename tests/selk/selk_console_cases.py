#!/usr/bin/env python3
"""tolvex_system with both servers runs echo.elf, whose console reads a JSON-RPC input client serves; a
remote debugger is bound to cpu0. Round after round, while a read waits, a stop from either server ends
the wait at once: the target reads stopped, the run after it is taken, and the character typed while
stopped is read by that run, once. Usage: selk_console_cases.py CASE --system S --guest-dir D"""
import argparse
import os
import re
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "standalone"))
import console_read_cases as cr  # noqa: E402  (the peers and a stopped read's round)
import selk_client as sc  # noqa: E402

vc = cr.vc
check = cr.check
ROUNDS = 12
# The pause between the read's request and the stop, round by round.
GAPS = (0.0, 0.01, 0.05, 0.2)
TERMINALS = ["css.terminal_0", "css.terminal_1"] + ["soc.terminal_%d" % i for i in range(2, 6)]


class Tolvex:
    """tolvex_system holding echo.elf for its debuggers, the peers of both servers and the input client."""

    single = False

    def __init__(self, args):
        debug = vc.free_port()
        selk = vc.free_port()
        command = [args.system, "-I", "-S", "-p", "--selk-port-range", "%d:%d" % (selk, min(selk + 15, 65535)),
                   "-a", os.path.join(args.guest_dir, "echo.elf"), "-C", "IoT_Halvane_48.disable_visualisation=1"]
        for setting in cr.DEBUGGER_PARAMS + ["port=%d" % debug]:
            command += ["-C", cr.SERVER + setting]
        for terminal in TERMINALS:
            command += ["-C", terminal + ".start_telnet=0", "-C", terminal + ".start_port=0", "-C",
                        terminal + ".quiet=1"]
        env = dict(os.environ, QZ_SCX_DISABLE_BANNER="1", SERVER_VEXI_PRINT_PORT="1")
        self.proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, env=env)
        self.pid = self.proc.pid
        self.text = []
        self.reader = threading.Thread(
            target=lambda: self.text.extend(line.decode(errors="replace") for line in self.proc.stdout), daemon=True)
        self.reader.start()
        self.lines = []
        ports = {}
        for name, pattern in (("selk", r"Selk server started listening to port (\d+)"),
                              ("debug", r"VEXI server started listening to port (\d+)")):
            vc.until(lambda: re.search(pattern, self.output()) or self.proc.poll() is not None, cr.vp.TIMEOUT,
                     "no " + name + " server")
            found = re.search(pattern, self.output())
            check(found, self.output()[-3000:])
            ports[name] = int(found.group(1))
        self.input = cr.InputClient(sc, ports["selk"])
        self.control = cr.Peer(sc, ports["selk"], "client.control")
        self.debugger = cr.Debugger(ports["debug"])

    def output(self):
        return "".join(self.text)

    def echoed(self):
        return vc.echo_lines(self.output())

    wait_echo = cr.Console.wait_echo
    stopped_within = cr.Console.stopped_within

    def type(self, text):
        self.input.type(text)

    def read_waits(self):
        self.input.asked()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.reader.join(10)


def case_stop_input_read(args):
    for peer in ("debugger", "jsonrpc"):
        system = Tolvex(args)
        try:
            check(cr.PEERS[peer][2](system) == 0, "run refused")
            system.wait_echo("echo: waiting")
            taken = []
            for index in range(ROUNDS):
                taken.append(cr.stop_round(system, peer, chr(ord("a") + index), GAPS[index % len(GAPS)]))
            system.type(".")
            system.wait_echo("echo: %d characters" % ROUNDS)
            print("stops by the %s: %d rounds, each stopped within %.3f s (mean %.3f s), every character read "
                  "once by the run after it" % (peer, ROUNDS, max(taken), sum(taken) / len(taken)))
        except BaseException:
            sys.stderr.write(system.output()[-6000:])
            raise
        finally:
            system.close()


CASES = {"stop-input-read": case_stop_input_read}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--system", required=True)
    parser.add_argument("--guest-dir", required=True)
    args = parser.parse_args()
    return CASES[args.case](args) or 0


if __name__ == "__main__":
    sys.exit(main())
