#!/usr/bin/env python3
"""vexi_system through the probe: the program's end, a reset and a stop as the host and the debuggers
see them. Usage: vexi_end_reset_cases.py CASE --probe P --library L --guest-dir D [--mode M]"""
import os
import random
import sys
import threading
import time

import vexi_probe_cases as vpc
from vexi_probe_cases import Control, Held, check, fail, quiet_terminals, vc

SELK_ENV = {"SELK_START_SERVER": "1", "SELK_PRINT_PORT_NUMBER": "1"}
SERVER = "REMOTE_CONNECTION.VEXIServer."
# Long enough for anything the host or a debugger does while the model is held at one point.
BOUND = 60


def told_count(held):
    return sum(1 for line in list(held.err) if line.startswith("probe: simShutdown"))


def until(condition, what, bound=BOUND):
    deadline = time.monotonic() + bound
    while not condition():
        if time.monotonic() > deadline:
            fail(what)
        time.sleep(0.005)


def remote_server_params():
    return ["--param", SERVER + "enable_remote_vexi=1", "--param", SERVER + "listen_address=127.0.0.1",
            "--param", SERVER + "port=%d" % vc.free_port(), "--param", SERVER + "range=100"]


def case_reset_overtakes_end(args):
    """hello.elf, which ends about 1 ms into its run, run by a JSON-RPC client and reset 0-0.3 ms later,
    round after round: the reset, answered 0, leaves a model that the next run runs to its end (told to
    the host); an end the reset overtook is told before the reset's answer or not at all."""
    sys.path.insert(0, args.selk_dir)
    import selk_client as sc
    rounds = int(os.environ.get("RESET_OVERTAKES_ROUNDS", "30"))
    rng = random.Random(int(os.environ.get("RESET_OVERTAKES_SEED", "0")) or None)
    held = Held(args, quiet_terminals() + ["load-hold", os.path.join(args.guest_dir, "hello.elf")], SELK_ENV)
    try:
        started, _ = held.wait_for_all([r"^Selk server started listening to port (\d+)", r"^probe: ready"])
        control = Control(sc, int(started.group(1)), "client.control")
        overtaken_told = 0
        for n in range(rounds):
            control.reset()
            before = told_count(held)
            control.call("simulationTime_run")
            pause = rng.uniform(0, 0.0003)
            until_at = time.perf_counter() + pause
            while time.perf_counter() < until_at:
                pass
            control.reset()
            at_reset, _ = control.time()
            answered = told_count(held)
            run = control.conn.call("simulationTime_run", control.engine, {})
            check(run["code"] == 0, ("round %d: the run after a reset answered 0 refused" % n, pause, run))
            # The new run goes to the program's end and the host hears of it.
            until(lambda: told_count(held) > answered and control.time()[0] > at_reset and not control.time()[1],
                  "round %d: the run after the reset did not end (told %d times, %d before)"
                  % (n, told_count(held), answered))
            control.call("simulationTime_run", code=vpc.E_NOT_CONNECTED)
            told = told_count(held) - before
            check(told in (1, 2), ("round %d: told %d times" % (n, told)))
            overtaken_told += told - 1
            # Nothing of the round is told later.
            time.sleep(0.01)
            check(told_count(held) - before == told, ("round %d: an end told after its round" % n))
        code = held.finish()
        check(code == 0, "".join(held.err)[-3000:])
    finally:
        held.kill()
    print("%d rounds: each reset left a model the next run ran to its end; %d overtaken ends told before the "
          "reset's answer, the rest not at all" % (rounds, overtaken_told))


def case_stopped_takes_calls(args):
    """idle_tick.elf calls its interrupt handler once a millisecond; a debugger bound to cpu0 with
    mode-change callbacks breaks there, continues and, told mode 2, reads the tick counter: every read
    is answered at once (the debugger takes the answer as final) with the count of the handler's calls."""
    elf = os.path.join(args.guest_dir, "idle_tick.elf")
    symbols, _ = vc.elf_symbols_and_bytes(elf)
    hits = int(os.environ.get("STOPPED_TAKES_CALLS_HITS", "120"))
    env = {"QZ_PLUGINS": vpc.PLUGIN_SERVER, "SERVER_VEXI_PRINT_PORT": "1"}
    held = Held(args, remote_server_params() + quiet_terminals() + ["load-hold", elf], env)
    try:
        listening, _ = held.wait_for_all([r"VEXI server started listening to port (\d+)", r"^probe: ready"])
        port = int(listening.group(1))
        broker, cpu0 = vc.find_cpu0(port)
        cpu = vc.Channel(port)
        cpu.bind(cpu0)
        cpu.handshake("7.2")
        check(cpu.status(cpu.call(4, vc.ALL_BUT_APPLICATION_OUTPUT)) == 0, "callbacks")
        r = cpu.call(8, vc.request_breakpoint(cpu.version, 0, symbols["trap_handler"]))
        bpt = r.u32()
        check(cpu.status(r) == 0, "breakpoint")
        for hit in range(hits):
            check(cpu.status(cpu.call(17)) == 0, ("continue", hit))
            while True:
                kind, ident, _, r = cpu.next_callback()
                if kind == vc.CALLBACK and ident == 5 and r.u32() == 2:
                    check(r.u32() == bpt, ("breakpoint number", hit))
                    break
            try:
                ticks = int.from_bytes(vc.mem_read(cpu, 0, symbols["ticks"], 4), "little")
            except AssertionError:
                fail("hit %d: told stopped, the debugger's read was not answered 0" % hit)
            check(ticks == hit, ("hit %d: the counter reads %d" % (hit, ticks)))
        cpu.sock.close()
        broker.sock.close()
        code = held.finish()
        check(code == 0, "".join(held.err)[-3000:])
    finally:
        held.kill()
    print("%d hits: told stopped, each read was answered at once" % hits)


def case_refused_after_told(args):
    """hello.elf run to its end by a JSON-RPC client whose synchronous stream of the end's
    SELK_SIM_PHASE_TERMINATE_ENTER answers late: the host's continue, made while the end is being
    told, is refused only once the host has been told simShutdown."""
    sys.path.insert(0, args.selk_dir)
    import selk_client as sc
    held = Held(args, quiet_terminals() + ["load-hold", os.path.join(args.guest_dir, "hello.elf")], SELK_ENV)
    try:
        started, _ = held.wait_for_all([r"^Selk server started listening to port (\d+)", r"^probe: ready"])
        port = int(started.group(1))
        phases = sc.Connection(port, timeout=vpc.TIMEOUT)
        check(phases.register("client.phases")["code"] == 0)
        engine = vpc.engine_id(phases)
        source = phases.call("event_getEventSource", engine,
                             {"name": "SELK_SIM_PHASE_TERMINATE_ENTER"})["result"]["evSrcId"]
        check(phases.call("eventStream_create", engine,
                          {"evSrcId": source, "ecInstId": phases.inst_id, "syncEc": True})["code"] == 0)
        seen = {}

        def serve():
            try:
                while True:
                    _, msg = phases.receive()
                    if str(msg.get("method", "")).endswith("TERMINATE_ENTER"):
                        # The end is under way: the host continues now, then the answer comes.
                        seen["enter"] = told_count(held)
                        held.proc.stdin.write("continue\n")
                        held.proc.stdin.flush()
                        time.sleep(0.5)
                        phases.respond(msg, None)
                        return
            except Exception as error:
                seen["error"] = repr(error)
        serving = threading.Thread(target=serve, daemon=True)
        serving.start()
        control = Control(sc, port, "client.control")
        control.call("simulationTime_run")
        answer = held.wait_for(r"^probe: continue (\d+)")
        serving.join(BOUND)
        check("enter" in seen and seen["enter"] == 0, ("the end's event", seen))
        lines = [line for line in "".join(held.err).splitlines()
                 if line.startswith(("probe: simShutdown", "probe: continue"))]
        check(answer.group(1) == "1", ("the continue after the end", lines))
        check(lines[:2] == ["probe: simShutdown", "probe: continue 1"], ("refused before the host was told", lines))
        code = held.finish()
        check(code == 0, "".join(held.err)[-3000:])
    finally:
        held.kill()
    print("the host's continue during the end's telling was refused 1 after simShutdown")


# A core runs 10000-cycle quanta of 10 ns cycles and may be one ahead of the time read.
QUANTUM_TICKS = 100000000
# How often each row of the reset-keeps-time case resets.
KEEPS_TIME_ROUNDS = 8
# Resets of hello.elf's run that the row wants to come while the program runs, and its most rounds.
KEEPS_TIME_LANDED = 5
KEEPS_TIME_MOST_ROUNDS = 400


def case_reset_keeps_time(args):
    """A reset moves simulated time on by no more than the cores run: ticker.elf running, the time read
    just before a simulation_reset and right after it differs by at most what the model runs in the host
    time between the two reads; hello.elf reset 0.2-1 ms into its run is at most its whole run on."""
    sys.path.insert(0, args.selk_dir)
    import selk_client as sc
    rng = random.Random(int(os.environ.get("RESET_KEEPS_TIME_SEED", "0")) or None)
    only = os.environ.get("RESET_KEEPS_TIME_ROW")
    if not only or only == "ticker":
        reset_keeps_time_running(args, sc, rng)
        print("%d resets of a running ticker.elf moved time by no more than the cores ran" % KEEPS_TIME_ROUNDS)
    if not only or only == "hello":
        landed, rounds = reset_keeps_time_early(args, sc, rng)
        print("%d resets of hello.elf 0-1 ms into its run (%d while it ran) moved time by no more than its run"
              % (rounds, landed))


def reset_keeps_time_running(args, sc, rng):
    ticker = Held(args, quiet_terminals() + ["run", os.path.join(args.guest_dir, "ticker.elf")], SELK_ENV)
    try:
        started = ticker.wait_for(r"^Selk server started listening to port (\d+)")
        control = Control(sc, int(started.group(1)), "client.control")
        until(lambda: control.time()[1], "the host's run has not begun")
        for n in range(KEEPS_TIME_ROUNDS):
            # The model's pace now, in ticks per host second, over a stretch of its run.
            paced_from, paced_at = control.time()[0], time.monotonic()
            time.sleep(0.1)
            pace = (control.time()[0] - paced_from) / (time.monotonic() - paced_at)
            asked = time.monotonic()
            before, running = control.time()
            control.reset()
            after, _ = control.time()
            between = time.monotonic() - asked
            check(running, ("round %d: not running before the reset" % n))
            bound = 3 * pace * between + QUANTUM_TICKS
            check(before <= after <= before + bound,
                  ("round %d: the reset took the time from %d to %d ps, more than the %d the model runs in %.4f s"
                   % (n, before, after, int(bound), between)))
            check(after - before < 10 ** 11, ("round %d: a reset moved time %d ps" % (n, after - before)))
            control.call("simulationTime_run")
            until(lambda: control.time()[0] > after, "round %d: the run after the reset stands" % n)
        control.call("simulation_requestShutdown", 0)
        ticker.wait_for(r"^probe: simShutdown")
        code = vpc.ended_within(ticker, "the ticker's end")
        check(code == 0, "".join(ticker.err)[-3000:])
    finally:
        ticker.kill()


def reset_keeps_time_early(args, sc, rng):
    hello = Held(args, quiet_terminals() + ["load-hold", os.path.join(args.guest_dir, "hello.elf")], SELK_ENV)
    try:
        started, _ = hello.wait_for_all([r"^Selk server started listening to port (\d+)", r"^probe: ready"])
        control = Control(sc, int(started.group(1)), "client.control")
        # Rounds until enough resets came while the program still ran: those the program's end did not
        # come before (it is then told before the reset's answer or not at all).
        resets = []
        landed = 0
        while landed < KEEPS_TIME_LANDED and len(resets) < KEEPS_TIME_MOST_ROUNDS:
            told = told_count(hello)
            before, _ = control.time()
            control.call("simulationTime_run")
            time.sleep(rng.uniform(0, 0.001))
            control.reset()
            after, _ = control.time()
            time.sleep(0.01)
            landed += told_count(hello) == told
            resets.append((before, after))
        check(landed > 0, "no reset of %d came while the program ran" % len(resets))
        # The program's whole run, to its end, from the last reset.
        start, _ = control.time()
        control.call("simulationTime_run")
        until(lambda: told_count(hello) > 0 and not control.time()[1], "hello.elf did not end")
        whole = control.time()[0] - start
        check(0 < whole < QUANTUM_TICKS, ("hello.elf's run takes %d ps" % whole))
        for n, (before, after) in enumerate(resets):
            check(before <= after <= before + whole + QUANTUM_TICKS,
                  ("round %d: the reset took the time from %d to %d ps; the whole run takes %d"
                   % (n, before, after, whole)))
        code = hello.finish()
        check(code == 0, "".join(hello.err)[-3000:])
    finally:
        hello.kill()
    return landed, len(resets)

CASES = {
    "reset-overtakes-end": case_reset_overtakes_end,
    "stopped-takes-calls": case_stopped_takes_calls,
    "refused-after-told": case_refused_after_told,
    "reset-keeps-time": case_reset_keeps_time,
}

if __name__ == "__main__":
    vpc.CASES = CASES
    sys.exit(vpc.main())
