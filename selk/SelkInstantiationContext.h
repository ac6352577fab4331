#pragma once

#include "selk/SelkRecords.h"
#include "selk/SelkValue.h"

#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace selk::r0master {

// The parameter values of one plug-in instance being created: the client's values checked against
// the parameter descriptions, defaults for the rest, and every problem as an issue of the result.
class InstantiationContext {
public:
    // Sets the result successful, then applies the values; an issue makes it unsuccessful. An array
    // element that is no unsigned number raises SelkErrorTypeMismatch.
    InstantiationContext(void* factory, InstantiationResult* result, const std::vector<ResourceInfo>& descriptions,
                         const std::vector<InstantiationParameterValue>& values, const std::string& typeName,
                         const std::string& path, uint64_t namingMode);
    InstantiationContext(const InstantiationContext&) = delete;
    InstantiationContext& operator=(const InstantiationContext&) = delete;

    void addError(const char* code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void addParameterError(const char* code, const std::string& parameter, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void addWarning(const char* code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void addParameterWarning(const char* code, const std::string& parameter, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    // The numbers of an Array value (given or default alike), the data words of an Object; other values
    // raise SelkErrorTypeMismatch, an unknown name SelkInternalError.
    void getParameter(const std::string& name, std::vector<uint64_t>& words) const;
    const std::map<std::string, SelkValue>& getValues() const { return values_; }
    // A child owning the values under "<path>.<name>.", with that prefix removed.
    InstantiationContext& createChild(const std::string& name);

    void* getFactory() const { return factory_; }
    const std::string& getTypeName() const { return typeName_; }
    const std::string& getPath() const { return path_; }
    uint64_t getNamingMode() const { return namingMode_; }

private:
    InstantiationContext(const InstantiationContext& parent, const std::string& path);
    void addIssue(const char* severity, const char* code, const std::string& parameter, const char* format,
                  va_list args);
    void applyParameterValues(const std::vector<ResourceInfo>& descriptions,
                              const std::vector<InstantiationParameterValue>& values);
    void applyValue(const ResourceInfo& info, const SelkValue& value);

    void* factory_;
    InstantiationResult* result_;
    std::map<std::string, SelkValue> values_;
    std::string typeName_;
    std::string path_;
    uint64_t namingMode_;
    std::vector<std::unique_ptr<InstantiationContext>> children_;
};

} // namespace selk::r0master
