#include "plugins/murrow/MurrowDiagnostics.h"
#include "plugins/murrow/SemihostPlugin.h"

#include <cstdio>

using murrow::hex;
using murrow::out;

namespace {

// A one-byte field of the record; 0 when the class does not place it inside the record.
uint8_t recordByte(const QTV::v1::EventClass* eventClass, const uint8_t* record, int32_t index)
{
    if (eventClass == nullptr || record == nullptr || index < 0)
        return 0;
    const uint32_t offset = eventClass->GetFieldOffset(uint32_t(index));
    return offset < eventClass->GetRecordSize() ? record[offset] : 0;
}

} // namespace

void semihostEvent(void* userData, const QTV::v1::EventClass* eventClass, const uint8_t* record)
{
    auto* core = static_cast<SemihostCore*>(userData);
    if (core == nullptr || core->released)
        return;
    const bool talk = murrow::semihostLevel > 0;
    if (talk)
        out() << core->name << " has issued a semihost call\n";
    if (core->alreadyIntercepted())
        return;
    eslapi::VEXIReturn_t status = eslapi::VEXI_STATUS_OK;
    const uint64_t number = core->readRegister(core->operationRegister, &status);
    if (status != eslapi::VEXI_STATUS_OK) {
        if (talk)
            out() << "Failed to get the semihost call number\n";
        return;
    }
    if (talk)
        out() << "semihost call was " << uint32_t(number) << "(" << core->owner->callName(uint32_t(number)) << ")\n";
    SemihostAddress block;
    block.address = core->readRegister(core->parameterRegister);

    const bool ns = recordByte(eventClass, record, core->fieldNS) != 0;
    const bool el2 = recordByte(eventClass, record, core->fieldEL2) != 0;
    if (talk)
        out() << "NS: " << (ns ? "true" : "false") << "\n"
              << "EL2: " << (el2 ? "true" : "false") << "\n";
    const char* label;
    if (core->registerSet == SemihostCore::kRegisters64) {
        block.space = el2 ? core->spaceNSHyp : core->spaceGuest;
        label = el2 ? "N:" : "G:";
    } else {
        block.space = ns ? core->spaceNormal : core->spaceSecure;
        label = ns ? "N:" : "S:";
    }
    if (murrow::semihostLevel > 1) {
        out() << "parameter block at " << label << "0x" << hex(block.address) << "\n";
        uint8_t bytes[64];
        core->readMemory(block, sizeof(bytes), bytes);
        for (uint32_t i = 0; i < sizeof(bytes); ++i) {
            char text[4];
            std::snprintf(text, sizeof(text), "%02x ", bytes[i]);
            out() << text;
            if (i % 16 == 15)
                out() << "\n";
        }
    }
    const uint32_t width = recordByte(eventClass, record, core->fieldRegWidth);
    if (talk)
        out() << "Register width: " << width << " bytes\n";

    const bool served = core->owner->handleSVC(core, uint32_t(number), block, width);
    if (talk)
        out() << "semihost has " << (served ? "" : "not ") << "been intercepted\n";
    if (served)
        core->markIntercepted(0);
    if (talk)
        out() << "--------\n";
}
