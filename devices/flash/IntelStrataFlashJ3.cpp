/*
 * Models a NOR flash whose writes are commands to a state machine. editState_ holds the last
 * command: it decides whether the next write is data, a lock code or a new command, and whether a
 * read returns status, query data or array contents. Array reads normally go straight to memory; a
 * command puts its block in device mode so that reads reach readFlash, and the first array read
 * there gives it back. Image transfers and the debug memory view work on the storage directly,
 * past the state machine. flashInit sets all this state up at init and again at reset.
 */
#include "devices/flash/IntelStrataFlashJ3.h"

#include "devices/flash/FlashLoader.h"
#include "runtime/core/TypedConnector.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace IoT_Halvane_48_NMS {

namespace {

using dev::MessageText;
using ull = unsigned long long;

// The flash's messages. Thresholds are the lowest `diagnostics` value that lets each one out.
namespace text {
constexpr MessageText kInit{dev::Info, 3, "%s: init\n"};
constexpr MessageText kReset{dev::Info, 1, "%s: reset\n"};
constexpr MessageText kBadSize{
    dev::Fatal, 0, "%s: size of flash device (0x%llx bytes) must be a whole number of 0x%llx-byte blocks\n"};
constexpr MessageText kUnalignedRead{dev::Warning, 1, "%s: unaligned read - aborting\n"};
constexpr MessageText kWideRead{dev::Warning, 2, "%s: ignoring read of >64 bits\n"};
constexpr MessageText kUnalignedWrite{dev::Warning, 1, "%s: unaligned write - aborting\n"};
constexpr MessageText kTrappedWrite{dev::Warning, 0, "%s: write to flash-memory-used-as-ROM trapped\n"};
constexpr MessageText kWideWrite{dev::Warning, 2, "%s: ignoring write of >64 bits\n"};
constexpr MessageText kReadTrace{dev::Info, 4, "%s: READ: address 0x%llx with edit_state=%s (0x%x)\n"};
constexpr MessageText kReadData{dev::Info, 4, "%s: data = 0x%x\n"};
constexpr MessageText kUnknownReadMode{dev::Warning, 1, "%s: in unknown read mode %u(0x%x): returning 0xdeaddead\n"};
constexpr MessageText kWriteTrace{dev::Info, 4, "%s: WRITE: (0x%x) to address = 0x%llx with edit_state= %s (0x%x)\n"};
constexpr MessageText kLockedWrite{dev::Warning, 1, "%s: attempt to write to locked block at %llx\n"};
constexpr MessageText kSingleWrite{
    dev::Info, 3, "%s: single width-%u write of %x to %llxdone; setting edit_state to NOR_FLASH_PROGRAM_VERIFY\n"};
constexpr MessageText kBlockWriteDone{dev::Info, 2,
                                      "%s: block write done; setting edit_state to NOR_FLASH_PROGRAM_VERIFY\n"};
constexpr MessageText kBlockWriteOverrun{dev::Info, 1,
                                         "%s: block write overrun; setting edit_state to NOR_FLASH_PROGRAM_VERIFY\n"};
constexpr MessageText kGenericWrite{dev::Info, 3, "%s: generic write: setting edit_state to 0x%x (%s)\n"};
constexpr MessageText kUnknownState{dev::Warning, 1, "%s: write has set state machine to an unknown state %x\n"};
constexpr MessageText kErase{dev::Info, 3, "%s: ERASE\n"};
constexpr MessageText kOverwrite{dev::Info, 3,
                                 "%s: flash write tries to set bits which are already clear: 'overwriting' 0x%x "
                                 "with 0x%x\n"};
constexpr MessageText kLockCycle{dev::Info, 3, "%s: second cycle of lock command; instruction is %s (0x%x)\n"};
constexpr MessageText kUnknownLock{dev::Warning, 1, "%s: attempt to set unknown state 0x%x\n"};
constexpr MessageText kLockedDown{dev::Warning, 1, "%s: attempt to change state of locked-down block at 0x%x\n"};
constexpr MessageText kLockChange{dev::Info, 3, "%s: changing state of block at 0x%x to %s\n"};
} // namespace text

struct CommandName {
    uint8_t command;
    const char* name;
};
constexpr CommandName kCommandNames[] = {
    {0x10, "NOR_FLASH_PROGRAM_COMMAND"},  {0x20, "NOR_FLASH_BLOCK_ERASE"},       {0x40, "NOR_FLASH_BYTE_WORD_PROGRAM"},
    {0x50, "NOR_FLASH_CLEAR_STATUS"},     {0x60, "NOR_FLASH_BLOCK_LOCK"},        {0x70, "NOR_FLASH_READ_STATUS"},
    {0x90, "NOR_FLASH_ID_MODE"},          {0x98, "NOR_FLASH_CFI_QUERY_COMMAND"}, {0xD0, "NOR_FLASH_PROGRAM_VERIFY"},
    {0xE8, "NOR_FLASH_BLOCK_WRITE_MODE"}, {0xFF, "NOR_FLASH_READ_ARRAY"},
};

// Compares the low byte only, since software may repeat a command in the upper half: 0x00FF00FF
// counts as 0xFF.
bool knownCommand(uint32_t state)
{
    for (const CommandName& row : kCommandNames)
        if (row.command == (state & 0xFF))
            return true;
    return false;
}

// The fixed part of the query table; the size fields and the lock byte are filled at init and on reads.
constexpr uint8_t kQueryTemplate[Component__IntelStrataFlashJ3::kQueryBytes] = {
    0x89, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 0x00
    0x51, 0x52, 0x59, 0x01, 0x00, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x27, 0x36, 0x00, 0x00, 0x07, // 0x10
    0x07, 0x0A, 0x00, 0x04, 0x04, 0x04, 0x00, 0x00, 0x02, 0x00, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, // 0x20
    0x00, 0x50, 0x52, 0x49, 0x31, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50, 0x50, 0x00, // 0x30
};

// Positions in the query table of the fields that depend on this device: the two-byte ones are
// stored low byte first.
constexpr uint32_t kQuerySizeExponent = 0x27;
constexpr uint32_t kQueryBlockCount = 0x2D;
constexpr uint32_t kQueryBlockSize = 0x2F;
// Filled on each identification read, because it depends on the block addressed.
constexpr uint32_t kQueryLockByte = 0x02;

// Rounds down: 0x4000000 gives 26, and so does 0x4000001. Both 0 and 1 give 0.
uint32_t floorLog2(uint64_t value)
{
    uint32_t log = 0;
    while (value > 1) {
        value >>= 1;
        ++log;
    }
    return log;
}

// The width may be at most 4, the size of the result.
uint32_t loadLittle(const uint8_t* bytes, uint32_t width)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < width; ++i)
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return value;
}

// The width may be up to 8, which debugWrite uses for 64-bit data.
void storeLittle(uint8_t* bytes, uint32_t width, uint64_t value)
{
    for (uint32_t i = 0; i < width; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The early answer for width 4 also avoids a shift by 32, which is undefined. 0x00800080 cut to
// one byte is 0x80.
uint32_t truncated(uint32_t value, uint32_t width)
{
    return width >= 4 ? value : value & ((1u << (8 * width)) - 1);
}

// The transfer ports report a 32-bit count, so 4 GiB or more is reported as 0xFFFFFFFF rather than
// wrapping to a small number.
uint32_t saturated(uint64_t count)
{
    return static_cast<uint32_t>(std::min<uint64_t>(count, std::numeric_limits<uint32_t>::max()));
}

const pv::Tx_Result kOk(pv::Tx_Result::OK);
const pv::Tx_Result kAbort(pv::Tx_Result::ABORT);

} // namespace

// Binds the behaviours first, then wires the bus: pvbus goes into the mapper, whose output 0 leads
// to the first child and output 1 to the second. Both children pass device accesses to the same
// mem_port, so read and write serve either route. Only the first child is controlled through
// slaveControl_.
Component__IntelStrataFlashJ3::Component__IntelStrataFlashJ3(const char* instanceName, kl::SimulationContext* context,
                                                             const kl::Params& params)
    : GeneratedComponent(instanceName, context, params), messages_(dev::DeviceMessages::withInstancePath(*this)),
      windowSize_(loadInteger(kSize))
{
    kl::bindMemberBehaviour<&Component__IntelStrataFlashJ3::remap>(mapperControl_.remap, this);
    kl::bindMemberBehaviour<&Component__IntelStrataFlashJ3::read>(memPort_.read, this);
    kl::bindMemberBehaviour<&Component__IntelStrataFlashJ3::write>(memPort_.write, this);
    kl::bindMemberBehaviour<&Component__IntelStrataFlashJ3::debugRead>(memPort_.debugRead, this);
    kl::bindMemberBehaviour<&Component__IntelStrataFlashJ3::debugWrite>(memPort_.debugWrite, this);
    kl::bindMemberBehaviour<&Component__IntelStrataFlashJ3::loadFlashFile>(flashloader_.loadFlashFile, this);
    kl::bindMemberBehaviour<&Component__IntelStrataFlashJ3::saveFlashFile>(flashloader_.saveFlashFile, this);

    publishPeerPort("pvbus", &pvbus_);
    publishPeerPort("mem_port", &memPort_);
    publishPeerPort("flashloader", &flashloader_);

    // The order of the children is fixed here by index. Each may be null, so every connection
    // below is guarded.
    kl::ComponentBase* mbs = children()[0];
    kl::ComponentBase* rmbs = children()[1];
    kl::ComponentBase* map = children()[2];
    if (map != nullptr) {
        pvbus_.connect(map->findPort("pvbus_s"));
        if (mbs != nullptr)
            map->findPort("pvbus_m", 0)->connect(mbs->findPort("pvbus_s"));
        if (rmbs != nullptr)
            map->findPort("pvbus_m", 1)->connect(rmbs->findPort("pvbus_s"));
    }
    if (mbs != nullptr)
        slaveControl_.connect(mbs->findPort("control"));
    if (map != nullptr)
        map->findPort("control")->connect(&mapperControl_);
    if (mbs != nullptr)
        mbs->findPort("device")->connect(&memPort_);
    if (rmbs != nullptr)
        rmbs->findPort("device")->connect(&memPort_);
}

Component__IntelStrataFlashJ3::~Component__IntelStrataFlashJ3() = default;

// Reads the diagnostics parameter again on each use, so that a changed value applies from the next
// message on.
dev::DeviceMessages& Component__IntelStrataFlashJ3::messages()
{
    messages_.setDiagnostics(static_cast<uint32_t>(loadInteger(kDiagnostics)));
    return messages_;
}

void Component__IntelStrataFlashJ3::modelInit()
{
    GeneratedComponent::modelInit();
    flashInit();
}

// Goes through the same flashInit as the start, so a reset drops a half-finished command and sets
// the block locks back to their initial state.
void Component__IntelStrataFlashJ3::modelReset(int32_t level)
{
    GeneratedComponent::modelReset(level);
    messages().say(text::kReset);
    flashInit();
}

void Component__IntelStrataFlashJ3::flashInit()
{
    messages().say(text::kInit);
    // The size is latched here, while windowSize_ is taken once at construction. After a change of
    // the parameter the two can differ, which usableSize allows for.
    latchedSize_ = loadInteger(kSize);
    const uint64_t blockSize = uint64_t(1) << kBlockShift;
    // The mask works because the block size is a power of two.
    if ((latchedSize_ & (blockSize - 1)) != 0)
        messages().say(text::kBadSize, static_cast<ull>(latchedSize_), static_cast<ull>(blockSize));
    // A trailing partial block belongs to no block.
    blockCount_ = static_cast<uint32_t>(latchedSize_ >> kBlockShift);
    // With block locking modelled, every block starts locked and has to be unlocked before it can
    // be erased or programmed.
    lockStates_.assign(blockCount_, flag(kModelBlockLock) ? 1u : 0u);
    currentBlock_ = kNoBlock;
    editState_ = kReadArray;
    halfBlockSize_ = (1u << kBlockShift) / 2;
    deviceReadBlock_ = false;
    statusRouting_ = false;
    bufferedState_ = 0;
    bufferedStart_ = 0;
    bufferedCount_ = 0;
    // Routes decided under an earlier routing state must ask again.
    decisions_.invalidateAll();
    // Writes go to the device over the whole range because each may be a command. Reads start in
    // memory mode, which suits the read-array state set above.
    slaveControl_.setFillPattern(kFill1, kFill2);
    slaveControl_.setAccess(0, latchedSize_, pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_DEVICE);
    slaveControl_.setAccess(0, latchedSize_, pv::ACCESSTYPE_READ, pv::ACCESSMODE_MEMORY);
    buildQueryTable();
    // The same value that the clear-status command 0x50 restores; later errors add bits to it.
    status_ = 0x80;
}

// Needs latchedSize_, blockCount_ and halfBlockSize_, so flashInit calls it after setting them.
void Component__IntelStrataFlashJ3::buildQueryTable()
{
    std::copy(std::begin(kQueryTemplate), std::end(kQueryTemplate), query_.begin());
    // The entry is one less than the device's exponent: 0x4000000 bytes give 26, stored as 25. The
    // test keeps a size of 0 or 1 from wrapping below zero.
    const uint32_t log = floorLog2(latchedSize_);
    query_[kQuerySizeExponent] = static_cast<uint8_t>(log > 0 ? log - 1 : 0);
    // The table holds the number of blocks less one: 256 blocks are stored as 0xFF, 0x00.
    const uint32_t lastBlock = blockCount_ > 0 ? blockCount_ - 1 : 0;
    query_[kQueryBlockCount] = static_cast<uint8_t>(lastBlock);
    query_[kQueryBlockCount + 1] = static_cast<uint8_t>(lastBlock >> 8);
    // Half a block, in units of 256 bytes: 0x20000 becomes 0x200, stored as 0x00, 0x02.
    query_[kQueryBlockSize] = static_cast<uint8_t>(halfBlockSize_ >> 8);
    query_[kQueryBlockSize + 1] = static_cast<uint8_t>(halfBlockSize_ >> 16);
}

// Contents are loaded, saved and erased only up to the smaller of the two sizes.
uint64_t Component__IntelStrataFlashJ3::usableSize() const
{
    return std::min(latchedSize_, windowSize_);
}

std::string Component__IntelStrataFlashJ3::editStateName(uint32_t state)
{
    for (const CommandName& row : kCommandNames)
        if (row.command == (state & 0xFF))
            return row.name;
    // The longest text is 26 characters, so the buffer holds it with room to spare; the return
    // makes a string of it.
    char name[32];
    std::snprintf(name, sizeof(name), "Unknown command 0x%08x", state);
    return name;
}

// ---- bus entry points ------------------------------------------------------------------------------

pv::Tx_Result Component__IntelStrataFlashJ3::read(pv::ReadTransaction transaction)
{
    // The width is the base-2 logarithm of the byte count: 0 is one byte, 3 is eight.
    const int32_t w = transaction.getWidth();
    const uint64_t address = transaction.getAddress();
    // The range test keeps the shift defined. For width 2 the mask is 3, so address 0x1002 is
    // refused.
    if (w >= 0 && w < 64 && (address & ((uint64_t(1) << w) - 1)) != 0) {
        messages().say(text::kUnalignedRead);
        return kAbort;
    }
    switch (w) {
    case 0: return transaction.setData8(static_cast<uint8_t>(readFlash(address, 1)));
    case 1: return transaction.setData16(static_cast<uint16_t>(readFlash(address, 2)));
    case 2: return transaction.setData32(readFlash(address, 4));
    case 3: {
        // Two 32-bit reads, with the lower address in the low half. readFlash does not change
        // editState_, so both halves are answered in the same state.
        const uint64_t low = readFlash(address, 4);
        const uint64_t high = readFlash(address + 4, 4);
        return transaction.setData64(low | (high << 32));
    }
    // Answers OK without supplying data.
    default: messages().say(text::kWideRead); return kOk;
    }
}

pv::Tx_Result Component__IntelStrataFlashJ3::write(pv::WriteTransaction transaction)
{
    const int32_t w = transaction.getWidth();
    const uint64_t address = transaction.getAddress();
    if (w >= 0 && w < 64 && (address & ((uint64_t(1) << w) - 1)) != 0) {
        messages().say(text::kUnalignedWrite);
        return kAbort;
    }
    // Tested before the state machine sees the write, so a trapped write changes neither contents
    // nor state.
    if (flag(kTrapWrite)) {
        messages().say(text::kTrappedWrite);
        return kAbort;
    }
    switch (w) {
    case 0: writeFlash(address, 1, transaction.getData8()); return kOk;
    case 1: writeFlash(address, 2, transaction.getData16()); return kOk;
    case 2: writeFlash(address, 4, transaction.getData32()); return kOk;
    case 3: {
        // The halves are two separate writes to the state machine, low half first. If the low half
        // is a program command, the high half is taken as its data.
        const uint64_t data = transaction.getData64();
        writeFlash(address, 4, static_cast<uint32_t>(data));
        writeFlash(address + 4, 4, static_cast<uint32_t>(data >> 32));
        return kOk;
    }
    default: messages().say(text::kWideWrite); return kOk;
    }
}

// Takes the same path as a bus read, so the debugger sees status or query data when the flash is
// in such a state.
pv::Tx_Result Component__IntelStrataFlashJ3::debugRead(pv::ReadTransaction transaction)
{
    return memPort_.read(transaction);
}

// Stores straight into the array: no command is interpreted, locks and the write trap are not
// consulted, and cleared bits can be set again.
pv::Tx_Result Component__IntelStrataFlashJ3::debugWrite(pv::WriteTransaction transaction)
{
    const uint64_t size = transaction.getAccessByteWidth();
    if (size != 1 && size != 2 && size != 4 && size != 8)
        return kAbort;
    const uint64_t address = transaction.getAddress();
    uint64_t limit = 0;
    uint8_t* storage = slaveControl_.getWriteStorage(address, &limit);
    // The limit is compared with the address first, so that the subtraction cannot wrap. An access
    // that would run past the storage is refused whole.
    if (storage == nullptr || limit < address || limit - address < size)
        return kAbort;
    uint64_t data = 0;
    switch (size) {
    case 1: data = transaction.getData8(); break;
    case 2: data = transaction.getData16(); break;
    case 4: data = transaction.getData32(); break;
    default: data = transaction.getData64(); break;
    }
    storeLittle(storage, static_cast<uint32_t>(size), data);
    return kOk;
}

// Chooses the mapper output: 1 for reads while status or query data is being served, otherwise 0.
// Joining decisions_ lets setReadMode and flashInit withdraw the answer when the state changes.
uint32_t Component__IntelStrataFlashJ3::remap(pv::RemapRequest& request)
{
    request.addDecisionGroup(decisions_);
    return flag(kReadStatusLogic) && request.isRead && statusRouting_ ? 1 : 0;
}

// ---- read routing ----------------------------------------------------------------------------------

void Component__IntelStrataFlashJ3::switchReadBlock(uint32_t block)
{
    const uint64_t blockSize = uint64_t(1) << kBlockShift;
    // At most one block is in device mode for reads. The old one has to go back to memory mode
    // before currentBlock_ is overwritten, because its range is computed from it.
    if (block != currentBlock_ && deviceReadBlock_)
        slaveControl_.setAccess(uint64_t(currentBlock_) * blockSize, uint64_t(currentBlock_ + 1) * blockSize,
                                pv::ACCESSTYPE_READ, pv::ACCESSMODE_MEMORY);
    // Skipped when this block is already routed here, so repeated commands to one block do not
    // touch the mapping.
    if (block != currentBlock_ || !deviceReadBlock_) {
        currentBlock_ = block;
        slaveControl_.setAccess(uint64_t(block) * blockSize, uint64_t(block + 1) * blockSize, pv::ACCESSTYPE_READ,
                                pv::ACCESSMODE_DEVICE);
        deviceReadBlock_ = true;
    }
}

// currentBlock_ keeps its value; only the routing is undone, and a second call does nothing.
void Component__IntelStrataFlashJ3::restoreReadBlock()
{
    if (!deviceReadBlock_)
        return;
    const uint64_t blockSize = uint64_t(1) << kBlockShift;
    slaveControl_.setAccess(uint64_t(currentBlock_) * blockSize, uint64_t(currentBlock_ + 1) * blockSize,
                            pv::ACCESSTYPE_READ, pv::ACCESSMODE_MEMORY);
    deviceReadBlock_ = false;
}

// Keeps the whole value, not just the low byte, so that messages show what was written.
void Component__IntelStrataFlashJ3::setReadMode(uint32_t value)
{
    editState_ = value;
    if (!flag(kReadStatusLogic))
        return;
    // The first group answers reads with status or query data. An unknown command leaves the
    // routing as it was, so no decision needs to be withdrawn.
    switch (value & 0xFF) {
    case 0x70:
    case 0x90:
    case 0x98:
    case 0xD0: statusRouting_ = true; break;
    case 0x10:
    case 0x20:
    case 0x40:
    case 0x50:
    case 0x60:
    case 0xE8:
    case 0xFF: statusRouting_ = false; break;
    default: return;
    }
    // Without this, a route decided earlier would go on being used after the state has changed.
    decisions_.invalidateAll();
}

// ---- the command state machine ---------------------------------------------------------------------

uint32_t Component__IntelStrataFlashJ3::readArray(uint64_t address, uint32_t width)
{
    uint64_t limit = 0;
    const uint8_t* storage = slaveControl_.getReadStorage(address, &limit);
    // Zeroed so that bytes beyond the storage read as 0. If only two of four bytes are available,
    // the upper half of the result is 0.
    uint8_t bytes[4] = {};
    if (storage != nullptr)
        std::memcpy(bytes, storage, std::min<uint64_t>(width, limit > address ? limit - address : 0));
    return loadLittle(bytes, width);
}

// Answers by state and then cuts the value to the access width. An array read returns earlier, as
// its data already has the right width.
uint32_t Component__IntelStrataFlashJ3::readFlash(uint64_t address, uint32_t width)
{
    messages().say(text::kReadTrace, static_cast<ull>(address), editStateName(editState_).c_str(), editState_);
    uint32_t value = 0;
    switch (editState_ & 0xFF) {
    case 0x70:
    case 0xD0:
    // The status stands in both 16-bit halves: 0x80 reads as 0x00800080 in 32 bits and as 0x0080
    // in 16.
    case 0xE8: value = status_ | (status_ << 16); break;
    case 0x90:
        // Refreshed for the block being read, then looked up like any other query entry.
        query_[kQueryLockByte] = static_cast<uint8_t>(blockLockState(static_cast<uint32_t>(address >> kBlockShift)));
        [[fallthrough]];
    case 0x98: {
        // One entry per four bytes of address, so a read at 0x40 gets entry 0x10, again in both
        // halves. The index repeats every 0x40000 bytes; indexes past the table give 0.
        const uint64_t index = (address >> 2) & 0xFFFF;
        if (index < kQueryBytes)
            value = query_[index] | (static_cast<uint32_t>(query_[index]) << 16);
        break;
    }
    case 0xFF: {
        // The data is fetched first, then the block goes back to memory mode, so later reads of it
        // need not come here.
        const uint32_t data = readArray(address, width);
        restoreReadBlock();
        return data;
    }
    default:
        // States such as 0x20 or 0x50, which have no read data of their own, also end here. A byte
        // read then returns 0xAD.
        messages().say(text::kUnknownReadMode, editState_, editState_);
        value = 0xDEADDEAD;
        break;
    }
    value = truncated(value, width);
    messages().say(text::kReadData, value);
    return value;
}

// The state left by the previous write decides what this one means. Whatever is not consumed as
// data or a lock code falls through to commandWrite as a new command.
void Component__IntelStrataFlashJ3::writeFlash(uint64_t address, uint32_t width, uint32_t data)
{
    const uint32_t block = static_cast<uint32_t>(address >> kBlockShift);
    messages().say(text::kWriteTrace, data, static_cast<ull>(address), editStateName(editState_).c_str(), editState_);
    switch (editState_ & 0xFF) {
    case 0x60: lockCommand(address, block, data & 0xFF); return;
    case 0x10:
    case 0x40:
        // Data has to go to the block that received the program command; a write to another block
        // is taken as a command instead.
        if (block != currentBlock_)
            break;
        if (blockLockState(block) != 0) {
            messages().say(text::kLockedWrite, static_cast<ull>(address));
            // Software finds the failure in the status: the state moves on to program-verify
            // below, in which reads return it.
            status_ |= 0x02;
        } else {
            programData(address, width, data);
        }
        messages().say(text::kSingleWrite, width, data, static_cast<ull>(address));
        setReadMode(kProgramVerify);
        return;
    case 0xE8:
        // Only the first write, which carries the count, is checked against the block. Later ones
        // are checked against the address window in bufferedWrite.
        if (bufferedState_ == 0 && block != currentBlock_)
            break;
        bufferedWrite(address, block, width, data);
        return;
    default: break;
    }
    commandWrite(address, block, data);
}

// Runs in three steps kept in bufferedState_: 0 expects the count, 1 the first data write, 2 the
// rest. The next 0xE8 command starts again at 0.
void Component__IntelStrataFlashJ3::bufferedWrite(uint64_t address, uint32_t block, uint32_t width, uint32_t data)
{
    if (bufferedState_ == 0) {
        // The low byte holds the number of 32-bit words less one, converted here to bytes: 0x0F
        // gives 15 * 4 + 4 = 64.
        bufferedCount_ = (data & 0xFF) * 4 + 4;
        bufferedState_ = 1;
        return;
    }
    if (bufferedState_ == 1) {
        // The first data address opens the window, and the same write goes on to be programmed
        // below.
        bufferedStart_ = static_cast<uint32_t>(address);
        bufferedState_ = 2;
    }
    const uint32_t at = static_cast<uint32_t>(address);
    // The window is 128 bytes from the first address, so a 4-byte write may start at most 124
    // bytes after it. Within it, writes may come in any order, but none may lie below the first.
    if (at < bufferedStart_ || at > bufferedStart_ + 128 - width) {
        messages().say(text::kBlockWriteOverrun);
        setReadMode(kProgramVerify);
        return;
    }
    if (blockLockState(block) == 0) {
        programData(address, width, data);
    } else {
        messages().say(text::kLockedWrite, static_cast<ull>(address));
        status_ |= 0x02;
    }
    // Data for a locked block is counted too, so the sequence still ends after the announced
    // length. A count of 64 takes sixteen 4-byte writes.
    bufferedCount_ -= width;
    if (bufferedCount_ != 0)
        return;
    messages().say(text::kBlockWriteDone);
    setReadMode(kProgramVerify);
}

void Component__IntelStrataFlashJ3::commandWrite(uint64_t address, uint32_t block, uint32_t data)
{
    const uint32_t command = data & 0xFF;
    // The erase is done at once, when 0x20 is written to the first four bytes of a block. A
    // following 0xD0 erases nothing; it only moves the state to program-verify. At other addresses
    // 0x20 just becomes the state.
    if (command == 0x20 && (address & ((uint64_t(1) << kBlockShift) - 1)) < 4) {
        if (blockLockState(block) != 0) {
            messages().say(text::kLockedWrite, static_cast<ull>(address));
            status_ |= 0x02;
        } else {
            eraseBlock(uint64_t(block) << kBlockShift, uint64_t(block + 1) << kBlockShift);
        }
    } else if (command == 0x50) {
        status_ = 0x80;
    } else if (command == 0xE8) {
        // Makes the next write the count, even if an earlier buffered write was left unfinished.
        bufferedState_ = 0;
    }
    messages().say(text::kGenericWrite, data, editStateName(data).c_str());
    // An unknown command is reported but still becomes the state, so reads that reach readFlash
    // then return the 0xDEADDEAD pattern.
    if (!knownCommand(data))
        messages().say(text::kUnknownState, data);
    // Sets currentBlock_, against which a following data write is checked, and directs reads of
    // the block to the device. This also holds for 0xFF, until the first array read undoes it.
    switchReadBlock(block);
    setReadMode(data);
}

void Component__IntelStrataFlashJ3::eraseBlock(uint64_t start, uint64_t end)
{
    messages().say(text::kErase);
    // A last block that reaches beyond the usable size is erased only up to there.
    end = std::min(end, usableSize());
    // The storage comes in runs: limit is the address where the run holding start ends, so a block
    // may take several rounds. The loop gives up when a run makes no progress.
    while (start < end) {
        uint64_t limit = 0;
        uint8_t* storage = slaveControl_.getWriteStorage(start, &limit);
        if (storage == nullptr || limit <= start)
            return;
        const uint64_t stop = std::min(limit, end);
        // An erased cell reads as all ones; programming then clears bits.
        std::memset(storage, 0xFF, static_cast<size_t>(stop - start));
        start = stop;
    }
}

void Component__IntelStrataFlashJ3::programData(uint64_t address, uint32_t width, uint32_t data)
{
    uint64_t limit = 0;
    uint8_t* storage = slaveControl_.getWriteStorage(address, &limit);
    // Data that does not fit completely into the storage is dropped, never written in part.
    if (storage == nullptr || limit < address || limit - address < width)
        return;
    const uint32_t old = loadLittle(storage, width);
    data = truncated(data, width);
    // Programming can turn a 1 into a 0 but not back. Writing 0x3C over 0xF0 stores 0x30 and gives
    // the message; with unphysical writes enabled, 0x3C is stored as it is.
    if ((old & data) != data)
        messages().say(text::kOverwrite, old, data);
    storeLittle(storage, width, flag(kUnphysicalWrites) ? data : (old & data));
}

// Handles the write after 0x60, whose low byte says what to do with the addressed block: 0x01
// locks, 0x2F locks down and 0xD0 unlocks.
void Component__IntelStrataFlashJ3::lockCommand(uint64_t address, uint32_t block, uint32_t value)
{
    const char* instruction = value == 0x01   ? "lock"
                              : value == 0x2F ? "lockdown"
                              : value == 0xD0 ? "unlock"
                                              : "unknown";
    messages().say(text::kLockCycle, instruction, value);
    const uint32_t at = static_cast<uint32_t>(address);
    if (value != 0x01 && value != 0x2F && value != 0xD0) {
        messages().say(text::kUnknownLock, value);
    } else if (blockLockState(block) == 2) {
        // A locked-down block refuses all three instructions until flashInit fills the lock table
        // again.
        messages().say(text::kLockedDown, at);
        status_ |= 0x10;
    } else if (flag(kModelBlockLock) && block < lockStates_.size()) {
        // 0 is unlocked, 1 locked and 2 locked down. Erasing and programming are refused for
        // either nonzero value.
        const uint32_t state = value == 0x01 ? 1 : value == 0x2F ? 2 : 0;
        lockStates_[block] = state;
        messages().say(text::kLockChange, at, state == 1 ? "locked" : state == 2 ? "locked down" : "unlocked");
    }
    // Every outcome, an unknown code included, ends in the status state, where software can see
    // the error bit.
    setReadMode(kReadStatus);
}

// ---- image transfers -------------------------------------------------------------------------------

uint32_t Component__IntelStrataFlashJ3::loadFlashFile(FlashLoader* loader)
{
    // The loader writes straight into the flash storage, so neither locks nor the bit-clearing
    // rule of programming applies.
    const uint64_t end = usableSize();
    if (loader == nullptr || latchedSize_ == 0)
        return 0;
    uint64_t offset = 0;
    while (offset < end) {
        uint64_t limit = 0;
        uint8_t* storage = slaveControl_.getWriteStorage(offset, &limit);
        if (storage == nullptr || limit <= offset)
            break;
        const uint64_t asked = std::min(limit, end) - offset;
        // Capped in case the loader reports more than was asked for, which would push the offset
        // past the run.
        const uint64_t got = std::min(loader->readImageData(storage, asked), asked);
        offset += got;
        // A short count means the image has ended; the rest of the flash keeps its contents. The
        // offset still includes the bytes that did arrive.
        if (got < asked)
            break;
    }
    return saturated(offset);
}

uint32_t Component__IntelStrataFlashJ3::saveFlashFile(FlashLoader* loader)
{
    // Offers the usable contents run by run, whatever the command state. The result is the number
    // of bytes the loader took, which is smaller than the usable size after a write error.
    const uint64_t end = usableSize();
    if (loader == nullptr)
        return 0;
    uint64_t offset = 0;
    while (offset < end) {
        uint64_t limit = 0;
        const uint8_t* storage = slaveControl_.getReadStorage(offset, &limit);
        if (storage == nullptr || limit <= offset)
            break;
        const uint64_t offered = std::min(limit, end) - offset;
        const uint64_t taken = std::min(loader->writeImageData(storage, offered), offered);
        offset += taken;
        if (taken < offered)
            break;
    }
    return saturated(offset);
}

// ---- debug memory view -----------------------------------------------------------------------------

void Component__IntelStrataFlashJ3::addDeviceMemorySpaces(kl::VEXIBase& debug)
{
    // Byte units only: a debugger reads any length as that many bytes.
    static constexpr uint32_t kUnitSizes[32] = {1};
    debug.AddMemorySpace("ram_contents", "ram_contents", 1, 8, 0xFFFFFFFF, 0, 1, 0, 0, 0);
    // The block spans 4 GiB whatever the flash size; the access functions fold addresses back into
    // the window.
    kl::VEXIMemBlockRecord* block = debug.AddMemoryBlock(1, "ram_contents", "ram_contents", 0xFFFF, 0, 0x100000000, 0,
                                                         eslapi::VEXI_MEM_ReadWrite, kUnitSizes, 0, 0, 0);
    if (block == nullptr)
        return;
    // Bound to this object, so the view must not be used after the flash is gone.
    block->readUnits = kl::makeMemberDelegate<&Component__IntelStrataFlashJ3::debugMemoryRead>(this);
    block->writeUnits = kl::makeMemberDelegate<&Component__IntelStrataFlashJ3::debugMemoryWrite>(this);
}

// Returns array contents in every command state, unlike debugRead, and changes neither state nor
// routing.
uint32_t Component__IntelStrataFlashJ3::debugMemoryRead(uint64_t, uint64_t offset, uint64_t blockStart, uint8_t* data,
                                                        uint32_t unitSize, bool)
{
    const uint64_t size = windowSize_;
    // Addresses repeat at the window size: with a window of 0x4000000, address 0x4000010 reads
    // offset 0x10.
    uint64_t address = (blockStart + offset) % size;
    for (uint32_t done = 0; done < unitSize;) {
        uint64_t limit = 0;
        const uint8_t* storage = slaveControl_.getReadStorage(address, &limit);
        if (storage == nullptr || limit <= address)
            return eslapi::VEXI_STATUS_GeneralError;
        // A run ends at the storage limit, the window's end or the end of the request, whichever
        // comes first. Eight bytes starting four before the window's end take two rounds, the
        // second from offset 0.
        const uint64_t run = std::min<uint64_t>({limit, size, address + (unitSize - done)}) - address;
        std::memcpy(data + done, storage, static_cast<size_t>(run));
        done += static_cast<uint32_t>(run);
        address = (address + run) % size;
    }
    return eslapi::VEXI_STATUS_OK;
}

// Mirrors debugMemoryRead and overwrites the array directly, without locks or program rules. On an
// error, the bytes already copied stay written.
uint32_t Component__IntelStrataFlashJ3::debugMemoryWrite(uint64_t, uint64_t offset, uint64_t blockStart,
                                                         const uint8_t* data, uint32_t unitSize, bool)
{
    const uint64_t size = windowSize_;
    uint64_t address = (blockStart + offset) % size;
    for (uint32_t done = 0; done < unitSize;) {
        uint64_t limit = 0;
        uint8_t* storage = slaveControl_.getWriteStorage(address, &limit);
        if (storage == nullptr || limit <= address)
            return eslapi::VEXI_STATUS_GeneralError;
        // The same three limits as for reading; the progress test above ensures at least one byte,
        // so the loop ends.
        const uint64_t run = std::min<uint64_t>({limit, size, address + (unitSize - done)}) - address;
        std::memcpy(storage, data + done, static_cast<size_t>(run));
        done += static_cast<uint32_t>(run);
        address = (address + run) % size;
    }
    return eslapi::VEXI_STATUS_OK;
}

} // namespace IoT_Halvane_48_NMS
