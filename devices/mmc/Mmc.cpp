/*
 * Models an SD or SDHC card whose data lives in the mapped image of store_. Commands enter through
 * cmd, and executeCommand acts on the number, moves state_ and fills the response words. A read
 * goes from start_rblock over the timer to advance_read_state and Rx, and Rx_rdy starts the timer
 * again. A write goes from start_wblock to Tx, and Tx_done starts the timer that leads to
 * advance_writeToCard_state and the next Tx. Both share state_, transfer_, block_offset_ and
 * multiple_blocks_. checkCardType has to open the image before common_reset builds the registers
 * from it.
 */
#include "devices/mmc/Mmc.h"

#include "devices/kit/ComponentWiring.h"
#include "gen/GeneratedControl.h"
#include "runtime/core/TypedConnector.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace IoT_Halvane_48_NMS {

namespace {

// Indexed by the numeric card state, so the order is tied to the state values. shortStatus puts
// the same number into the status word.
const char* const kStateNames[] = {"IDLE",    "READY",    "ID",    "STANDBY", "TRANSFER", "DATA",   "RECEIVE",
                                   "PROGRAM", "DISABLED", "BTEST", "SLEEP",   "INACTIVE", "IRQWAIT"};

// The index is the command number, so leaving out a name shifts those after it. The names serve
// messages; executeCommand switches on the number itself.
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
    // Has to agree with the width of the field behind it: rca and dsr are stored as 16 bits, so a
    // width of 32 would cover a neighbouring field too.
    uint32_t bits;
    const char* description;
    // Returns the address of one register inside the set it is given. The lambdas in the table
    // capture nothing, which is what lets them convert to a plain function pointer.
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
// 2 GiB. checkCardType refuses a larger image for type SD, and common_reset takes a larger size as
// a reason for sector addressing.
constexpr uint64_t kLargestSdImage = 0x80000000;

const char* const kBackingStoreReport = "%s backing store (%s): %s\n";
const char* const kAdjustedText = "%s: Backing store size (%llu) adjusted to %llu!\n";
const char* const kAddressingText = "%s: using %s addressing, backing store is 0x%llx bytes\n";
const char* const kCommonResetText = "%s: common_reset calls reset_transfer\n";
const char* const kNoCardText = "%s: attempting to call command when no MMC connected\n";
const char* const kCommandTraceText = "%s: CMD%d (%s) called with argument %u (0x%x)\n";
const char* const kSetStateText = "%s: setting card state unconditionally to %s (was %s)\n";
const char* const kTransitionText = "%s Command %s moving from state %s to %s\n";
const char* const kBlockedTransitionText =
    "%s: Command %s attempted to transition from %s to %s when it was expecting to be in %s this has been blocked\n";
const char* const kUnhandledText = "%s: unhandled MMC command %d (0x%x)\n";
const char* const kSleepText = "%s: sleep/wake not enabled for SD cards\n";
const char* const kSelectedText = "%s: Card SELECTED: returning status\n";
const char* const kDeselectedText = "%s: Card deselected: no need to return status\n";
const char* const kExtCsdText = "%s: SEND_EXT_CSD not supported for SD card\n";
const char* const kStreamingText = "%s: streaming commands not supported\n";
const char* const kSendingStatusText = "%s: sending status %08x\n";
const char* const kStatusRcaText = "%s: SEND_STATUS(%04x)didn't match RCA(%04x\n";
const char* const kBusTestText = "%s: BUSTEST commands unimplemented\n";
const char* const kBlockLengthText =
    "%s: attempt to change BLOCKLEN from 0x%04x to 0x%04x on SD-card which doesn't support it";
const char* const kReadMultipleText = "MMC_READ_MULTIPLE_BLOCK started; reading %u blocks\n";
const char* const kBlockCountText = "%s: SET_BLOCK_COUNT command with argument %8u\n";
const char* const kWriteMultipleText = "%s: WRITE_MULTIPLE_BLOCK called with BLOCK_COUNT=%u\n";
const char* const kWriteProtText = "%s: WRITE_PROT command %d sent with argument%08x.  These are not supported\n";
const char* const kClass5Text = "%s: MMC class 5 command %d (0x%x) reserved for compatibility\n";
const char* const kEraseProtectedText = "%s: attempt to call MMC_ERASE on write-protected card\n";
const char* const kNotSupportedText = "%s: %s command not supported; was called with argument %08x\n";
const char* const kGenCmdText =
    "%s: MMC_GEN_CMD app-specific command called with argument %08x.  This is not supported\n";
const char* const kManufacturerText = "%s: MMC command %d is reserved for manufacturer (0x%x)\n";
const char* const kReservedText = "%s: reserved command %d called with argument %08x.  This is not supported\n";
const char* const kForbiddenStopText =
    "%s: MMC_STOP_TRANSMISSION called in forbidden state %s with HPI=%u treating as illegal\n";
const char* const kNoImageRangeText = "%s: No image - returning OUT_OF_RANGE.\n";
const char* const kMisalignedText = "%s: requested device address %016llx is not aligned to a %u-byte boundary\n";
const char* const kPastEndText =
    "%s: 0x%x (%u)-byte block read starting at 0x%016llx will end beyond the end of the card at 0x%llx\n";
const char* const kStartReadText = "%s: start_rblock with block_offset=%u (%llx)\n";
const char* const kCallbackSetText = "%s: callback set for %u ticks\n";
const char* const kWriteProtectedWriteText = "%s: attempt to write to write-protected card\n";
const char* const kStartWriteText = "%s: starting write at offset 0x%llx\n";
const char* const kAccessBlockText =
    "%s: calling accessBlock with block size %u at offset 0x%llx and got data_pointer 0x%llx\n";
const char* const kAboutToTxText =
    "about to call Tx with multiple_blocks=%u, block_offset=0x%llx and data_pointer = %p, BLOCKLEN_REG=%u\n";
const char* const kUnexpectedTimerText = "%s: In timer handler, unexpected state %d\n";
const char* const kAdvanceReadText = "advance-read-state: multiple_blocks=%u block_offset=0x%08llx, calling Rx() now\n";
const char* const kRxReadyText = "%s: RX-rdy called\n";
const char* const kNextReadPrefix = "%s: starting timer to read next block; ";
const char* const kNextReadText = "multiple_blocks=%u now; block offset is now 0x%llx\n";
const char* const kReadHitEndText =
    "%s: block_offset 0x%llx has hit end of buffer; forcing state back from DATA -> TRANSFER";
const char* const kReadEndText = "%s: DATA -> TRANSFER at end of last block (addr=0x%llx)\n";
const char* const kWriteBackText = "%s: starting timer to write back data block\n";
const char* const kWriteEndText = "%s: RECEIVE -> TRANSFER at end of last block (addr=0x%016llx)\n";
const char* const kNoMoreWritesText = "%s: advance_writeToCard called with multiple_blocks=0\n";
const char* const kAdvanceWriteText = "advance_writeToCard_state called; multiple_blocks=%u and block_offset=0x%llx\n";
const char* const kNextWriteText = "advance_writeToCard_state: next block at %p multiple_blocks=%u\n";
const char* const kWriteInvalidText =
    "advance_writeToCard_state: next block address 0x%llx not valid: forcing state back to TRANSFER\n";
const char* const kStartTimerText = "%s: start_timer\n";
const char* const kStopTimerText = "%s: stop_timer\n";
const char* const kFlushText = "Flushing block at %p multiple_blocks=%u now (actually doing nothing except dump)\n";
const char* const kResetTransferText = "%s: reset_transfer called\n";

// shortStatus masks the status with this after composing a response. A bit outside the mask is
// therefore reported once and then forgotten, while a bit inside it survives until the registers
// are cleared.
constexpr uint32_t kStatusKeptAfterResponse = 0x02805fdf;
constexpr uint32_t kOcr = 0x00ffff80;
constexpr uint32_t kSectorAddressingOcr = 0x40000000;
// Bits 12 and 13 of the last CSD word. build_csd sets bit 13 when the image file is read-only.
constexpr uint32_t kWriteProtectBits = 0x3000;
// Command 51 answers with eight zero bytes.
const uint8_t kScrBytes[8] = {};
const char* const kPresenceReport = "%s: reporting card as %s\n";

} // namespace

Component__MMC::Component__MMC(const char* instanceName, kl::SimulationContext* context, const kl::Params& params)
    : GeneratedComponent(instanceName, context, params), path_(getInstancePath())
{
    kl::bindMemberBehaviour<&Component__MMC::cmd_name>(mmc_.cmd_name, this);
    kl::bindMemberBehaviour<&Component__MMC::cmd>(mmc_.cmd, this);
    kl::bindMemberBehaviour<&Component__MMC::Rx_rdy>(mmc_.Rx_rdy, this);
    kl::bindMemberBehaviour<&Component__MMC::Tx_done>(mmc_.Tx_done, this);
    kl::bindMemberBehaviour<&Component__MMC::timer_handler>(timerCallback_.signal, this);
    kl::bindMemberBehaviour<&Component__MMC::cardPresentValue>(card_present_.getValue, this);
    publishPeerPort("mmc", &mmc_);
    publishPeerPort("card_present", &card_present_);
    publishPeerPort("clk_in", &clk_in_);

    // The timer is taken to be the first child, so the order of the children matters. Without
    // children the pointer stays null.
    kl::ComponentBase* timer = children().empty() ? nullptr : children()[0];
    dev::joinChild(clk_in_, timer, "clk_in");
    if (kl::Port* callback = dev::childPort(timer, "timer_callback"))
        callback->connect(&timerCallback_);
    dev::joinChild(timerControl_, timer, "timer_control");
    dev::joinChild(immediateCallback_, timer, "timer_callback");
}

Component__MMC::~Component__MMC() = default;

// Returns by value, so a c_str() taken from it inside a messagef call lives until that call ends.
// The table covers 0 to 12; 13 gives "UNKNOWN (13)".
std::string Component__MMC::stateName(int32_t state)
{
    if (state >= 0 && state < static_cast<int32_t>(sizeof kStateNames / sizeof kStateNames[0]))
        return kStateNames[state];
    return "UNKNOWN (" + std::to_string(state) + ")";
}

const char* Component__MMC::commandName(int32_t command)
{
    // Both ends are tested because the number is signed. Numbers outside 0 to 63 give "?" instead
    // of reading past the table.
    return command >= 0 && command < 64 ? kCommandNames[command] : kUnknownName;
}

const char* Component__MMC::extendedRegisterName(uint32_t index)
{
    return index == kPartitionConfigIndex ? kPartitionConfigName : kUnknownName;
}

uint64_t Component__MMC::integerParameter(uint32_t id) const
{
    return loadInteger(static_cast<uint32_t>(parameterIndex(id)));
}

// Asked on every command and block: the row is the type's, looked up once.
uint32_t Component__MMC::diagnostics() const
{
    // The static is shared by all objects of the class and holds the row, not the value. The value
    // is loaded again on each call, so the level isn't frozen at the first use.
    static const uint32_t row = static_cast<uint32_t>(parameterIndex(gen::param::mmc_diagnostics.id));
    return static_cast<uint32_t>(loadInteger(row));
}

bool Component__MMC::fastAccess() const
{
    static const uint32_t row = static_cast<uint32_t>(parameterIndex(gen::param::p_fast_access.id));
    return loadInteger(row) != 0;
}

const std::string& Component__MMC::imageFileName() const
{
    return loadText(static_cast<uint32_t>(parameterIndex(gen::param::p_mmc_file.id)));
}

void Component__MMC::reportBackingStore()
{
    // The status belongs to the store's last operation, so this has to be called before the next
    // one. Status 1, no image, is reported as Info and -1 as Warning; success or an absent store
    // gives no message.
    if (store_ == nullptr || store_->status() == MMCBackingStore::kOk)
        return;
    messagef(store_->status() > 0 ? Info : Warning, kBackingStoreReport, path_.c_str(), imageFileName().c_str(),
             store_->statusText().c_str());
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
    const std::string& path = path_;
    const std::string& type = loadText(static_cast<uint32_t>(parameterIndex(gen::param::card_type.id)));
    // Power of two of the block length announced in the CSD: 2048 bytes for SD, 512 for SDHC
    // below. It shapes the CSD and the smallest accepted image; transfers go by
    // registers_.blockLength, which common_reset sets to 512 for both types.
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
    // An empty file can be opened but has no block to serve, so it counts as no card.
    present_ = store_->hasImage() && store_->size() != 0;
    if (!present_) {
        // An image that is there but cannot be used (a directory, FIFO, device, socket, an unreadable
        // file) is bad input and said at any level; no image at all is the card left out.
        if (diagnostics() != 0 || store_->status() < 0)
            reportBackingStore();
        // Dropped after the report, which still reads the status text. From here on a null store_
        // goes with an absent card.
        store_.reset();
    }
    size_ = present_ ? store_->size() : 0;
    // Rounded down to whole 512-byte blocks: a 5000-byte image leaves 4608 usable bytes.
    // checkAddress uses this limit, so the tail is out of reach.
    usableSize_ = size_ & ~uint64_t{0x1ff};
    if (present_) {
        // Four blocks of the announced length: 4 << 11 is 8192 bytes for SD and 4 << 9 is 2048 for
        // SDHC. For SD this is the smallest capacity the CSD formula in build_csd can express.
        const uint64_t minimum = uint64_t{4} << readBlockExponent_;
        if (size_ < minimum) {
            messagef(Fatal, kTooSmallText, path.c_str(), static_cast<unsigned long long>(size_),
                     static_cast<unsigned long long>(minimum));
            return;
        }
        if (cardType_ == CardType::SD && size_ > kLargestSdImage) {
            messagef(Fatal, kTooBigText, path.c_str(), static_cast<double>(size_) / (1u << 30));
            return;
        }
    }
    // Needs cardType_, readBlockExponent_, store_, present_ and both sizes in place, because the
    // registers are derived from them. The write-protect test that follows reads the CSD, so it
    // can't move ahead of this call.
    common_reset();
    if (writeProtected())
        messagef(Info, kWriteProtectedText, getName().c_str());
}

void Component__MMC::modelReset(int32_t level)
{
    // Clears the registers in place, including RCA, DSR and the status bits that common_reset
    // leaves alone. common_reset then rebuilds OCR, CSD, CID and the block settings. The image
    // stays open over a reset.
    registers_ = CardRegisters{};
    GeneratedComponent::modelReset(level);
    common_reset();
    // With nobody listening on the port there is no one to tell, so the presence report is skipped
    // along with the call.
    if (card_present_.setValue.isUnbound())
        return;
    if (diagnostics() >= 1)
        messagef(Info, kPresenceReport, path_.c_str(), present_ ? "present" : "absent");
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
        // Points at the live register rather than at a copy. modelReset assigns to registers_
        // without moving it, so the address stays good over resets for as long as the component
        // exists.
        entry.value = row.field(registers_);
        entry.compoundId = -1;
        entry.dwarfIndex = -1;
        rows.push_back(entry);
    }
}

void Component__MMC::modelTerminate()
{
    GeneratedComponent::modelTerminate();
    // Destroys the store, which unmaps its windows and closes the file. Block pointers handed out
    // earlier are dead after this.
    store_.reset();
}

bool Component__MMC::writeProtected() const
{
    // Two sources count: the CSD bits and the file itself. The debug table offers CSD_REG3 for
    // writing, so the register can differ from the file until build_csd fills it again.
    return (registers_.csd[3] & kWriteProtectBits) != 0 || (store_ != nullptr && store_->readOnly());
}

// Turns a command argument into a byte offset in the image. With sector addressing, argument 3
// becomes 3 * 512 = 1536; otherwise 1536 is passed as it stands. The operand is widened first,
// since 0x800000 * 512 is 4 GiB and would wrap to 0 in 32 bits.
uint64_t Component__MMC::cardAddress(uint32_t argument) const
{
    return sectorAddressing_ ? uint64_t{argument} * registers_.blockLength : argument;
}

void Component__MMC::common_reset()
{
    const std::string& path = path_;
    setState(IDLE);
    // One reason is enough, and the host learns of the choice from bit 30 of the OCR. The two must
    // agree, or host and card would read the same argument as different offsets.
    sectorAddressing_ = size_ > kLargestSdImage || cardType_ == CardType::SDHC ||
                        integerParameter(gen::param::force_sector_addressing.id) != 0;
    registers_.ocr = sectorAddressing_ ? kOcr | kSectorAddressingOcr : kOcr;
    if (diagnostics() >= 2)
        messagef(Info, kAddressingText, path.c_str(), sectorAddressing_ ? "sector" : "byte",
                 static_cast<unsigned long long>(size_));
    registers_.blockLength = 512;
    // Counts the blocks after the first. A multi-block command with no earlier command 23 can thus
    // run to 129 blocks before it ends by itself.
    registers_.blockCount = 128;
    build_csd();
    buildCid();
    if (diagnostics() >= 3)
        messagef(Info, kCommonResetText, path.c_str());
    // The state is already IDLE here, which reset_transfer keeps. Called in any other state, it
    // would put the card into TRANSFER.
    reset_transfer();
}

// Packs the CSD with csd[0] as bits 127:96 and csd[3] as bits 31:0. The fixed fields are assigned
// first and the size fields are merged in afterwards, so the two parts can't change places.
void Component__MMC::build_csd()
{
    const uint32_t exponent = readBlockExponent_;
    const uint32_t writeProtect = store_ != nullptr && store_->readOnly() ? 1 : 0;
    uint32_t* csd = registers_.csd;
    csd[1] = (0x350 | exponent) << 16;
    csd[2] = 0;
    // The block length exponent goes in a second time here, next to the write-protect bit that
    // writeProtected tests.
    csd[3] = 0x08000000 | exponent << 22 | writeProtect << 13;
    if (cardType_ == CardType::SDHC) {
        // Cut to the 22-bit field; an image under 512 KiB gives all ones.
        const uint32_t size = static_cast<uint32_t>(usableSize_ / 0x80000 - 1) & 0x3fffff;
        csd[0] = 0x4c78013a;
        // The 22-bit size is split over two words. A 64 GiB image gives 131072 units of 512 KiB,
        // so size is 0x1ffff: the upper 6 bits, value 1, go here and 0xffff goes into the top half
        // of csd[2].
        csd[1] |= (size >> 16) & 0x3f;
        csd[2] = (size & 0xffff) << 16;
        return;
    }
    csd[0] = 0x4c780109;
    // An absent card keeps both at zero, which also avoids the subtraction from a block count of
    // zero.
    uint32_t size = 0;
    uint32_t multiplier = 0;
    if (present_) {
        const uint32_t blocks = static_cast<uint32_t>(usableSize_ >> exponent);
        size = blocks - 1;
        // The size field has 12 bits, so the count is halved until it fits and the multiplier
        // makes up for it. For 64 MiB there are 32768 blocks of 2048 bytes, and size goes 32767,
        // 16383, 8191, 4095.
        while (size >= 4096)
            size >>= 1;
        const uint32_t quotient = blocks / (size + 1);
        int32_t bits = 0;
        // Counts the bits needed for the quotient less one. In the 64 MiB case the quotient is
        // 32768 / 4096 = 8, so 7 gives 3 bits and a multiplier exponent of 1.
        for (uint32_t rest = quotient - 1; rest != 0; rest >>= 1)
            ++bits;
        int32_t exponentOfMultiplier = bits - 2;
        // The formula multiplies by at least 4, so a small image gives that factor back out of
        // size. For 8192 bytes there are 4 blocks, size is 3 and bits is 0; size becomes 3 >> 2 =
        // 0.
        if (exponentOfMultiplier < 0) {
            size >>= 2 - bits;
            exponentOfMultiplier = 0;
        }
        multiplier = static_cast<uint32_t>(exponentOfMultiplier);
        // The capacity a host computes from the fields: 4096 << 14 is 64 MiB again, and 1 << 13 is
        // 8192. When the fields can't express the size exactly, the warning follows, but
        // usableSize_ is not changed and still limits the transfers.
        const uint64_t capacity = uint64_t{size + 1} << (exponent + multiplier + 2);
        if (capacity != usableSize_)
            messagef(Warning, kAdjustedText, getName().c_str(), static_cast<unsigned long long>(usableSize_),
                     static_cast<unsigned long long>(capacity));
    }
    csd[1] |= (size >> 2) & 0x3ff;
    // The low 2 bits of size open this word and the upper 10 closed the one before. For 64 MiB,
    // size 4095 and multiplier 1 give 0xc0008000.
    csd[2] = (size & 3) << 30 | (multiplier & 7) << 15;
}

void Component__MMC::buildCid()
{
    const std::string& name = loadText(static_cast<uint32_t>(parameterIndex(gen::param::p_prodName.id)));
    const auto character = [&name](size_t i) -> uint32_t {
        // A name shorter than six characters is filled up with zero bytes, and characters after
        // the sixth are not asked for. The cast keeps a character above 0x7f from being
        // sign-extended over its neighbours.
        return i < name.size() ? static_cast<uint8_t>(name[i]) : 0;
    };
    const uint32_t manufacturer = static_cast<uint32_t>(integerParameter(gen::param::p_manid.id));
    const uint32_t oem = static_cast<uint32_t>(integerParameter(gen::param::p_OEMid.id));
    const uint32_t revision = static_cast<uint32_t>(integerParameter(gen::param::p_prodRev.id));
    const uint32_t serial = static_cast<uint32_t>(integerParameter(gen::param::p_sernum.id));
    uint32_t* cid = registers_.cid;
    cid[0] = (manufacturer & 0xff) << 24 | (oem & 0xffff) << 8 | character(0);
    cid[1] = character(1) << 24 | character(2) << 16 | character(3) << 8 | character(4);
    cid[2] = character(5) << 24 | (revision & 0xff) << 16 | serial >> 16;
    // The serial number straddles two words: 0x12345678 leaves 0x1234 at the end of cid[2] and
    // makes this word 0x56781b00.
    cid[3] = (serial & 0xffff) << 16 | 0x1b00;
}

// Sets the state whatever it was before. start_rblock and start_wblock use transitionState
// instead, where the starting state has to be checked.
void Component__MMC::setState(int32_t state)
{
    if (diagnostics() >= 2)
        messagef(Info, kSetStateText, path_.c_str(), stateName(state).c_str(), stateName(state_).c_str());
    state_ = state;
}

// Moves to next only from the expected state; otherwise it warns, leaves the state alone and
// returns false. Setting ILLEGAL_COMMAND is left to the caller.
bool Component__MMC::transitionState(int32_t expected, int32_t next, mmc_cmd_t index)
{
    if (state_ == expected) {
        if (diagnostics() >= 2)
            messagef(Info, kTransitionText, path_.c_str(), commandName(index), stateName(state_).c_str(),
                     stateName(next).c_str());
        state_ = next;
        return true;
    }
    messagef(Warning, kBlockedTransitionText, path_.c_str(), commandName(index), stateName(state_).c_str(),
             stateName(next).c_str(), stateName(expected).c_str());
    return false;
}

// Builds the status word and has a side effect: one-shot error bits are cleared once they are in
// the word. Error bits must therefore be set before the call, and calling it twice for one
// response would lose them. The state field, from bit 9 up, shows the state in which the command
// arrived: TRANSFER, number 4, gives 0x800.
uint32_t Component__MMC::shortStatus()
{
    registers_.status |= READY_FOR_DATA;
    const uint32_t word = static_cast<uint32_t>(previousState_) << 9 | registers_.status;
    registers_.status &= kStatusKeptAfterResponse;
    return word;
}

// Entry point for the host. An absent card fails every command without touching the response, so
// the caller must look at the return value first. For a long response the buffer needs room for
// four words.
mmc_resp_t Component__MMC::cmd(mmc_cmd_t index, uint32_t argument, void* response)
{
    const std::string& path = path_;
    if (!present_) {
        messagef(Warning, kNoCardText, path.c_str());
        return MMC_RESP_FAILED;
    }
    if (diagnostics() >= 2)
        messagef(Info, kCommandTraceText, path.c_str(), static_cast<int>(index), commandName(index), argument,
                 argument);
    return executeCommand(index, argument, static_cast<uint32_t*>(response));
}

mmc_resp_t Component__MMC::executeCommand(mmc_cmd_t index, uint32_t argument, uint32_t* words)
{
    const std::string& path = path_;
    const char* const at = path.c_str();
    const uint32_t level = diagnostics();
    // Marks the command as illegal and leaves state and response words as they are. The host sees
    // the bit in the next status word it gets.
    const auto refuse = [this] {
        registers_.status |= ILLEGAL_COMMAND;
        return MMC_RESP_FAILED;
    };
    // Taken before the switch changes the state, because shortStatus reports the state at arrival.
    previousState_ = state_;
    switch (static_cast<int>(index)) {
    case 0:
        // Has to come before setState: from a state other than IDLE, reset_transfer ends in
        // TRANSFER, which would undo the move to IDLE.
        reset_transfer();
        setState(IDLE);
        return MMC_RESP_NONE;
    case 1:
        setState(READY);
        // Bit 31 tells the host that power-up is complete, so the first poll already succeeds.
        words[0] = registers_.ocr | 0x80000000;
        return MMC_RESP_SHORT;
    case 2:
        setState(ID);
        std::copy(registers_.cid, registers_.cid + 4, words);
        return MMC_RESP_LONG;
    case 3:
        // The address is the upper half of the argument: 0x00010000 makes the RCA 1, and the
        // answer repeats it in the same place.
        registers_.rca = static_cast<uint16_t>(argument >> 16);
        setState(STANDBY);
        // The word is thrown away; the call is made for its clearing of the one-shot bits.
        shortStatus();
        words[0] = uint32_t{registers_.rca} << 16;
        return MMC_RESP_SHORT;
    case 4: registers_.dsr = static_cast<uint16_t>(argument >> 16); return MMC_RESP_NONE;
    case 5:
        if (level >= 1)
            messagef(Warning, kSleepText, at);
        return refuse();
    case 6:
    case 32:
    case 33:
    case 42: return MMC_RESP_SHORT;
    case 7:
        // The card is selected when the address matches its RCA. Another address means that a
        // different card is wanted, so this one goes to STANDBY and stays silent.
        if (argument >> 16 == registers_.rca) {
            if (level >= 2)
                messagef(Info, kSelectedText, at);
            setState(TRANSFER);
            words[0] = shortStatus();
            return MMC_RESP_SHORT;
        }
        if (level >= 2)
            messagef(Info, kDeselectedText, at);
        setState(STANDBY);
        return MMC_RESP_NONE;
    case 8:
        if (cardType_ == CardType::SDHC) {
            // Echoes the argument, which carries the host's check pattern. Hosts of the SD
            // protocol take a missing echo, as in the refusal below, for a card of the older kind.
            words[0] = argument;
            return MMC_RESP_SHORT;
        }
        if (level >= 1)
            messagef(Warning, kExtCsdText, at);
        return refuse();
    case 9:
        setState(STANDBY);
        std::copy(registers_.csd, registers_.csd + 4, words);
        return MMC_RESP_LONG;
    case 10:
        setState(STANDBY);
        std::copy(registers_.cid, registers_.cid + 4, words);
        return MMC_RESP_LONG;
    case 11:
    case 20: messagef(Warning, kStreamingText, at); return refuse();
    case 12: return stopTransmission(argument, words);
    case 13:
        // A status request for another address gets no response, and the one-shot bits stay for
        // the request that does match.
        if (argument >> 16 == registers_.rca) {
            words[0] = shortStatus();
            if (level >= 3)
                messagef(Info, kSendingStatusText, at, words[0]);
            return MMC_RESP_SHORT;
        }
        messagef(Warning, kStatusRcaText, at, argument >> 16, static_cast<uint32_t>(registers_.rca));
        return MMC_RESP_NONE;
    case 14:
    case 19: messagef(Warning, kBusTestText, at); return refuse();
    case 15: setState(DISABLED); return MMC_RESP_NONE;
    case 16:
        // The block length is fixed. Another value is refused by way of BLOCK_LEN_ERROR, set
        // before shortStatus so that this same response carries it, and the old length stays in
        // force.
        if ((argument & 0xffff) != registers_.blockLength) {
            messagef(Warning, kBlockLengthText, getName().c_str(), registers_.blockLength, argument & 0xffff);
            registers_.status |= BLOCK_LEN_ERROR;
        }
        words[0] = shortStatus();
        return MMC_RESP_SHORT;
    case 17:
        // Ends what was running and moves the card to TRANSFER unless it is IDLE. The state check
        // in start_rblock therefore turns away an IDLE card.
        reset_transfer();
        multiple_blocks_ = 0;
        return start_rblock(index, argument, words);
    case 18:
        reset_transfer();
        // Must follow reset_transfer, which sets the count to zero.
        multiple_blocks_ = registers_.blockCount;
        if (level >= 3)
            messagef(Info, kReadMultipleText, registers_.blockCount + 1);
        return start_rblock(index, argument, words);
    case 23:
        if (level >= 3)
            messagef(Info, kBlockCountText, at, argument);
        // Stored as the number of blocks after the first: argument 8 gives 7, while 1 and 0 both
        // give 0. The upper half of the argument is ignored, and the value stays in force for
        // later multi-block commands.
        registers_.blockCount = (argument & 0xffff) != 0 ? (argument & 0xffff) - 1 : 0;
        words[0] = shortStatus();
        return MMC_RESP_SHORT;
    case 24:
        reset_transfer();
        multiple_blocks_ = 0;
        return start_wblock(index, argument, words);
    case 25:
        reset_transfer();
        multiple_blocks_ = registers_.blockCount;
        if (level >= 3)
            messagef(Info, kWriteMultipleText, at, registers_.blockCount);
        return start_wblock(index, argument, words);
    case 26:
    case 27:
    case 28:
    case 29:
    case 30: messagef(Warning, kWriteProtText, at, static_cast<int>(index), argument); return refuse();
    case 34:
    case 37: messagef(Warning, kClass5Text, at, static_cast<int>(index), argument); return refuse();
    case 35:
    case 36: words[0] = shortStatus(); return MMC_RESP_SHORT;
    case 38:
        if (writeProtected()) {
            messagef(Warning, kEraseProtectedText, at);
            // Set ahead of shortStatus so that the answer to this command shows it.
            registers_.status |= WP_ERASE_SKIP;
        }
        words[0] = shortStatus();
        return MMC_RESP_SHORT;
    case 39:
    case 40: messagef(Warning, kNotSupportedText, at, commandName(index), argument); return refuse();
    // An SDHC card adds bit 30, high capacity, to bit 31, power-up complete. The SD answer has bit
    // 31 alone.
    case 41: words[0] = cardType_ == CardType::SDHC ? registers_.ocr | 0xc0000000 : 0x80000000; return MMC_RESP_SHORT;
    case 51:
        // Sent straight away without entering DATA. An Rx_rdy that arrives for it in another state
        // returns at its state check and doesn't start a block read.
        mmc_.Rx(kScrBytes, sizeof kScrBytes);
        words[0] = 0;
        return MMC_RESP_SHORT;
    case 55: words[0] = 0; return MMC_RESP_SHORT;
    case 56: messagef(Warning, kGenCmdText, at, argument); return refuse();
    case 60:
    case 61:
    case 62:
    case 63: messagef(Warning, kManufacturerText, at, static_cast<int>(index), argument); return refuse();
    default:
        // A number outside the 6-bit command range is reported at any level, while a reserved
        // number inside it is mentioned from level 1 on. Both are refused.
        if (index < 0 || index > 63) {
            messagef(Warning, kUnhandledText, at, static_cast<int>(index), argument);
            return refuse();
        }
        if (level >= 1)
            messagef(Warning, kReservedText, at, static_cast<int>(index), argument);
        return refuse();
    }
}

// Stops a transfer in DATA or RECEIVE, provided that bit 0 of the argument, HPI in the message, is
// clear. In other cases the command is illegal and a running transfer goes on.
mmc_resp_t Component__MMC::stopTransmission(uint32_t argument, uint32_t* words)
{
    if ((state_ == DATA || state_ == RECEIVE) && (argument & 1) == 0) {
        // Comes before transfer_ is set to Idle, since stop_timer looks at transfer_ to decide
        // whether a written block has to be flushed.
        stop_timer();
        transfer_ = Transfer::Idle;
        multiple_blocks_ = 0;
        words[0] = shortStatus();
        setState(TRANSFER);
        return MMC_RESP_SHORT;
    }
    if (diagnostics() >= 1)
        messagef(Info, kForbiddenStopText, path_.c_str(), stateName(state_).c_str(), argument & 1);
    registers_.status |= ILLEGAL_COMMAND;
    return MMC_RESP_FAILED;
}

// Tells whether a whole block at this byte offset can be served, and sets the matching error bit
// when not. It doesn't change the state; the callers end the transfer themselves.
bool Component__MMC::checkAddress(uint64_t address)
{
    const std::string& path = path_;
    const uint32_t length = registers_.blockLength;
    if (!present_) {
        registers_.status |= OUT_OF_RANGE;
        messagef(Warning, kNoImageRangeText, path.c_str());
        return false;
    }
    // The test for zero comes first because it keeps the remainder from dividing by zero.
    if (length == 0 || address % length != 0) {
        registers_.status |= ADDRESS_ERROR;
        messagef(Warning, kMisalignedText, path.c_str(), static_cast<unsigned long long>(address), length);
        return false;
    }
    // The end of the block counts, not its start. With 4608 usable bytes and 512-byte blocks,
    // offset 4096 ends exactly at 4608 and passes, while 4608 fails.
    if (address + length > usableSize_) {
        registers_.status |= OUT_OF_RANGE;
        messagef(Warning, kPastEndText, path.c_str(), length, length, static_cast<unsigned long long>(address),
                 static_cast<unsigned long long>(usableSize_));
        return false;
    }
    return true;
}

// A block the store cannot map ends the transfer as the card's end would: no null pointer goes out.
bool Component__MMC::accessCurrentBlock()
{
    // Refreshes data_pointer_ for the current offset. It has to be asked for again for each block,
    // because the next one may lie in another window and the old window may have been dropped.
    const bool mapped = store_ != nullptr && store_->accessBlock(block_offset_, registers_.blockLength, data_pointer_);
    reportBackingStore();
    if (mapped)
        return true;
    data_pointer_ = nullptr;
    registers_.status |= OUT_OF_RANGE;
    // The pointer is already null here, so a flush set off by stop_timer finds nothing to dump.
    stop_timer();
    setState(TRANSFER);
    transfer_ = Transfer::Idle;
    return false;
}

mmc_resp_t Component__MMC::start_rblock(mmc_cmd_t index, uint32_t argument, uint32_t* words)
{
    const std::string& path = path_;
    // A blocked start returns no response, so the words are not filled. The illegal bit waits for
    // the next status word.
    if (!transitionState(TRANSFER, DATA, index)) {
        registers_.status |= ILLEGAL_COMMAND;
        return MMC_RESP_NONE;
    }
    block_offset_ = cardAddress(argument);
    if (!checkAddress(block_offset_)) {
        // Takes back the move to DATA. The command still answers, and the error bit set by
        // checkAddress goes out in its status word.
        setState(TRANSFER);
    } else {
        if (diagnostics() >= 3)
            messagef(Info, kStartReadText, path.c_str(), argument, static_cast<unsigned long long>(block_offset_));
        // Must be set before start_timer, which may run timer_handler at once; that would find
        // Idle and send no block.
        transfer_ = Transfer::Read;
        // One tick per bit: a 512-byte block takes 4096 ticks.
        const uint32_t ticks = registers_.blockLength * 8;
        start_timer(ticks);
        if (diagnostics() >= 3)
            messagef(Info, kCallbackSetText, path.c_str(), ticks);
    }
    // Composed after the timer call. If the first block was fetched at once and could not be
    // mapped, the OUT_OF_RANGE bit is already in this word.
    words[0] = shortStatus();
    return MMC_RESP_SHORT;
}

mmc_resp_t Component__MMC::start_wblock(mmc_cmd_t index, uint32_t argument, uint32_t* words)
{
    const std::string& path = path_;
    // Tested before the state moves, so a protected card stays in the state it was in and has no
    // transfer to take back.
    if (writeProtected()) {
        messagef(Warning, kWriteProtectedWriteText, path.c_str());
        registers_.status |= WP_VIOLATION;
        return MMC_RESP_NONE;
    }
    if (!transitionState(TRANSFER, RECEIVE, index)) {
        registers_.status |= ILLEGAL_COMMAND;
        return MMC_RESP_FAILED;
    }
    block_offset_ = cardAddress(argument);
    const uint32_t length = registers_.blockLength;
    if (diagnostics() >= 3)
        messagef(Info, kStartWriteText, path.c_str(), static_cast<unsigned long long>(block_offset_));
    if (!checkAddress(block_offset_)) {
        // As with a read, the card returns to TRANSFER and the status word tells why.
        setState(TRANSFER);
    } else if (accessCurrentBlock()) {
        if (diagnostics() >= 3) {
            messagef(Info, kAccessBlockText, path.c_str(), length, static_cast<unsigned long long>(block_offset_),
                     static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(data_pointer_)));
            messagef(Info, kAboutToTxText, multiple_blocks_, static_cast<unsigned long long>(block_offset_),
                     static_cast<void*>(data_pointer_), length);
        }
        // Set before Tx, so that a Tx_done arriving during that call and starting the timer finds
        // the right kind of transfer.
        transfer_ = Transfer::Write;
        // Passes the address in the mapped file where the block belongs, so what is written there
        // lands in the image. The first block doesn't wait for the timer, unlike in a read.
        mmc_.Tx(data_pointer_, length);
    }
    words[0] = shortStatus();
    return MMC_RESP_SHORT;
}

// Makes the next step of whichever transfer is under way. It is reached from the timer or, in fast
// mode, directly out of start_timer, so it may run nested inside a command.
uint32_t Component__MMC::timer_handler()
{
    if (transfer_ == Transfer::Read)
        advance_read_state();
    else if (transfer_ == Transfer::Write)
        advance_writeToCard_state();
    else
        messagef(Warning, kUnexpectedTimerText, path_.c_str(), static_cast<int32_t>(transfer_));
    return 0;
}

void Component__MMC::advance_read_state()
{
    // On failure accessCurrentBlock has already put the card back into TRANSFER, so nothing is
    // left to do here.
    if (!accessCurrentBlock())
        return;
    if (diagnostics() >= 3)
        messagef(Info, kAdvanceReadText, multiple_blocks_, static_cast<unsigned long long>(block_offset_));
    if (diagnostics() >= 4)
        dump_block(block_offset_, registers_.blockLength, data_pointer_);
    // The offset and the count don't move until Rx_rdy reports that this block was taken.
    mmc_.Rx(data_pointer_, registers_.blockLength);
}

void Component__MMC::Rx_rdy()
{
    const std::string& path = path_;
    const uint32_t level = diagnostics();
    if (level >= 3)
        messagef(Info, kRxReadyText, path.c_str());
    // Ignores a report that comes after the read was stopped, or for a block sent outside a read,
    // such as the answer to command 51.
    if (state_ != DATA)
        return;
    // Zero left means that the block just taken was the last. Starting with a count of 2 at offset
    // 0, blocks 0, 512 and 1024 are sent and the third report ends the read.
    if (multiple_blocks_ == 0) {
        if (level >= 3)
            messagef(Info, kReadEndText, path.c_str(), static_cast<unsigned long long>(block_offset_));
        setState(TRANSFER);
        transfer_ = Transfer::Idle;
        return;
    }
    --multiple_blocks_;
    block_offset_ += registers_.blockLength;
    if (level >= 3) {
        char prefix[256] = "";
        if (level >= 4)
            std::snprintf(prefix, sizeof prefix, kNextReadPrefix, path.c_str());
        char text[128];
        std::snprintf(text, sizeof text, kNextReadText, multiple_blocks_,
                      static_cast<unsigned long long>(block_offset_));
        message(std::string(prefix) + text, Info);
    }
    // Checked before the timer is started, so advance_read_state isn't asked for a block past the
    // end. On failure the error bit stays in the status for the next response.
    if (checkAddress(block_offset_)) {
        start_timer(registers_.blockLength * 8);
        return;
    }
    if (level >= 1)
        messagef(Info, kReadHitEndText, path.c_str(), static_cast<unsigned long long>(block_offset_));
    setState(TRANSFER);
    transfer_ = Transfer::Idle;
}

// Called when the host has filled the block. With blocks left, the timer leads to the next one;
// after the last, the card returns to TRANSFER. There is no copying, since the data went straight
// into the mapping.
void Component__MMC::Tx_done()
{
    const std::string& path = path_;
    if (state_ != RECEIVE)
        return;
    if (multiple_blocks_ != 0) {
        if (diagnostics() >= 3)
            messagef(Info, kWriteBackText, path.c_str());
        start_timer(registers_.blockLength * 8);
        return;
    }
    if (diagnostics() >= 3)
        messagef(Info, kWriteEndText, path.c_str(), static_cast<unsigned long long>(block_offset_));
    setState(TRANSFER);
    transfer_ = Transfer::Idle;
}

void Component__MMC::advance_writeToCard_state()
{
    const std::string& path = path_;
    // Tx_done starts the timer only while blocks are left, so a zero here means that the count and
    // the timer are out of step, which ends the run.
    if (multiple_blocks_ == 0) {
        messagef(Fatal, kNoMoreWritesText, path.c_str());
        return;
    }
    if (diagnostics() >= 3)
        messagef(Info, kAdvanceWriteText, multiple_blocks_, static_cast<unsigned long long>(block_offset_));
    // Kept for the dump further down, which shows the finished block after block_offset_ has moved
    // on.
    const uint64_t written = block_offset_;
    const uint8_t* writtenData = data_pointer_;
    block_offset_ += registers_.blockLength;
    // Running past the end stops the write here; the blocks already filled stay in the image.
    if (!checkAddress(block_offset_)) {
        messagef(Warning, kWriteInvalidText, static_cast<unsigned long long>(block_offset_));
        stop_timer();
        setState(TRANSFER);
        transfer_ = Transfer::Idle;
        return;
    }
    // Counts the block about to be requested. With 1 left, this makes it 0, and the Tx_done after
    // that block ends the write.
    --multiple_blocks_;
    if (diagnostics() >= 4)
        dump_block(written, registers_.blockLength, writtenData);
    if (!accessCurrentBlock())
        return;
    if (diagnostics() >= 2)
        messagef(Info, kNextWriteText, static_cast<void*>(data_pointer_), multiple_blocks_);
    mmc_.Tx(data_pointer_, registers_.blockLength);
}

// Arranges the next call of timer_handler. State, transfer_, offset and count must be final before
// this, because the handler may already have run, and even finished the transfer, when it returns.
void Component__MMC::start_timer(uint32_t ticks)
{
    if (diagnostics() >= 4)
        messagef(Info, kStartTimerText, path_.c_str());
    // Without a bound timer nothing would ever call back, so the step is made directly, as in fast
    // mode.
    if (fastAccess() || timerControl_.set.isUnbound())
        timer_handler();
    else
        timerControl_.set(ticks);
}

void Component__MMC::stop_timer()
{
    if (diagnostics() >= 4)
        messagef(Info, kStopTimerText, path_.c_str());
    if (timerControl_.cancel.isUnbound())
        return;
    // A timer still pending during a write means that a filled block is waiting for its follow-up.
    // It has to be asked before cancel, after which the timer would no longer count as set.
    if (transfer_ == Transfer::Write && timerControl_.isSet())
        flush_block();
    timerControl_.cancel();
}

// Shows the block at the current offset for tracing. Nothing needs writing back, as the pointer
// leads into the mapped file; a null pointer skips the dump.
void Component__MMC::flush_block()
{
    if (diagnostics() >= 3)
        messagef(Info, kFlushText, static_cast<void*>(data_pointer_), multiple_blocks_);
    if (diagnostics() >= 4 && data_pointer_ != nullptr)
        dump_block(block_offset_, registers_.blockLength, data_pointer_);
}

void Component__MMC::reset_transfer()
{
    if (diagnostics() >= 3)
        messagef(Info, kResetTransferText, path_.c_str());
    multiple_blocks_ = 0;
    data_pointer_ = nullptr;
    block_offset_ = 0;
    // An IDLE card stays IDLE, which common_reset depends on.
    if (state_ != IDLE)
        setState(TRANSFER);
    // Set before stop_timer, unlike in stopTransmission, so no flush takes place; the block
    // pointer and offset are already gone.
    transfer_ = Transfer::Idle;
    stop_timer();
}

// Writes whole rows of 16 bytes, as hex and as text, into one string and sends it as a single
// message. Bytes after the last full row are left out; a 512-byte block gives 32 rows.
void Component__MMC::dump_block(uint64_t address, uint32_t length, const uint8_t* data)
{
    char line[128];
    std::snprintf(line, sizeof line, "(dump at device offset %016llx)\n", static_cast<unsigned long long>(address));
    std::string text = line;
    for (uint32_t row = 0; row < length / 16; ++row) {
        const uint8_t* bytes = data + row * 16;
        std::snprintf(line, sizeof line, "%016llx:", static_cast<unsigned long long>(address + row * 16));
        text += line;
        for (int i = 0; i < 16; ++i) {
            // Byte 8 gets an extra space in front, which splits the row into two halves of eight.
            std::snprintf(line, sizeof line, i == 8 ? "  %02x" : " %02x", bytes[i]);
            text += line;
        }
        text += " | ";
        // Unprintable bytes become dots. The bytes are unsigned, which keeps the argument of
        // isprint in its permitted range.
        for (int i = 0; i < 16; ++i)
            text += std::isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
        text += " |\n";
    }
    message(text, Info);
}

} // namespace IoT_Halvane_48_NMS
