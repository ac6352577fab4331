#!/usr/bin/env python3
"""Runs of the guest programs and the checks on their output.

  guest_runs.py no-traps --objdump OBJDUMP --elf ELF
      The program holds no ecall and no ebreak.
  guest_runs.py qemu --qemu QEMU --elf ELF (--host PROGRAM | --expect LINE ...) [--status N]
      Runs ELF on QEMU's virt machine with semihosting until the last expected line has appeared
      (the host program's output, or the given lines). With --status, QEMU must then end by the
      program's exit with that status; otherwise it is stopped.
  guest_runs.py board --system TOLVEX_SYSTEM --nm NM --dir GUEST_DIR [--host CRC_HOST] [--sample ELF]
                [--objdump OBJDUMP] CASE
      Runs a program on the board with tolvex_system and checks its UART0 output file, its
      semihosting text on standard output, its exit status and, for some cases, memory dumps
      (compared with cmp), load warnings or the instruction count. The console cases run with
      standard input a FIFO held open.
"""

import argparse
import json
import os
import random
import re
import selectors
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

CORE = "IoT_Halvane_48.css.cluster.cpu0"
# --dump names instances below the top component.
DUMP_CORE = "css.cluster.cpu0"
TERMINALS = ["css.terminal_0", "css.terminal_1"] + ["soc.terminal_%d" % i for i in range(2, 6)]
RUN_TIMEOUT = 100
QEMU_EXIT_GRACE = 20


def terminal_settings():
    """The terminals launch nothing, print nothing and take ports from the system."""
    settings = []
    for terminal in TERMINALS:
        settings += ["-C", terminal + ".start_telnet=0", "-C", terminal + ".quiet=1", "-C", terminal + ".start_port=0"]
    return settings


def windowless_environment(**changes):
    """The environment without a display, so that the board opens no window; `changes` are added."""
    environment = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        environment.pop(name, None)
    environment.update(changes)
    return environment


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def lines_of(text):
    return [line.rstrip("\r") for line in text.split("\n")]


def contains_block(haystack, block):
    """True when `block` appears in `haystack` as consecutive lines."""
    for start in range(len(haystack) - len(block) + 1):
        if haystack[start:start + len(block)] == block:
            return True
    return False


def host_lines(program):
    if not os.path.exists(program):
        fail("missing host program " + program)
    result = subprocess.run([program], capture_output=True, text=True, timeout=RUN_TIMEOUT)
    if result.returncode != 0:
        fail("host program %s exited with %d" % (program, result.returncode))
    lines = lines_of(result.stdout)
    while lines and lines[-1] == "":
        lines.pop()
    if not lines:
        fail("host program %s printed nothing" % program)
    return lines


# Trap instructions in objdump's listing.
def check_no_traps(args):
    listing = subprocess.run([args.objdump, "-d", args.elf], capture_output=True, text=True, check=True).stdout
    found = [line for line in listing.splitlines() if re.search(r"\t(ecall|ebreak|c\.ebreak)\b", line)]
    if found:
        fail("trap instructions in %s:\n%s" % (args.elf, "\n".join(found)))
    if "<stop_here>:" not in listing or "<other_start>:" not in listing:
        fail("stop_here or other_start missing from %s" % args.elf)
    print("no ecall or ebreak in %s" % args.elf)


def run_qemu(qemu, elf, expected, timeout, status):
    """QEMU's output lines up to and including the last expected line."""
    command = [qemu, "-M", "virt", "-bios", "none", "-nographic", "-semihosting", "-kernel", elf]
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, start_new_session=True)
    selector = selectors.DefaultSelector()
    selector.register(process.stdout, selectors.EVENT_READ)
    data = b""
    deadline = time.monotonic() + timeout
    last = expected[-1].encode()
    ended = False
    try:
        while True:
            lines = data.replace(b"\r", b"").split(b"\n")
            if last in lines[:-1]:
                break
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                fail("no line %r from QEMU within %ds; it printed:\n%s"
                     % (expected[-1], timeout, data.decode(errors="replace")))
            if not selector.select(remaining):
                continue
            chunk = os.read(process.stdout.fileno(), 65536)
            if not chunk:
                ended = True
                break
            data += chunk
        if status is not None:
            try:
                process.wait(timeout=QEMU_EXIT_GRACE)
            except subprocess.TimeoutExpired:
                fail("QEMU did not end within %ds of the last line" % QEMU_EXIT_GRACE)
            if process.returncode != status:
                fail("QEMU ended with status %d, expected %d" % (process.returncode, status))
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGTERM)
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        process.stdout.close()
    output = lines_of(data.decode(errors="replace"))
    if ended and expected[-1] not in output:
        fail("QEMU ended (status %s) before %r; it printed:\n%s"
             % (process.returncode, expected[-1], "\n".join(output)))
    return output[:output.index(expected[-1]) + 1]


def check_qemu(args):
    if args.host:
        expected = host_lines(args.host)
        output = run_qemu(args.qemu, args.elf, expected, args.timeout, args.status)
        if output != expected:
            fail("QEMU's output differs from the host build's:\n--- host\n%s\n--- qemu\n%s"
                 % ("\n".join(expected), "\n".join(output)))
    else:
        expected = args.expect
        output = run_qemu(args.qemu, args.elf, expected, args.timeout, args.status)
        if not contains_block(output, expected):
            fail("expected lines %r, QEMU printed:\n%s" % (expected, "\n".join(output)))
    print("QEMU printed the %d expected lines" % len(expected))


# The board.

def symbol(nm, elf, name):
    listing = subprocess.run([nm, elf], capture_output=True, text=True, check=True).stdout
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] == name:
            return int(parts[0], 16)
    fail("no symbol %s in %s" % (name, elf))


class Board:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.uart0 = os.path.join(work, "uart0.txt")

    def elf(self, name):
        path = name if os.path.isabs(name) else os.path.join(self.args.dir, name + ".elf")
        if not os.path.exists(path):
            fail("missing guest program " + path)
        return path

    def run(self, program, *options, instance=None, after_application=(), environment=None, echo=True):
        """Runs `program` (a guest program's name or an ELF's path), loaded with -a [INSTANCE=], without a
        display unless `environment` is given. `echo` False prints only the output's size."""
        application = self.elf(program) if instance is None else instance + "=" + self.elf(program)
        command = [self.args.system, "-a", application] + list(after_application)
        command += ["-C", "css.uart_0.out_file=" + self.uart0]
        command += terminal_settings()
        command += list(options)
        print("running: " + " ".join(command))
        try:
            result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                    timeout=RUN_TIMEOUT, env=environment or windowless_environment())
        except subprocess.TimeoutExpired as error:
            fail("tolvex_system did not end within %ds; standard output:\n%s" % (RUN_TIMEOUT, error.stdout))
        if echo:
            print("exit status %d\n--- standard output\n%s--- standard error\n%s" % (result.returncode, result.stdout,
                                                                                  result.stderr))
        else:
            print("exit status %d, %d bytes of standard output, %d of standard error"
                  % (result.returncode, len(result.stdout), len(result.stderr)))
        return result

    def start_on_fifo(self, program, *options):
        """Starts a program whose standard input is a FIFO; returns the process and the FIFO's
        writing end, held open so that the program waits for input."""
        fifo = os.path.join(self.work, "stdin.fifo")
        os.mkfifo(fifo)
        writer = os.open(fifo, os.O_RDWR)
        reader = os.open(fifo, os.O_RDONLY)
        command = [self.args.system, "-a", self.elf(program), "-C", "css.uart_0.out_file=" + self.uart0]
        command += terminal_settings()
        command += list(options)
        print("running: " + " ".join(command))
        process = subprocess.Popen(command, stdin=reader, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=windowless_environment())
        os.close(reader)
        return process, writer

    def uart_text(self):
        if not os.path.exists(self.uart0):
            return ""
        with open(self.uart0, "rb") as handle:
            return handle.read().decode(errors="replace")

    def dump(self, program, *options, **run_options):
        """Runs with a dump of the endless program's markers; returns the result and the four words."""
        markers = symbol(self.args.nm, self.elf(program), "markers")
        path = os.path.join(self.work, "markers.bin")
        result = self.run(program, "--dump", "%s=%s@0x%x,16" % (DUMP_CORE, path, markers), *options, **run_options)
        if not os.path.exists(path):
            fail("no memory dump written")
        with open(path, "rb") as handle:
            data = handle.read()
        if len(data) != 16:
            fail("memory dump of %d bytes, expected 16" % len(data))
        return result, struct.unpack("<4I", data)


def load_segments(path):
    """The loadable segments of an ELF32 file: (physical address, file bytes, memory size)."""
    with open(path, "rb") as handle:
        data = handle.read()
    (phoff,) = struct.unpack_from("<I", data, 28)
    entry_size, count = struct.unpack_from("<HH", data, 42)
    segments = []
    for index in range(count):
        kind, offset, _, paddr, file_size, memory_size, _, _ = struct.unpack_from("<8I", data, phoff + index * entry_size)
        if kind == 1 and memory_size > 0:
            segments.append((paddr, data[offset:offset + file_size], memory_size))
    return segments


def write_elf(path, address, data, memory_size):
    """An ELF32 RISC-V executable of one segment: `data` at `address`, zeros up to `memory_size`."""
    header = struct.pack("<16sHHIIIIIHHHHHH", b"\x7fELF\x01\x01\x01", 2, 243, 1, address, 52, 0, 0, 52, 32, 1, 0,
                         0, 0)
    segment = struct.pack("<8I", 1, 0x100, address, address, len(data), memory_size, 7, 4)
    with open(path, "wb") as handle:
        handle.write((header + segment).ljust(0x100, b"\0") + data)


def expect_same_files(got, expected):
    if not os.path.exists(got):
        fail("no memory dump %s written" % got)
    result = subprocess.run(["cmp", got, expected], capture_output=True, text=True)
    if result.returncode != 0:
        fail("memory dump %s differs from %s: %s" % (got, expected, result.stdout.strip()))


def expect_status(result, status):
    if result.returncode != status:
        fail("exit status %d, expected %d" % (result.returncode, status))


def expect_lines(result, lines):
    if not contains_block(lines_of(result.stdout), lines):
        fail("standard output lacks the lines:\n%s" % "\n".join(lines))


def instruction_count(result):
    """The core's instruction count from the --stat block."""
    match = re.search(re.escape(CORE) + r"\s*:.*\(\s*(\d+) Inst\)", result.stdout)
    if match is None:
        fail("no instruction count for %s in the statistics" % CORE)
    return int(match.group(1))


def simulated_time(result):
    """The simulated time from the --stat block, in seconds."""
    match = re.search(r"^Simulated time\s*: (\d+\.\d+)s$", result.stdout, re.MULTILINE)
    if match is None:
        fail("no simulated time in the statistics")
    return float(match.group(1))


# Enough for every program here; a hang ends at this limit instead of the test's timeout.
SAFETY_LIMIT = "200000000"


def case_hello(board):
    result = board.run("hello", "--cyclelimit", SAFETY_LIMIT)
    expect_lines(result, ["Hello from semihosting"])
    if board.uart_text() != "Hello from UART0\n":
        fail("UART0 output file holds %r" % board.uart_text())
    expect_status(result, 3)


def case_hello_vexi_server(board):
    """With the debug-interface server on and no debugger, semihosting output appears once, as without it."""
    plain = board.run("hello", "--cyclelimit", SAFETY_LIMIT)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    port = listener.getsockname()[1]
    listener.close()
    served = board.run("hello", "-S", "-R", "--cyclelimit", SAFETY_LIMIT,
                       "-C", "REMOTE_CONNECTION.VEXIServer.listen_address=127.0.0.1",
                       "-C", "REMOTE_CONNECTION.VEXIServer.port=%d" % port,
                       "-C", "REMOTE_CONNECTION.VEXIServer.range=20")
    expect_status(served, 3)
    def shown(text):
        return [line for line in lines_of(text) if line and "VEXI Debug Server" not in line]
    if shown(served.stdout) != shown(plain.stdout):
        fail("with -S standard output is %r, without it %r" % (served.stdout, plain.stdout))
    if served.stdout.count("Hello from semihosting") != 1:
        fail("the semihosting line appears %d times" % served.stdout.count("Hello from semihosting"))


def case_sample(board):
    """The sample program scripts/run.sh runs: greetings on UART0 and through semihosting, the real-time
    clock's date, a computation timed by the generic timer, status 0."""
    if not board.args.sample:
        fail("no --sample program given")
    result = board.run(board.args.sample, "--cyclelimit", SAFETY_LIMIT)
    expect_status(result, 0)
    expect_lines(result, ["Hello from core 0, through semihosting."])
    date = re.search(r"^Real-time clock: (\d{4})-\d\d-\d\d \d\d:\d\d:\d\d UTC$", result.stdout, re.M)
    if date is None or int(date.group(1)) < 2024:
        fail("no real-time clock line with this year's date")
    timed = re.search(r"^2262 primes below 20000 in (\d+) timer counts", result.stdout, re.M)
    if timed is None or int(timed.group(1)) == 0:
        fail("no timed computation line with a count")
    expected = "Hello from the IoT_Halvane_48 board, on UART0.\nGoodbye from UART0.\n"
    if board.uart_text() != expected:
        fail("UART0 output file holds %r" % board.uart_text())


WINDOW_WARNING = ":: Visualisation setup failed - the model will run with the Visualisation window disabled"


def unused_display():
    """An X display name that no server on this host answers."""
    for number in range(99, 1000):
        if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists("/tmp/.X%d-lock" % number):
            return ":%d" % number
    fail("no free X display number")


def case_headless(board):
    """Without a working display the board runs as with its window disabled: the same status and guest
    output, and one warning line; none when the window is disabled by its parameter."""
    if not board.args.sample:
        fail("no --sample program given")
    rows = (("DISPLAY unset", windowless_environment(), (), 1),
            ("DISPLAY without a server", windowless_environment(DISPLAY=unused_display()), (), 1),
            ("disable_visualisation=1", None, ("-C", "IoT_Halvane_48.disable_visualisation=1"), 0))
    for name, environment, options, warnings in rows:
        result = board.run(board.args.sample, "--cyclelimit", SAFETY_LIMIT, *options, environment=environment)
        expect_status(result, 0)
        expect_lines(result, ["Hello from core 0, through semihosting."])
        expected = "Hello from the IoT_Halvane_48 board, on UART0.\nGoodbye from UART0.\n"
        if board.uart_text() != expected:
            fail("%s: UART0 output file holds %r" % (name, board.uart_text()))
        lines = [line for line in (result.stdout + result.stderr).splitlines() if "Visualisation" in line]
        wanted = ["Warning: IoT_Halvane_48: visDashboard" + WINDOW_WARNING] * warnings
        if lines != wanted:
            fail("%s: window lines %r, expected %r" % (name, lines, wanted))
        os.remove(board.uart0)


SKIPPED = 77
WINDOW_TITLE = "Tessaline - Halvane-48 VDISP"


def start_xvfb():
    """An Xvfb server on a display it picks itself: (process, display name). It does not reset when its
    last client leaves: while it resets it refuses connections."""
    reader, writer = os.pipe()
    process = subprocess.Popen([shutil.which("Xvfb"), "-displayfd", str(writer), "-screen", "0", "1280x1024x24",
                                "-nolisten", "tcp", "-noreset"], pass_fds=(writer,), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(writer)
    selector = selectors.DefaultSelector()
    selector.register(reader, selectors.EVENT_READ)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        chunk = os.read(reader, 64) if remaining > 0 and selector.select(remaining) else b""
        if not chunk:
            process.kill()
            process.wait()
            os.close(reader)
            fail("Xvfb named no display")
        number += chunk
    os.close(reader)
    return process, ":" + number.decode().strip()


def window_geometry(display, timeout):
    """The size of the board's shown window on `display` ("963x600"), once it is there."""
    environment = windowless_environment(DISPLAY=display)
    deadline = time.monotonic() + timeout
    geometry = ""
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % WINDOW_TITLE],
                               capture_output=True, text=True, env=environment)
        for window in found.stdout.split():
            shown = subprocess.run(["xdotool", "getwindowgeometry", window], capture_output=True, text=True,
                                   env=environment).stdout
            size = re.search(r"Geometry: (\d+x\d+)", shown)
            if size:
                geometry = size.group(1)
                if geometry == "963x600":
                    return geometry
        time.sleep(0.2)
    fail("no shown window %r of 963x600 within %ds (last size %r)" % (WINDOW_TITLE, timeout, geometry))


def case_window(board):
    """With a display the board opens its window, 963 x 600 under its title, prints no warning about
    it, and SIGINT still ends the run with status 0. Skipped without Xvfb or xdotool."""
    missing = [tool for tool in ("Xvfb", "xdotool") if shutil.which(tool) is None]
    if missing:
        print("skipped: %s not installed" % " and ".join(missing))
        sys.exit(SKIPPED)
    xvfb, display = start_xvfb()
    out_path = os.path.join(board.work, "window.out")
    try:
        with open(out_path, "wb") as out:
            command = [board.args.system, "-a", board.elf("endless"), "-C", "css.uart_0.out_file=" + board.uart0]
            command += terminal_settings()
            print("running on %s: %s" % (display, " ".join(command)))
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                       env=windowless_environment(DISPLAY=display))
            try:
                window_geometry(display, 30)
                process.send_signal(signal.SIGINT)
                process.wait(timeout=STOP_WAIT)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
    finally:
        xvfb.terminate()
        xvfb.wait()
    with open(out_path, "rb") as handle:
        output = handle.read().decode(errors="replace")
    print(output)
    if process.returncode != 0:
        fail("status %d after SIGINT, expected 0" % process.returncode)
    if "Visualisation" in output:
        fail("a window line in the output")


def case_crc(board):
    result = board.run("crc", "--cyclelimit", SAFETY_LIMIT)
    expect_lines(result, host_lines(board.args.host))
    expect_status(result, 0)


def case_timer(board):
    result = board.run("timer", "--cyclelimit", SAFETY_LIMIT)
    expect_lines(result, ["timer: 10 ticks, 10 wakeups, 0 strays", "timer: counter advanced enough",
                          "timer: counter advanced in time"])
    if board.uart_text() != "timer: 10 ticks\n":
        fail("UART0 output file holds %r" % board.uart_text())
    expect_status(result, 0)


# Timer interrupts on time whatever the quantum: at interrupt entry the count is at most this many of
# the timer's ticks past the compare, and 20 periods armed from each entry take 20 periods within a
# tick per period. With the default minimum synchronisation latency (100 ticks, 100 counts of the
# generic timer) a device's event that close to the start of a run may wait that long.
TIMING_QUANTA = (1000, 10000, 100000)
TIMING_LATE = 3
TIMING_DEFAULT_LATENCY = 100
TIMING_PERIOD = 2000
TIMING_PERIODS = 20


def timing_lines(result):
    shots = {}
    took = {}
    for line in lines_of(result.stdout):
        match = re.fullmatch(r"timing: (\w+) (wfi|busy) (\d+) late (-?\d+) (-?\d+)", line)
        if match:
            shots[(match.group(1), match.group(2), int(match.group(3)))] = (int(match.group(4)), int(match.group(5)))
        match = re.fullmatch(r"timing: (\w+) periodic (\d+) took (\d+)", line)
        if match:
            took[match.group(1)] = (int(match.group(2)), int(match.group(3)))
    return shots, took


def case_timing(board):
    for quantum in TIMING_QUANTA:
        for latency in (0, None):
            options = ["-Q", str(quantum)] + (["-M", str(latency)] if latency is not None else [])
            result = board.run("timing", *(options + ["--cyclelimit", SAFETY_LIMIT]))
            expect_status(result, 0)
            shots, took = timing_lines(result)
            for timer in ("mtimer", "generic"):
                late = TIMING_DEFAULT_LATENCY if timer == "generic" and latency is None else TIMING_LATE
                for mode in ("wfi", "busy"):
                    for delay in (500, 5000, 10000):
                        where = "%s, %s %s delay %d" % (" ".join(options), timer, mode, delay)
                        if (timer, mode, delay) not in shots:
                            fail(where + ": no line")
                        least, most = shots[(timer, mode, delay)]
                        if least < 0 or most > late:
                            fail("%s: entry %d to %d ticks after the compare, expected 0 to %d" %
                                 (where, least, most, late))
                if timer not in took:
                    fail("%s, %s: no periodic line" % (" ".join(options), timer))
                period, total = took[timer]
                per_period = 1 if late == TIMING_LATE else late
                if period != TIMING_PERIOD or not 0 <= total - TIMING_PERIODS * period <= TIMING_PERIODS * per_period:
                    fail("%s, %s: %d periods of %d took %d" % (" ".join(options), timer, TIMING_PERIODS, period,
                                                               total))


# A device's interrupt just after a private-timer tick, the tick at 0, 20, 50 and 80 % of the quantum
# (irqphase.c): with the default minimum synchronisation latency (100 ticks, 100 counts) each frame
# interrupt is taken within it of its compare, whatever the quantum; on time with -M 0. The entry
# reads the counter in its second instruction, hence the count or two beyond.
IRQPHASE_PHASES = (0, 2000, 5000, 8000, 20000, 50000, 80000)
IRQPHASE_TICKS = 8
IRQPHASE_ENTRY = 3


def irqphase_lines(text):
    found = {}
    for line in lines_of(text):
        match = re.fullmatch(r"irqphase: (wfi|busy) phase (\d+) late (-?\d+) (-?\d+) frames (\d+) ticks (\d+)", line)
        if match:
            found[(match.group(1), int(match.group(2)))] = tuple(int(match.group(i)) for i in range(3, 7))
    return found


def check_irqphase(text, latency, where):
    found = irqphase_lines(text)
    for mode in ("wfi", "busy"):
        for phase in IRQPHASE_PHASES:
            what = "%s, %s phase %d" % (where, mode, phase)
            if (mode, phase) not in found:
                fail(what + ": no line")
            least, most, frames, ticks = found[(mode, phase)]
            if (frames, ticks) != (IRQPHASE_TICKS, IRQPHASE_TICKS):
                fail("%s: %d frames and %d ticks, expected %d of each" % (what, frames, ticks, IRQPHASE_TICKS))
            if least < 0 or most > latency + IRQPHASE_ENTRY:
                fail("%s: frame interrupts %d to %d counts after the compare, expected 0 to %d" %
                     (what, least, most, latency + IRQPHASE_ENTRY))


def case_irqphase(board):
    for quantum in (10000, 100000):
        for latency in (None, 0):
            options = ["-Q", str(quantum)] + (["-M", str(latency)] if latency is not None else [])
            result = board.run("irqphase", *(options + ["--cyclelimit", SAFETY_LIMIT]))
            expect_status(result, 0)
            check_irqphase(result.stdout, TIMING_DEFAULT_LATENCY if latency is None else 0, " ".join(options))


# Frame 0 switched on after its compare point has passed (lateenable.c): the compare value 1000 counts
# behind, the timer value 0 and -500, each written while the frame is off. Every shot's interrupt is
# taken within the minimum synchronisation latency of the enabling write, plus the instructions between
# the count's read and the entry's.
LATE_ENABLE_CASES = ("cval-past", "tval-zero", "tval-negative")
LATE_ENABLE_SHOTS = 4
LATE_ENABLE_ENTRY = 5


def case_late_enable(board):
    for quantum in (10000, 100000):
        for latency in (None, 0):
            options = ["-Q", str(quantum)] + (["-M", str(latency)] if latency is not None else [])
            result = board.run("lateenable", *(options + ["--cyclelimit", SAFETY_LIMIT]))
            expect_status(result, 0)
            bound = (TIMING_DEFAULT_LATENCY if latency is None else 0) + LATE_ENABLE_ENTRY
            found = {}
            for line in lines_of(result.stdout):
                match = re.fullmatch(r"lateenable: ([\w-]+) (wfi|busy) late (-?\d+) (-?\d+) taken (\d+) of (\d+)", line)
                if match:
                    found[(match.group(1), match.group(2))] = tuple(int(match.group(i)) for i in range(3, 7))
            for case in LATE_ENABLE_CASES:
                for mode in ("wfi", "busy"):
                    what = "%s, %s %s" % (" ".join(options), case, mode)
                    if (case, mode) not in found:
                        fail(what + ": no line")
                    least, most, taken, shots = found[(case, mode)]
                    if taken != shots or shots != LATE_ENABLE_SHOTS:
                        fail("%s: %d of %d interrupts taken" % (what, taken, shots))
                    if least < 0 or most > bound:
                        fail("%s: interrupts %d to %d counts after the enabling write, expected 0 to %d" %
                             (what, least, most, bound))


def case_simclock(board):
    """clock() measures simulated time: over 0.1 s of the system counter, spinning and asleep, its
    difference is the counter's within a few microseconds (the calls' own time), in every run."""
    result = board.run("simclock", "--cyclelimit", SAFETY_LIMIT)
    expect_status(result, 0)
    spans = {}
    for line in lines_of(result.stdout):
        match = re.fullmatch(r"simclock: (spin|wfi) counter (\d+) clock (-?\d+) per second (\d+)", line)
        if match:
            spans[match.group(1)] = (int(match.group(2)) / 1e8, int(match.group(3)) / int(match.group(4)))
    for mode in ("spin", "wfi"):
        if mode not in spans:
            fail("no %s line" % mode)
        counted, clocked = spans[mode]
        if not 0.1 <= counted < 0.1001 or abs(clocked - counted) > 2e-5:
            fail("%s: %.6fs of the counter, %.6fs by clock()" % (mode, counted, clocked))
# A quantum that is no multiple of either hart's loop: the harts' turns end at changing places inside
# each other's reservations.
LRSC_OPTIONS = ["-Q", "997"]


def case_lrsc(board):
    """Two harts contend for one counter: store-conditionals fail when the other hart's store took the
    reservation, and the count still comes out exact."""
    result = board.run("lrsc", "--cyclelimit", SAFETY_LIMIT, *LRSC_OPTIONS)
    expect_lines(result, ["lrsc: hart 0 wakes hart 1"])
    expect_lines(result, ["lrsc: counter 20000"])
    match = re.search(r"^lrsc: retries (\d+) (\d+)$", result.stdout, re.M)
    if match is None:
        fail("no retry counts in the output")
    retries = [int(match.group(1)), int(match.group(2))]
    if min(retries) == 0:
        fail("store-conditionals failed %d and %d times: the harts did not contend" % tuple(retries))
    expect_status(result, 0)


def case_cyclelimit(board):
    result = board.run("endless", "--cyclelimit", "1000", "--stat")
    expect_status(result, 0)
    count = instruction_count(result)
    if count != 1000:
        fail("instruction count %d after --cyclelimit 1000" % count)


INST_LINE = re.compile(r"^(\S+)\.INST: PC: 0x([0-9a-f]+) OPCODE: 0x([0-9a-f]+) SIZE: 0x([0-9a-f]+) "
                       r"NEXT_PC: 0x([0-9a-f]+)$")
# Mnemonics after which execution need not go on at the next instruction.
CONTROL_TRANSFERS = re.compile(r"^(c\.)?(j|jal|jr|jalr|ret|b[a-z]*|ecall|ebreak|mret|wfi)$")


def disassembly(objdump, elf):
    """Address -> (instruction bits, size, mnemonic) from objdump's listing."""
    listing = subprocess.run([objdump, "-d", elf], capture_output=True, text=True, check=True).stdout
    instructions = {}
    for line in listing.splitlines():
        match = re.match(r"^\s*([0-9a-f]+):\s+([0-9a-f]{4}|[0-9a-f]{8})\s+(\S+)", line)
        if match:
            instructions[int(match.group(1), 16)] = (int(match.group(2), 16), len(match.group(2)) // 2,
                                                     match.group(3))
    return instructions


def case_inst_bypass(board):
    """With the trace bypass on, cpu0's "INST" lines follow the program from its entry as objdump lists it."""
    if not board.args.objdump:
        fail("the inst-bypass case needs --objdump")
    elf = board.elf("hello")
    entry = struct.unpack_from("<I", open(elf, "rb").read(), 24)[0]
    code = disassembly(board.args.objdump, elf)
    os.environ["QZ_TRACE_BYPASS"] = "1"
    try:
        result = board.run("hello", "--cyclelimit", "50")
    finally:
        del os.environ["QZ_TRACE_BYPASS"]
    expect_status(result, 0)
    events = []
    for line in lines_of(result.stderr):
        match = INST_LINE.match(line)
        if match and match.group(1).endswith("cpu0"):
            events.append(tuple(int(match.group(i), 16) for i in range(2, 6)))
    if len(events) != 50:
        fail("%d INST lines of cpu0, expected 50" % len(events))
    if events[0][0] != entry:
        fail("the first INST line is at 0x%x, the entry is 0x%x" % (events[0][0], entry))
    for i, (pc, opcode, size, next_pc) in enumerate(events):
        if pc not in code:
            fail("INST line %d at 0x%x: no instruction there in the listing" % (i, pc))
        bits, length, mnemonic = code[pc]
        if (opcode, size) != (bits, length):
            fail("INST line %d at 0x%x: opcode 0x%x size %d, the listing has 0x%x size %d (%s)"
                 % (i, pc, opcode, size, bits, length, mnemonic))
        if i + 1 < len(events) and events[i + 1][0] != next_pc:
            fail("INST line %d names 0x%x next, line %d is at 0x%x" % (i, next_pc, i + 1, events[i + 1][0]))
        if not CONTROL_TRANSFERS.match(mnemonic) and next_pc != pc + size:
            fail("INST line %d (%s at 0x%x) goes on at 0x%x" % (i, mnemonic, pc, next_pc))
    print("50 INST lines follow the listing from 0x%x" % entry)


def case_break(board):
    stop_here = symbol(board.args.nm, board.elf("endless"), "stop_here")
    result, (magic, loops, stops, other) = board.dump("endless", "-b", "%s=0x%x" % (CORE, stop_here),
                                                      "--cyclelimit", "1000000", "--stat")
    # Stopped on the first call: the first 50 iterations done, stop_here not yet run.
    if (magic, loops, stops, other) != (0x600D0001, 50, 0, 0):
        fail("markers %#x %d %d %d, expected 0x600d0001 50 0 0" % (magic, loops, stops, other))
    if instruction_count(result) >= 1000000:
        fail("the run went to the cycle limit instead of stopping at stop_here")


def case_start(board):
    other_start = symbol(board.args.nm, board.elf("endless"), "other_start")
    result, (magic, loops, stops, other) = board.dump("endless", "--start", "%s=0x%x" % (CORE, other_start),
                                                      "--cyclelimit", "10000")
    expect_status(result, 0)
    if magic != 0x600D0002 or loops != 0 or stops != 0 or other == 0:
        fail("markers %#x %d %d %d: main ran, or other_start did not" % (magic, loops, stops, other))


def case_dump_names(board):
    """--dump and --data take the instance name that --list-instances prints as well as the name
    under the top: data loaded through one name reads back through both."""
    listing = board.run("endless", "--list-instances", echo=False)
    if not re.search(r"^# Instance +\d+: %s " % re.escape(CORE), listing.stdout, re.MULTILINE):
        fail("the listing does not name %s" % CORE)
    data = os.path.join(board.work, "data.bin")
    with open(data, "wb") as handle:
        handle.write(bytes(range(0x40, 0x50)))
    address = 0x80300000
    dumps = {name: os.path.join(board.work, "dump%d.bin" % i) for i, name in enumerate((CORE, DUMP_CORE))}
    options = ["--data", "%s=%s@0x%x" % (CORE, data, address), "--cyclelimit", "1000"]
    for name, path in dumps.items():
        options += ["--dump", "%s=%s@0x%x,16" % (name, path, address)]
    result = board.run("endless", *options)
    if "not found" in result.stdout + result.stderr:
        fail("an instance name was not found")
    for name, path in dumps.items():
        if not os.path.exists(path):
            fail("no dump through %s" % name)
        with open(path, "rb") as handle:
            if handle.read() != bytes(range(0x40, 0x50)):
                fail("the dump through %s does not hold the loaded data" % name)


def step_lines(result):
    return [line for line in lines_of(result.stdout) if line.startswith("step ")]


def same_steps(resumed, whole):
    """Equal step lines, but for the system counter: its checkpoint keeps whole counts, so a count
    read after the restore may be one off."""
    if len(resumed) != len(whole):
        return False
    for mine, theirs in zip(resumed, whole):
        a, b = mine.rsplit(" counter ", 1), theirs.rsplit(" counter ", 1)
        if a[0] != b[0] or len(a) != 2 or len(b) != 2 or abs(int(a[1]) - int(b[1])) > 1:
            print("resumed: %s\nwhole:   %s" % (mine, theirs))
            return False
    return True


def case_resume(board):
    """A run saved part-way and restored in a new process ends as the uninterrupted run."""
    whole = board.run("resume", "--cyclelimit", SAFETY_LIMIT, "--stat")
    whole_steps, whole_uart = step_lines(whole), board.uart_text()
    if len(whole_steps) != 24 or whole.returncode == 0:
        fail("the uninterrupted run printed %d steps and ended with %d" % (len(whole_steps), whole.returncode))

    saved = os.path.join(board.work, "saved")
    os.mkdir(saved)
    first = board.run("resume", "--simlimit", "0.003", "--save", saved, "--stat")
    expect_status(first, 0)
    first_steps, first_uart = step_lines(first), board.uart_text()
    if not 0 < len(first_steps) < len(whole_steps):
        fail("the saved run printed %d of %d steps: not saved part-way" % (len(first_steps), len(whole_steps)))
    cluster_files = [name for name in os.listdir(saved) if name.endswith(".cluster-cluster")]
    if len(cluster_files) != 1:
        fail("no single checkpoint stream of the cluster among %s" % sorted(os.listdir(saved)))

    second = board.run("resume", "--restore", saved, "--cyclelimit", SAFETY_LIMIT, "--stat")
    expect_status(second, whole.returncode)
    # Each run's statistics tell of that run alone: the two parts add up to the whole.
    counts = [instruction_count(result) for result in (first, second, whole)]
    if counts[0] + counts[1] != counts[2]:
        fail("instructions %d saved and %d restored, %d uninterrupted" % tuple(counts))
    times = [simulated_time(result) for result in (first, second, whole)]
    if abs(times[0] + times[1] - times[2]) > 1e-5:
        fail("simulated time %.6fs saved and %.6fs restored, %.6fs uninterrupted" % tuple(times))
    if not same_steps(first_steps + step_lines(second), whole_steps):
        fail("the saved and the restored run together printed other steps than the uninterrupted run")
    if first_uart + board.uart_text() != whole_uart:
        fail("UART0 printed %r then %r, the uninterrupted run %r" % (first_uart, board.uart_text(), whole_uart))

    # Without the cluster's streams the cluster warns and keeps the state of the fresh load.
    prefix = cluster_files[0][:-len("-cluster")]
    for name in os.listdir(saved):
        if name.startswith(prefix + "-"):
            os.remove(os.path.join(saved, name))
    fresh = board.run("resume", "--restore", saved, "--cyclelimit", SAFETY_LIMIT)
    warning = "Target %s checkpoint did not restore correctly." % prefix
    if warning not in fresh.stdout + fresh.stderr:
        fail("no warning %r" % warning)
    if step_lines(fresh)[:len(first_steps)] != first_steps or fresh.returncode == 0:
        fail("without the cluster's streams the program did not start afresh")


README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "cores", "README.md")
TOP = "IoT_Halvane_48"


def readme_checkpoint_lists():
    """The three lists of the cores' README: restored from own streams, back at reset values, not named (containers)."""
    with open(README) as handle:
        text = handle.read()
    lists = []
    for start, end in (("Restored from streams of their own:", "- Back at their reset values"),
                       ("- Back at their reset values", "- Not named:"), ("- Not named:", "\n\n")):
        begin = text.index(start)
        lists.append(set(re.findall(r"`([A-Za-z0-9_.]+)`", text[begin:text.index(end, begin + len(start))])))
    return lists


def case_checkpoint_list(board):
    """The README's lists of what a checkpoint holds match the board: every instance is in exactly one,
    those restored from their own streams are the ones a save writes, and the save says nothing of
    the others."""
    own, reset, nothing = readme_checkpoint_lists()
    listing = board.run("hello", "--list-instances", echo=False)
    instances = set(re.findall(r"^# Instance +\d+: %s\.(\S+)" % TOP, listing.stdout, re.MULTILINE))
    cores = {"css.cluster.cpu%d" % i for i in range(4)}
    if not cores <= instances or len(instances) < 40:
        fail("the instance listing holds %d instances: %s" % (len(instances), sorted(instances)))
    for first, second in ((own, reset), (own, nothing), (reset, nothing)):
        if first & second:
            fail("named in two of the README's lists: %s" % sorted(first & second))
    listed = own | reset | nothing
    if listed != instances - cores:
        fail("instances the README does not list: %s; listed but not on the board: %s"
             % (sorted(instances - cores - listed), sorted(listed - instances)))
    saved = os.path.join(board.work, "saved")
    os.mkdir(saved)
    result = board.run("hello", "--save", saved)
    expect_status(result, 3)
    if "serialization" in result.stdout + result.stderr:
        fail("the save spoke of a component's serialization")
    written = {name.rsplit("-", 1)[0] for name in os.listdir(saved) if name.startswith(TOP + ".")}
    written = {name[len(TOP) + 1:] for name in written}
    if written != own:
        fail("the save wrote streams of %s, the README names %s" % (sorted(written), sorted(own)))
    # The save and the restore each name, once and in one line, the instances that come back at reset.
    restored = board.run("hello", "--restore", saved, "--cyclelimit", "100000")
    for what, run in (("save", result), ("restore", restored)):
        lines = [line for line in (run.stdout + run.stderr).splitlines() if AT_RESET in line]
        if len(lines) != 1:
            fail("the %s printed %d lines naming the instances at reset" % (what, len(lines)))
        if not lines[0].startswith("Info: checkpoint: ") or "Warning: checkpoint" in run.stdout + run.stderr:
            fail("the %s named the instances at reset as %r" % (what, lines[0][:40]))
        named = {name[len(TOP) + 1:] for name in lines[0].split(AT_RESET, 1)[1].strip().split(", ")}
        if named != reset:
            fail("the %s named at reset %s; the README: %s; missing %s, more %s"
                 % (what, sorted(named), sorted(reset), sorted(reset - named), sorted(named - reset)))


AT_RESET = "Instances a checkpoint brings back at their reset values (they keep no checkpoint):"
def edit_json(path, change):
    """Applies `change` to the JSON document in the file and writes it back."""
    with open(path) as handle:
        document = json.load(handle)
    change(document)
    with open(path, "w") as handle:
        json.dump(document, handle)


def uart_part(part, name, value):
    def change(document):
        document[part][name] = value
    return change


def scheduler_field(name, value):
    def change(document):
        document["scx::Scheduler"][0][name] = value
    return change


def more_regions(document):
    used = {region["base"] for region in document["regions"]}
    base = 0x7000000
    while len(document["regions"]) < 100000:
        base += 4096
        if base not in used:
            document["regions"].append({"base": base, "size": 4096})


def last_region_size(size):
    def change(document):
        document["regions"][-1]["size"] = size
    return change


def last_region_base(base):
    def change(document):
        document["regions"][-1]["base"] = base
    return change


def core_field(name, value):
    def change(document):
        document[name] = value
    return change


# Damaged checkpoints: (row, target's file prefix, what is done to its stream). The edit is a function of
# the JSON document, or "remove" or "cut" (the first 10 bytes kept) for a file.
DRAM = "IoT_Halvane_48.board.dram"
UART0 = "IoT_Halvane_48.css.uart_0"
CLUSTER = "IoT_Halvane_48.css.cluster"
ENGINE = "SIMULATIONENGINE"
DAMAGES = [
    ("dram region of 2^40 bytes", DRAM, "root", last_region_size(1 << 40)),
    ("dram region whose end wraps", DRAM, "root", last_region_base((1 << 64) - 4096)),
    ("dram region past the memory's size", DRAM, "root", last_region_base(1 << 40)),
    ("cpu0 ahead 2^63-1", CLUSTER, "cpu0", core_field("ahead", (1 << 63) - 1)),
    ("uart0 line_buffer of 100000", UART0, "root", uart_part("trace", "line_buffer", "x" * 100000)),
    ("uart0 prompt of 5000", UART0, "root", uart_part("input", "prompt", "p" * 5000)),
    ("dram with 100000 regions", DRAM, "root", more_regions),
    ("dram data cut to 10 bytes", DRAM, "data", "cut"),
    ("dram data removed", DRAM, "data", "remove"),
    ("uart0 cr 2^63", UART0, "root", uart_part("registers", "cr", 1 << 63)),
    ("uart0 stream removed", UART0, "root", "remove"),
    ("uart0 word_len 99", UART0, "root", uart_part("internal", "word_len", 99)),
    ("uart0 timer x", UART0, "root", uart_part("internal", "timer", "x")),
    ("engine latency -5", ENGINE, "root", scheduler_field("min_sync_latency", -5)),
    ("engine latency 2^64-1", ENGINE, "root", scheduler_field("min_sync_latency", (1 << 64) - 1)),
    ("engine quantum 2^64-1", ENGINE, "root", scheduler_field("global_quantum", (1 << 64) - 1)),
]


def case_resume_damaged(board):
    """A target whose checkpoint is damaged restores nothing. With the cores' streams whole, as a user
    has it, the cores resume the saved run around the fresh target; with the cluster's streams gone too,
    the program starts afresh and ends as a fresh run, and a damaged memory holds what the load put there."""
    whole = board.run("resume", "--cyclelimit", SAFETY_LIMIT)
    whole_steps, whole_uart = step_lines(whole), board.uart_text()
    saved = os.path.join(board.work, "saved")
    os.mkdir(saved)
    first = board.run("resume", "--simlimit", "0.003", "--save", saved)
    expect_status(first, 0)
    first_steps, first_uart = step_lines(first), board.uart_text()
    for prefix in (DRAM, UART0):
        if not os.path.exists(os.path.join(saved, prefix + "-root")):
            fail("no checkpoint stream %s-root among %s" % (prefix, sorted(os.listdir(saved))))

    # The unchanged checkpoint restores and resumes; so does one whose UART holds no reader's position
    # (saved before it was kept).
    for row in ("unchanged", "uart0 without input"):
        restored = saved
        if row != "unchanged":
            restored = os.path.join(board.work, "without_input")
            shutil.copytree(saved, restored)
            edit_json(os.path.join(restored, UART0 + "-root"), lambda document: document.pop("input"))
        resumed = board.run("resume", "--restore", restored, "--cyclelimit", SAFETY_LIMIT)
        if "did not restore correctly" in resumed.stdout + resumed.stderr:
            fail("%s: the checkpoint did not restore" % row)
        expect_status(resumed, whole.returncode)
        if not same_steps(first_steps + step_lines(resumed), whole_steps) or \
                first_uart + board.uart_text() != whole_uart:
            fail("%s: the checkpoint did not resume the saved run" % row)

    # As a user has it: the mid-run checkpoint whole but for one file cut short, as an interrupted copy
    # leaves it; the engine's, whose values the command line gives again. The cut stream restores
    # nothing and says so once; every other target restores and the cores resume the saved run.
    cut = os.path.join(board.work, "cut")
    shutil.copytree(saved, cut)
    path = os.path.join(cut, ENGINE + "-root")
    with open(path, "r+b") as handle:
        handle.truncate(os.path.getsize(path) // 2)
    warning = "Simulation engine checkpoint did not restore correctly."
    as_saved = board.run("resume", "--restore", cut, "--cyclelimit", SAFETY_LIMIT, echo=False)
    output = as_saved.stdout + as_saved.stderr
    if output.count(warning) != 1:
        fail("cut engine stream: not one warning %r in:\n%s" % (warning, output))
    if "did not restore correctly" in output.replace(warning, ""):
        fail("cut engine stream: another target did not restore:\n%s" % output)
    expect_status(as_saved, whole.returncode)
    if not same_steps(first_steps + step_lines(as_saved), whole_steps) or \
            first_uart + board.uart_text() != whole_uart:
        fail("cut engine stream: the cores did not resume the saved run:\n%s" % as_saved.stdout)

    # Where the table lies the saved run has stirred it; the load leaves it zero.
    table = symbol(board.args.nm, board.elf("resume"), "table")
    for row, prefix, stream, damage in DAMAGES:
        print("--- " + row)
        damaged = os.path.join(board.work, "damaged")
        shutil.rmtree(damaged, ignore_errors=True)
        shutil.copytree(saved, damaged)
        path = os.path.join(damaged, prefix + "-" + stream)
        if damage == "remove":
            os.remove(path)
        elif damage == "cut":
            with open(path, "r+b") as handle:
                handle.truncate(10)
        else:
            edit_json(path, damage)
        if prefix == ENGINE:
            warning = "Simulation engine checkpoint did not restore correctly."
        else:
            warning = "Target %s checkpoint did not restore correctly." % prefix
        if prefix == CLUSTER:
            early = board.run("resume", "--restore", damaged, "--cyclelimit", "1", echo=False)
            if warning not in early.stdout + early.stderr:
                fail("%s: no warning %r" % (row, warning))
            continue
        if prefix == DRAM:
            dump = os.path.join(board.work, "table.bin")
            early = board.run("resume", "--restore", damaged, "--cyclelimit", "1",
                              "--dump", "%s=%s@0x%x,4096" % (DUMP_CORE, dump, table), echo=False)
            if warning not in early.stdout + early.stderr:
                fail("%s: no warning %r" % (row, warning))
            with open(dump, "rb") as handle:
                if handle.read() != bytes(4096):
                    fail("%s: the memory holds restored data, not the loaded program's" % row)
        for name in os.listdir(damaged):
            if name.startswith("IoT_Halvane_48.css.cluster-"):
                os.remove(os.path.join(damaged, name))
        fresh = board.run("resume", "--restore", damaged, "--cyclelimit", SAFETY_LIMIT, echo=False)
        if warning not in fresh.stdout + fresh.stderr:
            fail("%s: no warning %r in:\n%s%s" % (row, warning, fresh.stdout, fresh.stderr))
        expect_status(fresh, whole.returncode)
        if not same_steps(step_lines(fresh), whole_steps) or board.uart_text() != whole_uart:
            fail("%s: the program did not end as a fresh run" % row)


def case_appbreak(board):
    # -a INST=FILE makes INST the instance of the -b after it.
    stop_here = symbol(board.args.nm, board.elf("endless"), "stop_here")
    result, markers = board.dump("endless", "--cyclelimit", "1000000", "--stat", instance=DUMP_CORE,
                                 after_application=["-b", "0x%x" % stop_here])
    if "not found" in result.stdout + result.stderr:
        fail("the breakpoint's instance was not found")
    if markers != (0x600D0001, 50, 0, 0):
        fail("markers %#x %d %d %d, expected 0x600d0001 50 0 0" % markers)
    if instruction_count(result) >= 1000000:
        fail("the run went to the cycle limit instead of stopping at stop_here")


def case_bigbss(board):
    segments = load_segments(board.elf("bigbss"))
    if not any(memory_size - len(data) >= 64 << 20 for _, data, memory_size in segments):
        fail("bigbss.elf has no segment with 64 MiB of zeros")
    dumps = []
    options = []
    for index, (address, data, memory_size) in enumerate(segments):
        got = os.path.join(board.work, "segment%d.bin" % index)
        expected = os.path.join(board.work, "expected%d.bin" % index)
        with open(expected, "wb") as handle:
            handle.write(data + bytes(memory_size - len(data)))
        options += ["--dump", "%s=%s@0x%x,%d" % (DUMP_CORE, got, address, memory_size)]
        dumps.append((got, expected))
    # What lies past the image keeps the memory's fill pattern: the zeros are the loader's.
    address, data, memory_size = max(segments, key=lambda segment: segment[2] - len(segment[1]))
    beyond = os.path.join(board.work, "beyond.bin")
    options += ["--dump", "%s=%s@0x%x,16" % (DUMP_CORE, beyond, address + memory_size)]
    # One instruction: the start code has not touched memory when the dumps are taken.
    result = board.run("bigbss", "--cyclelimit", "1", *options)
    expect_status(result, 0)
    for got, expected in dumps:
        expect_same_files(got, expected)
    with open(beyond, "rb") as handle:
        if handle.read() == bytes(16):
            fail("the memory past the image reads zeros: the dump cannot tell the loader's zeros")


def case_loadhole(board):
    # One segment from SRAM across the unmapped range after it to the flash at 0x08000000: its first and
    # last bytes reach memory, the pages between do not.
    start = 0x02100000
    bad = os.path.join(board.work, "hole.elf")
    write_elf(bad, start, bytes([0xA5]) * 256, 0x08001000 - start)
    before = os.path.join(board.work, "before.bin")
    after = os.path.join(board.work, "after.bin")
    board.run("endless", "--cyclelimit", "1", "--dump", "%s=%s@0x%x,256" % (DUMP_CORE, before, start))
    result = board.run(bad, "--cyclelimit", "1", "--dump", "%s=%s@0x%x,256" % (DUMP_CORE, after, start))
    reason = "segment at 0x2100000 (size 0x5f01000) does not fit the memory: no memory at 0x2200000"
    if reason not in result.stdout + result.stderr:
        fail("no warning naming the hole: %r" % reason)
    expect_same_files(after, before)


# Program status (exit_<name>.elf, "m" for a minus sign) and the process status it must give: the
# system keeps only the low byte, so a non-zero multiple of 256 becomes 1.
EXIT_STATUSES = [("0", 0), ("1", 1), ("255", 255), ("256", 1), ("512", 1), ("m256", 1)]


def case_exit(board):
    wrong = []
    for name, status in EXIT_STATUSES:
        result = board.run("exit_" + name, "--cyclelimit", SAFETY_LIMIT)
        if result.returncode != status:
            wrong.append("exit(%s): status %d, expected %d" % (name.replace("m", "-"), result.returncode, status))
    if wrong:
        fail("\n".join(wrong))


def read_until(process, line, timeout):
    """Standard output up to and including `line`."""
    selector = selectors.DefaultSelector()
    selector.register(process.stdout, selectors.EVENT_READ)
    data = b""
    deadline = time.monotonic() + timeout
    while line.encode() + b"\n" not in data:
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not selector.select(remaining):
            process.kill()
            fail("no line %r within %ds; standard output:\n%s" % (line, timeout, data.decode(errors="replace")))
        chunk = os.read(process.stdout.fileno(), 65536)
        if not chunk:
            fail("standard output ended before %r:\n%s" % (line, data.decode(errors="replace")))
        data += chunk
    return data.decode(errors="replace")


def finish(process, timeout, what):
    """Waits for the end of the run; its status and the rest of both outputs."""
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        fail("tolvex_system did not end within %ds of %s; standard output:\n%s"
             % (timeout, what, out.decode(errors="replace")))
    out, err = out.decode(errors="replace"), err.decode(errors="replace")
    print("exit status %d\n--- standard output\n%s--- standard error\n%s" % (process.returncode, out, err))
    return out, err


# A stop must not wait for console input that never comes.
STOP_WAIT = 30


def case_console_timelimit(board):
    process, writer = board.start_on_fifo("echo", "--timelimit", "1")
    try:
        out, err = finish(process, STOP_WAIT, "its one-second time limit")
    finally:
        os.close(writer)
    if "Run time has been exceeded." not in out + err:
        fail("the run did not end by its time limit")
    if "echo: waiting" not in out or "echo: got" in out:
        fail("the program did not wait for input, or got some")


def case_console_sigterm(board):
    process, writer = board.start_on_fifo("echo")
    try:
        read_until(process, "echo: waiting", RUN_TIMEOUT)
        time.sleep(0.5)  # into the wait for input
        process.send_signal(signal.SIGTERM)
        finish(process, STOP_WAIT, "SIGTERM")
    finally:
        os.close(writer)
    if process.returncode < 0:
        fail("SIGTERM ended the process instead of stopping the simulation")


# A model that throws on core 1's thread while all four cores run (the INSTCOUNT plug-in failing in
# one of the core's instruction events): one report, and the run ends with an error status at once.
THROW_REPORT = "Uncaught exception, thread terminated - INSTCOUNT.instcount: failing after 100000 instructions of cpu1"


def throwing_plugin(board):
    if not board.args.plugin:
        fail("the case needs --plugin")
    return "|core=1||throw_after=100000|" + board.args.plugin


def expect_one_throw_report(out, err, process):
    if (out + err).count(THROW_REPORT) != 1:
        fail("expected the report once: %r" % THROW_REPORT)
    if process.returncode <= 0:
        fail("exit status %d, expected an error status from the run itself" % process.returncode)


def case_model_throw(board):
    started = time.monotonic()
    result = board.run("fourcores", "--plugin", throwing_plugin(board))
    if time.monotonic() - started > STOP_WAIT:
        fail("the run took %.1fs to end after the failure" % (time.monotonic() - started))
    expect_one_throw_report(result.stdout, result.stderr, result)


def case_model_throw_sigterm(board):
    command = [board.args.system, "-a", board.elf("fourcores"), "--plugin", throwing_plugin(board)]
    command += ["-C", "css.uart_0.out_file=" + board.uart0] + terminal_settings()
    print("running: " + " ".join(command))
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=windowless_environment())
    before = read_until(process, THROW_REPORT, RUN_TIMEOUT)
    process.send_signal(signal.SIGTERM)
    out, err = finish(process, STOP_WAIT, "the failure and SIGTERM")
    expect_one_throw_report(before + out, err, process)


def case_console_input(board):
    process, writer = board.start_on_fifo("echo", "--timelimit", str(RUN_TIMEOUT - 10))
    try:
        before = read_until(process, "echo: waiting", RUN_TIMEOUT)
        time.sleep(1)
        os.write(writer, b"a.")
    finally:
        os.close(writer)
    out, _ = finish(process, RUN_TIMEOUT, "its input")
    lines = lines_of(before + out)
    if lines.count("echo: got a") != 1 or "echo: 1 characters" not in lines:
        fail("the character was not read exactly once")
    expect_status(process, 0)


def case_software_reset(board):
    result = board.run("reopen", "--cyclelimit", SAFETY_LIMIT)
    expect_lines(result, ["reopen: start %d handle 1" % start for start in (1, 2, 3)])
    expect_status(result, 0)


def csd_write_protected(result):
    """Bit 13 of the CSD the program printed (its word 3 holds bits 31:0)."""
    for line in lines_of(result.stdout):
        match = re.fullmatch(r"card: csd ([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8})", line)
        if match:
            return (int(match.group(4), 16) >> 13) & 1 == 1
    fail("the program printed no CSD")


def probe_line(size, capacity):
    """The program's line for a card of `capacity` bytes (as its CSD says) over an image of `size`
    bytes: blocks past the image's last whole one are out of range."""
    return "card: %d blocks, out of range from block %d, state 4" % (capacity // 512, size // 512)


def case_card(board):
    """A 1 MiB card image of random bytes: the guest's CRC-32 of its first 64 blocks matches, its
    8-block write at block 100 is the only change to the file, and the block after the image's end is
    out of range. Timed, the program sleeps in WFI until the interface's interrupt."""
    generator = random.Random(39)
    original = bytes(generator.getrandbits(8) for _ in range(1 << 20))
    pattern = b"".join(struct.pack("<I", 0xA5000000 | (block << 16) | word)
                       for block in range(8) for word in range(128))
    expected = original[:100 * 512] + pattern + original[108 * 512:]
    crc = "card: read crc %08x" % zlib.crc32(original[:64 * 512])
    probe = probe_line(len(original), len(original))
    # Timed, each block of a transfer but the write's first (handed over with command 25) is waited for,
    # and so is the block read before the end: 64 + 7 + 1.
    timed_waits = "card: 72 sleeps, 72 interrupts, 0 strays"
    for program, capacity, options, waits in (
            ("card", "standard", [], None),
            ("card", "high", ["-C", "soc.msd_mmc.card_type=SDHC"], None),
            ("card", "standard", ["-C", "soc.msd_mmc.p_fast_access=false"], None),
            ("card_irq", "standard", ["-C", "soc.msd_mmc.p_fast_access=false"], timed_waits),
            ("card_irq", "high", ["-C", "soc.msd_mmc.p_fast_access=false", "-C", "soc.msd_mmc.card_type=SDHC"],
             timed_waits),
            ("card_irq", "standard", [], "card: 0 sleeps, 0 interrupts, 0 strays")):
        image = os.path.join(board.work, "card.img")
        with open(image, "wb") as handle:
            handle.write(original)
        result = board.run(program, "--cyclelimit", SAFETY_LIMIT, "-C", "soc.msd_mmc.p_mmc_file=" + image, *options)
        for line in ["card: %s capacity" % capacity, crc, "card: wrote 8 blocks, state 4", probe, waits]:
            if line is not None:
                expect_lines(result, [line])
        if csd_write_protected(result):
            fail("a writable image gave a write-protected CSD")
        expect_status(result, 0)
        with open(image, "rb") as handle:
            if handle.read() != expected:
                fail("the card image differs from the original plus the written blocks (%s %s)"
                     % (program, " ".join(options)))

    # Without write permission bits the card is write-protected, for root too; the image stays as it was.
    with open(image, "wb") as handle:
        handle.write(original)
    os.chmod(image, 0o444)
    result = board.run("card", "--cyclelimit", SAFETY_LIMIT, "-C", "soc.msd_mmc.p_mmc_file=" + image)
    for line in ("card: standard capacity", crc, "card: write refused, status 04000900"):
        expect_lines(result, [line])
    if not csd_write_protected(result):
        fail("the read-only image's CSD does not say write-protected")
    for text in ("soc.msd_mmc: attempt to write to write-protected card", "msd_mmc: write protected card."):
        if text not in result.stdout + result.stderr:
            fail("no message %r" % text)
    expect_status(result, 2)
    with open(image, "rb") as handle:
        if handle.read() != original:
            fail("the write-protected image changed")

    # A missing image: no card, and no file is created.
    missing = os.path.join(board.work, "missing.img")
    result = board.run("card", "--cyclelimit", SAFETY_LIMIT, "-C", "soc.msd_mmc.p_mmc_file=" + missing)
    expect_lines(result, ["card: no card"])
    if "attempting to call command when no MMC connected" not in result.stdout + result.stderr:
        fail("no warning about the missing card")
    expect_status(result, 1)
    if os.path.exists(missing):
        fail("the missing image was created")

    # A directory is no image: a warning with its errno at every diagnostics level.
    for level, warned in (("1", True), ("0", True)):
        result = board.run("card", "--cyclelimit", SAFETY_LIMIT, "-C", "soc.msd_mmc.p_mmc_file=" + board.work,
                           "-C", "soc.msd_mmc.diagnostics=" + level)
        expect_lines(result, ["card: no card"])
        text = "soc.msd_mmc backing store (%s): Couldn't open '%s' (21)" % (board.work, board.work)
        if (text in result.stdout + result.stderr) != warned:
            fail("the directory's warning %s at diagnostics %s" % ("missing" if warned else "shown", level))
        expect_status(result, 1)

    # Too small for an SD card: the run ends with an error before the program starts.
    small = os.path.join(board.work, "small.img")
    with open(small, "wb") as handle:
        handle.write(original[:4096])
    result = board.run("card", "--cyclelimit", SAFETY_LIMIT, "-C", "soc.msd_mmc.p_mmc_file=" + small)
    if result.returncode == 0 or "Backing store is 4096 bytes long; we need it to be at least 8192 bytes" not in \
            result.stdout + result.stderr:
        fail("a 4096-byte SD image did not end the run with its error")
    with open(small, "rb") as handle:
        if handle.read() != original[:4096]:
            fail("the small image changed")

    # A size the card cannot describe exactly: the adjustment warning, the card still works, and the
    # blocks past the CSD's capacity up to the image's last whole one can still be read.
    odd = (original * 3)[:3000000]
    with open(image, "wb") as handle:
        handle.write(odd)
    os.chmod(image, 0o644)
    result = board.run("card", "--cyclelimit", SAFETY_LIMIT, "-C", "soc.msd_mmc.p_mmc_file=" + image)
    if "msd_mmc: Backing store size (2999808) adjusted to 2998272!" not in result.stdout + result.stderr:
        fail("no adjustment warning for a 3000000-byte image")
    expect_lines(result, [crc])
    expect_lines(result, [probe_line(len(odd), 2998272)])
    if "will end beyond the end of the card at 0x2dc600" not in result.stdout + result.stderr:
        fail("no warning for the read past the usable size")
    expect_status(result, 0)
    with open(image, "rb") as handle:
        if handle.read() != odd[:100 * 512] + pattern + odd[108 * 512:]:
            fail("the 3000000-byte image differs from the original plus the written blocks")


def case_net_ping(board):
    """The polled controller driver announces itself, answers the double's ARP request with its own
    address and its three pings, then ends with status 0."""
    result = board.run("netping", "--cyclelimit", SAFETY_LIMIT, "-C", "soc.smsc_91c111.enabled=1")
    ready = re.search(r"^netping: ready at ((?:[0-9a-f]{2}:){5}[0-9a-f]{2})$", result.stdout, re.M)
    if ready is None:
        fail("no ready line")
    expect_lines(result, ["bridge: announcement from 192.0.2.2"])
    expect_lines(result, ["bridge: ARP reply 192.0.2.2 is at " + ready.group(1)])
    expect_lines(result, ["bridge: echo reply seq %d" % n for n in (1, 2, 3)] +
                 ["netping: answered 3 echo requests"])
    if "unexpected" in result.stdout:
        fail("the double saw an unexpected frame")
    expect_status(result, 0)


PEER_MAC = bytes([0x02, 0, 0, 0, 0, 0x01])
PEER_IP = bytes([192, 0, 2, 1])
GUEST_IP = bytes([192, 0, 2, 2])
NETWORK_RUN_SECONDS = 90


def internet_checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def arp_request(sender_ip, target_ip):
    arp = struct.pack("!HHBBH6s4s6s4s", 1, 0x0800, 6, 4, 1, PEER_MAC, sender_ip, b"\0" * 6, target_ip)
    return (b"\xff" * 6 + PEER_MAC + b"\x08\x06" + arp).ljust(60, b"\0")


def echo_request(guest_mac, sequence):
    payload = bytes((sequence * 31 + i) & 0xFF for i in range(56))
    icmp = struct.pack("!BBHHH", 8, 0, 0, 0x4242, sequence) + payload
    icmp = icmp[:2] + struct.pack("!H", internet_checksum(icmp)) + icmp[4:]
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(icmp), sequence, 0, 64, 1, 0, PEER_IP, GUEST_IP)
    ip = ip[:10] + struct.pack("!H", internet_checksum(ip)) + ip[12:]
    return guest_mac + PEER_MAC + b"\x08\x00" + ip + icmp


class PipeServer:
    """The network server's end of the packet pipe: whole messages in and out."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(60)
        self.port = self.listener.getsockname()[1]
        self.connection = None

    def accept(self):
        self.connection, _ = self.listener.accept()
        self.connection.settimeout(60)

    def exactly(self, count):
        data = b""
        while len(data) < count:
            chunk = self.connection.recv(count - len(data))
            if not chunk:
                fail("the pipe closed after %d of %d bytes" % (len(data), count))
            data += chunk
        return data

    def read(self):
        header = self.exactly(4)
        if header[0:1] != b"S":
            fail("message without the magic byte: %s" % header.hex())
        return header, self.exactly(struct.unpack("<H", header[2:4])[0])

    def send(self, kind, payload):
        self.connection.sendall(b"S" + bytes([kind]) + struct.pack("<H", len(payload)) + payload)

    def next_frame(self, wanted):
        """Frames from the guest until one for which wanted(frame) holds; ClientSetups are passed over."""
        while True:
            header, payload = self.read()
            if header[1] != 3:
                continue
            if payload[0:2] != b"\0\0":
                fail("Data from the client on channel %s" % payload[0:2].hex())
            if wanted(payload[2:]):
                return payload[2:]

    def close(self):
        if self.connection:
            self.connection.close()
        self.listener.close()


def is_arp(frame, operation, sender_ip, target_ip):
    return (len(frame) >= 42 and frame[12:14] == b"\x08\x06" and struct.unpack("!H", frame[20:22])[0] == operation
            and frame[28:32] == sender_ip and frame[38:42] == target_ip)


def is_echo_reply(frame, request):
    return (len(frame) >= len(request) and frame[12:14] == b"\x08\x00" and frame[23] == 1 and frame[34] == 0
            and frame[26:30] == GUEST_IP and frame[30:34] == PEER_IP and frame[38:42] == request[38:42]
            and frame[42:len(request)] == request[42:])


def case_net_pipe(board):
    """The whole board with its controller on the packet pipe: the first ClientSetup's bytes, Data
    framing, a frame sent before the welcome dropped, then ARP and three pings answered by the guest."""
    server = PipeServer()
    command = [board.args.system, "-a", board.elf("netping"), "-C", "css.uart_0.out_file=" + board.uart0]
    command += terminal_settings() + ["-C", "soc.smsc_91c111.enabled=1", "--timelimit", str(NETWORK_RUN_SECONDS)]
    environment = dict(os.environ, KORROW_SMSC_INTERFACE="pipe:%d" % server.port)
    print("running: KORROW_SMSC_INTERFACE=pipe:%d %s" % (server.port, " ".join(command)))
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, env=environment)
    try:
        server.accept()
        header, payload = server.read()
        first = header + payload
        expected = b"S\x01\x1c\x00" + struct.pack("<II", 1, 28) + b"\0" * 20
        if first != expected:
            fail("first ClientSetup %s, expected %s" % (first.hex(), expected.hex()))
        announcement = server.next_frame(lambda f: is_arp(f, 1, GUEST_IP, GUEST_IP))
        guest_mac = announcement[6:12]
        server.send(3, b"\0\0" + arp_request(bytes([192, 0, 2, 9]), GUEST_IP))
        server.send(2, struct.pack("<III", 1, 12, 0))
        server.send(3, b"\0\0" + arp_request(PEER_IP, GUEST_IP))
        reply = server.next_frame(lambda f: f[12:14] == b"\x08\x06" and struct.unpack("!H", f[20:22])[0] == 2)
        if not is_arp(reply, 2, GUEST_IP, PEER_IP) or reply[0:6] != PEER_MAC or reply[22:28] != guest_mac:
            fail("ARP reply %s is not the guest's answer to 192.0.2.1 (a frame sent before the welcome "
                 "was taken?)" % reply[:42].hex())
        for sequence in (1, 2, 3):
            request = echo_request(guest_mac, sequence)
            server.send(3, b"\0\0" + request)
            server.next_frame(lambda f: is_echo_reply(f, request))
            print("echo reply %d" % sequence)
        stdout, stderr = process.communicate(timeout=RUN_TIMEOUT)
    finally:
        if process.poll() is None:
            process.kill()
            process.communicate()
        server.close()
    print("--- standard output\n%s--- standard error\n%s" % (stdout, stderr))
    if "netping: answered 3 echo requests" not in stdout:
        fail("the guest did not report its three answers")
    if process.returncode != 0:
        fail("exit status %d" % process.returncode)


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(0)


def case_net_usernet(board):
    """The whole board on user-mode networking: the guest, 172.20.51.1, asks for the gateway's
    address and pings it three times; its output shows every reply."""
    command = [board.args.system, "-a", board.elf("netping_gateway"), "-C", "css.uart_0.out_file=" + board.uart0]
    command += terminal_settings() + ["-C", "soc.smsc_91c111.enabled=1", "-C", "soc.hostbridge.userNetworking=1",
                                      "--timelimit", str(NETWORK_RUN_SECONDS)]
    environment = dict(os.environ)
    environment.pop("KORROW_SMSC_INTERFACE", None)
    print("running: " + " ".join(command))
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, env=environment,
                            timeout=RUN_TIMEOUT)
    print("--- standard output\n%s--- standard error\n%s" % (result.stdout, result.stderr))
    output = result.stdout + board.uart_text()
    if not re.search(r"netping: gateway 172\.20\.51\.254 is at ([0-9a-f]{2}:){5}[0-9a-f]{2}", output):
        fail("the guest got no ARP reply from the gateway")
    for sequence in (1, 2, 3):
        if "netping: echo reply seq %d from 172.20.51.254" % sequence not in output:
            fail("no echo reply %d from the gateway" % sequence)
    if result.returncode != 0:
        fail("exit status %d" % result.returncode)


def case_net_two_addresses(board):
    """Two boards on user-mode networking running at once, each with the controller's default station
    address: the addresses differ, each is individual and locally administered, and its fourth byte is ef."""
    environment = windowless_environment()
    environment.pop("KORROW_SMSC_INTERFACE", None)
    processes = []
    for index in range(2):
        command = [board.args.system, "-a", board.elf("netping_gateway"),
                   "-C", "css.uart_0.out_file=" + os.path.join(board.work, "uart0-%d.txt" % index)]
        command += terminal_settings() + ["-C", "soc.smsc_91c111.enabled=1", "-C", "soc.hostbridge.userNetworking=1",
                                          "--timelimit", str(NETWORK_RUN_SECONDS)]
        print("running: " + " ".join(command))
        processes.append(subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, text=True, env=environment))
    addresses = []
    for process in processes:
        stdout, stderr = process.communicate(timeout=RUN_TIMEOUT)
        print("--- standard output\n%s--- standard error\n%s" % (stdout, stderr))
        found = re.search(r"^netping: ready at ((?:[0-9a-f]{2}:){5}[0-9a-f]{2})$", stdout, re.M)
        if found is None or process.returncode != 0:
            fail("a board did not say its address or ended with status %d" % process.returncode)
        addresses.append(found.group(1))
    for address in addresses:
        octets = [int(octet, 16) for octet in address.split(":")]
        if octets[0] & 0x03 != 0x02 or octets[3] != 0xEF:
            fail("the default address %s lost its fixed bits" % address)
    if addresses[0] == addresses[1]:
        fail("both boards have the address " + addresses[0])


def case_net_tap(board):
    """The whole board on a TAP interface in a network namespace of its own: the host pings the guest
    three times, and a capture on the interface holds the ARP exchange and three echo pairs."""
    if os.environ.get("TOLVEX_NET_NAMESPACE") != "1":
        if os.geteuid() != 0:
            skip("needs root to make a network namespace and a TAP interface")
        for tool in ("unshare", "ip", "ping", "tcpdump"):
            if shutil.which(tool) is None and shutil.which(tool, path="/usr/sbin:/sbin") is None:
                skip("%s is not installed (scripts/setup.sh installs it)" % tool)
        if not os.path.exists("/dev/net/tun"):
            skip("no /dev/net/tun on this host")
        probe = subprocess.run(["unshare", "--net", "true"], capture_output=True, text=True)
        if probe.returncode != 0:
            skip("cannot make a network namespace: " + probe.stderr.strip())
        environment = dict(os.environ, TOLVEX_NET_NAMESPACE="1")
        inside = subprocess.run(["unshare", "--net", sys.executable, os.path.abspath(__file__)] + sys.argv[1:],
                                env=environment)
        sys.exit(inside.returncode)

    os.environ["PATH"] += ":/usr/sbin:/sbin"
    setup = [["ip", "link", "set", "lo", "up"], ["ip", "tuntap", "add", "dev", "tap0", "mode", "tap"],
             ["ip", "address", "add", "192.0.2.1/24", "dev", "tap0"], ["ip", "link", "set", "tap0", "up"]]
    for step in setup:
        result = subprocess.run(step, capture_output=True, text=True)
        if result.returncode != 0:
            skip("%s failed: %s" % (" ".join(step), result.stderr.strip()))
    capture = os.path.join(board.work, "tap0.pcap")
    # Immediate mode: packets reach the file as they pass, not in blocks that the stop could cut off.
    tcpdump = subprocess.Popen(["tcpdump", "-i", "tap0", "--immediate-mode", "-U", "-n", "-w", capture],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    # The capture runs once tcpdump says it listens; its first line otherwise tells why it ended.
    first = tcpdump.stderr.readline()
    if "listening on" not in first:
        fail("tcpdump did not start: " + first)
    command = [board.args.system, "-a", board.elf("netping"), "-C", "css.uart_0.out_file=" + board.uart0]
    command += terminal_settings() + ["-C", "soc.smsc_91c111.enabled=1", "-C", "soc.hostbridge.interfaceName=tap0",
                                      "--timelimit", str(NETWORK_RUN_SECONDS)]
    print("running: " + " ".join(command))
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
    # The guest's lines reach standard output as they come; a thread collects them.
    output = []
    collector = threading.Thread(target=lambda: output.extend(iter(process.stdout.readline, "")), daemon=True)
    collector.start()
    ping = None
    try:
        deadline = time.time() + 60
        while not any("netping: ready at" in line for line in output):
            if time.time() > deadline or process.poll() is not None:
                fail("no ready line from the guest; output:\n" + "".join(output))
            time.sleep(0.05)
        ping = subprocess.run(["ping", "-c", "3", "-w", "120", "192.0.2.2"], capture_output=True, text=True,
                              timeout=130)
        print(ping.stdout + ping.stderr)
        process.wait(timeout=RUN_TIMEOUT)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        collector.join(timeout=10)
        time.sleep(0.5)
        tcpdump.send_signal(signal.SIGINT)
        tcpdump.communicate(timeout=20)
    stdout = "".join(output)
    print("--- output\n%s" % stdout)
    if ping.returncode != 0 or " 0% packet loss" not in ping.stdout:
        fail("ping did not get its three replies")
    dump = subprocess.run(["tcpdump", "-r", capture, "-n"], capture_output=True, text=True).stdout
    print("--- capture\n" + dump)
    lines = dump.splitlines()
    if not any("ARP" in line and "192.0.2.2 is-at" in line for line in lines):
        fail("no ARP reply from 192.0.2.2 in the capture")
    for kind in ("192.0.2.1 > 192.0.2.2: ICMP echo request", "192.0.2.2 > 192.0.2.1: ICMP echo reply"):
        count = sum(1 for line in lines if kind in line)
        if count != 3:
            fail("%d lines with '%s' in the capture, expected 3" % (count, kind))
    if "netping: answered 3 echo requests" not in stdout:
        fail("the guest did not report its three answers")


def fat_tool(name):
    for folder in [None, "/usr/sbin", "/sbin"]:
        path = shutil.which(name, path=folder)
        if path:
            return path
    fail("%s not found (scripts/setup.sh installs dosfstools and mtools)" % name)


# HELLO.TXT as put on the image and as the program writes it back: the same length.
FAT_HOST_TEXT = b"Hello from the host, copied in with mcopy\n"
FAT_GUEST_TEXT = b"Written back by the program on the board.\n"


def fat_layout(image):
    """The boot sector's fields, HELLO.TXT's cluster, size and data sector, as the program prints them."""
    with open(image, "rb") as handle:
        data = handle.read()
    (bytes_per_sector, per_cluster, reserved, fats, root_entries, total16, sectors_per_fat) = \
        struct.unpack_from("<HBHBHHxH", data, 0x0B)
    total = total16 or struct.unpack_from("<I", data, 0x20)[0]
    lines = ["fat: %d bytes per sector, %d per cluster, %d reserved, %d tables of %d, %d root entries, %d sectors, "
             "signature %04x" % (bytes_per_sector, per_cluster, reserved, fats, sectors_per_fat, root_entries, total,
                                 struct.unpack_from("<H", data, 0x1FE)[0]),
             "fat: label '%s', type '%s'" % (data[0x2B:0x36].decode(), data[0x36:0x3E].decode())]
    root = (reserved + fats * sectors_per_fat) * 512
    for entry in range(root, root + root_entries * 32, 32):
        if data[entry:entry + 11] == b"HELLO   TXT":
            cluster, size = struct.unpack_from("<HI", data, entry + 0x1A)
            sector = reserved + fats * sectors_per_fat + (root_entries * 32 + 511) // 512 + (cluster - 2) * per_cluster
            return lines, cluster, size, sector
    fail("mcopy put no HELLO.TXT in the root directory")


def case_card_fat(board):
    """A FAT image made by mkfs.vfat with HELLO.TXT put in by mcopy: the program prints the boot
    sector's fields and the file's first line and writes new text over it; mtype shows that text,
    fsck.vfat finds no error and only the file's data sector changed."""
    original = os.path.join(board.work, "original.img")
    subprocess.run([fat_tool("mkfs.vfat"), "-C", "-F", "16", "-s", "4", "-n", "TOLVEXCARD", "-i", "12345678", original,
                    "16384"],
                   check=True, capture_output=True)
    # A 3 KiB file first takes clusters 2 and 3, so HELLO.TXT's data lies past the first cluster.
    first = os.path.join(board.work, "first.bin")
    with open(first, "wb") as handle:
        handle.write(bytes(random.Random(7).getrandbits(8) for _ in range(3072)))
    hello = os.path.join(board.work, "hello.txt")
    with open(hello, "wb") as handle:
        handle.write(FAT_HOST_TEXT)
    for path, name in ((first, "::FIRST.BIN"), (hello, "::HELLO.TXT")):
        subprocess.run([fat_tool("mcopy"), "-i", original, path, name], check=True, capture_output=True)
    boot_lines, cluster, size, sector = fat_layout(original)
    if cluster < 3:
        fail("HELLO.TXT is at cluster %d, before the other file's" % cluster)
    if size != len(FAT_GUEST_TEXT):
        fail("HELLO.TXT is %d bytes on the image, the program's text %d" % (size, len(FAT_GUEST_TEXT)))
    with open(original, "rb") as handle:
        before = handle.read()
    expected = before[:sector * 512] + FAT_GUEST_TEXT + before[sector * 512 + size:]
    expected_path = os.path.join(board.work, "expected.img")
    with open(expected_path, "wb") as handle:
        handle.write(expected)
    file_line = "fat: HELLO.TXT at cluster %d, sector %d, %d bytes: %s" % (
        cluster, sector, size, FAT_HOST_TEXT.decode().rstrip("\n"))

    image = os.path.join(board.work, "card.img")
    for options in ([], ["-C", "soc.msd_mmc.card_type=SDHC"], ["-C", "soc.msd_mmc.p_fast_access=false"]):
        shutil.copyfile(original, image)
        result = board.run("card_fat", "--cyclelimit", SAFETY_LIMIT, "-C", "soc.msd_mmc.p_mmc_file=" + image, *options)
        expect_lines(result, boot_lines + [file_line, "fat: wrote HELLO.TXT, state 4"])
        expect_status(result, 0)
        shown = subprocess.run([fat_tool("mtype"), "-i", image, "::HELLO.TXT"], capture_output=True)
        if shown.returncode != 0 or shown.stdout != FAT_GUEST_TEXT:
            fail("mtype shows %r (status %d), expected %r" % (shown.stdout, shown.returncode, FAT_GUEST_TEXT))
        check = subprocess.run([fat_tool("fsck.vfat"), "-n", image], capture_output=True, text=True)
        if check.returncode != 0:
            fail("fsck.vfat -n found errors (status %d):\n%s%s" % (check.returncode, check.stdout, check.stderr))
        compared = subprocess.run(["cmp", image, expected_path], capture_output=True, text=True)
        if compared.returncode != 0:
            fail("the image differs from the original plus the file's new text (%s): %s"
                 % (" ".join(options), compared.stdout.strip()))

    # Read-only: the file is read, its single-block write refused with WP_VIOLATION, the image unchanged.
    shutil.copyfile(original, image)
    os.chmod(image, 0o444)
    result = board.run("card_fat", "--cyclelimit", SAFETY_LIMIT, "-C", "soc.msd_mmc.p_mmc_file=" + image)
    expect_lines(result, [file_line])
    expect_lines(result, ["fat: write refused, status 04000900"])
    expect_status(result, 4)
    compared = subprocess.run(["cmp", image, original], capture_output=True, text=True)
    if compared.returncode != 0:
        fail("the read-only image changed: %s" % compared.stdout.strip())


def case_l2cc(board):
    """The cache controller's registers from a core (faults, maintenance, interrupt status) around the CRC
    program's lines, the same with the cache state modelled or not."""
    expected = ["l2cc: id 410000c8 type 18100100 aux 02020000",
                "l2cc: byte read, load faults 1",
                "l2cc: enabled 1, store faults 1, aux 02020000",
                "l2cc: lockdown 00003455, invalidate by address 80000000"]
    expected += host_lines(board.args.host)
    expected += ["l2cc: clean and invalidate by way 00000000 00000000",
                 "l2cc: interrupt mask 000001ff, raw 00000000, masked 00000000",
                 "l2cc: disabled 0, aux 02030000, type 18140140, faults 1 1"]
    for options in ([], ["-C", "css.l2cc.cache-state_modelled=true"]):
        result = board.run("l2cc", "--cyclelimit", SAFETY_LIMIT, *options)
        expect_lines(result, expected)
        expect_status(result, 0)

LISTINST_ROW = re.compile(r"^inst +(\d+) (core|    ) (.*) (\S+)$")
LISTINST_COUNT = re.compile(r"^\((\d+) instances\)$")


def instance_listings(result):
    """The listings of the DC4 listinsts commands on standard output: one list of (id, core, name) each."""
    listings, rows = [], []
    for line in lines_of(result.stdout):
        row = LISTINST_ROW.match(line)
        if row:
            rows.append((int(row.group(1)), row.group(2) == "core", row.group(4)))
            continue
        count = LISTINST_COUNT.match(line)
        if count:
            if int(count.group(1)) != len(rows):
                fail("listing of %d rows counted as %s" % (len(rows), count.group(1)))
            listings.append(rows)
            rows = []
    return listings


def case_listinsts(board):
    listed = subprocess.run([board.args.system, "--list-instances"] + terminal_settings(), stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=RUN_TIMEOUT, env=windowless_environment())
    targets = [m.group(1) for m in (re.match(r"^# Instance\s+\d+: (\S+)", l) for l in lines_of(listed.stdout)) if m]
    if len(targets) < 10:
        fail("--list-instances gave %d targets" % len(targets))
    for options in ([], ["-i"]):
        result = board.run("listinsts", "--cyclelimit", SAFETY_LIMIT, *options)
        expect_status(result, 0)
        listings = instance_listings(result)
        if len(listings) != 2:
            fail("%d instance listings, expected 2" % len(listings))
        everything, uarts = listings
        names = [name for _, _, name in everything]
        if everything[:2] != [(0, False, "framework.GlobalInstance"), (1, False, "framework.SimulationEngine")]:
            fail("first rows %r" % everything[:2])
        if len(set(names)) != len(names):
            fail("a name listed twice: %r" % names)
        for target in targets:
            if names.count("component." + target) != 1:
                fail("target %s listed %d times" % (target, names.count("component." + target)))
        cores = sorted(name for _, core, name in everything if core)
        if cores != ["component.%s%d" % (CORE[:-1], n) for n in range(4)]:
            fail("cores marked %r" % cores)
        if not uarts or len(uarts) >= len(everything):
            fail("the pattern kept %d of %d rows" % (len(uarts), len(everything)))
        # The pattern matches the whole line, the component name column too.
        if any(row not in everything for row in uarts) or \
                any(row not in uarts for row in everything if "uart" in row[2]):
            fail("uart rows %r" % uarts)
        logged = [l for l in lines_of(result.stdout) if l.startswith(("SelkGI:REQ:", "SelkGI:RES:"))]
        if bool(logged) != bool(options):
            fail("%d message log lines with options %r" % (len(logged), options))


CASES = {
    "hello": case_hello,
    "hello-vexi-server": case_hello_vexi_server,
    "listinsts": case_listinsts,
    "crc": case_crc,
    "sample": case_sample,
    "headless": case_headless,
    "window": case_window,
    "timer": case_timer,
    "timing": case_timing,
    "irqphase": case_irqphase,
    "late-enable": case_late_enable,
    "checkpoint-list": case_checkpoint_list,
    "simclock": case_simclock,
    "dump-names": case_dump_names,
    "lrsc": case_lrsc,
    "cyclelimit": case_cyclelimit,
    "break": case_break,
    "start": case_start,
    "resume": case_resume,
    "resume-damaged": case_resume_damaged,
    "appbreak": case_appbreak,
    "bigbss": case_bigbss,
    "loadhole": case_loadhole,
    "exit": case_exit,
    "console-timelimit": case_console_timelimit,
    "console-sigterm": case_console_sigterm,
    "console-input": case_console_input,
    "model-throw": case_model_throw,
    "model-throw-sigterm": case_model_throw_sigterm,
    "software-reset": case_software_reset,
    "card": case_card,
    "net-ping": case_net_ping,
    "net-pipe": case_net_pipe,
    "net-tap": case_net_tap,
    "net-usernet": case_net_usernet,
    "net-two-addresses": case_net_two_addresses,
    "card-fat": case_card_fat,
    "l2cc": case_l2cc,
    "inst-bypass": case_inst_bypass,
    "classmix": lambda board: case_classmix(board),
    "classmix-two": lambda board: case_classmix_two(board),
    "inst-prefetch": lambda board: case_inst_prefetch(board),
    "data-prefetch": lambda board: case_data_prefetch(board),
}


# Instruction classes of RV32IMAC by the mnemonics of `objdump -M no-aliases`, as the INSTCOUNT
# plug-in counts them. A mnemonic outside the table fails the test.
CLASS_MNEMONICS = {
    "load": "lb lh lw lbu lhu c.lw c.lwsp",
    "store": "sb sh sw c.sw c.swsp",
    "branch": "beq bne blt bge bltu bgeu c.beqz c.bnez",
    "jump": "jal jalr c.j c.jal c.jr c.jalr",
    "muldiv": "mul mulh mulhsu mulhu div divu rem remu",
    "atomic": "lr.w sc.w amoswap.w amoadd.w amoxor.w amoand.w amoor.w amomin.w amomax.w amominu.w amomaxu.w",
    "csr": "csrrw csrrs csrrc csrrwi csrrsi csrrci",
    "system": "ecall ebreak mret wfi fence fence.i c.ebreak",
    "alu": "lui auipc addi slti sltiu xori ori andi slli srli srai add sub sll slt sltu xor srl sra or and "
           "c.addi c.li c.lui c.addi16sp c.addi4spn c.slli c.srli c.srai c.andi c.sub c.xor c.or c.and c.mv "
           "c.add c.nop",
}
CLASS_OF = {mnemonic: name for name, mnemonics in CLASS_MNEMONICS.items() for mnemonic in mnemonics.split()}
COUNTED_CLASSES = ["alu", "load", "store", "branch", "jump", "muldiv", "atomic", "csr", "system", "other"]


def canonical_listing(objdump, elf, start, end):
    """(address, size, mnemonic) of each instruction in [start, end), from objdump without aliases."""
    listing = subprocess.run([objdump, "-d", "-M", "no-aliases", "--start-address=0x%x" % start,
                              "--stop-address=0x%x" % end, elf], capture_output=True, text=True, check=True).stdout
    instructions = []
    for line in listing.splitlines():
        match = re.match(r"^\s*([0-9a-f]+):\s+([0-9a-f]{4}|[0-9a-f]{8})\s+(\S+)", line)
        if match:
            mnemonic = re.sub(r"\.(aq|rl|aqrl)$", "", match.group(3))
            instructions.append((int(match.group(1), 16), len(match.group(2)) // 2, mnemonic))
    return instructions


def classmix_expected(board, loops):
    """The INSTCOUNT figures of the kernel's range: its body `loops` times, the rest once."""
    elf = board.elf("classmix")
    names = ["classmix_kernel", "classmix_body", "classmix_body_end", "classmix_kernel_end"]
    start, body, body_end, end = (symbol(board.args.nm, elf, name) for name in names)
    if not start < body < body_end < end:
        fail("kernel symbols out of order: %s" % [hex(v) for v in (start, body, body_end, end)])
    classes = dict.fromkeys(COUNTED_CLASSES, 0)
    total = compressed = 0
    covered = set()
    listing = canonical_listing(board.args.objdump, elf, start, end)
    for address, size, mnemonic in listing:
        if mnemonic not in CLASS_OF:
            fail("objdump's %s at 0x%x is in no class of the table" % (mnemonic, address))
        times = loops if body <= address < body_end else 1
        classes[CLASS_OF[mnemonic]] += times
        total += times
        compressed += times if size == 2 else 0
        covered.add(CLASS_OF[mnemonic])
    # The kernel is meant to exercise every class but the one of unknown encodings.
    missing = set(COUNTED_CLASSES) - covered - {"other"}
    if missing or compressed == 0:
        fail("the kernel lacks instructions of %s" % sorted(missing | ({"compressed"} if compressed == 0 else set())))
    return start, end, {"instructions": total, "compressed": compressed, "classes": classes}


def classmix_loops(result):
    match = re.search(r"^classmix loops=(\d+)$", result.stdout, re.M)
    if not match:
        fail("the program did not say how many loops it ran")
    return int(match.group(1))


def instcount_figures(path):
    import json
    if not os.path.exists(path):
        fail("the INSTCOUNT plug-in wrote no " + path)
    with open(path) as handle:
        return json.load(handle)


def expect_counts(figures, expected, what):
    got = {key: figures.get(key) for key in expected}
    if got != expected:
        fail("%s counted %s, the listing gives %s" % (what, got, expected))


def instcount_entry(board, start, end, out):
    if not board.args.plugin:
        fail("the case needs --plugin")
    return "|start=0x%x||end=0x%x||out=%s|%s" % (start, end, out, board.args.plugin)


def case_classmix(board):
    """INSTCOUNT counts the kernel's instructions by class as objdump's listing of it predicts."""
    if not board.args.objdump:
        fail("the classmix case needs --objdump")
    start, end, _ = classmix_expected(board, 1)
    out = os.path.join(board.work, "counts.json")
    result = board.run("classmix", "--plugin", instcount_entry(board, start, end, out))
    expect_status(result, 0)
    _, _, expected = classmix_expected(board, classmix_loops(result))
    figures = instcount_figures(out)
    expect_counts(figures, expected, "INSTCOUNT")
    if figures.get("start") != start or figures.get("end") != end:
        fail("the plug-in took [%s, %s), not [0x%x, 0x%x)" % (figures.get("start"), figures.get("end"), start, end))
    print("%d instructions of the kernel counted by class: %s" % (expected["instructions"], expected["classes"]))


def case_classmix_two(board):
    """The library in both plug-in lists: two instances, each with its own parameters, equal figures."""
    if not board.args.objdump:
        fail("the classmix-two case needs --objdump")
    start, end, _ = classmix_expected(board, 1)
    outs = [os.path.join(board.work, name) for name in ("first.json", "second.json")]
    environment = windowless_environment(QZ_PLUGINS=instcount_entry(board, start, end, outs[0]),
                                         QZ_TRACE_PLUGINS=instcount_entry(board, start, end, outs[1]))
    result = board.run("classmix", environment=environment)
    expect_status(result, 0)
    _, _, expected = classmix_expected(board, classmix_loops(result))
    first, second = (instcount_figures(out) for out in outs)
    if first["name"] == second["name"]:
        fail("both instances are named %s" % first["name"])
    del first["name"], second["name"]
    if first != second:
        fail("the two instances differ:\n%s\n%s" % (first, second))
    expect_counts(first, expected, "each instance")


def events_of(result, core="cpu0"):
    """cpu0's "INST" and "PREFETCH" bypass lines in order: ("INST", pc, size, next) or ("PREFETCH", side, address)."""
    events = []
    prefetch = re.compile(r"^(\S+)\.PREFETCH: SIDE: 0x([0-9a-f]+) ADDRESS: 0x([0-9a-f]+)$")
    for line in lines_of(result.stderr):
        match = INST_LINE.match(line)
        if match and match.group(1).endswith(core):
            events.append(("INST", int(match.group(2), 16), int(match.group(4), 16), int(match.group(5), 16)))
            continue
        match = prefetch.match(line)
        if match and match.group(1).endswith(core):
            events.append(("PREFETCH", int(match.group(2), 16), int(match.group(3), 16)))
    return events


class InstructionPrefetchModel:
    """The instruction-prefetch example on one core's instruction side: the handler told of each
    instruction (depth 4, line 64, halfword instructions), then the fetch filling the instruction's
    lines in 512 direct-mapped 64-byte line tags; the handler's requests fill lines too."""

    DEPTH, LINE, SIZE = 4, 64, 2

    def __init__(self):
        self.tags = [None] * 512
        self.frontier = 0
        self.requests = []

    def present(self, address):
        return self.tags[(address >> 6) % 512] == address >> 6

    def fill(self, address):
        self.tags[(address >> 6) % 512] = address >> 6

    def request(self, address):
        self.fill(address)
        self.requests.append(address)

    def ahead(self, x):
        self.request(x)
        y = x + self.LINE
        while y <= x + self.LINE * self.DEPTH:
            if not self.present(y):
                self.request(y)
            y += self.LINE
        return y

    def instruction(self, pc, size, next_pc):
        self.handler(pc, size, next_pc)
        if size:
            self.fill(pc)
            self.fill(pc + size - 1)

    def handler(self, pc, size, next_pc):
        a, b = pc & ~1, next_pc & ~1
        if a > self.frontier and a - self.frontier > (self.DEPTH + 1) * self.LINE:
            self.frontier = a
        while a >= self.frontier:
            if not self.present(self.frontier):
                self.frontier = self.ahead(self.frontier)
            self.frontier += self.LINE
        self.frontier = a + self.SIZE if next_pc == (pc + size) & 0xFFFFFFFF else b
        if not self.present(self.frontier):
            self.ahead(self.frontier)


def case_inst_prefetch(board):
    """With the built-in instruction prefetcher on, cpu0's instruction "PREFETCH" events are the
    model's requests, instruction by instruction; the straight block far from other code is
    fetched ahead of its execution."""
    elf = board.elf("prefetch")
    block, block_end = (symbol(board.args.nm, elf, name) for name in ("prefetch_block", "prefetch_block_end"))
    if block % 4096 != 0:
        fail("the block is at 0x%x, not 4 KiB-aligned" % block)
    environment = windowless_environment(KORROW_DISABLE_TA="0", QZ_TRACE_BYPASS="1")
    result = board.run("prefetch", environment=environment, echo=False)
    expect_status(result, 0)
    events = events_of(result)
    # Each instruction's requests follow its INST line.
    traced = []
    for event in events:
        if event[0] == "INST":
            traced.append((event, []))
        elif event[1] != 0:
            fail("a data-side PREFETCH without a data prefetcher: %s" % (event,))
        elif not traced:
            fail("a PREFETCH before the first INST line")
        else:
            traced[-1][1].append(event[2])
    if not traced:
        fail("no INST lines of cpu0")
    model = InstructionPrefetchModel()
    for index, ((_, pc, size, next_pc), requests) in enumerate(traced):
        model.requests = []
        model.instruction(pc, size, next_pc)
        if requests != model.requests:
            fail("instruction %d at 0x%x: PREFETCH %s, the model requests %s"
                 % (index, pc, [hex(r) for r in requests], [hex(r) for r in model.requests]))
    instructions = len(traced)
    # The straight block: every line is requested by the end of its first instruction, and most of
    # them before it (each request looks four lines ahead).
    block_lines = set(range(block >> 6, ((block_end - 1) >> 6) + 1))
    requested = set()
    early = set()
    in_block = 0
    executed = 0
    for (_, pc, _, _), requests in traced:
        if block <= pc < block_end:
            executed += 1
            if pc >> 6 in requested:
                early.add(pc >> 6)
        requested.update(r >> 6 for r in requests)
        in_block += sum(1 for r in requests if block <= r < block_end)
        if block <= pc < block_end and pc >> 6 not in requested:
            fail("the block's line 0x%x ran and was never requested" % (pc & ~63))
    if len(early) * 4 < len(block_lines) * 3:
        fail("only %d of the block's %d lines were requested before they ran" % (len(early), len(block_lines)))
    if executed == 0 or in_block == 0:
        fail("the block ran %d instructions and had %d prefetches" % (executed, in_block))
    print("%d instructions, %d instruction prefetches as the model predicts; %d in the block"
          % (instructions, sum(1 for e in events if e[0] == "PREFETCH"), in_block))


def case_data_prefetch(board):
    """The built-in data prefetcher bound to core 0 alone over a 64-byte stride walk: one pair of
    statistics lines, and as many prefetches issued as cpu0 shows data "PREFETCH" events."""
    elf = board.elf("prefetch")
    out = os.path.join(board.work, "counts.json")
    plugins = "|cores=1|<<internal><DataPrefetch>>;" + instcount_entry(board, 0, 1 << 32, out)
    result = board.run("prefetch", environment=windowless_environment(QZ_PLUGINS=plugins))
    expect_status(result, 0)
    issued = re.findall(r"^DataPrefetch\.\S+: (\d+) prefetches issued$", result.stdout, re.M)
    hits = re.findall(r"^DataPrefetch\.\S+: (\d+) hits detected on recent prefetches$", result.stdout, re.M)
    if len(issued) != 1 or len(hits) != 1:
        fail("%d 'prefetches issued' and %d 'hits' lines, expected one pair" % (len(issued), len(hits)))
    figures = instcount_figures(out)
    data = figures["prefetches"]["data"]
    if int(issued[0]) != data or data == 0:
        fail("%s prefetches issued, %d data PREFETCH events of cpu0" % (issued[0], data))
    if figures["prefetches"]["instruction"] != 0:
        fail("instruction prefetches without the instruction prefetcher")
    print("%d prefetches issued, %s hits" % (data, hits[0]))


def check_board(args):
    with tempfile.TemporaryDirectory(prefix="guest_board_") as work:
        CASES[args.case](Board(args, work))
    print("%s: passed" % args.case)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)

    no_traps = commands.add_parser("no-traps")
    no_traps.add_argument("--objdump", required=True)
    no_traps.add_argument("--elf", required=True)

    qemu = commands.add_parser("qemu")
    qemu.add_argument("--qemu", required=True)
    qemu.add_argument("--elf", required=True)
    qemu.add_argument("--timeout", type=int, default=60)
    qemu.add_argument("--status", type=int)
    source = qemu.add_mutually_exclusive_group(required=True)
    source.add_argument("--host")
    source.add_argument("--expect", nargs="+")

    board = commands.add_parser("board")
    board.add_argument("--system", required=True)
    board.add_argument("--nm", required=True)
    board.add_argument("--dir", required=True)
    board.add_argument("--sample", help="the sample program's ELF (case sample)")
    board.add_argument("--host")
    board.add_argument("--objdump")
    board.add_argument("--plugin", help="the INSTCOUNT plug-in library (cases classmix, data-prefetch)")
    board.add_argument("--sanitized", action="store_true",
                       help="a sanitized build: a run may take three times as long")
    board.add_argument("case", choices=sorted(CASES))

    args = parser.parse_args()
    if getattr(args, "sanitized", False):
        global RUN_TIMEOUT
        RUN_TIMEOUT *= 3
    if args.command == "no-traps":
        check_no_traps(args)
    elif args.command == "qemu":
        check_qemu(args)
    else:
        if args.case == "crc" and not args.host:
            parser.error("the crc case needs --host")
        check_board(args)


if __name__ == "__main__":
    main()
