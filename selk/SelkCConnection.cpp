#include "selk/SelkCConnection.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"

namespace selk::r0master {

SelkCConnection::SelkCConnection(const SelkCConnectionTable& table) : table_(table)
{
}

uint64_t SelkCConnection::registerChannel(SelkInterface* endpoint)
{
    const SelkCChannelRecord record = {0, &SelkCConnection::channelTrampoline, endpoint};
    uint64_t id = ~uint64_t(0);
    const int32_t code = table_.registerChannel(table_.context, &record, &id);
    if (code != E_ok)
        throw SelkErrorException(code);
    return id;
}

void SelkCConnection::unregisterChannel(uint64_t channelId)
{
    const int32_t code = table_.unregisterChannel(table_.context, channelId);
    if (code != E_ok)
        throw SelkErrorException(code);
}

int32_t SelkCConnection::processAsyncMessages(bool waitForAMessage)
{
    return table_.processAsyncMessages(table_.context, waitForAMessage);
}

void SelkCConnection::RemoteInterface::selkHandleMessage(const uint64_t* message)
{
    const int32_t code = connection_.table_.handleMessage(connection_.table_.context, message);
    if (code != E_ok)
        throw SelkErrorException(code);
}

int32_t SelkCConnection::channelTrampoline(void* channelContext, const uint64_t* message)
{
    if (channelContext == nullptr)
        return E_invalid_context;
    try {
        static_cast<SelkInterface*>(channelContext)->selkHandleMessage(message);
    } catch (const SelkErrorException& e) {
        return e.getErrorCode();
    } catch (...) {
        return E_internal_error;
    }
    return E_ok;
}

} // namespace selk::r0master
