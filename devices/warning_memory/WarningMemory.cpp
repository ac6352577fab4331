#include "devices/warning_memory/WarningMemory.h"

#include "devices/kit/DecoderWindow.h"
#include "runtime/core/TypedConnector.h"

#include <cstring>

namespace IoT_Halvane_48_NMS {

namespace {

namespace param = gen::param;

// The warning text is the first argument, never part of the format.
const char* const kReadWarning = "%s: Read %d bytes from 0x%llx%s.\n";
const char* const kWriteWarning = "%s: Write %d bytes 0x%llx to 0x%llx. %s.\n";
const char* const kReadAborting = ". Aborting";
const char* const kWriteAborting = "Aborting";
const char* const kWriteIgnoring = "Ignoring";

int accessBytes(const pv::Transaction& transaction)
{
    const int32_t width = transaction.getWidth();
    return width >= 0 && width < 31 ? 1 << width : 0;
}

// 8, 16 or 32 bits zero-extended; otherwise the first 64 bits of the data.
uint64_t writtenValue(const pv::WriteTransaction& transaction)
{
    switch (transaction.getWidth()) {
    case 0: return transaction.getData8();
    case 1: return transaction.getData16();
    case 2: return transaction.getData32();
    case 3: return transaction.getData64();
    default: break;
    }
    uint64_t value = 0;
    const pv::TransactionRecord* record = transaction.getRecord();
    if (record != nullptr && record->data != nullptr)
        std::memcpy(&value, record->data, sizeof(value));
    return value;
}

} // namespace

Component__WarningMemory::Component__WarningMemory(const char* instanceName, kl::SimulationContext* context,
                                                   const kl::Params& params)
    : GeneratedComponent(instanceName, context, params)
{
    // The framework stores the bools and read_data; the text is the model's to read.
    const int32_t row = parameterIndex(param::warning.id);
    if (row >= 0)
        storeText(static_cast<uint32_t>(row),
                  stringParameter(params, param::warning.name, typeTable().parameters[row].defaultText));

    kl::bindMemberBehaviour<&Component__WarningMemory::read>(device_.read, this);
    kl::bindMemberBehaviour<&Component__WarningMemory::write>(device_.write, this);
    kl::bindMemberBehaviour<&Component__WarningMemory::debugRead>(device_.debugRead, this);
    kl::bindMemberBehaviour<&Component__WarningMemory::debugWrite>(device_.debugWrite, this);
    publishPeerPort("pvbus", &pvbus_);
    if (kl::ComponentBase* slave = child("busslave")) {
        if (kl::Port* slaveIn = slave->lookupPort("pvbus_s"))
            pvbus_.connect(slaveIn);
        if (kl::Port* slaveDevice = slave->lookupPort("device"))
            slaveDevice->connect(&device_);
    }
}

bool Component__WarningMemory::flag(const gen::ParameterIdRow& id) const
{
    const int32_t row = parameterIndex(id.id);
    return row >= 0 && loadInteger(static_cast<uint32_t>(row)) != 0;
}

uint64_t Component__WarningMemory::readData() const
{
    const int32_t row = parameterIndex(param::read_data.id);
    return row >= 0 ? loadInteger(static_cast<uint32_t>(row)) : 0;
}

const std::string& Component__WarningMemory::warning() const
{
    static const std::string none;
    const int32_t row = parameterIndex(param::warning.id);
    return row >= 0 ? loadText(static_cast<uint32_t>(row)) : none;
}

pv::Tx_Result Component__WarningMemory::answerRead(const pv::ReadTransaction& transaction) const
{
    if (flag(param::abort_on_reads))
        return pv::Tx_Result(pv::Tx_Result::ABORT);
    // The value's 8 little-endian bytes, then zeros, from the byte at address modulo 8. Narrower and
    // wider accesses take their lane; an 8-byte one is as wide as the value, so its lane is shifted here.
    const unsigned lane = static_cast<unsigned>(transaction.getAddress() & 7);
    if (transaction.getWidth() == 3)
        return transaction.setData64(readData() >> (8 * lane));
    return transaction.setData64(readData());
}

pv::Tx_Result Component__WarningMemory::read(pv::ReadTransaction transaction)
{
    if (flag(param::warn_on_reads))
        messagef(Warning, kReadWarning, warning().c_str(), accessBytes(transaction),
                 static_cast<unsigned long long>(transaction.getAddress()),
                 flag(param::abort_on_reads) ? kReadAborting : "");
    return answerRead(transaction);
}

pv::Tx_Result Component__WarningMemory::write(pv::WriteTransaction transaction)
{
    const bool abort = flag(param::abort_on_writes);
    if (flag(param::warn_on_writes))
        messagef(Warning, kWriteWarning, warning().c_str(), accessBytes(transaction),
                 static_cast<unsigned long long>(writtenValue(transaction)),
                 static_cast<unsigned long long>(transaction.getAddress()), abort ? kWriteAborting : kWriteIgnoring);
    return pv::Tx_Result(abort ? pv::Tx_Result::ABORT : pv::Tx_Result::OK);
}

pv::Tx_Result Component__WarningMemory::debugRead(pv::ReadTransaction transaction)
{
    return answerRead(transaction);
}

pv::Tx_Result Component__WarningMemory::debugWrite(pv::WriteTransaction)
{
    return pv::Tx_Result(flag(param::abort_on_writes) ? pv::Tx_Result::ABORT : pv::Tx_Result::OK);
}

} // namespace IoT_Halvane_48_NMS
