// A debugger's bulk reads over JSON-RPC: 1 MiB memory_read of DRAM through core 0 and resource_read of
// x0-x31 and pc, on a stopped tolvex_system over loopback, next to QEMU's gdb stub ('m' and 'g') on the
// same program in the same run. Prints the ratios at the end.
#include "bench/GdbRemoteClient.h"
#include "bench/SelkBenchSystem.h"
#include "runtime/platform/Socket.h"
#include "selk/SelkU64Json.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace selk::r0master;
using benchselk::Clock;
using benchselk::kWaitMs;
using benchselk::SelkClient;
using benchselk::SelkSystem;

constexpr uint64_t kDramBase = 0x80000000;
// 1048576 bytes, requested below as 131072 elements of 8 bytes, so it has to stay a multiple of 8.
constexpr size_t kReadBytes = 1 << 20;
constexpr SelkU64JsonEncodedName kSpaceId("spaceId");
constexpr SelkU64JsonEncodedName kAddress("address");
constexpr SelkU64JsonEncodedName kByteWidth("byteWidth");
constexpr SelkU64JsonEncodedName kCount("count");
constexpr SelkU64JsonEncodedName kData("data");
constexpr SelkU64JsonEncodedName kRscIds("rscIds");
constexpr SelkU64JsonEncodedName kName("name");
constexpr SelkU64JsonEncodedName kRscId("rscId");

// This order becomes the order of registerIds and so of the ids sent in readRegisters. The names
// have to match those in the core's resource list exactly; 32 registers and pc make 33.
const char* const kRegisterNames[] = {"zero", "ra", "sp", "gp", "tp",  "t0",  "t1", "t2", "s0", "s1", "a0",
                                      "a1",   "a2", "a3", "a4", "a5",  "a6",  "a7", "s2", "s3", "s4", "s5",
                                      "s6",   "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6", "pc"};

// A variable that is set but empty counts as unset.
const char* env(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0 ? value : fallback;
}

// The JSON-RPC side of the comparison: core 0's instance, its "Secure" space and its register ids.
struct SelkDebugger {
    // Declared before `client` on purpose: members are initialised in this order and the client
    // needs the port. They are destroyed in reverse, so the connection goes before the process is
    // stopped.
    SelkSystem system;
    SelkClient client;
    uint64_t cpu = 0;
    std::vector<uint64_t> registerIds;

    // Resolves the names to ids once, so that the timed register reads send ids only and do no
    // lookups.
    SelkDebugger(const std::string& systemPath, const std::string& elf)
        : system(systemPath, elf), client(system.port())
    {
        cpu = benchselk::waitForInstance(client, "component.IoT_Halvane_48.css.cluster.cpu0");
        std::vector<uint64_t> list = client.call("resource_getList", cpu, [](SelkU64JsonRequestWriter&) {});
        SelkU64JsonReader reader(list.data() + 4, list.size() - 4);
        std::vector<std::pair<std::string, uint64_t>> resources;
        {
            // `array` supplies the number of elements, while the elements themselves are opened
            // one after another through `reader`.
            SelkU64JsonObjectReader array = reader.openArray();
            for (uint64_t i = 0; i < array.count(); ++i) {
                SelkU64JsonObjectReader resource = reader.openObject();
                std::string name;
                uint64_t rscId = 0;
                resource.getMember(kName, name);
                resource.getMember(kRscId, rscId);
                resources.emplace_back(name, rscId);
            }
        }
        for (const char* name : kRegisterNames) {
            // On duplicate names the first entry wins. A missing name throws, so a constructed
            // debugger has an id for each of the 33 names.
            const auto found = std::find_if(resources.begin(), resources.end(),
                                            [name](const auto& entry) { return entry.first == name; });
            if (found == resources.end())
                throw std::runtime_error(std::string("core 0 has no register ") + name);
            registerIds.push_back(found->second);
        }
    }

    // One call fetches the whole block. Unpacking the answer into a vector is part of the work,
    // and so of the measured time.
    std::vector<uint64_t> readMemory()
    {
        std::vector<uint64_t> answer = client.call("memory_read", cpu, [](SelkU64JsonRequestWriter& w) {
            w.addParam(kSpaceId, uint64_t(0));
            w.addParam(kAddress, kDramBase);
            w.addParam(kByteWidth, uint64_t(8));
            w.addParam(kCount, uint64_t(kReadBytes / 8));
        });
        SelkU64JsonReader reader(answer.data() + 4, answer.size() - 4);
        SelkU64JsonObjectReader result = reader.openObject();
        std::vector<uint64_t> data;
        result.getMember(kData, data);
        // The throughput figures assume kReadBytes for each call, so a short answer has to fail
        // here rather than make the read look fast.
        if (data.size() != kReadBytes / 8)
            throw std::runtime_error("memory_read answered a short read");
        return data;
    }

    std::vector<uint64_t> readRegisters()
    {
        std::vector<uint64_t> answer = client.call("resource_read", cpu, [this](SelkU64JsonRequestWriter& w) {
            w.addParam(kRscIds, registerIds);
        });
        SelkU64JsonReader reader(answer.data() + 4, answer.size() - 4);
        SelkU64JsonObjectReader result = reader.openObject();
        std::vector<uint64_t> data;
        result.getMember(kData, data);
        // One value per requested id is required; a surplus throws as well.
        if (data.size() != registerIds.size())
            throw std::runtime_error("resource_read answered too few values");
        return data;
    }
};

// Global because the benchmark functions receive nothing but the state. main fills both before
// anything runs; `qemu` stays null if its client could not be created, and then nothing that uses
// it is registered or called.
std::unique_ptr<SelkDebugger> rpc;
std::unique_ptr<benchgdb::GdbRemoteClient> qemu;

void BM_SelkMemoryRead1MiB(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(rpc->readMemory());
    // Lets the library print bytes per second; the iteration count is final only after the loop.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kReadBytes));
}

void BM_QemuGdbMemoryRead1MiB(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(qemu->readMemory(kDramBase, kReadBytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kReadBytes));
}

void BM_SelkRegistersX0X31Pc(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(rpc->readRegisters());
}

void BM_QemuGdbRegisters(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(qemu->readRegisters());
}

// The median wall time of `runs` calls, in seconds.
template <class F> double medianSeconds(int runs, F f)
{
    // Sorts the samples and takes the middle one: 21 runs give index 10, with ten samples on
    // either side. `runs` has to be at least 1, and an even number would give the upper of the two
    // middle samples.
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point start = Clock::now();
        f();
        samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Comes first so that the library takes its own flags out of argv.
    benchmark::Initialize(&argc, argv);
    try {
        // Without this side there is nothing to compare, so a failure ends the program with 1. A
        // failure of QEMU below only drops the comparison.
        rpc = std::make_unique<SelkDebugger>(env("TOLVEX_SYSTEM", TOLVEX_SYSTEM_PATH),
                                              env("DEBUGEE_ELF", DEBUGEE_ELF_PATH));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolvex_system not usable: %s\n", e.what());
        return 1;
    }
    try {
        qemu = std::make_unique<benchgdb::GdbRemoteClient>(env("QEMU_SYSTEM", QEMU_SYSTEM_PATH),
                                                           env("DEBUGEE_ELF", DEBUGEE_ELF_PATH));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "QEMU comparison skipped: %s\n", e.what());
    }
    if (qemu) {
        // Both load the same program at the DRAM's base: its first bytes agree.
        const std::vector<uint64_t> ours = rpc->readMemory();
        // The comparison is bounded by the size of this shorter read, 256 bytes against the 1 MiB
        // in `ours`. A difference only prints a warning and the run goes on.
        const std::vector<uint8_t> theirs = qemu->readMemory(kDramBase, 256);
        if (std::memcmp(ours.data(), theirs.data(), theirs.size()) != 0)
            std::fprintf(stderr, "warning: the first 256 bytes of DRAM differ from QEMU's\n");
    }
    // Registered at run time rather than with the BENCHMARK macro, because whether the QEMU pair
    // exists is known only now.
    benchmark::RegisterBenchmark("SelkMemoryRead1MiB", BM_SelkMemoryRead1MiB)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SelkRegistersX0X31Pc", BM_SelkRegistersX0X31Pc)->Unit(benchmark::kMicrosecond);
    if (qemu) {
        benchmark::RegisterBenchmark("QemuGdbMemoryRead1MiB", BM_QemuGdbMemoryRead1MiB)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("QemuGdbRegisters", BM_QemuGdbRegisters)->Unit(benchmark::kMicrosecond);
    }
    benchmark::RunSpecifiedBenchmarks();

    // Measured again outside the library, because the ratios below need the numbers in hand. The
    // odd run counts give a true middle sample.
    const double memory = medianSeconds(21, [] { rpc->readMemory(); });
    const double registers = medianSeconds(2001, [] { rpc->readRegisters(); });
    // MB means 10^6 bytes here: 1 MiB in 2 ms prints as 524.3 MB/s.
    std::printf("JSON-RPC: 1 MiB memory_read %.2f ms (%.1f MB/s); resource_read x0-x31, pc %.1f us\n", memory * 1e3,
                kReadBytes / memory / 1e6, registers * 1e6);
    if (qemu) {
        const double gdbMemory = medianSeconds(21, [] { qemu->readMemory(kDramBase, kReadBytes); });
        const double gdbRegisters = medianSeconds(2001, [] { qemu->readRegisters(); });
        std::printf("QEMU gdb stub: 1 MiB in %zu-byte 'm' packets %.2f ms (%.1f MB/s); 'g' %.1f us\n",
                    qemu->maxReadChunk(), gdbMemory * 1e3, kReadBytes / gdbMemory / 1e6, gdbRegisters * 1e6);
        // Both sides move the same number of bytes, so the throughput ratio is the inverse ratio
        // of the times: 6 ms for QEMU against 2 ms gives 3.00x, and more is better. The register
        // ratio compares times directly, so there less is better.
        std::printf("memory bytes/s JSON-RPC / QEMU = %.2fx (target >= 2x); registers time JSON-RPC / QEMU = %.2fx "
                    "(target <= 2x)\n",
                    gdbMemory / memory, registers / gdbRegisters);
    }
    // Both are destroyed while main still runs instead of during static destruction; for `rpc`
    // this closes the connection, ends the child and joins its drain thread.
    qemu.reset();
    rpc.reset();
    benchmark::Shutdown();
    return 0;
}
