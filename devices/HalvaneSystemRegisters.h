/*
 * Describes two register frames as constant tables, one row per register with its offset, reset
 * value, access rule and the source of its reset value. Code that resets, reads or writes the
 * registers can walk the rows instead of naming registers one by one. Both tables end in the same
 * block of identification rows, which a macro supplies and which differs only in the part number.
 */
#pragma once

#include <cstdint>

// The register maps of the compute subsystem's system control and system identification registers,
// declared once: the reset step loads them from here, the bus and debug accesses walk the same rows.
namespace devices::sysregs {

// What software may do with a register: ReadsZero marks one whose reads give 0 whatever its row
// holds.
enum class Access : uint8_t { ReadWrite, ReadOnly, ReadsZero };

// Where a register's reset value comes from: the row's own value or the component's parameters.
enum class ResetFrom : uint8_t { Value, PeConfig, SysCfg2, SocId, Iidr };

// One register. The offset is in bytes from the start of its frame and the width is in bits.
// resetValue counts only where from is Value; the rows with another source carry 0 there.
struct RegisterRow {
    uint32_t offset;
    const char* name;
    uint8_t width;
    uint32_t resetValue;
    Access access;
    ResetFrom from;
    const char* description;
};

// Identification bytes (low 8 bits of each register). Part numbers 0x058 and 0x059, one designer code.
inline constexpr uint32_t kPeripheralId1 = 0xB0;
inline constexpr uint32_t kPeripheralId2 = 0x0B;
inline constexpr uint32_t kPeripheralId3 = 0x00;
inline constexpr uint32_t kPeripheralId4 = 0x04;
// Low byte of the part number. Bits 11 to 8 are the low nibble of kPeripheralId1, here 0, which
// gives 0x058.
inline constexpr uint32_t kControlPartNumber = 0x58;
inline constexpr uint32_t kIdentificationPartNumber = 0x59;

// The last row has no comma after it, so the table that uses the macro adds its own. The rows are
// in ascending offset order and start at 0xFD0, above the other registers of both tables.
#define TOLVEX_SYSREG_ID_ROWS(partNumber)                                                                              \
    {0xFD0, "CNTPIDR4", 32, kPeripheralId4, Access::ReadOnly, ResetFrom::Value, "Peripheral ID [39:32] (in LSB)"},     \
        {0xFE0, "CNTPIDR0", 32, partNumber, Access::ReadOnly, ResetFrom::Value, "Peripheral ID [7:0] (in LSB)"},       \
        {0xFE4, "CNTPIDR1", 32, kPeripheralId1, Access::ReadOnly, ResetFrom::Value, "Peripheral ID [15:8] (in LSB)"},  \
        {0xFE8, "CNTPIDR2", 32, kPeripheralId2, Access::ReadOnly, ResetFrom::Value, "Peripheral ID [23:16] (in LSB)"}, \
        {0xFEC, "CNTPIDR3", 32, kPeripheralId3, Access::ReadOnly, ResetFrom::Value, "Peripheral ID [31:24] (in LSB)"}, \
        {0xFF0, "CNTCIDR0", 32, 0x0D, Access::ReadOnly, ResetFrom::Value, "Component ID [7:0] (in LSB)"},              \
        {0xFF4, "CNTCIDR1", 32, 0xF0, Access::ReadOnly, ResetFrom::Value, "Component ID [15:8] (in LSB)"},             \
        {0xFF8, "CNTCIDR2", 32, 0x05, Access::ReadOnly, ResetFrom::Value, "Component ID [23:16] (in LSB)"},            \
    {                                                                                                                  \
        0xFFC, "CNTCIDR3", 32, 0xB1, Access::ReadOnly, ResetFrom::Value, "Component ID [31:24] (in LSB)"               \
    }

// The configuration registers of the processing elements lie 0x10 apart from 0x010 on, so element
// 2 is at 0x030. All four share one reset source, so whoever loads them must tell the elements
// apart by the row.
inline constexpr RegisterRow kControlRegisters[] = {
    {0x000, "CLUSTER_CONFIG", 32, 0, Access::ReadWrite, ResetFrom::Value, "Cluster static config"},
    {0x010, "PE0_CONFIG", 32, 0, Access::ReadWrite, ResetFrom::PeConfig, "Processing Element 0 Static Config"},
    {0x020, "PE1_CONFIG", 32, 0, Access::ReadWrite, ResetFrom::PeConfig, "Processing Element 1 Static Config"},
    {0x030, "PE2_CONFIG", 32, 0, Access::ReadWrite, ResetFrom::PeConfig, "Processing Element 2 Static Config"},
    {0x040, "PE3_CONFIG", 32, 0, Access::ReadWrite, ResetFrom::PeConfig, "Processing Element 3 Static Config"},
    {0x200, "SYS_RST_SYN", 32, 0, Access::ReadOnly, ResetFrom::Value, "System reset syndrome"},
    {0x330, "SYS_RST_CTL", 32, 0, Access::ReadsZero, ResetFrom::Value, "System reset control"},
    TOLVEX_SYSREG_ID_ROWS(kControlPartNumber),
};

inline constexpr RegisterRow kIdentificationRegisters[] = {
    {0x000, "SYS_CFG0", 32, 0, Access::ReadOnly, ResetFrom::Value, "System configuration 0"},
    {0x004, "SYS_CFG1", 32, 0, Access::ReadOnly, ResetFrom::Value, "System configuration 1"},
    {0x008, "SYS_CFG2", 32, 0, Access::ReadOnly, ResetFrom::SysCfg2, "System configuration 2"},
    {0x040, "SOC_ID", 32, 0, Access::ReadOnly, ResetFrom::SocId, "SoC identification"},
    {0xFC8, "IIDR", 32, 0, Access::ReadOnly, ResetFrom::Iidr, "Implementer identification register"},
    TOLVEX_SYSREG_ID_ROWS(kIdentificationPartNumber),
};

#undef TOLVEX_SYSREG_ID_ROWS

} // namespace devices::sysregs
