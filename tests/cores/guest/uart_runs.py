#!/usr/bin/env python3
"""UART0 of the board driven by guest programs through tolvex_system.

  uart_runs.py --system TOLVEX_SYSTEM --dir GUEST_DIR CASE

  dc4            every in-band command (DC4) of dc4.elf: each answers, the run goes on to the exit status
  dc4-halt       the halt command ends the run, and the process ends
  input-file     uart_input.elf echoes UART0's input file: a regular file,
  input-fifo     a FIFO fed by a writer,
  input-pipe     a pipe: every character once, in order
  input-fifo-late    a FIFO with no writer for 2 s, then one that writes a line, pauses, writes another:
                     both are echoed and the run ends with its status
  input-fifo-silent  a FIFO whose writer never writes: SIGTERM ends the run within a few seconds
  input-directory    a directory as the input file gets the UART's error at the start
  input-fifo-debugger  a debugger on cpu0 reads UART0's data register through cpu0's memory while the
                       guest echoes 3000 characters from a FIFO: every character is echoed, in order
  input-restore  a run saved part-way and restored echoes each input line once
  input-restore-refused  each field the UART's restore refuses, stored out of range: the UART's line
                         with the field, its value and why, then the engine's line that the target did
                         not restore; the run starts afresh
  timer-restore  after a restore the UART times characters at its baud rate: the output and the
                 character count ("ticks") at a later save are those of the uninterrupted run
"""

import argparse
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from guest_runs import RUN_TIMEOUT, SAFETY_LIMIT, fail, lines_of, terminal_settings, windowless_environment  # noqa: E402

UART0 = "css.uart_0"
# Twelve lines of 13 characters, then the end mark of uart_input.c.
INPUT_LINES = ["line%02d-abcdef" % i for i in range(12)]
INPUT = "".join(line + "\n" for line in INPUT_LINES)
# Characters timed by the baud rate (115200, 10 bits a character: 86.8 us each) instead of moving at
# each data access, so that a run can stop while input is still arriving.
TIMED = ["-C", UART0 + ".untimed_fifos=0"]


class Runs:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.out = os.path.join(work, "uart0.txt")

    def path(self, name):
        return os.path.join(self.work, name)

    def command(self, program, *options):
        elf = os.path.join(self.args.dir, program + ".elf")
        if not os.path.exists(elf):
            fail("missing guest program " + elf)
        command = [self.args.system, "-a", elf, "-C", UART0 + ".out_file=" + self.out] + terminal_settings()
        command += list(options)
        print("running: " + " ".join(command))
        return command

    def run(self, program, *options, pass_fds=()):
        command = self.command(program, *options)
        try:
            result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                    timeout=RUN_TIMEOUT, env=windowless_environment(), pass_fds=pass_fds)
        except subprocess.TimeoutExpired as error:
            fail("tolvex_system did not end within %ds; standard output:\n%s" % (RUN_TIMEOUT, error.stdout))
        print("exit status %d\n--- standard output\n%s--- standard error\n%s" % (result.returncode, result.stdout,
                                                                              result.stderr))
        return result

    def uart_text(self):
        if not os.path.exists(self.out):
            return ""
        with open(self.out, "rb") as handle:
            return handle.read().decode(errors="replace")


def expect_status(result, status):
    if result.returncode != status:
        fail("exit status %d, expected %d" % (result.returncode, status))


def expect_in(line, lines, what):
    if line not in lines:
        fail("no line %r (%s)" % (line, what))


def block_after(lines, first, last_pattern):
    """The lines from the one equal to `first` up to the first one matching `last_pattern`."""
    if first not in lines:
        fail("no line %r" % first)
    start = lines.index(first)
    for end in range(start, len(lines)):
        if re.match(last_pattern, lines[end]):
            return lines[start:end + 1]
    fail("nothing matches %r after %r" % (last_pattern, first))


HELP_FIRST = "Available DC4 commands: (\\024 is the DC4 character)"
HELP_LAST = 'echo -e "dumpregs:PVBusBridge:di\\024"'
REGS_TOTAL = r"^\((\d+) regs total\)$"
UART_REGS = "component.IoT_Halvane_48.css.uart_0/KX201_Uart:RES:Default/"
TIME_LINE = (r"^%s: elapsed time \d+\.\d{6} s \(\d+\.\d min, instrs= *(\d+), MIPS= *[0-9.]+, "
             r"numCores=(\d+)\)$")


def dumps(lines):
    """Each register dump: its lines up to and with its "(N regs total)" line, and N."""
    found, current = [], []
    for line in lines:
        current.append(line)
        total = re.match(REGS_TOTAL, line)
        if total:
            if int(total.group(1)) != sum(1 for l in current if re.match(r"^[^ ]+:RES:[^ =]+=", l)):
                fail("a dump counted %s registers for %r" % (total.group(1), current))
            found.append((current, int(total.group(1))))
            current = []
    return found


def case_dc4(runs):
    result = runs.run("dc4", "--cyclelimit", SAFETY_LIMIT)
    expect_status(result, 5)
    lines = lines_of(result.stdout)
    expect_in("dc4: exiting", lines, "the program ran to its end")
    # The default output mode sends the first print to the INFO messages too.
    if not any(l.endswith("info sink") for l in lines):
        fail("the INFO sink printed nothing")
    help_block = block_after(lines, HELP_FIRST, re.escape(HELP_LAST))
    if len(help_block) != 20:  # 19 lines, one of them followed by an empty line
        fail("help of %d lines" % len(help_block))
    for line in ("dc4 start", "dc4 end"):
        expect_in(line, lines, "print")

    times = [re.match(TIME_LINE % tag, l) for tag in ("time:first", "time:second") for l in lines]
    times = [m for m in times if m]
    if len(times) != 2:
        fail("%d time reports" % len(times))
    # The four cores' counters, each report counting what ran since the one before.
    if [int(report.group(2)) for report in times] != [4, 4]:
        fail("time reports counted %r cores" % [report.group(2) for report in times])
    first, second = (int(report.group(1)) for report in times)
    counters = [int(m.group(1)) for m in (re.match(r"^component\.IoT_Halvane_48\.css\.cluster\.cpu\d/[^:]+"
                                                    r":RES:Simulation/icount=(\d+) ", l) for l in lines) if m]
    if len(counters) != 4:
        fail("dumpregs:icount:di read %d core counters" % len(counters))
    between = sum(counters)
    if not 0 < first <= between < first + second or second >= between:
        fail("time reports of %d and %d instructions around counters summing to %d" % (first, second, between))

    rows = [l for l in lines if re.match(r"^inst +\d+ ", l)]
    if not any(re.match(r"^inst +\d+      KX201_Uart +component\.IoT_Halvane_48\.css\.uart_0$", l) for l in rows) \
            or any("uart_0" not in l for l in rows) or "(%d instances)" % len(rows) not in lines:
        fail("listinsts:uart_0 listed %r" % rows)

    found = dumps(lines)
    # uart_0 in hex, in decimal, with increments, icount, the invalid flag, everything.
    if len(found) != 6:
        fail("%d register dumps, expected 6" % len(found))
    hexadecimal, decimal, incremental, icount, flagged, everything = found
    control = [l for l in hexadecimal[0] if l.startswith(UART_REGS + "UARTCR=")]
    if control != [UART_REGS + "UARTCR=0x00000b01"]:
        fail("UARTCR in hex: %r" % control)
    if UART_REGS + "UARTCR=2817" not in decimal[0]:
        fail("UARTCR in decimal missing")
    if not any(re.match(re.escape(UART_REGS) + r"UARTCR=2817 \([0-9.]+/s\) \(\+2817, [0-9.]+/s\)$", l)
               for l in incremental[0]):
        fail("UARTCR with increments missing")
    if any(":RES:" in l and "icount" not in l for l in icount[0]):
        fail("dumpregs:icount listed %r" % icount[0])
    if flagged[0][:2] != ["", "error: dumpregs: invalid flag 'x'"] or flagged[1] != hexadecimal[1]:
        fail("the invalid flag: %r" % flagged[0][:2])
    if everything[1] <= hexadecimal[1] + icount[1]:
        fail("dumpregs: with an empty pattern found only %d registers" % everything[1])
    if not runs.uart_text().endswith("print:dc4 end\x14dc4 done\n"):
        fail("UART0 printed %r" % runs.uart_text()[-80:])


def case_dc4_halt(runs):
    result = runs.run("dc4_halt", "--cyclelimit", SAFETY_LIMIT)
    lines = lines_of(result.stdout)
    expect_in("halt:dc4:\tsimulation halted", lines, "the halt command")
    if "dc4 end" in lines or "dc4: exiting" in lines:
        fail("the run went on after the halt")
    expect_status(result, 0)


def echo_count(result):
    match = re.search(r"^uart_input: (\d+) characters$", result.stdout, re.M)
    if match is None:
        fail("uart_input did not report")
    return int(match.group(1))


def expect_echo(runs, result):
    expect_status(result, 0)
    if runs.uart_text() != INPUT or echo_count(result) != len(INPUT):
        fail("UART0 echoed %r (%d characters)" % (runs.uart_text(), echo_count(result)))


def input_file(runs):
    """The input and its end mark in a regular file; its path."""
    path = runs.path("in.txt")
    with open(path, "w") as handle:
        handle.write(INPUT + ".\n")
    return path


def case_input_file(runs):
    path = input_file(runs)
    expect_echo(runs, runs.run("uart_input", "-C", UART0 + ".in_file=" + path, "--cyclelimit", SAFETY_LIMIT))


def case_input_fifo(runs):
    path = runs.path("in.fifo")
    os.mkfifo(path)

    def feed():
        # Opening blocks until the UART opens the FIFO at its reset.
        with open(path, "wb") as writer:
            for line in INPUT_LINES:
                writer.write((line + "\n").encode())
                writer.flush()
            writer.write(b".\n")

    writer = threading.Thread(target=feed)
    writer.start()
    result = runs.run("uart_input", "-C", UART0 + ".in_file=" + path, "--cyclelimit", SAFETY_LIMIT)
    writer.join(RUN_TIMEOUT)
    expect_echo(runs, result)


UART0_DR = 0x1A200000


def case_input_fifo_debugger(runs):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "debug"))
    import vexi_client as vc

    alphabet = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    text = "".join(("%02d:" % i + alphabet)[:59] + "\n" for i in range(50))
    assert len(text) == 3000
    path = runs.path("debugged.fifo")
    os.mkfifo(path)

    reading = threading.Event()

    # Once the debugger reads, in pieces over a second or two, so that its reads fall among the guest's.
    def feed():
        with open(path, "wb") as writer:
            reading.wait(RUN_TIMEOUT)
            for start in range(0, len(text), 100):
                writer.write(text[start:start + 100].encode())
                writer.flush()
                time.sleep(0.05)
            writer.write(b".\n")

    writer = threading.Thread(target=feed, daemon=True)
    writer.start()
    command = runs.command("uart_input", "-S", "-p", "-C", UART0 + ".in_file=" + path,
                           "-C", "REMOTE_CONNECTION.VEXIServer.enable_remote_vexi=1",
                           "-C", "REMOTE_CONNECTION.VEXIServer.listen_address=127.0.0.1",
                           "-C", "REMOTE_CONNECTION.VEXIServer.port=%d" % vc.free_port(),
                           "-C", "REMOTE_CONNECTION.VEXIServer.range=20")
    proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, env=windowless_environment(QZ_SCX_DISABLE_BANNER="1"))
    output = []
    try:
        port = None
        for line in proc.stdout:
            output.append(line)
            if "listening to port" in line:
                port = int(line.split()[-1])
                break
        if port is None:
            fail("no debug-interface port:\n" + "".join(output))
        reader = threading.Thread(target=lambda: output.extend(proc.stdout), daemon=True)
        reader.start()

        broker, cpu0 = vc.find_cpu0(port)
        cpu = vc.Channel(port)
        cpu.bind(cpu0)
        cpu.handshake("7.2")
        # No callbacks: the guest's semihosting output goes to standard output.
        if cpu.status(cpu.call(4, bytes(16))) != 0 or cpu.status(cpu.call(17)) != 0:
            fail("the debugger could not run the program")

        def program_ended():
            # The broker's debugger hears of the program's end.
            while select.select([broker.sock], [], [], 0)[0]:
                kind, ident, _, _ = broker.next_callback()
                if kind == vc.CALLBACK and ident == 168:
                    return True
            return False

        # One word, then four bytes, through the core's space 0, until the program ends.
        reads = 0
        deadline = time.monotonic() + RUN_TIMEOUT
        while not program_ended():
            if time.monotonic() > deadline:
                proc.terminate()
                proc.wait(timeout=RUN_TIMEOUT)
                fail("the guest never saw its end mark within %ds (%d debugger reads); UART0 echoed %d of %d characters"
                     % (RUN_TIMEOUT, reads, len(runs.uart_text()), len(text)))
            count, size = (1, 4) if reads % 2 == 0 else (4, 1)
            r = cpu.call(25, vc.u32(0, 0) + vc.u64(UART0_DR) + vc.u32(count, size) + b"\0")
            r.take(r.u32() * size)
            if cpu.status(r) == 0:
                reads += 1
                reading.set()
        print("%d debugger reads of UART0's data register during the echo" % reads)
        if reads < 20:
            fail("only %d debugger reads ran beside the echo" % reads)
        broker.send(vc.u32(vc.SEQUENCE, broker.seq + 1, vc.CALL, 161, 1))
        status = proc.wait(timeout=RUN_TIMEOUT)
        reader.join(RUN_TIMEOUT)
        match = re.search(r"^uart_input: (\d+) characters$", "".join(output), re.M)
        echoed = runs.uart_text()
        if match is None or int(match.group(1)) != len(text) or echoed != text:
            first = next((i for i, (a, b) in enumerate(zip(echoed, text)) if a != b), min(len(echoed), len(text)))
            fail("UART0 echoed %d characters (%s reported), the first difference at %d: %r against %r\n%s"
                 % (len(echoed), match and match.group(1), first, echoed[first:first + 20], text[first:first + 20],
                    "".join(output)))
        if status != 0:
            fail("exit status %d:\n%s" % (status, "".join(output)))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def wait_for(condition, what, timeout=RUN_TIMEOUT):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            fail("no %s within %ds" % (what, timeout))
        time.sleep(0.05)


def case_input_fifo_late(runs):
    path = runs.path("late.fifo")
    os.mkfifo(path)
    lines = ["first line\n", "second line\n"]
    # No cycle limit: the guest polls for as long as the writer takes; the test's time-out bounds the run.
    process = subprocess.Popen(runs.command("uart_input", "-C", UART0 + ".in_file=" + path, "-C",
                                            UART0 + ".unbuffered_output=1"),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=windowless_environment())
    try:
        # The simulation runs without a writer for 2 s once the UART has been reset (its output file
        # is there), while the guest polls its input.
        wait_for(lambda: os.path.exists(runs.out), "output file")
        time.sleep(2)
        if process.poll() is not None:
            fail("the run ended before any input: status %d" % process.returncode)
        writer = None

        def open_writer():
            # Without a reader yet the open fails at once (ENXIO) instead of waiting.
            nonlocal writer
            try:
                writer = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                return False
            return True

        wait_for(open_writer, "reader on the FIFO")
        try:
            os.write(writer, lines[0].encode())
            wait_for(lambda: runs.uart_text() == lines[0], "echo of the first line")
            os.write(writer, (lines[1] + ".").encode())
        finally:
            os.close(writer)
        out, err = process.communicate(timeout=RUN_TIMEOUT)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    print("exit status %d\n--- standard output\n%s--- standard error\n%s" % (process.returncode, out, err))
    if process.returncode != 0:
        fail("exit status %d, expected 0" % process.returncode)
    if runs.uart_text() != "".join(lines):
        fail("UART0 echoed %r" % runs.uart_text())


def case_input_fifo_silent(runs):
    path = runs.path("silent.fifo")
    os.mkfifo(path)
    # A writer that holds the FIFO open and never writes.
    writer = os.open(path, os.O_RDWR)
    process = subprocess.Popen(runs.command("uart_input", "-C", UART0 + ".in_file=" + path, "-C",
                                            UART0 + ".unbuffered_output=1"),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=windowless_environment())
    try:
        # The output file exists once the UART has been reset: the run has started.
        wait_for(lambda: os.path.exists(runs.out), "output file")
        time.sleep(0.5)
        if process.poll() is not None:
            fail("the run ended by itself: status %d" % process.returncode)
        process.send_signal(signal.SIGTERM)
        started = time.monotonic()
        try:
            out, err = process.communicate(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            fail("SIGTERM did not end the run within %ds" % RUN_TIMEOUT)
        print("ended %.2fs after SIGTERM with status %d\n--- standard output\n%s--- standard error\n%s"
              % (time.monotonic() - started, process.returncode, out, err))
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        os.close(writer)
    if "Stopping simulation..." not in out:
        fail("the run did not stop on SIGTERM")


def case_input_directory(runs):
    directory = runs.path("in.dir")
    os.mkdir(directory)
    result = runs.run("uart_input", "-C", UART0 + ".in_file=" + directory, "--cyclelimit", "100000")
    error = "%s: could not open input file <%s> for reading" % ("uart_0", directory)
    if error not in result.stdout + result.stderr:
        fail("no error %r" % error)


def case_input_pipe(runs):
    reader, writer = os.pipe()
    os.write(writer, (INPUT + ".\n").encode())
    os.close(writer)
    try:
        result = runs.run("uart_input", "-C", UART0 + ".in_file=/proc/self/fd/%d" % reader, "--cyclelimit",
                          SAFETY_LIMIT, pass_fds=(reader,))
    finally:
        os.close(reader)
    expect_echo(runs, result)


def uart_stream(directory):
    names = [name for name in os.listdir(directory) if name.endswith("." + UART0 + "-root")]
    if len(names) != 1:
        fail("no single stream of UART0 among %s" % sorted(os.listdir(directory)))
    with open(os.path.join(directory, names[0])) as handle:
        return json.load(handle)


def saved_run(runs, name, *options):
    """A run that ends at its time limit and saves; its UART0 text and the UART's stream."""
    directory = runs.path(name)
    os.mkdir(directory)
    result = runs.run("uart_input", *options, "--save", directory)
    expect_status(result, 0)
    return runs.uart_text(), uart_stream(directory)


def case_input_restore(runs):
    source = ["-C", UART0 + ".in_file=" + input_file(runs)] + TIMED
    first, stream = saved_run(runs, "saved", *source, "--simlimit", "0.005")
    if not 0 < len(first) < len(INPUT) / 2:
        fail("the saved run echoed %d of %d characters: not saved part-way" % (len(first), len(INPUT)))
    position = stream["input"]["position"]
    if not len(first) <= position <= len(first) + 20:
        fail("saved read position %d after %d characters echoed" % (position, len(first)))
    second = runs.run("uart_input", *source, "--restore", runs.path("saved"), "--cyclelimit", SAFETY_LIMIT)
    expect_status(second, 0)
    if first + runs.uart_text() != INPUT:
        fail("UART0 echoed %r, then after the restore %r" % (first, runs.uart_text()))
    if echo_count(second) != len(INPUT):
        fail("the restored run counted %d characters" % echo_count(second))


# A value of each field the UART's restore refuses, as a function of the saved stream, and the reason the
# UART gives for it.
REFUSED_FIELDS = [
    ("internal", "word_len", lambda stream: 9, '"word_len" out of range: 9'),
    ("internal", "stop_bits", lambda stream: 3, '"stop_bits" out of range: 3'),
    ("internal", "rx_intlevel", lambda stream: 1000, '"rx_intlevel" out of range: 1000'),
    ("internal", "tx_intlevel", lambda stream: 1000, '"tx_intlevel" out of range: 1000'),
    ("internal", "in", lambda stream: [0x41] * 1000, '"in" out of range: 1000'),
    ("internal", "out", lambda stream: [0x41] * 1000, '"out" out of range: 1000'),
    ("trace", "line_buffer", lambda stream: "x" * 5000, '"line_buffer" out of range: 5000'),
    ("input", "line_state", lambda stream: 99, '"line_state" out of range: 99'),
    ("input", "prompt", lambda stream: "p" * 499, '"prompt" out of range: 499'),
    ("input", "prompt_index", lambda stream: len(stream["input"]["prompt"]) + 1,
     lambda stream: '"prompt_index" out of range: %d is beyond the %d characters of "prompt"'
     % (len(stream["input"]["prompt"]) + 1, len(stream["input"]["prompt"]))),
]


def case_input_restore_refused(runs):
    source = ["-C", UART0 + ".in_file=" + input_file(runs)] + TIMED
    _, saved = saved_run(runs, "saved", *source, "--simlimit", "0.005")
    failures = []
    for group, field, value, reason in REFUSED_FIELDS:
        directory = runs.path("refused-" + field)
        shutil.copytree(runs.path("saved"), directory)
        stream = json.loads(json.dumps(saved))
        stream[group][field] = value(saved)
        reason = reason(saved) if callable(reason) else reason
        path = os.path.join(directory, [name for name in os.listdir(directory) if name.endswith("." + UART0 + "-root")][0])
        with open(path, "w") as handle:
            json.dump(stream, handle)
        # Without the cores' streams the program starts afresh, so the fresh UART's input is read from its start.
        for name in os.listdir(directory):
            if name.startswith("IoT_Halvane_48.css.cluster-"):
                os.remove(os.path.join(directory, name))
        result = runs.run("uart_input", *source, "--restore", directory, "--cyclelimit", SAFETY_LIMIT)
        lines = (result.stdout + result.stderr).splitlines()
        refused = [i for i, line in enumerate(lines)
                   if line.endswith("uart_0: the checkpoint cannot be restored: " + reason)]
        generic = [i for i, line in enumerate(lines)
                   if line.endswith("Target IoT_Halvane_48.%s checkpoint did not restore correctly." % UART0)]
        if len(refused) != 1 or len(generic) != 1 or refused[0] > generic[0]:
            failures.append("%s.%s: not one line with the reason %r (%s) before one line that the UART did not "
                            "restore (%s)" % (group, field, reason, refused, generic))
            continue
        expect_echo(runs, result)
    if failures:
        fail("; ".join(failures))


def case_timer_restore(runs):
    source = ["-C", UART0 + ".in_file=" + input_file(runs)] + TIMED
    whole, whole_stream = saved_run(runs, "whole", *source, "--simlimit", "0.010")
    first, first_stream = saved_run(runs, "first", *source, "--simlimit", "0.004")
    second, second_stream = saved_run(runs, "second", *source, "--restore", runs.path("first"), "--simlimit",
                                      "0.006")
    ticks = [s["trace"]["ticks"] for s in (first_stream, second_stream, whole_stream)]
    print("ticks at 4 ms %d, at 10 ms after the restore %d, uninterrupted %d" % tuple(ticks))
    if not 0 < ticks[0] < ticks[2] or abs(ticks[1] - ticks[2]) > 1:
        fail("the restored UART counted %d character periods by 10 ms, the uninterrupted one %d"
             % (ticks[1], ticks[2]))
    if first + second != whole or not whole:
        fail("UART0 printed %r then %r, the uninterrupted run %r" % (first, second, whole))


CASES = {
    "dc4": case_dc4,
    "dc4-halt": case_dc4_halt,
    "input-file": case_input_file,
    "input-fifo": case_input_fifo,
    "input-pipe": case_input_pipe,
    "input-fifo-late": case_input_fifo_late,
    "input-fifo-silent": case_input_fifo_silent,
    "input-directory": case_input_directory,
    "input-fifo-debugger": case_input_fifo_debugger,
    "input-restore": case_input_restore,
    "input-restore-refused": case_input_restore_refused,
    "timer-restore": case_timer_restore,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--system", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="uart_runs_") as work:
        CASES[args.case](Runs(args, work))
    print("%s: passed" % args.case)


if __name__ == "__main__":
    main()
