#pragma once

#include "debug/ComponentDescription.h"

// The telnet terminal's target information and parameters (every record carries id 1).
const kl::ComponentDescription& telnetTerminalDescription();
