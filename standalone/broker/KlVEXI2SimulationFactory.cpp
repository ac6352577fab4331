#include "standalone/broker/KlVEXI2SimulationFactory.h"

#include "debug/VEXISimulationCallback.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/services/GlobalSystemAttributes.h"
#include "standalone/broker/KlVEXI2Simulation.h"
#include "trace/plugins/TracePluginInstancesManager.h"
#include "trace/plugins/TracePluginManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

namespace eslapi {

namespace {

const char* const kInvalidEnable =
    "KlVEXI2SimulationFactory: Invalid value found in simulationCallbacksEnable.  Must be 0 or 1.";
const char* const kCouldNotCreate = "KlVEXI2SimulationFactory::Could not create simulation";
const char* const kUnknownParameter =
    "KlVEXI2SimulationFactory: Parameter id 0x%08X names no parameter of this simulation; value ignored.";

constexpr uint32_t kErrorCannotCreate = 12;
constexpr uint32_t kErrorInvalidEnable = 13;
constexpr uint32_t kErrorUnknownParameter = 3;

bool isVisible(const std::string& name)
{
    GlobalSystemAttributes* attributes = GlobalSystemAttributes::instance();
    return attributes != nullptr && attributes->isVisible(name);
}

// Texts of records that came from outside are read only within their field.
std::string fieldText(const char (&field)[VEXI_TEXT_SIZE])
{
    return std::string(field, strnlen(field, VEXI_TEXT_SIZE));
}

void releaseAll(std::vector<QTV::v0::PluginInstance*>& instances)
{
    for (QTV::v0::PluginInstance* instance : instances) {
        if (instance != nullptr)
            instance->Release();
    }
    instances.clear();
}

} // namespace

KlVEXI2SimulationFactory::KlVEXI2SimulationFactory(kl::ComponentFactory* componentFactory, const char* platformName,
                                                   KlVEXI2Broker* broker)
    : componentFactory_(componentFactory), name_(platformName != nullptr ? platformName : ""), broker_(broker),
      registry_("KlVEXI2SimulationFactory", true)
{
    try {
        collectParameters();
    } catch (...) {
        // The destructor does not run for a factory that was never made: the component factory it
        // took over is released here.
        if (componentFactory_ != nullptr)
            componentFactory_->release();
        throw;
    }
    registerInterface<VEXISimulationFactory>(&registry_, this);
}

void KlVEXI2SimulationFactory::collectParameters()
{
    const uint32_t targetCount = componentFactory_ != nullptr ? componentFactory_->getTargetInfoCount() : 0;
    for (uint32_t target = 0; target < targetCount; ++target) {
        const kl::ComponentInfoRecord* info = componentFactory_->getTargetInfo(target);
        if (info == nullptr || info->parameterInfos == nullptr)
            continue;
        for (uint32_t i = 0; i < info->parameterCount; ++i) {
            VEXIParameterInfo_t record = info->parameterInfos[i];
            std::string fullName = fieldText(record.name);
            if (!info->instancePath.empty()) {
                fullName = info->instancePath + "." + fullName;
                copyTextField(record.name, fullName.c_str());
                fullName = fieldText(record.name);
            }
            record.id = kModelParameterBase + static_cast<uint32_t>(parameters_.size());
            if (record.dataType == VEXI_PARAM_STRING)
                parameterMap_[fullName] = fieldText(record.defaultString);
            else
                parameterMap_[fullName] = record.defaultValue;
            if (isVisible(fullName) && std::strcmp(record.description, "null") != 0) {
                parameters_.push_back(record);
                fullNames_.push_back(fullName);
            }
        }
    }

    pluginManager_.reset(kl::createTracePluginManager());
    if (pluginManager_ != nullptr && pluginManager_->loadFromEnvironment()) {
        std::vector<VEXIParameterInfo_t> pluginInfos;
        pluginManager_->getParameterInfos(pluginInfos);
        for (VEXIParameterInfo_t& record : pluginInfos) {
            record.id += kPluginParameterBase;
            const std::string fullName = fieldText(record.name);
            if (isVisible(fullName)) {
                parameters_.push_back(record);
                fullNames_.push_back(fullName);
            }
        }
    }
}

KlVEXI2SimulationFactory::~KlVEXI2SimulationFactory()
{
    std::vector<std::unique_ptr<KlVEXI2Simulation>> leaving;
    {
        std::lock_guard<std::mutex> lock(simulationsMutex_);
        leaving.swap(simulations_);
    }
    leaving.clear();
    if (componentFactory_ != nullptr)
        componentFactory_->release();
}

CAInterface* KlVEXI2SimulationFactory::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    return registry_.ObtainInterface(ifName, minRev, actualRev);
}

void KlVEXI2SimulationFactory::Release() {}

const char* KlVEXI2SimulationFactory::GetName()
{
    return name_.c_str();
}

const char* KlVEXI2SimulationFactory::GetDescription()
{
    return name_.c_str();
}

VEXIReturn_t KlVEXI2SimulationFactory::GetParameterInfos(uint32_t startIndex, uint32_t desiredNumberOfParameterInfos,
                                                         VEXIParameterInfo_t* parameterInfos,
                                                         uint32_t* actualNumberOfParameterInfos)
{
    if (actualNumberOfParameterInfos == nullptr)
        return VEXI_STATUS_IllegalArgument;
    *actualNumberOfParameterInfos = 0;
    if (parameterInfos == nullptr)
        return VEXI_STATUS_IllegalArgument;
    if (startIndex >= parameters_.size())
        return VEXI_STATUS_OK;
    const size_t count = std::min<size_t>(desiredNumberOfParameterInfos, parameters_.size() - startIndex);
    std::copy_n(parameters_.begin() + startIndex, count, parameterInfos);
    *actualNumberOfParameterInfos = static_cast<uint32_t>(count);
    return VEXI_STATUS_OK;
}

void KlVEXI2SimulationFactory::storeModelValue(const VEXIParameterValue_t& value, VEXIErrorCallback* errorCallback)
{
    const uint32_t position = value.parameterID - kModelParameterBase;
    // Only identifiers handed out by GetParameterInfos name a model parameter.
    if (value.parameterID < kModelParameterBase || position >= parameters_.size() ||
        parameters_[position].id != value.parameterID) {
        if (errorCallback != nullptr) {
            char text[128];
            std::snprintf(text, sizeof text, kUnknownParameter, value.parameterID);
            errorCallback->Error(VEXIFACT_SEVERITY_WARNING, kErrorUnknownParameter, value.parameterID, text);
        }
        return;
    }
    const std::string& fullName = fullNames_[position];
    if (value.dataType == VEXI_PARAM_STRING)
        parameterMap_[fullName] = fieldText(value.stringValue);
    else
        parameterMap_[fullName] = value.intValue;
}

VEXISimulation* KlVEXI2SimulationFactory::Instantiate(VEXIParameterValue_t* values, VEXIErrorCallback* errorCallback,
                                                      VEXISimulationCallback* simulationCallback, const bool* enable)
{
    std::vector<VEXIParameterValue_t> pluginValues;
    for (const VEXIParameterValue_t* value = values; value != nullptr && value->parameterID != kEndOfValues; ++value) {
        if (value->parameterID >= kPluginParameterBase) {
            pluginValues.push_back(*value);
            pluginValues.back().parameterID -= kPluginParameterBase;
        } else {
            storeModelValue(*value, errorCallback);
        }
    }

    // Read as bytes: a debugger may hand any value in them.
    const auto* enableBytes = reinterpret_cast<const unsigned char*>(enable);
    if (enableBytes != nullptr && (enableBytes[0] > 1 || enableBytes[1] > 1 || enableBytes[2] > 1)) {
        if (errorCallback != nullptr)
            errorCallback->Error(VEXIFACT_SEVERITY_ERROR, kErrorInvalidEnable, 0, kInvalidEnable);
        return nullptr;
    }

    std::vector<QTV::v0::PluginInstance*> instances;
    std::unique_ptr<KlVEXI2Simulation> simulation;
    try {
        if (pluginManager_ != nullptr)
            pluginManager_->instantiateAll(instances, pluginValues);
        simulation = std::make_unique<KlVEXI2Simulation>(parameterMap_, componentFactory_, errorCallback,
                                                         simulationCallback, enableBytes, broker_, this, instances);
    } catch (const std::exception&) {
        simulation.reset();
    } catch (...) {
        simulation.reset();
    }
    if (simulation == nullptr) {
        releaseAll(instances);
        if (errorCallback != nullptr)
            errorCallback->Error(VEXIFACT_SEVERITY_ERROR, kErrorCannotCreate, 0, kCouldNotCreate);
        return nullptr;
    }
    if (!simulation->hasEngine()) {
        simulation->releasePlugins();
        return nullptr;
    }
    if (simulation->instantiationFailed()) {
        const std::string text = simulation->instantiationError();
        static_cast<VEXIErrorCallback*>(simulation.get())->Error(VEXIFACT_SEVERITY_ERROR, kErrorCannotCreate, 0,
                                                                 text.c_str());
        simulation->releasePlugins();
        return nullptr;
    }
    KlVEXI2Simulation* made = simulation.get();
    std::lock_guard<std::mutex> lock(simulationsMutex_);
    simulations_.push_back(std::move(simulation));
    return made;
}

void KlVEXI2SimulationFactory::removeSimulation(VEXISimulation* simulation)
{
    std::unique_ptr<KlVEXI2Simulation> leaving;
    {
        std::lock_guard<std::mutex> lock(simulationsMutex_);
        auto it = std::find_if(simulations_.begin(), simulations_.end(),
                               [simulation](const std::unique_ptr<KlVEXI2Simulation>& s) {
                                   return static_cast<VEXISimulation*>(s.get()) == simulation;
                               });
        if (it == simulations_.end())
            return;
        leaving = std::move(*it);
        simulations_.erase(it);
    }
}

size_t KlVEXI2SimulationFactory::simulationCount() const
{
    std::lock_guard<std::mutex> lock(simulationsMutex_);
    return simulations_.size();
}

KlVEXI2Simulation* KlVEXI2SimulationFactory::simulationAt(size_t position) const
{
    std::lock_guard<std::mutex> lock(simulationsMutex_);
    return position < simulations_.size() ? simulations_[position].get() : nullptr;
}

} // namespace eslapi
