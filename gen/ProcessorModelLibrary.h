#pragma once

// The contract between the processor-model shim and the processor-model library "tavcores": the
// library's factory object and its two entry points. Both sides compile this one header; the library
// keeps its own copy of the runtime, so nothing here relies on run-time type identity.
#include "runtime/core/ComponentFactory.h"

#include <cstdint>
#include <string>

namespace kl {
class ComponentBase;
class Params;
class SimulationContext;
} // namespace kl

namespace processor_model {

// One processor model's factory as the library hands it out; deleted through its virtual destructor.
class LibraryFactory {
public:
    virtual ~LibraryFactory() = default;
    virtual uint32_t getRecordCount() = 0;
    // Records are static data of the library: they stay valid while the library is loaded.
    virtual const kl::ComponentInfoRecord* getRecord(uint32_t index) = 0;
    // 0 with the new component set; any other status with the error text filled.
    virtual int32_t instantiate(kl::ComponentBase** component, const std::string& instanceName,
                                kl::SimulationContext* context, const kl::Params& params, std::string& error) = 0;
};

// Fills the library's major, minor and patch numbers.
using GetCTModelVersionFn = void (*)(uint32_t* major, uint32_t* minor, uint32_t* patch);
// 0 with the factory set; any other status with the error text filled.
using MakeCpuFactoryFn = int32_t (*)(const char* modelName, LibraryFactory** factory, std::string& error);

inline constexpr const char* kLibraryFileName = "tavcores.so";
inline constexpr const char* kVersionEntryPoint = "getCTModelVersion";
inline constexpr const char* kFactoryEntryPoint = "makeCpuFactory";

} // namespace processor_model
