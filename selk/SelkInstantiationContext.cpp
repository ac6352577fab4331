#include "selk/SelkInstantiationContext.h"

#include "selk/SelkException.h"
#include "selk/SelkU64Json.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace selk::r0master {

namespace {

const char kValueInvalid[] = "error_parameter_value_invalid";
const char kTypeMismatch[] = "error_parameter_type_mismatch";

uint64_t wordCount(const ResourceInfo& info)
{
    return (info.bitWidth + 63) / 64;
}

bool isNegative(const std::vector<uint64_t>& words)
{
    return !words.empty() && (words.back() >> 63) != 0;
}

// -1, 0 or 1: v against the limit, from v's most significant word down; the limit's missing words are
// its extension (zero, or its sign for signed numbers).
int compareWords(const std::vector<uint64_t>& v, const std::vector<uint64_t>& limit, bool isSigned)
{
    if (isSigned && isNegative(v) != isNegative(limit))
        return isNegative(v) ? -1 : 1;
    const uint64_t extension = isSigned && isNegative(limit) ? ~uint64_t(0) : 0;
    for (size_t i = v.size(); i-- > 0;) {
        const uint64_t l = i < limit.size() ? limit[i] : extension;
        if (v[i] != l)
            return v[i] < l ? -1 : 1;
    }
    return 0;
}

double asDouble(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

SelkValue arrayOf(const std::vector<uint64_t>& words)
{
    SelkU64JsonEncoder encoder;
    encoder.writePackedU64Array(words);
    SelkU64JsonReader reader(encoder.words());
    return reader.read();
}

} // namespace

InstantiationContext::InstantiationContext(void* factory, InstantiationResult* result,
                                           const std::vector<ResourceInfo>& descriptions,
                                           const std::vector<InstantiationParameterValue>& values,
                                           const std::string& typeName, const std::string& path, uint64_t namingMode)
    : factory_(factory), result_(result), typeName_(typeName), path_(path), namingMode_(namingMode)
{
    result_->success = true;
    applyParameterValues(descriptions, values);
}

InstantiationContext::InstantiationContext(const InstantiationContext& parent, const std::string& path)
    : factory_(parent.factory_), result_(parent.result_), typeName_(parent.typeName_), path_(path),
      namingMode_(parent.namingMode_)
{
}

void InstantiationContext::addIssue(const char* severity, const char* code, const std::string& parameter,
                                    const char* format, va_list args)
{
    char buffer[1024];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    InstantiationIssue issue;
    issue.severity = severity;
    issue.code = code;
    issue.message = buffer;
    issue.parameterName = parameter;
    result_->errors.push_back(issue);
}

void InstantiationContext::addError(const char* code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    addIssue("error", code, std::string(), format, args);
    va_end(args);
    result_->success = false;
}

void InstantiationContext::addParameterError(const char* code, const std::string& parameter, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    addIssue("error", code, parameter, format, args);
    va_end(args);
    result_->success = false;
}

void InstantiationContext::addWarning(const char* code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    addIssue("warning", code, std::string(), format, args);
    va_end(args);
}

void InstantiationContext::addParameterWarning(const char* code, const std::string& parameter, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    addIssue("warning", code, parameter, format, args);
    va_end(args);
}

void InstantiationContext::getParameter(const std::string& name, std::vector<uint64_t>& words) const
{
    const auto found = values_.find(name);
    if (found == values_.end())
        throw SelkInternalError("Instance tried to read invalid parameter");
    // Wide values in one form, given or default: their numbers, least significant first.
    if (found->second.getType() == SelkValue::Array) {
        readU64Array(found->second, words);
        return;
    }
    if (!found->second.getU64JsonDataForObjectOrArray(words))
        throw SelkErrorTypeMismatch("getU64JsonDataForObjectOrArray() may only be called for Object or Array.");
}

InstantiationContext& InstantiationContext::createChild(const std::string& name)
{
    const std::string path = path_.empty() ? name : path_ + "." + name;
    children_.push_back(std::unique_ptr<InstantiationContext>(new InstantiationContext(*this, path)));
    InstantiationContext& child = *children_.back();
    const std::string prefix = path + ".";
    for (const auto& [key, value] : values_) {
        if (key.compare(0, prefix.size(), prefix) == 0)
            child.values_[key.substr(prefix.size())] = value;
    }
    return child;
}

void InstantiationContext::applyParameterValues(const std::vector<ResourceInfo>& descriptions,
                                                const std::vector<InstantiationParameterValue>& values)
{
    for (const InstantiationParameterValue& given : values) {
        const ResourceInfo* info = nullptr;
        for (const ResourceInfo& description : descriptions) {
            if (description.name == given.name) {
                info = &description;
                break;
            }
        }
        if (info == nullptr) {
            addParameterError("error_unknown_parameter", given.name, "Cannot set unknown parameter \"%s\"",
                              given.name.c_str());
            continue;
        }
        applyValue(*info, given.value);
    }

    for (const ResourceInfo& info : descriptions) {
        if (values_.count(info.name) != 0)
            continue;
        const uint64_t words = wordCount(info);
        const std::vector<uint64_t>& defaults = info.parameterInfo.defaultData;
        if (info.type == "string") {
            values_[info.name] = SelkValue(info.parameterInfo.defaultString);
        } else if (words > 1) {
            std::vector<uint64_t> data(words, 0);
            for (size_t i = 0; i < words && i < defaults.size(); ++i)
                data[i] = defaults[i];
            values_[info.name] = arrayOf(data);
        } else {
            const uint64_t d = defaults.empty() ? 0 : defaults[0];
            if (info.type == "numeric" || info.type.empty())
                values_[info.name] = SelkValue(d);
            else if (info.type == "numericSigned")
                values_[info.name] = SelkValue(static_cast<int64_t>(d));
            else if (info.type == "numericFp")
                values_[info.name] = SelkValue(asDouble(d));
            else
                addParameterError(kValueInvalid, info.name, "Parameter has unrecognised type '%s'", info.type.c_str());
        }
    }
}

void InstantiationContext::applyValue(const ResourceInfo& info, const SelkValue& value)
{
    const std::string& name = info.name;
    if (info.type == "string") {
        if (value.getType() != SelkValue::String) {
            addParameterError(kTypeMismatch, name, "Expected string value");
            return;
        }
        values_[name] = value;
        return;
    }
    if (value.getType() != SelkValue::Array) {
        addParameterError(kTypeMismatch, name, "Expected numeric value (encoded as array of NumberU64)");
        return;
    }
    std::vector<uint64_t> v;
    readU64Array(value, v);
    const std::vector<uint64_t>& min = info.parameterInfo.min;
    const std::vector<uint64_t>& max = info.parameterInfo.max;
    const bool single = wordCount(info) == 1;
    const bool isSigned = info.type == "numericSigned";
    if (info.type == "numeric" || info.type.empty() || isSigned) {
        // An empty array has nothing to check or store as one number.
        if (v.empty()) {
            addParameterError(kValueInvalid, name, "Expected numeric value (encoded as array of NumberU64)");
            return;
        }
        if (!min.empty() && compareWords(v, min, isSigned) < 0) {
            if (!single)
                addParameterError(kValueInvalid, name, "Parameter value is less than the minimum permitted value");
            else if (isSigned)
                addParameterError(kValueInvalid, name,
                                  "Parameter value %lld is less than the minimum permitted value %lld",
                                  static_cast<long long>(v[0]), static_cast<long long>(min[0]));
            else
                addParameterError(
                    kValueInvalid, name,
                    "Parameter value %llu (0x%llx) is less than the minimum permitted value %llu (0x%llx)",
                    static_cast<unsigned long long>(v[0]), static_cast<unsigned long long>(v[0]),
                    static_cast<unsigned long long>(min[0]), static_cast<unsigned long long>(min[0]));
        }
        if (!max.empty() && compareWords(v, max, isSigned) > 0) {
            if (!single)
                addParameterError(kValueInvalid, name, "Parameter value is greater than the maximum permitted value");
            else if (isSigned)
                addParameterError(kValueInvalid, name,
                                  "Parameter value %lld is greater than the maximum permitted value %lld",
                                  static_cast<long long>(v[0]), static_cast<long long>(max[0]));
            else
                addParameterError(
                    kValueInvalid, name,
                    "Parameter value %llu (0x%llx) is greater than the maximum permitted value %llu (0x%llx)",
                    static_cast<unsigned long long>(v[0]), static_cast<unsigned long long>(v[0]),
                    static_cast<unsigned long long>(max[0]), static_cast<unsigned long long>(max[0]));
        }
        if (!single)
            values_[name] = value;
        else if (isSigned)
            values_[name] = SelkValue(static_cast<int64_t>(v[0]));
        else
            values_[name] = SelkValue(v[0]);
        return;
    }
    if (info.type == "numericFp") {
        if (v.empty()) {
            addParameterError(kValueInvalid, name, "NumericFP values must be 32 or 64-bit");
            return;
        }
        if (v.size() > 1)
            addParameterError(kValueInvalid, name, "NumericFP values must be 32 or 64-bit");
        const double x = asDouble(v[0]);
        const int precision = info.bitWidth == 32 ? 7 : 16;
        if (!min.empty() && asDouble(min[0]) > x)
            addParameterError(kValueInvalid, name, "Parameter value %.*g is less than the minimum permitted value %.*g",
                              precision, x, precision, asDouble(min[0]));
        if (!max.empty() && asDouble(max[0]) < x)
            addParameterError(kValueInvalid, name,
                              "Parameter value %.*g is greater than the maximum permitted value %.*g", precision, x,
                              precision, asDouble(max[0]));
        values_[name] = SelkValue(x);
    }
}

} // namespace selk::r0master
