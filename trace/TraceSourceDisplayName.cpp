#include "trace/TraceSourceDisplayName.h"

#include "debug/VEXI.h"
#include "trace/ComponentTrace.h"
#include "trace/EventSourceBase.h"

namespace kl {

std::string traceSourceDisplayName(const EventSourceBase* source)
{
    std::string component = "<UNKNOWN COMPONENT>";
    if (ComponentTrace* owner = source->owner()) {
        eslapi::CAInterface* vexi = owner->ObtainInterface(eslapi::VEXI::IFNAME(), 0, nullptr);
        if (vexi && !owner->debugInstanceName().empty())
            component = owner->debugInstanceName();
        else
            component = std::string("<UNKNOWN ") + owner->GetComponentName() + ">";
    }
    const char* name = source->GetName();
    return component + "." + (*name ? name : "<UNNAMED TRACE>");
}

} // namespace kl
