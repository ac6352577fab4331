#include "selk/adapter/VEXISelkAdapter.h"

using namespace selk::r0master;

void VEXISelkAdapter::declareEventSources() {}

int32_t VEXISelkAdapter::createEventStream(EventStream*&, const EventSourceInfo&, const std::vector<std::string>&)
{
    return E_not_implemented;
}
