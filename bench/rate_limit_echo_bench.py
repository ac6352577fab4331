#!/usr/bin/python3
"""Round trips of 64-byte TCP segments through a user-mode networking forward to the guest's echo
server (tcp_echo.elf, asleep in WFI between frames with nothing else of the board scheduled), on an
Xvfb display this script starts, with the visualisation's rate limiter on and off, on tolvex_system
and on vexi_system. Target: under the limiter the median round trip at most 2x the one without it.

The limiter's host sleep ends when the frame comes, so a round trip under it costs about one limiter
callback more. Back-to-back round trips cut every sleep: simulated time then runs ahead of the host's
by up to one tick of the limiter's 50 Hz timer per cut, which the figures show as simulated seconds.

  rate_limit_echo_bench.py --system TOLVEX --probe PROBE --library VEXI --echo-elf TCP_ECHO_ELF [--rounds N]"""

import os
import shutil
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "vis", "board"))
import rate_limit_runs  # noqa: E402


def main():
    parser = rate_limit_runs.parser()
    parser.add_argument("--rounds", type=int, default=300)
    # The runner's positional case is not used here.
    sys.argv[1:] = [a for a in sys.argv[1:]] + ["frame-wakes"]
    args = parser.parse_args()
    if shutil.which("Xvfb") is None:
        print("Xvfb is not installed")
        return 1
    xvfb, display = rate_limit_runs.guest_runs.start_xvfb()
    medians = {}
    try:
        environment = rate_limit_runs.guest_runs.windowless_environment(DISPLAY=display)
        environment.pop("KORROW_SMSC_INTERFACE", None)
        for deliverable in ("tolvex_system", "vexi_system"):
            for limited in (False, True):
                result = rate_limit_runs.measure(args, deliverable, limited, args.rounds, 0, environment)
                trips = result["trips"]
                name = "%s %s" % (deliverable, "rate limit on" if limited else "rate limit off")
                print("%-32s %d round trips: %s; %.2f s simulated in %.2f s" % (
                    name, len(trips), rate_limit_runs.describe(trips), result["simulated"], result["wall"]),
                    flush=True)
                medians[(deliverable, limited)] = statistics.median(trips)
    finally:
        xvfb.terminate()
        xvfb.wait()
    status = 0
    for deliverable in ("tolvex_system", "vexi_system"):
        ratio = medians[(deliverable, True)] / medians[(deliverable, False)]
        met = ratio <= 2
        print("%s: limiter on / off %.2fx (target at most 2x): %s" % (deliverable, ratio, "met" if met else "MISSED"))
        status = status or (0 if met else 1)
    return status


if __name__ == "__main__":
    sys.exit(main())
