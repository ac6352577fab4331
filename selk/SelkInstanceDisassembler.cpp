#include "selk/SelkInstanceDisassembler.h"

#include "selk/SelkException.h"
#include "selk/SelkFunctionCaller.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkInstance.h"
#include "selk/SelkRequest.h"
#include "selk/SelkU64Json.h"

namespace selk::r0master {
namespace {

constexpr const char* kInstanceType = "SelkInstanceDisassembler";
#define SELK_INST_ID_ARG                                                                                               \
    "\"instId\": {\"description\": \"Opaque number uniquely identifying the target instance.\", \"type\": "            \
    "\"NumberU64\"}"

constexpr const char* kGetModesInfo =
    "{\"description\": \"Retrieve the list of supported disassembly modes. The mode name string identifies a "
    "mode.\", \"args\": {" SELK_INST_ID_ARG "}, \"errors\": [\"E_unknown_instance_id\"], \"retval\": "
    "{\"description\": \"List of supported modes. Empty if the target does not support disassembly, otherwise at "
    "least one element.\", \"type\": \"DisassemblyMode[]\"}}";
constexpr const char* kGetCurrentModeInfo =
    "{\"description\": \"Get a hint from the target about which mode is best suited to disassemble the memory "
    "around the current PC. Similar semantics to resource_read(). Debuggers can build an 'auto' mode on it.\", "
    "\"args\": {" SELK_INST_ID_ARG "}, \"errors\": [\"E_unknown_instance_id\"], \"retval\": {\"description\": "
    "\"Name of the current mode, or an empty string when the target does not support disassembly.\", \"type\": "
    "\"String\"}}";
constexpr const char* kGetDisassemblyInfo =
    "{\"description\": \"Disassemble a chunk of memory.\", \"args\": {"
    "\"instId\": {\"description\": \"Opaque number uniquely identifying the target instance.\", \"type\": "
    "\"NumberU64\"}, "
    "\"address\": {\"description\": \"Start address. Must lie within minAddr and maxAddr of the memory space. An "
    "address that breaks a strong per-instruction alignment rule must give E_unaligned_access.\", \"type\": "
    "\"NumberU64\"}, "
    "\"attrib\": {\"description\": \"Transaction attributes for the memory read, as key/value members (as for "
    "memory_read).\", \"optional\": true, \"type\": \"Object\"}, "
    "\"count\": {\"description\": \"Maximum number of lines. Must be > 0.\", \"type\": \"NumberU64\"}, "
    "\"maxAddr\": {\"description\": \"Stop at or shortly after maxAddr: one element at or above maxAddr is "
    "returned. Never more than count+1 elements.\", \"optional\": true, \"type\": \"NumberU64\"}, "
    "\"mode\": {\"description\": \"One of the names of disassembler_getModes(), or the special mode 'Current', "
    "which selects the mode of disassembler_getCurrentMode().\", \"type\": \"String\"}, "
    "\"spaceId\": {\"description\": \"Memory space.\", \"type\": \"NumberU64\"}}, "
    "\"errors\": [\"E_unknown_instance_id\", \"E_unknown_memory_space_id\", \"E_data_size_error\", "
    "\"E_unknown_disassembly_mode\", \"E_address_out_of_range\", \"E_unaligned_access\", "
    "\"E_unsupported_attribute_name\", \"E_unsupported_attribute_value\", "
    "\"E_unsupported_attribute_combination.\"], "
    "\"retval\": {\"description\": \"One element more than the number of lines returned (0 to count lines, plus "
    "one). The trailing element carries only a valid address, the next address to disassemble from; its opcode and "
    "disass members are invalid and may be missing.\", \"type\": \"DisassemblyLine[]\"}}";
constexpr const char* kDisassembleOpcodeInfo =
    "{\"description\": \"Retrieve the disassembly of one opcode.\", \"args\": {"
    "\"address\": {\"description\": \"Context: the address of the opcode, for example for relative branches. 0 "
    "when unknown.\", \"type\": \"NumberU64\"}, "
    "\"context\": {\"description\": \"Further context. Its contents depend on the instance and the mode. "
    "Reasonable defaults when missing.\", \"optional\": true, \"type\": \"Object\"}, "
    "\"instId\": {\"description\": \"Opaque number uniquely identifying the target instance.\", \"type\": "
    "\"NumberU64\"}, "
    "\"mode\": {\"description\": \"A name of disassembler_getModes() or the special mode 'Current'.\", \"type\": "
    "\"String\"}, "
    "\"opcode\": {\"description\": \"The opcode to disassemble, in 64-bit units in little-endian format.\", "
    "\"type\": \"NumberU64[]\"}}, "
    "\"errors\": [\"E_unknown_instance_id\", \"E_unknown_disassembly_mode.\"], "
    "\"retval\": {\"description\": \"The disassembled opcode.\", \"type\": \"DisassemblyLine\"}}";
#undef SELK_INST_ID_ARG

constexpr const char* kCurrent = "Current";

constexpr SelkU64JsonEncodedName kAddress("address");
constexpr SelkU64JsonEncodedName kAddr("addr");
constexpr SelkU64JsonEncodedName kAttrib("attrib");
constexpr SelkU64JsonEncodedName kByteWidth("byteWidth");
constexpr SelkU64JsonEncodedName kContext("context");
constexpr SelkU64JsonEncodedName kCount("count");
constexpr SelkU64JsonEncodedName kData("data");
constexpr SelkU64JsonEncodedName kDescription("description");
constexpr SelkU64JsonEncodedName kDisass("disass");
constexpr SelkU64JsonEncodedName kError("error");
constexpr SelkU64JsonEncodedName kMaxAddr("maxAddr");
constexpr SelkU64JsonEncodedName kMode("mode");
constexpr SelkU64JsonEncodedName kName("name");
constexpr SelkU64JsonEncodedName kOpcode("opcode");
constexpr SelkU64JsonEncodedName kSpaceId("spaceId");

void writeLine(SelkU64JsonEncoder& encoder, const DisassemblyLine& line)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMember(kAddr, line.addr);
    object.addMember(kOpcode, line.opcode);
    object.addMember(kDisass, line.disass);
}

} // namespace

// The memory_read answer as the disassembly delegate gets it.
void selkReadValue(SelkU64JsonReader& reader, MemoryReadResult& result)
{
    SelkU64JsonObjectReader object = reader.openObject();
    object.getMember(kData, result.data);
    object.getOptionalMember(kError, result.error);
}

SelkInstanceDisassembler::SelkInstanceDisassembler(SelkInstance* instance)
{
    if (instance != nullptr)
        attachTo(*instance);
}

void SelkInstanceDisassembler::attachTo(SelkInstance& instance)
{
    instance_ = &instance;
    SelkFunctionDecoder& decoder = instance.getDecoder();
    decoder.registerFunction(this, "disassembler_getModes", &SelkInstanceDisassembler::disassembler_getModes,
                             kGetModesInfo, kInstanceType);
    decoder.registerFunction(this, "disassembler_getCurrentMode",
                             &SelkInstanceDisassembler::disassembler_getCurrentMode, kGetCurrentModeInfo,
                             kInstanceType);
    decoder.registerFunction(this, "disassembler_getDisassembly",
                             &SelkInstanceDisassembler::disassembler_getDisassembly, kGetDisassemblyInfo,
                             kInstanceType);
    decoder.registerFunction(this, "disassembler_disassembleOpcode",
                             &SelkInstanceDisassembler::disassembler_disassembleOpcode, kDisassembleOpcodeInfo,
                             kInstanceType);
}

void SelkInstanceDisassembler::addDisassemblyMode(const std::string& name, const std::string& description)
{
    modes_.push_back(DisassemblyMode{name, description});
}

void SelkInstanceDisassembler::dropDelegatesOf(const void* object)
{
    if (getCurrentModeDelegate.getObject() == object)
        getCurrentModeDelegate = GetCurrentModeDelegate();
    if (getDisassemblyDelegate.getObject() == object)
        getDisassemblyDelegate = GetDisassemblyDelegate();
    if (disassembleOpcodeDelegate.getObject() == object)
        disassembleOpcodeDelegate = DisassembleOpcodeDelegate();
}

void SelkInstanceDisassembler::sendError(SelkIncomingRequest& request, int32_t code, const char* message)
{
    instance_->getDecoder().sendResponse(request, request.setError(code, message, std::string()));
}

bool SelkInstanceDisassembler::resolveMode(SelkIncomingRequest& request, std::string& mode)
{
    if (mode == kCurrent) {
        // Whatever the delegate answers, "Current" stays accepted (as the name it wrote, or itself).
        getCurrentModeDelegate(mode);
        return true;
    }
    for (const DisassemblyMode& declared : modes_)
        if (declared.name == mode)
            return true;
    sendError(request, E_unknown_disassembly_mode, "mode is not supported");
    return false;
}

void SelkInstanceDisassembler::disassembler_getModes(SelkIncomingRequest& request)
{
    SelkU64JsonEncoder& encoder = request.beginResult();
    {
        SelkU64JsonObjectWriter array = encoder.beginArray();
        for (const DisassemblyMode& mode : modes_) {
            {
                SelkU64JsonObjectWriter object = encoder.beginObject();
                object.addMember(kName, mode.name);
                object.addMember(kDescription, mode.description);
            }
            array.countItem();
        }
    }
    instance_->getDecoder().sendResponse(request, request.closeResponse());
}

void SelkInstanceDisassembler::disassembler_getCurrentMode(SelkIncomingRequest& request)
{
    std::string mode;
    const int32_t code = getCurrentModeDelegate(mode);
    if (code != E_ok)
        return sendError(request, code, "Failed to get the current disassembly mode");
    request.beginResult().writeString(mode);
    instance_->getDecoder().sendResponse(request, request.closeResponse());
}

void SelkInstanceDisassembler::disassembler_getDisassembly(SelkIncomingRequest& request)
{
    const uint64_t spaceId = request.getArg<uint64_t>(kSpaceId);
    const uint64_t address = request.getArg<uint64_t>(kAddress);
    uint64_t maxAddr = ~uint64_t(0);
    request.getOptionalArg(kMaxAddr, maxAddr);
    std::map<std::string, SelkValue> attributes; // read for its checks; the memory read takes none
    request.getOptionalArg(kAttrib, attributes);
    const uint64_t count = request.getArg<uint64_t>(kCount);
    if (count == 0)
        return sendError(request, E_data_size_error, "Count must be non-zero");
    std::string mode = request.getArg<std::string>(kMode);
    if (!resolveMode(request, mode))
        return;

    // The instance's own memory_read; a throwing caller ends the request with the read's error.
    MemoryReadResult memory;
    {
        SelkRequest read;
        read.setMethod("memory_read", instance_->getInstanceId());
        read.addParam(kSpaceId, spaceId);
        read.addParam(kAddress, address);
        read.addParam(kByteWidth, uint64_t(1));
        read.addParam(kCount, count);
        instance_->getFunctionCaller().call(read, memory);
    }

    std::vector<DisassemblyLine> lines;
    const int32_t code = getDisassemblyDelegate(address, mode, memory, count, maxAddr, lines);
    if (code != E_ok)
        return sendError(request, code, "Failed to get the disassembly");
    SelkU64JsonEncoder& encoder = request.beginResult();
    {
        SelkU64JsonObjectWriter array = encoder.beginArray();
        for (const DisassemblyLine& line : lines) {
            writeLine(encoder, line);
            array.countItem();
        }
    }
    instance_->getDecoder().sendResponse(request, request.closeResponse());
}

void SelkInstanceDisassembler::disassembler_disassembleOpcode(SelkIncomingRequest& request)
{
    const uint64_t address = request.getArg<uint64_t>(kAddress);
    std::vector<uint64_t> opcode;
    request.getArg(kOpcode, opcode);
    std::map<std::string, SelkValue> context;
    request.getOptionalArg(kContext, context);
    std::string mode = request.getArg<std::string>(kMode);
    if (!resolveMode(request, mode))
        return;
    DisassemblyLine line;
    const int32_t code = disassembleOpcodeDelegate(opcode, address, mode, context, line);
    if (code != E_ok)
        return sendError(request, code, "Failed to get the current opcode disassembly");
    writeLine(request.beginResult(), line);
    instance_->getDecoder().sendResponse(request, request.closeResponse());
}

} // namespace selk::r0master
