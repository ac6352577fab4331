#pragma once

#include "runtime/core/ProtocolTable.h"

#include <cstdint>

// Key index of the keyboard's scan-code tables, 0 to 129.
enum ATKeyCode : int;

// PS/2 clock and data line state set by the host: 0 inhibit, 1 request to send, 2 idle.
enum ps2clockdata_state : int;

// Card command index, 0 to 63.
enum mmc_cmd_t : int;

// What a card command answered.
enum mmc_resp_t : int {
    MMC_RESP_NONE = 0,
    MMC_RESP_SHORT = 32,
    MMC_RESP_LONG = 128,
    MMC_RESP_FAILED = 255,
};

// Reads and writes flash images for a flash device.
class FlashLoader;

// The PS/2 link between a keyboard/mouse interface and a PS/2 device.
#define DEV_PS2_DATA_ROWS(X, c)                                                                                        \
    X(c, setClockData, PeerConnector, void, (ps2clockdata_state))                                                      \
    X(c, getData, PeerConnector, uint8_t, ())                                                                          \
    X(c, putData, PeerConnector, void, (uint8_t))
#define DEV_PS2_DATA_ID ""
#define DEV_PS2_DATA_DEFAULTS TOLVEX_NO_DEFAULTS

// Key events; the keyboard implements them.
#define DEV_KEYBOARD_STATUS_ROWS(X, c)                                                                                 \
    X(c, keyDown, SlaveConnector, void, (ATKeyCode))                                                                   \
    X(c, keyUp, SlaveConnector, void, (ATKeyCode))
#define DEV_KEYBOARD_STATUS_ID ""
#define DEV_KEYBOARD_STATUS_DEFAULTS TOLVEX_NO_DEFAULTS

// From a flash loader to a flash device, which reads or writes the image through the loader.
#define DEV_FLASH_LOADER_PORT_ROWS(X, c)                                                                               \
    X(c, loadFlashFile, SlaveConnector, uint32_t, (FlashLoader*))                                                      \
    X(c, saveFlashFile, SlaveConnector, uint32_t, (FlashLoader*))
#define DEV_FLASH_LOADER_PORT_ID ""
#define DEV_FLASH_LOADER_PORT_DEFAULTS TOLVEX_NO_DEFAULTS

// Between a card interface (master side: data transfers) and a card (slave side: commands).
#define DEV_MMC_PROTOCOL_ROWS(X, c)                                                                                    \
    X(c, cmd, SlaveConnector, mmc_resp_t, (mmc_cmd_t, uint32_t, void*))                                                \
    X(c, Rx, MasterConnector, bool, (const uint8_t*, uint32_t))                                                        \
    X(c, Rx_rdy, SlaveConnector, void, ())                                                                             \
    X(c, Tx, MasterConnector, bool, (uint8_t*, uint32_t))                                                              \
    X(c, Tx_done, SlaveConnector, void, ())                                                                            \
    X(c, cmd_name, SlaveConnector, const char*, (mmc_cmd_t))
#define DEV_MMC_PROTOCOL_ID ""
#define DEV_MMC_PROTOCOL_DEFAULTS TOLVEX_NO_DEFAULTS
