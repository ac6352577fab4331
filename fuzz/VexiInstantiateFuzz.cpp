// Any list of parameter values into the library's simulation factory over the toy board: identifiers
// of every range, any data type, texts without their terminating zero, any enable bytes.
#include "debug/VEXISimulation.h"
#include "debug/VEXISimulationCallback.h"
#include "runtime/services/GlobalSystemAttributes.h"
#include "standalone/broker/KlVEXI2Broker.h"
#include "tests/standalone/ToyBoard.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class AllVisible : public GlobalSystemAttributes {
public:
    void boardHook() override {}
};

class Quiet : public eslapi::VEXIErrorCallback, public eslapi::VEXISimulationCallback {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    void Error(uint32_t, uint32_t, uint32_t, const char* text) override { length += std::strlen(text); }
    void simMessage(const char* text) override { length += std::strlen(text); }
    void simShutdown() override {}
    void simKilled() override {}
    size_t length = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static AllVisible attributes;
    static eslapi::KlVEXI2Broker* broker = new eslapi::KlVEXI2Broker(new toyboard::ToyFactory, "Toy");
    if (size < 3)
        return 0;
    unsigned char enable[3];
    std::memcpy(enable, data, 3);
    data += 3;
    size -= 3;

    // Each record: a 32-bit identifier (folded onto the interesting ranges), a type byte, an integer
    // and as many text bytes as follow, never terminated by us.
    std::vector<eslapi::VEXIParameterValue_t> values;
    while (size >= 6 && values.size() < 64) {
        eslapi::VEXIParameterValue_t value;
        uint32_t id = 0;
        std::memcpy(&id, data, 4);
        static const uint32_t bases[] = {0x20000000, 0x30000000, 0, 0x2FFFFFF0};
        value.parameterID = bases[id >> 30] + (id & 0xFF);
        value.dataType = static_cast<eslapi::VEXIParameterType_t>(data[4] & 3);
        value.intValue = static_cast<int8_t>(data[5]);
        data += 6;
        size -= 6;
        const size_t textLength = std::min<size_t>(size, data[-1] & 1 ? sizeof value.stringValue : 8);
        std::memset(value.stringValue, 'A', sizeof value.stringValue);
        std::memcpy(value.stringValue, data, textLength);
        data += textLength;
        size -= textLength;
        values.push_back(value);
    }
    eslapi::VEXIParameterValue_t end;
    end.parameterID = eslapi::KlVEXI2SimulationFactory::kEndOfValues;
    values.push_back(end);

    Quiet quiet;
    eslapi::VEXISimulation* simulation = broker->factory().Instantiate(
        values.data(), &quiet, &quiet, reinterpret_cast<const bool*>(enable));
    if (simulation != nullptr) {
        simulation->Release(true);
        // Released simulations stay listed; the run would grow with every input otherwise.
        broker->factory().removeSimulation(simulation);
    }
    return 0;
}
