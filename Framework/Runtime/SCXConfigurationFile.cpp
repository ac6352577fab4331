#include "Framework/Runtime/SCXConfigurationFile.h"

#include <cctype>
#include <istream>

namespace scx {

namespace {

std::string trimmed(const std::string& text, size_t from, size_t to)
{
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (from < to && space(text[from]))
        ++from;
    while (to > from && space(text[to - 1]))
        --to;
    return text.substr(from, to - from);
}

} // namespace

ConfigurationLine parseConfigurationLine(const std::string& line, std::string& name, std::string& value)
{
    std::string text = trimmed(line, 0, line.size());
    const size_t comment = text.find('#');
    if (comment != std::string::npos)
        text = trimmed(text, 0, comment);
    if (text.empty())
        return ConfigurationLine::Blank;
    const size_t equals = text.find('=');
    if (equals == std::string::npos)
        return ConfigurationLine::MissingEquals;
    name = trimmed(text, 0, equals);
    if (name.empty())
        return ConfigurationLine::MissingName;
    value = trimmed(text, equals + 1, text.size());
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return ConfigurationLine::Assignment;
}

bool readConfigurationLines(const std::function<ConfigurationRead(std::string& line)>& next,
                            const std::function<bool(const std::string& name, const std::string& value)>& set,
                            const std::function<void(const ConfigurationFault&)>& fault)
{
    bool faulty = false;
    uint32_t number = 0;
    std::string line;
    for (;;) {
        const ConfigurationRead read = next(line);
        if (read == ConfigurationRead::End)
            break;
        if (read != ConfigurationRead::Line) {
            faulty = true;
            fault({read == ConfigurationRead::TooLong ? ConfigurationFault::TooLong : ConfigurationFault::ReadError,
                   number + 1, std::string()});
            break;
        }
        ++number;
        std::string name;
        std::string value;
        switch (parseConfigurationLine(line, name, value)) {
        case ConfigurationLine::Blank: break;
        case ConfigurationLine::MissingEquals:
            faulty = true;
            fault({ConfigurationFault::MissingEquals, number, std::string()});
            break;
        case ConfigurationLine::MissingName:
            faulty = true;
            fault({ConfigurationFault::MissingName, number, std::string()});
            break;
        case ConfigurationLine::Assignment:
            if (!set(name, value)) {
                faulty = true;
                fault({ConfigurationFault::NotSet, number, name});
            }
            break;
        }
    }
    return faulty;
}

bool readConfigurationStream(std::istream& in,
                             const std::function<bool(const std::string& name, const std::string& value)>& set,
                             const std::function<void(const ConfigurationFault&)>& fault)
{
    const auto next = [&in](std::string& line) {
        if (std::getline(in, line))
            return ConfigurationRead::Line;
        return in.bad() ? ConfigurationRead::Failed : ConfigurationRead::End;
    };
    return readConfigurationLines(next, set, fault);
}

} // namespace scx
