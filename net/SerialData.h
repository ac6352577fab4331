#pragma once

#include "runtime/core/Port.h"
#include "runtime/core/ProtocolRows.h"
#include "runtime/core/ProtocolTable.h"

#include <cstdint>

// The terminal's end of a serial line: the behaviours of the UART's generated port, from the same rows
// in the same order, so the two ports connect directly. Character words and the signal byte are
// described with the terminals.
class SerialData : public kl::Port {
public:
    SerialData();
    ~SerialData() override;

    KL_SERIAL_DATA_ROWS(TOLVEX_PORT_MEMBER, _)
};
