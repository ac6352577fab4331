// Stand-in control rows until the control rows land: nothing is bound, the child control ports are
// connected, and the model steps forward to the children whose behaviour is bound.
#include "gen/GeneratedComponent.h"

namespace gen {

void GeneratedComponentBase::bindControlRows()
{
    bindDebugPortRows();
}

void GeneratedComponentBase::connectChildControlPorts()
{
    for (uint32_t i = 0; i < childCount(); ++i)
        if (children_[i] != nullptr)
            childControls_[i]->connect(children_[i]->findPort("$control"));
}

void GeneratedComponentBase::modelInit()
{
    for (uint32_t i = 0; i < childCount(); ++i)
        if (childControl(i).init.isBound())
            childControl(i).init();
}

void GeneratedComponentBase::modelReset(int32_t level)
{
    for (uint32_t i = 0; i < childCount(); ++i)
        if (childControl(i).reset.isBound())
            childControl(i).reset(level);
}

void GeneratedComponentBase::modelTerminate()
{
    for (uint32_t i = 0; i < childCount(); ++i)
        if (childControl(i).terminate.isBound())
            childControl(i).terminate();
}

} // namespace gen
