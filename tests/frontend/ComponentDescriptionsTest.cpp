// The nine hand-written component descriptions: target information, exposed parameters, and their rows in
// the parameter listing.
#include "Framework/Runtime/scx_simconfig.h"
#include "bus/PVBusExclusiveMonitorDescription.h"
#include "bus/PVBusLoggerDescription.h"
#include "devices/FlashLoaderDescription.h"
#include "devices/MemoryMappedCounterModuleDescription.h"
#include "devices/RealtimeClockTimerDescription.h"
#include "net/HostBridgeDescription.h"
#include "net/SMSC_91C111Description.h"
#include "net/TelnetTerminalDescription.h"
#include "runtime/BuildVersion.h"
#include "vis/GUIPollDescription.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

struct DescriptionCase {
    const kl::ComponentDescription& (*get)();
    const char* name;
    const char* type;
    const char* description;
    const char* version;
    Names parameters; // exposed, in table order
};

const DescriptionCase kCases[] = {
    {&flashLoaderDescription,
     "FlashLoader",
     "Other",
     "A device that can preload a gzipped image into flash at startup",
     "unreleased",
     {"fname", "fnameWrite"}},
    {&memoryMappedCounterModuleDescription,
     "MemoryMappedCounterModule",
     "Peripheral",
     "Memory Mapped Counter Module for Generic Timers",
     "unreleased",
     {"non_arch_start_at_default", "base_frequency", "use_real_time", "non_arch_fixed_frequency", "cntcidr0123_C",
      "cntpidr0123_C", "cntpidr4567_C", "cntcidr0123_R", "cntpidr0123_R", "cntpidr4567_R", "readonly_is_WI",
      "diagnostics", "has_counter_scaling"}},
    {&telnetTerminalDescription,
     "TelnetTerminal",
     "Target",
     "Telnet terminal interface",
     TOLVEX_RELEASE_VERSION_TEXT,
     {"mode", "start_telnet", "start_port", "quiet", "terminal_command"}},
    {&hostBridgeDescription,
     "HostBridge",
     "Peripheral",
     "Host Socket Interface Component",
     "unreleased",
     {"interfaceName", "userNetworking", "userNetSubnet", "userNetPorts", "userNetOptions"}},
    {&smsc91C111Description,
     "SMSC_91C111",
     "Target",
     "SMSC 91C111 ethernet controller",
     "1.00",
     {"enabled", "mac_address", "promiscuous", "cache_size", "not_lan911x"}},
    {&guiPollDescription,
     "GUIPoll",
     "Target",
     "Kiln Maker component that encapsulates GUI polling support.",
     TOLVEX_RELEASE_VERSION_TEXT,
     {"delay_ms"}},
    {&realtimeClockTimerDescription,
     "RealtimeClockTimer",
     "Peripheral",
     "Host Time Based Timer Module for Generic Timers",
     "unreleased",
     {}},
    {&pv::exclusiveMonitorDescription,
     "PVBusExclusiveMonitor",
     "Bus",
     "Global exclusive monitor",
     "unreleased",
     {"enable_component", "number_of_monitors", "log2_granule_size", "match_access_width", "monitor_non_excl_stores",
      "match_secure_state", "shareability_domain", "apply_access_width_criteria_to_non_excl_stores",
      "clear_on_strex_address_mismatch", "monitor_access_level"}},
    {&pv::busLoggerDescription, "PVBusLogger", "Bus", "Bus Logger", "unreleased", {"trace_snoops", "trace_debug"}},
};

TEST(ComponentDescriptions, EachEntryDescribesItsTypeAndExposesItsParameters)
{
    for (const DescriptionCase& c : kCases) {
        const kl::ComponentInfoRecord& entry = c.get().entry();
        ASSERT_NE(entry.targetInfo, nullptr) << c.name;
        const eslapi::VEXITargetInfo_t& info = *entry.targetInfo;
        EXPECT_EQ(info.id, 0u) << c.name;
        EXPECT_STREQ(info.targetName, c.name);
        EXPECT_STREQ(info.instanceName, "") << c.name;
        EXPECT_STREQ(info.componentType, c.type) << c.name;
        EXPECT_STREQ(info.description, c.description) << c.name;
        EXPECT_STREQ(info.version, c.version) << c.name;
        EXPECT_EQ(info.numberOfParameters, c.parameters.size()) << c.name;
        EXPECT_FALSE(info.executesSoftware) << c.name;
        EXPECT_EQ(info.isHardwareModel, 0u) << c.name;
        EXPECT_EQ(entry.parameterCount, c.parameters.size()) << c.name;
        EXPECT_EQ(entry.instancePath, "") << c.name;
        EXPECT_EQ(&c.get(), &c.get()) << "one description per type";

        Names names;
        for (uint32_t i = 0; i < entry.parameterCount; ++i) {
            names.push_back(entry.parameterInfos[i].name);
            EXPECT_EQ(entry.parameterInfos[i].isRunTime, 0u) << names.back();
        }
        EXPECT_EQ(names, c.parameters) << c.name;
        if (entry.parameterCount == 0) {
            EXPECT_EQ(entry.parameterInfos, nullptr) << c.name;
        }
    }
}

std::string row(const eslapi::VEXIParameterInfo_t& info)
{
    std::string value;
    if (info.dataType == eslapi::VEXI_PARAM_STRING)
        value = info.defaultString;
    else
        value = std::to_string(info.defaultValue);
    std::ostringstream out;
    scx::format_parameter_row(out, info, value);
    return out.str();
}

const eslapi::VEXIParameterInfo_t& parameter(const kl::ComponentDescription& description, const std::string& name)
{
    for (const eslapi::VEXIParameterInfo_t& info : description.table())
        if (name == info.name)
            return info;
    static const eslapi::VEXIParameterInfo_t none;
    ADD_FAILURE() << "no parameter " << name;
    return none;
}

// The default as the listing shows it, after the type and mode columns.
std::string shownDefault(const std::string& text)
{
    std::smatch match;
    return std::regex_search(text, match, std::regex("\\) default = ('[^']*')")) ? match[1].str() : "<none>";
}

TEST(ComponentDescriptions, ListingRowsShowTheDefaults)
{
    struct RowCase {
        const kl::ComponentDescription& (*get)();
        const char* name;
        const char* shown;
        const char* type;
    };
    const RowCase cases[] = {
        {&pv::exclusiveMonitorDescription, "number_of_monitors", "'0x8'", "int   "},
        {&pv::exclusiveMonitorDescription, "enable_component", "'1'", "bool  "},
        {&pv::exclusiveMonitorDescription, "shareability_domain", "'0x3'", "int   "},
        {&pv::busLoggerDescription, "trace_snoops", "'0'", "bool  "},
        {&flashLoaderDescription, "fname", "'(none)'", "string"},
        {&memoryMappedCounterModuleDescription, "base_frequency", "'0x5f5e100'", "int   "},
        {&telnetTerminalDescription, "start_port", "'0x1388'", "int   "},
        {&telnetTerminalDescription, "mode", "'telnet'", "string"},
        {&hostBridgeDescription, "userNetSubnet", "'172.20.51.0/24'", "string"},
        {&smsc91C111Description, "cache_size", "'0x10000'", "int   "},
        {&smsc91C111Description, "promiscuous", "'1'", "bool  "},
        {&guiPollDescription, "delay_ms", "'0x32'", "int   "},
    };
    for (const RowCase& c : cases) {
        const std::string text = row(parameter(c.get(), c.name));
        EXPECT_EQ(shownDefault(text), c.shown) << text;
        EXPECT_NE(text.find(std::string("# (") + c.type + ", init-time)"), std::string::npos) << text;
    }
    EXPECT_EQ(row(parameter(pv::exclusiveMonitorDescription(), "number_of_monitors")),
              "number_of_monitors=8" + std::string(32, ' ') +
                  "  # (int   , init-time) default = '0x8'    : Number of monitors\n");
}

TEST(ComponentDescriptions, RangesAndIdsAsStored)
{
    const eslapi::VEXIParameterInfo_t& monitors = parameter(pv::exclusiveMonitorDescription(), "number_of_monitors");
    EXPECT_EQ(monitors.minValue, 1);
    EXPECT_EQ(monitors.maxValue, 4294967295);
    const eslapi::VEXIParameterInfo_t& cache = parameter(smsc91C111Description(), "cache_size");
    EXPECT_EQ(cache.minValue, 8192);
    EXPECT_EQ(cache.maxValue, 131072);
    EXPECT_EQ(parameter(smsc91C111Description(), "not_lan911x").id, 5u);
    for (const eslapi::VEXIParameterInfo_t& info : telnetTerminalDescription().table())
        EXPECT_EQ(info.id, 1u) << info.name;
    EXPECT_EQ(parameter(memoryMappedCounterModuleDescription(), "diagnostics").maxValue, 4);
    EXPECT_EQ(parameter(pv::busLoggerDescription(), "trace_debug").maxValue, 0);
}

TEST(ComponentDescriptions, TheEthernetControllersDefaultAddressIsLocallyAdministered)
{
    const std::string mac = parameter(smsc91C111Description(), "mac_address").defaultString;
    ASSERT_TRUE(std::regex_match(mac, std::regex("([0-9a-f]{2}:){5}[0-9a-f]{2}"))) << mac;
    const unsigned first = static_cast<unsigned>(std::stoul(mac.substr(0, 2), nullptr, 16));
    EXPECT_EQ(first & 0x3u, 0x2u) << "locally administered, unicast";
}

TEST(ComponentDescriptions, GuiPollExposesOneParameterAndKeepsItsGuiFlagBehindIt)
{
    const kl::ComponentDescription& poll = guiPollDescription();
    EXPECT_EQ(poll.entry().parameterCount, 1u);
    ASSERT_EQ(poll.table().size(), 2u);
    EXPECT_STREQ(poll.table()[0].name, "delay_ms");
    EXPECT_STREQ(poll.table()[0].description, "GUI update period in ms");
    EXPECT_STREQ(poll.table()[1].name, "has_gui");
    EXPECT_EQ(poll.table()[1].dataType, eslapi::VEXI_PARAM_BOOL);
    EXPECT_EQ(poll.table()[1].defaultValue, 1);
    EXPECT_STREQ(poll.table()[1].description, "GUI is enabled");
}

} // namespace
