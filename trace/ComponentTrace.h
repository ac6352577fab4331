#pragma once

#include "runtime/core/CAInterface.h"

#include <cstdint>
#include <vector>

namespace QTV {
namespace v1 {
class TraceSource;
}
} // namespace QTV

namespace kl {

class EventSourceBase;

// The registry of one component's trace sources, reached by the component's code
// under "kl.ComponentTrace".
class ComponentTrace : public eslapi::CAInterface {
public:
    static eslapi::if_name_t IFNAME() { return "kl.ComponentTrace"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    ComponentTrace() = default;
    // Deletes the owned sources in the order they were added; listed sources that
    // live on no longer refer to it.
    ~ComponentTrace() override;
    ComponentTrace(const ComponentTrace&) = delete;
    ComponentTrace& operator=(const ComponentTrace&) = delete;

    // Answers nothing as long as it carries no consumer interface.
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;

    void addTraceSource(EventSourceBase* source);
    // The same, and the registry deletes the source when it is destroyed.
    void addOwnedTraceSource(EventSourceBase* source);
    // The first source of exactly that name in name order, or null.
    QTV::v1::TraceSource* GetTraceSource(const char* name);
    // Position of the first source of that name in name order, or 0xFFFFFFFF.
    uint32_t findTraceSourceIndex(const char* name);
    void sortTraceSources();

private:
    friend class EventSourceBase;
    // A source that goes away leaves the lists.
    void forgetTraceSource(EventSourceBase* source);

    std::vector<EventSourceBase*> sources_;
    bool sorted_ = true;
    std::vector<EventSourceBase*> owned_;
};

} // namespace kl
