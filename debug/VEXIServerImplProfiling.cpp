// The profiling calls the server serves.
#include "debug/VEXIServerImpl.h"

#include "debug/VEXIServerImplDetail.h"

#include <algorithm>

namespace eslapi {

namespace {

// The reply of a profiling call that reaches no profiling interface: its counts 0 and the status.
void answerProfilingWithoutCall(WireBuffer& out, uint32_t id, uint32_t version, uint32_t status)
{
    switch (id) {
    case 35:
    case 36:
        M::writeU32(out, 0);
        M::writeU32(out, 0);
        break;
    case 37: case 119: case 120: case 121: case 122: case 123: case 124: case 126: case 127: case 128:
        M::writeU32(out, 0);
        break;
    case 125:
        M::writeU32(out, 0);
        if (version < VEXI_PEER_7_0)
            return;
        break;
    default:
        break;
    }
    M::writeU32(out, status);
}

// Reads count records of a request, each taking at least minWire bytes. False when they cannot
// all be in the payload (the reader fails) or cannot be held (the reader stays good).
template <class T>
bool readRecords(const VEXIMarshaller& m, WireReader& in, uint32_t count, size_t minWire, std::vector<T>& records)
{
    if (in.failed || (minWire > 0 && count > in.remaining() / minWire)) {
        in.failed = true;
        return false;
    }
    if (!allocate(records, count))
        return false;
    for (uint32_t i = 0; i < count && !in.failed; ++i)
        m.read(in, records[i]);
    return !in.failed;
}

} // namespace

void VEXIServerImpl::dispatchProfiling(Call& call)
{
    if (profiling_ != nullptr && !call.refused)
        return callProfiling(call);
    // Without a profiling interface nothing is called; a refused call says busy.
    answerProfilingWithoutCall(call.out, call.id, call.m.getPeerVersion(),
                               call.refused ? VEXI_STATUS_TargetBusy : VEXI_STATUS_CmdNotSupported);
}

void VEXIServerImpl::callProfiling(Call& call)
{
    WireReader& in = call.in;
    WireBuffer& out = call.out;
    const VEXIMarshaller& m = call.m;
    const uint32_t version = m.getPeerVersion();
    const size_t addressWord = m.fourByteAddresses() ? 4 : 8;
    const bool numbered = version >= 0x60001;
    uint32_t a = 0, b = 0, c = 0;
    uint64_t address = 0;
    VEXIAddrComplete_t full;
    std::string name;
    bool held = true;
    std::vector<VEXIProfileSetup_t> setups;
    std::vector<VEXIProfileRegAccess_t> regs;
    std::vector<VEXIProfileMemAccess_t> mems;
    std::vector<uint64_t> values;
    std::vector<VEXIInstructionResult_t> results;
    switch (call.id) {
    case 32:
        M::readU32(in, a);
        M::readU32(in, b);
        held = readRecords(m, in, b, 12 + 2 * addressWord, setups);
        break;
    case 33:
        M::readU32(in, a);
        break;
    case 34:
        M::readU32(in, a);
        M::readU32(in, b);
        M::readU32(in, c);
        break;
    case 35: case 36: case 37:
        M::readU32(in, a);
        M::readU32(in, b);
        break;
    case 119: case 120:
        M::readU32(in, a);
        M::readU32(in, b);
        held = readRecords(m, in, b, version >= VEXI_PEER_6_0 ? 4 + 2 * addressWord : 0, regs);
        break;
    case 121:
        m.read(in, full);
        M::readU32(in, b);
        break;
    case 122:
        m.read(in, full);
        M::readU32(in, b);
        held = readRecords(m, in, b, version >= VEXI_PEER_6_0 ? 8 + 2 * addressWord : 0, mems);
        break;
    case 123:
        m.readAddressWord(in, address);
        M::readU32(in, b);
        break;
    case 124:
        m.readAddressWord(in, address);
        M::readU32(in, b);
        if (!in.failed && b > in.remaining() / addressWord)
            in.failed = true;
        else if ((held = allocate(values, b)))
            for (uint32_t i = 0; i < b; ++i)
                m.readAddressWord(in, values[i]);
        break;
    case 126:
        M::readU32(in, b);
        break;
    case 127: case 128: {
        M::readU32(in, b);
        const size_t perRecord = (numbered ? 4 : 0) + (call.id == 128 ? addressWord : 0);
        if (!in.failed && perRecord > 0 && b > in.remaining() / perRecord)
            in.failed = true;
        else if ((held = allocate(results, b)))
            for (uint32_t i = 0; i < b; ++i) {
                if (numbered)
                    M::readU32(in, results[i].instructionNumber);
                if (call.id == 128)
                    m.readAddressWord(in, results[i].frequency);
            }
        break;
    }
    case 146:
        M::readCountedText(in, name);
        m.readU32From(in, VEXI_PEER_6_0, a);
        break;
    case 147:
        M::readCountedText(in, name);
        break;
    default:
        break;
    }
    if (call.failed())
        return;
    if (!held)
        return answerProfilingWithoutCall(out, call.id, version, VEXI_STATUS_InsufficientResources);

    VEXIProfiling* p = profiling_;
    VEXIProfilingCallbacks* self = static_cast<VEXIProfilingCallbacks*>(this);
    std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
    uint32_t actual = 0, result = 0;
    switch (call.id) {
    case 32:
        return call.status(p->VEXIProfileSetup(a, b, setups.data()));
    case 33:
        return call.status(p->VEXIProfileControl(a));
    case 34:
        return call.status(p->VEXIProfileTraceControl(a, b, c));
    case 35:
    case 36: {
        if (!allocate(values, b))
            return answerProfilingWithoutCall(out, call.id, version, VEXI_STATUS_InsufficientResources);
        uint32_t total = 0;
        const uint32_t status = call.id == 35 ? p->VEXIProfileGetExecution(&total, a, b, &actual, values.data())
                                              : p->VEXIProfileGetMemory(&total, a, b, &actual, values.data());
        actual = std::min(actual, b);
        M::writeU32(out, total);
        M::writeU32(out, actual);
        for (uint32_t i = 0; i < actual; ++i)
            M::writeU64(out, values[i]);
        return call.status(status);
    }
    case 37:
        return answerList<VEXIProfileTraceEntry_t>(*this, in, out, m, b, [&](VEXIProfileTraceEntry_t* e, uint32_t* n) {
            return p->VEXIProfileGetTrace(a, b, n, e);
        });
    case 119: {
        const uint32_t status = p->VEXIProfileGetRegAccesses(a, b, regs.data(), &actual);
        actual = std::min(actual, b);
        M::writeU32(out, actual);
        for (uint32_t i = 0; i < actual; ++i)
            m.write(out, regs[i]);
        return call.status(status);
    }
    case 120: {
        const uint32_t status = p->VEXIProfileSetRegAccesses(a, b, regs.data(), &result);
        M::writeU32(out, result);
        return call.status(status);
    }
    case 121:
        return answerList<VEXIProfileMemAccess_t>(*this, in, out, m, b, [&](VEXIProfileMemAccess_t* r, uint32_t* n) {
            return p->VEXIProfileGetMemAccesses(full, b, r, n);
        });
    case 122: {
        const uint32_t status = p->VEXIProfileSetMemAccesses(full, b, mems.data(), &result);
        M::writeU32(out, result);
        return call.status(status);
    }
    case 123: {
        if (!allocate(values, b))
            return answerProfilingWithoutCall(out, call.id, version, VEXI_STATUS_InsufficientResources);
        const uint32_t status = p->VEXIProfileGetAddrExecutionFrequency(address, b, values.data(), &actual);
        actual = std::min(actual, b);
        M::writeU32(out, actual);
        for (uint32_t i = 0; i < actual; ++i)
            m.writeAddressWord(out, values[i]);
        return call.status(status);
    }
    case 124: {
        const uint32_t status = p->VEXIProfileSetAddrExecutionFrequency(address, b, values.data(), &result);
        M::writeU32(out, result);
        return call.status(status);
    }
    case 125: {
        uint32_t count = 0;
        const uint32_t status = p->VEXIGetNumberOfInstructions(&count);
        M::writeU32(out, count);
        if (version >= VEXI_PEER_7_0)
            call.status(status);
        return;
    }
    case 126:
        return answerList<VEXIInstructionResult_t>(*this, in, out, m, b, [&](VEXIInstructionResult_t* r, uint32_t* n) {
            return p->VEXIProfileInitInstructionResultArray(b, r, n);
        });
    case 127: {
        const uint32_t status = p->VEXIProfileGetInstructionExecutionFrequency(b, results.data(), &actual);
        actual = std::min(actual, b);
        M::writeU32(out, actual);
        for (uint32_t i = 0; i < actual; ++i)
            m.writeAddressWord(out, results[i].frequency);
        return call.status(status);
    }
    case 128: {
        const uint32_t status = p->VEXIProfileSetInstructionExecutionFrequency(b, results.data(), &result);
        M::writeU32(out, result);
        return call.status(status);
    }
    case 146:
        return call.status(p->VEXIRegisterProfileResourceAccess(name.c_str(), a));
    case 147:
        return call.status(p->VEXIUnregisterProfileResourceAccess(name.c_str()));
    case 148: {
        const uint32_t status = p->VEXIProfileRegisterCallBack(self);
        if (status == VEXI_STATUS_OK)
            profilingRegistered_ = true;
        return call.status(status);
    }
    case 149: {
        const uint32_t status = p->VEXIProfileUnregisterCallBack(self);
        if (status == VEXI_STATUS_OK)
            profilingRegistered_ = false;
        return call.status(status);
    }
    default:
        return call.status(VEXI_STATUS_UnknownCommand);
    }
}

} // namespace eslapi
