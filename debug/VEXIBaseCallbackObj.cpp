#include "debug/VEXIBase.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace kl {

VEXIBase::CallbackObj::CallbackObj() : registry_("VEXIBase::CallbackObj", true)
{
    registry_.RegisterInterface(eslapi::VEXICallbackObj::IFNAME(), eslapi::VEXICallbackObj::IFREVISION(), this);
}

VEXIBase::CallbackObj::~CallbackObj() = default;

eslapi::CAInterface* VEXIBase::CallbackObj::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                            eslapi::if_rev_t* actualRev)
{
    return registry_.ObtainInterface(ifName, minRev, actualRev);
}

// Clients may add or remove clients from inside a callback (the lock is re-entrant). The walk only covers the
// entries that existed when it began, so a client added now is first called by the next fan-out; a removed
// entry is only marked while any walk runs, so the indexes stay valid and it is skipped.
// The lock is held while clients run: a client called on a debugger thread must not wait for the simulation
// thread (for example through a proxied memory access), whose own fan-outs wait for this lock.
template <class Visit>
void VEXIBase::CallbackObj::forEachEnabled(eslapi::VEXICallbackKind_t kind, Visit visit)
{
    NamedLock lock(lock_, "VEXIBase::CallbackObj fan-out");
    struct Walk {
        CallbackObj& owner;
        explicit Walk(CallbackObj& o) : owner(o) { ++owner.walkDepth_; }
        ~Walk() { owner.endWalk(); }
    } walk(*this);
    const size_t end = clients_.size();
    for (size_t i = 0; i < end; ++i) {
        // Re-read on every step: a callback may have appended and moved the entries.
        const Client& entry = clients_[i];
        if (entry.removed || entry.enable[kind] == 0)
            continue;
        if (visit(entry.client))
            break;
    }
}

void VEXIBase::CallbackObj::endWalk()
{
    if (--walkDepth_ > 0)
        return;
    clients_.erase(std::remove_if(clients_.begin(), clients_.end(), [](const Client& c) { return c.removed; }),
                   clients_.end());
}

uint32_t VEXIBase::CallbackObj::appliOpen(const char* sFileName, const char* mode)
{
    uint32_t result = 0xFFFFFFFFu;
    if (sFileName == nullptr || mode == nullptr)
        return result;
    forEachEnabled(eslapi::VEXI_CB_AppliOpen, [&](eslapi::VEXICallbackObj* client) {
        result = client->appliOpen(sFileName, mode);
        return true;
    });
    return result;
}

void VEXIBase::CallbackObj::appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer)
{
    if (actualCount == nullptr || buffer == nullptr)
        return;
    forEachEnabled(eslapi::VEXI_CB_AppliInput, [&](eslapi::VEXICallbackObj* client) {
        client->appliInput(streamId, count, actualCount, buffer);
        return true;
    });
}

void VEXIBase::CallbackObj::appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer)
{
    if (streamId != 1 && streamId != 2)
        return;
    NamedLock lock(lock_, "VEXIBase::CallbackObj::appliOutput");
    if (actualCount == nullptr || buffer == nullptr)
        return;
    bool delivered = false;
    forEachEnabled(eslapi::VEXI_CB_AppliOutput, [&](eslapi::VEXICallbackObj* client) {
        client->appliOutput(streamId, count, actualCount, buffer);
        delivered = true;
        return false;
    });
    if (delivered)
        return;
    // Clients that only take text get the output as one terminated string; the size is counted in size_t so
    // that the largest count cannot wrap.
    std::string text;
    forEachEnabled(eslapi::VEXI_CB_String, [&](eslapi::VEXICallbackObj* client) {
        if (text.empty())
            text.assign(buffer, static_cast<size_t>(count));
        client->doString(text.c_str());
        *actualCount = count;
        return false;
    });
}

uint32_t VEXIBase::CallbackObj::appliClose(uint32_t streamID)
{
    uint32_t result = 0;
    forEachEnabled(eslapi::VEXI_CB_AppliClose, [&](eslapi::VEXICallbackObj* client) {
        result = client->appliClose(streamID);
        return true;
    });
    return result;
}

void VEXIBase::CallbackObj::doString(const char* stringArg)
{
    if (stringArg == nullptr)
        return;
    forEachEnabled(eslapi::VEXI_CB_String, [&](eslapi::VEXICallbackObj* client) {
        client->doString(stringArg);
        return false;
    });
}

void VEXIBase::CallbackObj::modeChange(uint32_t newMode, uint32_t bptNumber)
{
    NamedLock lock(lock_, "VEXIBase::CallbackObj::modeChange");
    // The component hears of every mode change, with or without debugger clients.
    if (owner_ != nullptr && !owner_->userPort().callbackModeChange.isUnbound())
        owner_->userPort().callbackModeChange(newMode, bptNumber);
    forEachEnabled(eslapi::VEXI_CB_ModeChange, [&](eslapi::VEXICallbackObj* client) {
        client->modeChange(newMode, bptNumber);
        return false;
    });
}

void VEXIBase::CallbackObj::reset(uint32_t resetLevel)
{
    forEachEnabled(eslapi::VEXI_CB_Reset, [&](eslapi::VEXICallbackObj* client) {
        client->reset(resetLevel);
        return false;
    });
}

void VEXIBase::CallbackObj::cycleTick()
{
    forEachEnabled(eslapi::VEXI_CB_CycleTick, [&](eslapi::VEXICallbackObj* client) {
        client->cycleTick();
        return false;
    });
}

void VEXIBase::CallbackObj::killInterface()
{
    forEachEnabled(eslapi::VEXI_CB_KillInterface, [&](eslapi::VEXICallbackObj* client) {
        client->killInterface();
        return false;
    });
}

uint32_t VEXIBase::CallbackObj::bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                       char* response)
{
    uint32_t result = 0;
    if (command == nullptr)
        return result;
    forEachEnabled(eslapi::VEXI_CB_Bypass, [&](eslapi::VEXICallbackObj* client) {
        const uint32_t answer = client->bypass(commandLength, command, maxResponseLength, response);
        if (answer != 0)
            result = answer;
        return false;
    });
    return result;
}

uint32_t VEXIBase::CallbackObj::lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                                             char* response)
{
    uint32_t result = 1;
    if (symbol == nullptr)
        return result;
    forEachEnabled(eslapi::VEXI_CB_LookupSymbol, [&](eslapi::VEXICallbackObj* client) {
        result = client->lookupSymbol(symbolLength, symbol, maxResponseLength, response);
        return result == 0;
    });
    return result;
}

void VEXIBase::CallbackObj::refresh(uint32_t refreshReason)
{
    forEachEnabled(eslapi::VEXI_CB_Refresh, [&](eslapi::VEXICallbackObj* client) {
        client->refresh(refreshReason);
        return false;
    });
}

eslapi::VEXIReturn_t VEXIBase::CallbackObj::addClient(eslapi::VEXICallbackObj* client, const char* enable)
{
    if (client == nullptr || enable == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    Client entry{client, {}, false};
    std::memcpy(entry.enable.data(), enable, entry.enable.size());
    NamedLock lock(lock_, "VEXIBase::CallbackObj::addClient");
    for (Client& listed : clients_) {
        if (!listed.removed && listed.client == client) {
            listed.enable = entry.enable;
            return eslapi::VEXI_STATUS_OK;
        }
    }
    clients_.push_back(entry);
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIBase::CallbackObj::removeClient(eslapi::VEXICallbackObj* client)
{
    if (client == nullptr)
        return eslapi::VEXI_STATUS_ArgNotSupported;
    NamedLock lock(lock_, "VEXIBase::CallbackObj::removeClient");
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        if (it->removed || it->client != client)
            continue;
        if (walkDepth_ > 0)
            it->removed = true;
        else
            clients_.erase(it);
        return eslapi::VEXI_STATUS_OK;
    }
    return eslapi::VEXI_STATUS_IllegalArgument;
}

bool VEXIBase::CallbackObj::anyClientEnables(eslapi::VEXICallbackKind_t kind)
{
    return clientsEnabling(kind) != 0;
}

uint32_t VEXIBase::CallbackObj::clientsEnabling(eslapi::VEXICallbackKind_t kind)
{
    if (kind >= eslapi::VEXI_CALLBACK_ENABLE_COUNT)
        return 0;
    NamedLock lock(lock_, "VEXIBase::CallbackObj::clientsEnabling");
    return static_cast<uint32_t>(std::count_if(clients_.begin(), clients_.end(),
                                               [kind](const Client& c) { return !c.removed && c.enable[kind] != 0; }));
}

eslapi::CAInterface* VEXIBase::ClientCount::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                            eslapi::if_rev_t* actualRev)
{
    return owner_.ObtainInterface(ifName, minRev, actualRev);
}

uint32_t VEXIBase::ClientCount::clientsEnabling(eslapi::VEXICallbackKind_t kind)
{
    return owner_.callbackObj_.clientsEnabling(kind);
}

} // namespace kl
