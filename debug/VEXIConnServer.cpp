#include "debug/VEXIConnServer.h"

#include "debug/DefaultVXIRegistry.h"
#include "debug/VEXIBroker.h"
#include "debug/VEXIMarshaller.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace eslapi {

namespace {

constexpr uint32_t kFactoryBatch = 100;

const char* requestName(uint32_t id)
{
    switch (id) {
    case 1:
    case 2:
    case 4:
    case 6:
        return "VXI_CONN_GET_TARGETS";
    case 3:
        return "VXI_CONN_HEARTBEAT";
    case 5:
        return "VXI_CONN_SHUTDOWN";
    case 9:
        return "VXI_CONN_GET_FEATURES";
    case 11:
        return "VXI_CONN_GET_FACTORIES";
    default:
        return nullptr;
    }
}

uint32_t wordAt(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The reply's values in the marshaller's forms, for a peer at 0x20000 (short-text bound 64) or, for
// request 6 with flag 0, at 0x70000 (bound 1024). Each request has its own, so channels answered on
// different threads never see each other's version.
class ReplyWriter {
public:
    ReplyWriter(std::vector<uint8_t>& out, uint32_t peerVersion) : out_(out), marshaller_(peerVersion) {}

    void u8(uint8_t value) { VEXIMarshaller::writeU8(out_, value); }
    void u32(uint32_t value) { VEXIMarshaller::writeU32(out_, value); }
    void u64(uint64_t value) { VEXIMarshaller::writeU64(out_, value); }
    void wholeText(const char* text) { VEXIMarshaller::writeWholeText(out_, text); }
    void text(const char* text) { VEXIMarshaller::writeText(out_, text); }
    void shortText(const char* text) { marshaller_.writeShortText(out_, text); }
    void countedText(const char* text) { VEXIMarshaller::writeCountedText(out_, text); }
    uint32_t shortBound() const { return marshaller_.shortTextBound(); }

private:
    std::vector<uint8_t>& out_;
    VEXIMarshaller marshaller_;
};

// Longer than bound - 1: the first 10 characters, "..." and the last bound - 14.
std::string shortenedInstanceName(const char* name, uint32_t bound)
{
    std::string text = name;
    if (text.size() <= bound - 1)
        return text;
    return text.substr(0, 10) + "..." + text.substr(text.size() - (bound - 14));
}

void processInformation(ReplyWriter& writer, const PortMapRecord& record)
{
    writer.u32(static_cast<uint32_t>(std::atoi(record.getPid().c_str())));
    writer.wholeText(record.getHostName().c_str());
    writer.wholeText(record.getWorkingDirectory().c_str());
    writer.wholeText(record.getUser().c_str());
    writer.wholeText(record.getStartTime().c_str());
    writer.wholeText(record.getSimulatorType().c_str());
    writer.u32(static_cast<uint32_t>(record.getEntries().size()));
}

void copyName(char (&field)[VEXI_TEXT_SIZE], const std::string& text)
{
    std::memset(field, 0, sizeof field);
    std::strncpy(field, text.c_str(), sizeof field - 1);
}

void detailedEntries(ReplyWriter& writer, const PortMapRecord& record, bool listenPortForAll)
{
    VEXIHostInterface* host = nullptr;
    if (DefaultVXIRegistry* registry = DefaultVXIRegistry::existingInstance())
        host = registry->getHostInterface();
    for (const PortMapEntry& entry : record.getEntries()) {
        VEXITargetInfo_t info;
        if (host != nullptr) {
            host->getTargetInfo(entry.type.c_str(), entry.id.c_str(), info);
        } else {
            copyName(info.targetName, entry.type);
            copyName(info.instanceName, entry.id);
        }
        // Fields of the record are closed inside their size whatever the host put there.
        info.targetName[VEXI_TEXT_SIZE - 1] = info.instanceName[VEXI_TEXT_SIZE - 1] = 0;
        info.version[VEXI_TEXT_SIZE - 1] = info.description[VEXI_TEXT_SIZE - 1] = 0;
        info.componentType[VEXI_TEXT_SIZE - 1] = info.systemName[VEXI_TEXT_SIZE - 1] = 0;
        info.systemDescription[VEXI_TEXT_SIZE - 1] = 0;
        const uint32_t port = listenPortForAll ? static_cast<uint32_t>(DefaultVXIRegistry::getListenPort())
                                               : static_cast<uint32_t>(std::atoi(entry.port.c_str()));
        writer.u32(port);
        writer.shortText(info.targetName);
        writer.shortText(shortenedInstanceName(info.instanceName, writer.shortBound()).c_str());
        writer.text(info.version);
        writer.text(info.description);
        writer.shortText(info.componentType);
        writer.u32(info.numberOfParameters);
        writer.u8(info.executesSoftware ? 1 : 0);
        writer.u32(info.isHardwareModel);
        writer.shortText(info.systemName);
        writer.countedText(info.systemDescription);
    }
}

void simulationFactories(ReplyWriter& writer)
{
    DefaultVXIRegistry* registry = DefaultVXIRegistry::existingInstance();
    VEXIBroker* broker = registry != nullptr ? registry->getBroker() : nullptr;
    if (broker != nullptr) {
        std::lock_guard<std::recursive_mutex> one(targetCallMutex());
        for (uint32_t start = 0;; start += kFactoryBatch) {
            VEXISimulationFactory* factories[kFactoryBatch] = {};
            uint32_t actual = 0;
            if (broker->GetSimulationFactories(start, kFactoryBatch, factories, &actual) != 0)
                break;
            if (actual > kFactoryBatch)
                actual = kFactoryBatch;
            for (uint32_t i = 0; i < actual; ++i) {
                if (factories[i] == nullptr)
                    continue;
                writer.u64(reinterpret_cast<uintptr_t>(factories[i]));
                const char* name = factories[i]->GetName();
                const char* description = factories[i]->GetDescription();
                writer.countedText(name != nullptr ? name : "");
                writer.countedText(description != nullptr ? description : "");
            }
            if (actual < kFactoryBatch)
                break;
        }
    }
    writer.u64(0);
}

} // namespace

VEXIConnServer::VEXIConnServer(PortMapRecord* record) : record_(record)
{
    std::string value;
    if (QZEnvironmentVariables::try_get_env("VXICONNSERVER_DEBUG", value, true)) {
        debugLevel_ = std::atoi(value.c_str());
        std::printf("VEXIConnServer: enable debug messages (vlevel=%d).\n", debugLevel_);
        std::fflush(stdout);
    }
}

bool VEXIConnServer::handleRequest(const uint8_t* request, uint32_t length, std::vector<uint8_t>& reply,
                                   std::string& reason)
{
    reply.clear();
    if (length < 8) {
        reason = "connection-level request of " + std::to_string(length) + " bytes ends before its id";
        return false;
    }
    const uint32_t id = wordAt(request + 4);
    if (debugLevel_ != 0) {
        if (const char* name = requestName(id))
            std::printf("VXIConnServer::handleRequest: %s\n", name);
        else
            std::printf("VEXIConnServer::handleRequest: invalid request id '%d'\n", static_cast<int32_t>(id));
        std::fflush(stdout);
    }
    ReplyWriter writer(reply, VEXI_PEER_2_0);
    writer.u32(0);
    // Never destroyed: a request may still be answered while the process exits.
    static const PortMapRecord* const empty = new PortMapRecord("target.xml");
    const PortMapRecord& record = record_ != nullptr ? *record_ : *empty;
    switch (id) {
    case 1:
        writer.u32(id);
        processInformation(writer, record);
        for (const PortMapEntry& entry : record.getEntries()) {
            writer.wholeText(entry.id.c_str());
            writer.wholeText(entry.type.c_str());
            writer.u32(static_cast<uint32_t>(std::atoi(entry.port.c_str())));
        }
        writer.u32(0);
        break;
    case 2:
        writer.u32(id);
        processInformation(writer, record);
        detailedEntries(writer, record, false);
        writer.u32(0);
        break;
    case 4:
        writer.u32(id);
        processInformation(writer, record);
        writer.u32(static_cast<uint32_t>(DefaultVXIRegistry::getListenPort()));
        writer.u32(0);
        break;
    case 6: {
        if (length < 12) {
            reason = "connection-level request 6 ends before its layout flag";
            reply.clear();
            return false;
        }
        const bool flag = wordAt(request + 8) != 0;
        writer.u32(flag ? 6 : 8);
        ReplyWriter wide(reply, flag ? VEXI_PEER_2_0 : VEXI_PEER_7_0);
        processInformation(wide, record);
        detailedEntries(wide, record, true);
        writer.u32(0);
        break;
    }
    case 3:
        writer.u32(id);
        writer.u32(0);
        break;
    case 5: {
        writer.u32(id);
        writer.u32(0);
        DefaultVXIRegistry* registry = DefaultVXIRegistry::existingInstance();
        if (registry != nullptr && registry->getHostInterface() != nullptr)
            registry->getHostInterface()->onShutdown(false);
        break;
    }
    case 9: {
        writer.u32(id);
        DefaultVXIRegistry* registry = DefaultVXIRegistry::existingInstance();
        writer.countedText(registry != nullptr && registry->getBroker() != nullptr ? "SUPPORTS_VEXI20_FACTORY" : "");
        break;
    }
    case 11:
        writer.u32(id);
        simulationFactories(writer);
        break;
    default:
        writer.u32(id);
        writer.u32(2);
        break;
    }
    return true;
}

} // namespace eslapi
