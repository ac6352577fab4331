#pragma once

#include "gen/ComponentTypesPeripherals.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedPorts.h"

#include <cstdint>
#include <string>

namespace IoT_Halvane_48_NMS {

// Memory that stands in for reserved ranges: it stores nothing, warns about every bus access (when told
// to) and then aborts it or completes it harmlessly, reads returning `read_data`. Debug accesses are
// silent.
class Component__WarningMemory : public gen::GeneratedComponent<gen::types::kWarningMemory> {
public:
    Component__WarningMemory(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);

private:
    pv::Tx_Result read(pv::ReadTransaction transaction);
    pv::Tx_Result write(pv::WriteTransaction transaction);
    pv::Tx_Result debugRead(pv::ReadTransaction transaction);
    pv::Tx_Result debugWrite(pv::WriteTransaction transaction);

    // The read outcome without a message: abort, or read_data at the access's lanes.
    pv::Tx_Result answerRead(const pv::ReadTransaction& transaction) const;
    bool flag(const gen::ParameterIdRow& id) const;
    uint64_t readData() const;
    const std::string& warning() const;

    PVBus_1F pvbus_;
    PVDevice_1F device_;
};

} // namespace IoT_Halvane_48_NMS
