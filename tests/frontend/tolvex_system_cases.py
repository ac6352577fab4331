#!/usr/bin/env python3
"""Runs tolvex_system with a table of command lines and checks its status, its error stream and
the start of its output. Usage: tolvex_system_cases.py PROGRAM [SHARD COUNT] (every COUNT-th case from SHARD)
or tolvex_system_cases.py PROGRAM --shipped: the rows that do not depend on the board (marked SHIPPED), for
the program on the real board."""
import json
import os
import re
import subprocess
import sys
import tempfile

PROGRAM = os.path.abspath(sys.argv[1])
P = "tolvex_system: "
TRY = "Try 'tolvex_system --help' for more information.\n"
SWITCHES = [
    "KORROW_DISABLE_TA", "KORROW_AUTO_SYNC", "KORROW_DISABLE_NON_DMI_AUTO_SYNC",
    "KORROW_DISABLE_GENERIC_TIMERS_AUTO_SYNC", "KORROW_DISABLE_BARRIER_AUTO_SYNC",
    "KORROW_ICACHE_PREFETCH_ENABLED", "KORROW_ICACHE_PREFETCH_LEVEL", "KORROW_ICACHE_NPREFETCH",
    "KORROW_ENABLE_DCACHE_PREFETCH", "QZ_SCX_ENABLE_TIMER_LOCAL_TIME", "KL_ENABLE_VEXI_LOG",
    "QZ_ALLOW_DEBUG_PLUGIN", "QZ_PLUGINS", "QZ_PLUGINS_VERBOSE", "QZ_TRACE_PLUGINS_VERBOSE",
    "QZ_SCX_DEPRECATION_WARNINGS", "QZ_SCX_VERBOSITY_LEVEL", "QZ_SCX_ENABLE_ASYNC_REPORT",
    "QZ_SCX_ASYNC_REPORT_MAX_SIZE", "SCX_EVS_VERBOSE", "QZ_SCX_DISABLE_IDLE", "QZ_SCX_STOP_PERIOD",
    "QZ_SCX_DISABLE_VEXI_PROXYING", "QZ_SCX_DISABLE_NON_DEFAULT_SYSC_ACTIONS", "TAV_DISABLE_ANALYTICS",
]
RUN = ["--simlimit", "0.001"]
BANNER = re.compile(r"\nTessaline \[\d+\.\d+\.\d+ \([^)]*\)\]\n")
VERBOSE = {"QZ_SCX_VERBOSITY_LEVEL": "500"}
QUANTUM = "getGlobalQuantum()={}\n"
LATENCY = "getMinSyncLatency()={}\n"
INST_PREFETCH = "loadPlugin('InstPrefetch=<<internal><InstPrefetch>>')"
# A plug-in library built by the tests: it writes the values it was given to its "out" file when released.
LOADER_PLUGIN = os.environ["LOADER_PLUGIN"]


def case(args, status, err=None, out_start=None, env=None, err_has=(), out_has=(), out_lacks=(), files=None,
         listed=None, shipped=False):
    """listed: parameter name -> the "value" the JSON parameter listing shows for it. shipped: the row's
    answer does not depend on the board, so it also holds for the shipped program."""
    return dict(args=args, status=status, err=err, out_start=out_start, env=env or {}, err_has=err_has,
                out_has=out_has, out_lacks=out_lacks, files=files or {}, listed=listed or {}, shipped=shipped)


SHIPPED = dict(shipped=True)


def switch_lines(values):
    return "".join(f"Info: IoT_Halvane_48: {name}={values.get(name, '<not set>')}\n\n" for name in SWITCHES)


CASES = [
    # Scanning errors: the message, the "Try" line, nothing acted on.
    case(["--bogus"], 1, P + "unrecognized option `--bogus'\n" + TRY, **SHIPPED),
    case(["--vexi"], 1, P + "option `--vexi' is ambiguous\n" + TRY, **SHIPPED),
    case(["--du"], 1, P + "option `--du' is ambiguous\n" + TRY),
    case(["-x"], 1, P + "invalid option -- x\n" + TRY, **SHIPPED),
    case(["-o"], 1, P + "option requires an argument -- o\n" + TRY),
    case(["--output"], 1, P + "option `--output' requires an argument\n" + TRY),
    case(["--help=1"], 1, P + "option `--help=1' doesn't allow an argument\n" + TRY, **SHIPPED),
    case(["--help", "--bogus"], 1, P + "unrecognized option `--bogus'\n" + TRY, out_lacks=["Usage:"]),
    case(["-Q5000"], 1, P + "invalid option -- Q\n" + TRY),
    # The pre-scan names the program as it was called, with straight quotes.
    case(["-Q"], 1, "{argv0}: option '-Q' requires an argument\n", **SHIPPED),
    case(["--min-sync-latency"], 1, "{argv0}: option '--min-sync-latency' requires an argument\n"),
    case(["--log"], 1, "{argv0}: option '--log' requires an argument\n"),
    # Timing options in all their forms run; a value that is no number is 0.
    case(["-Q", "5000"] + RUN, 0, ""),
    case(["--quantum=5000", "-M=50", "--min-sync-latency", "abc"] + RUN, 0, ""),
    case(["-Q", "abc"] + RUN, 0, "", env=VERBOSE, out_has=[QUANTUM.format(0), LATENCY.format(1000000)]),
    # One tick is 10 ns; the scheduler shows picoseconds.
    case(RUN, 0, "", env=VERBOSE, out_has=[QUANTUM.format(100000000), LATENCY.format(1000000)]),
    case(["-Q", "777", "--min-sync-latency=33"] + RUN, 0, "", env=VERBOSE,
         out_has=[QUANTUM.format(7770000), LATENCY.format(330000)]),
    case(["--log", "run.log"] + RUN, 0, "", files={"run.log": "Simulated time has been exceeded."}),
    # Limits.
    case(["--cpulimit", "x"], 1, P + "--cpulimit: invalid value.\n", **SHIPPED),
    case(["--cyclelimit", "-"], 1, P + "--cyclelimit: invalid value.\n"),
    # Unsigned numbers take no sign: strtoull would read -5 as 2^64-5.
    case(["--cyclelimit", "-5"], 1, P + "--cyclelimit: invalid value.\n", **SHIPPED),
    case(["--cyclelimit", "+5"], 1, P + "--cyclelimit: invalid value.\n"),
    case(["--start", "-1"], 1, P + "--start: invalid address value -1\n", **SHIPPED),
    case(["-b", "-1"], 1, P + "--break: invalid address value -1\n", **SHIPPED),
    case(["-b", "-1:0x40"], 1, P + "--break: invalid thread ID -1\n", **SHIPPED),
    case(["--timelimit", "1y"], 1, P + "--timelimit: invalid value.\n"),
    case(["--simlimit", "q"], 1, P + "--simlimit: invalid value.\n"),
    case(["--cpulimit=", "--timelimit="] + RUN, 0, ""),
    case(["--cpulimit", "20", "--timelimit", "10"] + RUN, 0,
         P + "command line option --cpulimit is ignored because it is greater than --timelimit\n"),
    # Data, dumps, breakpoints and start addresses.
    case(["--data", "d.bin"], 1, P + "--data: no address value is given.\n", **SHIPPED),
    case(["--data", "d.bin@S:"], 1, P + "--data: no address value is given.\n"),
    case(["--data", "none.bin@0"], 1, P + "'none.bin': data file not found\n"),
    # Only a regular file is a data image: a FIFO without a writer and an endless device are refused at once.
    case(["--data", "d.fifo@0x80000000"], 1, P + "'d.fifo': data file not found\n"),
    case(["--data", "/dev/zero@0x80000000"], 1, P + "'/dev/zero': data file not found\n"),
    case(["--data", "css.cluster.cpu0=/dev/zero@0x80000000"], 1, P + "'/dev/zero': data file not found\n"),
    case(["--dump", "o.bin"], 1, P + "--dump: no address and size is given\n"),
    case(["--dump", "o.bin@"], 1, P + "--dump: no address value is given\n"),
    case(["--dump", "o.bin@0x10"], 1, P + "--dump: no size value is given\n"),
    case(["--dump", "o.bin@0x1g,4"], 1, P + "--dump: invalid address value 0x1g\n", **SHIPPED),
    case(["-b", "x:0"], 1, P + "--break: invalid thread ID x\n"),
    case(["-b", "0xg"], 1, P + "--break: invalid address value 0xg\n"),
    case(["--start", "cpu0=z"], 1, P + "--start: invalid address value z\n"),
    case(["--data", "d.bin@0x0", "--dump=o.bin@0x0,16", "--start", "0x40"] + RUN, 0, "",
         files={"o.bin": "0123456789abcdef"}),
    case(["--data", "cpu0=d.bin@0x4", "--dump", "cpu0=o.bin@0x4,4"] + RUN, 0, "",
         files={"o.bin": "0123"}),
    # Parameters and configuration files.
    case(["-C", "foo"], 1, P + "--parameter: error in parameter specification, format is: INST.PARAM=VALUE.\n"),
    case(["-C", "no.such=1"], 1, "--parameter: parameter no.such not set\n",
         out_has=["'no.such': parameter not found"]),
    case(["-C", "IoT_Halvane_48.banner_text=\"two words\""] + RUN, 0, ""),
    case(["-f", "ok.cfg"] + RUN, 0, ""),
    case(["-f", "none.cfg"], 1, P + "--config-file: file none.cfg does not exist\n", **SHIPPED),
    case(["-f", "bad.cfg"], 1, "", out_has=["bad.cfg:1: Missing '='"]),
    # 16 GiB of one line of NUL bytes, read a line at a time: refused at the line bound.
    case(["-f", "huge.cfg"], 1, "", out_has=["huge.cfg:1: Line longer than 65536 characters"]),
    # A FIFO is no file: refused at once instead of waiting for a writer.
    case(["-f", "fifo", "--version"], 1, P + "--config-file: file fifo does not exist\n", **SHIPPED),
    case(["-f", "."], 1, P + "--config-file: file . does not exist\n"),
    # Checkpoint directories.
    case(["--save", "d.bin"], 1, P + "The input argument provided is not a directory\n", **SHIPPED),
    case(["--restore="], 1, P + "--restore option requires checkpoint directory argument\n"),
    # Selk ports.
    case(["--selk-port", "70000"] + RUN, 0, ""),
    case(["--selk-port", "7a"], 1, P + "--selk-port: invalid value.\n", **SHIPPED),
    case(["--selk-port-range", "7000"], 1, P + "--selk-port-range: invalid format. Range should be MIN:MAX\n"),
    case(["--selk-port-range", "7000:"] + RUN, 0, ""),
    case(["--selk-port-range", ":x"], 1, P + "--selk-port-range: invalid MAX value.\n"),
    # Plug-ins and applications.
    case(["--plugin", f"|out=v.json||count=0x20|P={LOADER_PLUGIN}"] + RUN, 0, "",
         files={"v.json": '{"name": "LOADTEST.P", "values": [[10, "default"], [11, 0], [12, 32], [13, "v.json"]'}),
    case(RUN, 0, "", env={"QZ_TRACE_PLUGINS": f"|out=a.json|{LOADER_PLUGIN}", "QZ_PLUGINS": f"|out=b.json|{LOADER_PLUGIN}"},
         files={"a.json": '{"name": "LOADTEST.loader_good", ', "b.json": '{"name": "LOADTEST.loader_good0", '}),
    case(["--plugin", f"|status=3|P={LOADER_PLUGIN}"] + RUN, None,
         err_has=['RegisterSimulation() call of plugin instance "LOADTEST.P" returned error VEXI_STATUS_IllegalArgument.\n'
                  "Error in plugin detected, aborting.\n"]),
    case(["--plugin", "none.so"], 1, P + "'none.so': plug-in not found with path: none.so\n", **SHIPPED),
    case(["--plugin", "Name=dir/none.so"], 1, P + "'Name=dir/none.so': plug-in not found with path: dir/none.so\n"),
    case(["-a", "none.elf"], 1, P + "'none.elf': application file not found\n", **SHIPPED),
    case(["--plugin", "fifo"], 1, P + "'fifo': plug-in not found with path: fifo\n", **SHIPPED),
    case(["-a", "fifo"], 1, P + "'fifo': application file not found\n", **SHIPPED),
    case(["-a", "cpu0=fifo"], 1, P + "'fifo': application file not found\n"),
    case(["fifo"], 1, P + "'fifo': application file not found\n", **SHIPPED),
    case(["none.elf"], 1, P + "'none.elf': application file not found\n"),
    case(["--cpi-file", "a;b"], 1, P + "--cpi-file: a CPI file name must not contain ';' or '|': a;b\n", **SHIPPED),
    # Notices.
    case(["-P"] + RUN, 0, P + "--prefix has been removed. Use semihosting-prefix parameter instead.\n"),
    case(["-a", "app.elf", "--", "-app.elf"], 1,
         P + "command line parameter '-app.elf' is appended to parameters specified by option --application\n"
         + P + "'-app.elf': application file not found\n"),
    case(["-p"] + RUN, 0,
         P + "command line option --print-port-number ignored because no --vexi-server or --selk-server option "
         "specified\n"),
    case(["-S", "-D", "--list-instances"], 0,
         P + "command line option --allow-debug-plugin ignored because --vexi-server option specified\n"),
    case(["-S", "--cyclelimit", "5", "--simlimit", "1", "--list-instances"], 0,
         P + "command line option --cyclelimit ignored because --vexi-server option specified\n"
         + P + "command line option --simlimit ignored because --vexi-server option specified\n"),
    case(["-D", "--simlimit", "1", "--list-instances"], 0,
         P + "command line option --simlimit ignored because --allow-debug-plugin option specified\n"),
    case(["-I", "--cyclelimit", "5", "--list-instances"], None,
         err_has=[P + "command line option --cyclelimit ignored because --selk-server option specified\n"]),
    case(["--trace-plugin", "<<internal><T>>", "--trace-plugin", "<<internal><U>>", "--list-instances"], None,
         err_has=[P + "--trace-plugin is deprecated. Use --plugin instead.\n"]),
    case(["--trace-plugin", "x", "--help"], 0, P + "--trace-plugin is deprecated. Use --plugin instead.\n"),
    # Version: the banner, no simulation, the rest of the command line still checked.
    case(["--version"], 0, "", out_start=BANNER, **SHIPPED),
    case(["--version", "--bogus"], 1, P + "unrecognized option `--bogus'\n" + TRY, out_start=BANNER, **SHIPPED),
    # Listings end the run with 0, also when the file cannot be written.
    case(["--dump-p"], 0, "", files={"parameter_list.json": None}),
    # The JSON listing reads an integer's text as the model does, in C notation.
    case(["-C", "IoT_Halvane_48.counter_width=0x1c", "--dump-params"], 0, "",
         listed={"counter_width": "0x1c"}),
    case(["-l", "-o", "nodir/list.txt"], 0, P + "--output: cannot open file for writing 'nodir/list.txt'\n"),
    # Start-up switches: the 25 lines at verbosity 500 and the instruction-prefetch plug-in.
    case(RUN, 0, "", env={"QZ_SCX_VERBOSITY_LEVEL": "500"},
         out_start="\n" + switch_lines({"KORROW_DISABLE_TA": "1", "QZ_SCX_VERBOSITY_LEVEL": "500",
                                        "QZ_SCX_DISABLE_VEXI_PROXYING": "0"}),
         out_lacks=[INST_PREFETCH]),
    case(RUN, 0, "", env={"QZ_SCX_VERBOSITY_LEVEL": "500", "KORROW_DISABLE_TA": "0",
                          "QZ_SCX_DISABLE_VEXI_PROXYING": "", "QZ_PLUGINS_VERBOSE": "a b"},
         out_start="\n" + switch_lines({"KORROW_DISABLE_TA": "0", "QZ_SCX_VERBOSITY_LEVEL": "500",
                                        "QZ_SCX_DISABLE_VEXI_PROXYING": "0", "QZ_PLUGINS_VERBOSE": "a b"}),
         out_has=[INST_PREFETCH]),
    case(RUN, 0, "", env={"QZ_SCX_VERBOSITY_LEVEL": "500", "KORROW_DISABLE_TA": "1"}, out_lacks=[INST_PREFETCH]),
    case(RUN, 0, "", env={"QZ_SCX_VERBOSITY_LEVEL": "500", "KORROW_DISABLE_TA": ""}, out_has=[INST_PREFETCH]),
    # Exit status: one SystemC error gives 1; an exception its text and 1.
    case(RUN + ["-C", "IoT_Halvane_48.fault=sc_error"], 1, "", out_has=["Error: /Tolvex/StubBoard: stub board test fault"]),
    case(RUN + ["-C", "IoT_Halvane_48.fault=throw"], 1,
         "ERROR: uncaught exception occured. Exception message follows:\nstub board test fault\n"),
    case(RUN + ["-C", "IoT_Halvane_48.fault=throw_other"], 1,
         "ERROR: uncaught exception occured. Terminating program!\n"),
    case(RUN + ["-C", "IoT_Halvane_48.fault=sc_error"], None, env={"QZ_SCX_DISABLE_NON_DEFAULT_SYSC_ACTIONS": "1"},
         err_has=["ERROR: uncaught exception occured. Exception message follows:\nError: /Tolvex/StubBoard: stub board test fault"]),
]


def prepare(directory):
    with open(os.path.join(directory, "d.bin"), "w") as f:
        f.write("0123456789abcdef")
    with open(os.path.join(directory, "app.elf"), "w") as f:
        f.write("x")
    with open(os.path.join(directory, "ok.cfg"), "w") as f:
        f.write("IoT_Halvane_48.counter_width=8\nIoT_Halvane_48.secure=0\n")
    with open(os.path.join(directory, "bad.cfg"), "w") as f:
        f.write("bad line\n")
    os.mkfifo(os.path.join(directory, "d.fifo"))
    os.mkfifo(os.path.join(directory, "fifo"))
    with open(os.path.join(directory, "huge.cfg"), "w") as f:
        f.truncate(16 << 30)


def base_environment():
    env = {k: v for k, v in os.environ.items() if k not in SWITCHES and not k.startswith(("QZ_", "KORROW_", "SELK_"))}
    env["SYSTEMC_DISABLE_COPYRIGHT_MESSAGE"] = "1"
    return env


def check(index, c):
    problems = []
    with tempfile.TemporaryDirectory() as directory:
        prepare(directory)
        env = base_environment()
        env["HOME"] = directory
        env.update(c["env"])
        try:
            result = subprocess.run([PROGRAM] + c["args"], cwd=directory, env=env, stdin=subprocess.DEVNULL,
                                    capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            print(f"case {index} {c['args']} env {c['env']}:\n  did not end within 60 s")
            return False
        out = result.stdout.decode(errors="replace")
        err = result.stderr.decode(errors="replace")
        if c["status"] is not None and result.returncode != c["status"]:
            problems.append(f"status {result.returncode}, expected {c['status']}")
        if c["err"] is not None:
            expected = c["err"].replace("{argv0}", PROGRAM)
            if err != expected:
                problems.append(f"stderr {err!r}, expected {expected!r}")
        for text in c["err_has"]:
            if text not in err:
                problems.append(f"stderr {err!r} lacks {text!r}")
        start = c["out_start"]
        if isinstance(start, str) and not out.startswith(start):
            problems.append(f"stdout {out[:len(start) + 40]!r} does not start with {start!r}")
        if isinstance(start, re.Pattern) and not start.match(out):
            problems.append(f"stdout {out[:200]!r} does not start with the pattern {start.pattern!r}")
        for text in c["out_has"]:
            if text not in out:
                problems.append(f"stdout lacks {text!r}")
        for text in c["out_lacks"]:
            if text in out:
                problems.append(f"stdout holds {text!r}")
        for name, content in c["files"].items():
            path = os.path.join(directory, name)
            if not os.path.exists(path):
                problems.append(f"no file {name}")
            elif content is not None and content not in open(path, errors="replace").read():
                problems.append(f"file {name} lacks {content!r}")
        if c["listed"]:
            path = os.path.join(directory, "parameter_list.json")
            shown = {}
            if os.path.exists(path):
                with open(path) as f:
                    shown = {p["parameter_name"]: p["value"] for p in json.load(f)["parameter_list"]}
            for name, value in c["listed"].items():
                if shown.get(name) != value:
                    problems.append(f"parameter_list.json shows {name} = {shown.get(name)!r}, expected {value!r}")
    if problems:
        print(f"case {index} {c['args']} env {c['env']}:\n  " + "\n  ".join(problems))
    return not problems


def main():
    if len(sys.argv) > 2 and sys.argv[2] == "--shipped":
        mine = [i for i in range(len(CASES)) if CASES[i]["shipped"]]
    else:
        shard, count = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) > 3 else (0, 1)
        mine = [i for i in range(len(CASES)) if i % count == shard]
    failed = [i for i in mine if not check(i, CASES[i])]
    print(f"{len(mine) - len(failed)} of {len(mine)} command lines as expected")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
