#pragma once

#include "runtime/core/ProtocolTable.h"

#include <cstdint>

// The display's pixel buffer layout, a recorded or replayed window event, a region of the window.
struct VisRasterLayout;
struct VisEvent;
class VisRegion;

// Access to a display's pixel buffer; the display side implements it.
#define VIS_LCD_ROWS(X, c)                                                                                             \
    X(c, lock, SlaveConnector, const VisRasterLayout*, ())                                                             \
    X(c, unlock, SlaveConnector, void, ())                                                                             \
    X(c, update, SlaveConnector, void, (int, int, uint32_t, uint32_t))                                                 \
    X(c, setPreferredLayout, SlaveConnector, void, (uint32_t, uint32_t, uint32_t))
#define VIS_LCD_ID ""
#define VIS_LCD_DEFAULTS TOLVEX_NO_DEFAULTS

// Between the visualisation (master side, its event loop) and the event recorder.
#define VIS_EVENT_RECORDER_PROTOCOL_ROWS(X, c)                                                                         \
    X(c, getEvent, SlaveConnector, bool, (VisEvent*))                                                                  \
    X(c, putEvent, SlaveConnector, void, (const VisEvent*))                                                            \
    X(c, registerVisRegion, SlaveConnector, void, (VisRegion*, const char*))                                           \
    X(c, processEvents, MasterConnector, void, ())
#define VIS_EVENT_RECORDER_PROTOCOL_ID ""
#define VIS_EVENT_RECORDER_PROTOCOL_DEFAULTS TOLVEX_NO_DEFAULTS
