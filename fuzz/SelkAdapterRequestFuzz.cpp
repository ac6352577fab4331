/*
 * Sends one resource, memory, checkpoint or event request per input to an instance whose adapter
 * talks to a small in-memory debug target. The first input byte picks the function, and the
 * remaining bytes, taken as 64-bit numbers, decide which parameters are present and what they
 * hold. The client instance makes the call, the adapter turns it into calls on the target, and the
 * result code comes back to the entry point. Instances, adapter and target are built on the first
 * run and shared by later ones, so the target's memory carries over between inputs.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "debug/VEXIAllUnsupported.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkInstance.h"
#include "selk/SelkRequest.h"
#include "selk/adapter/VEXISelkAdapter.h"

using namespace selk::r0master;

namespace {

// A debug interface with registers of widths 0 to 300, a string register, a parameter and two small
// memory spaces; accesses outside them fail as a component's would.
class Target : public VEXIAllUnsupported {
public:
    // Only this exact name yields the object, whatever revision is asked for; other names get
    // null.
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return std::strcmp(name, "eslapi.VEXI2") == 0 ? this : nullptr;
    }
    // There is one group, so a listing that starts past index 0 gets a count of 0 and the caller's
    // array stays untouched.
    eslapi::VEXIReturn_t VEXIRegGetGroups(uint32_t start, uint32_t, uint32_t* actual,
                                          eslapi::VEXIRegGroup_t* groups) override
    {
        *actual = start == 0 ? 1 : 0;
        if (start == 0)
            eslapi::copyTextField(groups[0].name, "Core");
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIRegGetMap(uint32_t, uint32_t start, uint32_t, uint32_t* actual,
                                       eslapi::VEXIRegInfo_t* regs) override
    {
        // The widths sit on both sides of 64 and 128 bits, where the number of words a value needs
        // changes. Register 7 has width 0 like register 0, but is reported as a string.
        static const uint32_t widths[] = {0, 1, 64, 65, 128, 129, 300, 0};
        *actual = 0;
        // The register number runs on from start while the output index begins at 0: start 5 fills
        // regs[0] to regs[2] with R5 to R7 and reports 3.
        for (uint32_t i = start; i < 8; ++i, ++*actual) {
            eslapi::copyTextField(regs[*actual].name, ("R" + std::to_string(i)).c_str());
            regs[*actual].regNumber = i;
            regs[*actual].bitsWide = widths[i];
            regs[*actual].display = i == 7 ? eslapi::VEXI_REGTYPE_STRING : eslapi::VEXI_REGTYPE_HEX;
        }
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIRegRead(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actual,
                                     uint8_t) override
    {
        // Blocks 0 to 2 of a value are filled with 'x' and later ones with zeros, so a text read
        // block by block meets its terminating zero in block 3.
        for (uint32_t i = 0; i < count; ++i)
            std::memset(values[i].bytes, values[i].offset128 < 3 ? 'x' : 0, sizeof values[i].bytes);
        *actual = count;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIRegWrite(uint32_t count, eslapi::VEXIRegValue_t*, uint32_t* actual, uint8_t) override
    {
        *actual = count;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIGetParameters(uint32_t start, uint32_t, uint32_t* actual,
                                           eslapi::VEXIParameterInfo_t* params) override
    {
        *actual = start == 0 ? 1 : 0;
        if (start == 0) {
            params[0].id = 1;
            eslapi::copyTextField(params[0].name, "p");
            params[0].dataType = eslapi::VEXI_PARAM_INT;
        }
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIGetParameterValues(uint32_t count, uint32_t* actual,
                                                eslapi::VEXIParameterValue_t*) override
    {
        *actual = count;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXISetParameters(uint32_t, eslapi::VEXIParameterValue_t*,
                                           eslapi::VEXIFactoryErrorMessage_t*) override
    {
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIMemGetSpaces(uint32_t start, uint32_t, uint32_t* actual,
                                          eslapi::VEXIMemSpaceInfo_t* spaces) override
    {
        *actual = 0;
        for (uint32_t i = start; i < 2; ++i, ++*actual) {
            eslapi::copyTextField(spaces[*actual].name, i == 0 ? "A" : "B");
            spaces[*actual].memSpaceId = i;
            spaces[*actual].maxAddress = ~uint64_t(0);
        }
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIMemRead(eslapi::VEXIAddrComplete_t at, uint32_t units, uint32_t unitSize,
                                     uint8_t* data, uint32_t* done, uint8_t) override
    {
        return access(at, units, unitSize, data, nullptr, done);
    }
    eslapi::VEXIReturn_t VEXIMemWrite(eslapi::VEXIAddrComplete_t at, uint32_t units, uint32_t unitSize,
                                      const uint8_t* data, uint32_t* done, uint8_t) override
    {
        return access(at, units, unitSize, nullptr, data, done);
    }

private:
    // Serves both directions: a non-null out means read, otherwise in is written to the space. On
    // failure, done holds the number of units already copied. With address 4080, unit size 8 and 3
    // units, those at 4080 and 4088 are copied, the one at 4096 fails, and done is 2.
    eslapi::VEXIReturn_t access(eslapi::VEXIAddrComplete_t at, uint32_t units, uint32_t unitSize, uint8_t* out,
                                const uint8_t* in, uint32_t* done)
    {
        // The mask folds any space id onto the two arrays, so the index stays in range.
        uint8_t* space = memory_[at.location.spaceId & 1];
        for (*done = 0; *done < units; ++*done) {
            const uint64_t address = at.location.addr + uint64_t(*done) * unitSize;
            // The order matters. The offset is a product of two 32-bit numbers, so the sum can
            // wrap at most once and the first test catches that. The second keeps the subtraction
            // in the third from going below zero. At address 4090, 6 bytes remain and a unit of 8
            // is refused.
            if (address < at.location.addr || address >= sizeof memory_[0] || unitSize > sizeof memory_[0] - address)
                return eslapi::VEXI_STATUS_GeneralError;
            if (out != nullptr)
                std::memcpy(out + size_t(*done) * unitSize, space + address, unitSize);
            else
                std::memcpy(space + address, in + size_t(*done) * unitSize, unitSize);
        }
        return eslapi::VEXI_STATUS_OK;
    }
    uint8_t memory_[2][4096] = {};
};

// Reads the input as a sequence of numbers; zeros once it is used up.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t next()
    {
        uint64_t value = 0;
        // With fewer than 8 bytes left, only those are copied and the rest of value stays zero.
        // used_ never passes size_, so the subtraction cannot wrap.
        const size_t n = size_ - used_ < 8 ? size_ - used_ : 8;
        std::memcpy(&value, data_ + used_, n);
        used_ += n;
        return value;
    }
    // Small counts keep each run short; every fourth value is taken whole, so the size checks see
    // the extremes.
    uint64_t number()
    {
        // For example, 20483 has low bits 3, so it becomes 5120 % 4096 = 1024, while 20480 has low
        // bits 0 and is returned unchanged.
        const uint64_t value = next();
        return (value & 3) == 0 ? value : (value >> 2) % 4096;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t used_ = 0;
};

// The first input byte indexes this list modulo its length, so byte 11 picks entry 2 of 9.
// Reordering or extending the list changes what stored inputs mean.
const char* const kFunctions[] = {"resource_read",           "resource_write",         "resource_getList",
                                  "memory_read",             "memory_write",           "memory_getSidebandInfo",
                                  "memory_translateAddress", "checkpoint_save",        "event_getEventSource"};

} // namespace

// Resource and memory requests with numbers from the input, answered by an adapted instance: every
// request gets an answer and nothing reads or writes outside its buffers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Kept for the whole process and never destroyed: nothing runs at exit after the global instance's
    // per-thread state is gone.
    static SelkGlobalInstance& global = *new SelkGlobalInstance;
    // The statics are built in this order on the first call, since the instances take the global
    // one's address and the adapter takes those of the instance and the target.
    static Target& target = *new Target;
    static SelkInstance& instance = *new SelkInstance(&global, "component.fuzz", SelkInstance::THROW_ON_ERROR);
    static SelkInstance& client = *new SelkInstance(&global, "client.fuzz", 0);
    static VEXISelkAdapter& adapter = *new VEXISelkAdapter(&instance, &target, nullptr, nullptr);
    (void)adapter;
    // Must come before data[0] is read and size - 1 is computed.
    if (size == 0)
        return 0;
    Input input(data + 1, size - 1);
    const char* function = kFunctions[data[0] % (sizeof kFunctions / sizeof kFunctions[0])];
    SelkRequest request;
    request.setMethod(function, instance.getInstanceId());
    // The list may be empty and may repeat an id, as nothing filters the drawn values.
    std::vector<uint64_t> ids(input.next() % 6);
    for (uint64_t& id : ids)
        id = input.next() % 10;
    std::vector<uint64_t> words(input.next() % 16);
    for (uint64_t& word : words)
        word = input.next();
    std::vector<std::string> texts(input.next() % 3, std::string(input.next() % 40, 's'));
    // Each bit adds one parameter, and the scalar ones draw from the input only when their bit is
    // set. Flags of 56 add spaceId, address and byteWidth, using the next three numbers. Moving a
    // draw shifts the values of those after it.
    const uint64_t flags = input.next();
    if (flags & 1)
        request.addParam(SelkU64JsonEncodedName("rscIds"), ids);
    if (flags & 2)
        request.addParam(SelkU64JsonEncodedName("data"), words);
    if (flags & 4)
        request.addParam(SelkU64JsonEncodedName("strings"), texts);
    // The target lists spaces 0 and 1, so 2 names one it does not have.
    if (flags & 8)
        request.addParam(SelkU64JsonEncodedName("spaceId"), input.next() % 3);
    if (flags & 16)
        request.addParam(SelkU64JsonEncodedName("address"), input.number());
    if (flags & 32)
        request.addParam(SelkU64JsonEncodedName("byteWidth"), input.number());
    if (flags & 64)
        request.addParam(SelkU64JsonEncodedName("count"), input.number());
    if (flags & 128)
        request.addParam(SelkU64JsonEncodedName("outSpaceId"), input.next() % 3);
    if (flags & 256)
        request.addParam(SelkU64JsonEncodedName("rscId"), input.next() % 12);
    if (flags & 512)
        request.addParam(SelkU64JsonEncodedName("name"), std::string("R1"));
    if (flags & 1024)
        request.addParam(SelkU64JsonEncodedName("checkpointDir"), std::string("/nonexistent"));
    SelkValue answer;
    // An error code is an acceptable answer here; only the two codes that mean no answer came
    // abort the run.
    const int32_t code = client.getReturningCaller().call(request, answer);
    if (code == E_no_response_yet || code == E_not_connected)
        std::abort();
    return 0;
}
