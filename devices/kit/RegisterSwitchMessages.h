#pragma once

#include "devices/kit/DeviceMessages.h"

// The messages of a generated register switch that reports each access: "<instance path>: <level>: <words>",
// the traces from diagnostics 3, offsets without a register from 1, refused writes from 2.
namespace dev::switchtext {

inline constexpr MessageText kReadTrace{Debug, 3, "%s: 2: : read from %x\n"};
inline constexpr MessageText kWriteTrace{Debug, 3, "%s: 2: : write of %x to %x\n"};
inline constexpr MessageText kInvalidRead{Warning, 1, "%s: 0: Attempt to READ:%x\n"};
inline constexpr MessageText kInvalidWrite{Warning, 1,
                                           "%s: 0: Attempt to WRITE : Access error: Invalid address 0x%x\n"};
inline constexpr MessageText kReadOnly{Info, 2, "%s: 1: Read only register\n"};
inline constexpr MessageText kReset{Info, 2, "%s: 1: reset()\n"};

} // namespace dev::switchtext
