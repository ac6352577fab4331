#pragma once

#include "trace/SystemTraceInterface.h"

#include <map>
#include <string>
#include <vector>

namespace eslapi {
class CAInterfaceRegistry;
}

// The simulation's trace registry: the component traces of every target under its
// instance path. It publishes itself in the first target's interface registry, which then
// answers every interface request made to it.
class KLTraceManager : public QTV::v1::SystemTraceInterface {
public:
    // Built from the targets' debug interfaces by instance name; nothing is owned.
    explicit KLTraceManager(const std::map<std::string, eslapi::CAInterface*>& targets);
    ~KLTraceManager() override;
    KLTraceManager(const KLTraceManager&) = delete;
    KLTraceManager& operator=(const KLTraceManager&) = delete;

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    uint32_t GetNumOfTraceComponents() override;
    const char* GetComponentTracePath(uint32_t index) override;
    QTV::v1::ComponentTraceInterface* GetComponentTrace(const char* path) override;
    QTV::v1::ComponentTraceInterface* GetComponentTraceAt(uint32_t index) override;

private:
    std::map<std::string, QTV::v1::ComponentTraceInterface*> components_;
    // The map's entries in path order, for positional access.
    std::vector<std::map<std::string, QTV::v1::ComponentTraceInterface*>::iterator> order_;
    eslapi::CAInterface* firstTarget_ = nullptr;
    eslapi::CAInterface* modelTrace_ = nullptr;
    eslapi::CAInterfaceRegistry* registry_ = nullptr;
};
