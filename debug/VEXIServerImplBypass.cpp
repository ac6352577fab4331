// The bypass call: the version handshake, a debugger's console name and the commands passed to the
// target.
#include "debug/VEXIServerImpl.h"

#include "debug/VEXIServerImplDetail.h"

#include <algorithm>

namespace eslapi {

void VEXIServerImpl::bypassCall(Call& call)
{
    WireReader& in = call.in;
    uint32_t commandLength = 0, maxResponse = 0;
    M::readU32(in, commandLength);
    std::string command;
    {
        // Up to and including the first NUL, at most commandLength bytes; the buffer keeps 99999.
        for (uint32_t i = 0; i < commandLength; ++i) {
            const uint8_t* byte = in.take(1);
            if (byte == nullptr || *byte == 0)
                break;
            if (command.size() < kBypassCommandBytes - 1)
                command.push_back(static_cast<char>(*byte));
        }
    }
    M::readU32(in, maxResponse);
    if (call.failed())
        return;

    static const char kVersion[] = "QPDI_VERSION ";
    if (command.compare(0, sizeof kVersion - 1, kVersion) == 0) {
        const std::string number = command.substr(sizeof kVersion - 1, 1023);
        uint64_t major = 0, minor = 0;
        size_t i = 0;
        auto digits = [&](uint64_t& value) {
            while (i < number.size() && number[i] >= '0' && number[i] <= '9') {
                value = value * 10 + uint64_t(number[i] - '0');
                if (value > 0xFFFF) {
                    value = 0x10000;
                    return;
                }
                ++i;
            }
        };
        while (i < number.size() && (number[i] == ' ' || number[i] == '\t'))
            ++i;
        digits(major);
        if (i < number.size() && number[i] == '.') {
            ++i;
            digits(minor);
        }
        if (major > 0xFFFF || minor > 0xFFFF) {
            call.badInput = "version handshake \"" + number.substr(0, 64) + "\" out of range";
            return;
        }
        const uint32_t version = uint32_t(major << 16 | minor);
        peerVersion_ = version;
        if (wrapper_ != nullptr)
            wrapper_->setPeerVersion(version);
        call.channel->setPeerVersion(version);
        markZeroVersion(call.channel, version == 0);
        call.status(0);
        return;
    }

    if (maxResponse > kMaxReplyBytes) {
        call.status(VEXI_STATUS_InsufficientResources);
        return;
    }
    // One byte more than is sent, so that the target always gets a buffer.
    std::vector<char> response(size_t(maxResponse) + 1, 0);
    if (command.rfind("AcceptsAppliInput", 0) == 0) {
        const size_t colon = command.find(':');
        const std::string name = colon == std::string::npos ? "Debugger" : command.substr(colon + 1);
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto it = std::find_if(callbacks_.begin(), callbacks_.end(),
                                   [&](auto& p) { return p->channel() == call.channel; });
            if (it != callbacks_.end())
                (*it)->acceptInput(name);
            else
                pendingNames_[call.channel] = name;
        }
        M::writeRaw(call.out, response.data(), maxResponse);
        call.status(0);
        return;
    }
    uint32_t status = VEXI_STATUS_CmdNotSupported;
    if (target_ != nullptr) {
        // The caller's length goes through (a debugger may count the terminating NUL), cut to the
        // buffer; the bytes past the text read as NULs.
        const uint32_t length = std::min<uint32_t>(commandLength, kBypassCommandBytes - 1);
        std::vector<char> passed(size_t(length) + 1, 0);
        command.copy(passed.data(), std::min<size_t>(command.size(), length));
        std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
        status = call.target->VEXIXfaceBypass(length, passed.data(), maxResponse, response.data());
    }
    // The response text ends inside its buffer.
    if (maxResponse > 0)
        response[maxResponse - 1] = 0;
    M::writeRaw(call.out, response.data(), maxResponse);
    call.status(status);
}

} // namespace eslapi
