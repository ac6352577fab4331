#pragma once

#include "debug/VEXIParameter.h"
#include "debug/VEXIRecords.h"
#include "runtime/core/ComponentFactory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The description of a library component type (name, description, category, parameters) from which
// its factory answers the standard queries. A derived class fills it in initialise, which runs once,
// before the first query that needs it; what is added afterwards does not reach the cached records.
class BasicTargetInfo {
public:
    BasicTargetInfo();
    virtual ~BasicTargetInfo();
    BasicTargetInfo(const BasicTargetInfo&) = delete;
    BasicTargetInfo& operator=(const BasicTargetInfo&) = delete;

    virtual void initialise() = 0;

    // A null instance path leaves it empty.
    void setTypeInfo(const char* typeName, const char* description, const char* instancePath);
    void setClusterInfo(const char* typeName, const char* description, const char* instancePath);
    void setCoreInfo(const char* typeName, const char* description, const char* instancePath);

    void addIntParameter(const char* name, int64_t minValue, int64_t maxValue, int64_t defaultValue, bool isRunTime,
                         const char* description);
    void addBoolParameter(const char* name, bool defaultValue, bool isRunTime, const char* description);
    void addStringParameter(const char* name, const char* defaultString, bool isRunTime, const char* description);
    // Parameters 0 .. count-1, their name and description printed from the formats with the index.
    void addIntParameters(uint32_t count, const char* nameFormat, int64_t minValue, int64_t maxValue,
                          int64_t defaultValue, bool isRunTime, const char* descriptionFormat);
    void addBoolParameters(uint32_t count, const char* nameFormat, bool defaultValue, bool isRunTime,
                           const char* descriptionFormat);
    void addStringParameters(uint32_t count, const char* nameFormat, const char* defaultString, bool isRunTime,
                             const char* descriptionFormat);

    uint32_t getParameterCount();
    // count + 1 records with the ids 0, 1, ... and an empty closing record; kept by this object.
    const eslapi::VEXIParameterInfo_t* getParameterInfos();
    // The same records with each name behind the prefix; a new array per call.
    std::unique_ptr<eslapi::VEXIParameterInfo_t[]> getPrefixedParameterInfos(const std::string& prefix);
    const eslapi::VEXITargetInfo_t* getTargetInfo();
    const kl::ComponentInfoRecord* getComponentInfo();
    // A new record for the core "cpu<n>", kept by this object; all share one parameter array.
    const kl::ComponentInfoRecord* getCoreComponentInfo(uint32_t n);
    // The current parameter list as text, without running initialise.
    std::string dumpParameters() const;

    void initialiseOnce();

private:
    void setInfo(const char* typeName, const char* description, const char* instancePath, const char* category,
                 bool executesSoftware);
    void addParameter(const char* name, eslapi::VEXIParameterType_t type, const char* description, bool isRunTime,
                      int64_t minValue, int64_t maxValue, int64_t defaultValue, const char* defaultString);
    std::unique_ptr<eslapi::VEXITargetInfo_t> makeTargetInfo(const std::string& instanceName) const;

    std::string typeName_;
    std::string instancePath_;
    std::string description_;
    std::string category_;
    bool executesSoftware_ = false;
    std::vector<BasicVEXIParameter> parameters_;
    bool initialised_ = false;
    std::unique_ptr<eslapi::VEXITargetInfo_t> targetInfo_;
    std::unique_ptr<eslapi::VEXIParameterInfo_t[]> parameterInfos_;
    uint32_t cachedCount_ = 0;
    kl::ComponentInfoRecord componentInfo_;
    bool componentInfoFilled_ = false;
    std::vector<std::unique_ptr<eslapi::VEXITargetInfo_t>> coreTargetInfos_;
    std::vector<std::unique_ptr<kl::ComponentInfoRecord>> coreComponentInfos_;
};
