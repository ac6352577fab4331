// Generated instruction sequences run under qemu-riscv32 (user mode) and on our hart; after every
// sequence the program dumps x1..x31 and its scratch buffer, and the two dumps must agree.
#include "cores/rv/Hart.h"
#include "tests/cores/differential/DifferentialMemory.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tavcores::rv::Hart;

constexpr uint32_t kLoadAddress = 0x10000;
constexpr uint32_t kMemorySize = 1u << 20;
constexpr uint32_t kMagic = 0x46464944; // "DIFF"
constexpr unsigned kRegisterWords = 31; // x1..x31
constexpr unsigned kBufferWords = 32;
constexpr uint64_t kInstructionLimit = 50'000'000;
constexpr unsigned kReportedSequences = 3;

constexpr uint16_t kMtvec = 0x305;
constexpr uint16_t kMepc = 0x341;
constexpr uint16_t kMcause = 0x342;
constexpr uint16_t kMtval = 0x343;

const char* const kAbiNames[32] = {"zero", "ra", "sp", "gp", "tp",  "t0",  "t1", "t2", "s0", "s1", "a0",
                                   "a1",   "a2", "a3", "a4", "a5",  "a6",  "a7", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"};

// The words the generator puts at the start of every image.
struct Header {
    uint32_t magic = 0;
    uint32_t dump = 0;
    uint32_t blockSize = 0;
    uint32_t count = 0;
    uint32_t finish = 0; // the write ecall that ends the sequences
    uint32_t trap = 0;   // a jump to itself, the hart's trap vector
    uint32_t buffer = 0; // the scratch buffer (its initial bytes are in the image)
};

uint32_t wordAt(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    for (unsigned i = 0; i < 4 && offset + i < bytes.size(); ++i)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
    return value;
}

Header headerOf(const std::string& image)
{
    Header h;
    h.magic = wordAt(image, 4);
    h.dump = wordAt(image, 8);
    h.blockSize = wordAt(image, 12);
    h.count = wordAt(image, 16);
    h.finish = wordAt(image, 20);
    h.trap = wordAt(image, 24);
    h.buffer = wordAt(image, 28);
    return h;
}

bool readFile(const std::string& path, std::string& contents)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    contents = s.str();
    return true;
}

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// The source lines of sequence `index`: its register set-up and body.
std::string sequenceSource(const std::string& source, uint32_t index)
{
    const std::string begin = "# sequence " + std::to_string(index) + " seed";
    const std::string end = "# end of sequence " + std::to_string(index) + "\n";
    size_t from = source.find(begin);
    if (from == std::string::npos)
        return "(sequence not found in the source)\n";
    size_t to = source.find(end, from);
    return source.substr(from, to == std::string::npos ? std::string::npos : to + end.size() - from);
}

std::string describeStop(Hart::Stop stop)
{
    switch (stop) {
    case Hart::Stop::Budget: return "instruction limit";
    case Hart::Stop::Sleeping: return "sleeping";
    case Hart::Stop::Breakpoint: return "breakpoint";
    case Hart::Stop::Halted: return "halted";
    case Hart::Stop::Requested: return "stop requested";
    case Hart::Stop::Pending: return "semihosting call pending";
    }
    return "?";
}

// How the hart reaches memory and how long its runs are.
enum class Mode {
    Direct,         // one direct region for everything, long runs
    Bus,            // loads, stores and fetches through the bus calls, long runs
    DirectShortRuns // direct region, runs of 1 to 61 instructions
};

struct Case {
    int program;
    Mode mode;
};

const char* modeName(Mode mode)
{
    switch (mode) {
    case Mode::Direct: return "direct";
    case Mode::Bus: return "bus";
    case Mode::DirectShortRuns: return "direct_short_runs";
    }
    return "?";
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << "program " << c.program << ", " << modeName(c.mode);
}

std::string programPath(int program, const char* extension)
{
    char name[32];
    std::snprintf(name, sizeof name, "/diff_%02d.%s", program, extension);
    return std::string(DIFF_PROGRAM_DIR) + name;
}

class HartAgainstQemu : public testing::TestWithParam<Case> {};

TEST_P(HartAgainstQemu, SameRegistersAndBufferAfterEverySequence)
{
    const Case c = GetParam();
    const std::string elf = programPath(c.program, "elf");
    std::string image, source;
    ASSERT_TRUE(readFile(programPath(c.program, "bin"), image)) << "image of " << elf << " missing";
    ASSERT_TRUE(readFile(programPath(c.program, "S"), source));
    const Header header = headerOf(image);
    ASSERT_EQ(header.magic, kMagic) << "not a program of the generator";
    const uint64_t dumpSize = uint64_t{header.count} * header.blockSize;
    ASSERT_EQ(header.blockSize, (kRegisterWords + kBufferWords) * 4);
    ASSERT_LE(header.dump - kLoadAddress + dumpSize, kMemorySize);

    // The reference.
    testsupport::ChildResult qemu = testsupport::runProgram(DIFF_QEMU, {elf});
    ASSERT_TRUE(qemu.exited && qemu.exitStatus == 0) << "qemu-riscv32 failed: " << qemu.err;
    ASSERT_EQ(qemu.out.size(), dumpSize);

    // Ours: the raw image at its load address, stopped at the write ecall or at the trap vector.
    differential::DifferentialMemory memory(kLoadAddress, kMemorySize, c.mode != Mode::Bus);
    ASSERT_TRUE(memory.place(kLoadAddress, image));
    Hart hart(0, memory);
    hart.reset(kLoadAddress);
    hart.writeCsr(kMtvec, header.trap);
    hart.addBreakpoint(header.finish);
    hart.addBreakpoint(header.trap);
    Hart::RunResult run;
    uint64_t retired = 0;
    unsigned runs = 0;
    do {
        // A run resumed at a breakpoint would step over it: a short run may end just there.
        if (hart.pc() == header.finish || hart.pc() == header.trap)
            break;
        run = hart.run(c.mode == Mode::DirectShortRuns ? 1 + (runs * 37) % 61 : 1'000'000);
        ++runs;
        retired += run.retired;
    } while (run.stop == Hart::Stop::Budget && run.retired > 0 && retired < kInstructionLimit);
    const bool finished =
        hart.pc() == header.finish && (run.stop == Hart::Stop::Breakpoint || run.stop == Hart::Stop::Budget);

    // tp is the next dump block; it moves only after a sequence has been dumped.
    uint32_t completed = header.count;
    if (!finished) {
        const uint32_t tp = hart.reg(4);
        completed = tp >= header.dump ? (tp - header.dump) / header.blockSize : 0;
        if (completed > header.count)
            completed = header.count;
        uint32_t mcause = 0, mepc = 0, mtval = 0;
        hart.readCsr(kMcause, mcause);
        hart.readCsr(kMepc, mepc);
        hart.readCsr(kMtval, mtval);
        ADD_FAILURE() << elf << ": the hart did not reach the final ecall (" << describeStop(run.stop) << " at pc "
                      << hex(hart.pc()) << " after " << retired << " instructions; mcause " << hex(mcause) << ", mepc "
                      << hex(mepc) << ", mtval " << hex(mtval) << ") in sequence " << completed << ":\n"
                      << sequenceSource(source, completed);
    }

    // Block by block: the registers, then the buffer.
    unsigned differing = 0;
    for (uint32_t sequence = 0; sequence < completed; ++sequence) {
        const size_t block = size_t{sequence} * header.blockSize;
        std::ostringstream diff;
        for (unsigned word = 0; word < header.blockSize / 4; ++word) {
            const uint32_t expected = wordAt(qemu.out, block + 4 * word);
            const uint32_t actual = memory.word(header.dump + static_cast<uint32_t>(block) + 4 * word);
            if (expected == actual)
                continue;
            if (word < kRegisterWords)
                diff << "  " << kAbiNames[word + 1] << " (x" << word + 1 << ")";
            else
                diff << "  buffer+" << 4 * (word - kRegisterWords);
            diff << ": qemu " << hex(expected) << ", hart " << hex(actual) << "\n";
        }
        if (diff.str().empty())
            continue;
        if (++differing > kReportedSequences)
            continue;
        // The buffer as the sequence found it, so that the sequence can be run on its own.
        std::ostringstream before;
        for (unsigned word = 0; word < kBufferWords; ++word) {
            const uint32_t value = sequence == 0 ? wordAt(image, header.buffer - kLoadAddress + 4 * word)
                                                 : wordAt(qemu.out, block - kBufferWords * 4 + 4 * word);
            before << (word % 8 == 0 ? "\n  " : " ") << hex(value);
        }
        ADD_FAILURE() << elf << " sequence " << sequence << ":\n"
                      << diff.str() << "buffer before the sequence:" << before.str() << "\n"
                      << sequenceSource(source, sequence);
    }
    EXPECT_EQ(differing, 0u) << "sequences whose dump differs, of " << completed << " run";
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (int program = 0; program < DIFF_PROGRAM_COUNT; ++program) {
        for (Mode mode : {Mode::Direct, Mode::Bus, Mode::DirectShortRuns})
            cases.push_back({program, mode});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, HartAgainstQemu, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             char name[48];
                             std::snprintf(name, sizeof name, "diff_%02d_%s", info.param.program,
                                           modeName(info.param.mode));
                             return std::string(name);
                         });

} // namespace
