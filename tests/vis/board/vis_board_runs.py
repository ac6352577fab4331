#!/usr/bin/env python3
"""The board's window end to end: tolvex_system on an Xvfb display this script starts.

  vis_board_runs.py --system TOLVEX_SYSTEM --guest BANNER_ELF --busy-guest BUSY_BANNER_ELF --text-picture HELPER
                    [--sanitized] [--thread-sanitized] CASE

  window  Rate limiting and recording on, driven by xdotool: the window's title and size, the pace
          (the guest's 100 ms frames counted over a few seconds stay near the rate), keys and clicks
          in the recording, the power-on-reset button (the guest's line twice; a click on the
          button's label does nothing), the core icons and the mouse-lock label in screenshots
          (xwd + convert, labels compared with what the helper draws in the window's font), SIGINT
          ending with status 0, and the recording checked by a parser of its own.
  replay  A recorded session of the guest that spins between its frames, replayed in a window (the reset and the label come back; every recorded
          event meets its recorded instruction count) and, with one event's count edited, with the
          window disabled (keys only; the regions unknown; the edited event reported), both ended by
          a QUIT record written by hand.

Exits with 77 (skipped) when Xvfb, xdotool, xwd or convert is missing.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cores", "guest"))
import guest_runs  # noqa: E402  (Xvfb start, environments, terminal settings)
from guest_runs import fail  # noqa: E402

SKIPPED = 77
TITLE = guest_runs.WINDOW_TITLE
BANNER = "Board up\n"
FRAME = "frame\n"
# The guest's frames come every 100 ms of simulated time.
FRAMES_PER_SECOND = 10
PACE_SECONDS = 3
DASHBOARD = "IoT_Halvane_48.visDashboard."
TIME_BASE = 100000000
WAIT = 30

# Board key codes of the keys typed.
KEY_A, KEY_ESCAPE, KEY_LEFT, KEY_LEFT_CTRL, KEY_LEFT_ALT = 49, 1, 85, 48, 74

# The status panel (window coordinates): the reset button and its label, the mouse-lock label, the
# core icons (core i at y 112 + 32 i).
RESET_BUTTON = (138, 23)
RESET_LABEL = (30, 23)
MOUSE_LABEL = (6, 33)
LCD_CLICK = (400, 300)
PANEL_WIDTH = 163
ICON_X, ICON_Y, ICON_STEP = 128, 112, 32

# Run-state pictures 1 (asleep in WFI) and 2 (waiting to start) with their colours.
ICONS = {
    1: ((0, 255, 0), ["...........", ".#.........", ".###.......", ".#####.....", ".#######...", ".#########.",
                      ".#######...", ".#####.....", ".###.......", ".#.........", "..........."]),
    2: ((160, 160, 160), ["..........."] + [".###...###."] * 9 + ["..........."]),
}


class Tools:
    def __init__(self, display):
        self.display = display
        self.environment = guest_runs.windowless_environment(DISPLAY=display)

    def xdotool(self, *args):
        result = subprocess.run(["xdotool"] + [str(arg) for arg in args], capture_output=True, text=True,
                                env=self.environment, timeout=WAIT)
        if result.returncode != 0:
            fail("xdotool %s: %s" % (" ".join(map(str, args)), result.stderr.strip()))
        return result.stdout

    def window(self):
        guest_runs.window_geometry(self.display, WAIT)
        found = self.xdotool("search", "--onlyvisible", "--name", "^%s$" % TITLE).split()
        if len(found) != 1:
            fail("windows named %r: %r" % (TITLE, found))
        return found[0]

    def screenshot(self, window):
        """The window's pixels as (width, height, RGB bytes)."""
        xwd = subprocess.run(["xwd", "-silent", "-id", window], capture_output=True, env=self.environment,
                             timeout=WAIT)
        if xwd.returncode != 0:
            fail("xwd: %s" % xwd.stderr.decode(errors="replace"))
        ppm = subprocess.run(["convert", "xwd:-", "ppm:-"], input=xwd.stdout, capture_output=True, timeout=WAIT)
        if ppm.returncode != 0:
            fail("convert: %s" % ppm.stderr.decode(errors="replace"))
        return parse_ppm(ppm.stdout)


def parse_ppm(data):
    """A binary PPM (comments allowed in the header) as (width, height, RGB bytes)."""
    match = re.match(rb"P6((?:\s+|#[^\n]*\n)+)(\d+)((?:\s+|#[^\n]*\n)+)(\d+)((?:\s+|#[^\n]*\n)+)(\d+)\s", data)
    if match is None or match.group(6) != b"255":
        fail("not an 8-bit binary PPM: %r" % data[:40])
    width, height = int(match.group(2)), int(match.group(4))
    pixels = data[match.end():]
    if len(pixels) != width * height * 3:
        fail("PPM of %dx%d with %d bytes of pixels" % (width, height, len(pixels)))
    return width, height, pixels


def crop(picture, x, y, width, height):
    full_width, full_height, pixels = picture
    if x + width > full_width or y + height > full_height:
        fail("region %dx%d at %d,%d outside a %dx%d picture" % (width, height, x, y, full_width, full_height))
    return b"".join(pixels[((y + row) * full_width + x) * 3:((y + row) * full_width + x + width) * 3]
                    for row in range(height))


RUNS = []


def wait_for(what, check, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if check():
            return
        time.sleep(0.2)
    for run in RUNS:
        print("--- output so far of %s\n%s--- UART0\n%s" % (run.out, run.output(), read_text(run.uart)))
    fail("no %s within %ds" % (what, timeout))


def read_text(path):
    if not os.path.exists(path):
        return ""
    with open(path, "rb") as handle:
        return handle.read().decode(errors="replace")


class Run:
    """tolvex_system with the banner guest, its output in a file."""

    def __init__(self, args, work, name, options, display=None, guest=None):
        self.uart = os.path.join(work, name + ".uart")
        self.out = os.path.join(work, name + ".out")
        command = [args.system, "-a", guest or args.guest, "-C", "css.uart_0.out_file=" + self.uart,
                   "-C", "css.uart_0.unbuffered_output=1"]
        command += guest_runs.terminal_settings() + list(options)
        environment = guest_runs.windowless_environment(**({"DISPLAY": display} if display else {}))
        if args.sanitized:
            # SDL backs the window's surface with an OpenGL texture by default; the host's GL driver it
            # loads for that leaks and is unloaded before the leak report can name it.
            environment["SDL_FRAMEBUFFER_ACCELERATION"] = "0"
        print("running%s: %s" % (" on " + display if display else "", " ".join(command)))
        with open(self.out, "wb") as out:
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                            env=environment)
        RUNS.append(self)

    def banners(self):
        return read_text(self.uart).count(BANNER)

    def frames(self):
        return read_text(self.uart).count(FRAME)

    def output(self):
        return read_text(self.out)

    def finish(self, how, timeout=WAIT):
        """Waits for the end (after SIGINT when how is "sigint"); answers the status."""
        if how == "sigint":
            self.process.send_signal(signal.SIGINT)
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            print(self.output())
            fail("tolvex_system did not end (%s) within %ds" % (how, timeout))
        print("--- output (status %d)\n%s" % (self.process.returncode, self.output()))
        return self.process.returncode

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Picture:
    """Expected pictures: label texts from the helper, icons from their pictures."""

    def __init__(self, helper):
        self.helper = helper

    def text(self, text):
        result = subprocess.run([self.helper, text], capture_output=True, timeout=WAIT)
        if result.returncode != 0:
            fail("text helper: %s" % result.stderr.decode(errors="replace"))
        return parse_ppm(result.stdout)

    def label_shows(self, shot, text):
        width, height, pixels = self.text(text)
        return crop(shot, MOUSE_LABEL[0], MOUSE_LABEL[1], width, height) == pixels

    @staticmethod
    def icon(state):
        colour, rows = ICONS[state]
        return b"".join(bytes(colour) if c == "#" else b"\0\0\0" for row in rows for c in row)

    @staticmethod
    def icons_show(shot, states):
        return all(crop(shot, ICON_X, ICON_Y + ICON_STEP * core, 11, 11) == Picture.icon(state)
                   for core, state in enumerate(states))


# ---- the recording file -----------------------------------------------------------------------------

EVENT = re.compile(r"^E ( {0,9}\d+) ( {0,9}\d+) (\w+) +0x([0-9a-f]{2,}) ( {0,3}-?\d+) ( {0,3}-?\d+) "
                   r"( {0,3}-?\d+) ( {0,3}-?\d+) (-?\d+) (\w+)$")
TYPES = ("None", "KEYDOWN", "KEYUP", "MOUSEBUTTONDOWN", "MOUSEBUTTONUP", "MOUSEMOTION", "QUIT")


def parse_recording(path):
    """The records of a recording file as the writer lays them out; fails on any other line."""
    with open(path, "rb") as handle:
        lines = handle.read().decode().split("\n")
    if lines[-1] != "":
        fail("the recording does not end with a line feed")
    lines = lines[:-1]
    expected_comments = [
        "# This is a VisEventRecording recording file. See VisEventRecorder for details. This line is a comment. "
        "Feel free to edit this file.",
        "# E record: E eventType, keysym, rel_x, rel_y, abs_x, abs_y, button, region_name"]
    if lines[:2] != expected_comments:
        fail("comment lines %r" % lines[:2])
    header = re.match(r"^H 0x00000000, (\S+), (\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}), (.*) "
                      r"# version, instance, date, original_filename$", lines[2])
    if header is None or header.group(1) != "visDashboard.recorder" or header.group(3) != path:
        fail("header record %r" % lines[2])
    if lines[3] != "T %d # timebase 1/N seconds for 1Hz master clock" % TIME_BASE:
        fail("time-base record %r" % lines[3])
    events = []
    for line in lines[4:-1]:
        match = EVENT.match(line)
        if match is None:
            fail("not an event record: %r" % line)
        fields = match.groups()
        if fields[2] not in TYPES:
            fail("event type %r" % fields[2])
        events.append({"time": int(fields[0]), "count": int(fields[1]), "type": fields[2], "key": int(fields[3], 16),
                       "rel": (int(fields[4]), int(fields[5])), "abs": (int(fields[6]), int(fields[7])),
                       "button": int(fields[8]), "region": fields[9]})
    end = re.match(r"^Z ( {0,9}\d+) # simulation terminated$", lines[-1])
    if end is None:
        fail("end record %r" % lines[-1])
    times = [event["time"] for event in events] + [int(end.group(1))]
    if times != sorted(times):
        fail("timestamps go backwards: %r" % times)
    return events


def keys(events):
    return [(event["type"], event["key"]) for event in events if event["type"] in ("KEYDOWN", "KEYUP")]


def buttons(events, region):
    return [(event["type"], event["abs"], event["button"]) for event in events
            if event["region"] == region and event["type"] in ("MOUSEBUTTONDOWN", "MOUSEBUTTONUP")]


# ---- the cases --------------------------------------------------------------------------------------

def needed_tools():
    missing = [tool for tool in ("Xvfb", "xdotool", "xwd", "convert") if shutil.which(tool) is None]
    if missing:
        print("skipped: %s not installed" % ", ".join(missing))
        sys.exit(SKIPPED)


def click(tools, window, position, button=1):
    tools.xdotool("mousemove", "--window", window, position[0], position[1])
    tools.xdotool("mousedown", button)
    tools.xdotool("mouseup", button)


def trap_combination(tools):
    for action, key in (("keydown", "Control_L"), ("keydown", "Alt_L"), ("keyup", "Alt_L"), ("keyup", "Control_L")):
        tools.xdotool(action, key)


def record_session(args, work, tools, recording, full):
    """A session on the window with rate limiting and recording on. Answers the run and, in the
    last screenshot, the mouse-lock label showing "Release mouse:"."""
    run = Run(args, work, "record", ["-C", DASHBOARD + "rate_limit-enable=1",
                                     "-C", DASHBOARD + "recorder.recordingFileName=" + recording], tools.display,
              guest=None if full else args.busy_guest)
    pictures = Picture(args.text_picture)
    try:
        window = tools.window()
        wait_for("first start line", lambda: run.banners() == 1)
        if full:
            check_pace(run)
        tools.xdotool("windowfocus", "--sync", window)
        tools.xdotool("key", "--delay", "50", "a", "Escape", "Left")
        wait_for("keys in the recording", lambda: read_text(recording).count("KEYUP") == 3)
        click(tools, window, LCD_CLICK, 1)
        if full:
            click(tools, window, LCD_CLICK, 3)
        wait_for("LCD clicks in the recording",
                 lambda: read_text(recording).count("MOUSEBUTTONUP") == (2 if full else 1))

        if full:
            wait_for("the icons of core 0 in WFI and cores 1-3 waiting",
                     lambda: Picture.icons_show(tools.screenshot(window), [1, 2, 2, 2]))
            if not pictures.label_shows(tools.screenshot(window), "Grab mouse:"):
                fail("the mouse label does not show 'Grab mouse:'")

        click(tools, window, RESET_BUTTON)
        wait_for("second start line after the reset button", lambda: run.banners() == 2)
        if full:
            click(tools, window, RESET_LABEL)
            wait_for("the label click in the recording", lambda: read_text(recording).count("MOUSEBUTTONUP") == 4)
            time.sleep(2)
            if run.banners() != 2:
                fail("a click on the reset button's label restarted the guest")

        trap_combination(tools)
        shot = []
        wait_for("'Release mouse:' after left Ctrl and left Alt",
                 lambda: shot.append(tools.screenshot(window)) or pictures.label_shows(shot[-1], "Release mouse:"))
        status = run.finish("sigint")
    finally:
        run.kill()
    if status != 0:
        fail("status %d after SIGINT, expected 0" % status)
    if "Visualisation" in run.output():
        fail("a window warning in the output")
    return run, shot[-1]


def check_pace(run):
    """Rate limited, the simulation keeps to the host's time: over a few seconds of it the guest counts
    about as many of its frames as the rate gives, the limiter's half second of lead and a slow host's
    lag allowed for; unlimited it counts thousands."""
    before = run.frames()
    time.sleep(PACE_SECONDS)
    counted = run.frames() - before
    most = (PACE_SECONDS + 1) * FRAMES_PER_SECOND + FRAMES_PER_SECOND // 2
    if not 1 <= counted <= most:
        fail("%d frames in %d s of the host's time, expected 1 to %d" % (counted, PACE_SECONDS, most))
    print("pace: %d frames of 100 ms in %d s" % (counted, PACE_SECONDS))


def case_window(args, work):
    xvfb, display = guest_runs.start_xvfb()
    try:
        recording = os.path.join(work, "session.rec")
        record_session(args, work, Tools(display), recording, full=True)
    finally:
        xvfb.terminate()
        xvfb.wait()

    events = parse_recording(recording)
    expected_keys = [("KEYDOWN", KEY_A), ("KEYUP", KEY_A), ("KEYDOWN", KEY_ESCAPE), ("KEYUP", KEY_ESCAPE),
                     ("KEYDOWN", KEY_LEFT), ("KEYUP", KEY_LEFT), ("KEYDOWN", KEY_LEFT_CTRL),
                     ("KEYDOWN", KEY_LEFT_ALT), ("KEYUP", KEY_LEFT_ALT), ("KEYUP", KEY_LEFT_CTRL)]
    if keys(events) != expected_keys:
        fail("keys in the recording %r, expected %r" % (keys(events), expected_keys))
    if any(event["region"] != "NULL" for event in events if event["type"] in ("KEYDOWN", "KEYUP")):
        fail("a key event with a region")
    lcd = (LCD_CLICK[0] - PANEL_WIDTH, LCD_CLICK[1])
    expected_lcd = [("MOUSEBUTTONDOWN", lcd, 1), ("MOUSEBUTTONUP", lcd, 1), ("MOUSEBUTTONDOWN", lcd, 3),
                    ("MOUSEBUTTONUP", lcd, 3)]
    if buttons(events, "render_lcd") != expected_lcd:
        fail("LCD clicks %r, expected %r" % (buttons(events, "render_lcd"), expected_lcd))
    expected_panel = [("MOUSEBUTTONDOWN", RESET_BUTTON, 1), ("MOUSEBUTTONUP", RESET_BUTTON, 1),
                      ("MOUSEBUTTONDOWN", RESET_LABEL, 1), ("MOUSEBUTTONUP", RESET_LABEL, 1)]
    if buttons(events, "render_status") != expected_panel:
        fail("panel clicks %r, expected %r" % (buttons(events, "render_status"), expected_panel))
    if not any(event["type"] == "MOUSEMOTION" and event["region"] == "render_lcd" for event in events):
        fail("no motion on the LCD recorded")
    if {event["region"] for event in events} - {"NULL", "render_lcd", "render_status"}:
        fail("unexpected regions %r" % {event["region"] for event in events})


def with_quit(recording, path, seconds):
    """The recording with a QUIT record `seconds` of simulated time after its last event."""
    events = parse_recording(recording)
    at = events[-1]["time"] + round(seconds * TIME_BASE)
    with open(recording, "rb") as handle:
        text = handle.read().decode()
    with open(path, "wb") as handle:
        handle.write((text + "E %d 0 QUIT 0 0 0 0 0 0 NULL # written by hand\n" % at).encode())
    return events


PLAYED = re.compile(r": PLAY\[ *(\d+)\]: i= *(\d+) E +\d+ +(\d+) (\w+) ")
DIFFERS = re.compile(r": PLAY\[ *(\d+)\]: recorded/playback instruction counts differ by (-?\d+) instructions: "
                     r"increase recordingTimeBase value and re-record: \(i= *\d+ E ")
MOVED_BY = 1000000
# Simulated time from the last event to the QUIT. In the window it covers the screenshots taken of the
# played back window while it runs: rate limited, a second lasts at least half a second of the host's
# time (the limiter's lead); under ThreadSanitizer the busy guest's core runs over a hundred times slower
# than the host's clock, so a tenth of a second lasts over ten seconds there. Without a window nothing
# waits.
WINDOW_QUIT_AFTER = 1
THREAD_SANITIZED_WINDOW_QUIT_AFTER = 0.1
HEADLESS_QUIT_AFTER = 0.01
# The busy guest runs up to the QUIT: slow under the sanitizers.
PLAYBACK_WAIT = 150


def played(output):
    """The PLAY reports as {index: (live count, recorded count, type)} and the count reports as
    [(index, difference)]."""
    events = {}
    differences = []
    for line in output.splitlines():
        match = DIFFERS.search(line)
        if match:
            differences.append((int(match.group(1)), int(match.group(2))))
            continue
        match = PLAYED.search(line)
        if match:
            events[int(match.group(1))] = (int(match.group(2)), int(match.group(3)), match.group(4))
    return events, differences


def with_count_moved(path, moved_path, index, by):
    """The recording with the instruction count of its event `index` moved by `by`."""
    with open(path, "rb") as handle:
        lines = handle.read().decode().split("\n")
    seen = -1
    for number, line in enumerate(lines):
        if line.startswith("E "):
            seen += 1
            if seen == index:
                fields = re.match(r"^E +(\d+) +(\d+)(.*)$", line)
                lines[number] = "E %10d %10d%s" % (int(fields.group(1)), int(fields.group(2)) + by, fields.group(3))
    with open(moved_path, "wb") as handle:
        handle.write("\n".join(lines).encode())


def case_replay(args, work):
    xvfb, display = guest_runs.start_xvfb()
    try:
        recording = os.path.join(work, "session.rec")
        tools = Tools(display)
        _, recorded_shot = record_session(args, work, tools, recording, full=False)
        playback = os.path.join(work, "playback.rec")
        events = with_quit(recording, playback,
                           THREAD_SANITIZED_WINDOW_QUIT_AFTER if args.thread_sanitized else WINDOW_QUIT_AFTER)
        quit_index = len(events)
        verbose = ["-C", DASHBOARD + "recorder.verbose=1"]

        # In a window, rate limited: the reset and the locked mouse come back, and every event meets the
        # instruction count it was recorded with, unreported, the reset's and the ones after it included:
        # taken from the window at a moment nothing announced, the reset found core 0 run ahead of it,
        # and played back it is a timer the core stops at, but either way the core starts again at the
        # reset's time. Only the QUIT written by hand is reported: its count of 0 is made up.
        run = Run(args, work, "window", ["-C", DASHBOARD + "recorder.playbackFileName=" + playback] + verbose +
                  ["-C", DASHBOARD + "rate_limit-enable=1"], display, guest=args.busy_guest)
        try:
            window = tools.window()
            wait_for("the reset played back", lambda: run.banners() == 2)
            last_key = "KEYUP           0x%02x" % KEY_LEFT_CTRL
            wait_for("the trap combination played back", lambda: last_key in run.output())
            pictures = Picture(args.text_picture)
            wait_for("'Release mouse:' in the played back window",
                     lambda: pictures.label_shows(tools.screenshot(window), "Release mouse:"))
            shot = tools.screenshot(window)
            if crop(shot, MOUSE_LABEL[0], MOUSE_LABEL[1], 90, 14) != crop(recorded_shot, MOUSE_LABEL[0],
                                                                          MOUSE_LABEL[1], 90, 14):
                fail("the mouse label differs from the recording run's")
            if run.finish("QUIT", PLAYBACK_WAIT) != 0:
                fail("playback in a window ended with status %d" % run.process.returncode)
        finally:
            run.kill()
        reports, differences = played(run.output())
        if sorted(reports) != list(range(quit_index + 1)):
            fail("events played %r, expected 0 to %d" % (sorted(reports), quit_index))
        reset = next(index for index, event in enumerate(events) if event["type"] == "MOUSEBUTTONUP" and
                     event["region"] == "render_status" and event["abs"] == RESET_BUTTON)
        unequal = [(index, reports[index][:2]) for index in range(quit_index) if reports[index][0] != reports[index][1]]
        if unequal:
            fail("events played at other instruction counts (the reset is %d): %r" % (reset, unequal))
        if [index for index, _ in differences] != [quit_index]:
            fail("instruction-count reports %r: expected only the QUIT's (%d)" % (differences, quit_index))
        print("window playback: all %d events, the reset (%d) and %d after it, at their recorded instruction counts"
              % (quit_index, reset, quit_index - reset - 1))

        # Without a window, one key event's count moved: that event is reported, and none before it.
        moved = next(index for index, event in enumerate(events) if event["type"] == "KEYDOWN")
        headless = os.path.join(work, "headless.rec")
        with_quit(recording, headless, HEADLESS_QUIT_AFTER)
        edited = os.path.join(work, "edited.rec")
        with_count_moved(headless, edited, moved, MOVED_BY)
        run = Run(args, work, "headless", ["-C", DASHBOARD + "recorder.playbackFileName=" + edited] + verbose +
                  ["-C", "IoT_Halvane_48.disable_visualisation=1"], guest=args.busy_guest)
        # The reader's reports of the unknown regions are errors, so the run ends with status 1.
        if run.finish("QUIT", PLAYBACK_WAIT) != 1:
            fail("headless playback ended with status %d, expected 1" % run.process.returncode)
        if run.banners() != 1:
            fail("headless playback started the guest %d times" % run.banners())
        log = run.output().splitlines()
        _, differences = played(run.output())
        if not differences or differences[0][0] != moved or abs(differences[0][1] - MOVED_BY) > 300:
            fail("instruction-count reports %r, expected the first for event %d, near %d" % (differences, moved,
                                                                                              MOVED_BY))
        play_lines = [line for line in log if ": PLAY[" in line and "differ by" not in line]
        played_keys = [(match.group(1), int(match.group(2), 16)) for match in
                       (re.search(r" (KEYDOWN|KEYUP) +0x([0-9a-f]+) ", line) for line in play_lines) if match]
        if played_keys != keys(events):
            fail("keys played %r, recorded %r" % (played_keys, keys(events)))
        if not any("QUIT" in line for line in play_lines):
            fail("the QUIT record was not played")
        unknown = [line for line in log if "unknown region name" in line]
        for region in ("render_lcd", "render_status"):
            if not any("'%s'" % region in line for line in unknown):
                fail("no unknown-region report for %s" % region)
    finally:
        xvfb.terminate()
        xvfb.wait()


CASES = {"window": case_window, "replay": case_replay}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--system", required=True)
    parser.add_argument("--guest", required=True)
    parser.add_argument("--busy-guest", required=True, help="the guest spinning between its frames (replay)")
    parser.add_argument("--text-picture", required=True)
    parser.add_argument("--sanitized", action="store_true", help="tolvex_system is built with the sanitizers")
    parser.add_argument("--thread-sanitized", action="store_true", help="tolvex_system is built with ThreadSanitizer")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    needed_tools()
    with tempfile.TemporaryDirectory(prefix="vis_board_") as work:
        CASES[args.case](args, work)
    print("%s: passed" % args.case)


if __name__ == "__main__":
    main()
