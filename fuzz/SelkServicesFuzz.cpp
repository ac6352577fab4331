/*
 * Turns the input bytes into a series of requests that one client instance sends to an engine-like
 * instance, a component and instance id 0. The instances, their add-ons and the one Owner behind
 * their delegates are built on the first call and kept for the life of the process, so what one
 * input leaves behind is still there for the next. Every pass of the loop takes a choice byte that
 * sets the Owner's result code and the target, then bytes for the function name and its arguments.
 * After the answer has been checked, the same choice byte may add semihosting activity or a
 * breakpoint hit on the component.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "selk/SelkErrorCodes.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInstanceComposer.h"
#include "selk/SelkInstanceSimulation.h"
#include "selk/SelkInstanceSimulationTime.h"
#include "selk/SelkMessages.h"
#include "selk/SelkRequest.h"

using namespace selk::r0master;

namespace {

// Cursor over the fuzz bytes, which it refers to and does not copy. Reading past the end gives 0
// and leaves the position alone, so an input cut off in the middle of a request still decodes to a
// whole one; only empty() tells that the bytes have run out.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t next() { return used_ < size_ ? data_[used_++] : 0; }
    // Takes eight bytes, the first as the most significant. With only 01 02 left the result is
    // 0x0102000000000000, since the missing bytes count as 0.
    uint64_t wide()
    {
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value = (value << 8) | next();
        return value;
    }
    bool empty() const { return used_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t used_ = 0;
};

// The owner of every delegate: answers from a code the input sets, and touches nothing outside.
struct Owner {
    // Set before each request. Most methods return it as their result, often after filling their
    // output, so handlers also meet a failure that comes with data.
    int32_t code = E_ok;
    // 64 words, or 512 bytes. writeMemory stores from word 0 whatever address it is given.
    std::vector<uint64_t> memory = std::vector<uint64_t>(64, 0);

    int32_t run() { return code; }
    // Succeeds whatever the code is and uses the code only to choose the running flag: stopped
    // with E_ok, running otherwise. Both states can thus be reported, at a fixed 5 ticks of 1000
    // Hz.
    int32_t get(uint64_t& ticks, uint64_t& hz, bool& running)
    {
        ticks = 5;
        hz = 1000;
        running = code != E_ok;
        return E_ok;
    }
    int32_t reset(const SimulationResetOptions&) { return code; }
    int32_t instantiate(InstantiationResult&) { return code; }
    // Replaces the list with two entries and ignores the code. The first name is a dotted prefix
    // of the second, so a filter on "a.b" has two candidates and one on "a.b.c" has a single exact
    // match.
    int32_t infos(std::vector<ResourceInfo>& list, int32_t)
    {
        list.assign(2, ResourceInfo());
        list[0].name = "a.b";
        list[1].name = "a.b.c";
        return E_ok;
    }
    int32_t setValue(const InstantiationParameterValue&) { return code; }
    // Appends to the result instead of replacing it, so that several registers read into one
    // result follow each other. A numeric register adds its width rounded up to whole 64-bit
    // words, each holding 1: 32 bits give (32 + 63) / 64 = 1 word and 72 bits give 135 / 64 = 2.
    int32_t readRegister(const ResourceInfo& info, ResourceReadResult& result)
    {
        if (info.type == "string")
            result.strings.push_back("s");
        else
            result.data.resize(result.data.size() + (info.bitWidth + 63) / 64, 1);
        return code;
    }
    int32_t writeRegister(const ResourceInfo&, const ResourceWriteValue&) { return code; }
    // The limit is 0x10000 bytes, tested by dividing because count comes from the request and
    // byteWidth * count could wrap around. For a byteWidth of 4 the largest count is 16384.
    // byteWidth must not be 0 here, as it is the divisor.
    int32_t readMemory(const MemorySpaceInfo&, uint64_t, uint64_t byteWidth, uint64_t count, const MemoryAttributes&,
                       MemoryReadResult& result)
    {
        // Within what a real target allows in one access.
        if (count > 0x10000 / byteWidth)
            return E_error_memory_abort;
        // Bytes are rounded up to whole words: 3 accesses of 4 bytes are 12 bytes, and (12 + 7) /
        // 8 = 2 words.
        result.data.assign((byteWidth * count + 7) / 8, 0);
        return code;
    }
    // Reads as many words from data as the access needs, so the caller must supply (byteWidth *
    // count + 7) / 8 of them.
    int32_t writeMemory(const MemorySpaceInfo&, uint64_t, uint64_t byteWidth, uint64_t count, const MemoryAttributes&,
                        const uint64_t* data, MemoryWriteResult&)
    {
        const uint64_t words = (byteWidth * count + 7) / 8;
        // Two bounds are needed: words keeps the loop inside the caller's data, memory.size()
        // inside the 64-word store. Anything beyond the store is dropped without an error.
        for (uint64_t i = 0; i < words && i < memory.size(); ++i)
            memory[i] = data[i];
        return code;
    }
    int32_t checkpoint(const std::string&) { return code; }
    // Names one of the modes that are registered with the component's disassembler below.
    int32_t currentMode(std::string& mode)
    {
        mode = "M1";
        return code;
    }
    // Makes one line for each word read, up to count, at addresses that rise by one, and then a
    // closing line with empty texts at address + count. With address 0x10, count 3 and a single
    // word read, the lines are at 0x10 and 0x13. A count of 0 leaves the closing line alone.
    int32_t listing(uint64_t address, const std::string& mode, const MemoryReadResult& read, uint64_t count,
                    uint64_t, std::vector<DisassemblyLine>& lines)
    {
        for (uint64_t i = 0; i < read.data.size() && i < count; ++i)
            lines.push_back(DisassemblyLine{address + i, std::to_string(read.data[i]), mode});
        lines.push_back(DisassemblyLine{address + count, "", ""});
        return code;
    }
    // The text is the number of opcode words received, so the answer depends on how the handler
    // unpacked its argument.
    int32_t opcode(const std::vector<uint64_t>& words, uint64_t address, const std::string& mode,
                   const std::map<std::string, SelkValue>&, DisassemblyLine& line)
    {
        line = DisassemblyLine{address, std::to_string(words.size()), mode};
        return code;
    }
    int32_t loadImageFile(const std::string&) { return code; }
    int32_t loadImageData(const std::vector<uint64_t>&, uint64_t) { return code; }
    int32_t breakpoint(BreakpointInfo&) { return code; }
    int32_t setSteps(uint64_t, const std::string&) { return code; }
    // Stands behind both the remaining steps and the step counter, so the two getters report 3
    // whatever setSteps was given.
    int32_t getSteps(uint64_t& steps, const std::string&)
    {
        steps = 3;
        return code;
    }
    int32_t setState(bool) { return code; }
    int32_t getState(bool& enable)
    {
        enable = true;
        return code;
    }
    // Record numbers start at index and each VALUE equals its record number. For index 5 and count
    // 2 the records are 5 and 6, with values 5 and 6.
    int32_t readTable(const TableInfo&, uint64_t index, uint64_t count, TableReadResult& result)
    {
        // A real owner's table is small; this one refuses long reads as such an owner would.
        if (count > 64)
            return E_data_size_error;
        for (uint64_t i = 0; i < count; ++i)
            result.data.push_back(TableRecord{index + i, {{"VALUE", SelkValue(index + i)}}});
        // A read of more than one row also reports a failed cell in the first row, so that an
        // answer can carry data and cell errors together.
        if (count > 1)
            result.error.push_back(TableCellError{index, "NAME", E_error_reading_resource});
        return code;
    }
    // Treats VALUE as the only writable column and adds one error for each other cell. A row with
    // VALUE and one more cell gives one error, and the call still returns the code.
    int32_t writeTable(const TableInfo&, const std::vector<TableRecord>& records, TableWriteResult& result)
    {
        for (const TableRecord& record : records)
            for (const auto& cell : record.row)
                if (cell.first != "VALUE")
                    result.error.push_back(TableCellError{record.index, cell.first, E_error_writing_read_only_cell});
        return code;
    }
    // Links the two debuggable-state delegates: getAcknowledge reports what setRequest last
    // stored. It is stored even when the code is an error, and it outlasts the input that set it.
    bool requested = false;
    int32_t setRequest(bool on)
    {
        requested = on;
        return code;
    }
    int32_t getAcknowledge(bool& acknowledge)
    {
        acknowledge = requested;
        return code;
    }
};

// Chosen by one input byte modulo the number of entries. Adding, removing or moving an entry
// changes which function a stored input calls, and an entry beyond the 256th could not be reached.
const char* const kFunctions[] = {
    "simulationTime_run", "simulationTime_stop", "simulationTime_get", "simulation_getInstantiationParameterInfo",
    "simulation_setInstantiationParameterValues", "simulation_instantiate", "simulation_requestShutdown",
    "simulation_waitForInstantiation", "simulation_reset", "resource_getList", "resource_getListOfResourceGroups",
    "resource_read", "resource_write", "memory_getMemorySpaces", "memory_read", "memory_write",
    "memory_translateAddress", "memory_getSidebandInfo", "memory_getUsefulAddressTranslations", "checkpoint_save",
    "checkpoint_restore", "eventStream_create", "eventStream_destroy", "eventStream_enable", "eventStream_disable",
    "event_getEventSources", "event_getEventSource", "ec_SelkInstance_SIMULATION_TIME_EVENT", "instance_ping",
    "disassembler_getModes", "disassembler_getCurrentMode", "disassembler_getDisassembly",
    "disassembler_disassembleOpcode",
    "eventStream_setTraceRanges", "breakpoint_set", "breakpoint_delete", "breakpoint_getList", "breakpoint_getAdditionalConditions", "step_setup",
    "step_getRemainingSteps", "step_getStepCounterValue", "perInstanceExecution_setState",
    "perInstanceExecution_getState", "perInstanceExecution_setStateAll", "perInstanceExecution_getStateAll",
    "table_getList", "table_read", "table_write", "debuggableState_setRequest", "debuggableState_getAcknowledge",
    "ec_SelkInstanceEvent_SELK_INSTANCE_REGISTRY_CHANGED", "image_loadFile", "image_loadData",
    "image_getMetaInfoList", "image_clearMetaInfoList", "image_loadDataPull", "image_loadDataRead",
    "semihosting_provideInputData", "semihosting_return", "semihosting_notImplemented"};
// Serves both the top-level arguments and the members of nested objects, which lets a "row" or
// "attrib" object hold names from the same list. Nothing stops one name from being drawn twice for
// the same request.
const char* const kNames[] = {"prefix",   "data",     "allowPartialReset", "rscId", "rscIds", "group",
                              "strings",  "spaceId",  "address",           "byteWidth", "count", "attrib",
                              "checkpointDir", "esId", "evSrcId",          "ecInstId", "syncEc", "fields",
                              "time",     "sInstId",  "name",              "outSpaceId", "request", "payload",
                              "mode",     "maxAddr",  "opcode",            "context",
                              "type",     "size",     "rwMode",            "dontStop", "noCallback", "action",
                              "conditions", "bptId",  "steps",             "unit",     "enable",  "hits",
                              "ranges",   "aspect",
                              "tableId",  "index",    "records",           "row",   "EVENT",  "INST_ID",
                              "path",     "rawAddr",  "rawSpaceId",        "tag",   "position", "end",
                              "fDes",     "retval"};

// Builds one argument, with its kind taken from a byte modulo 8. The kind is chosen without regard
// to the argument's name, so handlers get numbers where they expect text and the reverse. Objects
// call this function again for their members.
SelkValue value(Input& input, int depth = 0)
{
    switch (input.next() % 8) {
    // Small numbers from 0 to 7 come up far more often this way than through wide(), which helps a
    // request to hit low ids, counts and widths.
    case 0: return SelkValue(uint64_t(input.next() % 8));
    case 1: return SelkValue(input.wide());
    case 2: return SelkValue((input.next() & 1) != 0);
    case 3: return SelkValue(std::string(input.next() % 4, char('a' + input.next() % 26)));
    // Negative for every byte: 0 gives -1 and 255 gives -256.
    case 4: return SelkValue(int64_t(-1 - input.next()));
    case 5: {
        std::vector<uint64_t> words(input.next() % 6);
        for (uint64_t& word : words)
            word = input.next();
        return makeU64ArrayValue(words);
    }
    case 6: {
        // Ends the recursion. The argument itself has depth 0 and its members depth 1; an object
        // asked for at depth 2 becomes a default value, so objects nest at most two deep.
        if (depth > 1)
            return SelkValue();
        // The object is encoded and then read back, since the result has to be a SelkValue. The
        // inner block ends the life of the object writer before the encoder's words are taken.
        SelkU64JsonEncoder encoder;
        {
            SelkU64JsonObjectWriter object = encoder.beginObject();
            const int members = input.next() % 3;
            for (int i = 0; i < members; ++i)
                object.addMember(std::string(kNames[input.next() % (sizeof kNames / sizeof kNames[0])]),
                                 value(input, depth + 1));
        }
        SelkU64JsonReader reader(encoder.words());
        return reader.read();
    }
    default: return SelkValue();
    }
}

} // namespace

// Requests with arguments of any kind, names from the handlers' own, into every handler of an engine-like
// instance and a composed component (breakpoint hits between them): each is answered once and nothing crashes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // These statics are initialised once, from top to bottom, and each set-up uses the ones above
    // it, so their order matters. They are references to heap objects that are not deleted, which
    // means no destructor runs for them at process exit while another still points to it.
    static Owner& owner = *new Owner;
    static SelkGlobalInstance& global = *new SelkGlobalInstance;
    static SelkInstance& engine = *new SelkInstance(&global, "framework.SimulationEngine", SelkInstance::THROW_ON_ERROR);
    static SelkInstanceSimulationTime& time = *[] {
        auto* made = new SelkInstanceSimulationTime(&engine, &engine.getComposer().getEventAddOn());
        // Run and stop share one method, as neither passes an argument and only the result code
        // counts.
        made->setRunDelegate(SimulationTimeRunDelegate::fromMember<Owner, &Owner::run>(&owner));
        made->setStopDelegate(SimulationTimeStopDelegate::fromMember<Owner, &Owner::run>(&owner));
        made->setGetDelegate(SimulationTimeGetDelegate::fromMember<Owner, &Owner::get>(&owner));
        return made;
    }();
    static SelkInstanceSimulation& simulation = *[] {
        auto* made = new SelkInstanceSimulation(&engine);
        made->setEventHandler(engine.getComposer().getEventAddOn());
        made->setResetDelegate(SimulationResetDelegate::fromMember<Owner, &Owner::reset>(&owner));
        made->setInstantiateDelegate(SimulationInstantiateDelegate::fromMember<Owner, &Owner::instantiate>(&owner));
        made->setRequestShutdownDelegate(SimulationRequestShutdownDelegate::fromMember<Owner, &Owner::run>(&owner));
        made->setGetInstantiationParameterInfoDelegate(
            GetInstantiationParameterInfoDelegate::fromMember<Owner, &Owner::infos>(&owner));
        made->setSetInstantiationParameterValueDelegate(
            SetInstantiationParameterValueDelegate::fromMember<Owner, &Owner::setValue>(&owner));
        made->setParameterInfoCacheMode(1);
        // Instantiated: waiting answers at once.
        made->notifySimulationPhase(0, SelkInstanceSimulation::kInitialResetLeave);
        return made;
    }();
    // The component has the add-ons that the engine is not given here. Their delegates lead to the
    // same Owner, so one code decides the outcome for whichever of them a request reaches.
    static SelkInstance& component = *[] {
        auto* made = new SelkInstance(&global, "component.fuzz", SelkInstance::THROW_ON_ERROR);
        SelkInstanceComposer& composer = made->getComposer();
        composer.setDefaultRegisterReadDelegate(ResourceReadDelegate::fromMember<Owner, &Owner::readRegister>(&owner));
        composer.setDefaultRegisterWriteDelegate(
            ResourceWriteDelegate::fromMember<Owner, &Owner::writeRegister>(&owner));
        composer.beginRegisterGroup("Core", "", 0, "");
        composer.addRegister("r0", 32, "", SelkInstanceComposer::kNone, SelkInstanceComposer::kNone);
        // Wider than 64 bits on purpose: its value takes two words, where "r0" takes one.
        composer.addRegister("wide", 72, "", SelkInstanceComposer::kNone, SelkInstanceComposer::kNone);
        composer.addStringRegister("text", "");
        SelkInstanceMemory& memory = composer.getMemoryAddOn();
        memory.setDefaultReadDelegate(MemoryReadDelegate::fromMember<Owner, &Owner::readMemory>(&owner));
        memory.setDefaultWriteDelegate(MemoryWriteDelegate::fromMember<Owner, &Owner::writeMemory>(&owner));
        // Only this space gets an attribute, so the same "attrib" argument meets one space that
        // knows "priv" and one that does not.
        memory.addMemorySpace("Secure").attrib["priv"].type = "Boolean";
        memory.addMemorySpace("Normal");
        SelkInstanceCheckpoint& checkpoint = composer.getCheckpointAddOn();
        checkpoint.setSaveDelegate(CheckpointDelegate::fromMember<Owner, &Owner::checkpoint>(&owner));
        checkpoint.setRestoreDelegate(CheckpointDelegate::fromMember<Owner, &Owner::checkpoint>(&owner));
        SelkInstanceDisassembler& disassembler = composer.getDisassemblerAddOn();
        disassembler.addDisassemblyMode("M1", "");
        disassembler.addDisassemblyMode("Current", "");
        disassembler.getCurrentModeDelegate = GetCurrentModeDelegate::fromMember<Owner, &Owner::currentMode>(&owner);
        disassembler.getDisassemblyDelegate = GetDisassemblyDelegate::fromMember<Owner, &Owner::listing>(&owner);
        disassembler.disassembleOpcodeDelegate =
            DisassembleOpcodeDelegate::fromMember<Owner, &Owner::opcode>(&owner);
        composer.setForwardedBreakpointSetDelegate(BreakpointDelegate::fromMember<Owner, &Owner::breakpoint>(&owner));
        composer.setForwardedBreakpointDeleteDelegate(
            BreakpointDelegate::fromMember<Owner, &Owner::breakpoint>(&owner));
        // The name "hits" is also in kNames, so that a generated "conditions" object can name a
        // condition that exists.
        composer.getBreakpointAddOn().addCondition("hits", "NumberU64", "", {"code"});
        SelkInstanceStep& step = composer.getStepAddOn();
        step.setRemainingStepsSetDelegate(RemainingStepsSetDelegate::fromMember<Owner, &Owner::setSteps>(&owner));
        step.setRemainingStepsGetDelegate(StepCountGetDelegate::fromMember<Owner, &Owner::getSteps>(&owner));
        step.setStepCounterGetDelegate(StepCountGetDelegate::fromMember<Owner, &Owner::getSteps>(&owner));
        SelkInstancePerInstanceExecution& execution = composer.getPerInstanceExecutionAddOn();
        execution.setStateSetDelegate(ExecutionStateSetDelegate::fromMember<Owner, &Owner::setState>(&owner));
        execution.setStateGetDelegate(ExecutionStateGetDelegate::fromMember<Owner, &Owner::getState>(&owner));
        SelkInstanceTable& tables = composer.getTableAddOn();
        tables.defaultReadDelegate = TableReadDelegate::fromMember<Owner, &Owner::readTable>(&owner);
        tables.defaultWriteDelegate = TableWriteDelegate::fromMember<Owner, &Owner::writeTable>(&owner);
        // One table has an explicit last index, the other keeps the defaults of its table info.
        tables.addTableInfo("CSR").info.maxIndex = 0xFFF;
        tables.addTableInfo("whole");
        SelkInstanceImage& images = composer.getImageAddOn();
        images.setLoadFileDelegate(ImageLoadFileDelegate::fromMember<Owner, &Owner::loadImageFile>(&owner));
        images.setLoadDataDelegate(ImageLoadDataDelegate::fromMember<Owner, &Owner::loadImageData>(&owner));
        composer.getSemihostingAddOn().enableExtensions();
        SelkInstanceDebuggableState& state = composer.getDebuggableStateAddOn();
        state.setRequestDelegate = DebuggableStateSetRequestDelegate::fromMember<Owner, &Owner::setRequest>(&owner);
        state.getAcknowledgeDelegate =
            DebuggableStateGetAcknowledgeDelegate::fromMember<Owner, &Owner::getAcknowledge>(&owner);
        return made;
    }();
    static SelkInstance& client = *[] {
        auto* made = new SelkInstance(&global, "client.fuzz", 0);
        // Pulls call back here: no file is open, every tag is refused.
        made->getComposer().getImageCallbackAddOn();
        return made;
    }();
    (void)time;
    (void)simulation;

    Input input(data, size);
    // Ends for any input, because each pass takes at least the choice byte. Bytes missing in the
    // last pass read as 0, which selects the first function and no parameters.
    while (!input.empty()) {
        // Bit 0x40 makes the Owner fail, 0x30 selects the target, 0x08 adds semihosting, 0x80 adds
        // a breakpoint hit and 0x01 picks the kind of hit. For example, 0xD9 sends a request to
        // the engine with a failing Owner, then does semihosting and an ordinary hit.
        const uint8_t choice = input.next();
        owner.code = (choice & 0x40) != 0 ? int32_t(E_error_memory_abort) : int32_t(E_ok);
        const uint64_t targets[] = {0, engine.getInstanceId(), component.getInstanceId()};
        SelkRequest request;
        // The two target bits give 0 to 3 but there are three targets, so 3 is folded onto index
        // 2. The component therefore gets two of the four patterns.
        request.setMethod(kFunctions[input.next() % (sizeof kFunctions / sizeof kFunctions[0])],
                          targets[(choice & 0x30) >> 4 < 3 ? (choice & 0x30) >> 4 : 2]);
        const int params = input.next() % 6;
        for (int i = 0; i < params; ++i)
            request.params().addMember(std::string(kNames[input.next() % (sizeof kNames / sizeof kNames[0])]),
                                       value(input));
        SelkValue answer;
        // Error codes from the handlers are a normal outcome, since most arguments do not fit.
        // Only the two codes that mean no answer came back stop the run.
        const int32_t code = client.getReturningCaller().call(request, answer);
        if (code == E_no_response_yet || code == E_not_connected)
            std::abort();
        // The model's side of semihosting, between requests; reads never wait (no thread answers here).
        if ((choice & 0x08) != 0) {
            SelkInstanceSemihosting& semihosting = component.getComposer().getSemihostingAddOn();
            // A braced list is evaluated from left to right, so the two input bytes land in a
            // fixed order. The newline lets a full-length write end a line.
            const uint8_t bytes[3] = {input.next(), input.next(), '\n'};
            switch (input.next() % 3) {
            case 0: {
                // Taken in order: the same input decodes the same way with every compiler.
                const uint64_t fDes = input.next() % 2;
                const uint64_t count = input.next() % 4;
                // The mask lets input bits 0 and 2 through. The non-blocking flag is or-ed in, so
                // no input byte can clear it and leave this thread waiting.
                const uint32_t flags = SelkInstanceSemihosting::kReadNonBlocking | (input.next() & 5);
                semihosting.readInput(fDes, count, flags);
                break;
            }
            // The length is 0 to 3 and so stays inside the three-byte array; 0 tests an empty
            // write.
            case 1: semihosting.writeOutput(1, bytes, input.next() % 4); break;
            default: {
                // Read in a statement of its own so that the operation byte comes before the eight
                // bytes of the argument.
                const uint64_t operation = input.next();
                semihosting.semihostingCall(operation, input.wide());
                break;
            }
            }
        }
        // A hit of any id, as the model reports them: actions run, events go out, nothing else changes.
        if ((choice & 0x80) != 0) {
            SelkInstanceBreakpoint& breakpoints = component.getComposer().getBreakpointAddOn();
            // Ids 0 to 3 are reported whether or not a breakpoint with that id exists, so unknown
            // and deleted ids are covered too.
            const uint64_t id = input.next() % 4;
            if ((choice & 1) != 0)
                breakpoints.notifyBreakpointHit(id, 1, 0x100, 0);
            else
                breakpoints.notifyBreakpointHitRegister(id, 1, 0x100, 0, "w", {input.next()});
        }
    }
    return 0;
}
