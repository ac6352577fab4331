#pragma once

#include "runtime/core/ProtocolTable.h"

#include <cstdint>

// Protocols whose behaviours carry plain values only.

// Sets the rate of a clock divider, as two 32-bit or two 64-bit quantities.
#define KL_CLOCK_RATE_CONTROL_ROWS(X, c)                                                                               \
    X(c, set, PeerConnector, void, (uint32_t, uint32_t))                                                               \
    X(c, set64, PeerConnector, void, (uint64_t, uint64_t))
#define KL_CLOCK_RATE_CONTROL_ID ""
#define KL_CLOCK_RATE_CONTROL_DEFAULTS TOLVEX_NO_DEFAULTS

// A 32-bit value pushed to the other end; dropped while nobody takes it.
#define KL_VALUE_ROWS(X, c) X(c, setValue, PeerConnector, void, (uint32_t))
#define KL_VALUE_ID ""
#define KL_VALUE_DEFAULTS(IGNORE, FORWARD, c) IGNORE(c, setValue)

// A 32-bit value that can be read back.
#define KL_VALUE_STATE_ROWS(X, c)                                                                                      \
    X(c, setValue, PeerConnector, void, (uint32_t))                                                                    \
    X(c, getValue, PeerConnector, uint32_t, ())
#define KL_VALUE_STATE_ID ""
#define KL_VALUE_STATE_DEFAULTS TOLVEX_NO_DEFAULTS

// Between a system counter (master side) and the timers and watchdogs counting with it.
#define KL_COUNTER_INTERFACE_ROWS(X, c)                                                                                \
    X(c, getCounterValue, MasterConnector, uint64_t, ())                                                               \
    X(c, requestSignalUpdate, MasterConnector, void, (uint64_t))                                                       \
    X(c, signalUpdate, SlaveConnector, void, ())                                                                       \
    X(c, setEnabled, SlaveConnector, void, (bool))                                                                     \
    X(c, requestEventUpdate, MasterConnector, void, (uint64_t))                                                        \
    X(c, eventUpdate, SlaveConnector, void, ())
#define KL_COUNTER_INTERFACE_ID ""
#define KL_COUNTER_INTERFACE_DEFAULTS TOLVEX_NO_DEFAULTS

// Read access to an instruction counter; the master side answers.
#define KL_INSTRUCTION_COUNT_ROWS(X, c)                                                                                \
    X(c, getValue, MasterConnector, uint64_t, ())                                                                      \
    X(c, getRunState, MasterConnector, uint32_t, ())
#define KL_INSTRUCTION_COUNT_ID ""
#define KL_INSTRUCTION_COUNT_DEFAULTS TOLVEX_NO_DEFAULTS

// A serial line: characters each way and a byte of line signals. A dataReceive result with bit 12
// set means no character is waiting.
#define KL_SERIAL_DATA_ROWS(X, c)                                                                                      \
    X(c, dataTransmit, PeerConnector, void, (uint16_t))                                                                \
    X(c, dataReceive, PeerConnector, uint16_t, ())                                                                     \
    X(c, signalsSet, PeerConnector, void, (uint8_t))                                                                   \
    X(c, signalsGet, PeerConnector, uint8_t, ())
#define KL_SERIAL_DATA_ID ""
#define KL_SERIAL_DATA_DEFAULTS TOLVEX_NO_DEFAULTS

// Mouse events; the mouse implements them. Buttons 1 to 3, true when pressed.
#define KL_MOUSE_STATUS_ROWS(X, c)                                                                                     \
    X(c, mouseMove, SlaveConnector, void, (int, int))                                                                  \
    X(c, mouseButton, SlaveConnector, void, (uint8_t, bool))
#define KL_MOUSE_STATUS_ID ""
#define KL_MOUSE_STATUS_DEFAULTS TOLVEX_NO_DEFAULTS

// Tells the display side about a layout.
#define KL_LCD_LAYOUT_INFO_ROWS(X, c) X(c, setLayoutInfo, SlaveConnector, void, (int, int, uint32_t, uint32_t))
#define KL_LCD_LAYOUT_INFO_ID ""
#define KL_LCD_LAYOUT_INFO_DEFAULTS TOLVEX_NO_DEFAULTS

// The periodic poll of a window; the polled side implements it.
#define KL_GUI_POLL_CALLBACK_ROWS(X, c) X(c, gui_callback, SlaveConnector, void, ())
#define KL_GUI_POLL_CALLBACK_ID ""
#define KL_GUI_POLL_CALLBACK_DEFAULTS TOLVEX_NO_DEFAULTS
