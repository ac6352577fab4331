#include "Framework/Runtime/SCXSimulationEngine.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "debug/VEXIRecords.h"
#include "runtime/services/JSONStreamWriter.h"
#include "runtime/services/JSONValue.h"

#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace scx {

namespace {

const char* const kListHeader = "# Parameters:\n"
                                "# instance.parameter=value       #(type, mode) default = 'def value' : description : "
                                "[min..max]\n";
const char* const kDashedLine = "#------------------------------------------------------------------------------\n";
const char* const kHexConversionError = "Error: Value could not be converted to hex equivalent";

constexpr int kNameValueWidth = 52;
constexpr int kTypeWidth = 6;
constexpr int kModeWidth = 9;
constexpr int kDefaultWidth = 8;

// Put after each line end of a description, so that its next line starts under the description column.
const std::string& continuationIndent()
{
    static const std::string indent = std::string(52, ' ') + "  #  " + std::string(37, ' ') + " : ";
    return indent;
}

const char* typeName(uint32_t type)
{
    switch (type) {
    case eslapi::VEXI_PARAM_INVALID: return "(invalid)";
    case eslapi::VEXI_PARAM_STRING: return "string";
    case eslapi::VEXI_PARAM_BOOL: return "bool";
    case eslapi::VEXI_PARAM_INT: return "int";
    default: return "(error)";
    }
}

const char* textModeName(const eslapi::VEXIParameterInfo_t& info)
{
    return info.isRunTime != 0 ? "run-time" : "init-time";
}

const char* jsonModeName(const eslapi::VEXIParameterInfo_t& info)
{
    return info.isRunTime != 0 ? "run-time " : "init-time";
}

std::string hexText(uint64_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

std::string defaultText(const eslapi::VEXIParameterInfo_t& info)
{
    switch (static_cast<uint32_t>(info.dataType)) {
    case eslapi::VEXI_PARAM_BOOL: return info.defaultValue != 0 ? "1" : "0";
    case eslapi::VEXI_PARAM_INT: return hexText(static_cast<uint64_t>(info.defaultValue));
    case eslapi::VEXI_PARAM_STRING: return info.defaultString;
    default: return std::string();
    }
}

// An integer's value text, read in C notation as the model reads it, as hexadecimal; the text itself, after
// the error text, when it does not begin with a signed 64-bit number.
std::string integerValueText(const std::string& value)
{
    try {
        return hexText(static_cast<uint64_t>(std::stoll(value, nullptr, 0)));
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    std::cerr << kHexConversionError;
    return value;
}

std::string describedWithIndent(const char* description)
{
    std::string text;
    for (const char* p = description; *p != '\0'; ++p) {
        text += *p;
        if (*p == '\n')
            text += continuationIndent();
    }
    return text;
}

void padded(std::ostream& out, const std::string& text, int width)
{
    out << std::left << std::setw(width) << text;
}

} // namespace

void format_parameter_row(std::ostream& out, const eslapi::VEXIParameterInfo_t& info, const std::string& value)
{
    const std::ios_base::fmtflags flags = out.flags();
    padded(out, std::string(info.name) + "=" + value, kNameValueWidth);
    out << "  # (";
    padded(out, typeName(info.dataType), kTypeWidth);
    out << ", ";
    padded(out, textModeName(info), kModeWidth);
    out << ") default = ";
    padded(out, "'" + defaultText(info) + "'", kDefaultWidth);
    out << " : " << describedWithIndent(info.description) << "\n";
    out.flags(flags);
}

void parameter_to_json(kl::JSONValue& object, const eslapi::VEXIParameterInfo_t& info, const std::string& value)
{
    if (!object.isObject())
        object = kl::JSONValue::makeObject();
    object["parameter_name"] = kl::JSONValue(info.name);
    object["description"] = kl::JSONValue(info.description);
    object["data_type"] = kl::JSONValue(typeName(info.dataType));
    object["mode"] = kl::JSONValue(jsonModeName(info));
    object["value"] = kl::JSONValue(info.dataType == eslapi::VEXI_PARAM_INT ? integerValueText(value) : value);
    object["default_value"] = kl::JSONValue(defaultText(info));
}

void print_parameter_list(std::ostream& out, bool json)
{
    SimulationEngine* engine = getSimulationEngine();
    std::vector<eslapi::VEXIParameterInfo_t> infos = engine->getParameterInfos();
    const std::map<std::string, std::string> values = engine->getParameterValues();

    // Byte-wise order by name; of two descriptions of one name the engine's first is listed.
    const auto byName = [](const eslapi::VEXIParameterInfo_t& a, const eslapi::VEXIParameterInfo_t& b) {
        return std::string(a.name) < std::string(b.name);
    };
    std::stable_sort(infos.begin(), infos.end(), byName);
    infos.erase(std::unique(infos.begin(), infos.end(),
                            [](const eslapi::VEXIParameterInfo_t& a, const eslapi::VEXIParameterInfo_t& b) {
                                return std::string(a.name) == std::string(b.name);
                            }),
                infos.end());

    const auto valueOf = [&values](const eslapi::VEXIParameterInfo_t& info) {
        auto it = values.find(info.name);
        return it != values.end() ? it->second : std::string();
    };

    if (json) {
        kl::JSONValue list = kl::JSONValue::makeArray(0);
        for (const eslapi::VEXIParameterInfo_t& info : infos) {
            kl::JSONValue object = kl::JSONValue::makeObject();
            parameter_to_json(object, info, valueOf(info));
            list.push_back(std::move(object));
        }
        kl::JSONValue document = kl::JSONValue::makeObject();
        document["parameter_list"] = std::move(list);
        kl::JSONStreamWriter(true, true).write(out, document);
        return;
    }

    out << kListHeader << kDashedLine;
    for (const eslapi::VEXIParameterInfo_t& info : infos)
        format_parameter_row(out, info, valueOf(info));
    out << kDashedLine;
    out.flush();
}

} // namespace scx
