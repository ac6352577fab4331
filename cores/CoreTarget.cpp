/*
 * Presents one core to a debugger: construction publishes registers, two memory spaces and trace
 * sources, and later requests become accesses to the hart, the bus or the cluster. Memory requests
 * first try a bulk copy through direct host regions and otherwise go to the base class, with
 * per-unit callbacks for the memory blocks. Breakpoints of the debug interface and of the JSON-RPC
 * instance live in separate lists that are merged into the hart after each change, and a hit is
 * matched against both. A step is armed on the core before the run is requested.
 */
#include "cores/CoreTarget.h"

#include "cores/Cluster.h"
#include "cores/Core.h"
#include "cores/rv/Decoder.h"
#include "trace/KLEventClass.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace tavcores {

namespace {

// One past the last address. It needs 64 bits, so range checks have to be made before an address
// is narrowed to 32.
constexpr uint64_t kSpaceSize = uint64_t(1) << 32;
// The block record takes 32 entries, zero-terminated.
constexpr uint32_t kUnitSizes[32] = {1, 2, 4, 8, 16};

struct CsrName {
    const char* name;
    uint16_t number;
};
const CsrName kCsrs[] = {{"mstatus", 0x300},  {"misa", 0x301},     {"mie", 0x304},    {"mtvec", 0x305},
                         {"mscratch", 0x340}, {"mepc", 0x341},     {"mcause", 0x342}, {"mtval", 0x343},
                         {"mip", 0x344},      {"mhartid", 0xF14},  {"mcycle", 0xB00}, {"minstret", 0xB02},
                         {"mcycleh", 0xB80},  {"minstreth", 0xB82}};

// Register ids: x0..x31 are 0..31, pc 32, CSRs 0x1000 + number, the aliases below.
constexpr uint32_t kPcId = 32;
// CSR numbers have 12 bits, so CSR ids fill 0x1000 to 0x1FFF and the aliases start right above
// them: mcycle, 0xB00, gets id 0x1B00.
constexpr uint32_t kCsrIdBase = 0x1000;
constexpr uint32_t kR0Id = 0x2000;
constexpr uint32_t kR1Id = 0x2001;
constexpr uint32_t kSpsrId = 0x2002;
constexpr uint32_t kSemihostActionId = 0x2003;
constexpr uint16_t kMstatus = 0x300;

constexpr uint32_t kAccessOk = eslapi::VEXI_STATUS_OK;
constexpr uint32_t kAccessError = eslapi::VEXI_STATUS_GeneralError;

// Stores the value least significant byte first whatever the host's byte order: 0x11223344 becomes
// 44 33 22 11. The buffer must have room for four bytes.
void putWord(uint8_t* buffer, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        buffer[i] = uint8_t(value >> (8 * i));
}

uint32_t getWord(const uint8_t* buffer)
{
    // Each byte is widened to unsigned before its shift; a plain byte would be promoted to int,
    // and 0x80 shifted by 24 does not fit there.
    return uint32_t(buffer[0]) | uint32_t(buffer[1]) << 8 | uint32_t(buffer[2]) << 16 | uint32_t(buffer[3]) << 24;
}

} // namespace

CoreTarget::InstructionSource::InstructionSource(CoreHooks& hooks)
    : kl::EventSource<uint32_t, uint32_t, uint8_t, uint32_t>("INST", "An instruction was executed."), hooks_(hooks)
{
    addField("PC", "Address of the instruction.", 0, 4, 0);
    addField("OPCODE", "The instruction as fetched; a compressed one in bits 15:0.", 0, 4, 0);
    addField("SIZE", "Size of the instruction in bytes.", 0, 1, 0);
    addField("NEXT_PC",
             "Address of the next instruction executed: the fall-through, a target, a trap vector or "
             "the return address.",
             0, 4, 0);
    // Hooked in before any client has activated the source. The first executed instruction then
    // decides whether the hook stays.
    hooks_.setTrace(this);
}

CoreTarget::InstructionSource::~InstructionSource()
{
    // The hooks hold a plain pointer to this object, so it is withdrawn here; they must therefore
    // outlive the source.
    hooks_.setTrace(nullptr);
}

void CoreTarget::InstructionSource::instructionExecuted(uint32_t pc, uint32_t opcode, uint8_t size, uint32_t nextPc)
{
    emit(pc, opcode, size, nextPc);
    // With neither a client nor the bypass interested, the source unhooks itself from within its
    // own callback, which spares later instructions the call. OnActivationChanged hooks it in
    // again.
    if (!isActive() && !bypassEnabled())
        hooks_.setTrace(nullptr);
}

void CoreTarget::InstructionSource::OnActivationChanged(bool active)
{
    // The last client leaving does not unhook the source while the bypass still prints events.
    hooks_.setTrace(active || bypassEnabled() ? this : nullptr);
}

// The disassembler callbacks capture this object and fetch code through its own VEXIMemRead, so
// disassembly sees the same memory as a debugger. The second one supplies x3, the global pointer
// in the RISC-V ABI, with its value at the time of the call.
CoreTarget::CoreTarget(const std::string& name, Cluster& cluster, Core& core, kl::ComponentBase* engine)
    : kl::VEXIBase(name, engine), cluster_(cluster), core_(core), periodic_("PERIODIC", "Marks a processor core."),
      semihostingPrecall_("SEMIHOSTING_PRECALL", "A semihosting call is about to be served."),
      instructions_(core.hooks()),
      prefetch_("PREFETCH", "The core's line model requested a line for a prefetch plug-in."),
      disassembler_(
          [this](uint32_t spaceId, uint64_t address, uint8_t* data, uint32_t length) -> uint32_t {
              if ((spaceId != kMemorySpace && spaceId != kNormalSpace) || address >= kSpaceSize || length == 0)
                  return 0;
              // Clips a fetch at the end of the space: 16 bytes asked for at 0xFFFFFFFC become 4.
              length = static_cast<uint32_t>(std::min<uint64_t>(length, kSpaceSize - address));
              uint32_t read = 0;
              VEXIMemRead(eslapi::VEXIAddrComplete_t{0, {spaceId, address}}, length, 1, data, &read, 0);
              return std::min(read, length);
          },
          [this]() { return core_.hart().reg(3); })
{
    eslapi::copyTextField(features_.targetName, "TAV_Pellix-K2");
    // A mask with one bit per breakpoint type; only program breakpoints are announced, and
    // syncBreakpoints passes no other type to the hart.
    features_.handledBreakpoints = uint16_t(1u << eslapi::VEXI_BPT_PROGRAM);
    addRegisters();
    // 32 is both the id of pc and its position in the order of addRegisters, so x0..x31 and then
    // pc have to stay first there.
    features_.nPCRegNum = kPcRegisterIndex;
    addMemory();
    semihostingPrecall_.addField("REG_WIDTH", "Register width in bytes.", 0, 1, 0);
    semihostingPrecall_.addField("NS", "Non-zero when the core runs non-secure.", 2, 1, 0);
    semihostingPrecall_.addField("EL2", "Non-zero when the core runs at the hypervisor level.", 2, 1, 0);
    trace().addTraceSource(&periodic_);
    trace().addTraceSource(&semihostingPrecall_);
    trace().addTraceSource(&instructions_);
    prefetch_.addField("SIDE", "0 instruction side, 1 data side.", 0, 1, 0);
    prefetch_.addField("ADDRESS", "The address the plug-in asked for.", 0, 8, 0);
    trace().addTraceSource(&prefetch_);
}

CoreTarget::~CoreTarget()
{
    // Detaches from the core first, so that its run loop has no pointer to a destroyed target,
    // then removes the hart's breakpoints, since nobody is left to match a hit. The core must
    // still exist at this point.
    core_.setTarget(nullptr);
    core_.hart().clearBreakpoints();
}

void CoreTarget::addRegisters()
{
    const auto add = [this](const char* name, const char* group, uint32_t id, uint32_t display, const char* text,
                            uint32_t access) {
        AddRegister(name, group, id, 32, display, text, access, {}, {}, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0, {},
                    {}, {}, {}, -1, 0, 0, 0, 0, 0);
    };
    // The loop index serves as register id and hart register number alike. x0 is read-only because
    // RISC-V fixes it at zero.
    for (uint32_t i = 0; i < 32; ++i)
        add(rv::abiName(i), "Core", i, eslapi::VEXI_REGTYPE_HEX, rv::abiName(i),
            i == 0 ? eslapi::VEXI_REG_READ_ONLY : eslapi::VEXI_REG_READ_WRITE);
    add("pc", "Core", kPcId, eslapi::VEXI_REGTYPE_PC, "Program counter", eslapi::VEXI_REG_READ_WRITE);
    // Of the listed CSRs only mhartid, 0xF14, is offered read-only.
    for (const CsrName& csr : kCsrs)
        add(csr.name, "CSR", kCsrIdBase + csr.number, eslapi::VEXI_REGTYPE_HEX, csr.name,
            csr.number == 0xF14 ? eslapi::VEXI_REG_READ_ONLY : eslapi::VEXI_REG_READ_WRITE);
    // The aliases have no storage of their own: a write to R0 shows up in a0, and one to SPSR in
    // mstatus.
    add("R0", "Aliases", kR0Id, eslapi::VEXI_REGTYPE_HEX, "a0", eslapi::VEXI_REG_READ_WRITE);
    add("R1", "Aliases", kR1Id, eslapi::VEXI_REGTYPE_HEX, "a1", eslapi::VEXI_REG_READ_WRITE);
    add("SPSR", "Aliases", kSpsrId, eslapi::VEXI_REGTYPE_HEX, "mstatus", eslapi::VEXI_REG_READ_WRITE);
    add("semihostAction", "Aliases", kSemihostActionId, eslapi::VEXI_REGTYPE_UINT,
        "1 while a semihosting call is open; 2 once a tool served it", eslapi::VEXI_REG_READ_WRITE);
}

void CoreTarget::addMemory()
{
    const struct {
        uint32_t id;
        const char* name;
        const char* description;
    } spaces[] = {{kMemorySpace, "Secure", "Physical memory seen by the core"},
                  {kNormalSpace, "Normal", "Physical memory seen by the core (the same flat space)"}};
    for (const auto& space : spaces) {
        AddMemorySpace(space.name, space.description, space.id, 8, kSpaceSize - 1, 1, 0, 0, 0, 0);
        kl::VEXIMemBlockRecord* block = AddMemoryBlock(space.id, space.name, space.description, 0xFFFF, 0, kSpaceSize,
                                                       0, eslapi::VEXI_MEM_ReadWrite, kUnitSizes, 0, 0, 0);
        // Both spaces get the same callbacks, which ignore their first argument, so an address
        // gives the same bytes in either space.
        block->readUnits = kl::makeMemberDelegate<&CoreTarget::readUnit>(this);
        block->writeUnits = kl::makeMemberDelegate<&CoreTarget::writeUnit>(this);
    }
}

// Maps an id to its place in the hart or the core. The buffer is written only on success, so an
// unknown id or a refused CSR leaves it as it was.
uint32_t CoreTarget::RegisterRead(uint32_t id, uint8_t* buffer, bool)
{
    rv::Hart& hart = core_.hart();
    uint32_t value = 0;
    if (id < 32)
        value = hart.reg(id);
    else if (id == kPcId)
        value = hart.pc();
    else if (id == kR0Id || id == kR1Id)
        value = hart.reg(id == kR0Id ? 10 : 11);
    else if (id == kSpsrId) {
        if (!hart.readCsr(kMstatus, value))
            return kAccessError;
    } else if (id == kSemihostActionId)
        value = core_.semihostAction();
    else if (id >= kCsrIdBase && id < kCsrIdBase + 0x1000) {
        // Takes the base off again: id 0x1305 reads CSR 0x305. The range also admits numbers that
        // kCsrs does not list; the hart decides whether they can be read.
        if (!hart.readCsr(uint16_t(id - kCsrIdBase), value))
            return kAccessError;
    } else
        return kAccessError;
    putWord(buffer, value);
    return kAccessOk;
}

uint32_t CoreTarget::RegisterWrite(uint32_t id, const uint8_t* buffer, bool)
{
    rv::Hart& hart = core_.hart();
    // Decoded before the id is looked at, so four readable bytes are needed even for an id that is
    // then refused.
    const uint32_t value = getWord(buffer);
    if (id < 32)
        hart.setReg(id, value);
    else if (id == kPcId)
        hart.setPc(value);
    else if (id == kR0Id || id == kR1Id)
        hart.setReg(id == kR0Id ? 10 : 11, value);
    else if (id == kSpsrId)
        return hart.writeCsr(kMstatus, value) ? kAccessOk : kAccessError;
    else if (id == kSemihostActionId)
        core_.setSemihostAction(value);
    else if (id >= kCsrIdBase && id < kCsrIdBase + 0x1000)
        return hart.writeCsr(uint16_t(id - kCsrIdBase), value) ? kAccessOk : kAccessError;
    else
        return kAccessError;
    return kAccessOk;
}

bool CoreTarget::copyDirect(eslapi::VEXIAddrComplete_t address, uint32_t units, uint32_t unitSize, uint8_t* data,
                            bool write)
{
    // Computed in 64 bits, because 0x80000000 units of 4 bytes would wrap to 0 in 32. The range
    // test below subtracts for the same reason: from 0xFFFFF000 only 0x1000 bytes are left, so a
    // length of 0x2000 is refused.
    const uint64_t length = uint64_t(units) * unitSize;
    const uint64_t start = address.location.addr;
    // Short accesses (a parameter word, a value) stay unit by unit: a probe for direct memory costs as much.
    if (data == nullptr || length <= 8 || address.location.spaceId > kNormalSpace || start >= kSpaceSize ||
        length > kSpaceSize - start)
        return false;
    // Block by block (the bus grants pages); regions never cover the private block. A gap leaves the
    // whole access to the unit-by-unit way, which repeats what was copied.
    for (uint64_t done = 0; done < length;) {
        const uint32_t at = uint32_t(start + done);
        const rv::DirectRegion region = core_.bus().direct(at, write);
        // The region must grant the wanted direction and really hold this address; only then may
        // the host pointer be used.
        if (!(write ? region.writable : region.readable) || !region.contains(at, 1))
            return false;
        // The region's end is inclusive. With a region of 0x1000 to 0x1FFF and an access of 0x300
        // bytes at 0x1F00, this round copies 0x100 bytes and the next one asks for the region at
        // 0x2000.
        const uint64_t run = std::min<uint64_t>(length - done, uint64_t(region.end) - at + 1);
        uint8_t* host = region.host + (at - region.start);
        if (write)
            std::memcpy(host, data + done, run);
        else
            std::memcpy(data + done, host, run);
        done += run;
    }
    // Reported once for the whole range after the last block. A write that met a gap has already
    // returned, and writeUnit then reports its units one by one.
    if (write)
        cluster_.codeChanged(uint32_t(start), uint32_t(length)); // below 4 GiB: the private block is never copied
    return true;
}

eslapi::VEXIReturn_t CoreTarget::memReadImpl(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToRead,
                                             uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                                             uint8_t doSideEffects)
{
    // Without a place for the count, or with a side-effect value above 1, the base class handles
    // the access. The direct copy is all or nothing, so on success the count is the full request.
    if (actualNumOfUnitsRead != nullptr && doSideEffects <= 1 &&
        copyDirect(startAddress, unitsToRead, unitSizeInBytes, data, false)) {
        *actualNumOfUnitsRead = unitsToRead;
        return eslapi::VEXI_STATUS_OK;
    }
    return kl::VEXIBase::memReadImpl(startAddress, unitsToRead, unitSizeInBytes, data, actualNumOfUnitsRead,
                                     doSideEffects);
}

eslapi::VEXIReturn_t CoreTarget::memWriteImpl(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToWrite,
                                              uint32_t unitSizeInBytes, const uint8_t* data,
                                              uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects)
{
    // The cast only fits the shared signature: with write set, copyDirect reads from the data and
    // never stores to it.
    if (actualNumOfUnitsWritten != nullptr && doSideEffects <= 1 &&
        copyDirect(startAddress, unitsToWrite, unitSizeInBytes, const_cast<uint8_t*>(data), true)) {
        *actualNumOfUnitsWritten = unitsToWrite;
        // The bulk copy bypasses the base class's write, so the refresh callback is made here.
        callbackObj().refresh(1);
        return eslapi::VEXI_STATUS_OK;
    }
    return kl::VEXIBase::memWriteImpl(startAddress, unitsToWrite, unitSizeInBytes, data, actualNumOfUnitsWritten,
                                      doSideEffects);
}

uint32_t CoreTarget::readUnit(uint64_t, uint64_t offset, uint64_t blockStart, uint8_t* data, uint32_t unitSize, bool)
{
    const uint64_t address = blockStart + offset;
    // Guarantees that the casts to 32 bits below lose nothing: a 4-byte unit at 0xFFFFFFFE would
    // cross the end and is refused.
    if (address + unitSize > kSpaceSize)
        return kAccessError;
    CoreBus& bus = core_.bus();
    // The private block is served by the cluster's controller, not the bus. It takes whole words
    // only, addressed relative to periphBase, and is given the mtime that matches this core's
    // local ticks.
    if (bus.inPrivateBlock(uint32_t(address))) {
        uint32_t value = 0;
        if (unitSize != 4 || !cluster_.controller().read(uint32_t(address) - bus.periphBase(), 4, value,
                                                         cluster_.mtimeAt(core_.localTicks())))
            return kAccessError;
        putWord(data, value);
        return kAccessOk;
    }
    return cluster_.debugAccess(address, unitSize, data, false) ? kAccessOk : kAccessError;
}

uint32_t CoreTarget::writeUnit(uint64_t, uint64_t offset, uint64_t blockStart, const uint8_t* data, uint32_t unitSize,
                               bool)
{
    const uint64_t address = blockStart + offset;
    if (address + unitSize > kSpaceSize)
        return kAccessError;
    CoreBus& bus = core_.bus();
    if (bus.inPrivateBlock(uint32_t(address))) {
        if (unitSize != 4 || !cluster_.controller().write(uint32_t(address) - bus.periphBase(), 4, getWord(data),
                                                          cluster_.mtimeAt(core_.localTicks())))
            return kAccessError;
        return kAccessOk;
    }
    if (!cluster_.debugAccess(address, unitSize, const_cast<uint8_t*>(data), true))
        return kAccessError;
    // Needed after each successful unit because the bytes may be code. Writes to the private block
    // return earlier and are not reported.
    cluster_.codeChanged(uint32_t(address), unitSize);
    return kAccessOk;
}

// Rebuilds the hart's set from both lists instead of editing it. If a debugger and the JSON-RPC
// instance both have a breakpoint at one address, removing either leaves the other in force.
void CoreTarget::syncBreakpoints()
{
    rv::Hart& hart = core_.hart();
    hart.clearBreakpoints();
    for (const kl::VEXIBreakpoint& breakpoint : breakpointList(0)) {
        if (breakpoint.request.enabled != 0 && breakpoint.request.type == eslapi::VEXI_BPT_PROGRAM)
            hart.addBreakpoint(uint32_t(breakpoint.request.address.location.addr));
    }
    // The count does not matter here: an address is in the map only while at least one breakpoint
    // remains there.
    for (const auto& [address, count] : selkBreakpoints_)
        hart.addBreakpoint(address);
}

void CoreTarget::addSelkBreakpoint(uint32_t address)
{
    // A new address starts at 0 and becomes 1. Two adds at 0x80 need two removals before the hart
    // loses that breakpoint.
    ++selkBreakpoints_[address];
    syncBreakpoints();
}

void CoreTarget::removeSelkBreakpoint(uint32_t address)
{
    const auto found = selkBreakpoints_.find(address);
    // Removing an address that was never added is ignored, which also keeps the unsigned count
    // from dropping below zero.
    if (found == selkBreakpoints_.end())
        return;
    if (--found->second == 0)
        selkBreakpoints_.erase(found);
    syncBreakpoints();
}

eslapi::VEXIReturn_t CoreTarget::VEXIBptSet(eslapi::VEXIBptRequest_t* request, uint32_t* breakpointId)
{
    const eslapi::VEXIReturn_t status = kl::VEXIBase::VEXIBptSet(request, breakpointId);
    // Runs after the base class, which changes the list, and whatever the status, so that the hart
    // follows the list as it now is. Clear and configure do the same.
    syncBreakpoints();
    return status;
}

eslapi::VEXIReturn_t CoreTarget::VEXIBptClear(uint32_t breakpointId)
{
    const eslapi::VEXIReturn_t status = kl::VEXIBase::VEXIBptClear(breakpointId);
    syncBreakpoints();
    return status;
}

eslapi::VEXIReturn_t CoreTarget::VEXIBptConfigure(uint32_t breakpointId, eslapi::VEXIBptConfigure_t configure)
{
    const eslapi::VEXIReturn_t status = kl::VEXIBase::VEXIBptConfigure(breakpointId, configure);
    syncBreakpoints();
    return status;
}

bool CoreTarget::breakpointReached(uint32_t pc)
{
    // Collects the verdict of both lists before acting: a hit in the first does not keep the
    // JSON-RPC handler from hearing of it, and the simulation is stopped once at most.
    bool stop = false;
    for (const kl::VEXIBreakpoint& breakpoint : breakpointList(0)) {
        if (breakpoint.request.enabled != 0 && breakpoint.request.type == eslapi::VEXI_BPT_PROGRAM &&
            uint32_t(breakpoint.request.address.location.addr) == pc) {
            // Only the first enabled match in list order is notified.
            notifyBreakpointHit(breakpoint.id);
            stop = true;
            break;
        }
    }
    // The JSON-RPC instance's breakpoints at this address are told too; those that do not stop let the
    // core run on.
    if (selkHandler_ != nullptr && selkBreakpoints_.count(pc) != 0 && selkHandler_->selkBreakpointReached(pc))
        stop = true;
    if (stop)
        stopSimulation();
    return stop;
}

void CoreTarget::stepEnded()
{
    stopSimulation();
}

void CoreTarget::semihostPrecall()
{
    // 4 is the width in bytes of the 32-bit registers; the other two fields are constant false for
    // this core.
    semihostingPrecall_.emit(4, false, false);
}

void CoreTarget::notifyRunning()
{
    // The core is resumed before the base class handles the notification.
    core_.resume();
    kl::VEXIBase::notifyRunning();
}

eslapi::VEXIReturn_t CoreTarget::startStep(uint64_t cycles)
{
    // Armed before the run is requested, so that the core already knows its limit when it starts
    // executing.
    core_.startStep(cycles);
    // With no run port bound there is nobody to ask for a run, so the core is resumed directly and
    // the step counts as accepted.
    if (vexiExecPort().run.isUnbound()) {
        core_.resume();
        return eslapi::VEXI_STATUS_OK;
    }
    const eslapi::VEXIReturn_t status = vexiExecPort().run();
    // A refused step leaves the next run a run.
    if (status != eslapi::VEXI_STATUS_OK)
        core_.startStep(0);
    return status;
}

eslapi::VEXIReturn_t CoreTarget::VEXIExecSingleStep(uint32_t count, bool, bool stepOver)
{
    // Zero is refused here because Core::startStep takes it as a cancellation, which would turn
    // the step into a plain run.
    if (count == 0)
        return eslapi::VEXI_STATUS_IllegalArgument;
    if (stepOver)
        return eslapi::VEXI_STATUS_ArgNotSupported;
    return startStep(count);
}

// Handles the kStepBypass command, whose 64-bit count goes beyond the 32 bits of
// VEXIExecSingleStep; other commands go to the base class. A count of 5000000000 is possible only
// this way.
eslapi::VEXIReturn_t CoreTarget::handleBypassCommand(uint32_t commandLength, const char* command,
                                                     uint32_t maxResponseLength, char* response)
{
    const char* rest = nullptr;
    if (command == nullptr || !matchCommandPrefix(commandLength, command, kStepBypass, &rest))
        return kl::VEXIBase::handleBypassCommand(commandLength, command, maxResponseLength, response);
    // Leaves an empty string as the response, whether the step is then accepted or not.
    if (response != nullptr && maxResponseLength > 0)
        response[0] = '\0';
    // The text ends at a terminator or at commandLength, whichever comes first, so an unterminated
    // command is not read past its length.
    const char* end = command + strnlen(command, commandLength);
    uint64_t cycles = 0;
    const auto [next, error] = std::from_chars(rest, end, cycles);
    // The whole rest must be one decimal number: an empty rest, "12 " with its trailing space,
    // "+5", 0 and a value beyond 64 bits are all refused.
    if (error != std::errc() || next != end || cycles == 0)
        return eslapi::VEXI_STATUS_IllegalArgument;
    return startStep(cycles);
}

eslapi::VEXIReturn_t CoreTarget::VEXIGetInstructionCount(uint64_t& count)
{
    count = core_.instructionCount();
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t CoreTarget::VEXIGetCycleCount(uint64_t& count, bool)
{
    count = core_.hart().cycles();
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t CoreTarget::loadApplicationImpl(const char* fileName, bool, bool, const char* parameters)
{
    if (fileName == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    std::string error;
    // Loading is the cluster's work. Null parameters become an empty string, and the text of a
    // failure goes out through reportError because the status carries no detail.
    if (!cluster_.loadApplication(fileName, parameters != nullptr ? parameters : "", error)) {
        reportError("%s", error.c_str());
        return eslapi::VEXI_STATUS_GeneralError;
    }
    return eslapi::VEXI_STATUS_OK;
}

} // namespace tavcores
