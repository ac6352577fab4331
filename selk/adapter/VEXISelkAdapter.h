#pragma once

#include "selk/SelkInstance.h"
#include "selk/SelkInstanceComposer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace eslapi {
class CAInterface;
class VEXI;
struct VEXITargetInfo_t;
} // namespace eslapi
namespace QTV::v1 {
class ComponentTraceInterface;
class TraceSource;
}
namespace cp {
class CheckpointInterface;
}
namespace kl::v1_scheduler {
class SchedulerInterfaceForComponents;
}

namespace selk::r0master {
class EventStream;
}

// FNV-1a over the eight bytes of a memory-space id.
struct SelkSpaceIdHash {
    size_t operator()(uint64_t key) const;
};

// Publishes one component's debug interface, trace sources and checkpoint object on a JSON-RPC instance:
// its registers, parameters, memory spaces, properties and event sources, with delegates that turn
// requests into debug-interface calls. The instance may be owned by someone else; deleting the adapter
// then removes its delegates from that instance.
class VEXISelkAdapter {
public:
    // target answers "eslapi.VEXI2", or for a trace-only component "ComponentTraceInterface1"; the
    // description, read only here, may be null.
    VEXISelkAdapter(selk::r0master::SelkInstance* instance, eslapi::CAInterface* target,
                    kl::v1_scheduler::SchedulerInterfaceForComponents* scheduler,
                    const eslapi::VEXITargetInfo_t* description);
    ~VEXISelkAdapter();
    VEXISelkAdapter(const VEXISelkAdapter&) = delete;
    VEXISelkAdapter& operator=(const VEXISelkAdapter&) = delete;

    eslapi::VEXI* getVEXI() const { return vexi_; }
    QTV::v1::ComponentTraceInterface* getComponentTrace() const { return componentTrace_; }
    cp::CheckpointInterface* getCheckpoint() const { return checkpoint_; }
    // Null once the instance is gone.
    selk::r0master::SelkInstance* getInstance() const { return instance_; }
    kl::v1_scheduler::SchedulerInterfaceForComponents* getScheduler() const { return scheduler_; }

    // Access delegates.
    int32_t readRegister(const selk::r0master::ResourceInfo& resource, selk::r0master::ResourceReadResult& result);
    int32_t writeRegister(const selk::r0master::ResourceInfo& resource,
                          const selk::r0master::ResourceWriteValue& value);
    int32_t readWideRegister(const selk::r0master::ResourceInfo& resource,
                             selk::r0master::ResourceReadResult& result);
    int32_t writeWideRegister(const selk::r0master::ResourceInfo& resource,
                              const selk::r0master::ResourceWriteValue& value);
    int32_t readZeroWidthRegister(const selk::r0master::ResourceInfo& resource,
                                  selk::r0master::ResourceReadResult& result);
    int32_t readStringRegister(const selk::r0master::ResourceInfo& resource,
                               selk::r0master::ResourceReadResult& result);
    int32_t writeStringRegister(const selk::r0master::ResourceInfo& resource,
                                const selk::r0master::ResourceWriteValue& value);
    int32_t readParameter(const selk::r0master::ResourceInfo& resource, selk::r0master::ResourceReadResult& result);
    int32_t writeParameter(const selk::r0master::ResourceInfo& resource,
                           const selk::r0master::ResourceWriteValue& value);
    int32_t readStringParameter(const selk::r0master::ResourceInfo& resource,
                                selk::r0master::ResourceReadResult& result);
    int32_t writeStringParameter(const selk::r0master::ResourceInfo& resource,
                                 const selk::r0master::ResourceWriteValue& value);
    int32_t readMemory(const selk::r0master::MemorySpaceInfo& space, uint64_t address, uint64_t unitSize,
                       uint64_t count, const selk::r0master::MemoryAttributes& attributes,
                       selk::r0master::MemoryReadResult& result);
    int32_t writeMemory(const selk::r0master::MemorySpaceInfo& space, uint64_t address, uint64_t unitSize,
                        uint64_t count, const selk::r0master::MemoryAttributes& attributes, const uint64_t* data,
                        selk::r0master::MemoryWriteResult& result);
    int32_t saveCheckpoint(const std::string& checkpointDir);
    int32_t restoreCheckpoint(const std::string& checkpointDir);
    // Creates the trace stream of one of the component's sources (VEXISelkAdapterEventSources.cpp).
    int32_t createEventStream(selk::r0master::EventStream*& stream, const selk::r0master::EventSourceInfo& source,
                              const std::vector<std::string>& fields);

    // The largest memory access, in bytes, one request may ask for.
    static constexpr uint64_t kMaxMemoryAccessBytes = 0x10400000;
    // A string register read stops after this many chunks.
    static constexpr uint32_t kMaxStringRegisterChunks = 65536;

private:
    // Tells the adapter when its instance goes first.
    class InstanceWatch : public selk::r0master::SelkInstance::DestroyListener {
    public:
        explicit InstanceWatch(VEXISelkAdapter& adapter) : adapter_(adapter) {}
        void selkInstanceDestroyed(selk::r0master::SelkInstance& instance) override;

    private:
        VEXISelkAdapter& adapter_;
    };

    void declareRegisters();
    void declareParameters();
    void declareMemorySpaces();
    void declareProperties(const eslapi::VEXITargetInfo_t& description);
    // The component's trace sources as event sources (VEXISelkAdapterEventSources.cpp).
    void declareEventSources();
    // A name the instance already has is refused with a warning on standard error.
    void declareTraceSource(QTV::v1::TraceSource* source);
    void setParameterInitOnly(selk::r0master::ResourceInfo& resource, bool initOnly);
    void setResourceBitValue(selk::r0master::ResourceInfo& resource, std::vector<uint64_t>& values, uint64_t value);
    int32_t readChunks(const selk::r0master::ResourceInfo& resource, uint32_t chunks,
                       selk::r0master::ResourceReadResult& result);
    int32_t writeChunks(const selk::r0master::ResourceInfo& resource, uint32_t chunks,
                        const selk::r0master::ResourceWriteValue& value);
    uint32_t vexiSpaceId(uint64_t spaceId);
    static int32_t appendUnitErrors(uint64_t address, uint64_t unitSize, uint64_t done, uint64_t count, int32_t code,
                                    std::vector<uint64_t>& error);

    eslapi::VEXI* vexi_ = nullptr;
    QTV::v1::ComponentTraceInterface* componentTrace_ = nullptr;
    selk::r0master::SelkInstance* instance_ = nullptr;
    cp::CheckpointInterface* checkpoint_ = nullptr;
    kl::v1_scheduler::SchedulerInterfaceForComponents* scheduler_ = nullptr;
    std::unordered_map<uint64_t, uint32_t, SelkSpaceIdHash> memorySpaceIds_;
    InstanceWatch watch_;
};
