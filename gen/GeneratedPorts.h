/*
 * Keeps the board's port protocols in one list and expands it to give each protocol its port
 * class. A user passes in a macro with two parameters, which is applied to each row in turn with
 * the protocol name and its table. The last line here does so with TOLVEX_GENERATED_PROTOCOL, and
 * makeMirrorPort() does so with a macro that compares a port's class with each generated one. A
 * row added to the list therefore reaches both places. Names are pasted into longer ones, as
 * Signal becomes Signal_1F, so the first argument must be a plain identifier.
 */
#pragma once

#include "bus/AddressMapControl.h"
#include "bus/BusProtocol.h"
#include "bus/BusSlaveControl.h"
#include "bus/CacheProtocols.h"
#include "bus/PVBusMapperControl.h"
#include "devices/DeviceProtocols.h"
#include "runtime/core/ClockSignal.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/ProtocolRows.h"
#include "runtime/core/ProtocolTable.h"
#include "runtime/core/Signal.h"
#include "runtime/core/TimerPorts.h"
#include "vis/VisualisationProtocols.h"

// The board's port protocols: P(protocol name, table).
#define TOLVEX_BOARD_PROTOCOLS(P)                                                                                      \
    P(PVBus, PV_BUS)                                                                                                   \
    P(PVDevice, PV_DEVICE)                                                                                             \
    P(PVBusSlaveControl, PV_BUS_SLAVE_CONTROL)                                                                         \
    P(PVBusMapperControl, PV_BUS_MAPPER_CONTROL)                                                                       \
    P(PVBusCacheControl, PV_BUS_CACHE_CONTROL)                                                                         \
    P(PVBusCacheDevice, PV_BUS_CACHE_DEVICE)                                                                           \
    P(Builtin__AddressablePortProtocol, PV_ADDRESSABLE_PORT)                                                           \
    P(Builtin__ControlProtocol, KL_CONTROL_PROTOCOL)                                                                   \
    P(ClockRateControl, KL_CLOCK_RATE_CONTROL)                                                                         \
    P(ClockSignal, KL_CLOCK_SIGNAL)                                                                                    \
    P(TimerControl, KL_TIMER_CONTROL)                                                                                  \
    P(TimerCallback, KL_TIMER_CALLBACK)                                                                                \
    P(Signal, KL_SIGNAL)                                                                                               \
    P(StateSignal, KL_STATE_SIGNAL)                                                                                    \
    P(Value, KL_VALUE)                                                                                                 \
    P(ValueState, KL_VALUE_STATE)                                                                                      \
    P(CounterInterface, KL_COUNTER_INTERFACE)                                                                          \
    P(InstructionCount, KL_INSTRUCTION_COUNT)                                                                          \
    P(SerialData, KL_SERIAL_DATA)                                                                                      \
    P(PS2Data, DEV_PS2_DATA)                                                                                           \
    P(KeyboardStatus, DEV_KEYBOARD_STATUS)                                                                             \
    P(MouseStatus, KL_MOUSE_STATUS)                                                                                    \
    P(FlashLoaderPort, DEV_FLASH_LOADER_PORT)                                                                          \
    P(MMC_Protocol, DEV_MMC_PROTOCOL)                                                                                  \
    P(LCD, VIS_LCD)                                                                                                    \
    P(LCDLayoutInfo, KL_LCD_LAYOUT_INFO)                                                                               \
    P(GUIPollCallback, KL_GUI_POLL_CALLBACK)                                                                           \
    P(VisEventRecorderProtocol, VIS_EVENT_RECORDER_PROTOCOL)

// The expansion stands at file scope, outside any namespace block, and is repeated in each source
// file that includes this header. Halvane48Board.h holds classes such as Signal_1F as members by
// value, so it needs this line ahead of its own class. Each row of the list above except the last
// must end in a backslash: a row without one would end the list early, and a // comment inside it
// would swallow all rows that follow. A protocol listed twice would also be expanded twice here.
TOLVEX_BOARD_PROTOCOLS(TOLVEX_GENERATED_PROTOCOL)
