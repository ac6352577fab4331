// A 4-byte read from a memory slave through a bus master and a decoder, against a SystemC TLM-2.0
// loosely-timed b_transport through a small address router to a memory target: the plain generator
// over its stored route (no direct pointer) and the random-context generator (a cache lookup per
// read). Then copying N MiB out of the slave through pointers granted per page, against one memcpy
// of the same size (4 and 16 MiB).
#include "bench/FastestRunReporter.h"
#include "bus/AlignedPages.h"
#include "bus/BusMaster.h"
#include "bus/decoder/BusDecoder.h"
#include "bus/slave/BusSlave.h"
#include "runtime/core/TypedConnector.h"

#include <benchmark/benchmark.h>
#include <systemc>
#include <tlm>
#include <tlm_utils/simple_initiator_socket.h>
#include <tlm_utils/simple_target_socket.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kRamBase = 0x8000'0000;
constexpr uint64_t kCopyBytes = 16u << 20;
// The RAM is exactly as large as the biggest copy (16 MiB, 4096 pages), so a larger Arg on the
// copy benchmarks needs kCopyBytes raised first.
constexpr uint64_t kRamSize = kCopyBytes;
constexpr uint64_t kPage = 0x1000;
// Offset 0x123450 is 4-byte aligned and lies in the first 4 MiB, so the marker word stored there
// is inside both copy sizes as well as being the word the read benchmarks fetch.
constexpr uint64_t kReadAddress = kRamBase + 0x123450;

// The TLM side: a memory target behind a two-way address router.
struct TlmMemory : sc_core::sc_module {
    tlm_utils::simple_target_socket<TlmMemory> socket{"socket"};
    std::vector<uint8_t> bytes;

    TlmMemory(sc_core::sc_module_name name, uint64_t size) : sc_core::sc_module(name), bytes(size, 0)
    {
        socket.register_b_transport(this, &TlmMemory::b_transport);
    }
    void b_transport(tlm::tlm_generic_payload& payload, sc_core::sc_time& delay)
    {
        const uint64_t address = payload.get_address();
        const unsigned length = payload.get_data_length();
        // The address is already relative to this memory, because the router subtracts the window
        // base. An access may end exactly at the size: with 0x10000 bytes, 4 bytes at 0xFFFC pass
        // and 4 bytes at 0xFFFD are refused. A refused access leaves the data and the delay
        // untouched.
        if (address + length > bytes.size()) {
            payload.set_response_status(tlm::TLM_ADDRESS_ERROR_RESPONSE);
            return;
        }
        if (payload.is_read())
            std::memcpy(payload.get_data_ptr(), &bytes[address], length);
        else
            std::memcpy(&bytes[address], payload.get_data_ptr(), length);
        // The latency is added to the caller's delay and not waited for, so no simulated time
        // passes and the kernel is not entered during a read.
        delay += sc_core::sc_time(10, sc_core::SC_NS);
        payload.set_response_status(tlm::TLM_OK_RESPONSE);
    }
};

// Tries its two windows in order and forwards to the socket with the same index. The RAM window
// comes second, so a timed read pays for both comparisons.
struct TlmRouter : sc_core::sc_module {
    struct Window {
        uint64_t base, size;
    };
    tlm_utils::simple_target_socket<TlmRouter> target{"target"};
    tlm_utils::simple_initiator_socket<TlmRouter> out0{"out0"};
    tlm_utils::simple_initiator_socket<TlmRouter> out1{"out1"};
    Window windows[2];

    TlmRouter(sc_core::sc_module_name name, Window first, Window second)
        : sc_core::sc_module(name), windows{first, second}
    {
        target.register_b_transport(this, &TlmRouter::b_transport);
    }
    void b_transport(tlm::tlm_generic_payload& payload, sc_core::sc_time& delay)
    {
        const uint64_t address = payload.get_address();
        for (int i = 0; i < 2; ++i) {
            // One unsigned comparison checks both ends, since an address below the base wraps to a
            // huge number. For 0x80123450 the first window sees 0x80123450, not below 0x10000; the
            // second sees 0x123450, below 0x1000000, and takes it.
            if (address - windows[i].base < windows[i].size) {
                payload.set_address(address - windows[i].base);
                (i == 0 ? out0 : out1)->b_transport(payload, delay);
                // The payload belongs to the initiator, so it gets back the address it sent, not
                // the one relative to the window.
                payload.set_address(address);
                return;
            }
        }
        payload.set_response_status(tlm::TLM_ADDRESS_ERROR_RESPONSE);
    }
};

struct TlmInitiator : sc_core::sc_module {
    tlm_utils::simple_initiator_socket<TlmInitiator> socket{"socket"};
    // One payload serves all reads, which keeps its construction out of the measured time. The
    // price is that read32 must set its fields again on each call.
    tlm::tlm_generic_payload payload;
    // Grows by the target's latency with each successful read and is never reset or waited on.
    sc_core::sc_time delay = sc_core::SC_ZERO_TIME;

    explicit TlmInitiator(sc_core::sc_module_name name) : sc_core::sc_module(name) {}
    // Does not look at the response status. A refused read returns the initial 0, which the
    // benchmark notices because it expects a non-zero marker.
    uint32_t read32(uint64_t address)
    {
        uint32_t value = 0;
        payload.set_command(tlm::TLM_READ_COMMAND);
        payload.set_address(address);
        payload.set_data_ptr(reinterpret_cast<unsigned char*>(&value));
        payload.set_data_length(4);
        // A streaming width equal to the data length means an ordinary, non-streaming transfer.
        payload.set_streaming_width(4);
        payload.set_byte_enable_ptr(nullptr);
        payload.set_dmi_allowed(false);
        // TLM-2.0 wants the status incomplete before each transport; the reused payload still
        // carries the OK of the previous read.
        payload.set_response_status(tlm::TLM_INCOMPLETE_RESPONSE);
        socket->b_transport(payload, delay);
        return value;
    }
};

// Bytes on pages of their own.
struct PageBytes {
    // The allocator takes a number of pages, so size must be a whole multiple of kPage: the
    // division drops a remainder, while the memset below writes all of size. 16 MiB gives 4096
    // pages.
    explicit PageBytes(uint64_t size) : bytes(static_cast<uint8_t*>(pv::alignedPageAlloc(size / kPage)))
    {
        if (bytes == nullptr)
            std::abort();
        // Besides zeroing, this touches the pages now, so the host's first-touch page faults do
        // not fall into a timed copy.
        std::memset(bytes, 0, size);
    }
    ~PageBytes() { pv::alignedPageFree(bytes); }
    // The destructor frees the block, so a copy would free it a second time.
    PageBytes(const PageBytes&) = delete;
    PageBytes& operator=(const PageBytes&) = delete;
    uint8_t* data() const { return bytes; }
    uint8_t& operator[](uint64_t offset) { return bytes[offset]; }

    uint8_t* bytes;
};

// Both sides, built once; the kernel elaborates once before the first benchmark.
struct World {
    World()
    {
        // The map is connected to the decoder first, because the mapRange calls below go through
        // it.
        map.connect(&decoder.controlPortRange());
        // mapRange takes the bus range and then the slave's range, both with inclusive ends; the
        // RAM ends at 0x80FFFFFF. setAccess below is given the full size instead.
        static_cast<pv::Bus*>(map.mapRange(0, 0xFFFF, 0, 0xFFFF))->connect(&rom.pvbus_s);
        static_cast<pv::Bus*>(map.mapRange(kRamBase, kRamBase + kRamSize - 1, 0, kRamSize - 1))->connect(&ram.pvbus_s);
        ram.setAccess(0, kRamSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        rom.setAccess(0, 0x10000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        control.connect(&master.control);
        master.pvbus_m.connect(&decoder.slavePort());
        // Both generators come from the control port, so it has to be connected to the master
        // before this.
        plain = control.createTransactionGenerator();
        randomContext = control.createRandomContextTransactionGenerator();

        initiator.socket.bind(router.target);
        router.out0.bind(tlmRom.socket);
        router.out1.bind(tlmRam.socket);
        // Starting for zero time elaborates the SystemC design. The modules must exist and their
        // sockets must be bound by now, and no module can be added afterwards.
        sc_core::sc_start(sc_core::SC_ZERO_TIME);

        grantPages();
        // The marker follows grantPages, whose page pattern would overwrite it. It goes into the
        // slave, the TLM memory and the comparison source, so both read paths expect the same
        // value and the copied bytes still match.
        const uint32_t value = 0x600DF00D;
        plain->write32(kReadAddress, &value);
        std::memcpy(&tlmRam.bytes[kReadAddress - kRamBase], &value, 4);
        std::memcpy(&source[kReadAddress - kRamBase], &value, 4);
    }

    // Write grants fill every page with a pattern; read grants are kept, one per page, as a master caches them.
    void grantPages()
    {
        // Works through the RAM in ascending address order, so the entries in runs, copied one
        // after another, rebuild it from its start.
        for (uint64_t offset = 0; offset < kCopyBytes; offset += kPage) {
            uint8_t head[16] = {18};
            pv::DirectAccessGrant grant;
            // hostPointer belongs to grant.base, which may lie below this page, hence the added
            // difference. memset keeps the low byte of the page number: page 0x123 is filled with
            // 0x23, and the pattern repeats after 256 pages.
            if (plain->probeDirectAccess(false, pv::TransactionAttributes(), head, kRamBase + offset, &grant))
                std::memset(grant.hostPointer + (kRamBase + offset - grant.base), int(offset >> 12), kPage);
            pv::DirectAccessGrant readGrant;
            // The grant has to cover the whole page, and top is inclusive: page 0x80001000 needs a
            // top of at least 0x80001FFF. A gap would shift all bytes copied after it, so the
            // program stops.
            if (!plain->probeDirectAccess(true, pv::TransactionAttributes(), head, kRamBase + offset, &readGrant) ||
                readGrant.base > kRamBase + offset || readGrant.top < kRamBase + offset + kPage - 1) {
                std::fprintf(stderr, "no read grant for page 0x%llx\n",
                             static_cast<unsigned long long>(kRamBase + offset));
                std::abort();
            }
            const uint8_t* page = readGrant.hostPointer + (kRamBase + offset - readGrant.base);
            // Pages that follow each other in host memory are copied as one run.
            if (!runs.empty() && runs.back().first + runs.back().second == page)
                runs.back().second += kPage;
            else
                runs.emplace_back(page, kPage);
        }
        // Gives the comparison source the same pattern without using the bus, so a wrong grant
        // pointer shows up as a difference.
        for (uint64_t offset = 0; offset < kCopyBytes; offset += kPage)
            std::memset(&source[offset], int(offset >> 12), kPage);
    }

    pv::BusSlave rom{"bench:rom", nullptr, 0x10000, 3};
    pv::BusSlave ram{"bench:ram", nullptr, kRamSize, 3};
    pv::BusDecoder decoder{"bench:bus", nullptr};
    pv::AddressMapControl map;
    pv::BusMasterImpl master{"bench:cpu_bus", nullptr};
    pv::TransactionMasterControl control;
    pv::TransactionGenerator* plain = nullptr;
    pv::RandomContextTransactionGenerator* randomContext = nullptr;

    TlmMemory tlmRom{"tlm_rom", 0x10000};
    TlmMemory tlmRam{"tlm_ram", kRamSize};
    // The windows have the same sizes as the two memories, so an address the router lets through
    // starts inside its target.
    TlmRouter router{"tlm_router", {0, 0x10000}, {kRamBase, kRamSize}};
    TlmInitiator initiator{"tlm_cpu"};

    // Host pointer and byte length of each run, adding up to kCopyBytes: a single entry if all
    // pages are contiguous in host memory, 4096 entries if none are.
    std::vector<std::pair<const uint8_t*, uint64_t>> runs;
    // Both page-aligned, as the slave's pages are: a destination 16 bytes past a page start (where a
    // vector's large block lies) puts each store 16 bytes ahead of a load of the same page offset,
    // and the copy out of page-aligned grants runs at a fraction of the speed (4 KiB aliasing).
    PageBytes source{kCopyBytes};
    PageBytes destination{kCopyBytes};
};

// Built on first use and never deleted, so no module or port destructor runs at exit. The
// benchmarks call it before their loops, which keeps the construction out of the timing.
World& world()
{
    static World* w = new World();
    return *w;
}

void BusReadCachedRoute(benchmark::State& state)
{
    World& w = world();
    uint32_t value = 0;
    for (auto _ : state) {
        // The address is the same on each pass, so the route stored by an earlier access can be
        // used again.
        w.plain->read32(kReadAddress, &value);
        benchmark::DoNotOptimize(value);
    }
    if (value != 0x600DF00D)
        state.SkipWithError("wrong value");
}
BENCHMARK(BusReadCachedRoute);

void BusReadRandomContext(benchmark::State& state)
{
    World& w = world();
    const pv::TransactionAttributes attributes;
    uint32_t value = 0;
    pv::RandomContextAccessRequest request;
    // A width of 2 goes with the 4-byte value, so it is not a byte count. The request is filled
    // once and reused; its data pointer makes the reads land in value.
    request.width = 2;
    request.data = reinterpret_cast<uint8_t*>(&value);
    uint8_t head[16] = {18};
    pv::Tx_Result status;
    for (auto _ : state) {
        w.randomContext->read(&status, attributes, head, kReadAddress, &request);
        benchmark::DoNotOptimize(value);
    }
    // Checks the last read only, after timing has ended.
    if (value != 0x600DF00D || !status.isOK())
        state.SkipWithError("wrong value");
}
BENCHMARK(BusReadRandomContext);

void TlmReadThroughRouter(benchmark::State& state)
{
    World& w = world();
    uint32_t value = 0;
    for (auto _ : state) {
        value = w.initiator.read32(kReadAddress);
        benchmark::DoNotOptimize(value);
    }
    if (value != 0x600DF00D) {
        std::fprintf(stderr, "tlm got %x\n", value);
        state.SkipWithError("wrong value");
    }
}
BENCHMARK(TlmReadThroughRouter);

// Both copies take the first state.range(0) MiB.
void CopyThroughPageGrants(benchmark::State& state)
{
    World& w = world();
    const uint64_t bytes = uint64_t(state.range(0)) << 20;
    size_t runs = 0;
    for (auto _ : state) {
        uint8_t* out = w.destination.data();
        uint64_t left = bytes;
        // Reset on each pass, so the counter reports the pieces of one copy and not their sum over
        // all iterations.
        runs = 0;
        const size_t count = w.runs.size();
        for (size_t i = 0; i < count; ++i) {
            const auto& [pointer, length] = w.runs[i];
            // The hardware prefetchers stop at host page ends: fetch the next page ahead.
            if (i + 1 < count) {
                // 64 steps of 64 bytes cover 4096 bytes, the first page of the next run.
                for (unsigned line = 0; line < 64; ++line)
                    __builtin_prefetch(w.runs[i + 1].first + 64 * line);
            }
            // The last run may be longer than what is left: with one 16 MiB run and a 4 MiB copy,
            // n is 4 MiB and the loop ends after one piece.
            const uint64_t n = length < left ? length : left;
            std::memcpy(out, pointer, n);
            out += n;
            left -= n;
            ++runs;
            if (left == 0)
                break;
        }
        // Makes the compiler treat the copied bytes as used, so the stores cannot be dropped.
        benchmark::ClobberMemory();
    }
    if (std::memcmp(w.destination.data(), w.source.data(), bytes) != 0)
        state.SkipWithError("wrong bytes");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["runs"] = double(runs);
}
BENCHMARK(CopyThroughPageGrants)->Arg(4)->Arg(16);

// Uses the same page-aligned source and destination blocks as the grant copy is checked against
// and writes to, so alignment does not favour either side.
void CopyWithMemcpy(benchmark::State& state)
{
    World& w = world();
    const uint64_t bytes = uint64_t(state.range(0)) << 20;
    for (auto _ : state) {
        std::memcpy(w.destination.data(), w.source.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(CopyWithMemcpy)->Arg(4)->Arg(16);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    FastestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ratio = 0;
    std::printf("\nBus reads / TLM-2.0 LT b_transport through a router (fastest repetitions):\n");
    if (reporter.ratio("BusReadCachedRoute", "TlmReadThroughRouter", ratio))
        std::printf("  cached route: %.2fx (target: at most 1.0x)\n", ratio);
    if (reporter.ratio("BusReadRandomContext", "TlmReadThroughRouter", ratio))
        std::printf("  random-context (cache lookup per read): %.2fx\n", ratio);
    // The library appends the argument to the benchmark's name, so these sizes must match the Arg
    // values registered above.
    for (const char* size : {"4", "16"}) {
        const std::string grants = std::string("CopyThroughPageGrants/") + size;
        const std::string plain = std::string("CopyWithMemcpy/") + size;
        // The memcpy time comes first here, which turns a ratio of times into one of bandwidths:
        // 1.0 ms for memcpy against 1.25 ms through grants gives 0.8x, below the target.
        if (reporter.ratio(plain, grants, ratio))
            std::printf("Copy of %s MiB through page grants / memcpy bandwidth: %.2fx (target: at least 0.9x)\n", size,
                        ratio);
    }
    benchmark::Shutdown();
    return 0;
}
