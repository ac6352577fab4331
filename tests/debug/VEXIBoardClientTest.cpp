// A debugger client built on the server's own marshaller, run against the whole board: the same
// session as the table-written Python client, and two channels of different versions side by side.
#include "debug/VEXICallbackObj.h"
#include "debug/VEXIMarshaller.h"
#include "tests/debug/VEXIWireClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <elf.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace eslapi;
using namespace vexiwire;
using M = VEXIMarshaller;

namespace {

const char* const kSystem = TOLVEX_SYSTEM_PATH;
const char* const kElf = DEBUGEE_ELF_PATH;

struct Elf {
    std::vector<char> blob;
    std::map<std::string, uint32_t> symbols;
    std::vector<uint8_t> bytesAt(uint32_t address, size_t n) const
    {
        auto* eh = reinterpret_cast<const Elf32_Ehdr*>(blob.data());
        for (int i = 0; i < eh->e_phnum; ++i) {
            auto* ph = reinterpret_cast<const Elf32_Phdr*>(blob.data() + eh->e_phoff + i * eh->e_phentsize);
            if (ph->p_type == PT_LOAD && ph->p_vaddr <= address && address + n <= ph->p_vaddr + ph->p_filesz) {
                const char* at = blob.data() + ph->p_offset + (address - ph->p_vaddr);
                return std::vector<uint8_t>(at, at + n);
            }
        }
        throw std::runtime_error("address not loaded");
    }
};

Elf readElf(const char* path)
{
    Elf elf;
    std::ifstream in(path, std::ios::binary);
    elf.blob.assign(std::istreambuf_iterator<char>(in), {});
    auto* eh = reinterpret_cast<const Elf32_Ehdr*>(elf.blob.data());
    auto section = [&](int i) {
        return reinterpret_cast<const Elf32_Shdr*>(elf.blob.data() + eh->e_shoff + i * eh->e_shentsize);
    };
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (section(i)->sh_type != SHT_SYMTAB)
            continue;
        const char* names = elf.blob.data() + section(section(i)->sh_link)->sh_offset;
        for (uint32_t off = 0; off < section(i)->sh_size; off += sizeof(Elf32_Sym)) {
            auto* sym = reinterpret_cast<const Elf32_Sym*>(elf.blob.data() + section(i)->sh_offset + off);
            elf.symbols[names + sym->st_name] = sym->st_value;
        }
    }
    return elf;
}

// The board under a debug server on a port the OS gives it, read from its output.
struct Board {
    pid_t pid = -1;
    int port = -1;
    FILE* out = nullptr;
    Board()
    {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            throw std::runtime_error("pipe");
        pid = fork();
        if (pid == 0) {
            dup2(pipeFds[1], 1);
            close(pipeFds[0]);
            execl(kSystem, kSystem, "-S", "-p", "-a", kElf, "-C", "REMOTE_CONNECTION.VEXIServer.enable_remote_vexi=1",
                  "-C", "REMOTE_CONNECTION.VEXIServer.listen_address=127.0.0.1", "-C",
                  "REMOTE_CONNECTION.VEXIServer.port=0", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeFds[1]);
        out = fdopen(pipeFds[0], "r");
        char line[4096];
        while (fgets(line, sizeof line, out) != nullptr) {
            if (std::strstr(line, "listening to port") != nullptr) {
                port = std::atoi(std::strrchr(line, ' ') + 1);
                return;
            }
        }
        throw std::runtime_error("the board printed no port");
    }
    int wait()
    {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ~Board()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out != nullptr)
            fclose(out);
    }
};

std::map<std::string, uint32_t> registerMap(Client& c, std::vector<VEXIRegisterInfo_t>* records = nullptr)
{
    WireBuffer args;
    for (uint32_t w : {0xFFFFFFFFu, 0u, 512u})
        M::writeU32(args, w);
    WireBuffer reply = c.call(28, args);
    VEXIMarshaller m = c.m();
    WireReader in(reply.data(), reply.size());
    uint32_t count = 0, st = 1;
    M::readU32(in, count);
    M::readU32(in, st);
    EXPECT_EQ(st, 0u);
    std::map<std::string, uint32_t> numbers;
    for (uint32_t i = 0; i < count; ++i) {
        VEXIRegisterInfo_t reg;
        m.read(in, reg);
        numbers[reg.name] = reg.regNumber;
        if (records != nullptr)
            records->push_back(reg);
        else
            VEXIMarshaller::freeRegisterSymbols(reg);
    }
    EXPECT_FALSE(in.failed);
    EXPECT_EQ(in.remaining(), 0u);
    return numbers;
}

WireBuffer memRead(Client& c, uint64_t address, uint32_t count)
{
    VEXIMarshaller m = c.m();
    WireBuffer args;
    VEXIAddrComplete_t a;
    a.location.addr = address;
    m.write(args, a);
    M::writeU32(args, count);
    M::writeU32(args, 1);
    if (c.version >= VEXI_PEER_6_0)
        M::writeU8(args, 0);
    else
        M::writeU32(args, 0);
    WireBuffer reply = c.call(25, args);
    WireReader in(reply.data(), reply.size());
    uint32_t got = 0;
    M::readU32(in, got);
    WireBuffer data(got);
    M::readRaw(in, data.data(), got);
    uint32_t st = 1;
    M::readU32(in, st);
    EXPECT_EQ(st, 0u);
    return data;
}

} // namespace

TEST(VEXIBoardClientTest, SessionOnTheBoard)
{
    if (access(kElf, R_OK) != 0)
        GTEST_SKIP() << "no debuggee program (guest compiler missing): " << kElf;
    const Elf elf = readElf(kElf);
    Board board;
    Client broker(board.port);
    const std::string cpu0 = selectSimulation(broker);
    ASSERT_FALSE(cpu0.empty());

    Client cpu(board.port);
    cpu.bind(cpu0);
    cpu.handshake("7.2");
    // Every callback but application output: the debugee's semihosting output would wait for
    // answers this client does not give.
    WireBuffer enable(16, 1);
    enable[VEXI_CB_AppliOutput] = 0;
    EXPECT_EQ(cpu.call(4, enable), (WireBuffer{0, 0, 0, 0}));
    auto regs = registerMap(cpu);
    ASSERT_TRUE(regs.count("pc") && regs.count("a0"));

    const uint32_t table = elf.symbols.at("debugee_table");
    EXPECT_EQ(memRead(cpu, table, 32), elf.bytesAt(table, 32));

    VEXIMarshaller m = cpu.m();
    VEXIAddrComplete_t at;
    at.location.addr = elf.symbols.at("checkpoint");
    VEXIBptRequest_t request(at, 0, 1, "", false, VEXIBptCondition_t(), VEXI_BPT_PROGRAM, 0, 0, 0, 0);
    WireBuffer args;
    m.write(args, request);
    WireBuffer set = cpu.call(8, args);
    ASSERT_EQ(set.size(), 8u);
    const uint32_t bpt = status(set, 0);
    EXPECT_EQ(status(set, 4), 0u);

    for (uint32_t i = 1; i <= 2; ++i) {
        EXPECT_EQ(cpu.call(17), (WireBuffer{0, 0, 0, 0}));
        for (;;) {
            uint32_t id = 0;
            WireBuffer fields = cpu.callback(id);
            if (id == VEXI_CB_ModeChange && status(fields, 0) == 2) {
                EXPECT_EQ(status(fields, 4), bpt);
                break;
            }
        }
        auto values = readRegisters(cpu, {regs["pc"], regs["a0"]});
        ASSERT_EQ(values.size(), 2u);
        EXPECT_EQ(values[0], elf.symbols.at("checkpoint"));
        EXPECT_EQ(values[1], i);
        WireBuffer counter = memRead(cpu, elf.symbols.at("counter"), 4);
        EXPECT_EQ(status(counter, 0), i * (i - 1) / 2);
    }
    WireBuffer clear;
    M::writeU32(clear, bpt);
    EXPECT_EQ(cpu.call(9, clear), (WireBuffer{0, 0, 0, 0}));
    EXPECT_EQ(cpu.call(17), (WireBuffer{0, 0, 0, 0}));

    uint32_t id = 0;
    WireBuffer ended = broker.callback(id);
    EXPECT_EQ(id, 168u);
    WireBuffer shutdown;
    for (uint32_t w : {3u, broker.seq + 1, 0u, 161u, 1u})
        M::writeU32(shutdown, w);
    broker.send(shutdown);
    do {
        cpu.callback(id);
    } while (id != VEXI_CB_KillInterface);
    bool eof = false;
    cpu.frame(&eof);
    EXPECT_TRUE(eof);
    EXPECT_EQ(board.wait(), 0);
}

TEST(VEXIBoardClientTest, TwoChannelsEachInItsOwnLayout)
{
    if (access(kElf, R_OK) != 0)
        GTEST_SKIP() << "no debuggee program (guest compiler missing): " << kElf;
    Board board;
    Client broker(board.port);
    const std::string cpu0 = selectSimulation(broker);
    ASSERT_FALSE(cpu0.empty());
    Client plain(board.port);
    plain.bind(cpu0);
    // A breakpoint for the read-back below, set by the unversioned channel.
    const Elf elf = readElf(kElf);
    VEXIAddrComplete_t at;
    at.location.addr = elf.symbols.at("checkpoint");
    WireBuffer args;
    plain.m().write(args, VEXIBptRequest_t(at, 0, 1, "", false, VEXIBptCondition_t(), VEXI_BPT_PROGRAM, 0, 0, 0, 0));
    WireBuffer set = plain.call(8, args);
    ASSERT_EQ(status(set, 4), 0u);
    WireBuffer bptId(set.begin(), set.begin() + 4);

    struct Case {
        const char* version;
        size_t bpt, regValue, isCache;
        bool filler;
    };
    const Case cases[] = {
        {nullptr, 272, 20, 0, true}, {"3.0", 288, 21, 1, true}, {"3.1", 288, 21, 4, false},
        {"6.0", 1090, 27, 4, false}, {"7.0", 1094, 27, 4, false}, {"7.2", 1094, 27, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version == nullptr ? "unversioned" : c.version);
        Client versioned(board.port);
        versioned.bind(cpu0);
        if (c.version != nullptr)
            versioned.handshake(c.version);
        VEXIMarshaller m = versioned.m();
        // Each reply decodes exactly in the channel's layout and encodes back to the same bytes.
        auto exact = [&](uint32_t id, const WireBuffer& request, auto record, size_t expectedSize) {
            WireBuffer reply = versioned.call(id, request);
            WireReader in(reply.data(), reply.size());
            m.read(in, record);
            EXPECT_FALSE(in.failed) << id;
            WireBuffer again;
            m.write(again, record);
            EXPECT_EQ(WireBuffer(reply.begin(), reply.begin() + std::min(again.size(), reply.size())), again) << id;
            EXPECT_EQ(status(reply, in.pos - reply.data()), 0u) << id;
            EXPECT_EQ(in.remaining(), 4u) << id;
            if (expectedSize != 0) {
                EXPECT_EQ(again.size(), expectedSize) << id;
            }
            return reply;
        };
        WireBuffer features = exact(2, {}, VEXITargetFeatures_t(), 0);
        if (c.filler) {
            VEXITargetFeatures_t f;
            WireReader in(features.data(), features.size());
            m.read(in, f);
            const size_t head = std::strlen(f.targetName) + std::strlen(f.targetVersion) + 2 + 4 + 2;
            EXPECT_EQ(WireBuffer(features.begin() + head, features.begin() + head + 32), WireBuffer(32, 0xFF));
        }
        VEXITargetInfo_t info = {};
        exact(145, {}, info, 0);
        exact(138, bptId, VEXIBptRequest_t(), c.bpt);

        WireBuffer spaceArgs;
        M::writeU32(spaceArgs, 0);
        M::writeU32(spaceArgs, 1);
        WireBuffer spaces = versioned.call(22, spaceArgs);
        WireReader sin(spaces.data(), spaces.size());
        uint32_t count = 0;
        M::readU32(sin, count);
        ASSERT_EQ(count, 1u);
        VEXIMemSpaceInfo_t space;
        m.read(sin, space);
        EXPECT_EQ(sin.remaining(), 4u);
        if (c.isCache != 0) {
            const size_t addressWord = 8;
            const size_t tail = sin.pos - spaces.data() - (std::strlen(space.name) + std::strlen(space.description) + 2 +
                                                           4 + 4 + 4 + addressWord + 4 + 4);
            EXPECT_EQ(tail, 8 + 4 + c.isCache + (versioned.version >= VEXI_PEER_6_0 ? 2 : 0) +
                                (versioned.version >= VEXI_PEER_7_0 ? 8 : 0));
        }

        std::vector<VEXIRegisterInfo_t> records;
        auto numbers = registerMap(versioned, &records);
        EXPECT_GT(records.size(), 30u);
        for (auto& r : records)
            VEXIMarshaller::freeRegisterSymbols(r);
        WireBuffer raw;
        auto values = readRegisters(versioned, {numbers["pc"]}, &raw);
        EXPECT_EQ(raw.size(), 4 + c.regValue + 4);
        // The unversioned channel still reads the same value in its own layout.
        auto plainValues = readRegisters(plain, {numbers["pc"]});
        EXPECT_EQ(values, plainValues);
    }
}

// A generated peripheral's debug target answers the bypass commands passed through the server with the
// length the debugger gave: "GetFeatures" is its own only when that length counts the terminator.
TEST(VEXIBoardClientTest, BypassCommandsReachAGeneratedTarget)
{
    if (access(kElf, R_OK) != 0)
        GTEST_SKIP() << "no debuggee program (guest compiler missing): " << kElf;
    Board board;
    Client broker(board.port);
    std::vector<std::string> names;
    selectSimulation(broker, &names);
    const auto uart = std::find_if(names.begin(), names.end(), [](const std::string& name) {
        return name.size() >= 7 && name.compare(name.size() - 7, 7, ".uart_0") == 0;
    });
    ASSERT_NE(uart, names.end());
    Client target(board.port);
    target.bind(*uart);
    target.handshake("7.2");

    struct Case {
        const char* command;
        bool countsTerminator;
        uint32_t status;
        const char* response;
    };
    const Case cases[] = {
        {"GetFeatures", true, VEXI_STATUS_OK, "::JORLENSGEN:"},
        {"GetFeatures", false, VEXI_STATUS_UnknownCommand, ""},
        {"GetFeatures please", false, VEXI_STATUS_OK, "::JORLENSGEN:"},
        {"GetProperty:component_name", true, VEXI_STATUS_OK, "KX201_Uart"},
        {"GetProperty:component_name", false, VEXI_STATUS_OK, "KX201_Uart"},
        {"GetProperty:no_such_property", true, VEXI_STATUS_GeneralError, ""},
        {"NoSuchCommand", true, VEXI_STATUS_UnknownCommand, ""},
    };
    constexpr uint32_t kResponseBytes = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.countsTerminator ? " with its terminator" : ""));
        const size_t length = std::strlen(c.command) + (c.countsTerminator ? 1 : 0);
        WireBuffer args;
        M::writeU32(args, static_cast<uint32_t>(length));
        M::writeRaw(args, c.command, length);
        M::writeU32(args, kResponseBytes);
        const WireBuffer reply = target.call(6, args);
        ASSERT_EQ(reply.size(), kResponseBytes + 4);
        EXPECT_EQ(status(reply, kResponseBytes), c.status);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data())), c.response);
    }
}
