// What the CPI plug-in costs the cores: the tight loop and the CRC program on the board with
// `--cpi-file rv32imac.cpi` next to the same runs without it, and the price of one look-up,
// `computeCpi` through its first-level index against the full scan, over the CRC program's opcodes.
//
// Target: with the CPI file at most 3 times slower than without. Every board figure is the best of
// several runs, the two cases taking turns (the machine may be shared).
#include "bench/StandinHarness.h"
#include "cores/rv/Decoder.h"
#include "trace/plugins/cpi/CPIPerClassParser.h"
#include "trace/plugins/cpi/CpiProfiles.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double kTargetRatio = 3;

struct Settings {
    std::string system = TOLVEX_SYSTEM;
    std::string guestDir = GUEST_DIR;
    std::string cpiFile = CPI_FILE;
    uint64_t iterations = 100000000;
    int repeat = 3;
};

// The instructions of an ELF32 file's executable segments, read in sequence as fetched.
std::vector<uint32_t> codeOpcodes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](size_t at) -> uint32_t { return at + 2 <= file.size() ? file[at] | file[at + 1] << 8 : 0; };
    auto u32 = [&](size_t at) -> uint32_t { return at + 4 <= file.size() ? u16(at) | u16(at + 2) << 16 : 0; };
    std::vector<uint32_t> opcodes;
    if (file.size() < 52 || std::memcmp(file.data(), "\x7f" "ELF\x01\x01", 6) != 0)
        return opcodes;
    for (uint32_t i = 0; i < u16(44); ++i) {
        const size_t segment = size_t(u32(28)) + size_t(i) * u16(42);
        if (u32(segment) != 1 || (u32(segment + 24) & 1) == 0) // PT_LOAD, PF_X
            continue;
        const size_t begin = u32(segment + 4);
        const size_t end = std::min<size_t>(file.size(), begin + u32(segment + 16));
        for (size_t at = begin; at + 2 <= end;) {
            const uint32_t low = u16(at);
            const bool wide = (low & 3) == 3 && at + 4 <= end;
            opcodes.push_back(wide ? u32(at) : tavcores::rv::expandCompressed(low));
            at += wide ? 4 : 2;
        }
    }
    return opcodes;
}

// Nanoseconds per call of `lookup` over the opcodes, the best of three timed passes.
template <class Lookup>
double nanosecondsPerLookup(const std::vector<uint32_t>& opcodes, Lookup lookup, double& sink)
{
    double best = 0;
    for (int pass = 0; pass < 3; ++pass) {
        uint64_t calls = 0;
        const auto start = std::chrono::steady_clock::now();
        double seconds = 0;
        do {
            for (uint32_t opcode : opcodes)
                sink += lookup(opcode);
            calls += opcodes.size();
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        } while (seconds < 0.2);
        const double ns = seconds * 1e9 / double(calls);
        best = pass == 0 ? ns : std::min(best, ns);
    }
    return best;
}

void printRatio(const char* name, const BoardRun& plain, const BoardRun& cpi, bool& met)
{
    const double ratio = plain.mips() / cpi.mips();
    met = met && ratio <= kTargetRatio;
    std::printf("%-34s %.2fx slower with the CPI file (%.1f against %.1f MIPS)\n", name, ratio, cpi.mips(),
                plain.mips());
}

} // namespace

int main(int argc, char** argv)
{
    Settings settings;
    if (!readLoopOptions(argc, argv, settings.iterations, settings.repeat))
        return 2;

    const std::string spin = settings.guestDir + "/spin.elf";
    const std::string crc = settings.guestDir + "/crc.elf";
    const std::vector<std::string> withCpi{"--cpi-file", settings.cpiFile};
    int failures = 0;
    bool met = true;
    bool measured = false;

    std::printf("Instruction rates with and without --cpi-file %s, best of %d runs each; the loop runs %llu "
                "iterations\n\n",
                settings.cpiFile.c_str(), settings.repeat, static_cast<unsigned long long>(settings.iterations));
    std::printf("%-34s %14s %10s %10s\n", "case", "instructions", "seconds", "MIPS");

    char work[] = "/tmp/cpi_mips_XXXXXX";
    const bool haveWork = ::mkdtemp(work) != nullptr;
    uint32_t countAddress = 0;
    BoardRun loops[2];
    BoardRun crcs[2];
    if (!exists(settings.system) || !exists(spin) || !exists(crc)) {
        printSkipped("board runs", "no tolvex_system, " + spin + " or " + crc + " (build guest_programs)");
    } else if (!haveWork || !initialValueAddress(spin, "spin_iterations", countAddress)) {
        printSkipped("board runs", "no initialised spin_iterations in " + spin);
    } else {
        const std::string countFile = std::string(work) + "/iterations.bin";
        const uint32_t count = static_cast<uint32_t>(settings.iterations);
        const uint8_t bytes[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
        std::ofstream(countFile, std::ios::binary).write(reinterpret_cast<const char*>(bytes), 4);
        char data[64];
        std::snprintf(data, sizeof data, "@0x%08x", countAddress);
        const std::vector<std::string> setCount{"--data", countFile + data};
        std::vector<std::string> setCountWithCpi = setCount;
        setCountWithCpi.insert(setCountWithCpi.end(), withCpi.begin(), withCpi.end());
        for (int i = 0; i < settings.repeat; ++i) {
            keepBest(loops[0], runBoard(settings.system, spin, setCount));
            keepBest(loops[1], runBoard(settings.system, spin, setCountWithCpi));
            keepBest(crcs[0], runBoard(settings.system, crc, {}));
            keepBest(crcs[1], runBoard(settings.system, crc, withCpi));
        }
        const char* const names[4] = {"loop on the board", "loop on the board, CPI file", "CRC program on the board",
                                      "CRC program on the board, CPI file"};
        const BoardRun* runs[4] = {&loops[0], &loops[1], &crcs[0], &crcs[1]};
        for (int r = 0; r < 4; ++r) {
            if (!runs[r]->ok) {
                printSkipped(names[r], "failed: " + runs[r]->error);
                ++failures;
                continue;
            }
            char note[96];
            std::snprintf(note, sizeof note, "(process %.3f s)", runs[r]->processSeconds);
            printRow(names[r], runs[r]->instructions, runs[r]->runSeconds, note);
        }
        std::printf("\n");
        if (loops[0].ok && loops[1].ok && crcs[0].ok && crcs[1].ok) {
            printRatio("loop", loops[0], loops[1], met);
            printRatio("CRC program", crcs[0], crcs[1], met);
            measured = true;
        }
    }

    // One look-up per opcode of the CRC program, in the order of its code.
    const std::vector<uint32_t> opcodes = exists(crc) ? codeOpcodes(crc) : std::vector<uint32_t>();
    CPIPerClassParser parser;
    CPIPerClass::ProfileSet set;
    if (opcodes.empty()) {
        printSkipped("computeCpi", "no code in " + crc);
    } else if (parser.LoadFile(settings.cpiFile) != 0 || !set.resolve(parser.definitions)) {
        printSkipped("computeCpi", "the CPI file " + settings.cpiFile + " did not load");
        ++failures;
    } else {
        const CPIPerClass::CorePerformanceProfile& profile = set.defaultProfile;
        const CPIPerClass::EnumInstructSet rv = CPIPerClass::Utils::Y32;
        double sink = 0;
        const double indexed =
            nanosecondsPerLookup(opcodes, [&](uint32_t op) { return profile.computeCpi(op, rv); }, sink);
        const double scanned =
            nanosecondsPerLookup(opcodes, [&](uint32_t op) { return profile.computeCpiByScan(op, rv); }, sink);
        std::printf("\ncomputeCpi over the CRC program's %zu opcodes (%zu top-level classes): %.1f ns indexed, %.1f ns "
                    "by the full scan (%.1fx)%s\n",
                    opcodes.size(), profile.tables[rv].entries.size(), indexed, scanned, scanned / indexed,
                    sink == 0 ? " (no CPI summed)" : "");
    }

    if (measured)
        std::printf("target: with the CPI file at most %.0fx slower: %s\n", kTargetRatio, met ? "met" : "NOT met");
    return failures == 0 ? 0 : 1;
}
