/*
 * Holds the property rows shared by the generated component types and turns a VersionText choice
 * into its text.
 */
#include "gen/ComponentTypes.h"

#include "debug/ComponentDescription.h"

namespace gen {

namespace {

const PropertyRow kCommonPropertyRows[] = {
    {"debugger_name", ""},
    {"debugger_start_command", ""},
    {"default_view", "auto"},
    {"deprecated", "0"},
    {"documentation_file", ""},
    {"dso_safe", "1"},
    {"executes_software", "0"},
    {"expose_extern_sub_component_vexi", "1"},
    {"factory_namespace", ""},
    {"has_vexi", "1"},
    {"has_implicit_clk_in", "1"},
    {"hidden", "0"},
    {"hwversion", ""},
    {"icon_file", ""},
    {"ip_provider", ""},
    {"is_single_stepped", "0"},
    {"loadfile_extension", ""},
    {"mtdomains", ""},
    {"mtdomains_tool_config", ""},
    {"package", ""},
    {"resources_are_public", "0"},
    {"small_icon_file", ""},
    {"variant", ""},
    {"version", kl::kUnreleasedVersion},
};

} // namespace

// The Rows constructor takes the count from the array, 24 here, so adding a row needs no other
// change.
const Rows<PropertyRow> kCommonProperties(kCommonPropertyRows);

// Empty, like a value outside the enumeration, gives an empty string, so this branch never returns
// null.
const char* versionText(VersionText version)
{
    switch (version) {
    case VersionText::Unreleased: return kl::kUnreleasedVersion;
    case VersionText::Release: return kl::releaseVersion();
    default: return "";
    }
}

} // namespace gen
