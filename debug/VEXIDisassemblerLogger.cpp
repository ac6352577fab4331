#include "debug/VEXIDisassemblerLogger.h"

#include "debug/VEXILogger.h"
#include "debug/VEXIWrapperCall.h"

#include <cstdio>

namespace VEXI2Logger {

namespace {

using W = VEXI2LoggerXmlGenRun;
constexpr auto kDisassembler = VEXIDetailKind::disassembler;
constexpr const char* kObtainName = "VEXI.CAInterface.ObtainInterface";

std::string invalidText(const char* prefix, uint32_t value, bool lineEnd)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return std::string(prefix) + text + (lineEnd ? "\n" : "");
}

} // namespace

std::string VEXIDisassemblerLogger::typeText(uint32_t value)
{
    static const char* const names[] = {"VEXI_DISASSEMBLER_TYPE_STANDARD", "VEXI_DISASSEMBLER_TYPE_STANDARD",
                                        "VEXI_DISASSEMBLER_TYPE_SOURCELEVEL", "VEXI_DISASSEMBLER_TYPE_INTERPRETER"};
    return value < 4 ? names[value] : invalidText("Invalid disassembler type: 0x", value, true);
}

std::string VEXIDisassemblerLogger::statusText(uint32_t value)
{
    static const char* const names[] = {"VEXI_DISASSEMBLER_STATUS_OK", "VEXI_DISASSEMBLER_STATUS_NO_INSTRUCTION",
                                        "VEXI_DISASSEMBLER_STATUS_ILLEGAL_ADDRESS", "VEXI_DISASSEMBLER_STATUS_ERROR"};
    return value < 4 ? names[value] : invalidText("Invalid disassembler status value: 0x", value, true);
}

std::string VEXIDisassemblerLogger::instructionTypeText(uint32_t value)
{
    static const char* const names[] = {"VEXI_DISASSEMBLER_INSTRUCTION_TYPE_NOCALL",
                                        "VEXI_DISASSEMBLER_INSTRUCTION_TYPE_CALL"};
    return value < 2 ? names[value] : invalidText("Invalid disassembler instruction type: 0x", value, false);
}

VEXIDisassemblerLogger::VEXIDisassemblerLogger(eslapi::VEXIDisassembler* target, VEXILogger* logger)
    : target_(target), logger_(logger)
{
}

VEXIDisassemblerLogger::~VEXIDisassemblerLogger() = default;

eslapi::CAInterface* VEXIDisassemblerLogger::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                             eslapi::if_rev_t* actualRev)
{
    auto values = [&](W& w) {
        w.writeCString("ifName", ifName);
        w.writeUnsigned("minRev", minRev);
        w.writeUnsignedPtr("actualRev", actualRev);
    };
    return wrappedCall(
        *logger_, kObtainName, reinterpret_cast<uintptr_t>(target_), kDisassembler, 10, false, values,
        [&]() { return target_->ObtainInterface(ifName, minRev, actualRev); },
        [&](W& w, eslapi::CAInterface*) { values(w); });
}

eslapi::VEXIDisassemblerType_t VEXIDisassemblerLogger::GetType()
{
    return wrappedCall(
        *logger_, "VEXIDisassembler.GetType", reinterpret_cast<uintptr_t>(target_), kDisassembler, 0, false,
        [](W&) {}, [&]() { return target_->GetType(); },
        [&](W& w, eslapi::VEXIDisassemblerType_t result) { w.writeString("return", typeText(result)); });
}

uint32_t VEXIDisassemblerLogger::GetModeCount()
{
    return wrappedCall(
        *logger_, "VEXIDisassembler.GetModeCount", reinterpret_cast<uintptr_t>(target_), kDisassembler, 1, false,
        [](W&) {}, [&]() { return target_->GetModeCount(); },
        [&](W& w, uint32_t result) { w.writeUnsigned("return", result); });
}

void VEXIDisassemblerLogger::GetModeNames(eslapi::VEXIDisassemblerCB* callback)
{
    wrappedCall(
        *logger_, "VEXIDisassembler.GetModeNames", reinterpret_cast<uintptr_t>(target_), kDisassembler, 2, false,
        [&](W& w) { w.writePointer("callback", reinterpret_cast<uintptr_t>(callback)); },
        [&]() {
            client_ = callback;
            target_->GetModeNames(static_cast<eslapi::VEXIDisassemblerCB*>(this));
            return 0;
        },
        [&](W& w, int) { w.writePointer("callback[out]", reinterpret_cast<uintptr_t>(callback)); });
}

uint32_t VEXIDisassemblerLogger::GetCurrentMode()
{
    return wrappedCall(
        *logger_, "VEXIDisassembler.GetCurrentMode", reinterpret_cast<uintptr_t>(target_), kDisassembler, 3,
        false, [](W&) {}, [&]() { return target_->GetCurrentMode(); },
        [&](W& w, uint32_t result) { w.writeUnsigned("return", result); });
}

eslapi::VEXIDisassemblerStatus_t
VEXIDisassemblerLogger::GetSourceReferenceForAddress(eslapi::VEXIDisassemblerCB* callback,
                                                     const eslapi::VEXILocation_t& address)
{
    return wrappedCall(
        *logger_, "VEXIDisassembler.GetSourceReferenceForAddress", reinterpret_cast<uintptr_t>(target_),
        kDisassembler, 5, false,
        [&](W& w) {
            w.writePointer("callback", reinterpret_cast<uintptr_t>(callback));
            w.writeLocation("address", address);
        },
        [&]() {
            client_ = callback;
            return target_->GetSourceReferenceForAddress(static_cast<eslapi::VEXIDisassemblerCB*>(this), address);
        },
        [&](W& w, eslapi::VEXIDisassemblerStatus_t result) {
            w.writePointer("callback[in]", reinterpret_cast<uintptr_t>(callback));
            w.writeLocation("address[out]", address);
            w.writeString("return", statusText(result));
        });
}

eslapi::VEXIDisassemblerStatus_t VEXIDisassemblerLogger::GetAddressForSourceReference(const char* sourceFile,
                                                                                      uint32_t sourceLine,
                                                                                      eslapi::VEXILocation_t& address)
{
    return wrappedCall(
        *logger_, "VEXIDisassembler.GetAddressForSourceReference", reinterpret_cast<uintptr_t>(target_),
        kDisassembler, 6, false,
        [&](W& w) {
            w.writeCString("sourceFile", sourceFile);
            w.writeUnsigned("sourceLine", sourceLine);
            w.writeLocation("address", address);
        },
        [&]() { return target_->GetAddressForSourceReference(sourceFile, sourceLine, address); },
        [&](W& w, eslapi::VEXIDisassemblerStatus_t result) {
            w.writeCString("sourceFile[in]", sourceFile);
            w.writeUnsigned("sourceLine[in]", sourceLine);
            w.writeLocation("address[out]", address);
            w.writeString("return", statusText(result));
        });
}

eslapi::VEXIDisassemblerStatus_t VEXIDisassemblerLogger::GetDisassembly(eslapi::VEXIDisassemblerCB* callback,
                                                                        const eslapi::VEXILocation_t& address,
                                                                        eslapi::VEXILocation_t& nextAddr,
                                                                        uint32_t mode, uint32_t desiredCount)
{
    return wrappedCall(
        *logger_, "VEXIDisassembler.GetDisassembly", reinterpret_cast<uintptr_t>(target_), kDisassembler, 4, true,
        [&](W& w) {
            w.writePointer("callback", reinterpret_cast<uintptr_t>(callback));
            w.writeLocation("address", address);
            w.writeLocation("nextAddr", nextAddr);
            w.writeUnsigned("mode", mode);
            w.writeUnsigned("desiredCount", desiredCount);
        },
        [&]() {
            client_ = callback;
            return target_->GetDisassembly(static_cast<eslapi::VEXIDisassemblerCB*>(this), address, nextAddr, mode,
                                           desiredCount);
        },
        [&](W& w, eslapi::VEXIDisassemblerStatus_t result) {
            w.writePointer("callback[in]", reinterpret_cast<uintptr_t>(callback));
            w.writeLocation("address[in]", address);
            w.writeLocation("nextAddr[out]", nextAddr);
            w.writeUnsigned("mode[in]", mode);
            w.writeUnsigned("desiredCount[in]", desiredCount);
            w.writeString("return", statusText(result));
        });
}

eslapi::VEXIDisassemblerStatus_t
VEXIDisassemblerLogger::GetInstructionType(const eslapi::VEXILocation_t& address,
                                           eslapi::VEXIDisassemblerInstructionType_t& insn_type)
{
    return wrappedCall(
        *logger_, "VEXIDisassembler.GetInstructionType", reinterpret_cast<uintptr_t>(target_), kDisassembler, 11,
        false,
        [&](W& w) {
            w.writeLocation("address", address);
            w.writeString("insn_type", instructionTypeText(insn_type));
        },
        [&]() { return target_->GetInstructionType(address, insn_type); },
        [&](W& w, eslapi::VEXIDisassemblerStatus_t result) {
            w.writeLocation("address[in]", address);
            w.writeString("insn_type[out]", instructionTypeText(insn_type));
            w.writeString("return", statusText(result));
        });
}

// Answers that arrive before any request has named a receiver are logged and dropped.
void VEXIDisassemblerLogger::ReceiveModeName(uint32_t mode, const char* modename)
{
    wrappedCall(
        *logger_, "VEXIDisassemblerCB.ReceiveModeName", reinterpret_cast<uintptr_t>(target_), kDisassembler, 7,
        false,
        [&](W& w) {
            w.writeUnsigned("mode", mode);
            w.writeCString("modename", modename);
        },
        [&]() {
            if (client_ != nullptr)
                client_->ReceiveModeName(mode, modename);
            return 0;
        },
        [&](W& w, int) {
            w.writeUnsigned("mode[in]", mode);
            w.writeCString("modename[out]", modename);
        });
}

void VEXIDisassemblerLogger::ReceiveSourceReference(const eslapi::VEXILocation_t& addr, const char* sourceFile,
                                                    uint32_t sourceLine)
{
    wrappedCall(
        *logger_, "VEXIDisassemblerCB.ReceiveSourceReference", reinterpret_cast<uintptr_t>(target_),
        kDisassembler, 8, false,
        [&](W& w) {
            w.writeLocation("addr", addr);
            w.writeCString("sourceFile", sourceFile);
            w.writeUnsigned("sourceLine", sourceLine);
        },
        [&]() {
            if (client_ != nullptr)
                client_->ReceiveSourceReference(addr, sourceFile, sourceLine);
            return 0;
        },
        [&](W& w, int) {
            w.writeLocation("addr[in]", addr);
            w.writeCString("sourceFile[out]", sourceFile);
            w.writeUnsigned("sourceLine[in]", sourceLine);
        });
}

void VEXIDisassemblerLogger::ReceiveDisassembly(const eslapi::VEXILocation_t& addr, const char* opcodes,
                                                const char* disassembly)
{
    wrappedCall(
        *logger_, "VEXIDisassemblerCB.ReceiveDisassembly", reinterpret_cast<uintptr_t>(target_), kDisassembler, 9,
        true,
        [&](W& w) {
            w.writeLocation("addr", addr);
            w.writeCString("opcodes", opcodes);
            w.writeCString("disassembly", disassembly);
        },
        [&]() {
            if (client_ != nullptr)
                client_->ReceiveDisassembly(addr, opcodes, disassembly);
            return 0;
        },
        [&](W& w, int) {
            w.writeLocation("addr[in]", addr);
            w.writeCString("opcodes[out]", opcodes);
            w.writeCString("disassembly[out]", disassembly);
        });
}

void VEXIDisassemblerLogger::setOperationLogging(unsigned id, bool on)
{
    logger_->setDisassemblerDetail(id, on);
}

void VEXIDisassemblerLogger::setAllOperationLogging(bool on)
{
    for (unsigned id = 0; id < VEXILogger::kDisassemblerIds; ++id)
        logger_->setDisassemblerDetail(id, on);
}

} // namespace VEXI2Logger
