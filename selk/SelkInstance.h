#pragma once

#include "selk/SelkFunctionCaller.h"
#include "selk/SelkRecords.h"
#include "selk/SelkValue.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace selk::r0master {

class SelkConnectionInterface;

// One JSON-RPC endpoint: a named instance with properties that it reports, and a
// function caller through which it calls other instances.
class SelkInstance {
public:
    enum Flags : uint32_t {
        UNIQUIFY = 1,
        THROW_ON_ERROR = 2,
    };

    // The connection may be null and the name empty.
    SelkInstance(SelkConnectionInterface* connection, const std::string& instanceName, uint32_t flags);
    virtual ~SelkInstance();
    SelkInstance(const SelkInstance&) = delete;
    SelkInstance& operator=(const SelkInstance&) = delete;

    virtual SelkFunctionCaller& getFunctionCaller();
    // Whether the function caller throws an error answer or returns its code.
    void setThrowOnError(bool on) { getFunctionCaller().setThrowOnError(on); }

    void setProperty(const std::string& name, const SelkValue& value);
    const std::map<std::string, SelkValue>& getProperties() const { return properties_; }

    SelkConnectionInterface* getConnection() const { return connection_; }
    const std::string& getRequestedName() const { return requestedName_; }
    uint32_t getFlags() const { return flags_; }
    const InstanceInfo& getInstanceInfo() const { return info_; }

private:
    SelkFunctionCaller caller_;
    SelkConnectionInterface* connection_;
    std::string requestedName_;
    uint32_t flags_;
    InstanceInfo info_;
    std::map<std::string, SelkValue> properties_;
};

} // namespace selk::r0master
