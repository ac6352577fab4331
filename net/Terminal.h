#pragma once

#include "net/SerialData.h"
#include "runtime/core/GroupComponent.h"

// A component at the far end of a UART's serial line.
class Terminal : public kl::GroupComponent {
public:
    using kl::GroupComponent::GroupComponent;
    ~Terminal() override;

    virtual SerialData& serialPort() = 0;
};
