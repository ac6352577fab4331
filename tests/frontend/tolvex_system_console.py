#!/usr/bin/env python3
"""tolvex_system on a running stub board: help texts against golden files, console signals,
the keep-console prompt and the parameter listings. Usage: tolvex_system_console.py PROGRAM GOLDEN_DIR"""
import json
import os
import pty
import select
import signal
import subprocess
import sys
import tempfile
import time

PROGRAM = os.path.abspath(sys.argv[1])
GOLDEN = sys.argv[2]
STOP_NOTICE = "\nInfo: /OSCI/SystemC: Simulation stopped by user.\n"
STOPPING = "\nStopping simulation...\n\n"
TERMINATING = "\nSimulation received Ctrl-C\nTerminating simulation...\n\n"
PROMPT = "Press any key to continue . . ."
failures = []


def environment():
    env = {k: v for k, v in os.environ.items() if not k.startswith(("QZ_", "KORROW_", "SELK_", "TAV_"))}
    env["SYSTEMC_DISABLE_COPYRIGHT_MESSAGE"] = "1"
    return env


def expect(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def run(args, cwd, timeout=60):
    return subprocess.run([PROGRAM] + args, cwd=cwd, env=environment(), stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=timeout)


def default_console_signals():
    for sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP, signal.SIGTERM):
        signal.signal(sig, signal.SIG_DFL)


def status_mask(pid, field):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1], 16)
    except OSError:
        pass
    return 0


# Started with the console signals at their defaults (a background shell ignores some); returns once
# sc_main holds them back for its signal thread and the run had settle seconds to start.
def start(args, cwd, settle):
    process = subprocess.Popen([PROGRAM] + args, cwd=cwd, env=environment(), stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=default_console_signals)
    deadline = time.time() + 30
    while not (status_mask(process.pid, "SigBlk") >> (signal.SIGINT - 1)) & 1 and time.time() < deadline:
        time.sleep(0.005)
    time.sleep(settle)
    return process


# A signal that comes while the model is still being built (and the command line, -q included, is
# still being read) stops the run before there is a core to dump from. On a heavily loaded machine
# that can outlast the first wait, so such a run is repeated with longer ones; the last attempt is
# judged whatever it shows.
EARLY_STOP = "model has no core"
SETTLE = (0.3, 1.0, 3.0, 10.0)


def help_texts(cwd):
    for option, name in (("--help", "help.txt"), ("--hhelp", "hhelp.txt")):
        result = run([option], cwd)
        golden = open(os.path.join(GOLDEN, name)).read()
        out = result.stdout.decode()
        expect(result.returncode == 0, f"{option}: status {result.returncode}")
        # Nothing follows the help: SystemC, never started, is not stopped at exit.
        expect(out == golden, f"{option}: output differs from {name}:\n{out}")
        for line in golden.splitlines():
            if line.startswith(("-", "    --")) and "  " in line[4:]:
                expect(line.index("  ", 4) + 2 <= 52, f"{option}: name column too wide: {line!r}")
    result = run(["--trace-plugin", "x", "--help"], cwd)
    expect(result.returncode == 0 and result.stdout.decode().startswith("Usage: tolvex_system [OPTION]"),
           "--trace-plugin x --help prints the help")


def console_signals(cwd):
    cases = (([], signal.SIGINT, 0, STOPPING), ([], signal.SIGQUIT, 1, STOPPING), (["-q"], signal.SIGINT, 0, None))
    for args, sig, status, text in cases:
        for settle in SETTLE:
            process = start(args + ["--stat", "--dump", "end.bin@0x0,16"], cwd, settle)
            process.send_signal(sig)
            out, err = process.communicate(timeout=60)
            if EARLY_STOP not in (out + err).decode():
                break
        out = out.decode()
        expect(process.returncode == status, f"{sig.name} {args}: status {process.returncode}, expected {status}")
        expect("sc_stop has already been called" not in out + err.decode(),
               f"{sig.name} {args}: SystemC stopped twice")
        if text is not None:
            expect(out.startswith(text), f"{sig.name}: output {out[:80]!r}")
        else:
            expect("Stopping" not in out, f"{sig.name} {args}: quiet run printed {out!r}")
        dump = os.path.join(cwd, "end.bin")
        expect("statistics" in out and os.path.exists(dump),
               f"{sig.name} {args}: end-of-run work missing: {out!r} {err.decode()!r}")
        if os.path.exists(dump):
            os.remove(dump)
    # A second event ends the process at once. The end-of-run memory dump writes to a pipe nobody
    # reads, so the run's end waits there after the first event until the second one comes.
    fifo = os.path.join(cwd, "hold.bin")
    os.mkfifo(fifo)
    for args, text in (([], TERMINATING), (["-q"], "")):
        for settle in SETTLE:
            process = start(args + ["--dump", "hold.bin@0x0,16"], cwd, settle)
            process.send_signal(signal.SIGINT)
            deadline = time.time() + 60
            while not waits_on_pipe(process.pid) and process.poll() is None and time.time() < deadline:
                time.sleep(0.01)
            if waits_on_pipe(process.pid) or process.poll() is None:
                break
            early = b"".join(process.communicate(timeout=60))
            if EARLY_STOP not in early.decode():
                break
        expect(waits_on_pipe(process.pid), f"two SIGINTs {args}: the run's end never reached the dump")
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=60)
        out = out.decode()
        expect(process.returncode == 0, f"two SIGINTs {args}: status {process.returncode}")
        if args:
            expect(not any(t in out for t in ("Stopping", "Terminating", "received")),
                   f"two SIGINTs {args}: output {out!r}")
        else:
            expect(out.startswith(STOPPING) and out.endswith(TERMINATING), f"two SIGINTs: output {out!r}")
    os.remove(fifo)


# Whether a thread of the process waits in opening a pipe for writing until a reader comes.
def waits_on_pipe(pid):
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return False
    for tid in tasks:
        try:
            with open(f"/proc/{pid}/task/{tid}/wchan") as wchan:
                if wchan.read().strip() == "wait_for_partner":
                    return True
        except OSError:
            pass
    return False


def keep_console(cwd):
    result = run(["-K", "--simlimit", "0.001"], cwd, timeout=30)
    expect(result.returncode == 0 and result.stdout.decode().endswith(PROMPT), f"-K: {result.stdout!r}")
    result = run(["--bogus"], cwd, timeout=30)
    expect(result.returncode == 1 and result.stdout.decode().startswith(PROMPT), f"--bogus: {result.stdout!r}")
    # On a terminal the prompt waits for one key.
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execve(PROGRAM, [PROGRAM, "-K", "--simlimit", "0.001"], environment())
    seen = b""
    deadline = time.time() + 30
    while PROMPT.encode() not in seen and time.time() < deadline:
        if select.select([fd], [], [], 1)[0]:
            seen += os.read(fd, 1024)
    time.sleep(0.2)
    expect(os.waitpid(pid, os.WNOHANG) == (0, 0), "-K on a terminal did not wait")
    os.write(fd, b"x")
    _, status = os.waitpid(pid, 0)
    expect(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, f"-K on a terminal: status {status}")
    os.close(fd)


def listings(cwd):
    result = run(["-l", "-o", "list.txt", "-C", "IoT_Halvane_48.poll_interval=255"], cwd)
    expect(result.returncode == 0, f"-l -o: status {result.returncode}")
    rows = open(os.path.join(cwd, "list.txt")).read().splitlines()
    expect(rows[0] == "# Parameters:" and rows[-1].startswith("#-----"), f"-l: frame {rows[:3]} {rows[-1:]}")
    row = [r for r in rows if r.startswith("poll_interval=")]
    expect(len(row) == 1 and row[0].startswith("poll_interval=255".ljust(52) + "  # (int   , run-time ) "
                                               "default = '0x10'   : "), f"-l: row {row}")
    result = run(["--dump-params", "-C", "IoT_Halvane_48.poll_interval=255"], cwd)
    expect(result.returncode == 0, f"--dump-params: status {result.returncode}")
    with open(os.path.join(cwd, "parameter_list.json")) as f:
        document = json.load(f)
    entries = {e["parameter_name"]: e for e in document["parameter_list"]}
    names = [e["parameter_name"] for e in document["parameter_list"]]
    expect(names == sorted(names), f"--dump-params: order {names}")
    poll = entries.get("poll_interval", {})
    expect(list(poll.keys()) == ["data_type", "default_value", "description", "mode", "parameter_name", "value"],
           f"--dump-params: keys {list(poll.keys())}")
    expect((poll.get("value"), poll.get("default_value"), poll.get("mode")) == ("0xff", "0x10", "run-time "),
           f"--dump-params: {poll}")
    expect(entries.get("secure", {}).get("mode") == "init-time", f"--dump-params: {entries.get('secure')}")


def main():
    with tempfile.TemporaryDirectory() as cwd:
        help_texts(cwd)
        console_signals(cwd)
        keep_console(cwd)
        listings(cwd)
    print("all as expected" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
