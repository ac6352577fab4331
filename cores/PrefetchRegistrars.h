#pragma once

#include "cores/LineTags.h"
#include "cores/PluginRegistrar.h"
#include "cores/rv/Hart.h"
#include "trace/plugins/PrefetchInterfaces.h"

#include <memory>
#include <vector>

namespace tavcores {

class Core;

// What a prefetcher's request becomes: a line filled and, on the core's "PREFETCH" source, an event.
enum class PrefetchSide : uint8_t { Instruction = 0, Data = 1 };

// One core's instruction side for instruction prefetchers: its line tags, filled by each fetch and
// each prefetch, and the handlers, told of every instruction before its fetch fills its lines (so
// their query tells whether the fetch missed).
class InstructionLines : public InstPrefetchCoreInterface, public rv::InstructionObserver {
public:
    // What the cluster passes to each handler.
    static constexpr uint32_t kDepth = 4;
    static constexpr uint32_t kContext = 0;
    static constexpr uint32_t kLineSize = 64;
    static constexpr uint32_t kInstructionSet = 1; // halfword-aligned instructions

    explicit InstructionLines(Core& core) : core_(core) {}
    ~InstructionLines() override;

    void add(InstPrefetchHandlerInterface* handler) { handlers_.push_back(handler); }
    bool empty() const { return handlers_.empty(); }
    const LineTags& tags() const { return tags_; }

    uint64_t isLinePresent(uint64_t address, uint32_t context) override;
    void prefetchLine(uint64_t address, uint32_t context) override;
    void instructionExecuted(uint32_t pc, uint32_t opcode, uint8_t size, uint32_t nextPc) override;

private:
    Core& core_;
    LineTags tags_;
    std::vector<InstPrefetchHandlerInterface*> handlers_;
};

// One core's data side for data prefetchers: one cache level of line tags, filled by each access
// after the handlers saw it (so their look-up tells a miss) and by each prefetch.
class DataLines : public DataPrefetchCoreInterface, public rv::DataObserver {
public:
    explicit DataLines(Core& core) : core_(core) {}
    ~DataLines() override;

    void add(DataPrefetchHandlerInterface* handler) { handlers_.push_back(handler); }
    bool empty() const { return handlers_.empty(); }
    const LineTags& tags() const { return tags_; }

    uint32_t cacheLevels() override { return 1; }
    bool lookup(uint64_t address, uint64_t size, uint32_t level) override;
    void prefetch(uint64_t address, uint64_t size, uint32_t level) override;
    void dataAccessed(uint32_t address, uint8_t size, bool write) override;

private:
    Core& core_;
    LineTags tags_;
    std::vector<DataPrefetchHandlerInterface*> handlers_;
};

// "InstPrefetchPluginInterface": a handler per core from each plug-in object.
class InstPrefetchRegistrar : public PluginRegistrar<InstPrefetchPluginInterface> {
public:
    explicit InstPrefetchRegistrar(Cluster& cluster);
    ~InstPrefetchRegistrar() override;
    // The core's lines while some handler serves it, else null.
    InstructionLines* lines(unsigned core) const { return lines_[core].get(); }

protected:
    void bind(InstPrefetchPluginInterface& object) override;
    void unbind() override;

private:
    std::vector<std::unique_ptr<InstructionLines>> lines_;
};

// "DataPrefetchPluginInterface": a handler, reset at once, for each core the plug-in object binds to.
class DataPrefetchRegistrar : public PluginRegistrar<DataPrefetchPluginInterface> {
public:
    // The cluster's place in the system the plug-ins' bindsTo asks about.
    static constexpr uint32_t kCluster = 0;
    static constexpr uint32_t kSubcluster = 0;

    explicit DataPrefetchRegistrar(Cluster& cluster);
    ~DataPrefetchRegistrar() override;
    DataLines* lines(unsigned core) const { return lines_[core].get(); }

protected:
    void bind(DataPrefetchPluginInterface& object) override;
    void unbind() override;

private:
    std::vector<std::unique_ptr<DataLines>> lines_;
};

} // namespace tavcores
