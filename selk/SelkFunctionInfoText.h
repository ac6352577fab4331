#pragma once

#include <initializer_list>
#include <string>

namespace selk::r0master {

// One argument of a function's description text; defval is JSON text, empty for none.
struct FunctionInfoArg {
    const char* name;
    const char* description;
    bool optional;
    const char* defval;
    const char* type;
};

// A function's description as JSON: "description", "args" (in the order given, which is name order),
// "errors" and "retval"; ": " after each member name, a bare comma between members. The texts hold no
// characters that need escaping.
inline std::string functionInfoText(const char* description, std::initializer_list<FunctionInfoArg> args,
                                    std::initializer_list<const char*> errors, const char* retvalDescription,
                                    const char* retvalType)
{
    std::string text = std::string("{\"description\": \"") + description + "\",\"args\": {";
    bool first = true;
    for (const FunctionInfoArg& arg : args) {
        text += first ? "" : ",";
        first = false;
        text += std::string("\"") + arg.name + "\": {\"description\": \"" + arg.description + "\",";
        if (arg.optional)
            text += "\"optional\": true,";
        if (*arg.defval != 0)
            text += std::string("\"defval\": ") + arg.defval + ",";
        text += std::string("\"type\": \"") + arg.type + "\"}";
    }
    text += "},\"errors\": [";
    first = true;
    for (const char* error : errors) {
        text += std::string(first ? "" : ",") + "\"" + error + "\"";
        first = false;
    }
    return text + "],\"retval\": {\"description\": \"" + retvalDescription + "\",\"type\": \"" + retvalType + "\"}}";
}

} // namespace selk::r0master
