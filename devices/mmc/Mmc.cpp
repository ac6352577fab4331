#include "devices/mmc/Mmc.h"

#include "devices/kit/ComponentWiring.h"
#include "gen/GeneratedControl.h"
#include "runtime/core/TypedConnector.h"

#include <cstdio>

namespace IoT_Halvane_48_NMS {

namespace {

const char* const kStateNames[] = {"IDLE",    "READY",    "ID",    "STANDBY", "TRANSFER", "DATA",   "RECEIVE",
                                   "PROGRAM", "DISABLED", "BTEST", "SLEEP",   "INACTIVE", "IRQWAIT"};

const char* const kCommandNames[64] = {
    "MMC_GO_IDLE_STATE",
    "MMC_SEND_OP_COND",
    "MMC_ALL_SEND_CID",
    "MMC_SET_RELATIVE_ADDR",
    "MMC_SET_DSR",
    "MMC_SLEEP_AWAKE",
    "MMC_SWITCH",
    "MMC_SELDESL_CARD",
    "MMC_SEND_EXT_CSD",
    "MMC_SEND_CSD",
    "MMC_SEND_CID",
    "MMC_READ_DAT_UNTIL_STOP",
    "MMC_STOP_TRANSMISSION",
    "MMC_SEND_STATUS",
    "MMC_BUSTEST_R",
    "MMC_GO_INACTIVE_STATE",
    "MMC_SET_BLOCKLEN",
    "MMC_READ_SINGLE_BLOCK",
    "MMC_READ_MULTIPLE_BLOCK",
    "MMC_BUSTEST_W",
    "MMC_WRITE_DAT_UNTIL_STOP",
    "MMC_CMD21",
    "MMC_CMD22",
    "MMC_SET_BLOCK_COUNT",
    "MMC_WRITE_BLOCK",
    "MMC_WRITE_MULTIPLE_BLOCK",
    "MMC_PROGRAM_CID",
    "MMC_PROGRAM_CSD",
    "MMC_SET_WRITE_PROT",
    "MMC_CLR_WRITE_PROT",
    "MMC_SEND_WRITE_PROT",
    "MMC_CMD31",
    "MMC_CMD32",
    "MMC_CMD33",
    "MMC_CMD34",
    "MMC_ERASE_GROUP_START",
    "MMC_ERASE_GROUP_END",
    "MMC_CMD37",
    "MMC_ERASE",
    "MMC_FAST_IO",
    "MMC_GO_IRQ_STATE",
    "MMC_CMD41",
    "MMC_LOCK_UNLOCK",
    "MMC_CMD43",
    "MMC_CMD44",
    "MMC_CMD45",
    "MMC_CMD46",
    "MMC_CMD47",
    "MMC_CMD48",
    "MMC_CMD49",
    "MMC_CMD50",
    "MMC_CMD51",
    "MMC_CMD52",
    "MMC_CMD53",
    "MMC_CMD54",
    "MMC_APP_CMD",
    "MMC_GEN_CMD",
    "MMC_CMD57",
    "MMC_CMD58",
    "MMC_CMD59",
    "MMC_CMD60",
    "MMC_CMD61",
    "MMC_CMD62",
    "MMC_CMD63",
};

constexpr uint32_t kPartitionConfigIndex = 179;
const char* const kPartitionConfigName = "PARTITION_CONFIG";
const char* const kUnknownName = "?";

// The debug register table: each row shows one register of the card.
struct CardRegisterRow {
    const char* name;
    uint32_t id;
    uint32_t bits;
    const char* description;
    void* (*field)(Component__MMC::CardRegisters&);
};
using Registers = Component__MMC::CardRegisters;
const CardRegisterRow kCardRegisterRows[] = {
    {"OCR_REG", 0, 32, "Operating Conditions Register", [](Registers& r) -> void* { return &r.ocr; }},
    {"CID_REG0", 4, 32, "Card ID bits 127:96", [](Registers& r) -> void* { return &r.cid[0]; }},
    {"CID_REG1", 5, 32, "Card ID bits 95:64", [](Registers& r) -> void* { return &r.cid[1]; }},
    {"CID_REG2", 6, 32, "Card ID bits 63:32", [](Registers& r) -> void* { return &r.cid[2]; }},
    {"CID_REG3", 7, 32, "Card ID bits 31:0", [](Registers& r) -> void* { return &r.cid[3]; }},
    {"CSD_REG0", 8, 32, "Card Specific Data bits 127:96", [](Registers& r) -> void* { return &r.csd[0]; }},
    {"CSD_REG1", 9, 32, "Card Specific Data bits 95:64", [](Registers& r) -> void* { return &r.csd[1]; }},
    {"CSD_REG2", 10, 32, "Card Specific Data bits 63:32", [](Registers& r) -> void* { return &r.csd[2]; }},
    {"CSD_REG3", 11, 32, "Card Specific Data bits 31:0", [](Registers& r) -> void* { return &r.csd[3]; }},
    {"RCA_REG", 12, 16, "Relative Card Address Register", [](Registers& r) -> void* { return &r.rca; }},
    {"DSR_REG", 13, 16, "Driver Stage Register", [](Registers& r) -> void* { return &r.dsr; }},
    {"BLOCKLEN_REG", 14, 32, "Block length", [](Registers& r) -> void* { return &r.blockLength; }},
    {"STATUS_REG", 15, 32, "Card Status", [](Registers& r) -> void* { return &r.status; }},
    {"BLOCK_COUNT_REG", 16, 32, "Block Count", [](Registers& r) -> void* { return &r.blockCount; }},
};

const char* const kEmmcText = "%s : card type eMMC is not supported, defaulting to SDHC";
const char* const kUnknownTypeText = "%s : card type %s not recognised";
const char* const kTooSmallText = "%s: Backing store is %llu bytes long; we need it to be at least %llu bytes\n";
const char* const kTooBigText =
    "%s: Backing store is too big (%.2g gigabytes) for an SD card; can you use .card_type=eMMC ?\n";
const char* const kWriteProtectedText = "%s: write protected card.\n";
constexpr uint64_t kLargestSdImage = 0x80000000;

const char* const kBackingStoreReport = "%s backing store (%s): %s\n";
const char* const kPresenceReport = "%s: reporting card as %s\n";

} // namespace

Component__MMC::Component__MMC(const char* instanceName, kl::SimulationContext* context, const kl::Params& params)
    : GeneratedComponent(instanceName, context, params)
{
    kl::bindMemberBehaviour<&Component__MMC::cmd_name>(mmc_.cmd_name, this);
    kl::bindMemberBehaviour<&Component__MMC::cardPresentValue>(card_present_.getValue, this);
    publishPeerPort("mmc", &mmc_);
    publishPeerPort("card_present", &card_present_);
    publishPeerPort("clk_in", &clk_in_);

    kl::ComponentBase* timer = children().empty() ? nullptr : children()[0];
    dev::joinChild(clk_in_, timer, "clk_in");
    if (kl::Port* callback = dev::childPort(timer, "timer_callback"))
        callback->connect(&timerCallback_);
    dev::joinChild(timerControl_, timer, "timer_control");
    dev::joinChild(immediateCallback_, timer, "timer_callback");
}

Component__MMC::~Component__MMC() = default;

std::string Component__MMC::stateName(int32_t state)
{
    if (state >= 0 && state < static_cast<int32_t>(sizeof kStateNames / sizeof kStateNames[0]))
        return kStateNames[state];
    return "UNKNOWN (" + std::to_string(state) + ")";
}

const char* Component__MMC::commandName(int32_t command)
{
    return command >= 0 && command < 64 ? kCommandNames[command] : kUnknownName;
}

const char* Component__MMC::extendedRegisterName(uint32_t index)
{
    return index == kPartitionConfigIndex ? kPartitionConfigName : kUnknownName;
}

uint32_t Component__MMC::diagnostics() const
{
    return static_cast<uint32_t>(loadInteger(static_cast<uint32_t>(parameterIndex(gen::param::mmc_diagnostics.id))));
}

const std::string& Component__MMC::imageFileName() const
{
    return loadText(static_cast<uint32_t>(parameterIndex(gen::param::p_mmc_file.id)));
}

void Component__MMC::reportBackingStore()
{
    if (store_ == nullptr || store_->status() == MMCBackingStore::kOk)
        return;
    messagef(store_->status() > 0 ? Info : Warning, kBackingStoreReport, getInstancePath().c_str(),
             imageFileName().c_str(), store_->statusText().c_str());
}

void Component__MMC::modelInit()
{
    GeneratedComponent::modelInit();
    checkCardType();
}

// The card type and the image: an image the card cannot hold ends the simulation; a missing or empty
// one leaves the card absent.
void Component__MMC::checkCardType()
{
    const std::string path = getInstancePath();
    const std::string& type = loadText(static_cast<uint32_t>(parameterIndex(gen::param::card_type.id)));
    readBlockExponent_ = 11;
    if (type == "SD") {
        cardType_ = CardType::SD;
    } else if (type == "eMMC" || type == "SDHC") {
        if (type == "eMMC")
            messagef(Warning, kEmmcText, path.c_str());
        cardType_ = CardType::SDHC;
        readBlockExponent_ = 9;
    } else {
        messagef(Fatal, kUnknownTypeText, path.c_str(), type.c_str());
        return;
    }

    store_ = std::make_unique<MMCBackingStore>(imageFileName(), path);
    present_ = store_->hasImage() && store_->size() != 0;
    if (!present_) {
        if (diagnostics() != 0)
            reportBackingStore();
        store_.reset();
        return;
    }
    const uint64_t size = store_->size();
    const uint64_t minimum = uint64_t{4} << readBlockExponent_;
    if (size < minimum)
        messagef(Fatal, kTooSmallText, path.c_str(), static_cast<unsigned long long>(size),
                 static_cast<unsigned long long>(minimum));
    else if (cardType_ == CardType::SD && size > kLargestSdImage)
        messagef(Fatal, kTooBigText, path.c_str(), static_cast<double>(size) / (1u << 30));
    if (store_->readOnly())
        messagef(Info, kWriteProtectedText, getName().c_str());
}

void Component__MMC::modelReset(int32_t level)
{
    registers_ = CardRegisters{};
    GeneratedComponent::modelReset(level);
    if (card_present_.setValue.isUnbound())
        return;
    if (diagnostics() >= 1)
        messagef(Info, kPresenceReport, getInstancePath().c_str(), present_ ? "present" : "absent");
    card_present_.setValue(cardPresentValue());
}

void Component__MMC::appendDeviceRegisterRows(std::vector<kl::VEXIRegisterEntry>& rows)
{
    for (const CardRegisterRow& row : kCardRegisterRows) {
        kl::VEXIRegisterEntry entry{};
        entry.name = row.name;
        entry.groups = "Default";
        entry.id = row.id;
        entry.bitsWide = row.bits;
        entry.display = eslapi::VEXI_REGTYPE_HEX;
        entry.description = row.description;
        entry.access = eslapi::VEXI_REG_READ_WRITE;
        entry.value = row.field(registers_);
        entry.compoundId = -1;
        entry.dwarfIndex = -1;
        rows.push_back(entry);
    }
}

void Component__MMC::modelTerminate()
{
    GeneratedComponent::modelTerminate();
    store_.reset();
}

} // namespace IoT_Halvane_48_NMS
