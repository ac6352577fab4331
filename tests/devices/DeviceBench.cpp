#include "tests/devices/DeviceBench.h"

#include "runtime/core/TypedConnector.h"
#include "selk/SelkException.h"

#include <cstring>
#include <stdexcept>

namespace devbench {

BusBench::BusBench(pv::Device& device, uint64_t size, uint64_t base)
    : base_(base), ownSlave_(pv::createBusSlave("device:busslave", nullptr, size, 3)), slave_(ownSlave_.get())
{
    slave_->device.connect(&device);
    wire(size, &slave_->pvbus_s);
}

BusBench::BusBench(pv::BusSlave& slave, uint64_t size, uint64_t base) : base_(base), slave_(&slave)
{
    wire(size, &slave_->pvbus_s);
}

BusBench::BusBench(kl::Port& busPort, uint64_t size, uint64_t base) : base_(base), slave_(nullptr)
{
    wire(size, &busPort);
}

BusBench::BusBench(kl::Port* busPort, uint64_t size, uint64_t base) : base_(base), slave_(nullptr)
{
    if (busPort == nullptr)
        throw std::invalid_argument("no bus port to put the bench in front of");
    wire(size, busPort);
}

void BusBench::wire(uint64_t size, kl::Port* target)
{
    control_.connect(&decoder_.controlPortRange());
    master_.pvbus_m.connect(&decoder_.slavePort());
    auto* window = static_cast<pv::Bus*>(control_.mapRange(base_, base_ + size - 1, 0, size - 1));
    window->connect(target != nullptr ? target : &slave_->pvbus_s);
    generator_ = master_.control.createTransactionGenerator();
}

BusBench::~BusBench()
{
    delete generator_;
}

Outcome BusBench::read(uint64_t offset, int32_t width, bool nonSecure, bool debug)
{
    alignas(16) uint8_t data[32] = {};
    generator_->setNonSecure(nonSecure);
    Outcome outcome;
    outcome.ok = generator_->read(base_ + offset, width, data, debug, nullptr);
    const size_t bytes = width >= 0 && width <= 3 ? size_t(1) << width : 8;
    std::memcpy(&outcome.value, data, bytes);
    return outcome;
}

bool BusBench::write(uint64_t offset, int32_t width, uint64_t value, bool nonSecure, bool debug)
{
    alignas(16) uint8_t data[32] = {};
    std::memcpy(data, &value, sizeof(value));
    generator_->setNonSecure(nonSecure);
    return generator_->write(base_ + offset, width, data, debug, nullptr);
}

SignalRecorder::SignalRecorder()
{
    kl::bindMemberBehaviour<&SignalRecorder::setValue>(port.setValue, this);
}

ValueRecorder::ValueRecorder()
{
    kl::bindMemberBehaviour<&ValueRecorder::setValue>(port.setValue, this);
}

FakeTerminal::FakeTerminal()
{
    kl::bindMemberBehaviour<&FakeTerminal::dataTransmit>(port.dataTransmit, this);
    kl::bindMemberBehaviour<&FakeTerminal::dataReceive>(port.dataReceive, this);
    kl::bindMemberBehaviour<&FakeTerminal::signalsSet>(port.signalsSet, this);
    kl::bindMemberBehaviour<&FakeTerminal::signalsGet>(port.signalsGet, this);
}

void FakeTerminal::script(const std::string& text)
{
    for (unsigned char c : text)
        receive.push_back(c);
}

std::string FakeTerminal::transmitted() const
{
    std::string text;
    for (uint16_t word : transmitLog)
        text.push_back(static_cast<char>(word & 0xFF));
    return text;
}

uint16_t FakeTerminal::dataReceive()
{
    ++receivePolls;
    if (receive.empty())
        return kNothing;
    const uint16_t next = receive.front();
    receive.pop_front();
    return next;
}

uint8_t FakeTerminal::signalsGet()
{
    return static_cast<uint8_t>(deviceSignals | (lowSignals & 0x0D) | (clearToSend ? kClearToSend : 0));
}

SelkCallerDouble::Instance& SelkCallerDouble::addInstance(const std::string& name)
{
    Instance instance;
    instance.info.instId = instances.size() + 1;
    instance.info.instName = name;
    instances.push_back(instance);
    return instances.back();
}

SelkCallerDouble::Instance* SelkCallerDouble::find(uint64_t instId)
{
    for (Instance& instance : instances)
        if (instance.info.instId == instId)
            return &instance;
    return nullptr;
}

int32_t SelkCallerDouble::answer(int32_t code) const
{
    if (code != selk::r0master::E_ok && throwsOnError())
        throw selk::r0master::SelkErrorExceptionString(code, "double", std::string());
    return code;
}

int32_t SelkCallerDouble::instanceRegistry_getList(std::vector<selk::r0master::InstanceInfo>& list,
                                                   const std::string& prefix)
{
    calls.push_back("instanceRegistry_getList(" + prefix + ")");
    list.clear();
    if (listError != selk::r0master::E_ok)
        return answer(listError);
    for (const Instance& instance : instances)
        if (instance.info.instName.compare(0, prefix.size(), prefix) == 0)
            list.push_back(instance.info);
    return selk::r0master::E_ok;
}

int32_t SelkCallerDouble::resource_getList(uint64_t instId, std::vector<selk::r0master::ResourceInfo>& list,
                                           uint64_t rscId, const std::string& group)
{
    calls.push_back("resource_getList(" + std::to_string(instId) + ", " + group + ")");
    list.clear();
    Instance* instance = find(instId);
    if (instance == nullptr)
        return answer(selk::r0master::E_unknown_resource_id);
    for (const Resource& resource : instance->resources)
        if ((group.empty() || resource.group == group) &&
            (rscId == selk::r0master::ResourceInfo::kNone || resource.info.rscId == rscId))
            list.push_back(resource.info);
    return selk::r0master::E_ok;
}

int32_t SelkCallerDouble::resource_read(uint64_t instId, std::vector<uint64_t>& data,
                                        const std::vector<uint64_t>& rscIds)
{
    std::string ids;
    for (uint64_t id : rscIds)
        ids += (ids.empty() ? "" : " ") + std::to_string(id);
    calls.push_back("resource_read(" + std::to_string(instId) + ", " + ids + ")");
    data.clear();
    Instance* instance = find(instId);
    if (instance == nullptr)
        return answer(selk::r0master::E_unknown_resource_id);
    for (uint64_t id : rscIds) {
        const Resource* match = nullptr;
        for (const Resource& resource : instance->resources)
            if (resource.info.rscId == id)
                match = &resource;
        if (match == nullptr)
            return answer(selk::r0master::E_unknown_resource_id);
        if (match->readError != selk::r0master::E_ok) {
            data.clear();
            return answer(match->readError);
        }
        data.insert(data.end(), match->data.begin(), match->data.end());
    }
    return selk::r0master::E_ok;
}

int32_t SelkCallerDouble::resource_read(uint64_t instId, selk::r0master::ResourceReadResult& result,
                                        const std::vector<uint64_t>& rscIds)
{
    result = selk::r0master::ResourceReadResult();
    const int32_t code = resource_read(instId, result.data, rscIds);
    if (code != selk::r0master::E_ok)
        return answer(code);
    const Instance* instance = find(instId);
    for (uint64_t id : rscIds)
        for (const Resource& resource : instance->resources)
            if (resource.info.rscId == id)
                result.strings.insert(result.strings.end(), resource.strings.begin(), resource.strings.end());
    return selk::r0master::E_ok;
}

int32_t SelkCallerDouble::instance_getProperties(uint64_t instId,
                                                 std::map<std::string, selk::r0master::SelkValue>& properties)
{
    calls.push_back("instance_getProperties(" + std::to_string(instId) + ")");
    properties.clear();
    const Instance* instance = find(instId);
    if (instance == nullptr)
        return answer(selk::r0master::E_unknown_resource_id);
    properties = instance->properties;
    return selk::r0master::E_ok;
}

int32_t SelkCallerDouble::resource_getListOfResourceGroups(uint64_t instId,
                                                           std::vector<selk::r0master::ResourceGroupInfo>& list)
{
    calls.push_back("resource_getListOfResourceGroups(" + std::to_string(instId) + ")");
    list.clear();
    const Instance* instance = find(instId);
    if (instance == nullptr)
        return answer(selk::r0master::E_unknown_resource_id);
    if (instance->groupsError != selk::r0master::E_ok)
        return answer(instance->groupsError);
    for (const Resource& resource : instance->resources) {
        bool known = false;
        for (selk::r0master::ResourceGroupInfo& group : list)
            if (group.name == resource.group) {
                group.resourceList.push_back(resource.info.rscId);
                known = true;
            }
        if (!known) {
            selk::r0master::ResourceGroupInfo group;
            group.name = resource.group;
            group.resourceList.push_back(resource.info.rscId);
            list.push_back(group);
        }
    }
    return selk::r0master::E_ok;
}

} // namespace devbench
