/*
 * Holds the process-wide factory pointer in an atomic, so one thread may install while another
 * reads.
 */
#include "Framework/Runtime/SCXSelkSupport.h"

#include <atomic>

namespace scx {

namespace {
std::atomic<SelkEngineFactory*> g_factory{nullptr};
}

void installSelkEngineFactory(SelkEngineFactory* factory)
{
    g_factory.store(factory);
}

SelkEngineFactory* selkEngineFactory()
{
    return g_factory.load();
}

} // namespace scx
