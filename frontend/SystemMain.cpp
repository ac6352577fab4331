/*
 * Runs the whole life of the simulator: environment and report settings, option scan, board
 * construction, simulation, teardown and exit status. Simulation and teardown both go through
 * guarded, which shares the board pointer and the exception flag with runSystem, so the board is
 * deleted once whichever step throws.
 */
#include "frontend/SystemMain.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include "Framework/Runtime/SCXExitStatus.h"
#include "Framework/Runtime/scx.h"
#include "Framework/Runtime/scx_evs_IoT_Halvane_48.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "frontend/SimulatorOptions.h"
#include "selk/SelkEngine.h"
#include "gen/scx_scheduler_mapping.h"
#include "gen/scx_simcontroller.h"

#include <systemc>
#include <tlm>

#include <cstdlib>
#include <exception>
#include <iostream>

namespace {

const char* const kPlatformName = "IoT_Halvane_48";
const char* const kStdExceptionText = "ERROR: uncaught exception occured. Exception message follows:";
const char* const kOtherExceptionText = "ERROR: uncaught exception occured. Terminating program!";

using Board = IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48;

// Runs step; an exception is reported, deletes the board (once) and sets the flag.
template <class Step>
void guarded(Step&& step, Board*& board, int& exceptionFlag)
{
    try {
        step();
        return;
    } catch (const std::exception& error) {
        std::cerr << kStdExceptionText << std::endl << error.what() << std::endl << std::flush;
    } catch (...) {
        std::cerr << kOtherExceptionText << std::endl << std::flush;
    }
    exceptionFlag = 1;
    // board refers to the caller's pointer. Clearing it before the delete tells runSystem that the
    // board is gone, even when the destructor throws; such a second exception is swallowed, as the
    // flag is already set.
    Board* doomed = board;
    board = nullptr;
    try {
        delete doomed;
    } catch (...) {
    }
}

// Errors and fatal reports are only counted (and displayed): they neither throw nor abort.
void keepSystemCErrorsFromEndingTheRun()
{
    using namespace sc_core;
    // set_actions returns the previous actions, so the first call serves to read them and the
    // second writes them back without the throw and abort bits.
    for (sc_severity severity : {SC_FATAL, SC_ERROR}) {
        const sc_actions actions = sc_report_handler::set_actions(severity, SC_UNSPECIFIED);
        sc_report_handler::set_actions(severity, actions & ~(SC_THROW | SC_ABORT));
    }
}

} // namespace

int runSystem(int argc, char** argv, IoT_Halvane_48_NMS::TopFactoryGetter topFactory)
{
    scx::blockConsoleSignals();
    // Must come before the option scan, which removes the variable again for --version.
    QZEnvironmentVariables::set_env_nonempty("QZ_SCX_DISABLE_BANNER", "1");
    sc_core::sc_report_handler::force(sc_core::SC_DISPLAY);
    if (!QZEnvironmentVariables::is_env_present("KORROW_DISABLE_TA"))
        QZEnvironmentVariables::set_env_nonempty("KORROW_DISABLE_TA", "1");
    // Shrinks argc and argv, so scx_parse_command_line below sees only what the scan left.
    const SimulatorOptions options = scan_simulator_options(argc, argv);
    scx::scx_initialize(kPlatformName, scx::default_simcontroller());
    scx::scx_set_single_evs();
    if (!QZEnvironmentVariables::is_env_present("QZ_SCX_DISABLE_NON_DEFAULT_SYSC_ACTIONS"))
        keepSystemCErrorsFromEndingTheRun();

    IoT_Halvane_48_NMS::setTopFactoryGetter(topFactory);
    Board* board = new Board(kPlatformName);
    scx::scx_parse_command_line(argc, argv, kSimulatorOptionsHelp, true);
    // A tick is 10 ns, so 1e8 ticks make a second: the default quantum of 10000 gives 100 us, and
    // the default latency of 100 gives 1 us.
    tlm::tlm_global_quantum::instance().set(sc_core::sc_time(options.quantum / 1e8, sc_core::SC_SEC));
    scx::scx_min_sync_latency_seconds(options.minSyncLatency / 1e8);

    int exceptionFlag = 0;
    // A version request skips the simulation, but the board is still deleted below.
    if (!options.versionRequested)
        guarded(
            [] {
                scx::scheduler_mapping::set_open_ended_run(true);
                sc_core::sc_start();
            },
            board, exceptionFlag);
    // Null here means the run threw and guarded has already deleted the board.
    if (board != nullptr)
        guarded(
            [&board] {
                // Cleared first, so if the destructor throws, guarded finds a null pointer and
                // deletes nothing twice.
                Board* doomed = board;
                board = nullptr;
                delete doomed;
            },
            board, exceptionFlag);
    // The global instance outlives the board; its clients learn of the end before its server closes.
    if (selk::SelkEngineFactory* factory = selk::selkEngineFactory())
        factory->shutdownGlobalInstance();

    // A simulated program that ended with a status other than 0 gives the simulator's status.
    if (const int status = scx::program_exit_status(); status != 0)
        return scx::process_exit_status(status);
    // The sum is reduced to 0 or 1 because an exit status keeps only its low 8 bits: 256 errors
    // returned as they are would read as success.
    const auto errors = sc_core::sc_report_handler::get_count(sc_core::SC_ERROR) +
                        sc_core::sc_report_handler::get_count(sc_core::SC_FATAL) + exceptionFlag;
    return errors != 0 ? 1 : 0;
}
