#pragma once

#include "debug/ComponentDescription.h"

// The GUI polling component's target information and parameters: delay_ms is exposed; has_gui stays in
// the table for the component and its parameter filter.
const kl::ComponentDescription& guiPollDescription();
