// The broker calls the server serves: the simulation factories and the simulation a channel selects.
#include "debug/VEXIServerImpl.h"

#include "debug/VEXIBroker.h"
#include "debug/VEXIServerImplDetail.h"
#include "debug/VEXISimulation.h"

#include <algorithm>

namespace eslapi {

VEXISimulationFactory* VEXIServerImpl::findFactory(uint64_t handle)
{
    if (broker_ == nullptr || handle == 0)
        return nullptr;
    uint32_t count = 0;
    std::vector<VEXISimulationFactory*> factories(64, nullptr);
    if (broker_->GetSimulationFactories(0, static_cast<uint32_t>(factories.size()), factories.data(), &count) != 0)
        return nullptr;
    count = std::min<uint32_t>(count, static_cast<uint32_t>(factories.size()));
    for (uint32_t i = 0; i < count; ++i)
        if (reinterpret_cast<uintptr_t>(factories[i]) == handle)
            return factories[i];
    return nullptr;
}

void VEXIServerImpl::dispatchBroker(Call& call)
{
    WireReader& in = call.in;
    WireBuffer& out = call.out;
    const VEXIMarshaller& m = call.m;
    auto handleOf = [](VEXISimulation* s) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(s)); };
    switch (call.id) {
    case 161: {
        uint32_t shutdown = 0;
        M::readU32(in, shutdown);
        if (call.failed())
            return;
        call.reply = false;
        if (simulation_ != nullptr) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                auto found = selections_.find(call.channel);
                if (found != selections_.end() && found->second > 0)
                    --found->second;
            }
            std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
            simulation_.load()->Release(shutdown != 0);
        }
        if (host_ != nullptr)
            host_->onShutdown(shutdown != 0);
        return;
    }
    case 165: {
        uint64_t handle = 0;
        uint8_t shutdown = 0;
        m.readAddressWord(in, handle);
        M::readU8(in, shutdown);
        if (call.failed())
            return;
        call.reply = false;
        std::lock_guard<std::mutex> guard(lock_);
        removeChannelLocked(call.channel, false);
        return;
    }
    case 163: {
        uint32_t index = 0;
        uint64_t errorHandle = 0, simHandle = 0;
        uint8_t enable[3] = {};
        M::readU32(in, index);
        m.readAddressWord(in, errorHandle);
        m.readAddressWord(in, simHandle);
        M::readRaw(in, enable, 3);
        if (call.failed())
            return;
        if (broker_ == nullptr) {
            m.writeAddressWord(out, 0);
            return;
        }
        addErrorProxy(call.channel, errorHandle);
        addSimulationProxy(call.channel, simHandle, enable);
        VEXISimulation* selected = nullptr;
        {
            std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
            VEXISimulationInfo_t info(0, "", "");
            uint32_t got = 0;
            broker_->GetSimulationInfos(0, 1, &info, &got);
            const bool all[3] = {true, true, true};
            selected = broker_->SelectSimulation(info.id, static_cast<VEXIErrorCallback*>(this),
                                                 static_cast<VEXISimulationCallback*>(this), all);
        }
        simulation_ = selected;
        if (selected != nullptr) {
            std::lock_guard<std::mutex> guard(lock_);
            ++selections_[call.channel];
        }
        if (selected != nullptr && host_ != nullptr)
            host_->onSimulationSelected();
        m.writeAddressWord(out, handleOf(selected));
        return;
    }
    case 164: {
        uint64_t handle = 0;
        uint32_t start = 0, desired = 0;
        m.readAddressWord(in, handle);
        M::readU32(in, start);
        M::readU32(in, desired);
        if (call.failed())
            return;
        if (simulation_ == nullptr) {
            call.status(VEXI_STATUS_GeneralError);
            M::writeU32(out, 0);
            return;
        }
        std::vector<VEXITargetInfo_t> infos;
        if (!allocate(infos, desired)) {
            call.status(VEXI_STATUS_InsufficientResources);
            M::writeU32(out, 0);
            return;
        }
        uint32_t actual = 0, status = 0;
        {
            std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
            status = simulation_.load()->GetTargetInfos(start, desired, infos.data(), &actual);
        }
        actual = std::min(actual, desired);
        call.status(status);
        M::writeU32(out, actual);
        for (uint32_t i = 0; i < actual; ++i)
            m.write(out, infos[i]);
        return;
    }
    case 170: {
        uint64_t handle = 0;
        uint32_t start = 0, desired = 0;
        m.readAddressWord(in, handle);
        M::readU32(in, start);
        M::readU32(in, desired);
        if (call.failed())
            return;
        std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
        VEXISimulationFactory* factory = findFactory(handle);
        std::vector<VEXIParameterInfo_t> infos;
        if (factory == nullptr || !allocate(infos, desired)) {
            call.status(factory == nullptr ? VEXI_STATUS_GeneralError : VEXI_STATUS_InsufficientResources);
            M::writeU32(out, 0);
            return;
        }
        uint32_t actual = 0;
        uint32_t status = factory->GetParameterInfos(start, desired, infos.data(), &actual);
        actual = std::min(actual, desired);
        call.status(status);
        M::writeU32(out, actual);
        for (uint32_t i = 0; i < actual; ++i)
            m.write(out, infos[i]);
        return;
    }
    case 171: {
        uint64_t factoryHandle = 0, errorHandle = 0, simHandle = 0;
        m.readAddressWord(in, factoryHandle);
        std::vector<VEXIParameterValue_t> values;
        // Each record takes at least 17 bytes from 6.0 on; older peers send none and never end the list.
        if (m.getPeerVersion() < VEXI_PEER_6_0) {
            call.badInput = "parameter list without records at this version";
            return;
        }
        for (;;) {
            VEXIParameterValue_t value;
            m.read(in, value);
            if (call.failed())
                return;
            values.push_back(value);
            if (value.parameterID == 0xFFFFFFFF)
                break;
        }
        uint8_t enable[3] = {};
        m.readAddressWord(in, errorHandle);
        m.readAddressWord(in, simHandle);
        M::readRaw(in, enable, 3);
        if (call.failed())
            return;
        addErrorProxy(call.channel, errorHandle);
        addSimulationProxy(call.channel, simHandle, enable);
        if (simulation_ == nullptr) {
            std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
            if (VEXISimulationFactory* factory = findFactory(factoryHandle)) {
                const bool all[3] = {true, true, true};
                simulation_ = factory->Instantiate(values.data(), static_cast<VEXIErrorCallback*>(this),
                                                   static_cast<VEXISimulationCallback*>(this), all);
            }
        }
        m.writeAddressWord(out, handleOf(simulation_));
        return;
    }
    default:
        call.status(VEXI_STATUS_UnknownCommand);
        return;
    }
}

} // namespace eslapi
