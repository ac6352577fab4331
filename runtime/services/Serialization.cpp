#include "runtime/services/Serialization.h"

#include <sstream>
#include <type_traits>

namespace cp {

namespace {

using kl::JSONValue;
using Error = JSONValue::SerializationException;

constexpr int kWriter = 0;
constexpr int kReader = 1;

const char kNamedInArray[] = " current container is an array, so cannot have named members";
const char kUnnamedInObject[] = " current container is an object, so members must be named";

// "call(\"name\")", or "call()" without a name.
std::string callText(const char* call, const char* name)
{
    return name ? std::string(call) + "(\"" + name + "\")" : std::string(call) + "()";
}

std::string fieldCallText(const char* name)
{
    return name ? "field(\"" + std::string(name) + "\", ...)" : std::string("field(...)");
}

template <typename T>
JSONValue toJSON(const T& value)
{
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                  std::is_same_v<T, double>)
        return JSONValue(value);
    else if constexpr (std::is_signed_v<T>)
        return JSONValue(static_cast<int64_t>(value));
    else
        return JSONValue(static_cast<uint64_t>(value));
}

template <typename T>
T fromJSON(const JSONValue& value)
{
    if constexpr (std::is_same_v<T, std::string>)
        return value.asString();
    else if constexpr (std::is_same_v<T, bool>)
        return value.asBool();
    else if constexpr (std::is_same_v<T, double>)
        return value.asDouble();
    else if constexpr (std::is_same_v<T, int64_t>)
        return value.asInt64();
    else if constexpr (std::is_same_v<T, int32_t>)
        return value.asInt32();
    else if constexpr (std::is_same_v<T, int16_t>)
        return value.asInt16();
    else if constexpr (std::is_same_v<T, int8_t>)
        return value.asInt8();
    else if constexpr (std::is_same_v<T, uint64_t>)
        return value.asUInt64();
    else if constexpr (std::is_same_v<T, uint32_t>)
        return value.asUInt32();
    else if constexpr (std::is_same_v<T, uint16_t>)
        return value.asUInt16();
    else
        return value.asUInt8();
}

// How the checker shows a value: integers in decimal, doubles with six significant
// digits, bools as 1 or 0, text as it is.
template <typename T>
std::string shown(const T& value)
{
    if constexpr (std::is_same_v<T, std::string>) {
        return value;
    } else if constexpr (std::is_same_v<T, double>) {
        std::ostringstream text;
        text << value;
        return text.str();
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "1" : "0";
    } else if constexpr (std::is_signed_v<T>) {
        return std::to_string(static_cast<int64_t>(value));
    } else {
        return std::to_string(static_cast<uint64_t>(value));
    }
}

// The tree is the serializer's own copy, so a reader may point into it.
JSONValue* memberOf(JSONValue* object, const char* name)
{
    return const_cast<JSONValue*>(&object->at(name));
}

std::string memberNameOf(const JSONValue& object, const JSONValue* member)
{
    for (auto it = object.objectBegin(); it != object.objectEnd(); ++it)
        if (&it->second == member)
            return it->first;
    return "<invalid>";
}

} // namespace

template <int Mode>
JSONSerialization<Mode>::JSONSerialization(Callback* callback)
    : root_(JSONValue::makeObject()), current_(&root_), consistent_(0), callback_(callback)
{
}

template <int Mode>
JSONSerialization<Mode>::JSONSerialization(Callback* callback, const JSONValue& value)
    : root_(value), current_(&root_), consistent_(Mode == 2 ? 1 : 0), callback_(callback)
{
}

template <int Mode>
void JSONSerialization<Mode>::reportError(const std::string& text)
{
    if (callback_)
        callback_->reportError(text);
}

template <int Mode>
bool JSONSerialization<Mode>::isSaving()
{
    return Mode != kReader;
}

template <int Mode>
const JSONValue& JSONSerialization<Mode>::lookUp(const char* name)
{
    if (current_->isArray()) {
        const JSONValue& element = current_->at(cursor_);
        ++cursor_;
        return element;
    }
    if (!name)
        throw Error(fieldCallText(name) + kUnnamedInObject);
    return current_->at(name);
}

template <int Mode>
template <typename T>
void JSONSerialization<Mode>::fieldOf(const char* name, T& value)
{
    if constexpr (Mode == kWriter) {
        if (current_->isArray()) {
            if (name)
                throw Error(fieldCallText(name) + kNamedInArray);
            current_->push_back(toJSON(value));
            ++cursor_;
            return;
        }
        if (!name)
            throw Error(fieldCallText(name) + kUnnamedInObject);
        if (!current_->insert(name, toJSON(value)).second)
            throw Error("field \"" + std::string(name) + "\" already exists");
    } else if constexpr (Mode == kReader) {
        value = fromJSON<T>(lookUp(name));
    } else {
        const T stored = fromJSON<T>(lookUp(name));
        if (!(stored == value)) {
            consistent_ = 0;
            reportError(location(name) + " is inconsistent: Expected " + shown(stored) +
                        ", found " + shown(value));
        }
    }
}

template <int Mode>
void JSONSerialization<Mode>::start(const char* call, const char* name, bool array,
                                    uint64_t* count)
{
    JSONValue* child = nullptr;
    if constexpr (Mode == kWriter) {
        JSONValue fresh = array ? JSONValue::makeArray(0) : JSONValue::makeObject();
        if (current_->isArray()) {
            if (name)
                throw Error(callText(call, name) + kNamedInArray);
            current_->push_back(std::move(fresh));
            child = &current_->at(current_->arraySize() - 1);
        } else {
            if (!name)
                throw Error(callText(call, name) + kUnnamedInObject);
            auto inserted = current_->insert(name, fresh);
            if (!inserted.second)
                throw Error("member \"" + std::string(name) + "\" already exists");
            child = &inserted.first->second;
        }
    } else {
        if (current_->isArray()) {
            child = &current_->at(cursor_);
        } else {
            if (!name)
                throw Error(callText(call, name) + kUnnamedInObject);
            child = memberOf(current_, name);
        }
        if (count && child->isArray())
            *count = child->arraySize();
    }
    stack_.push_back({current_, cursor_ + 1});
    current_ = child;
    cursor_ = 0;
}

template <int Mode>
void JSONSerialization<Mode>::end(const char* call, const char* name, bool array)
{
    if (stack_.empty())
        throw Error(callText(call, name) + " called with no open object or array");
    if (Mode != kWriter && array) {
        const uint64_t size = current_->arraySize();
        if (size != cursor_)
            throw Error(callText(call, name) + " called before all elements were consumed. " +
                        std::to_string(cursor_) + "items consumed but array has " +
                        std::to_string(size) + " elements");
    }
    const JSONValue* closed = current_;
    current_ = stack_.back().container;
    cursor_ = stack_.back().savedCursor;
    stack_.pop_back();

    if (current_->isObject()) {
        if (!name)
            throw Error(callText(call, name) + kUnnamedInObject);
        if (array && !closed->isArray())
            throw Error(callText(call, name) + " current item is an object not an array");
        if (!array && !closed->isObject())
            throw Error(callText(call, name) + " current item is an array not an object");
        if (!current_->hasKey(name) || &current_->at(name) != closed)
            throw Error(callText(call, name) +
                        (array ? " does not match current array" : " does not match current object"));
    } else if (current_->isArray() && name) {
        throw Error(callText(call, name) + kNamedInArray);
    }
}

template <int Mode>
std::string JSONSerialization<Mode>::location(const char* name) const
{
    std::string text;
    for (size_t i = 0; i < stack_.size(); ++i) {
        const JSONValue& container = *stack_[i].container;
        const JSONValue* next = i + 1 < stack_.size() ? stack_[i + 1].container : current_;
        if (container.isObject()) {
            if (!text.empty())
                text += '.';
            text += memberNameOf(container, next);
        } else if (container.isArray()) {
            text += "[" + std::to_string(stack_[i].savedCursor - 1) + "]";
        }
    }
    if (current_->isArray())
        text += "[" + std::to_string(cursor_ - 1) + "]";
    if (name) {
        if (!text.empty())
            text += '.';
        text += name;
    }
    return text;
}

template <int Mode>
void JSONSerialization<Mode>::start_object(const char* name)
{
    start("start_object", name, false, nullptr);
}

template <int Mode>
void JSONSerialization<Mode>::end_object(const char* name)
{
    end("end_object", name, false);
}

template <int Mode>
void JSONSerialization<Mode>::start_array(const char* name, uint64_t* count)
{
    start("start_array", name, true, count);
}

template <int Mode>
void JSONSerialization<Mode>::end_array(const char* name)
{
    end("end_array", name, true);
}

#define CP_JSON_FIELD(Type)                                                        \
    template <int Mode>                                                            \
    void JSONSerialization<Mode>::field(const char* name, Type& value)             \
    {                                                                              \
        fieldOf(name, value);                                                      \
    }
CP_JSON_FIELD(std::string)
CP_JSON_FIELD(bool)
CP_JSON_FIELD(double)
CP_JSON_FIELD(int64_t)
CP_JSON_FIELD(int32_t)
CP_JSON_FIELD(int16_t)
CP_JSON_FIELD(int8_t)
CP_JSON_FIELD(uint64_t)
CP_JSON_FIELD(uint32_t)
CP_JSON_FIELD(uint16_t)
CP_JSON_FIELD(uint8_t)
#undef CP_JSON_FIELD

template class JSONSerialization<0>;
template class JSONSerialization<1>;
template class JSONSerialization<2>;

} // namespace cp
