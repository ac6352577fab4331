#!/usr/bin/env python3
"""The keep-console prompt of a probe program: on a pseudo-terminal it waits for one key read
without echo and without a line end, Ctrl-C typed there reaches the console handler and the
terminal gets its settings back; without a terminal the prompt returns at once.

Usage: console_key_wait.py PROBE {key,ctrl-c,no-terminal}
"""
import fcntl
import os
import select
import subprocess
import sys
import termios
import time

PROMPT = b"Press any key to continue . . ."
DEADLINE = 30.0
PROBE_ENV = dict(os.environ, SC_COPYRIGHT_MESSAGE="DISABLE")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


class Session:
    """The probe on a pseudo-terminal whose slave side this process keeps open."""

    def __init__(self, probe):
        self.master, self.slave = os.openpty()
        self.out = b""
        self.initial_flags = self.local_flags()

        def become_terminal_owner():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen([probe], stdin=self.slave, stdout=self.slave, stderr=self.slave,
                                        env=PROBE_ENV, start_new_session=True,
                                        preexec_fn=become_terminal_owner)

    def read_until(self, marker):
        end = time.monotonic() + DEADLINE
        while marker not in self.text():
            left = end - time.monotonic()
            if left <= 0:
                self.process.kill()
                fail("no %r in %r" % (marker, self.out))
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                self.out += os.read(self.master, 4096)

    def text(self):
        """The output with the terminal's line ends as written."""
        return self.out.replace(b"\r\n", b"\n")

    def local_flags(self):
        return termios.tcgetattr(self.slave)[3]

    def await_key_mode(self):
        """Waits until the probe has switched the terminal to reading one key without echo."""
        end = time.monotonic() + DEADLINE
        while self.local_flags() & (termios.ECHO | termios.ICANON):
            if time.monotonic() > end:
                self.process.kill()
                fail("the key is read with echo or line editing")
            time.sleep(0.01)

    def assert_still_waiting(self):
        time.sleep(0.3)
        if self.process.poll() is not None:
            fail("the probe ended without a key: %r" % self.out)

    def finish(self):
        try:
            status = self.process.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            fail("the probe did not end: %r" % self.out)
        while select.select([self.master], [], [], 0.1)[0]:
            self.out += os.read(self.master, 4096)
        return status


def wait_for_key(probe):
    session = Session(probe)
    before = session.initial_flags
    session.read_until(b"ready")
    session.read_until(PROMPT)
    session.await_key_mode()
    session.assert_still_waiting()
    os.write(session.master, b"x")
    status = session.finish()
    if status != 0:
        fail("status %d" % status)
    if session.text() != b"ready\n" + PROMPT:
        fail("output after the prompt: %r" % session.out)
    if session.local_flags() != before:
        fail("terminal settings not restored: %o %o" % (before, session.local_flags()))


def ctrl_c_at_the_prompt(probe):
    session = Session(probe)
    before = session.initial_flags
    session.read_until(PROMPT)
    session.await_key_mode()
    os.write(session.master, b"\x03")
    session.read_until(b"\nStopping simulation...\n")
    session.assert_still_waiting()
    os.write(session.master, b"\x03")
    status = session.finish()
    if status != 0:
        fail("status %d" % status)
    expected = (b"ready\n" + PROMPT + b"\nStopping simulation...\n\n"
                b"\nSimulation received Ctrl-C\nTerminating simulation...\n\n")
    if session.text() != expected:
        fail("second Ctrl-C texts missing: %r" % session.out)
    if session.local_flags() != before:
        fail("terminal settings not restored after the immediate end")


def no_terminal(probe):
    # An open pipe that never delivers a byte: only a wait that does not read returns.
    read_end, write_end = os.pipe()
    try:
        done = subprocess.run([probe], stdin=read_end, stdout=subprocess.PIPE, env=PROBE_ENV,
                              timeout=DEADLINE)
    except subprocess.TimeoutExpired:
        fail("the prompt waited without a terminal")
    finally:
        os.close(read_end)
        os.close(write_end)
    if done.returncode != 0 or done.stdout != b"ready\n" + PROMPT:
        fail("status %d, output %r" % (done.returncode, done.stdout))


if __name__ == "__main__":
    {"key": wait_for_key, "ctrl-c": ctrl_c_at_the_prompt, "no-terminal": no_terminal}[sys.argv[2]](sys.argv[1])
