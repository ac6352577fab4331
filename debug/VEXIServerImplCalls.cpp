// The target and disassembler calls the server serves.
#include "debug/VEXIServerImpl.h"

#include "debug/VEXIServerImplDetail.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace eslapi {

namespace {

// The error line of a data call that is answered with its status alone.
void dataCallError(const char* text, int error)
{
    errno = error;
    std::perror(text);
}

constexpr char kNoDataBuffer[] = "VEXIServer::handleRequest: cannot allocate data buffer";

template <class Invoke> void answerWords(WireBuffer& out, uint32_t desired, Invoke invoke)
{
    std::vector<uint32_t> words;
    if (!allocate(words, desired)) {
        M::writeU32(out, 0);
        M::writeU32(out, VEXI_STATUS_InsufficientResources);
        return;
    }
    uint32_t actual = 0;
    uint32_t status = invoke(words.data(), &actual);
    actual = std::min(actual, desired);
    M::writeU32(out, actual);
    for (uint32_t i = 0; i < actual; ++i)
        M::writeU32(out, words[i]);
    M::writeU32(out, status);
}

void readTextOf(WireReader& in, std::string& text, uint32_t maxConsume)
{
    text.clear();
    for (uint32_t i = 0; i < maxConsume; ++i) {
        const uint8_t* byte = in.take(1);
        if (byte == nullptr || *byte == 0)
            return;
        text.push_back(static_cast<char>(*byte));
    }
}

} // namespace

void VEXIServerImpl::dispatchTarget(Call& call)
{
    WireReader& in = call.in;
    WireBuffer& out = call.out;
    const VEXIMarshaller& m = call.m;
    const uint32_t version = m.getPeerVersion();
    const uint32_t id = call.id;

    // Answered by the server itself.
    switch (id) {
    case 4: {
        uint8_t flags[VEXI_CALLBACK_ENABLE_COUNT] = {};
        M::readRaw(in, flags, version == VEXI_PEER_2_0 ? 14 : 16);
        if (call.failed())
            return;
        addCallbackProxy(call.channel, flags);
        call.status(targetRegistered_ ? VEXI_STATUS_OK : VEXI_STATUS_CmdNotSupported);
        return;
    }
    case 5:
        removeChannel(call.channel);
        call.status(0);
        return;
    case 6:
        return bypassCall(call);
    case 104:
    case 106: {
        uint32_t a = 0, b = 0;
        M::readU32(in, a);
        M::readU32(in, b);
        M::writeU32(out, 0);
        call.status(VEXI_STATUS_CmdNotSupported);
        return;
    }
    case 105: {
        uint32_t a = 0, n = 0;
        M::readU32(in, a);
        M::readU32(in, n);
        in.take(size_t(n) * 4);
        call.status(VEXI_STATUS_CmdNotSupported);
        return;
    }
    case 107: {
        uint32_t value = 0;
        M::readU32(in, value);
        if (call.failed())
            return;
        if (value == 0xFFFFFFFF) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                consoleInputFlag_ = true;
            }
            consoleInput_.notify_all();
            if (host_ != nullptr)
                host_->wakeWaiting();
            call.status(0);
        } else {
            call.status(VEXI_STATUS_CmdNotSupported);
        }
        return;
    }
    case 108:
    case 109: {
        uint64_t a = 0, b = 0;
        m.readAddressWord(in, a);
        m.readAddressWord(in, b);
        call.status(VEXI_STATUS_CmdNotSupported);
        return;
    }
    case 112: {
        uint32_t n = 0;
        std::string text;
        M::readU32(in, n);
        readTextOf(in, text, n);
        call.status(VEXI_STATUS_CmdNotSupported);
        return;
    }
    case 129:
        M::writeU8(out, 1);
        M::writeU32(out, 0);
        return;
    default:
        break;
    }

    // Wrapper calls.
    if (id == 0 || id == 1 || id == 111) {
        uint32_t flag = 1;
        std::string name;
        if (id == 1) {
            uint16_t wire = 0;
            M::readU16(in, wire);
            flag = wire;
        } else if (id == 111) {
            uint32_t n = 0;
            M::readU32(in, n);
            readTextOf(in, name, n);
        }
        if (call.failed())
            return;
        uint32_t status = call.refused ? VEXI_STATUS_TargetBusy : VEXI_STATUS_CmdNotSupported;
        if (wrapper_ != nullptr && !call.refused) {
            std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
            status = id == 0 ? wrapper_->addReference(&flag)
                             : id == 1 ? wrapper_->release(&flag) : wrapper_->setApplication(name.c_str());
        }
        if (id != 111)
            M::writeU16(out, static_cast<uint16_t>(flag));
        call.status(status);
        return;
    }

    // Read every request field first: a call that ends inside them closes the channel untouched.
    uint32_t a = 0, b = 0, c = 0, d = 0;
    uint8_t u8a = 0, u8b = 0;
    VEXIAddrComplete_t address;
    VEXILocation_t location;
    VEXIBptRequest_t bpt;
    std::string text1, text2;
    const uint8_t* data = nullptr;
    std::vector<VEXIRegValue_t> regs;
    std::vector<VEXIParameterValue_t> values;
    bool noRoom = false;
    switch (id) {
    case 3: case 9: case 13: case 16: case 98: case 138: case 144:
        M::readU32(in, a);
        break;
    case 7: case 10: case 11: case 12: case 19: case 20: case 21: case 22: case 26: case 27: case 110: case 142:
        M::readU32(in, a);
        M::readU32(in, b);
        break;
    case 23: case 28: case 29:
        M::readU32(in, a);
        M::readU32(in, b);
        M::readU32(in, c);
        break;
    case 8:
        initVexiDescriptorRecord(bpt, VEXIAddrComplete_t(), 0, VEXI_BPT_PROGRAM, "", 0, 0, 0, 0, 0);
        m.read(in, bpt);
        break;
    case 15:
        M::readU32(in, a);
        M::readU8(in, u8a);
        M::readU8(in, u8b);
        break;
    case 24: {
        m.read(in, address);
        M::readU32(in, a);
        M::readU32(in, b);
        const uint64_t bytes = uint64_t(a) * b;
        if (!call.failed()) {
            if (bytes > in.remaining())
                in.failed = true;
            else
                data = in.take(static_cast<size_t>(bytes));
        }
        if (version >= VEXI_PEER_6_0)
            M::readU8(in, u8a);
        else {
            M::readU32(in, c);
            u8a = c != 0;
        }
        break;
    }
    case 25:
        m.read(in, address);
        M::readU32(in, a);
        M::readU32(in, b);
        if (version >= VEXI_PEER_6_0)
            M::readU8(in, u8a);
        else {
            M::readU32(in, c);
            u8a = c != 0;
        }
        break;
    case 30:
    case 31: {
        M::readU32(in, a);
        // Each value takes at least 20 bytes on the wire.
        if (!call.failed() && a > in.remaining() / 20) {
            in.failed = true;
            break;
        }
        regs.assign(a, VEXIRegValue_t());
        for (auto& reg : regs)
            m.read(in, reg);
        if (id == 30) {
            M::readU32(in, c);
            u8a = static_cast<uint8_t>(c);
        } else {
            M::readU8(in, u8a);
        }
        break;
    }
    case 99:
        m.read(in, location);
        M::readU32(in, a);
        M::readU32(in, c);
        break;
    case 100:
        m.read(in, location);
        M::readU32(in, a);
        break; // the lines follow; read once the line size is known
    case 102:
        M::readU32(in, a);
        M::readU32(in, b);
        break;
    case 103:
        M::readU32(in, a);
        if (call.failed())
            break;
        if (!allocate(values, a)) {
            noRoom = true;
            break;
        }
        for (auto& value : values)
            m.read(in, value);
        break;
    case 114:
        M::readU8(in, u8a);
        break;
    case 117: case 118:
        m.read(in, address);
        break;
    case 139:
        M::readU32(in, a);
        M::readU32(in, b);
        M::readU32(in, c);
        M::readU32(in, d);
        break;
    case 140:
        M::readCountedText(in, text1);
        M::readU8(in, u8a);
        M::readU8(in, u8b);
        M::readCountedText(in, text2);
        break;
    case 141: case 143:
        M::readCountedText(in, text1);
        break;
    default:
        break;
    }
    if (call.failed())
        return;
    if (id == 144) {
        if (!allocate(values, a)) {
            noRoom = true;
        } else if (version >= 0x70002) {
            if (a > in.remaining() / 8) {
                in.failed = true;
                return;
            }
            for (auto& value : values) {
                M::readU32(in, value.parameterID);
                uint32_t type = value.dataType;
                m.readU32From(in, VEXI_PEER_6_0, type);
                value.dataType = static_cast<VEXIParameterType_t>(type);
            }
            if (call.failed())
                return;
        }
    }

    if (target_ == nullptr) {
        // A target call on the broker channel: nothing to call.
        call.status(VEXI_STATUS_CmdNotSupported);
        return;
    }

    std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
    VEXI* t = call.target;
    switch (id) {
    case 2: {
        VEXITargetFeatures_t features;
        uint32_t status = t->VEXIXfaceGetFeatures(&features);
        m.write(out, features);
        call.status(status);
        return;
    }
    case 3: {
        std::vector<char> buffer;
        if (!allocate(buffer, uint64_t(a) + 1)) {
            M::writeU32(out, 0);
            M::writeU8(out, 0);
            call.status(VEXI_STATUS_InsufficientResources);
            return;
        }
        uint32_t actual = 0;
        uint32_t status = t->VEXIXfaceGetError(a, &actual, buffer.data());
        uint32_t n = status == 0 ? std::min(actual, a) : 0;
        std::string message(buffer.data(), std::min<size_t>(n, std::strlen(buffer.data())));
        M::writeU32(out, n);
        M::writeBoundedText(out, message.c_str(), n);
        call.status(status);
        return;
    }
    case 7:
        return answerList<VEXIBptDescription_t>(*this, in, out, m, b, [&](VEXIBptDescription_t* r, uint32_t* n) {
            return t->VEXIBptGetList(a, b, n, r);
        });
    case 8: {
        uint32_t bptId = 0;
        uint32_t status = t->VEXIBptSet(&bpt, &bptId);
        M::writeU32(out, bptId);
        call.status(status);
        return;
    }
    case 9:
        return call.status(t->VEXIBptClear(a));
    case 10:
        return call.status(t->VEXIBptConfigure(a, static_cast<VEXIBptConfigure_t>(b)));
    case 11:
        return answerList<VEXIExecMode_t>(*this, in, out, m, b, [&](VEXIExecMode_t* r, uint32_t* n) {
            return t->VEXIExecGetModes(a, b, n, r);
        });
    case 12:
        return answerList<VEXIResetLevel_t>(*this, in, out, m, b, [&](VEXIResetLevel_t* r, uint32_t* n) {
            return t->VEXIExecGetResetLevels(a, b, n, r);
        });
    case 13:
        return call.status(t->VEXIExecSetMode(a));
    case 14: {
        uint32_t mode = 0;
        uint32_t status = t->VEXIExecGetMode(&mode);
        M::writeU32(out, mode);
        return call.status(status);
    }
    case 15:
        return call.status(t->VEXIExecSingleStep(a, u8a != 0, u8b != 0));
    case 16:
        return call.status(t->VEXIExecReset(a));
    case 17:
        return call.status(t->VEXIExecContinue());
    case 18:
        return call.status(t->VEXIExecStop());
    case 19:
        return answerList<VEXIExceptionInfo_t>(*this, in, out, m, b, [&](VEXIExceptionInfo_t* r, uint32_t* n) {
            return t->VEXIExecGetExceptions(a, b, n, r);
        });
    case 20:
        return call.status(t->VEXIExecAssertException(a, static_cast<VEXIExceptionAction_t>(b)));
    case 21:
        return answerList<VEXIPipeStageInfo_t>(*this, in, out, m, b, [&](VEXIPipeStageInfo_t* r, uint32_t* n) {
            return t->VEXIExecGetPipeStages(a, b, n, r);
        });
    case 22:
        return answerList<VEXIMemSpaceInfo_t>(*this, in, out, m, b, [&](VEXIMemSpaceInfo_t* r, uint32_t* n) {
            return t->VEXIMemGetSpaces(a, b, n, r);
        });
    case 23:
        return answerList<VEXIMemBlockInfo_t>(*this, in, out, m, c, [&](VEXIMemBlockInfo_t* r, uint32_t* n) {
            return t->VEXIMemGetBlocks(a, b, c, n, r);
        });
    case 24: {
        uint32_t written = 0;
        uint32_t status = t->VEXIMemWrite(address, a, b, data, &written, u8a);
        M::writeU32(out, written);
        return call.status(status);
    }
    case 25: {
        std::vector<uint8_t> buffer;
        if (!allocate(buffer, uint64_t(a) * b)) {
            dataCallError(kNoDataBuffer, ENOMEM);
            M::writeU32(out, 0);
            return call.status(VEXI_STATUS_InsufficientResources);
        }
        uint32_t actual = 0;
        uint32_t status = t->VEXIMemRead(address, a, b, buffer.data(), &actual, u8a);
        actual = std::min(actual, a);
        M::writeU32(out, actual);
        M::writeRaw(out, buffer.data(), size_t(actual) * b);
        return call.status(status);
    }
    case 26:
        return answerWords(out, b, [&](uint32_t* w, uint32_t* n) { return t->VEXIMemGetOverlays(a, b, n, w); });
    case 27:
        return answerList<VEXIRegGroup_t>(
            *this, in, out, m, b,
            [&](VEXIRegGroup_t* r, uint32_t* n) { return t->VEXIRegGetGroups(a, b, n, r); }, true);
    case 28:
        return answerList<VEXIRegisterInfo_t>(
            *this, in, out, m, c,
            [&](VEXIRegisterInfo_t* r, uint32_t* n) { return t->VEXIRegGetMap(a, b, c, n, r); }, true);
    case 29:
        return answerWords(out, c,
                           [&](uint32_t* w, uint32_t* n) { return t->VEXIRegGetCompound(a, b, c, n, w); });
    case 30: {
        uint32_t written = 0;
        uint32_t status = t->VEXIRegWrite(a, regs.data(), &written, u8a);
        M::writeU32(out, written);
        return call.status(status);
    }
    case 31: {
        uint32_t got = 0;
        uint32_t status = t->VEXIRegRead(a, regs.data(), &got, u8a);
        got = std::min(got, a);
        M::writeU32(out, got);
        for (uint32_t i = 0; i < got; ++i)
            m.write(out, regs[i]);
        return call.status(status);
    }
    case 98: {
        VEXICacheInfo_t info;
        uint32_t status = t->VEXIGetCacheInfo(a, &info);
        m.write(out, info);
        return call.status(status);
    }
    case 99:
    case 100: {
        VEXICacheInfo_t info;
        uint32_t status = t->VEXIGetCacheInfo(location.spaceId, &info);
        if (status != 0) {
            dataCallError("VEXIServer::handleRequest: cannot get cache len size", EINVAL);
            M::writeU32(out, 0);
            return call.status(status);
        }
        const uint64_t lineSize = info.cacheLineSize;
        std::vector<uint8_t> lines;
        std::vector<uint64_t> tags;
        std::vector<uint8_t> dirty, valid;
        if (!allocate(lines, uint64_t(a) * lineSize) || !allocate(tags, a) || !allocate(dirty, a) ||
            !allocate(valid, a)) {
            dataCallError(kNoDataBuffer, ENOMEM);
            M::writeU32(out, 0);
            return call.status(VEXI_STATUS_InsufficientResources);
        }
        std::vector<bool> unused;
        std::unique_ptr<bool[]> dirtyFlags(new bool[a ? a : 1]()), validFlags(new bool[a ? a : 1]());
        uint32_t done = 0;
        if (id == 99) {
            status = t->VEXICacheRead(location, a, lines.data(), tags.data(), dirtyFlags.get(), validFlags.get(),
                                      &done, c != 0);
            done = std::min(done, a);
            M::writeU32(out, done);
            M::writeRaw(out, lines.data(), size_t(done * lineSize));
            for (uint32_t i = 0; i < done; ++i) {
                M::writeU8(out, static_cast<uint8_t>(tags[i]));
                M::writeBool(out, dirtyFlags[i]);
                M::writeBool(out, validFlags[i]);
            }
            return call.status(status);
        }
        M::readRaw(in, lines.data(), size_t(a * lineSize));
        for (uint32_t i = 0; i < a; ++i) {
            uint8_t tag = 0;
            M::readU8(in, tag);
            tags[i] = tag;
            M::readBool(in, dirtyFlags[i]);
            M::readBool(in, validFlags[i]);
        }
        M::readU32(in, c);
        if (call.failed())
            return;
        status = t->VEXICacheWrite(location, a, lines.data(), tags.data(), dirtyFlags.get(), validFlags.get(), &done,
                                   c != 0);
        M::writeU32(out, done);
        return call.status(status);
    }
    case 102:
        return answerList<VEXIParameterInfo_t>(*this, in, out, m, b, [&](VEXIParameterInfo_t* r, uint32_t* n) {
            return t->VEXIGetParameters(a, b, n, r);
        });
    case 103: {
        VEXIFactoryErrorMessage_t error;
        error.errorCode = 0;
        error.erroneousParameterId = 0xFFFFFFFF;
        error.message[0] = 0;
        uint32_t status = noRoom ? uint32_t(VEXI_STATUS_InsufficientResources)
                                 : uint32_t(t->VEXISetParameters(a, values.data(), &error));
        m.write(out, error);
        return call.status(status);
    }
    case 110:
        return answerList<VEXIPipeStageField_t>(*this, in, out, m, b, [&](VEXIPipeStageField_t* r, uint32_t* n) {
            return t->VEXIExecGetPipeStageFields(a, b, n, r);
        });
    case 113: {
        uint64_t count = 0;
        uint32_t status = t->VEXIGetInstructionCount(count);
        m.writeAddressWord(out, count);
        return call.status(status);
    }
    case 114: {
        uint64_t count = 0;
        uint32_t status = t->VEXIGetCycleCount(count, u8a != 0);
        m.writeAddressWord(out, count);
        return call.status(status);
    }
    case 115:
        m.writeAddressWord(out, t->VEXIGetPC());
        return;
    case 116: {
        bool isVirtual = false;
        uint64_t pc = t->VEXIGetPC(&isVirtual);
        M::writeBool(out, isVirtual);
        m.writeAddressWord(out, pc);
        return;
    }
    case 117:
        m.write(out, t->VEXIVirtualToPhysical(address));
        return;
    case 118:
        m.write(out, t->VEXIPhysicalToVirtual(address));
        return;
    case 138: {
        VEXIBptRequest_t request;
        initVexiDescriptorRecord(request, VEXIAddrComplete_t(), 0, VEXI_BPT_PROGRAM, "", 0, 0, 0, 0, 0);
        uint32_t status = t->VEXIBptRead(a, &request);
        m.write(out, request);
        return call.status(status);
    }
    case 139: {
        std::vector<char> names, params;
        if (!allocate(names, uint64_t(b) * c) || !allocate(params, uint64_t(b) * d) ||
            !sizeFits(uint64_t(b), uint64_t(c) + d)) {
            M::writeU32(out, 0);
            return call.status(VEXI_STATUS_InsufficientResources);
        }
        uint32_t actual = 0;
        uint32_t status = t->VEXIExecGetLoadedApplications(a, b, &actual, names.data(), c, params.data(), d);
        actual = std::min(actual, b);
        M::writeU32(out, actual);
        M::writeRaw(out, names.data(), size_t(actual) * c);
        M::writeRaw(out, params.data(), size_t(actual) * d);
        return call.status(status);
    }
    case 140:
        // The wire always carries a parameters text: an empty one is no parameters.
        return call.status(
            t->VEXIExecLoadApplication(text1.c_str(), u8a != 0, u8b != 0, text2.empty() ? nullptr : text2.c_str()));
    case 141:
        return call.status(t->VEXIExecUnloadApplication(text1.c_str()));
    case 142: {
        std::vector<uint64_t> pcs;
        if (!allocate(pcs, b)) {
            M::writeU32(out, 0);
            return call.status(VEXI_STATUS_InsufficientResources);
        }
        uint32_t actual = 0;
        uint32_t status = t->VEXIGetCommitedPCs(a, b, &actual, pcs.data());
        actual = std::min(actual, b);
        M::writeU32(out, actual);
        for (uint32_t i = 0; i < actual; ++i)
            m.writeAddressWord(out, pcs[i]);
        return call.status(status);
    }
    case 143: {
        VEXIParameterInfo_t info;
        uint32_t status = t->VEXIGetParameterInfo(text1.c_str(), &info);
        m.write(out, info);
        return call.status(status);
    }
    case 144: {
        if (noRoom) {
            M::writeU32(out, 0);
            return call.status(VEXI_STATUS_InsufficientResources);
        }
        uint32_t actual = 0;
        uint32_t status = t->VEXIGetParameterValues(a, &actual, values.data());
        actual = std::min(actual, a);
        M::writeU32(out, actual);
        for (uint32_t i = 0; i < actual; ++i)
            m.write(out, values[i]);
        return call.status(status);
    }
    case 145: {
        VEXITargetInfo_t info;
        uint32_t status = t->VEXIGetTargetInfo(&info);
        m.write(out, info);
        return call.status(status);
    }
    default:
        call.status(VEXI_STATUS_UnknownCommand);
        return;
    }
}

void VEXIServerImpl::dispatchDisassembler(Call& call)
{
    WireReader& in = call.in;
    WireBuffer& out = call.out;
    const VEXIMarshaller& m = call.m;
    const bool newStatus = m.getPeerVersion() >= VEXI_PEER_7_0;
    VEXILocation_t address;
    uint32_t mode = 0, desired = 0, line = 0;
    std::string file;
    switch (call.id) {
    case 156: case 159:
        m.read(in, address);
        break;
    case 157:
        M::readCountedText(in, file);
        M::readU32(in, line);
        break;
    case 158:
        m.read(in, address);
        M::readU32(in, mode);
        M::readU32(in, desired);
        break;
    default:
        break;
    }
    if (call.failed())
        return;
    VEXIDisassembler* disassembler = call.refused ? nullptr : getDisassembler();
    std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
    VEXIServerDisassemblerCB collector;
    switch (call.id) {
    case 152:
        if (newStatus)
            M::writeU32(out, disassembler ? uint32_t(disassembler->GetType()) : 0);
        return;
    case 153:
        M::writeU32(out, disassembler ? disassembler->GetModeCount() : 0xFFFFFFFF);
        return;
    case 154:
        if (disassembler)
            disassembler->GetModeNames(&collector);
        M::writeU32(out, static_cast<uint32_t>(collector.modeNumbers.size()));
        for (size_t i = 0; i < collector.modeNumbers.size(); ++i) {
            M::writeU32(out, collector.modeNumbers[i]);
            M::writeCountedText(out, collector.modeNames[i]);
        }
        return;
    case 155:
        M::writeU32(out, disassembler ? disassembler->GetCurrentMode() : 0xFFFFFFFF);
        return;
    case 156: {
        uint32_t status = disassembler ? uint32_t(disassembler->GetSourceReferenceForAddress(&collector, address))
                                       : uint32_t(VEXI_DISASSEMBLER_STATUS_ERROR);
        m.write(out, collector.sourceLocation);
        M::writeCountedText(out, collector.sourceFile);
        M::writeU32(out, collector.sourceLine);
        if (newStatus)
            M::writeU32(out, status);
        return;
    }
    case 157: {
        VEXILocation_t found;
        uint32_t status = disassembler ? uint32_t(disassembler->GetAddressForSourceReference(file.c_str(), line, found))
                                       : uint32_t(VEXI_DISASSEMBLER_STATUS_ERROR);
        m.write(out, found);
        if (newStatus)
            M::writeU32(out, status);
        return;
    }
    case 158: {
        VEXILocation_t next;
        uint32_t status = disassembler
                              ? uint32_t(disassembler->GetDisassembly(&collector, address, next, mode, desired))
                              : uint32_t(VEXI_DISASSEMBLER_STATUS_ERROR);
        M::writeU32(out, static_cast<uint32_t>(collector.locations.size()));
        for (size_t i = 0; i < collector.locations.size(); ++i) {
            m.write(out, collector.locations[i]);
            M::writeCountedText(out, collector.opcodes[i]);
            M::writeCountedText(out, collector.disassembly[i]);
        }
        m.write(out, next);
        if (newStatus)
            M::writeU32(out, status);
        return;
    }
    case 159: {
        VEXIDisassemblerInstructionType_t type = VEXI_DISASSEMBLER_INSTRUCTION_TYPE_NOCALL;
        uint32_t status = disassembler ? uint32_t(disassembler->GetInstructionType(address, type))
                                       : uint32_t(VEXI_DISASSEMBLER_STATUS_ERROR);
        if (newStatus) {
            M::writeU32(out, type);
            M::writeU32(out, status);
        }
        return;
    }
    default:
        return;
    }
}

} // namespace eslapi
