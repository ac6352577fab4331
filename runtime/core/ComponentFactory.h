#pragma once

#include "debug/VEXIRecords.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kl {

class ComponentBase;
class Params;
class SimulationContext;

// A component of a factory's subtree: its target information and parameter
// infos (static data of its type, not owned) and its instance path below the
// factory's component (empty for that component itself). Blocks made for one
// record (filtered copies) are held by sharedBlocks, which every copy of the
// record shares.
struct ComponentInfoRecord {
    ComponentInfoRecord() = default;
    ComponentInfoRecord(const eslapi::VEXITargetInfo_t* info, uint32_t count, const eslapi::VEXIParameterInfo_t* infos,
                        std::string path, std::shared_ptr<const void> blocks = nullptr)
        : targetInfo(info), parameterCount(count), parameterInfos(infos), instancePath(std::move(path)),
          sharedBlocks(std::move(blocks))
    {
    }

    const eslapi::VEXITargetInfo_t* targetInfo = nullptr;
    uint32_t parameterCount = 0;
    const eslapi::VEXIParameterInfo_t* parameterInfos = nullptr;
    std::string instancePath;
    std::shared_ptr<const void> sharedBlocks;
};

// Creates one component type and describes every component of its subtree.
class ComponentFactory {
public:
    virtual ~ComponentFactory() {}
    // Gives up the caller's hold on the factory.
    virtual void release() = 0;
    virtual uint32_t getTargetInfoCount() = 0;
    // The first record whose instance path is the given one, or null.
    virtual const ComponentInfoRecord* findComponentInfo(const std::string& instancePath) = 0;
    // Null at or past the count.
    virtual const ComponentInfoRecord* getTargetInfo(uint32_t index) = 0;
    // The new component, owned by the caller.
    virtual ComponentBase* instantiate(const std::string& instanceName, SimulationContext* context,
                                       const Params& params) = 0;
};

// The factory base that keeps the component-information records in the order added.
class BasicComponentFactory : public ComponentFactory {
public:
    uint32_t getTargetInfoCount() override;
    const ComponentInfoRecord* findComponentInfo(const std::string& instancePath) override;
    const ComponentInfoRecord* getTargetInfo(uint32_t index) override;

    // Appends the record's pointers and count with the given path in place of its own.
    void addComponentInfo(const ComponentInfoRecord& record, std::string instancePath);
    // Appends the child factory's records under prefix + "." + their paths; the
    // child's own record (empty path) goes under the prefix only with includeUnnamed.
    void addChildComponentInfos(ComponentFactory* child, std::string prefix, bool includeUnnamed);

private:
    std::vector<ComponentInfoRecord> records_;
};

} // namespace kl
