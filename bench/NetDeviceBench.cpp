// The Ethernet controller's data path and the host bridge's frame ring, each next to a baseline:
//   - 32-bit reads of DATA walking a received 1514-byte frame, against 32-bit reads of the chip's
//     management and revision word (a plain stored register) on the same master -> decoder -> device path.
//   - 1514-byte frames from one thread to another through FrameRing, against the same through a
//     mutex-guarded deque of copied frames.
#include "bench/FastestRunReporter.h"
#include "bus/AddressMapControl.h"
#include "bus/BusMaster.h"
#include "bus/TransactionMasterControl.h"
#include "bus/decoder/BusDecoder.h"
#include "net/FrameRing.h"
#include "net/SMSC.h"
#include "net/VirtualEthernet.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"
#include "runtime/core/ValuePorts.h"
#include "tests/support/PeriodSchedulerContext.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Two pairs of benchmarks, each a measured path and its baseline. The register pair shares one
// World, in which a bus master reaches the device through a decoder, and a Bridge plugged into the
// device's Ethernet port supplies the received frame. The thread pair needs no device: a producer
// thread and the benchmark's own thread pass a fixed number of frames per iteration. All report
// items, reads or frames, and main compares the fastest repetitions.
constexpr uint64_t kBase = 0x4020'0000;
// Longer than the 1024 bytes of one walk, so a walk stays within the frame.
constexpr uint32_t kFrameLength = 1514;
// Reads per walk: 1024 bytes of the frame, then the pointer is set back.
constexpr int kReadsPerWalk = 256;

// The far end of the device's Ethernet and state ports: it drops whatever frame the device sends
// and answers 0 when asked for its state. Frames enter the device through eth.sendToMaster.
struct Bridge {
    Bridge()
    {
        kl::bindMemberBehaviour<&Bridge::frame>(eth.sendToSlave, this);
        kl::bindMemberBehaviour<&Bridge::getValue>(state.getValue, this);
    }
    void frame(EthernetFrame*) {}
    uint64_t getValue() { return 0; }
    VirtualEthernet eth;
    kl::ValueStatePort64 state;
};

struct World {
    World()
    {
        kl::Params params;
        params.setText("enabled", "1");
        smsc = std::make_unique<SMSC>("bench.soc:smsc_91c111", &context, params);
        smsc->eth().connect(&bridge.eth);
        smsc->state().connect(&bridge.state);
        // The device is connected, then interconnected, then reset, all before the first bus
        // access reaches its registers.
        control.connect(smsc->findPort("$control"));
        control.interconnect();
        control.reset(0);
        map.connect(&decoder.controlPortRange());
        // Bus addresses 0x40200000 to 0x40200FFF land on device offsets 0 to 0xFFF, which is why
        // the helpers below add kBase to a register offset.
        static_cast<kl::Port*>(map.mapRange(kBase, kBase + 0xFFF, 0, 0xFFF))->connect(&smsc->pvbus());
        masterControl.connect(&master.control);
        master.pvbus_m.connect(&decoder.slavePort());
        generator = masterControl.createTransactionGenerator();
    }
    void write16(uint32_t offset, uint16_t value)
    {
        // Width 1 means two bytes, laid out low byte first: 0x0100 is sent as 00 01.
        alignas(16) uint8_t buffer[16] = {uint8_t(value), uint8_t(value >> 8)};
        generator->write(kBase + offset, 1, buffer, false, nullptr);
    }
    uint32_t read32(uint32_t offset)
    {
        alignas(16) uint8_t buffer[16] = {};
        generator->read(kBase + offset, 2, buffer, false, nullptr);
        uint32_t value;
        std::memcpy(&value, buffer, 4);
        return value;
    }

    // Declared ahead of smsc, which is given its address, so it is also destroyed after it.
    testsupport::PeriodSchedulerContext context;
    std::unique_ptr<SMSC> smsc;
    Bridge bridge;
    kl::KLControlProtocol control;
    pv::BusDecoder decoder{"bench:bus", nullptr};
    pv::AddressMapControl map;
    pv::BusMasterImpl master{"bench:cpu_bus", nullptr};
    pv::TransactionMasterControl masterControl;
    pv::TransactionGenerator* generator = nullptr;
};

World& world()
{
    static World* made = new World();
    return *made;
}

// The flags come to 0xE000 with all lower bits zero. The benchmark then reads the single offset 8
// over and over, so walking the frame relies on the device moving its pointer on after each read.
constexpr uint16_t kPointerReadReceive = 0x8000 | 0x4000 | 0x2000;

void DataReadsOfAReceivedFrame(benchmark::State& state)
{
    World& w = world();
    // Offset 14 selects which registers the lower offsets reach: offset 8 is frame data after
    // writing 2 there and the revision word after writing 3. The order matters, as reception has
    // to be enabled before the frame is handed in.
    w.write16(14, 0);
    w.write16(4, 0x0100); // receive enabled
    std::vector<uint8_t> frame(kFrameLength, 0x5A);
    // The view refers to the vector's bytes, so the vector has to outlive the hand-over below.
    EthernetFrame view(frame.data(), static_cast<int32_t>(frame.size()));
    w.bridge.eth.sendToMaster(&view);
    w.write16(14, 2);
    uint32_t sum = 0;
    for (auto _ : state) {
        w.write16(6, kPointerReadReceive);
        for (int i = 0; i < kReadsPerWalk; ++i)
            sum += w.read32(8);
    }
    // Using the sum keeps the compiler from discarding the values read.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kReadsPerWalk);
}
BENCHMARK(DataReadsOfAReceivedFrame)->Repetitions(5);

void IdentificationRegisterReads(benchmark::State& state)
{
    World& w = world();
    w.write16(14, 3);
    uint32_t sum = 0;
    for (auto _ : state) {
        // Selecting the same registers again changes nothing, but it matches the pointer write of
        // the other benchmark: both time one 16-bit write per 256 reads.
        w.write16(14, 3);
        for (int i = 0; i < kReadsPerWalk; ++i)
            sum += w.read32(8);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kReadsPerWalk);
}
BENCHMARK(IdentificationRegisterReads)->Repetitions(5);

// A producer thread is started and joined in every iteration; 4096 frames, about 6.2 MB, spread
// that cost thinly.
constexpr int kFramesPerRound = 4096;

void FramesThroughFrameRing(benchmark::State& state)
{
    FrameRing ring;
    std::vector<uint8_t> frame(kFrameLength, 0xA5);
    for (auto _ : state) {
        std::thread producer([&] {
            for (int sent = 0; sent < kFramesPerRound;) {
                // A null slot means there is no room yet. The count moves on only after publish,
                // so a refused frame is tried again and none is lost.
                uint8_t* slot = ring.reserve(kFrameLength);
                if (slot == nullptr) {
                    std::this_thread::yield();
                    continue;
                }
                std::memcpy(slot, frame.data(), kFrameLength);
                ring.publish(kFrameLength);
                ++sent;
            }
        });
        uint64_t sum = 0;
        for (int received = 0; received < kFramesPerRound;) {
            uint8_t* data = nullptr;
            uint32_t length = 0;
            if (!ring.peek(data, length)) {
                std::this_thread::yield();
                continue;
            }
            // The byte is read before pop, because after it the slot may be handed to the producer
            // again.
            sum += data[length - 1];
            ring.pop();
            ++received;
        }
        // All 4096 frames have been popped by now, so the next iteration starts with an empty ring
        // and no second producer.
        producer.join();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFramesPerRound);
}
// Wall-clock time is used because the work is split over two threads, and the CPU time of the
// benchmark's thread alone would leave out the producer.
BENCHMARK(FramesThroughFrameRing)->Repetitions(5)->UseRealTime();

void FramesThroughLockedDeque(benchmark::State& state)
{
    std::mutex mutex;
    std::deque<std::vector<uint8_t>> queue;
    std::vector<uint8_t> frame(kFrameLength, 0xA5);
    for (auto _ : state) {
        std::thread producer([&] {
            for (int sent = 0; sent < kFramesPerRound; ++sent) {
                // The copy, with its allocation, is made before the lock is taken, so the lock
                // covers only the move into the queue.
                std::vector<uint8_t> copy(frame);
                std::lock_guard<std::mutex> lock(mutex);
                queue.push_back(std::move(copy));
            }
        });
        uint64_t sum = 0;
        for (int received = 0; received < kFramesPerRound;) {
            std::vector<uint8_t> taken;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!queue.empty()) {
                    taken = std::move(queue.front());
                    queue.pop_front();
                }
            }
            // An empty vector stands for an empty queue, which works because every queued frame
            // has 1514 bytes. The yield happens after the lock is released, so the producer can
            // get in.
            if (taken.empty()) {
                std::this_thread::yield();
                continue;
            }
            sum += taken.back();
            ++received;
        }
        producer.join();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFramesPerRound);
}
BENCHMARK(FramesThroughLockedDeque)->Repetitions(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    FastestRunReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ratio = 0;
    if (reporter.ratio("DataReadsOfAReceivedFrame", "IdentificationRegisterReads", ratio))
        std::printf("\n32-bit DATA read of a received frame / 32-bit identification register read (fastest "
                    "repetitions): %.2fx (target: at most 2x)\n",
                    ratio);
    // Here the baseline is the numerator, so a larger ratio is better for the ring, unlike the
    // register ratio above.
    if (reporter.ratio("FramesThroughLockedDeque", "FramesThroughFrameRing", ratio))
        std::printf("1514-byte frame between two threads, mutex-guarded deque / FrameRing: %.2fx (target: at "
                    "least 2x)\n",
                    ratio);
    return 0;
}
