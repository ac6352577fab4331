/*
 * Drives a VEXISelkAdapter between a SelkInstance and a debug interface, and checks both ends:
 * what a client gets through resource, memory, checkpoint and property calls, and what the target
 * was asked to do. FakeTarget records register and memory accesses in calls and can cut them short
 * or fail them; the Adapted fixture puts the adapter on it, with a second instance as the client.
 * Resources are numbered in the order they are declared, so tests use the numbers directly: 0 to 9
 * for registers, 10 to 13 for parameters. The last tests use kl::VEXIBase instead and compare with
 * the component's own storage.
 */
#include "selk/adapter/VEXISelkAdapter.h"

#include "debug/VEXIAllUnsupported.h"
#include "debug/VEXIBase.h"
#include "tests/debug/VEXIRegisterFixtures.h"
#include "runtime/services/CheckpointInterface.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkInstance.h"
#include "selk/SelkRequest.h"
#include "selk/SelkU64Json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace selk::r0master;
using Words = std::vector<uint64_t>;

constexpr SelkU64JsonEncodedName kRscIds("rscIds");
constexpr SelkU64JsonEncodedName kData("data");
constexpr SelkU64JsonEncodedName kStrings("strings");
constexpr SelkU64JsonEncodedName kSpaceId("spaceId");
constexpr SelkU64JsonEncodedName kAddress("address");
constexpr SelkU64JsonEncodedName kByteWidth("byteWidth");
constexpr SelkU64JsonEncodedName kCount("count");
constexpr SelkU64JsonEncodedName kCheckpointDir("checkpointDir");

// Register numbers of the fake target.
enum : uint32_t { kZero = 1, k64 = 2, k65 = 3, k128 = 4, k129 = 5, k192 = 6, kText = 7, kSymbol = 8, kReadOnly = 9 };

struct RegisterRow {
    uint32_t number;
    const char* name;
    uint32_t bits;
    eslapi::VEXIRegDisplay_t display;
    eslapi::VEXIRegAttribute_t attribute;
};

// The order matters: row i becomes resource i, and tests index this table by rscId. The widths
// stand on both sides of the 64-bit word and the 128-bit chunk: 64 bits need one word, 65 two, 128
// two words in one chunk, and 129 three words in two chunks.
const RegisterRow kRegisters[] = {
    {kZero, "Z", 0, eslapi::VEXI_REGTYPE_HEX, eslapi::VEXI_REG_READ_WRITE},
    {k64, "R64", 64, eslapi::VEXI_REGTYPE_INT, eslapi::VEXI_REG_READ_WRITE},
    {k65, "R65", 65, eslapi::VEXI_REGTYPE_HEX, eslapi::VEXI_REG_READ_WRITE_RESTRICTED},
    {k128, "R128", 128, eslapi::VEXI_REGTYPE_FLOAT, eslapi::VEXI_REG_WRITE_ONLY_RESTRICTED},
    {k129, "R129", 129, eslapi::VEXI_REGTYPE_HEX, eslapi::VEXI_REG_WRITE_ONLY},
    {k192, "R192", 192, eslapi::VEXI_REGTYPE_HEX, eslapi::VEXI_REG_READ_WRITE},
    {kText, "NAME", 0, eslapi::VEXI_REGTYPE_STRING, eslapi::VEXI_REG_READ_WRITE},
    {kSymbol, "MODE", 8, eslapi::VEXI_REGTYPE_SYMBOL, eslapi::VEXI_REG_READ_ONLY},
    {kReadOnly, "RO", 32, eslapi::VEXI_REGTYPE_UINT, eslapi::VEXI_REG_READ_ONLY_RESTRICTED},
};
const char* const kSymbols[] = {"off", "on", "auto"};

// One call of the register or memory operations, as the target saw it.
struct Call {
    std::string op;
    std::vector<eslapi::VEXIRegValue_t> chunks;
    uint8_t sideEffects = 0;
    eslapi::VEXIAddrComplete_t address;
    uint32_t units = 0;
    uint32_t unitSize = 0;
};

// Copies the chunks as they are on entry, so a recorded read shows the register numbers and
// offsets that were asked for and not the bytes filled in afterwards.
Call registerCall(const char* op, const eslapi::VEXIRegValue_t* chunks, uint32_t count, uint8_t sideEffects)
{
    Call call;
    call.op = op;
    call.chunks.assign(chunks, chunks + count);
    call.sideEffects = sideEffects;
    return call;
}

class FakeCheckpoint : public cp::CheckpointInterface {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    // Writes the state even when succeed is false and only then reports failure, so the stream is
    // opened and closed on both outcomes. A handle below zero skips the write and the close, and a
    // write of fewer bytes than the state counts as a failure.
    bool save(cp::StreamInterface* store) override
    {
        const int32_t handle = store->open("state", 1);
        const bool written = handle >= 0 && store->write(handle, state.data(), uint32_t(state.size())) ==
                                                int32_t(state.size());
        if (handle >= 0)
            store->close(handle);
        return succeed && written;
    }
    // Takes back at most 64 bytes, enough for the 12 of "checkpointed". A failed read leaves the
    // state empty, and a stream that cannot be opened leaves it unchanged.
    bool restore(cp::StreamInterface* store) override
    {
        const int32_t handle = store->open("state", 0);
        if (handle < 0)
            return false;
        char buffer[64] = {};
        const int32_t got = store->read(handle, buffer, sizeof buffer);
        store->close(handle);
        state.assign(buffer, got > 0 ? size_t(got) : 0);
        return succeed;
    }
    std::string state = "checkpointed";
    bool succeed = true;
};

// A component's debug interface: registers of widths 0 to 192, a string register, three kinds of
// parameter and two memory spaces, recording every access.
class FakeTarget : public VEXIAllUnsupported {
public:
    FakeTarget()
    {
        // Storage is whole 16-byte chunks, because VEXIRegRead copies 16 bytes at a time: 64 bits
        // give 16 * (64 / 128 + 1) = 16 bytes, and 129 or 192 bits give 32.
        for (const RegisterRow& row : kRegisters)
            values[row.number] = std::vector<uint8_t>(16 * (row.bits / 128 + 1), 0);
        // Counting bytes make the byte order visible: bytes 0 to 7 of R192 are 1 to 8, so its
        // first word reads 0x0807060504030201.
        for (size_t i = 0; i < values[k192].size(); ++i)
            values[k192][i] = uint8_t(i + 1);
        for (size_t i = 0; i < values[k65].size(); ++i)
            values[k65][i] = uint8_t(0xA0 + i);
        // Space 0 holds the low byte of each address and space 1 only zeros, so the data of a read
        // shows which space was reached and at which offset within 256 bytes.
        memory[0].assign(0x1000, 0);
        memory[1].assign(0x1000, 0);
        for (size_t i = 0; i < memory[0].size(); ++i)
            memory[0][i] = uint8_t(i);
    }

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        if (std::strcmp(name, "eslapi.VEXI2") == 0)
            return this;
        if (std::strcmp(name, "CheckpointInterface0") == 0 && withCheckpoint)
            return &checkpoint;
        return nullptr;
    }

    eslapi::VEXIReturn_t VEXIRegGetGroups(uint32_t start, uint32_t desired, uint32_t* actual,
                                          eslapi::VEXIRegGroup_t* groups) override
    {
        // Group 71, "Empty", is announced although VEXIRegGetMap returns no registers for it, and
        // group 72 lists R64 a second time. These are the cases of a group to leave out and of a
        // register declared twice.
        const char* names[] = {"Core registers", "Empty", "Alias"};
        *actual = 0;
        for (uint32_t i = start; i < 3 && *actual < desired; ++i, ++*actual) {
            groups[*actual].groupID = 70 + i;
            eslapi::copyTextField(groups[*actual].name, names[i]);
            eslapi::copyTextField(groups[*actual].description, i == 0 ? "The core." : "");
        }
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIRegGetMap(uint32_t groupId, uint32_t start, uint32_t desired, uint32_t* actual,
                                       eslapi::VEXIRegInfo_t* regs) override
    {
        std::vector<const RegisterRow*> rows;
        if (groupId == 70)
            for (const RegisterRow& row : kRegisters)
                rows.push_back(&row);
        if (groupId == 72)
            rows.push_back(&kRegisters[1]);
        *actual = 0;
        for (uint32_t i = start; i < rows.size() && *actual < desired; ++i, ++*actual) {
            eslapi::VEXIRegInfo_t& reg = regs[*actual];
            eslapi::copyTextField(reg.name, rows[i]->name);
            eslapi::copyTextField(reg.description, (std::string(rows[i]->name) + " register").c_str());
            reg.regNumber = rows[i]->number;
            reg.bitsWide = rows[i]->bits;
            reg.display = rows[i]->display;
            reg.attribute = rows[i]->attribute;
            reg.lsbOffset = 0;
            // The string register gets the same three symbols as MODE, so both forms of enum value
            // can be checked: a number for MODE and a text for NAME.
            if (rows[i]->number == kSymbol || rows[i]->number == kText) {
                reg.numSymbols = 3;
                reg.symbols = reinterpret_cast<const eslapi::VEXIRegisterSymbol_t*>(kSymbols);
            }
        }
        return eslapi::VEXI_STATUS_OK;
    }
    // Bytes are filled in before failRegisters is looked at, so a read made to fail still delivers
    // data. A chunk past the register's storage stops the loop at once, with the chunks done so
    // far in actual.
    eslapi::VEXIReturn_t VEXIRegRead(uint32_t count, eslapi::VEXIRegValue_t* chunks, uint32_t* actual,
                                     uint8_t sideEffects) override
    {
        calls.push_back(registerCall("read", chunks, count, sideEffects));
        *actual = 0;
        for (uint32_t i = 0; i < count; ++i, ++*actual) {
            if (chunks[i].regNumber == kText) {
                // A chunk at or past the end of the text is all zeros. A text of 16 characters
                // therefore fills chunk 0 without a NUL, and its end is seen only in chunk 1.
                std::memset(chunks[i].bytes, 0, 16);
                const size_t from = 16 * size_t(chunks[i].offset128);
                if (from < text.size())
                    std::memcpy(chunks[i].bytes, text.data() + from, std::min<size_t>(16, text.size() - from));
                continue;
            }
            const auto found = values.find(chunks[i].regNumber);
            if (found == values.end() || 16 * size_t(chunks[i].offset128) >= found->second.size())
                return eslapi::VEXI_STATUS_GeneralError;
            std::memcpy(chunks[i].bytes, found->second.data() + 16 * chunks[i].offset128, 16);
        }
        return failRegisters ? eslapi::VEXI_STATUS_GeneralError : eslapi::VEXI_STATUS_OK;
    }
    // Only records the chunks: nothing is stored in values, so a later read does not show what was
    // written. The call is kept even when it is made to fail.
    eslapi::VEXIReturn_t VEXIRegWrite(uint32_t count, eslapi::VEXIRegValue_t* chunks, uint32_t* actual,
                                      uint8_t sideEffects) override
    {
        calls.push_back(registerCall("write", chunks, count, sideEffects));
        *actual = count;
        return failRegisters ? eslapi::VEXI_STATUS_GeneralError : eslapi::VEXI_STATUS_OK;
    }

    eslapi::VEXIReturn_t VEXIGetParameters(uint32_t start, uint32_t desired, uint32_t* actual,
                                           eslapi::VEXIParameterInfo_t* params) override
    {
        struct Row {
            uint32_t id;
            const char* name;
            eslapi::VEXIParameterType_t type;
            const char* description;
            uint32_t runTime;
            int64_t min, max, def;
        };
        // The rows carry the special cases: a boolean default of 7, a number that is not run-time
        // and has a negative minimum and default, a string, a description that reads "null", and a
        // name that reads "null" with its minimum above its maximum.
        const Row rows[] = {
            {10, "enable", eslapi::VEXI_PARAM_BOOL, "Enables.", 1, 0, 1, 7},
            {11, "level", eslapi::VEXI_PARAM_INT, "Level.", 0, -5, 5, -2},
            {12, "file", eslapi::VEXI_PARAM_STRING, "File.", 0, 0, 0, 0},
            {13, "hidden", eslapi::VEXI_PARAM_INT, "null", 1, 0, 0, 0},
            {14, "null", eslapi::VEXI_PARAM_INT, "Named null.", 1, 5, -5, 3},
        };
        *actual = 0;
        for (uint32_t i = start; i < 5 && *actual < desired; ++i, ++*actual) {
            eslapi::VEXIParameterInfo_t& p = params[*actual];
            p.id = rows[i].id;
            eslapi::copyTextField(p.name, rows[i].name);
            p.dataType = rows[i].type;
            eslapi::copyTextField(p.description, rows[i].description);
            p.isRunTime = rows[i].runTime;
            p.minValue = rows[i].min;
            p.maxValue = rows[i].max;
            p.defaultValue = rows[i].def;
            eslapi::copyTextField(p.defaultString, rows[i].type == eslapi::VEXI_PARAM_STRING ? "a.txt" : "");
        }
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIGetParameterValues(uint32_t count, uint32_t* actual,
                                                eslapi::VEXIParameterValue_t* values) override
    {
        for (uint32_t i = 0; i < count; ++i) {
            // Keeps the type the caller put in, which lets a test see that the adapter fills in
            // dataType as well as the parameter id.
            gotTypes.push_back(values[i].dataType);
            if (values[i].parameterID == 12)
                eslapi::copyTextField(values[i].stringValue, fileParameter.c_str());
            else
                values[i].intValue = parameters[values[i].parameterID];
        }
        *actual = count;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXISetParameters(uint32_t count, eslapi::VEXIParameterValue_t* values,
                                           eslapi::VEXIFactoryErrorMessage_t* error) override
    {
        for (uint32_t i = 0; i < count; ++i) {
            setTypes.push_back(values[i].dataType);
            // A level above 5 is refused with a text and is not stored; values earlier in the same
            // call would already have been set.
            if (values[i].parameterID == 11 && values[i].intValue > 5) {
                eslapi::copyTextField(*reinterpret_cast<char(*)[eslapi::VEXI_TEXT_SIZE]>(error->message),
                                      "out of range");
                return eslapi::VEXI_STATUS_IllegalArgument;
            }
            if (values[i].parameterID == 12)
                fileParameter = std::string(values[i].stringValue, strnlen(values[i].stringValue, 1024));
            else
                parameters[values[i].parameterID] = values[i].intValue;
        }
        return eslapi::VEXI_STATUS_OK;
    }

    eslapi::VEXIReturn_t VEXIMemGetSpaces(uint32_t start, uint32_t desired, uint32_t* actual,
                                          eslapi::VEXIMemSpaceInfo_t* spaces) override
    {
        *actual = 0;
        // The target's own ids start at 40, unlike the positions 0 and 1 a client uses, so a
        // mix-up of the two would show in the recorded address. The endianness values 1 and 3 come
        // out as "little" and "none".
        for (uint32_t i = start; i < 2 && *actual < desired; ++i, ++*actual) {
            eslapi::VEXIMemSpaceInfo_t& s = spaces[*actual];
            eslapi::copyTextField(s.name, i == 0 ? "Secure" : "Normal");
            eslapi::copyTextField(s.description, i == 0 ? "Secure view." : "");
            s.memSpaceId = 40 + i;
            s.minAddress = 0;
            s.maxAddress = 0xFFF;
            s.endianness = i == 0 ? 1 : 3;
        }
        return eslapi::VEXI_STATUS_OK;
    }
    // Works unit by unit and counts each in done. A unit that would cross the end of the space
    // stops with PermissionDenied, whereas running into shortAfter returns shortStatus, which a
    // test may leave at OK to act as a target that stops early without an error.
    eslapi::VEXIReturn_t VEXIMemRead(eslapi::VEXIAddrComplete_t start, uint32_t units, uint32_t unitSize,
                                     uint8_t* data, uint32_t* done, uint8_t sideEffects) override
    {
        Call call;
        call.op = "memread";
        call.address = start;
        call.units = units;
        call.unitSize = unitSize;
        call.sideEffects = sideEffects;
        calls.push_back(call);
        std::vector<uint8_t>& space = memory[start.location.spaceId - 40];
        *done = 0;
        for (uint32_t k = 0; k < units && k < shortAfter; ++k, ++*done) {
            const uint64_t at = start.location.addr + uint64_t(k) * unitSize;
            if (at + unitSize > space.size())
                return eslapi::VEXI_STATUS_PermissionDenied;
            std::memcpy(data + size_t(k) * unitSize, space.data() + at, unitSize);
        }
        return *done < units ? shortStatus : eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIMemWrite(eslapi::VEXIAddrComplete_t start, uint32_t units, uint32_t unitSize,
                                      const uint8_t* data, uint32_t* done, uint8_t sideEffects) override
    {
        Call call;
        call.op = "memwrite";
        call.address = start;
        call.units = units;
        call.unitSize = unitSize;
        call.sideEffects = sideEffects;
        calls.push_back(call);
        std::vector<uint8_t>& space = memory[start.location.spaceId - 40];
        *done = 0;
        for (uint32_t k = 0; k < units && k < shortAfter; ++k, ++*done) {
            const uint64_t at = start.location.addr + uint64_t(k) * unitSize;
            if (at + unitSize > space.size())
                return eslapi::VEXI_STATUS_PermissionDenied;
            // Units before the stop are really stored, so a short write leaves the first part of
            // the data in the space.
            std::memcpy(space.data() + at, data + size_t(k) * unitSize, unitSize);
        }
        return *done < units ? shortStatus : eslapi::VEXI_STATUS_OK;
    }

    std::map<uint32_t, std::vector<uint8_t>> values;
    std::string text = "abc";
    // The current level of -3 differs from its default of -2, so a read that answered with the
    // default would be noticed.
    std::map<uint32_t, int64_t> parameters{{10, 1}, {11, -3}, {14, 9}};
    std::string fileParameter = "image.bin";
    std::vector<eslapi::VEXIParameterType_t> gotTypes;
    std::vector<eslapi::VEXIParameterType_t> setTypes;
    std::vector<uint8_t> memory[2];
    // Number of units an access completes before it stops; the initial value, the largest
    // uint32_t, stands for no limit.
    uint32_t shortAfter = ~0u;
    eslapi::VEXIReturn_t shortStatus = eslapi::VEXI_STATUS_OK;
    bool failRegisters = false;
    bool withCheckpoint = true;
    FakeCheckpoint checkpoint;
    std::vector<Call> calls;
};

eslapi::VEXITargetInfo_t targetInfo()
{
    eslapi::VEXITargetInfo_t info;
    eslapi::copyTextField(info.targetName, "FakeDevice");
    eslapi::copyTextField(info.version, "1.2.3");
    eslapi::copyTextField(info.componentType, "Peripheral");
    eslapi::copyTextField(info.description, "A fake device.");
    info.executesSoftware = true;
    return info;
}

// The global instance, the adapted instance with its adapter, and a client calling it.
class Adapted : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The description ends with SetUp, so the adapter may use its address only while it is
        // being constructed.
        const eslapi::VEXITargetInfo_t info = targetInfo();
        adapter = std::make_unique<VEXISelkAdapter>(&instance, &target, nullptr, &info);
    }

    SelkFunctionCaller& caller() { return client.getReturningCaller(); }
    uint64_t id() const { return instance.getInstanceId(); }

    // The rscId of a resource by name.
    uint64_t rsc(const std::string& name)
    {
        std::vector<ResourceInfo> list;
        EXPECT_EQ(caller().resource_getList(id(), list, ResourceInfo::kNone, ""), E_ok);
        for (const ResourceInfo& info : list)
            if (info.name == name)
                return info.rscId;
        ADD_FAILURE() << name;
        return 0;
    }

    int32_t read(const Words& rscIds, ResourceReadResult& result)
    {
        return caller().resource_read(id(), result, rscIds);
    }

    // Builds the request by hand so that a test can send too few words or strings. The words are
    // used up in the order of rscIds. The error member is read only when the answer has one, and
    // errors is cleared first so that nothing remains from an earlier call.
    int32_t write(const Words& rscIds, const Words& data, const std::vector<std::string>& strings, Words& errors)
    {
        SelkRequest request;
        request.setMethod("resource_write", id());
        request.addParam(kRscIds, rscIds);
        request.addParam(kData, data);
        if (!strings.empty())
            request.addParam(kStrings, strings);
        std::map<std::string, SelkValue> answer;
        const int32_t code = caller().call(request, answer);
        errors.clear();
        if (answer.count("error") != 0)
            readU64Array(answer.at("error"), errors);
        return code;
    }

    // memory_read / memory_write: the data and error words of the answer.
    int32_t memory(const char* function, uint64_t spaceId, uint64_t address, uint64_t byteWidth, uint64_t count,
                   const Words* data, Words& dataOut, Words& errors)
    {
        // A null data pointer leaves the member out, as for a read. Both outputs are cleared after
        // the call, since an answer without data or error must not leave the words of an earlier
        // one.
        SelkRequest request;
        request.setMethod(function, id());
        request.addParam(kSpaceId, spaceId);
        request.addParam(kAddress, address);
        request.addParam(kByteWidth, byteWidth);
        request.addParam(kCount, count);
        if (data != nullptr)
            request.addParam(kData, *data);
        std::map<std::string, SelkValue> answer;
        const int32_t code = caller().call(request, answer);
        dataOut.clear();
        errors.clear();
        if (answer.count("data") != 0)
            readU64Array(answer.at("data"), dataOut);
        if (answer.count("error") != 0)
            readU64Array(answer.at("error"), errors);
        return code;
    }

    std::vector<Call> callsOf(const std::string& op) const
    {
        std::vector<Call> found;
        for (const Call& call : target.calls)
            if (call.op == op)
                found.push_back(call);
        return found;
    }

    // The order of these members is the order of lifetimes: the adapter is destroyed first, while
    // the instance and the target it refers to still exist, and global goes last, after both
    // instances.
    SelkGlobalInstance global;
    FakeTarget target;
    SelkInstance instance{&global, "component.board.fake", SelkInstance::THROW_ON_ERROR};
    SelkInstance client{&global, "client.test", SelkInstance::THROW_ON_ERROR};
    std::unique_ptr<VEXISelkAdapter> adapter;
};

// The ids follow the order of declaration across groups, so the alias of R64 gets the id 9 of its
// own although it shares the sub id k64 with resource 1. Display kinds turn into types: INT is
// "numericSigned", FLOAT "numericFp", STRING "string", and HEX, UINT and SYMBOL leave the type
// empty.
TEST_F(Adapted, RegistersBecomeResourcesOfTheirGroups)
{
    std::vector<ResourceInfo> list;
    ASSERT_EQ(caller().resource_getList(id(), list, ResourceInfo::kNone, ""), E_ok);
    // Nine registers, the aliased one again, then four parameters ("hidden" is left out).
    ASSERT_EQ(list.size(), 14u);
    struct Row {
        const char* name;
        uint64_t bitWidth;
        const char* type;
        const char* rwMode;
        uint64_t subRscId;
    };
    const Row rows[] = {
        {"Z", 0, "", "", kZero},
        {"R64", 64, "numericSigned", "", k64},
        {"R65", 65, "", "w", k65},
        {"R128", 128, "numericFp", "", k128},
        {"R129", 129, "", "w", k129},
        {"R192", 192, "", "", k192},
        {"NAME", 0, "string", "", kText},
        {"MODE", 8, "", "r", kSymbol},
        {"RO", 32, "", "r", kReadOnly},
        {"R64", 64, "numericSigned", "", k64},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].rscId, i);
        EXPECT_EQ(list[i].name, rows[i].name);
        EXPECT_EQ(list[i].bitWidth, rows[i].bitWidth);
        EXPECT_EQ(list[i].type, rows[i].type);
        EXPECT_EQ(list[i].rwMode, rows[i].rwMode);
        EXPECT_EQ(list[i].subRscId, rows[i].subRscId);
        EXPECT_TRUE(list[i].isRegister);
        EXPECT_EQ(list[i].description, std::string(rows[i].name) + " register");
    }
    // Symbols of a numeric register are numbered by position, so "auto" stands for 2. Those of a
    // string register carry the text itself as the value.
    ASSERT_EQ(list[7].enums.size(), 3u);
    EXPECT_EQ(list[7].enums[2].value.getType(), SelkValue::NumberU64);
    EXPECT_EQ(list[7].enums[2].value.payload(), 2u);
    EXPECT_EQ(list[7].enums[2].symbol, "auto");
    ASSERT_EQ(list[6].enums.size(), 3u);
    EXPECT_EQ(list[6].enums[1].value.getType(), SelkValue::String);
    EXPECT_EQ(list[6].enums[1].value.text(), "on");

    std::vector<ResourceGroupInfo> groups;
    ASSERT_EQ(caller().resource_getListOfResourceGroups(id(), groups), E_ok);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, "Core registers");
    EXPECT_EQ(groups[0].cname, "Core_registers");
    EXPECT_EQ(groups[0].description, "The core.");
    EXPECT_EQ(groups[0].resourceList, (Words{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // The empty group is never declared.
    EXPECT_EQ(groups[1].name, "Alias");
    EXPECT_EQ(groups[1].resourceList, (Words{9}));
    EXPECT_EQ(groups[2].name, "Parameters");
    EXPECT_EQ(groups[2].description, "Group containing parameters of this component.");
    EXPECT_EQ(groups[2].resourceList, (Words{10, 11, 12, 13}));
}

// Parameters follow the registers in a group of their own. A parameter that is not run-time is
// both initOnly and read-only in its rwMode, and negative numbers travel as 64-bit two's
// complement words, so -5 is compared as uint64_t(-5).
TEST_F(Adapted, ParametersCarryTheirDefaultsLimitsAndInitOnly)
{
    std::vector<ResourceInfo> list;
    ASSERT_EQ(caller().resource_getList(id(), list, ResourceInfo::kNone, "Parameters"), E_ok);
    ASSERT_EQ(list.size(), 4u);
    const ResourceInfo& enable = list[0];
    EXPECT_EQ(enable.name, "enable");
    EXPECT_EQ(enable.bitWidth, 1u);
    EXPECT_EQ(enable.subRscId, 10u);
    EXPECT_TRUE(enable.isParameter);
    EXPECT_FALSE(enable.parameterInfo.initOnly);
    EXPECT_EQ(enable.rwMode, "");
    // The target gives 7 as the default; a boolean is brought down to 1. The boolean also gets no
    // minimum, though the target reports 0.
    EXPECT_EQ(enable.parameterInfo.defaultData, (Words{1}));
    EXPECT_TRUE(enable.parameterInfo.min.empty());

    const ResourceInfo& level = list[1];
    EXPECT_EQ(level.bitWidth, 64u);
    EXPECT_EQ(level.type, "numericSigned");
    EXPECT_TRUE(level.parameterInfo.initOnly);
    EXPECT_EQ(level.rwMode, "r");
    EXPECT_EQ(level.parameterInfo.defaultData, (Words{uint64_t(-2)}));
    EXPECT_EQ(level.parameterInfo.min, (Words{uint64_t(-5)}));
    EXPECT_EQ(level.parameterInfo.max, (Words{5}));

    const ResourceInfo& file = list[2];
    EXPECT_EQ(file.type, "string");
    EXPECT_EQ(file.parameterInfo.defaultString, "a.txt");
    EXPECT_TRUE(file.parameterInfo.initOnly);

    // Named "null" is kept; a minimum above the maximum is not signed.
    EXPECT_EQ(list[3].name, "null");
    EXPECT_EQ(list[3].type, "");
}

TEST_F(Adapted, PropertiesComeFromTheTargetDescription)
{
    std::map<std::string, SelkValue> properties;
    ASSERT_EQ(caller().instance_getProperties(id(), properties), E_ok);
    EXPECT_EQ(properties.at("componentName").text(), "FakeDevice");
    EXPECT_EQ(properties.at("version").text(), "1.2.3");
    EXPECT_EQ(properties.at("componentType").text(), "Peripheral");
    EXPECT_EQ(properties.at("description").text(), "A fake device.");
    // The flag is reported as the number 1 rather than as a boolean value.
    EXPECT_EQ(properties.at("executesSoftware").getType(), SelkValue::NumberU64);
    EXPECT_EQ(properties.at("executesSoftware").payload(), 1u);
}

// A read makes one call per numeric resource, even for the zero-width Z, whose call has no chunks.
// Words are the width divided by 64 and chunks the width divided by 128, both rounded up: 129 bits
// give three words in two chunks.
TEST_F(Adapted, RegisterReadsUseOneCallOfTheWidthsChunks)
{
    struct Row {
        uint64_t rscId;
        size_t words;
        size_t chunks;
    };
    // Z, R64, R65, R128, R129, R192.
    const Row rows[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 1}, {3, 2, 1}, {4, 3, 2}, {5, 3, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rscId);
        target.calls.clear();
        ResourceReadResult result;
        ASSERT_EQ(read({row.rscId}, result), E_ok);
        EXPECT_EQ(result.data.size(), row.words);
        EXPECT_TRUE(result.error.empty());
        ASSERT_EQ(target.calls.size(), 1u);
        const Call& call = target.calls[0];
        EXPECT_EQ(call.op, "read");
        EXPECT_EQ(call.sideEffects, 1);
        ASSERT_EQ(call.chunks.size(), row.chunks);
        for (size_t i = 0; i < row.chunks; ++i) {
            EXPECT_EQ(call.chunks[i].offset128, i);
            EXPECT_EQ(call.chunks[i].regNumber, kRegisters[row.rscId].number);
        }
    }
    // The bytes in order: word 0 holds bytes 0-7; a 65-bit value keeps the upper bits the target sent.
    ResourceReadResult wide;
    // R192 fills data[0] to data[2] and R65 follows in data[3] and data[4], in the order asked for
    // and not that of the ids.
    ASSERT_EQ(read({5, 2}, wide), E_ok);
    EXPECT_EQ(wide.data[0], 0x0807060504030201ull);
    EXPECT_EQ(wide.data[2], 0x1817161514131211ull);
    EXPECT_EQ(wide.data[4], 0xAFAEADACABAAA9A8ull);
}

TEST_F(Adapted, RegisterWritesLayTheWordsIntoChunks)
{
    // The six words are dealt out by width, in the order of the rscIds: 1 and 2 to R128, 3 to 5 to
    // R192, 6 to R64 and none to Z.
    Words errors;
    // R128 (both words in one chunk), R192 (word 2 alone in the second chunk), R64, Z (one zero chunk).
    ASSERT_EQ(write({3, 5, 1, 0}, {1, 2, 3, 4, 5, 6}, {}, errors), E_ok);
    EXPECT_TRUE(errors.empty());
    const std::vector<Call> writes = callsOf("write");
    ASSERT_EQ(writes.size(), 4u);
    auto word = [](const eslapi::VEXIRegValue_t& chunk, int half) {
        uint64_t value = 0;
        std::memcpy(&value, chunk.bytes + 8 * half, 8);
        return value;
    };
    ASSERT_EQ(writes[0].chunks.size(), 1u);
    EXPECT_EQ(word(writes[0].chunks[0], 0), 1u);
    EXPECT_EQ(word(writes[0].chunks[0], 1), 2u);
    ASSERT_EQ(writes[1].chunks.size(), 2u);
    EXPECT_EQ(word(writes[1].chunks[0], 0), 3u);
    EXPECT_EQ(word(writes[1].chunks[0], 1), 4u);
    EXPECT_EQ(word(writes[1].chunks[1], 0), 5u);
    // The unused upper half of the last chunk has to be zero and not left-over memory.
    EXPECT_EQ(word(writes[1].chunks[1], 1), 0u);
    EXPECT_EQ(writes[1].chunks[1].offset128, 1);
    ASSERT_EQ(writes[2].chunks.size(), 1u);
    EXPECT_EQ(word(writes[2].chunks[0], 0), 6u);
    EXPECT_EQ(word(writes[2].chunks[0], 1), 0u);
    ASSERT_EQ(writes[3].chunks.size(), 1u);
    EXPECT_EQ(word(writes[3].chunks[0], 0), 0u);
    for (const Call& call : writes)
        EXPECT_EQ(call.sideEffects, 1);
}

// A single R128 needs two words, so one word ends the call before the target is reached. Strings
// are counted as each resource comes up: of two writes to NAME the first has already gone out when
// the second finds none left, hence one recorded write.
TEST_F(Adapted, TooLittleWriteDataReachesNoTarget)
{
    Words errors;
    const int32_t code = write({3}, {1}, {}, errors);
    EXPECT_EQ(code, E_data_size_error);
    EXPECT_EQ(caller().getLastError(), "Not enough data for specified resources.");
    EXPECT_TRUE(callsOf("write").empty());
    EXPECT_EQ(write({6, 6}, {}, {"one"}, errors), E_data_size_error);
    EXPECT_EQ(caller().getLastError(), "Not enough strings for specified resources.");
    EXPECT_EQ(callsOf("write").size(), 1u);
}

TEST_F(Adapted, RegisterFailuresAreReportedPerResource)
{
    // The call as a whole succeeds and failures come as pairs of rscId and code. Since each failed
    // register keeps its one word in data, a client can still find the words of a resource by
    // adding up the widths before it.
    target.failRegisters = true;
    ResourceReadResult result;
    ASSERT_EQ(read({1, 8}, result), E_ok);
    // The failed read's words stay in place, the next resource follows unshifted.
    EXPECT_EQ(result.data.size(), 2u);
    EXPECT_EQ(result.error, (Words{1, E_error_reading_resource, 8, E_error_reading_resource}));
    Words errors;
    ASSERT_EQ(write({1}, {7}, {}, errors), E_ok);
    EXPECT_EQ(errors, (Words{1, E_error_writing_resource}));
}

// Reads ask for one chunk at a time until a NUL turns up: 16 characters fill the first chunk, so a
// second is needed to find the end, and 40 take three. A write knows its length and sends
// everything in one call of length / 16 + 1 chunks, which leaves room for the NUL even when the
// length is a multiple of 16.
TEST_F(Adapted, StringRegistersTravelIn16ByteChunksEndedByANul)
{
    struct Row {
        std::string text;
        size_t calls;
    };
    const Row rows[] = {{"abc", 1}, {"", 1}, {std::string(16, 'x'), 2}, {std::string(40, 'y'), 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.size());
        target.text = row.text;
        target.calls.clear();
        ResourceReadResult result;
        ASSERT_EQ(read({6}, result), E_ok);
        ASSERT_EQ(result.strings.size(), 1u);
        EXPECT_EQ(result.strings[0], row.text);
        EXPECT_EQ(result.data.size(), 0u);
        ASSERT_EQ(target.calls.size(), row.calls);
        for (size_t i = 0; i < row.calls; ++i) {
            ASSERT_EQ(target.calls[i].chunks.size(), 1u);
            EXPECT_EQ(target.calls[i].chunks[0].offset128, i);
        }

        target.calls.clear();
        Words errors;
        ASSERT_EQ(write({6}, {}, {row.text}, errors), E_ok);
        ASSERT_EQ(target.calls.size(), 1u);
        const std::vector<eslapi::VEXIRegValue_t>& chunks = target.calls[0].chunks;
        ASSERT_EQ(chunks.size(), row.text.size() / 16 + 1);
        std::string sent;
        // All 16 bytes are joined, padding included, so that the byte after the text can be
        // checked for the NUL.
        for (const eslapi::VEXIRegValue_t& chunk : chunks)
            sent.append(reinterpret_cast<const char*>(chunk.bytes), 16);
        EXPECT_EQ(sent.substr(0, row.text.size()), row.text);
        EXPECT_EQ(sent[row.text.size()], '\0');
    }
}

// The text has no NUL within the limit, so only the limit ends the loop. The read still succeeds
// and returns the characters collected up to there.
TEST_F(Adapted, AStringRegisterWithoutANulStopsAtTheChunkLimit)
{
    target.text = std::string(16 * VEXISelkAdapter::kMaxStringRegisterChunks + 100, 'z');
    ResourceReadResult result;
    ASSERT_EQ(read({6}, result), E_ok);
    ASSERT_EQ(result.strings.size(), 1u);
    EXPECT_EQ(result.strings[0].size(), 16u * VEXISelkAdapter::kMaxStringRegisterChunks);
    EXPECT_EQ(target.calls.size(), VEXISelkAdapter::kMaxStringRegisterChunks);
}

// The chunk index is 16 bits wide: a value needing more chunks is refused, nothing reaches the target.
TEST_F(Adapted, ValuesBeyondTheChunkIndexAreRefused)
{
    // No register of the fake is this wide, so the adapter's methods are called directly with a
    // resource made up here. 128 * 65536 + 1 bits need 65537 chunks, one more than the indexes 0
    // to 65535 can name.
    ResourceInfo huge;
    huge.subRscId = k129;
    huge.bitWidth = 128 * 65536 + 1;
    ResourceReadResult result;
    EXPECT_EQ(adapter->readWideRegister(huge, result), E_data_size_error);
    const Words words(huge.bitWidth / 64 + 1, 0);
    ResourceWriteValue value;
    value.data = words.data();
    EXPECT_EQ(adapter->writeWideRegister(huge, value), E_data_size_error);
    // Exactly 65536 chunks is the largest accepted width; the last index is 65535.
    huge.bitWidth = 128 * 65536;
    EXPECT_EQ(adapter->writeWideRegister(huge, value), E_ok);
    EXPECT_EQ(target.calls.size(), 1u);

    Words errors;
    // The NUL counts too: 16 * 65536 characters need 65537 chunks and are refused, while one
    // character less leaves a place for the NUL in the last of 65536 chunks.
    ASSERT_EQ(write({6}, {}, {std::string(16 * 65536, 's')}, errors), E_ok);
    EXPECT_EQ(errors, (Words{6, E_data_size_error}));
    ASSERT_EQ(write({6}, {}, {std::string(16 * 65536 - 1, 's')}, errors), E_ok);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(target.calls.size(), 2u);
    // A numeric write without its words.
    EXPECT_EQ(adapter->writeRegister(huge, ResourceWriteValue()), E_data_size_error);
}

// Ten register resources come first, so the rscIds 10 to 12 happen to equal the target's parameter
// ids. Numbers go to data and texts to strings, both in the order of the rscIds. Level and file
// are init-only, yet the write is passed on and the target decides.
TEST_F(Adapted, ParametersAreReadAndWrittenWithTheirDataType)
{
    ResourceReadResult result;
    ASSERT_EQ(read({10, 11, 12}, result), E_ok);
    EXPECT_EQ(result.data, (Words{1, uint64_t(-3)}));
    EXPECT_EQ(result.strings, (std::vector<std::string>{"image.bin"}));
    EXPECT_EQ(target.gotTypes, (std::vector<eslapi::VEXIParameterType_t>{
                                   eslapi::VEXI_PARAM_BOOL, eslapi::VEXI_PARAM_INT, eslapi::VEXI_PARAM_STRING}));

    Words errors;
    ASSERT_EQ(write({10, 11, 12}, {0, 4}, {std::string(2000, 'p')}, errors), E_ok);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(target.parameters[10], 0);
    EXPECT_EQ(target.parameters[11], 4);
    // The text is cut to fit its field together with the closing NUL: 1023 of 2000 characters
    // arrive.
    EXPECT_EQ(target.fileParameter, std::string(1023, 'p'));
    EXPECT_EQ(target.setTypes, (std::vector<eslapi::VEXIParameterType_t>{
                                   eslapi::VEXI_PARAM_BOOL, eslapi::VEXI_PARAM_INT, eslapi::VEXI_PARAM_STRING}));
    // A refused value: the target's text is dropped, the code is the resource's.
    ASSERT_EQ(write({11}, {9}, {}, errors), E_ok);
    EXPECT_EQ(errors, (Words{11, E_error_writing_resource}));
}

TEST_F(Adapted, MemorySpacesMapToTheTargetsIds)
{
    SelkRequest request;
    request.setMethod("memory_getMemorySpaces", id());
    SelkValue spaces;
    ASSERT_EQ(caller().call(request, spaces), E_ok);
    // The answer is an array of objects read in order: the array is opened first, then each
    // readMap takes the next object.
    SelkU64JsonReader reader;
    reader.init(spaces);
    SelkU64JsonObjectReader array = reader.openArray();
    ASSERT_EQ(array.count(), 2u);
    std::map<std::string, SelkValue> secure;
    std::map<std::string, SelkValue> normal;
    reader.readMap(secure);
    reader.readMap(normal);
    EXPECT_EQ(secure.at("spaceId").payload(), 0u);
    EXPECT_EQ(secure.at("name").text(), "Secure");
    EXPECT_EQ(secure.at("description").text(), "Secure view.");
    EXPECT_EQ(secure.at("maxAddr").payload(), 0xFFFu);
    // A minimum address of zero is left out of the answer.
    EXPECT_EQ(secure.count("minAddr"), 0u);
    EXPECT_EQ(secure.at("endianness").text(), "little");
    EXPECT_EQ(normal.at("spaceId").payload(), 1u);
    EXPECT_EQ(normal.at("endianness").text(), "none");

    Words data;
    Words errors;
    // Two units of four bytes share one data word, lowest address in the lowest byte: 0x10 to 0x17
    // give 0x1716151413121110.
    ASSERT_EQ(memory("memory_read", 0, 0x10, 4, 2, nullptr, data, errors), E_ok);
    EXPECT_EQ(data, (Words{0x1716151413121110ull}));
    ASSERT_EQ(memory("memory_read", 1, 0x10, 4, 2, nullptr, data, errors), E_ok);
    EXPECT_EQ(data, (Words{0}));
    const std::vector<Call> reads = callsOf("memread");
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].address.location.spaceId, 40u);
    EXPECT_EQ(reads[1].address.location.spaceId, 41u);
    EXPECT_EQ(reads[0].address.location.addr, 0x10u);
    EXPECT_EQ(reads[0].units, 2u);
    EXPECT_EQ(reads[0].unitSize, 4u);
    // A memory read sent without attributes asks for no side effects, unlike the register reads,
    // which pass 1.
    EXPECT_EQ(reads[0].sideEffects, 0);
}

TEST_F(Adapted, AShortMemoryAccessListsTheUnitsLeft)
{
    target.shortAfter = 6;
    target.shortStatus = eslapi::VEXI_STATUS_GeneralError;
    Words data;
    Words errors;
    // Ten units of four bytes make 40 bytes, so five words. Six units, 24 bytes, were read and
    // fill words 0 to 2; the rest stays zero instead of being cut off. The units left are listed
    // by address, starting at 0x100 + 4 * 6 = 0x118.
    ASSERT_EQ(memory("memory_read", 0, 0x100, 4, 10, nullptr, data, errors), E_ok);
    ASSERT_EQ(data.size(), 5u);
    EXPECT_EQ(data[0], 0x0706050403020100ull);
    EXPECT_EQ(data[2], 0x1716151413121110ull);
    EXPECT_EQ(data[3], 0u);
    Words expected;
    for (uint64_t k = 6; k < 10; ++k)
        expected.insert(expected.end(), {0x100 + 4 * k, E_error_memory_abort});
    EXPECT_EQ(errors, expected);

    // A status of OK with fewer units: the units left carry E_ok; another status maps to an internal error.
    target.shortStatus = eslapi::VEXI_STATUS_OK;
    const Words values{0x1111, 0x2222};
    ASSERT_EQ(memory("memory_write", 0, 0, 8, 8, &values, data, errors), E_data_size_error);
    const Words eight(8, 0x55);
    ASSERT_EQ(memory("memory_write", 0, 0, 8, 8, &eight, data, errors), E_ok);
    // Six of eight units were taken, so those at 6 * 8 = 48 and 7 * 8 = 56 are listed, each with
    // the code the status maps to.
    EXPECT_EQ(errors, (Words{48, E_ok, 56, E_ok}));
    target.shortStatus = eslapi::VEXI_STATUS_TargetBusy;
    ASSERT_EQ(memory("memory_write", 0, 0, 8, 8, &eight, data, errors), E_ok);
    EXPECT_EQ(errors, (Words{48, E_internal_error, 56, E_internal_error}));
}

TEST_F(Adapted, OversizedMemoryAccessesFailBeforeTheTarget)
{
    struct Row {
        uint64_t byteWidth;
        uint64_t count;
    };
    // A count beyond 32 bits; a total beyond the cap; one whose product wraps 64 bits.
    const Row rows[] = {{1, uint64_t(1) << 32}, {4096, VEXISelkAdapter::kMaxMemoryAccessBytes / 4096 + 1},
                        {uint64_t(1) << 32, uint64_t(1) << 32}};
    // The last product, 2^32 times 2^32, comes to zero in 64 bits, so a check on the product alone
    // would let it through.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        Words data;
        Words errors;
        EXPECT_EQ(memory("memory_read", 0, 0, row.byteWidth, row.count, nullptr, data, errors), E_data_size_error);
        EXPECT_EQ(caller().getLastError(), "Failed to read memory");
    }
    EXPECT_TRUE(callsOf("memread").empty());
}

TEST_F(Adapted, AFailedAccessWhoseErrorListWouldOutgrowTheCapIsRefused)
{
    // Each unit left costs a 16-byte pair: a failed byte-wide access of the whole cap would list 4 GiB.
    target.shortAfter = 0;
    target.shortStatus = eslapi::VEXI_STATUS_GeneralError;
    MemorySpaceInfo space;
    space.spaceId = 0;
    // The largest number of failed units whose pairs still fit the cap. An access of most + 1
    // single bytes is itself far below the cap, so the refusal can come only from the size of the
    // error list.
    const uint64_t most = VEXISelkAdapter::kMaxMemoryAccessBytes / 16;
    const MemoryAttributes attributes;
    MemoryReadResult read;
    EXPECT_EQ(adapter->readMemory(space, 0, 1, most + 1, attributes, read), E_data_size_error);
    EXPECT_TRUE(read.error.empty());
    // One word per eight bytes, rounded up, so the buffer covers the units offered even though
    // none is taken.
    const std::vector<uint64_t> data((most + 1 + 7) / 8, 0);
    MemoryWriteResult written;
    EXPECT_EQ(adapter->writeMemory(space, 0, 1, most + 1, attributes, data.data(), written), E_data_size_error);
    EXPECT_TRUE(written.error.empty());
    // Units the target did take do not count against the list.
    target.shortAfter = 4;
    // Five units with four taken leave one pair to report, so the access is answered normally.
    EXPECT_EQ(adapter->readMemory(space, 0, 1, 5, attributes, read), E_ok);
    EXPECT_EQ(read.error, (Words{4, E_error_memory_abort}));
}

TEST_F(Adapted, CheckpointsGoThroughAStoreNamedAfterTheInstance)
{
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/selk-adapter-cp-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;

    SelkRequest save;
    save.setMethod("checkpoint_save", id());
    save.addParam(kCheckpointDir, dir);
    SelkValue none;
    ASSERT_EQ(caller().call(save, none), E_ok);
    EXPECT_EQ(none.getType(), SelkValue::Null);
    // The store puts the instance name and a hyphen before the stream name "state".
    EXPECT_EQ(access((dir + "/component.board.fake-state").c_str(), F_OK), 0);

    // Cleared so that the text checked below can come only from the file.
    target.checkpoint.state.clear();
    SelkRequest restore;
    restore.setMethod("checkpoint_restore", id());
    restore.addParam(kCheckpointDir, dir);
    ASSERT_EQ(caller().call(restore, none), E_ok);
    EXPECT_EQ(target.checkpoint.state, "checkpointed");

    target.checkpoint.succeed = false;
    SelkRequest failing;
    failing.setMethod("checkpoint_save", id());
    failing.addParam(kCheckpointDir, dir);
    EXPECT_EQ(caller().call(failing, none), E_error_saving_checkpoint);
    EXPECT_EQ(caller().getLastError(), "Failed to save checkpoint");
    SelkRequest missing;
    missing.setMethod("checkpoint_restore", id());
    EXPECT_EQ(caller().call(missing, none), E_missing_mandatory_argument);
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST_F(Adapted, DeletingTheAdapterOfAnInstanceItDoesNotOwnDropsItsDelegates)
{
    // The instance lives on without the adapter. Its resources stay declared, so the read succeeds
    // as a call and gives an error per resource, while memory and checkpoint calls fail as a
    // whole. A delegate left behind would call into a deleted object.
    adapter.reset();
    ResourceReadResult result;
    ASSERT_EQ(read({1, 10}, result), E_ok);
    EXPECT_EQ(result.error, (Words{1, E_not_implemented, 10, E_not_implemented}));
    Words data;
    Words errors;
    EXPECT_EQ(memory("memory_read", 0, 0, 4, 1, nullptr, data, errors), E_not_implemented);
    SelkRequest save;
    save.setMethod("checkpoint_save", id());
    save.addParam(kCheckpointDir, std::string("/nonexistent"));
    SelkValue none;
    EXPECT_EQ(caller().call(save, none), E_not_implemented);
    EXPECT_TRUE(target.calls.empty());
}

// The instance sits in a unique_ptr so that it can go before the adapter, the reverse of the
// fixture's order. getInstance then has to return null, since the adapter's destructor still runs
// at the end and must not reach for the deleted instance.
TEST(VEXISelkAdapterLifetime, AnInstanceDeletedFirstLeavesTheAdapterNothingToTouch)
{
    SelkGlobalInstance global;
    FakeTarget target;
    auto instance = std::make_unique<SelkInstance>(&global, "component.owned", SelkInstance::THROW_ON_ERROR);
    VEXISelkAdapter adapter(instance.get(), &target, nullptr, nullptr);
    EXPECT_EQ(adapter.getInstance(), instance.get());
    instance.reset();
    EXPECT_EQ(adapter.getInstance(), nullptr);
}

TEST(VEXISelkAdapterLifetime, ATargetWithoutParametersSpacesOrCheckpointDeclaresOnlyRegisters)
{
    // Answers both queries with OK and a count of zero, which is how a target says that it has
    // none; an error status is not needed for that.
    class RegistersOnly : public FakeTarget {
    public:
        eslapi::VEXIReturn_t VEXIGetParameters(uint32_t, uint32_t, uint32_t* actual,
                                               eslapi::VEXIParameterInfo_t*) override
        {
            *actual = 0;
            return eslapi::VEXI_STATUS_OK;
        }
        eslapi::VEXIReturn_t VEXIMemGetSpaces(uint32_t, uint32_t, uint32_t* actual,
                                              eslapi::VEXIMemSpaceInfo_t*) override
        {
            *actual = 0;
            return eslapi::VEXI_STATUS_OK;
        }
    };
    SelkGlobalInstance global;
    RegistersOnly target;
    // Has to come before the adapter, which decides while it is constructed whether to offer the
    // checkpoint functions.
    target.withCheckpoint = false;
    SelkInstance instance(&global, "component.plain", SelkInstance::THROW_ON_ERROR);
    // The null description leaves the instance without properties such as componentName.
    VEXISelkAdapter adapter(&instance, &target, nullptr, nullptr);
    SelkFunctionDecoder& decoder = instance.getDecoder();
    EXPECT_TRUE(decoder.hasFunction("resource_read"));
    EXPECT_FALSE(decoder.hasFunction("memory_read"));
    EXPECT_FALSE(decoder.hasFunction("checkpoint_save"));
    EXPECT_FALSE(instance.getComposer().hasMemoryAddOn());
    EXPECT_EQ(instance.getProperties().count("componentName"), 0u);
    const std::vector<ResourceGroupInfo>& groups = instance.getComposer().getResourceAddOn().getGroups();
    // The register group and its alias remain; no empty "Parameters" group is added.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].name, "Alias");
}

// The tree's own debug-interface base behind the adapter: what is written through the resource calls is
// what the component stores and what reads give back, for every chunk layout.
TEST(VEXISelkAdapterOnTheDebugBase, ValuesWrittenReadBackThroughTheComponentsStorage)
{
    kl::VEXIBase base("dev", nullptr);
    // Plain byte storage by register number, sized for the width: 129 bits take 24 bytes, that is
    // three words.
    vexitest::RawRegisters raw;
    raw.bytes[1].assign(4, 0);
    raw.bytes[2].assign(24, 0);
    raw.bytes[3].assign(16, 0);
    ASSERT_TRUE(base.AddRegister(vexitest::makeEntry("CTRL", "Core", 1, 32), raw.delegates()));
    ASSERT_TRUE(base.AddRegister(vexitest::makeEntry("WIDE", "Core", 2, 129), raw.delegates()));
    ASSERT_TRUE(base.AddRegister(vexitest::makeEntry("PAIR", "Core", 3, 128), raw.delegates()));
    std::string label = "initial";
    kl::VEXIRegisterEntry text = vexitest::makeEntry("LABEL", "Info", 4, 0, eslapi::VEXI_REGTYPE_STRING);
    kl::VEXIRegisterDelegates textStorage{};
    // The register works on label itself, so the test can look at the string directly after a
    // write.
    textStorage.value = &label;
    ASSERT_TRUE(base.AddRegister(text, textStorage));

    SelkGlobalInstance global;
    SelkInstance instance(&global, "component.dev", SelkInstance::THROW_ON_ERROR);
    SelkInstance client(&global, "client.test", SelkInstance::THROW_ON_ERROR);
    VEXISelkAdapter adapter(&instance, &base, nullptr, nullptr);
    SelkFunctionCaller& caller = client.getReturningCaller();

    std::vector<ResourceInfo> list;
    ASSERT_EQ(caller.resource_getList(instance.getInstanceId(), list, ResourceInfo::kNone, ""), E_ok);
    std::map<std::string, uint64_t> ids;
    for (const ResourceInfo& info : list)
        ids[info.name] = info.rscId;
    ASSERT_EQ(ids.size(), 4u);

    // These 39 characters take three chunks of 16 bytes with the NUL.
    const std::string longLabel = "a label of more than sixteen characters";
    SelkRequest write;
    write.setMethod("resource_write", instance.getInstanceId());
    write.addParam(kRscIds, Words{ids["CTRL"], ids["WIDE"], ids["PAIR"], ids["LABEL"]});
    // CTRL takes the first word, WIDE the next three and PAIR the last two; LABEL takes its value
    // from the strings instead. WIDE has only one bit in its third word, so the 3 sent there is
    // stored and read back as 1.
    write.addParam(kData, Words{0x89ABCDEF, 0x1111111111111111ull, 0x2222222222222222ull, 0x3,
                                0x0123456789ABCDEFull, 0xFEDCBA9876543210ull});
    write.addParam(kStrings, std::vector<std::string>{longLabel});
    std::map<std::string, SelkValue> answer;
    ASSERT_EQ(caller.call(write, answer), E_ok);
    EXPECT_EQ(answer.count("error"), 0u);
    EXPECT_EQ(label, longLabel);
    uint64_t stored = 0;
    std::memcpy(&stored, raw.bytes[2].data() + 8, 8);
    EXPECT_EQ(stored, 0x2222222222222222ull);
    EXPECT_EQ(raw.bytes[2][16], 0x1);

    ResourceReadResult result;
    ASSERT_EQ(caller.resource_read(instance.getInstanceId(), result,
                                   Words{ids["CTRL"], ids["WIDE"], ids["PAIR"], ids["LABEL"]}),
              E_ok);
    EXPECT_EQ(result.data, (Words{0x89ABCDEF, 0x1111111111111111ull, 0x2222222222222222ull, 0x1,
                                  0x0123456789ABCDEFull, 0xFEDCBA9876543210ull}));
    EXPECT_EQ(result.strings, (std::vector<std::string>{longLabel}));
    EXPECT_TRUE(result.error.empty());
}

// A resource write reaches the component as one write with side effects; the read the base makes to keep
// the bits around a field is made without them, so a FIFO or clear-on-read register loses nothing.
TEST(VEXISelkAdapterOnTheDebugBase, AWriteHasTheWritesSideEffectsOnly)
{
    kl::VEXIBase base("dev", nullptr);
    vexitest::RawRegisters raw;
    raw.bytes[1].assign(4, 0);
    ASSERT_TRUE(base.AddRegister(vexitest::makeEntry("FIFO", "Core", 1, 32), raw.delegates()));

    SelkGlobalInstance global;
    SelkInstance instance(&global, "component.dev", SelkInstance::THROW_ON_ERROR);
    SelkInstance client(&global, "client.test", SelkInstance::THROW_ON_ERROR);
    VEXISelkAdapter adapter(&instance, &base, nullptr, nullptr);
    SelkFunctionCaller& caller = client.getReturningCaller();
    std::vector<ResourceInfo> list;
    ASSERT_EQ(caller.resource_getList(instance.getInstanceId(), list, ResourceInfo::kNone, ""), E_ok);
    ASSERT_EQ(list.size(), 1u);

    SelkRequest write;
    write.setMethod("resource_write", instance.getInstanceId());
    write.addParam(kRscIds, Words{list[0].rscId});
    write.addParam(kData, Words{0x5A});
    std::map<std::string, SelkValue> answer;
    ASSERT_EQ(caller.call(write, answer), E_ok);
    EXPECT_EQ(answer.count("error"), 0u);
    // The first flag belongs to the base's own read, which comes before the write.
    EXPECT_EQ(raw.sideEffectFlags, (std::vector<bool>{false, true}));
    EXPECT_EQ(raw.bytes[1], (std::vector<uint8_t>{0x5A, 0, 0, 0}));
}

} // namespace
