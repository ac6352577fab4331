#!/usr/bin/env python3
"""vexi_system through the probe, a debugger that loads it with dlopen: what the library exports, its
records, parameters and targets, its refusals, programs on cpu0 against tolvex_system, and the debug
servers reached from outside. Usage: vexi_probe_cases.py CASE --probe P --library L [options]"""
import argparse
import os
import queue
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "debug"))
import vexi_client as vc  # noqa: E402  (ELF symbols and bytes, free ports, the remote client)
sys.path.insert(0, os.path.join(HERE, "..", "cores", "guest"))
import guest_runs  # noqa: E402  (the interrupt-latency guest's lines and their check)
SKIP = 77
TIMEOUT = 100
# Each of the pair case's two probes runs a busy simulated second.
PAIR_TIMEOUT = 420
TERMINALS = ["css.terminal_0", "css.terminal_1"] + ["soc.terminal_%d" % i for i in range(2, 6)]
QUEUE_MODES = {
    "scheduler": {},
    "internal": {"KL_USE_SCHEDULER_EVENT_LOOP": "0"},
    "single": {"KL_SIMULATION_ENGINE_SINGLE_THREADED_NOT_VEXI": "1"},
}
PLUGIN_SERVER = "VEXIServer=<<internal><VEXIIPCRemoteConnection>>"
# Every probe the case ran, finished or held, for its output when the case fails.
RUNS = []


def fail(message):
    text = str(message)
    raise AssertionError(text if len(text) < 4000 else text[:2000] + " ... " + text[-2000:])


def check(condition, message=""):
    if not condition:
        fail(message)


def quiet_terminals():
    """The terminals launch nothing, print nothing and take ports from the system."""
    params = []
    for terminal in TERMINALS:
        params += ["--param", terminal + ".start_telnet=0", "--param", terminal + ".quiet=1",
                   "--param", terminal + ".start_port=0"]
    return params


def quiet_terminal_settings():
    """The same settings as tolvex_system takes them."""
    return sum((["-C", param] for param in quiet_terminals()[1::2]), [])


def environment(args, extra=None):
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QZ_PLUGINS", "QZ_TRACE_PLUGINS", "SELK_START_SERVER",
                 "KL_ENABLE_VEXI_LOG", "KL_USE_SCHEDULER_EVENT_LOOP", "KL_SIMULATION_ENGINE_SINGLE_THREADED_NOT_VEXI"):
        env.pop(name, None)
    env.update(QUEUE_MODES[args.mode])
    env.update(extra or {})
    return env


def reports(stderr):
    return [line[len("probe: "):] for line in stderr.splitlines() if line.startswith("probe: ")]


def probe(args, *arguments, env=None, cwd=None, library=None, program=None, timeout=TIMEOUT):
    command = [program or args.probe, library or args.library] + list(arguments)
    try:
        result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout,
                                env=environment(args, env), cwd=cwd)
    except subprocess.TimeoutExpired as expired:
        RUNS.append(lambda timed=expired: ("timed out: " + " ".join(command), timed.stdout, timed.stderr))
        raise
    RUNS.append(lambda: ("ended with %d: %s" % (result.returncode, " ".join(command)), result.stdout, result.stderr))
    result.reports = reports(result.stderr)
    return result


def print_runs():
    """What each probe of the case wrote, on the error stream."""
    for run in RUNS:
        what, out, err = run()
        text = [part.decode(errors="replace") if isinstance(part, bytes) else part or "" for part in (out, err)]
        sys.stderr.write("==== probe %s\n---- standard output:\n%s\n---- standard error:\n%s\n" %
                         (what, text[0], text[1]))


def report_value(result, prefix):
    for line in result.reports:
        if line.startswith(prefix):
            return line[len(prefix):]
    fail("no %r line in %r\n%s" % (prefix, result.reports, result.stderr[-3000:]))


def case_exports(args):
    dynamic = subprocess.run(["nm", "-D", "--defined-only", "-C", args.library], check=True, capture_output=True,
                             text=True).stdout
    names = [line.split(" ", 2)[2] for line in dynamic.splitlines() if line.count(" ") >= 2]
    check("CreateVEXIBroker" in names, names)
    others = [n for n in names if n != "CreateVEXIBroker" and not re.match(
        r"^(eslapi::|typeinfo for eslapi::|typeinfo name for eslapi::|vtable for eslapi::|"
        r"non-virtual thunk to eslapi::)", n)]
    check(not others, "exported beyond the entry point and the eslapi classes: %r" % others[:20])
    check(any(n.startswith("eslapi::KlVEXI2Simulation::") for n in names), "the simulation class is not exported")
    undefined = subprocess.run(["nm", "-D", "--undefined-only", "-C", args.library], check=True,
                               capture_output=True, text=True).stdout
    check(not re.search(r"sc_core|sc_dt|tlm::", undefined), "SystemC symbols wanted")
    linked = subprocess.run(["ldd", args.library], check=True, capture_output=True, text=True).stdout
    check("systemc" not in linked.lower(), linked)
    print("only CreateVEXIBroker and eslapi:: exported; no SystemC")


def case_sizes(args):
    result = probe(args, "sizes")
    check(result.returncode == 0, result.stderr)
    check(report_value(result, "sizes ") == "3112 1040 7192 2052", result.reports)
    print("record sizes 3112/1040/7192/2052")


def case_params(args):
    result = probe(args, "params")
    check(result.returncode == 0, result.stderr)
    check(report_value(result, "factory ") == "IoT_Halvane_48", result.reports)
    params = [line.split(" ", 2)[1:] for line in result.reports if line.startswith("param ")]
    check(len(params) > 100, "%d parameters" % len(params))
    for n, (ident, _name) in enumerate(params):
        check(int(ident, 16) == 0x20000000 + n or int(ident, 16) >= 0x30000000, (n, ident))
    names = [name for _, name in params]
    for name in ("css.uart_0.out_file", "css.terminal_0.start_port"):
        check(name in names, (name, names[:20]))
    check(all(not n.startswith("IoT_Halvane_48.") for n in names), "a name begins with the top's name")
    check(len(set(names)) == len(names), "a parameter listed twice")
    print("%d parameters numbered from 0x20000000 under their instance paths" % len(params))


def listed_instances(args):
    listed = subprocess.run([args.system, "--list-instances"] + quiet_terminal_settings(), stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=TIMEOUT, env=environment(args))
    names = [m.group(1) for m in (re.match(r"^# Instance\s+\d+: (\S+)", l) for l in listed.stdout.splitlines()) if m]
    check(len(names) > 10, listed.stdout[-2000:])
    return names


def case_targets(args):
    result = probe(args, *quiet_terminals(), "targets")
    check(result.returncode == 0, result.stderr[-3000:])
    targets = [line.split(" ", 2)[1:] for line in result.reports if line.startswith("target ")]
    fields = [t[1].split("|") for t in targets]
    check([int(t[0]) for t in targets] == list(range(len(targets))), "identifiers not 0, 1, 2, ...")
    check(all(f[2] == "Kiln Maker:IoT_Halvane_48" for f in fields), set(f[2] for f in fields))
    paths = ["IoT_Halvane_48" + ("." + f[0] if f[0] else "") for f in fields]
    check(paths == listed_instances(args), (paths[:8], "differ from tolvex_system --list-instances"))
    check("simulation 0 IoT_Halvane_48" in result.reports, "not listed by the broker")
    check("simShutdown" in result.reports, result.reports)
    check(all(f[4] == "reachable" for f in fields if f[3] in ("Core", "Cluster")), "a core without a debug interface")
    print("%d targets as tolvex_system lists them" % len(targets))


def case_enable(args):
    result = probe(args, "--enable", "1,2,1", "instantiate")
    check(result.returncode == 3, result.stderr[-2000:])
    check("simulation null" in result.reports, result.reports)
    check("error 2 13 0x00000000 KlVEXI2SimulationFactory: Invalid value found in simulationCallbacksEnable.  "
          "Must be 0 or 1." in result.reports, result.reports)
    print("enable byte 2 refused with code 13")


def case_alone(args):
    """The library and the probe alone in a directory: the cores' library is nowhere to be found. The
    board's factory needs the cluster's descriptions, so CreateVEXIBroker answers null with the loader's
    text on the error stream, and nothing crashes."""
    directory = tempfile.mkdtemp(prefix="vexi_alone_")
    try:
        library = shutil.copy(args.library, directory)
        program = shutil.copy(args.probe, directory)
        env = {"LD_LIBRARY_PATH": ""}
        result = probe(args, *quiet_terminals(), "instantiate", env=env, cwd=directory, library=library,
                       program=program)
        check(result.returncode == 2 and "no broker" in result.reports, (result.returncode, result.reports))
        # Beside the library, beside the program, then the search path: each attempt's text.
        for where in (os.path.join(directory, "tavcores.so: "), "\ntavcores.so: "):
            check(where + "cannot open shared object file" in result.stderr, result.stderr[-2000:])
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    print("without tavcores.so: no broker, the loader's texts on the error stream")


def run_lines(text):
    return [line for line in text.splitlines() if line.strip()]


def tolvex_output(args, elf):
    result = subprocess.run([args.system, "-a", elf, "-C", "css.uart_0.out_file=-"] + quiet_terminal_settings(),
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=TIMEOUT,
                            env=environment(args))
    return result


def run_on_cpu0(args, elf, stop_at, registers, reads, expected_status):
    result = probe(args, "--param", "css.uart_0.out_file=-", *quiet_terminals(), "run", elf,
                   "--break", hex(stop_at), *sum((["--register", r] for r in registers), []),
                   *sum((["--read", hex(a)] for a in reads), []))
    check(result.returncode == 0, result.stderr[-3000:])
    check("stopped mode 2 breakpoint ours" in result.reports, result.reports)
    after_stop = result.reports[result.reports.index("stopped mode 2 breakpoint ours") + 1:]
    check(after_stop[0] == "pc %#x" % stop_at, after_stop[:3])
    check("simShutdown" in result.reports, result.reports)
    reference = tolvex_output(args, elf)
    check(reference.returncode == expected_status, reference.stderr[-2000:])
    ours = run_lines(result.stdout)
    theirs = run_lines(reference.stdout)
    logged = [line for line in ours if line.startswith("selkLogError")]
    check(not logged, "JSON-RPC log lines on standard output: %d, the first %r" % (len(logged), logged[:1]))
    check(ours and all(line in theirs for line in ours), (ours, theirs))
    check([l for l in theirs if l in ours] == ours, "lines in another order")
    return result, after_stop


def case_hello(args):
    elf = os.path.join(args.guest_dir, "hello.elf")
    table, read = vc.elf_symbols_and_bytes(elf)
    result, state = run_on_cpu0(args, elf, table["main"], ["pc", "sp"], [table["main"]], 3)
    check(run_lines(result.stdout) == ["Hello from UART0", "Hello from semihosting"], result.stdout)
    check(state[1] == "register pc %#x" % table["main"], state)
    # The stack is in the RAM the program was linked for, 0x80200000 to 0x80400000.
    check(state[2].startswith("register sp ") and 0x80200000 <= int(state[2].split()[-1], 16) < 0x80400000, state)
    code = int.from_bytes(read(table["main"], 4), "little")
    check(state[3] == "memory %#x %#010x" % (table["main"], code), (state[3], code))
    print("hello.elf stopped at main, read and finished as under tolvex_system")


def case_crc(args):
    elf = os.path.join(args.guest_dir, "crc.elf")
    table = vc.elf_symbols_and_bytes(elf)[0]
    result, state = run_on_cpu0(args, elf, table["crc32"], ["pc", "a1"], [table["seed"]], 0)
    check(state[2] == "register a1 0x9", state)
    check(state[3] == "memory %#x 0x12345678" % table["seed"], state)
    host = subprocess.run([args.crc_host], capture_output=True, text=True, check=True).stdout
    check(run_lines(result.stdout) == run_lines(host), (result.stdout, host))
    print("crc.elf stopped in crc32, its lines as the host build's")


def case_irqphase(args):
    """irqphase.elf on the library, whose scheduler has no minimum synchronisation latency: each
    device interrupt just after a private-timer tick comes on time in every phase, as under
    tolvex_system with -M 0."""
    elf = os.path.join(args.guest_dir, "irqphase.elf")
    result = probe(args, "--param", "css.uart_0.out_file=-", *quiet_terminals(), "run", elf)
    check(result.returncode == 0, result.stderr[-3000:])
    check("simShutdown" in result.reports, result.reports)
    guest_runs.check_irqphase(result.stdout, 0, "vexi_system")
    print("irqphase.elf: every frame interrupt within %d counts of its compare" % guest_runs.IRQPHASE_ENTRY)


def case_plugin_output(args):
    """The debug-interface server loaded as a plug-in beside the probe, a host that takes application
    output and prints it: hello.elf's semihosting greeting is printed once, by the host alone, while no
    debugger is attached to the server."""
    server = "REMOTE_CONNECTION.VEXIServer."
    params = ["--param", server + "enable_remote_vexi=1", "--param", server + "listen_address=127.0.0.1",
              "--param", server + "port=%d" % vc.free_port(), "--param", server + "range=100"]
    result = probe(args, *params, "--param", "css.uart_0.out_file=-", *quiet_terminals(), "run",
                   os.path.join(args.guest_dir, "hello.elf"), env={"QZ_PLUGINS": PLUGIN_SERVER})
    check(result.returncode == 0, result.stderr[-3000:])
    check("simShutdown" in result.reports, result.reports)
    check(run_lines(result.stdout) == ["Hello from UART0", "Hello from semihosting"], result.stdout)
    print("with the debug server loaded the host alone printed the greeting, once")


class Held:
    """The probe holding a stopped simulation until its standard input closes."""

    def __init__(self, args, arguments, env):
        command = [args.probe, args.library] + arguments
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, errors="replace", env=environment(args, env))
        self.lines = queue.Queue()
        self.ends = 0
        self.out = []
        self.err = []
        RUNS.append(lambda: self.output(" ".join(command)))
        self.pumps = [threading.Thread(target=self._pump, args=(stream, keep), daemon=True)
                      for stream, keep in ((self.proc.stdout, self.out), (self.proc.stderr, self.err))]
        for pump in self.pumps:
            pump.start()

    def drained(self):
        """Once the probe has ended: everything it wrote has been read."""
        for pump in self.pumps:
            pump.join(TIMEOUT)

    def output(self, command):
        """What the probe wrote so far, for RUNS."""
        code = self.proc.poll()
        return ("%s: %s" % ("running" if code is None else "ended with %d" % code, command), "".join(self.out),
                "".join(self.err))

    def _pump(self, stream, keep):
        for line in stream:
            keep.append(line)
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def wait_for(self, pattern):
        return self.wait_for_all([pattern])[0]

    def wait_for_all(self, patterns):
        """The first line matching each pattern, in any order: standard output and error are read apart,
        so a server's line on one and the probe's on the other come in either order."""
        regexes = [re.compile(pattern) for pattern in patterns]
        matches = [None] * len(regexes)
        while self.ends < 2:
            try:
                line = self.lines.get(timeout=TIMEOUT)
            except queue.Empty:
                break
            if line is None:
                self.ends += 1
                continue
            for index, regex in enumerate(regexes):
                match = matches[index] is None and regex.search(line)
                if match:
                    matches[index] = match
                    break
            if all(match is not None for match in matches):
                return matches
        pattern = [p for p, m in zip(patterns, matches) if m is None]
        fail("no line matching %r within %d s%s" % (pattern, TIMEOUT, "" if self.ends < 2 else " (the probe closed both)"))

    def finish(self):
        self.proc.stdin.close()
        code = self.proc.wait(timeout=TIMEOUT)
        self.drained()
        return code

    def kill(self):
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return
        if self.proc.returncode != 0:
            # A probe that died on its own (a sanitizer report, an abort) shows why.
            sys.stderr.write("probe ended with %d:\n%s" % (self.proc.returncode, "".join(self.err)))


def case_remote(args):
    """The debug-interface server as a plug-in: the remote client lists the targets and reads cpu0's pc."""
    workdir = tempfile.mkdtemp(prefix="vexi_remote_")
    log_calls = shutil.which("xmllint") is not None
    env = {"QZ_PLUGINS": PLUGIN_SERVER, "SERVER_VEXI_PRINT_PORT": "1"}
    if log_calls:
        env["KL_ENABLE_VEXI_LOG"] = "1"
    elf = os.path.join(args.guest_dir, "hello.elf")
    server = "REMOTE_CONNECTION.VEXIServer."
    params = ["--param", server + "enable_remote_vexi=1", "--param", server + "listen_address=127.0.0.1",
              "--param", server + "port=%d" % vc.free_port(), "--param", server + "range=100"]
    held = None
    try:
        os.chdir(workdir)
        held = Held(args, params + quiet_terminals() + ["run", elf, "--hold"], env)
        listening, state, _ = held.wait_for_all([r"listening to port (\d+)", r"^probe: pc (0x[0-9a-f]+)",
                                                 r"^probe: ready"])
        port = int(listening.group(1))
        pc = int(state.group(1), 16)
        broker, cpu0 = vc.find_cpu0(port)
        check(cpu0.endswith("cpu0"), cpu0)
        cpu = vc.Channel(port)
        cpu.bind(cpu0)
        cpu.handshake("7.2")
        regs = vc.read_register_map(cpu)
        remote_pc, = vc.read_registers(cpu, [regs["pc"]])
        check(remote_pc == pc, (hex(remote_pc), hex(pc)))
        cpu.sock.close()
        broker.sock.close()
        code = held.finish()
        check(code == 0, "".join(held.err)[-3000:])
        if log_calls:
            logs = [f for f in os.listdir(workdir) if f.startswith("VEXIlog-") and f.endswith(".xml")]
            check(any("cpu0" in f for f in logs), logs)
            for name in logs:
                vc.xmllint_ok(os.path.join(workdir, name))
    finally:
        os.chdir(HERE)
        if held is not None:
            held.kill()
        shutil.rmtree(workdir, ignore_errors=True)
    print("remote client read cpu0's pc %#x%s" % (pc, "; call logs pass xmllint" if log_calls else ""))


def case_remote_output(args):
    """A remote debugger that takes application output and answers late, or never, holds back no
    other channel of the server; a release with shutdown meanwhile ends the session."""
    elf = os.path.join(args.guest_dir, "debugee.elf")
    symbols, elf_read = vc.elf_symbols_and_bytes(elf)
    # Liveness bounds, far below the never-answered callback's wait.
    bound = 20
    env = {"QZ_PLUGINS": PLUGIN_SERVER, "SERVER_VEXI_PRINT_PORT": "1", "SERVER_VEXI_TIMEOUT": "600000"}
    server = "REMOTE_CONNECTION.VEXIServer."
    busy = 0
    for delay in (None, 0.3):
        params = ["--param", server + "enable_remote_vexi=1", "--param", server + "listen_address=127.0.0.1",
                  "--param", server + "port=%d" % vc.free_port(), "--param", server + "range=100"]
        held = Held(args, params + quiet_terminals() + ["run", elf, "--hold"], env)
        try:
            listening, _ = held.wait_for_all([r"listening to port (\d+)", r"^probe: ready"])
            port = int(listening.group(1))
            keep, a, debugger = vc.start_output_debugger(port, delay)
            cpu0 = a.bound_name
            channels = [keep]
            for _ in range(1 if delay is None else 3):
                channels += vc.neighbour_calls(port, cpu0, symbols, elf_read, bound)[:2]
            if delay is None:
                check(debugger.output == debugger.output[:1], debugger.output)
            else:
                # B was served while A's program went on printing.
                check(b"debugee time=" not in debugger.output, debugger.output)
                b = channels[-2]
                # The server holds target calls while the release tears the model down: most reads
                # meet the closed channel, any answered in between are busy.
                regs = vc.read_register_map(b)
                busy = vc.busy_reads_after_release(keep, b, vc.register_read_payload(sorted(regs.values())[:8]), 60)
                check(held.proc.poll() is None, "".join(held.err)[-3000:])
        finally:
            held.proc.kill()
            held.proc.wait()
    print("remote debugger B was served beside a slow output debugger; %d reads answered busy after the release"
          % busy)


def case_jsonrpc(args):
    """The JSON-RPC server of the engine: cpu0's pc, the thread registers, refusals, run, stop and reset."""
    sys.path.insert(0, args.selk_dir)
    import selk_client as sc
    elf = os.path.join(args.guest_dir, "hello.elf")
    env = {"SELK_START_SERVER": "1", "SELK_PRINT_PORT_NUMBER": "1"}
    held = Held(args, quiet_terminals() + ["run", elf, "--hold"], env)
    try:
        started, state, _ = held.wait_for_all([r"^Selk server started listening to port (\d+)",
                                               r"^probe: pc (0x[0-9a-f]+)", r"^probe: ready"])
        port = int(started.group(1))
        check(7100 <= port <= 7163, port)
        pc = int(state.group(1), 16)
        conn = sc.Connection(port)
        check(conn.register("client.probe")["code"] == 0)

        def call(method, inst, params=None):
            msg = conn.call(method, inst, params or {})
            return msg

        found = call("instanceRegistry_getInstanceInfoByName", 0,
                     {"instName": "component.IoT_Halvane_48.css.cluster.cpu0"})
        check(found["code"] == 0, found)
        cpu = found["result"]["instId"]
        listing = call("resource_getList", cpu)["result"]
        by_name = {r["name"]: r for r in listing}
        read = call("resource_read", cpu, {"rscIds": [by_name["pc"]["rscId"]]})
        check(read["code"] == 0 and read["result"]["data"] == [pc], (read, hex(pc)))

        engine = call("instanceRegistry_getInstanceInfoByName", 0, {"instName": "framework.SimulationEngine"})
        check(engine["code"] == 0, engine)
        inst = engine["result"]["instId"]
        registers = {r["name"]: r for r in call("resource_getList", inst)["result"]}
        ids = [registers[n]["rscId"] for n in ("ThreadIdSimulation", "ThreadIdResourceRd")]
        values = call("resource_read", inst, {"rscIds": ids})
        check(values["code"] == 0, values)
        strings = values["result"].get("strings") or values["result"].get("data")
        check(strings[0] == strings[1], strings)
        # The refusal is the one resource's error: its position and code.
        written = call("resource_write", inst, {"rscIds": ids[:1], "data": [], "strings": ["1"]})
        check(written["code"] == 0 and written["result"].get("error") == [0, 0xE138], written)
        unknown = call("resource_read", inst, {"rscIds": [max(r["rscId"] for r in registers.values()) + 100]})
        check(unknown["code"] == 0xE101, unknown)
        for method in ("simulationTime_run", "simulationTime_stop"):
            check(call(method, inst)["code"] == 0, method)
        check(call("simulation_reset", inst, {"allowPartialReset": True})["code"] == 0, "reset")
        conn.close()
        code = held.finish()
        check(code == 0, "".join(held.err)[-3000:])
    finally:
        held.kill()
    print("JSON-RPC on port %d: cpu0's pc, the thread registers, refusals, run, stop, reset" % port)


def case_jsonrpc_nonreader(args):
    """The engine's JSON-RPC server with a client whose event stream it waits for (the client reads
    nothing): meanwhile a debugger's register reads and another client's pings are answered, and a
    client that reads none of its large answers holds nothing; closing the first ends the wait."""
    sys.path.insert(0, args.selk_dir)
    import selk_client as sc
    elf = os.path.join(args.guest_dir, "ticker.elf")
    server = "REMOTE_CONNECTION.VEXIServer."
    params = ["--param", server + "enable_remote_vexi=1", "--param", server + "listen_address=127.0.0.1",
              "--param", server + "port=%d" % vc.free_port(), "--param", server + "range=100"]
    env = {"SELK_START_SERVER": "1", "SELK_PRINT_PORT_NUMBER": "1", "SELK_TCP_SEND_BUFFER_LIMIT": "0x10000",
           "SELK_TCP_SERVER_VERBOSE": "1", "QZ_PLUGINS": PLUGIN_SERVER, "SERVER_VEXI_PRINT_PORT": "1"}
    held = Held(args, params + quiet_terminals() + ["run", elf, "--hold"], env)
    try:
        started, listening, _ = held.wait_for_all([r"^Selk server started listening to port (\d+)",
                                                   r"VEXI server started listening to port (\d+)", r"^probe: ready"])
        port = int(started.group(1))
        broker, cpu0 = vc.find_cpu0(int(listening.group(1)))
        cpu = vc.Channel(int(listening.group(1)))
        cpu.bind(cpu0)
        cpu.handshake("7.2")
        numbers = sorted(vc.read_register_map(cpu).values())[:8]
        reader = sc.Connection(port)
        check(reader.register("client.reader")["code"] == 0)
        answers = sc.Connection(port)
        answers.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        check(answers.register("client.answers")["code"] == 0)
        silent = sc.Connection(port)
        silent.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        check(silent.register("client.silent")["code"] == 0)
        found = silent.call("instanceRegistry_getInstanceInfoByName", 0, {"instName": "component." + vc.CPU0})
        check(found["code"] == 0, found)
        inst = found["result"]["instId"]
        source = silent.call("event_getEventSource", inst, {"name": "INST"})["result"]["evSrcId"]
        check(silent.call("eventStream_create", inst, {"evSrcId": source, "ecInstId": silent.inst_id})["code"] == 0)
        engine = reader.call("instanceRegistry_getInstanceInfoByName", 0, {"instName": "framework.SimulationEngine"})
        check(reader.call("simulationTime_run", engine["result"]["instId"])["code"] == 0)
        held.wait_for(r"exceeds limit 65536, throttling")

        def read_in_a_wait():
            """The registers, read while the model waits for the client. The model runs on between
            its waits (each time the socket takes a little more of the stream), and outside the
            scheduler mode a debugger's call that finds it running is answered busy (8)."""
            deadline = time.monotonic() + 10
            while True:
                try:
                    return vc.read_registers(cpu, numbers)
                except AssertionError as error:
                    check("status 8" in str(error) and time.monotonic() < deadline, str(error))
                    time.sleep(0.01)
        # Answers that are never read wait in their client's own queue.
        payload = "x" * (512 << 10)

        def flood():
            try:
                for _ in range(64):
                    answers.request("instance_ping", 0, {"payload": payload})
            except OSError:
                pass
        threading.Thread(target=flood, daemon=True).start()
        for _ in range(5):
            msg = reader.call("instance_ping", 0, {"payload": "alive"})
            check(msg["code"] == 0 and msg["result"] == "alive", msg)
            check(len(read_in_a_wait()) == len(numbers), "register read")
        silent.close()
        msg = reader.call("instance_ping", 0, {"payload": "alive"})
        check(msg["code"] == 0 and msg["result"] == "alive", msg)
        check(held.proc.poll() is None, "".join(held.err)[-3000:])
    finally:
        # The ticker runs for ever: the probe's own run after the hold would not end.
        held.proc.kill()
        held.proc.wait()
    print("JSON-RPC on port %d: a client and a debugger were answered while the engine waited for a client "
          "that did not read" % port)


CPU0_INSTANCE = "component.IoT_Halvane_48.css.cluster.cpu0"


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def subscribe(sc, port, name, source_name, inst_name=CPU0_INSTANCE, sync=False):
    """A client with a stream of the named event source of the named instance."""
    conn = sc.Connection(port, timeout=TIMEOUT)
    check(conn.register(name)["code"] == 0)
    inst = conn.call("instanceRegistry_getInstanceInfoByName", 0, {"instName": inst_name})["result"]["instId"]
    source = conn.call("event_getEventSource", inst, {"name": source_name})["result"]["evSrcId"]
    params = {"evSrcId": source, "ecInstId": conn.inst_id}
    if sync:
        params["syncEc"] = True
    created = conn.call("eventStream_create", inst, params)
    check(created["code"] == 0, created)
    return conn


def engine_id(conn):
    found = conn.call("instanceRegistry_getInstanceInfoByName", 0, {"instName": "framework.SimulationEngine"})
    check(found["code"] == 0, found)
    return found["result"]["instId"]


def case_stop_semihosting_read(args):
    """The guest reads through semihosting and the client asked for input supplies none: the simulation
    waits idle; simulation_requestShutdown from a second client ends the read and the run at once, and
    the process uses no CPU time after it."""
    sys.path.insert(0, args.selk_dir)
    import selk_client as sc
    env = {"SELK_START_SERVER": "1", "SELK_PRINT_PORT_NUMBER": "1"}
    held = Held(args, quiet_terminals() + ["run", os.path.join(args.guest_dir, "echo.elf"), "--hold"], env)
    try:
        started, _ = held.wait_for_all([r"^Selk server started listening to port (\d+)", r"^probe: ready"])
        port = int(started.group(1))
        silent = subscribe(sc, port, "client.input", "SELK_SEMIHOSTING_INPUT_REQUEST")
        control = sc.Connection(port, timeout=TIMEOUT)
        check(control.register("client.control")["code"] == 0)
        check(control.call("simulationTime_run", engine_id(control))["code"] == 0)
        while silent.receive()[1].get("method") != "ec_SELK_SEMIHOSTING_INPUT_REQUEST":
            pass
        before = cpu_seconds(held.proc.pid)
        time.sleep(1)
        waiting = cpu_seconds(held.proc.pid) - before
        asked = time.monotonic()
        check(control.call("simulation_requestShutdown", 0, {})["code"] == 0)
        held.wait_for(r"^probe: simShutdown")
        ended = time.monotonic() - asked
        before = cpu_seconds(held.proc.pid)
        time.sleep(2)
        after = cpu_seconds(held.proc.pid) - before
        print("waiting: %.2f s CPU in 1 s; shutdown told %.2f s after the call; %.2f s CPU in the 2 s after"
              % (waiting, ended, after))
        # A spinning simulation thread takes the whole 2 s.
        check(after < 0.5, "%.2f s of CPU time in 2 s after the stop" % after)
        check(held.finish() == 0, "".join(held.err)[-3000:])
    finally:
        held.kill()


def counts_told(held_or_result, lines):
    """The instruction counts the probe read as it was told of the end, and those before its release."""
    found = {}
    for line in lines:
        for key in ("counts at end ", "counts before release "):
            if line.startswith(key):
                found[key.strip()] = dict(item.split("=") for item in line[len(key):].split())
    check("counts at end" in found and "counts before release" in found, (found, lines[-20:]))
    return found["counts at end"], found["counts before release"]


def case_end_counts(args):
    """Told of the end, the host reads every core's instruction count in its callback: they are the final
    ones (its continue after the end starts nothing, and an end met while the model runs is told once the
    cores stand still). The end asked for by a JSON-RPC client at once after its run, or after a while, and
    the program's own end."""
    sys.path.insert(0, args.selk_dir)
    import selk_client as sc
    env = {"SELK_START_SERVER": "1", "SELK_PRINT_PORT_NUMBER": "1"}
    rows = (("shutdown sent with the run", None), ("shutdown at once", 0.0), ("shutdown while running", 0.3))
    for row, pause in rows:
        held = Held(args, quiet_terminals() + ["run", os.path.join(args.guest_dir, "ticker.elf"), "--hold",
                                               "--counts-at-end"], env)
        try:
            started, _ = held.wait_for_all([r"^Selk server started listening to port (\d+)", r"^probe: ready"])
            control = sc.Connection(int(started.group(1)), timeout=TIMEOUT)
            check(control.register("client.control")["code"] == 0)
            engine = engine_id(control)
            if pause is None:
                # Both before either is answered: the stop may come before the run has begun.
                asked = [control.request("simulationTime_run", engine), control.request("simulation_requestShutdown", 0, {})]
                answers = {}
                while len(answers) < 2:
                    _, msg = control.receive()
                    if msg["kind"] == "response" and msg["id"] in asked:
                        answers[msg["id"]] = msg
                check(all(answer["code"] == 0 for answer in answers.values()), (row, answers))
            else:
                check(control.call("simulationTime_run", engine)["code"] == 0)
                time.sleep(pause)
                check(control.call("simulation_requestShutdown", 0, {})["code"] == 0)
            held.wait_for(r"^probe: simShutdown")
            # The probe then continues and reads again before its release.
            code = held.finish()
            output = "".join(held.out) + "".join(held.err)
            check(code == 0, (row, code, output[-3000:]))
            told, final = counts_told(held, reports("".join(held.err)))
            print("%s: told %s, final %s" % (row, told, final))
            check(len(told) >= 1 and any(name.endswith("cpu0") for name in told), (row, told))
            check(told == final, (row, "counts moved after the end was told", told, final))
            if pause:
                check(int(next(v for k, v in told.items() if k.endswith("cpu0"))) > 0, (row, told))
        finally:
            held.kill()
    result = probe(args, *quiet_terminals(), "run", os.path.join(args.guest_dir, "hello.elf"), "--counts-at-end")
    check(result.returncode == 0, result.stderr[-3000:])
    told, final = counts_told(result, result.reports)
    # The host's own continue after the end is refused as after a fatal error: only a reset runs it again.
    check("continue after the end refused 1" in result.reports, result.reports[-20:])
    print("program's end: told %s, final %s" % (told, final))
    check(told == final and int(next(v for k, v in told.items() if k.endswith("cpu0"))) > 0, (told, final))


def sanitized(args):
    """Whether the library is a sanitizer build (its bounds are longer)."""
    linked = subprocess.run(["ldd", args.library], capture_output=True, text=True).stdout
    return re.search(r"lib[at]san", linked) is not None


def case_stdin_read(args):
    """The guest reads the host's standard input, a pipe held open with nothing in it (the probe waits on
    it too). While the read waits the simulation stands, sleeping, and both servers answer: a registered
    client's call, a client that registers then, a remote debugger's register read; then
    simulation_requestShutdown ends the read and the run within a second."""
    sys.path.insert(0, args.selk_dir)
    import selk_client as sc
    env = {"SELK_START_SERVER": "1", "SELK_PRINT_PORT_NUMBER": "1", "QZ_PLUGINS": PLUGIN_SERVER,
           "SERVER_VEXI_PRINT_PORT": "1"}
    server = "REMOTE_CONNECTION.VEXIServer."
    params = ["--param", server + "enable_remote_vexi=1", "--param", server + "listen_address=127.0.0.1",
              "--param", server + "port=%d" % vc.free_port(), "--param", server + "range=100"]
    held = Held(args, params + quiet_terminals() + ["run", os.path.join(args.guest_dir, "echo.elf"), "--hold"], env)
    try:
        started, debug, _ = held.wait_for_all([r"^Selk server started listening to port (\d+)",
                                               r"VEXI server started listening to port (\d+)", r"^probe: ready"])
        port = int(started.group(1))
        control = sc.Connection(port, timeout=TIMEOUT)
        check(control.register("client.control")["code"] == 0)
        engine = engine_id(control)
        check(control.call("simulationTime_run", engine)["code"] == 0)

        def ticks():
            """Simulated time while the simulation runs, else None."""
            got = control.call("simulationTime_get", engine, {})
            check(got["code"] == 0, got)
            return got["result"]["ticks"] if got["result"]["running"] else None

        def standing():
            first = ticks()
            time.sleep(0.2)
            return first is not None and ticks() == first > 0

        deadline = time.monotonic() + TIMEOUT
        while not standing():
            check(time.monotonic() < deadline, "simulated time still moves")
        before = cpu_seconds(held.proc.pid)
        time.sleep(1)
        waiting = cpu_seconds(held.proc.pid) - before
        check(waiting < 0.5, "%.2f s of CPU time in 1 s of waiting" % waiting)
        late = sc.Connection(port, timeout=TIMEOUT)
        check(late.register("client.late")["code"] == 0)
        pong = late.call("instance_ping", 0, {"payload": "alive"})
        check(pong["code"] == 0 and pong["result"] == "alive", pong)
        broker, cpu0 = vc.find_cpu0(int(debug.group(1)))
        debugger = vc.Channel(int(debug.group(1)))
        debugger.bind(cpu0)
        debugger.handshake("7.2")
        numbers = sorted(vc.read_register_map(debugger).values())[:8]
        check(len(vc.read_registers(debugger, numbers)) == len(numbers), "register read")
        check(standing(), "the read no longer waits")
        asked = time.monotonic()
        check(control.call("simulation_requestShutdown", 0, {})["code"] == 0)
        held.wait_for(r"^probe: simShutdown")
        ended = time.monotonic() - asked
        bound = 10 if sanitized(args) else 1
        check(ended <= bound, "shutdown told %.2f s after the call" % ended)
        before = cpu_seconds(held.proc.pid)
        time.sleep(1)
        after = cpu_seconds(held.proc.pid) - before
        check(after < 0.5, "%.2f s of CPU time in 1 s after the stop" % after)
        print("waiting: %.2f s CPU in 1 s, a client's call, a new client and a debugger's read answered; shutdown "
              "told %.2f s after the call; %.2f s CPU in the 1 s after" % (waiting, ended, after))
        # The connections stay open until the probe has ended.
        check(held.finish() == 0, "".join(held.err)[-3000:])
        del late, broker, debugger
    finally:
        held.kill()


def case_step_console_read(args):
    """The probe runs echo.elf, whose console read waits for standard input (a pipe the probe does not
    read); a remote debugger stops it in the read and steps over it: the step waits for the input as a
    run does and completes after it, a stop ends a stepped wait (vexi_client.step_over_console_read);
    the program then reads the rest and ends, each character read once."""
    env = {"QZ_PLUGINS": PLUGIN_SERVER, "SERVER_VEXI_PRINT_PORT": "1"}
    server = "REMOTE_CONNECTION.VEXIServer."
    params = ["--param", server + "enable_remote_vexi=1", "--param", server + "listen_address=127.0.0.1",
              "--param", server + "port=%d" % vc.free_port(), "--param", server + "range=100"]
    held = Held(args, params + quiet_terminals() + ["run", os.path.join(args.guest_dir, "echo.elf")], env)

    def write(data):
        held.proc.stdin.write(data.decode())
        held.proc.stdin.flush()

    try:
        listening = held.wait_for(r"VEXI server started listening to port (\d+)")
        # The probe's run has begun: no call is queued behind it.
        held.wait_for(r"^echo: waiting")
        broker, cpu = vc.step_over_console_read(int(listening.group(1)), write, 30, start=False)
        held.wait_for(r"^probe: ran \d+ instructions")
        broker.sock.close()
        cpu.sock.close()
        check(held.finish() == 0, "".join(held.err)[-3000:])
        lines = vc.echo_lines("".join(held.out))
        check(lines == ["echo: waiting", "echo: got x", "echo: got y", "echo: 2 characters"], lines)
    finally:
        held.kill()
    print("step over a console read: waited for the input, completed after it; a stop ended a stepped wait")


SHUTDOWN_GRACE_MS = 3000


# Beside the silent client of the "many" rows: connections of one silent subscriber each, and one
# connection of as many silent instances, each subscribed.
MANY_CONNECTIONS = 10
MANY_INSTANCES = 6


def silent_subscribers(sc, port):
    """MANY_CONNECTIONS connections and one of MANY_INSTANCES instances, each instance with a synchronous
    SELK_SHUTDOWN_ENTER stream it never answers."""
    conns = []
    for index in range(MANY_CONNECTIONS + 1):
        conn = sc.Connection(port, timeout=TIMEOUT)
        conns.append(conn)
        for instance in range(MANY_INSTANCES if index == MANY_CONNECTIONS else 1):
            check(conn.register("client.silent_%d_%d" % (index, instance))["code"] == 0)
            source = conn.call("event_getEventSource", 0, {"name": "SELK_SHUTDOWN_ENTER"})["result"]["evSrcId"]
            created = conn.call("eventStream_create", 0, {"evSrcId": source, "ecInstId": conn.inst_id, "syncEc": True})
            check(created["code"] == 0, created)
    return conns


def endless_caller(sc, port, calls):
    """A client subscribed to SELK_SHUTDOWN_ENTER synchronously that never answers: on its event it calls
    instance_ping without end, counting the answers in calls[0]."""
    conn = sc.Connection(port, timeout=TIMEOUT)
    check(conn.register("client.endless")["code"] == 0)
    source = conn.call("event_getEventSource", 0, {"name": "SELK_SHUTDOWN_ENTER"})["result"]["evSrcId"]
    created = conn.call("eventStream_create", 0, {"evSrcId": source, "ecInstId": conn.inst_id, "syncEc": True})
    check(created["code"] == 0, created)

    def call():
        try:
            while conn.receive()[1].get("method") != "ec_SELK_SHUTDOWN_ENTER":
                pass
            while True:
                conn.call("instance_ping", 0, {"payload": "more"})
                calls[0] += 1
        except Exception:
            pass
    threading.Thread(target=call, daemon=True).start()
    return conn


def case_shutdown_subscriber(args):
    """A client with a synchronous SELK_SHUTDOWN_ENTER stream and a SELK_SHUTDOWN_LEAVE stream, the
    simulation ended by simulation_requestShutdown or by its release: one that calls instance_ping and
    simulationTime_get on ENTER and then answers is served to the end (its calls answered, its answer
    taken, LEAVE delivered), also behind a client subscribed before it that calls without end during its
    own ENTER (both get ENTER at the end's beginning); a silent one is left after the end-of-run grace, and
    so are many silent ones together, within one grace of the stop."""
    sys.path.insert(0, args.selk_dir)
    import selk_client as sc
    env = {"SELK_START_SERVER": "1", "SELK_PRINT_PORT_NUMBER": "1", "SELK_END_OF_RUN_GRACE": str(SHUTDOWN_GRACE_MS)}
    for kind in ("answering", "silent", "many", "behind_a_caller"):
        answers = kind in ("answering", "behind_a_caller")
        for stop in ("shutdown_call", "release"):
            row = "%s x %s" % (kind, stop)
            # Released, the simulation is held stopped until then.
            command = (["run", os.path.join(args.guest_dir, "ticker.elf"), "--hold"] if stop == "shutdown_call"
                       else ["instantiate", "--hold"])
            held = Held(args, quiet_terminals() + command, env)
            try:
                started, _ = held.wait_for_all([r"^Selk server started listening to port (\d+)", r"^probe: ready"])
                port = int(started.group(1))
                calls = [0]
                endless = endless_caller(sc, port, calls) if kind == "behind_a_caller" else None
                conn = sc.Connection(port, timeout=TIMEOUT)
                check(conn.register("client.shutdown")["code"] == 0)
                for name, sync in (("SELK_SHUTDOWN_ENTER", True), ("SELK_SHUTDOWN_LEAVE", False)):
                    source = conn.call("event_getEventSource", 0, {"name": name})["result"]["evSrcId"]
                    params = {"evSrcId": source, "ecInstId": conn.inst_id}
                    if sync:
                        params["syncEc"] = True
                    check(conn.call("eventStream_create", 0, params)["code"] == 0, name)
                seen = {}

                def serve():
                    try:
                        while True:
                            _, msg = conn.receive()
                            if msg.get("method") == "ec_SELK_SHUTDOWN_ENTER":
                                seen["enter"] = time.monotonic()
                                if answers:
                                    seen["ping"] = conn.call("instance_ping", 0, {"payload": "last"})
                                    seen["time"] = conn.call("simulationTime_get", 0, {})
                                    conn.respond(msg, None)
                            elif msg.get("method") == "ec_SELK_SHUTDOWN_LEAVE":
                                seen["leave"] = time.monotonic()
                                return
                    except Exception as error:
                        seen["error"] = repr(error)
                serving = threading.Thread(target=serve, daemon=True)
                serving.start()
                others = silent_subscribers(sc, port) if kind == "many" else []
                if stop == "shutdown_call":
                    control = sc.Connection(port, timeout=TIMEOUT)
                    check(control.register("client.control")["code"] == 0)
                    check(control.call("simulationTime_run", engine_id(control))["code"] == 0)
                    asked = time.monotonic()
                    check(control.call("simulation_requestShutdown", 0, {})["code"] == 0)
                    held.wait_for(r"^probe: simShutdown")
                else:
                    asked = time.monotonic()
                # The probe releases the simulation once its input ends.
                code = held.finish()
                took = time.monotonic() - asked
                serving.join(TIMEOUT)
                output = "".join(held.out) + "".join(held.err)
                check(code == 0, (row, code, output[-3000:]))
                check("enter" in seen and "leave" in seen, (row, seen, output[-3000:]))
                waited = seen["leave"] - seen["enter"]
                print("%s: ENTER %.2f s after the stop, SELK_SHUTDOWN_LEAVE %.2f s after ENTER, the probe ended %.2f s "
                      "after the stop" % (row, seen["enter"] - asked, waited, took))
                if others:
                    # One grace for all of them together, counted from the stop.
                    check(took <= SHUTDOWN_GRACE_MS / 1000.0 + 1, (row, "ended %.2f s after the stop" % took))
                    for conn in others:
                        conn.close()
                if endless is not None:
                    # Its ENTER at the end's beginning, not once the caller before it was left.
                    soon = 10 if sanitized(args) else 1
                    check(seen["enter"] - asked <= soon, (row, "ENTER %.2f s after the stop" % (seen["enter"] - asked)))
                    check(calls[0] > 0, (row, "no call of the endless caller answered"))
                    check(took >= SHUTDOWN_GRACE_MS / 1000.0 * 0.9, (row, "the endless caller left within the grace"))
                    endless.close()
                if answers:
                    check(seen["ping"]["code"] == 0 and seen["ping"]["result"] == "last", (row, seen))
                    check(seen["time"]["kind"] == "response", (row, seen))
                    # Nobody was left (the endless caller is, after the grace).
                    for text in ("Connection lost while waiting for a response", "but no such request is waiting"):
                        check(endless is not None or text not in output, (row, text, output[-3000:]))
                else:
                    # The grace counts from the stop: the end waited for it from there.
                    check(took >= SHUTDOWN_GRACE_MS / 1000.0 * 0.9, (row, "left within the grace", took))
            finally:
                held.kill()


def case_two_simulations(args):
    """Two simulations in one process, each with its JSON-RPC server: once either is released, the other's
    perInstanceExecution_getStateAll still waits for its slow client and lists it, and a client that
    reads none of its cpu0 instruction events still holds its guest back."""
    sys.path.insert(0, args.selk_dir)
    import selk_client as sc
    # A call made once a run is being ended waits this long for its answer: shorter than the slow client.
    env = {"SELK_START_SERVER": "1", "SELK_PRINT_PORT_NUMBER": "1", "SELK_TCP_SEND_BUFFER_LIMIT": "0x10000",
           "SELK_TCP_SERVER_VERBOSE": "1", "SELK_END_OF_RUN_GRACE": "500"}
    # Either simulation may go first: the one left serves on.
    for released in (0, 1):
        release_one_of_two(args, sc, env, released)


def release_one_of_two(args, sc, env, released):
    kept = 1 - released
    held = Held(args, quiet_terminals() + ["pair-hold", os.path.join(args.guest_dir, "ticker.elf")], env)
    try:
        held.wait_for(r"^probe: ready")
        # Standard output is read apart from the probe's lines: both ports may come a little later.
        deadline = time.monotonic() + TIMEOUT
        while True:
            ports = [int(n) for n in re.findall(r"^Selk server started listening to port (\d+)$",
                                                "".join(held.out), re.M)]
            if len(ports) >= 2 or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        check(len(ports) == 2 and ports[0] != ports[1], ports)
        port = ports[kept]
        slow = sc.Connection(port, timeout=TIMEOUT)
        check(slow.register("client.slow")["code"] == 0)
        asking = sc.Connection(port, timeout=TIMEOUT)
        check(asking.register("client.asking")["code"] == 0)
        held.proc.stdin.write("release %d\n" % released)
        held.proc.stdin.flush()
        held.wait_for(r"^probe: released simulation %d" % released)

        def answer_late():
            while True:
                _, msg = slow.receive()
                if msg["kind"] == "request" and msg["method"] == "perInstanceExecution_getState":
                    time.sleep(2)
                    slow.respond(msg, {"enable": False})
                    return
        threading.Thread(target=answer_late, daemon=True).start()
        asked = time.monotonic()
        request = asking.request("perInstanceExecution_getStateAll", 0, {})
        while True:
            _, states = asking.receive()
            if states["kind"] == "request" and states["method"] == "perInstanceExecution_getState":
                asking.respond(states, {"enable": True})
            elif states["kind"] == "response" and states["id"] == request:
                break
        took = time.monotonic() - asked
        check(states["code"] == 0, states)
        check(slow.inst_id in states["result"]["disabledSet"], ("the slow client is missing", states))
        check(took >= 1.8, "getStateAll answered in %.2f s, without its slow client" % took)

        silent = subscribe(sc, port, "client.silent", "INST")
        silent.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        control = sc.Connection(port, timeout=TIMEOUT)
        check(control.register("client.control")["code"] == 0)
        engine = engine_id(control)
        check(control.call("simulationTime_run", engine)["code"] == 0)
        held.wait_for(r"exceeds limit 65536, throttling")
        time.sleep(0.5)
        start = control.call("simulationTime_get", engine)["result"]["ticks"]
        time.sleep(2)
        end = control.call("simulationTime_get", engine)["result"]["ticks"]
        print("simulation %d released, %d kept: getStateAll waited %.2f s; ticks %d -> %d in 2 s with the silent "
              "client" % (released, kept, took, start, end))
        # Unheld, the ticker runs hundreds of millions of ticks in that time.
        check(end - start < 20000000, "the guest ran %d ticks in 2 s past a client that reads nothing" % (end - start))
    finally:
        held.proc.kill()
        held.proc.wait()


# How long the end of a run, and then the process, may take once asked for: far beyond a sound end.
END_BOUND = 60
FLASH = 0x80000000


class Callers:
    """Clients that call the simulation thread over and over until their connection ends: JSON-RPC
    memory_read of 8 units of cpu0's flash and simulationTime_get, and debuggers reading cpu0's
    registers through the debug-interface server."""

    def __init__(self):
        self.counts = {}
        self.threads = []
        self.lock = threading.Lock()

    def _loop(self, name, call):
        self.counts[name] = 0
        try:
            while True:
                call()
                with self.lock:
                    self.counts[name] += 1
        except (EOFError, OSError, AssertionError, KeyError, TypeError, struct.error):
            # The end closes the connection, or answers with the error of a simulation that is gone.
            pass

    def start(self, name, call):
        thread = threading.Thread(target=self._loop, args=(name, call), daemon=True)
        self.threads.append(thread)
        thread.start()

    def jsonrpc(self, sc, port, name):
        conn = sc.Connection(port, timeout=END_BOUND)
        check(conn.register(name)["code"] == 0)
        cpu = conn.call("instanceRegistry_getInstanceInfoByName", 0, {"instName": CPU0_INSTANCE})["result"]["instId"]
        spaces = conn.call("memory_getMemorySpaces", cpu)["result"]
        space = next(s for s in spaces if s["name"] == "Secure")["spaceId"]
        engine = engine_id(conn)
        read = {"spaceId": space, "address": FLASH, "byteWidth": 1, "count": 8}
        first = conn.call("memory_read", cpu, read)
        check(first["code"] == 0, first)

        def both():
            conn.call("memory_read", cpu, read)
            conn.call("simulationTime_get", engine)
        self.start(name, both)

    @staticmethod
    def debugger_channel(port, cpu0):
        """A debugger on cpu0 and the arguments of its register read."""
        cpu = vc.Channel(port)
        cpu.bind(cpu0)
        cpu.handshake("7.2")
        return cpu, vc.register_read_payload(sorted(vc.read_register_map(cpu).values())[:8])

    def debugger(self, name, cpu, payload):
        def read():
            # Answered, or busy while the model runs where calls wait for no stop.
            r = cpu.call(31, payload)
            r.u32()
            r.take(r.rest() - 4)
            check(cpu.status(r) in (0, 8))
        self.start(name, read)

    def wait_calling(self, least=3, patience=5):
        """Until every caller has made some calls, so that they are in flight when the end comes; after
        `patience` seconds one may still wait for its first answer (single-threaded, a debugger's call
        queued behind the run is served when the run ends), as long as the others are answered."""
        start = time.monotonic()
        while time.monotonic() < start + END_BOUND:
            with self.lock:
                counts = list(self.counts.values())
            if len(counts) == len(self.threads):
                if min(counts) >= least:
                    return
                if time.monotonic() > start + patience and sum(counts) >= least * len(counts):
                    return
            time.sleep(0.02)
        fail("callers made too few calls: %r" % self.counts)

    def join(self):
        for thread in self.threads:
            thread.join(END_BOUND)
        check(not any(thread.is_alive() for thread in self.threads), "a caller still waits after the end")


def ended_within(held, what, bound=END_BOUND):
    """The probe's exit status once its input closed; a failure when it has not ended within the bound."""
    held.proc.stdin.close()
    try:
        code = held.proc.wait(timeout=bound)
    except subprocess.TimeoutExpired:
        fail("%s: the probe has not ended %d s after the end was asked for" % (what, bound))
    held.drained()
    return code


def case_end_in_flight(args):
    """The run ends while JSON-RPC calls and debugger calls that need the simulation thread are in
    flight: ended by a client's simulation_requestShutdown, by a debugger's broker release with
    shutdown, or by the host's release alone, and then released by the host; and with two simulations
    in one process, one released while readers call on both. Every end completes and the process ends:
    a call that waits for the simulation thread ends once that thread has begun the teardown."""
    sys.path.insert(0, args.selk_dir)
    import selk_client as sc
    elf = os.path.join(args.guest_dir, "ticker.elf")
    server = "REMOTE_CONNECTION.VEXIServer."
    env = {"SELK_START_SERVER": "1", "SELK_PRINT_PORT_NUMBER": "1", "QZ_PLUGINS": PLUGIN_SERVER,
           "SERVER_VEXI_PRINT_PORT": "1"}
    for end in ("shutdown_call", "broker_release", "host_release"):
        params = ["--param", server + "enable_remote_vexi=1", "--param", server + "listen_address=127.0.0.1",
                  "--param", server + "port=%d" % vc.free_port(), "--param", server + "range=100"]
        held = Held(args, params + quiet_terminals() + ["load-hold", elf], env)
        try:
            started, listening, _ = held.wait_for_all([r"^Selk server started listening to port (\d+)",
                                                       r"VEXI server started listening to port (\d+)",
                                                       r"^probe: ready"])
            port, vexi_port = int(started.group(1)), int(listening.group(1))
            broker, cpu0 = vc.find_cpu0(vexi_port)
            debuggers = [Callers.debugger_channel(vexi_port, cpu0) for _ in range(4)]
            if args.mode != "scheduler":
                # The end comes while the model runs (the calls to it answered busy in these modes).
                runner = vc.Channel(vexi_port)
                runner.bind(cpu0)
                runner.handshake("7.2")
                check(runner.status(runner.call(17)) == 0, "continue")
            callers = Callers()
            for n in range(2):
                callers.jsonrpc(sc, port, "client.caller%d" % n)
            for n, (cpu, payload) in enumerate(debuggers):
                callers.debugger("debugger%d" % n, cpu, payload)
            callers.wait_calling()
            asked = time.monotonic()
            if end == "shutdown_call":
                control = sc.Connection(port, timeout=END_BOUND)
                check(control.register("client.control")["code"] == 0)
                control.request("simulation_requestShutdown", 0, {})
                held.wait_for(r"^probe: simShutdown")
            elif end == "broker_release":
                broker.send(vc.u32(vc.SEQUENCE, broker.seq + 1, vc.CALL, 161, 1))
            code = ended_within(held, end)
            took = time.monotonic() - asked
            output = "".join(held.out) + "".join(held.err)
            check(code == 0, (end, code, output[-3000:]))
            check("probe: released" in output and "probe: done" in output, (end, output[-3000:]))
            callers.join()
            print("%s: ended %.2f s after it was asked for, the callers having made %r calls"
                  % (end, took, sorted(callers.counts.values())))
        finally:
            held.kill()
    # Two simulations in one process, two readers on each: the release of one completes while they call.
    held = Held(args, quiet_terminals() + ["pair-hold", elf], env={"SELK_START_SERVER": "1", "SELK_PRINT_PORT_NUMBER": "1"})
    try:
        held.wait_for(r"^probe: ready")
        deadline = time.monotonic() + TIMEOUT
        while True:
            ports = [int(n) for n in re.findall(r"^Selk server started listening to port (\d+)$",
                                                "".join(held.out), re.M)]
            if len(ports) >= 2 or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        check(len(ports) == 2 and ports[0] != ports[1], ports)
        callers = Callers()
        for which, port in enumerate(ports):
            for n in range(2):
                callers.jsonrpc(sc, port, "client.reader%d.%d" % (which, n))
        callers.wait_calling()
        asked = time.monotonic()
        held.proc.stdin.write("release 0\n")
        held.proc.stdin.flush()
        released = queue.Queue()
        threading.Thread(target=lambda: released.put(held.wait_for(r"^probe: released simulation 0")),
                         daemon=True).start()
        try:
            released.get(timeout=END_BOUND)
        except queue.Empty:
            fail("pair: simulation 0 not released %d s after it was asked for" % END_BOUND)
        took = time.monotonic() - asked
        code = ended_within(held, "pair")
        check(code == 0, ("pair", code, "".join(held.err)[-3000:]))
        callers.join()
        print("pair: simulation 0 released %.2f s after it was asked for, the readers having made %r calls"
              % (took, sorted(callers.counts.values())))
    finally:
        held.kill()


E_NOT_CONNECTED = 0xE129
# The generic timer's CNTP_TVAL and CNTP_CTL in cpu0's space: 1 written to each raises its interrupt at once.
CNTP_TVAL = 0x1A050028
CNTP_CTL = 0x1A05002C
# While the model runs its simulated time moves within this many seconds (a busy machine included).
MOVES_WITHIN = 20


class Control:
    """A JSON-RPC client of the engine's instance: run, stop, reset, the simulated time."""

    def __init__(self, sc, port, name):
        self.conn = sc.Connection(port, timeout=TIMEOUT)
        check(self.conn.register(name)["code"] == 0)
        self.engine = engine_id(self.conn)

    def call(self, method, inst=None, params=None, code=0):
        msg = self.conn.call(method, self.engine if inst is None else inst, params or {})
        check(msg["code"] == code, (method, msg))
        return msg

    def time(self):
        got = self.call("simulationTime_get")["result"]
        return got["ticks"], got["running"]

    def reset(self):
        self.call("simulation_reset", params={"allowPartialReset": True})

    def moves(self, what):
        """Asks for a run; the simulated time then moves."""
        before, _ = self.time()
        self.call("simulationTime_run")
        deadline = time.monotonic() + MOVES_WITHIN
        while time.monotonic() < deadline:
            now, _ = self.time()
            if now > before:
                return now
            time.sleep(0.02)
        fail("%s: the simulated time stands at %d after a run" % (what, before))

    def stop(self):
        self.call("simulationTime_stop")
        deadline = time.monotonic() + MOVES_WITHIN
        while self.time()[1]:
            check(time.monotonic() < deadline, "still running after a stop")
            time.sleep(0.01)


def served(sc, port, control, what):
    """Every peer of the JSON-RPC server is answered: the global instance, a new client, a reset."""
    ping = control.conn.call("instance_ping", 0, {"payload": "alive"})
    check(ping["code"] == 0 and ping["result"] == "alive", (what, ping))
    other = sc.Connection(port, timeout=TIMEOUT)
    check(other.register("client.late")["code"] == 0, what)
    other.close()
    control.reset()


def case_reset_served(args):
    """The host runs the program (the JSON-RPC server served while it runs); a client stops, resets and
    runs it again: whatever the reset leaves the model doing, every peer is answered, a run runs it,
    a stop stops it and a shutdown ends it, the host told. Reset while running (no stop before), a pause
    of a second, a paused write to the generic timer's CNTP_TVAL and CNTP_CTL under a guest asleep with
    nothing scheduled (the interrupt raised while the core waits to resume is taken), rounds of stop, reset and run with 0-50 ms between them."""
    import random
    sys.path.insert(0, args.selk_dir)
    import selk_client as sc
    env = {"SELK_START_SERVER": "1", "SELK_PRINT_PORT_NUMBER": "1"}
    ticker = os.path.join(args.guest_dir, "ticker.elf")
    rng = random.Random(int(os.environ.get("RESET_SERVED_SEED", "0")) or None)
    rows = [("reset while running", ticker), ("pause", ticker), ("rounds", ticker),
            ("timer write while paused", os.path.join(args.guest_dir, "timer_written.elf"))]
    only = os.environ.get("RESET_SERVED_ROW")
    for row, elf in rows:
        if only and row != only:
            continue
        held = Held(args, quiet_terminals() + ["run", elf], env)
        try:
            started = held.wait_for(r"^Selk server started listening to port (\d+)")
            port = int(started.group(1))
            control = Control(sc, port, "client.control")
            deadline = time.monotonic() + MOVES_WITHIN
            while not control.time()[1]:
                check(time.monotonic() < deadline, (row, "the host's run has not begun"))
                time.sleep(0.02)
            if row == "reset while running":
                control.reset()
                served(sc, port, control, row)
                control.moves(row)
                control.stop()
                control.moves(row + ", then stopped")
            elif row == "pause":
                time.sleep(1)
                control.stop()
                time.sleep(0.5)
                control.reset()
                control.moves(row)
                served(sc, port, control, row)
                control.moves(row + ", reset again")
            elif row == "rounds":
                for _ in range(int(os.environ.get("RESET_SERVED_ROUNDS", "6"))):
                    for method in ("simulationTime_stop", None, "simulationTime_run"):
                        time.sleep(rng.uniform(0, 0.05))
                        if method is None:
                            control.reset()
                        else:
                            control.call(method)
                control.moves(row)
                served(sc, port, control, row)
            else:
                # Written before the guest has opened the frame, the writes would be refused.
                held.wait_for(r"^timer_written: waiting$")
                control.stop()
                cpu = control.conn.call("instanceRegistry_getInstanceInfoByName", 0,
                                        {"instName": CPU0_INSTANCE})["result"]["instId"]
                spaces = control.conn.call("memory_getMemorySpaces", cpu)["result"]
                space = next(s for s in spaces if s["name"] == "Secure")["spaceId"]
                # The guest's frame is off and nothing else is scheduled: only this write raises its interrupt.
                for address in (CNTP_TVAL, CNTP_CTL):
                    control.call("memory_write", cpu, {"spaceId": space, "address": address, "byteWidth": 4,
                                                        "count": 1, "data": [1]})
                control.moves(row)
                held.wait_for(r"^timer_written: interrupt 1$")
                served(sc, port, control, row)
            control.call("simulation_requestShutdown", 0)
            held.wait_for(r"^probe: simShutdown")
            code = ended_within(held, row)
            check(code == 0, (row, code, "".join(held.err)[-3000:]))
            print("%s: served, run again, stopped and ended" % row)
        finally:
            held.kill()


def case_after_end(args):
    """hello.elf run to its end by a JSON-RPC client, the host told: a debugger's continue and step and the
    client's run are refused and nothing runs; a reset begins a new run, which runs the program to its end
    again, told to the host again."""
    sys.path.insert(0, args.selk_dir)
    import selk_client as sc
    server = "REMOTE_CONNECTION.VEXIServer."
    params = ["--param", server + "enable_remote_vexi=1", "--param", server + "listen_address=127.0.0.1",
              "--param", server + "port=%d" % vc.free_port(), "--param", server + "range=100",
              "--param", "css.uart_0.out_file=-"]
    env = {"SELK_START_SERVER": "1", "SELK_PRINT_PORT_NUMBER": "1", "QZ_PLUGINS": PLUGIN_SERVER,
           "SERVER_VEXI_PRINT_PORT": "1"}
    held = Held(args, params + quiet_terminals() + ["load-hold", os.path.join(args.guest_dir, "hello.elf")], env)
    try:
        started, listening, _ = held.wait_for_all([r"^Selk server started listening to port (\d+)",
                                                   r"VEXI server started listening to port (\d+)", r"^probe: ready"])
        control = Control(sc, int(started.group(1)), "client.control")
        broker, cpu0 = vc.find_cpu0(int(listening.group(1)))
        cpu = vc.Channel(int(listening.group(1)))
        cpu.bind(cpu0)
        cpu.handshake("7.2")
        control.call("simulationTime_run")
        held.wait_for(r"^probe: simShutdown")
        ended, running = control.time()
        check(not running and ended > 0, (ended, running))
        control.call("simulationTime_run", code=E_NOT_CONNECTED)
        refused = {"continue": cpu.status(cpu.call(17)), "step": cpu.status(cpu.call(15, vc.u32(1) + b"\0\0"))}
        check(refused == {"continue": 1, "step": 1}, refused)
        time.sleep(0.3)
        check(control.time() == (ended, False), ("something ran after the end", ended, control.time()))
        control.reset()
        # The reset leaves the debugger served too.
        numbers = sorted(vc.read_register_map(cpu).values())[:8]
        check(len(vc.read_registers(cpu, numbers)) == len(numbers), "register read after the reset")
        control.call("simulationTime_run")
        held.wait_for(r"^probe: simShutdown")
        again, _ = control.time()
        check(again > ended, (ended, again))
        cpu.sock.close()
        broker.sock.close()
        code = held.finish()
        check(code == 0, "".join(held.err)[-3000:])
        greetings = [line for line in run_lines("".join(held.out)) if line == "Hello from UART0"]
        check(len(greetings) == 2, ("the program ran %d times" % len(greetings), "".join(held.out)[-2000:]))
    finally:
        held.kill()
    print("after the end: continue and step refused with 1, the client's run with %#x; a reset ran the program "
          "to its end again (simulated time %d, then %d), told twice" % (E_NOT_CONNECTED, ended, again))


def case_remote_shutdown(args):
    """A remote debugger's VEXI_SHUTDOWN while the host holds the simulation before its run, and (where
    debugger calls reach a running model) while the host runs the program and waits for its end: the host
    is told, finds no target handed out any more and ends with its status."""
    elf = os.path.join(args.guest_dir, "ticker.elf")
    server = "REMOTE_CONNECTION.VEXIServer."
    env = {"QZ_PLUGINS": PLUGIN_SERVER, "SERVER_VEXI_PRINT_PORT": "1"}
    # The other modes answer a debugger's call busy while the model runs (the shutdown among them).
    whens = ("held", "running") if args.mode == "scheduler" else ("held",)
    for when in whens:
        for extra in ([], ["--counts-at-end"]):
            params = ["--param", server + "enable_remote_vexi=1", "--param", server + "listen_address=127.0.0.1",
                      "--param", server + "port=%d" % vc.free_port(), "--param", server + "range=100"]
            held = Held(args, params + quiet_terminals() + ["run", elf, "--hold"] + extra, env)
            row = " ".join([when] + extra)
            try:
                listening, _ = held.wait_for_all([r"VEXI server started listening to port (\d+)", r"^probe: ready"])
                broker, _ = vc.find_cpu0(int(listening.group(1)))
                if when == "running":
                    held.proc.stdin.close()
                    # Once the host runs the program: it then waits for the end.
                    time.sleep(0.5)
                broker.send(vc.u32(vc.SEQUENCE, broker.seq + 1, vc.CALL, 161, 1))
                if when == "held":
                    held.wait_for(r"^probe: simShutdown")
                code = ended_within(held, row)
                err = "".join(held.err)
                check(code == 0, (row, code, err[-3000:]))
                check("probe: simShutdown" in err and "probe: targets gone" in err and "probe: done" in err,
                      (row, err[-3000:]))
                print("remote shutdown, %s: the host was told, found no target and ended with 0" % row)
            finally:
                held.kill()


# A peer's call that gets no answer within this long counts as never answered.
ANSWER_BOUND = 20
# How long the two peers of the two-peers case drive the simulation together.
TWO_PEERS_SECONDS = 3.0


def debug_server_params():
    """The debug-interface server as a plug-in on a port of the system's choosing."""
    server = "REMOTE_CONNECTION.VEXIServer."
    return ["--param", server + "enable_remote_vexi=1", "--param", server + "listen_address=127.0.0.1",
            "--param", server + "port=%d" % vc.free_port(), "--param", server + "range=100"]


def thread_names(pid):
    """The names of the process's threads, as a debugger shows them."""
    names = []
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as comm:
                names.append(comm.read().strip())
        except OSError:
            pass  # a thread that has just ended
    return names


def case_two_peers(args):
    """ticker.elf held by the probe, run by a JSON-RPC client that loops on stop, reset and run while a
    debugger bound to cpu0 loops on stop (18), reset (16) and continue (17), 0-20 ms apart, for a few
    seconds: every call of either peer is answered, a debugger that binds cpu0 afterwards is answered, a
    stop from the client ends the run and, where a debugger's calls reach a running model, so does the
    debugger's stop. Single-threaded, the thread that runs the client's run is named."""
    import random
    sys.path.insert(0, args.selk_dir)
    import selk_client as sc
    env = {"SELK_START_SERVER": "1", "SELK_PRINT_PORT_NUMBER": "1", "QZ_PLUGINS": PLUGIN_SERVER,
           "SERVER_VEXI_PRINT_PORT": "1"}
    rng = random.Random(int(os.environ.get("TWO_PEERS_SEED", "0")) or None)
    held = Held(args, debug_server_params() + quiet_terminals() +
                ["load-hold", os.path.join(args.guest_dir, "ticker.elf")], env)
    try:
        started, listening, _ = held.wait_for_all([r"^Selk server started listening to port (\d+)",
                                                   r"VEXI server started listening to port (\d+)", r"^probe: ready"])
        debug_port = int(listening.group(1))
        control = Control(sc, int(started.group(1)), "client.control")
        broker, cpu0 = vc.find_cpu0(debug_port)
        cpu = vc.Channel(debug_port)
        cpu.bind(cpu0)
        cpu.handshake("7.2")
        cpu.sock.settimeout(ANSWER_BOUND)
        control.conn.sock.settimeout(ANSWER_BOUND)
        control.moves("the client's first run")
        if args.mode == "single":
            # The thread that runs the client's run has a name of its own, not its starter's.
            names = thread_names(held.proc.pid)
            check("SimEngineDrain" in names and names.count("TcpServerSock") == 1, names)
        ends = time.monotonic() + TWO_PEERS_SECONDS
        failures = []
        counts = {"debugger": 0, "client": 0}

        def debugger():
            try:
                while time.monotonic() < ends:
                    for ident, fields in ((18, b""), (16, vc.u32(0)), (17, b"")):
                        time.sleep(rng.uniform(0, 0.02))
                        status = cpu.status(cpu.call(ident, fields))
                        check(status in (0, 8), ("debugger call", ident, status))
                        counts["debugger"] += 1
            except (OSError, EOFError, AssertionError) as failure:
                failures.append("debugger: %r" % failure)

        def client():
            try:
                while time.monotonic() < ends:
                    for method in ("simulationTime_stop", None, "simulationTime_run"):
                        time.sleep(rng.uniform(0, 0.02))
                        if method is None:
                            control.reset()
                        else:
                            control.call(method)
                        counts["client"] += 1
            except (OSError, EOFError, AssertionError) as failure:
                failures.append("client: %r" % failure)

        peers = [threading.Thread(target=peer, daemon=True) for peer in (debugger, client)]
        for peer in peers:
            peer.start()
        for peer in peers:
            peer.join(TWO_PEERS_SECONDS + 3 * ANSWER_BOUND)
        check(not any(peer.is_alive() for peer in peers), ("a peer's call was never answered", counts))
        check(not failures, (failures, counts))
        # A debugger that comes now is answered.
        late = vc.Channel(debug_port)
        late.bind(cpu0)
        late.handshake("7.2")
        late.sock.settimeout(ANSWER_BOUND)
        mode = late.call(14)
        mode.u32()
        check(late.status(mode) in (0, 8), "the late debugger's call")
        # The client's stop ends a run, and a run after it runs.
        control.moves("the client's run after the peers")
        control.stop()
        control.moves("the client's run after its stop")
        stopper = "client"
        if args.mode != "internal":
            # The debugger's stop ends it too (the internal loop answers a debugger busy while it runs).
            deadline = time.monotonic() + MOVES_WITHIN
            while control.time()[1]:
                check(late.status(late.call(18)) in (0, 8), "the debugger's stop")
                check(time.monotonic() < deadline, "still running after the debugger's stops")
                time.sleep(0.05)
            stopper = "debugger"
        else:
            control.stop()
        control.call("simulation_requestShutdown", 0)
        held.wait_for(r"^probe: simShutdown")
        for channel in (cpu, late, broker):
            channel.sock.close()
        code = ended_within(held, "two peers")
        check(code == 0, (code, "".join(held.err)[-3000:]))
    finally:
        held.kill()
    print("two peers: %d debugger calls and %d client calls answered; a late debugger answered; the %s's stop "
          "ended the last run" % (counts["debugger"], counts["client"], stopper))


def case_release_at_end(args):
    """A host that releases the simulation (with shutdown) from inside its simShutdown callback: told of
    the end by a client's simulation_requestShutdown, by the program's end in a client's run, or by the
    end of its own run, the probe ends with its status."""
    sys.path.insert(0, args.selk_dir)
    import selk_client as sc
    env = {"SELK_START_SERVER": "1", "SELK_PRINT_PORT_NUMBER": "1"}
    hello = os.path.join(args.guest_dir, "hello.elf")
    rows = [("client's shutdown", ["load-hold", hello]), ("program's end, client's run", ["load-hold", hello]),
            ("program's end, host's run", ["run", hello])]
    for row, command in rows:
        held = Held(args, quiet_terminals() + command + ["--release-at-end"], env)
        try:
            started = held.wait_for(r"^Selk server started listening to port (\d+)")
            if command[0] == "load-hold":
                held.wait_for(r"^probe: ready")
                control = Control(sc, int(started.group(1)), "client.control")
                if row == "client's shutdown":
                    control.call("simulation_requestShutdown", 0)
                else:
                    control.call("simulationTime_run")
            held.wait_for(r"^probe: released at the end")
            code = ended_within(held, row)
            err = "".join(held.err)
            check(code == 0 and "probe: done" in err, (row, code, err[-3000:]))
            print("%s: released inside simShutdown, the probe ended with 0" % row)
        finally:
            held.kill()


MURROW_LOG = ("channel 0 wrote 12: to channel a\n"
              "channel 1 wrote 12: to channel b\n"
              "channel 0 closed\n"
              "channel 1 closed\n")


def case_murrow(args):
    """The side-channel plug-in named by QZ_PLUGINS: the test interceptor logs what the guest wrote."""
    work = tempfile.mkdtemp(prefix="vexi_murrow_")
    try:
        log = os.path.join(work, "channels.log")
        env = {"QZ_PLUGINS": "|interceptor=%s|%s" % (args.interceptor, args.murrow), "MURROW_TEST_LOG": log}
        result = probe(args, *quiet_terminals(), "run", args.sidechannel, env=env, cwd=work)
        check(result.returncode == 0, result.stdout[-2000:] + result.stderr[-3000:])
        check("simShutdown" in result.reports, result.reports)
        logged = open(log).read() if os.path.exists(log) else ""
        check(logged == MURROW_LOG, "channel log:\n" + logged)
        check("a answered: channel 0 says hello (11 left)" in result.stdout.splitlines(), result.stdout)
        hosted = open(os.path.join(work, "murrow_host.txt")).read()
        check(hosted == "to the host file", hosted)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("the interceptor's log through vexi_system")


KMI_RX_FULL = 0x10
SCAN_CODE_A = 0x1C  # make code of A in the keyboard's default set


def case_keys(args):
    """A key typed into the board's window while the simulation is stopped reaches kmi0 once it runs:
    the poll thread's request waits for the next go, whose first pass reads the window's events.
    No bus reaches kmi0, so its receive registers are read through the debug interface."""
    missing = [tool for tool in ("Xvfb", "xdotool") if shutil.which(tool) is None]
    if missing:
        print("skipped: %s not installed" % " and ".join(missing))
        sys.exit(SKIP)
    sys.path.insert(0, os.path.join(HERE, "..", "cores", "guest"))
    import guest_runs
    elf = os.path.join(args.guest_dir, "hello.elf")
    table = vc.elf_symbols_and_bytes(elf)[0]
    xvfb, display = guest_runs.start_xvfb()
    held = None
    try:
        peeks = ["--peek", "kmi0.KMISTAT", "--peek", "kmi0.KMIDATA"]
        held = Held(args, ["--param", "css.uart_0.out_file=-"] + quiet_terminals() +
                    ["run", elf, "--break", hex(table["__libc_fini_array"])] + peeks + ["--hold"],
                    # Without the GL-backed surface: the host's GL driver SDL would load for it leaks
                    # and is unloaded before a sanitized build's leak report can name it.
                    {"DISPLAY": display, "SDL_FRAMEBUFFER_ACCELERATION": "0"})
        before = int(held.wait_for(r"^probe: peek kmi0.KMISTAT (0x[0-9a-f]+)").group(1), 16)
        check(before & KMI_RX_FULL == 0, hex(before))
        held.wait_for(r"^probe: ready")
        on_display = guest_runs.windowless_environment(DISPLAY=display)
        guest_runs.window_geometry(display, 30)
        window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % guest_runs.WINDOW_TITLE],
                                capture_output=True, text=True, env=on_display).stdout.split()[0]
        typed = subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "a"], capture_output=True,
                               text=True, env=on_display)
        check(typed.returncode == 0, typed.stderr)
        held.proc.stdin.close()
        held.wait_for(r"^probe: stopped mode 2 breakpoint ours")
        status = int(held.wait_for(r"^probe: peek kmi0.KMISTAT (0x[0-9a-f]+)").group(1), 16)
        data = int(held.wait_for(r"^probe: peek kmi0.KMIDATA (0x[0-9a-f]+)").group(1), 16)
        check(status & KMI_RX_FULL, "no byte received: KMISTAT %#x" % status)
        check(data == SCAN_CODE_A, "KMIDATA %#x, expected %#x" % (data, SCAN_CODE_A))
        code = held.proc.wait(timeout=TIMEOUT)
        check(code == 0, "".join(held.err)[-3000:])
    finally:
        if held is not None:
            held.kill()
        xvfb.terminate()
        xvfb.wait()
    print("the key typed while stopped reached kmi0 after the run: KMISTAT %#x, KMIDATA %#x" % (status, data))


def case_pair(args):
    """Two simulations with windows on an Xvfb display in one probe: one is released while the other
    runs a simulated second busy with its window redrawing, which is released after; in both orders.
    Neither SDL's event queue nor the window may fail under the one that stays."""
    if shutil.which("Xvfb") is None:
        print("skipped: Xvfb not installed")
        sys.exit(SKIP)
    sys.path.insert(0, os.path.join(HERE, "..", "cores", "guest"))
    import guest_runs
    elf = os.path.join(args.guest_dir, "banner_busy_1s.elf")
    xvfb, display = guest_runs.start_xvfb()
    try:
        for order, goes, stays in (([], 0, 1), (["--release-second"], 1, 0)):
            # A busy simulated second is many host seconds under the sanitizers.
            result = probe(args, *quiet_terminals(), "pair", elf, *order,
                           env={"DISPLAY": display, "SDL_FRAMEBUFFER_ACCELERATION": "0",
                                "PROBE_WAIT_SECONDS": str(PAIR_TIMEOUT - 20)}, timeout=PAIR_TIMEOUT)
            output = result.stdout + result.stderr
            check(result.returncode == 0, (order, result.returncode, output[-3000:]))
            released = [line for line in result.reports if line.startswith("released simulation")]
            check(released == ["released simulation %d while simulation %d ran" % (goes, stays),
                               "released simulation %d" % stays], result.reports)
            check("simShutdown" in result.reports, result.reports)
            # A frame every 100 ms until one second is counted.
            check(re.search(r"^banner: 1[01] frames$", result.stdout, re.M), result.stdout[-2000:])
            for text in ("Error reading the event queue", "could not be created", "could not be returned",
                         "Visualisation"):
                check(text not in output, (order, text, output[-3000:]))
    finally:
        xvfb.terminate()
        xvfb.wait()
    print("two simulations with windows, one released while the other ran its second, in either order")


CASES = {
    "pair": case_pair,
    "keys": case_keys,
    "exports": case_exports,
    "sizes": case_sizes,
    "params": case_params,
    "targets": case_targets,
    "enable": case_enable,
    "alone": case_alone,
    "hello": case_hello,
    "plugin-output": case_plugin_output,
    "crc": case_crc,
    "remote": case_remote,
    "remote-output": case_remote_output,
    "irqphase": case_irqphase,
    "jsonrpc": case_jsonrpc,
    "jsonrpc-nonreader": case_jsonrpc_nonreader,
    "stop-semihosting-read": case_stop_semihosting_read,
    "stdin-read": case_stdin_read,
    "step-console-read": case_step_console_read,
    "two-simulations": case_two_simulations,
    "shutdown-subscriber": case_shutdown_subscriber,
    "end-counts": case_end_counts,
    "end-in-flight": case_end_in_flight,
    "murrow": case_murrow,
    "reset-served": case_reset_served,
    "after-end": case_after_end,
    "remote-shutdown": case_remote_shutdown,
    "two-peers": case_two_peers,
    "release-at-end": case_release_at_end,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--mode", choices=sorted(QUEUE_MODES), default="scheduler")
    parser.add_argument("--probe", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--system")
    parser.add_argument("--guest-dir")
    parser.add_argument("--crc-host")
    parser.add_argument("--murrow")
    parser.add_argument("--interceptor")
    parser.add_argument("--sidechannel")
    parser.add_argument("--idle-elf")
    parser.add_argument("--selk-dir", default=os.path.join(HERE, "..", "selk"))
    args = parser.parse_args()
    try:
        result = CASES[args.case](args)
    except BaseException as failure:
        if not isinstance(failure, SystemExit) or failure.code not in (0, SKIP, None):
            print_runs()
        raise
    return result or 0


if __name__ == "__main__":
    sys.exit(main())
