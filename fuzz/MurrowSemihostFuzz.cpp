// The side-channel plug-in's semihosting handler on a core double: any registers, parameter blocks,
// names and channel traffic. The double refuses every access outside its memory; nothing may crash.
#include "plugins/murrow/Murrow.h"
#include "plugins/murrow/MurrowFactory.h"
#include "tests/murrow/MurrowDoubles.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace {

// Moves what the target asks through the model interface, as an interceptor may.
class FuzzChannel : public scChannelInterface {
public:
    int32_t read(uint64_t address, uint32_t length, scModelInterface* model) override
    {
        const uint32_t n = std::min<uint32_t>(length, sizeof(bytes_));
        model->writeVAddr(address, bytes_, n);
        return int32_t(length - n);
    }
    int32_t write(uint64_t address, uint32_t length, scModelInterface* model) override
    {
        model->readVAddr(address, bytes_, std::min<uint32_t>(length, sizeof(bytes_)));
        model->readRegister(model->getRegisterId(length % 2 ? "R0" : "X0"));
        return int32_t(length);
    }
    int32_t close() override { return 0; }

private:
    uint8_t bytes_[4096] = {};
};

class FuzzInterceptor : public scPluginInterface {
public:
    scChannelInterface* createChannel() override { return &channel_; }

private:
    FuzzChannel channel_;
};

// Murrow with its interceptor in this process instead of a library.
class FuzzMurrow : public Murrow {
public:
    FuzzMurrow() : Murrow("DEBUG.Murrow") {}
    uint32_t loadInterceptor() override
    {
        static FuzzInterceptor interceptor;
        interceptor_ = &interceptor;
        return 0;
    }
};

struct Input {
    const uint8_t* data;
    size_t size;
    uint64_t take(size_t n)
    {
        uint64_t value = 0;
        for (size_t i = 0; i < n && size > 0; ++i, ++data, --size)
            value |= uint64_t(*data) << (8 * i);
        return value;
    }
};

// One core of each register set, hooked once: hooked records live as long as the process.
struct FuzzHost {
    explicit FuzzHost(bool wide) : host(wide ? murrowtest::CoreDouble::make64() : murrowtest::CoreDouble::make32())
    {
        simulation.trace.components.push_back({"cpu", &host.component});
        if (plugin->RegisterSimulation(&simulation) != 0)
            __builtin_trap();
    }
    murrowtest::CoreComponent host;
    murrowtest::SimulationDouble simulation;
    FuzzMurrow* plugin = new FuzzMurrow();
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int quiet = [] {
        // Messages of failed accesses go to the null device.
        return freopen("/dev/null", "w", stdout) != nullptr;
    }();
    (void)quiet;
    Input in{data, size};
    const bool wide = in.take(1) & 1;
    static FuzzHost narrowHost(false);
    static FuzzHost wideHost(true);
    murrowtest::CoreComponent& host = (wide ? wideHost : narrowHost).host;
    murrowtest::CoreDouble& core = *host.core;
    std::fill(core.memory.begin(), core.memory.end(), 0);
    core.calls.clear();
    core.mapStarts.clear();
    // The memory window starts as the input's tail; calls read their fields from the head.
    const size_t calls = std::min<size_t>(in.take(1) % 16, in.size / 16);
    const size_t head = calls * 16;
    std::memcpy(core.memory.data(), in.data + head, std::min(in.size - head, core.memory.size()));
    static const uint64_t kOperations[] = {1, 2, 5, 6, 12, 3, 0x18};
    for (size_t i = 0; i < calls; ++i) {
        const uint64_t op = in.take(1);
        const uint8_t width = uint8_t(in.take(1) % 10);
        const uint8_t flags = uint8_t(in.take(1));
        const uint64_t operation = op < 0xF0 ? kOperations[op % 7] : in.take(1);
        const uint64_t block = in.take(4) + (flags & 0x80 ? 0 : murrowtest::CoreDouble::kBase);
        in.take(16 - 7 - (op >= 0xF0));
        host.semihost(operation, block, width, flags & 1, flags & 2);
        if (flags & 4)
            core.set("semihostAction", in.take(1));
    }
    return 0;
}
