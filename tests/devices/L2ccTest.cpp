/*
 * Drives a cache controller model as a bus master, a debugger and a trace consumer would. Accesses
 * go through L2ccBench::run into pvbus_s; the controller answers those on the register page, and
 * the rest leave through pvbus_m to a RAM or an aborting window. A default bench is a register
 * model, while modelled() turns on real cache lines, whose flags the tests compare with the RAM
 * contents. Lines are kept only once register 0x100 holds 1, and 0x104 must be set up before that.
 * TraceLog records the trace events in order.
 */
#include "devices/l2cc/L2cc.h"

#include "bus/AddressMapControl.h"
#include "bus/BusCache.h"
#include "bus/BusMaster.h"
#include "bus/RandomContextTransactionGenerator.h"
#include "bus/decoder/BusDecoder.h"
#include "bus/slave/BusSlave.h"
#include "gen/GeneratedComponentTypes.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"
#include "tests/devices/DeviceBench.h"
#include "tests/devices/GeneratedDeviceRig.h"
#include "trace/ComponentTrace.h"
#include "trace/EventClass.h"
#include "trace/EventFieldType.h"
#include "trace/TraceSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using IoT_Halvane_48_NMS::Component__KX206_L2CC;
using pv::Tx_Result;

// Has to agree with the REGFILEBASE text that L2ccBench sets, since the register helpers add their
// offsets to this base.
constexpr uint64_t kRegisterPage = 0x1C010000;
constexpr uint64_t kRamSize = 0x100000;
// Lies above the RAM, which ends at 0xFFFFF, so the two mapped ranges cannot overlap.
constexpr uint64_t kAbortBase = 0x200000;

// Plain integers, so that results compare with the uint32_t that run() returns and can be stored
// in the tables.
constexpr uint32_t OK = Tx_Result::OK;
constexpr uint32_t ABORT = Tx_Result::ABORT;
constexpr uint32_t DECODEABORT = Tx_Result::DECODEABORT;

// One access as a master makes it, with the attributes it sets.
struct Access {
    // Tests fill these fields by position, so their order matters: {0x1000, 2, 1, false,
    // kWriteBack, 0, false, 3} is a secure word access by master 3. width is the power of two of
    // the bytes per beat, so 3 means 8 bytes.
    uint64_t address = 0;
    int32_t width = 2;
    uint32_t beats = 1;
    bool nonSecure = false;
    uint32_t flags = 0;
    uint32_t userFlags = 0;
    bool direct = false;
    uint32_t masterId = 0;
    uint32_t operation = 0;
};

// master -> l2cc.pvbus_s; l2cc.pvbus_m -> decoder -> memory at 0 and an aborting window; recorders on
// every interrupt output.
class L2ccBench {
public:
    // The position in this list is the index into outputs: 6 is L2CCINTR and 9 is SLVERRINTR.
    // Tests use these numbers directly, so the order must not change.
    static constexpr const char* kOutputs[10] = {"DECERRINTR", "ECNTRINTR", "ERRRDINTR", "ERRRTINTR", "ERRWDINTR",
                                                 "ERRWTINTR",  "L2CCINTR",  "PARRDINTR", "PARRTINTR", "SLVERRINTR"};

    // Builds the system from the memory side up and runs init last, when every port is connected.
    // configure and reset are not run, so a test starts with the values the component has after
    // construction and init.
    explicit L2ccBench(kl::Params params = kl::Params())
        : ram_("bench:ram", nullptr, kRamSize, 3), aborting_("bench:abort", nullptr, 0x10000, 3),
          decoder_("bench:bus", nullptr), master_("bench:cpu", nullptr)
    {
        // Set after the caller's parameters, so the register page is at the same address in every
        // bench.
        params.setText("REGFILEBASE", "0x1C010000");
        kl::ComponentFactory* factory = IoT_Halvane_48_NMS::KX206_L2CC_GetFactory();
        l2cc.reset(static_cast<Component__KX206_L2CC*>(factory->instantiate("board.css:l2cc", nullptr, params)));
        // The factory is no longer needed once the component exists, so it is given back at once.
        factory->release();
        // The handler is bound before the control port is connected, so that messages sent from
        // then on are kept.
        kl::bindMemberBehaviour<&L2ccBench::onMessage>(control.message, this);
        control.connect(l2cc->findPort("$control"));

        map_.connect(&decoder_.controlPortRange());
        // mapRange takes inclusive end addresses, while setAccess below takes the first address
        // behind the range. The RAM is therefore mapped to kRamSize - 1 but opened up to kRamSize.
        static_cast<pv::Bus*>(map_.mapRange(0, kRamSize - 1, 0, kRamSize - 1))->connect(&ram_.pvbus_s);
        // Bus addresses 0x200000 to 0x20FFFF reach the second slave as 0 to 0xFFFF, and its access
        // mode makes each of them abort.
        static_cast<pv::Bus*>(map_.mapRange(kAbortBase, kAbortBase + 0xFFFF, 0, 0xFFFF))->connect(&aborting_.pvbus_s);
        ram_.setAccess(0, kRamSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        aborting_.setAccess(0, 0x10000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_ABORT);
        l2cc->findPort("pvbus_m")->connect(&decoder_.slavePort());
        masterControl_.connect(&master_.control);
        master_.pvbus_m.connect(l2cc->findPort("pvbus_s"));
        // The bench owns the generator through a plain pointer and deletes it in the destructor.
        generator_ = masterControl_.createRandomContextTransactionGenerator();
        for (size_t i = 0; i < outputs.size(); ++i)
            outputs[i].attach(*l2cc->findPort(kOutputs[i]));
        // The debug object, as configure makes it: the trace sources are registered with it at init.
        l2cc->registerDebug();
        control.init();
    }
    ~L2ccBench()
    {
        // The generator goes first, while the master it came from still exists. The control port
        // is then terminated and taken off the component before the members themselves are
        // destroyed.
        delete generator_;
        control.terminate();
        control.kl::Port::disconnect(l2cc->findPort("$control"));
    }

    // Copies the first 8 bytes of the answer into value. A narrower read leaves the upper bytes
    // zero, so results compare directly with constants; of a burst only the first 8 bytes are
    // seen.
    uint32_t read(Access access, uint64_t* value = nullptr)
    {
        uint8_t data[64] = {};
        const uint32_t status = run(access, true, data);
        if (value != nullptr)
            std::memcpy(value, data, sizeof(*value));
        return status;
    }
    // The value fills the first 8 bytes and the rest is zero, so a line burst through this
    // function writes the value followed by 24 zero bytes.
    uint32_t write(Access access, uint64_t value)
    {
        uint8_t data[64] = {};
        std::memcpy(data, &value, sizeof(value));
        return run(access, false, data);
    }
    // Accesses of any size: data holds beats << width bytes.
    uint32_t run(const Access& access, bool isRead, uint8_t* data)
    {
        // The local buffer limits an access to 64 bytes. A line burst has width 3 and 4 beats,
        // hence (1 << 3) * 4 = 32 bytes.
        alignas(16) uint8_t buffer[64] = {};
        uint8_t responses[8] = {};
        const size_t bytes = (size_t(1) << access.width) * access.beats;
        if (!isRead)
            std::memcpy(buffer, data, bytes);
        pv::TransactionRecord record;
        record.operation = access.operation;
        record.width = access.width;
        record.beats = access.beats;
        record.data = buffer;
        record.responses = responses;
        if (access.direct)
            record.requestDirectAccess(true, false);
        pv::TransactionAttributes attributes;
        // The security state is an attribute bit like the others and is merged here, so a caller's
        // flags need not contain it.
        attributes.flags = access.flags | (access.nonSecure ? pv::attr::kNonSecure : 0);
        attributes.userFlags = access.userFlags;
        attributes.masterId = access.masterId;
        Tx_Result status;
        if (isRead)
            generator_->readWithAttributes(&status, attributes, access.address, &record);
        else
            generator_->writeWithAttributes(&status, attributes, access.address, &record);
        // The data is copied whatever the status is. After an abort it is what the transaction
        // left in the zeroed buffer.
        if (isRead)
            std::memcpy(data, buffer, bytes);
        // Overwritten by each access, register accesses included, so a test has to look at the
        // pointer and the delay before it makes the next access.
        lastDirectRead = record.directReadPointer;
        lastDelay = record.timeDownstream;
        return status.status();
    }
    // The line holding an address in a world, or -1.
    int32_t cachedLine(uint64_t address, bool nonSecure = false) const
    {
        const auto& lines = l2cc->lines();
        const uint32_t set = static_cast<uint32_t>(address >> 5) & (l2cc->sets() - 1);
        for (uint32_t line = set * l2cc->ways(); line < (set + 1) * l2cc->ways(); ++line)
            if ((lines.flags[line] & 1) != 0 && l2cc->lineTag(line) == (address & 0xFFFFFFE0) &&
                l2cc->lineNonSecure(line) == nonSecure)
                return static_cast<int32_t>(line);
        return -1;
    }
    const uint8_t* memory(uint64_t address)
    {
        // Looks straight into the RAM's storage, past the controller, which is how a test tells
        // written-back data from data that is still only in a line. The result can be null where
        // the RAM offers no storage.
        uint64_t limit = 0;
        return ram_.getReadStorage(address, &limit);
    }
    uint32_t readRegister(uint32_t offset, bool nonSecure = false)
    {
        // Expects the read to succeed. Reads that should abort go through read() instead.
        uint64_t value = 0;
        EXPECT_EQ(read({kRegisterPage + offset, 2, 1, nonSecure}, &value), OK) << std::hex << offset;
        return static_cast<uint32_t>(value);
    }
    uint32_t writeRegister(uint32_t offset, uint32_t value, bool nonSecure = false)
    {
        // Returns the bus status unchecked, because many tests expect the write to be refused.
        return write({kRegisterPage + offset, 2, 1, nonSecure}, value);
    }
    // Debugger register access by name; false unless it reports success.
    bool debugRead(const char* name, uint32_t& value)
    {
        // The register number is the index in the debug table, found by name. The value is copied
        // out even on failure, so the result has to be checked before the value is used.
        eslapi::VEXIRegValue_t record{};
        record.regNumber = debugRegister(name);
        uint32_t done = 0;
        const bool ok =
            l2cc->debugObject()->VEXIRegRead(1, &record, &done, true) == eslapi::VEXI_STATUS_OK && done == 1;
        std::memcpy(&value, record.bytes, sizeof(value));
        return ok;
    }
    bool debugWrite(const char* name, uint32_t value)
    {
        // True means that the debugger was told the write is done, not that the register took the
        // value: AuxCtrl reports success while the cache is enabled and keeps its contents.
        eslapi::VEXIRegValue_t record{};
        record.regNumber = debugRegister(name);
        std::memcpy(record.bytes, &value, sizeof(value));
        uint32_t done = 0;
        return l2cc->debugObject()->VEXIRegWrite(1, &record, &done, true) == eslapi::VEXI_STATUS_OK && done == 1;
    }
    // The trace as a consumer reaches it.
    QTV::v1::ComponentTraceInterface* trace()
    {
        // Two steps lead to the trace: the debug object gives the component's trace under one
        // interface name, and that object gives the interface the consumer works with. Null is
        // returned if the first step finds nothing.
        eslapi::CAInterface* own = l2cc->debugObject()->ObtainInterface(kl::ComponentTrace::IFNAME(), 0, nullptr);
        if (own == nullptr)
            return nullptr;
        eslapi::if_rev_t revision = 0;
        return static_cast<QTV::v1::ComponentTraceInterface*>(
            own->ObtainInterface(QTV::v1::ComponentTraceInterface::IFNAME(), 2, &revision));
    }
    bool anyOutputDriven() const
    {
        // The recorders keep each driven level, so an empty list means that the output was not
        // even driven to its inactive level.
        for (const devbench::SignalRecorder& output : outputs)
            if (!output.states.empty())
                return true;
        return false;
    }

    pv::BusSlave& ram() { return ram_; }
    // What the last access learnt about direct memory.
    const uint8_t* lastDirectRead = nullptr;
    uint64_t lastDelay = 0;
    std::vector<std::string> messages;

    std::unique_ptr<Component__KX206_L2CC> l2cc;
    kl::KLControlProtocol control;
    std::array<devbench::SignalRecorder, 10> outputs;

private:
    // The level is put in front of the text, so one string comparison checks both: a message of
    // level 0 starts with "0 ".
    void onMessage(const std::string& text, int level) { messages.push_back(std::to_string(level) + " " + text); }
    uint32_t debugRegister(const char* name)
    {
        // Searches by name because the table is not in address order. An unknown name fails the
        // test and falls back to entry 0, which is CacheID.
        const std::vector<kl::VEXIRegisterEntry>& table = l2cc->debugObject()->registerTable();
        for (uint32_t i = 0; i < table.size(); ++i)
            if (std::strcmp(table[i].name, name) == 0)
                return i;
        ADD_FAILURE() << "no debug register " << name;
        return 0;
    }

    pv::BusSlave ram_;
    pv::BusSlave aborting_;
    pv::BusDecoder decoder_;
    pv::AddressMapControl map_;
    pv::BusMasterImpl master_;
    pv::TransactionMasterControl masterControl_;
    pv::RandomContextTransactionGenerator* generator_ = nullptr;
};

// For benches that differ from the defaults in a single parameter.
kl::Params withParameter(const char* name, const char* value)
{
    kl::Params params;
    params.setText(name, value);
    return params;
}

TEST(L2ccRegisters, ResetValues)
{
    // CACHEID ends up in bits 15:10 of the first register, so 5 gives 0x410014C8. The value
    // 0x02020000 at 0x104 has way size 1 in bits 19:17 and bit 16 clear, which stands for 1024
    // sets and 8 ways.
    L2ccBench bench(withParameter("CACHEID", "5"));
    const struct {
        uint32_t offset;
        uint32_t value;
    } rows[] = {
        {0x000, 0x410000C8 | (5u << 10)},
        {0x004, 0x18100100},
        {0x100, 0},
        {0x104, 0x02020000},
        {0x108, 0x777},
        {0x10C, 0x777},
        {0x214, 0},
        {0x21C, 0},
        {0x954, 0},
        {0xF80, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(bench.readRegister(row.offset), row.value) << std::hex << row.offset;
    EXPECT_EQ(bench.l2cc->ways(), 8u);
    EXPECT_EQ(bench.l2cc->sets(), 1024u);
}

TEST(L2ccRegisters, ParametersAreClampedIntoTheirRanges)
{
    // WAYSIZE 9 becomes 7 and CACHEID 64 becomes 63. In 0x020F0000 way size 7 fills bits 19:17 and
    // the associativity bit 16.
    kl::Params params;
    params.setText("WAYSIZE", "9");
    params.setText("CACHEID", "64");
    params.setText("ASSOCIATIVITY", "1");
    params.setText("LOCKDOWN_BY_MASTER", "1");
    params.setText("LOCKDOWN_BY_LINE", "1");
    L2ccBench bench(params);
    EXPECT_EQ(bench.readRegister(0x104), 0x020F0000u);
    EXPECT_EQ(bench.readRegister(0x000) >> 10 & 0x3F, 63u);
    // Way size 7 counts as 6 for the sets, but shows as 7.
    EXPECT_EQ(bench.l2cc->sets(), 32768u);
    EXPECT_EQ(bench.l2cc->ways(), 16u);
    // 0x1E000000 is the default 0x18000000 with the two lockdown parameters in bits 26 and 25.
    // 0x740 holds way size 7 in bits 10:8 and 0x40 for 16 ways, and appears a second time 12 bits
    // higher.
    EXPECT_EQ(bench.readRegister(0x004), 0x1E000000u | 0x740u | (0x740u << 12));
}

TEST(L2ccRegisters, AnOutsideLineCountIsIgnored)
{
    // The name addresses a parameter of the child cache. The controller fixes the child's size
    // itself: 524288 lines are 32768 sets times 16 ways, the largest geometry, so later changes of
    // way size and associativity fit into it.
    L2ccBench bench(withParameter("cache_handler.line_count", "4"));
    auto* cache = dynamic_cast<pv::BusCache*>(bench.l2cc->child("cache_handler"));
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->lineCount(), 524288u);
    EXPECT_EQ(cache->lineSize(), 32u);
}

TEST(L2ccRegisters, WrittenValuesAreMasked)
{
    L2ccBench bench;
    // One bench serves all rows, so the first row's AuxCtrl write stays in force for the others.
    // No row writes 0x100, because an enabled cache would refuse the configuration registers.
    const struct {
        uint32_t offset;
        uint32_t written;
        uint32_t read;
    } rows[] = {
        {0x104, 0xFFFFFFFF, 0xFFFF37FF},
        {0x108, 0xFFFFFFFF, 0x777},
        {0x10C, 0x12345678, 0x670},
        {0x200, 0xFFFFFFFF, 1},
        {0x204, 0xFFFFFFFF, 0x3F},
        {0x214, 0xFFFFFFFF, 0x1FF},
        {0x770, 0x8000001F, 0x80000000},
        {0x7B0, 0x1234567F, 0x12345660},
        {0x7F0, 0xFFFFFFFF, 0xFFFFFFE0},
        {0x77C, 0xFFFF, 0},
        {0x7BC, 0xFFFF, 0},
        {0x7FC, 0xFFFF, 0},
        {0x930, 0xFFFFFFFF, 0xFFFF},
        {0x93C, 0x12345678, 0x5678},
        {0x950, 0xFFFFFFFF, 1},
        {0x954, 0xFFFF, 0},
        {0xC00, 0xFFFFFFFF, 0xFFF00001},
        {0xC04, 0xFFFFFFFF, 0xFFF00000},
        {0xF40, 0xFFFFFFFF, 3},
        {0xF60, 0xFFFFFFFF, 0x1F},
        {0x000, 0, 0x410000C8},
        {0x21C, 0xFFFFFFFF, 0},
        {0x730, 0xFFFFFFFF, 0},
        {0x220, 0, 0},
    };
    // Masked bits do not make a write fail: each answers OK and just reads back without them. For
    // 0x10C the value 0x12345678 is cut by 0x777 to 0x670. The by-way registers read 0 afterwards,
    // like the read-only ones.
    for (const auto& row : rows) {
        EXPECT_EQ(bench.writeRegister(row.offset, row.written), OK) << std::hex << row.offset;
        EXPECT_EQ(bench.readRegister(row.offset), row.read) << std::hex << row.offset;
    }
}

TEST(L2ccRegisters, IndexWayValuesKeepTheWayAndTheIndexOfTheGeometry)
{
    L2ccBench bench;
    // 1024 sets: index bits 14:5.
    EXPECT_EQ(bench.writeRegister(0x7B8, 0xFFFFFFFF), OK);
    // The way sits in bits 31:28 and the index starts at bit 5. Ten index bits give 0x7FE0, and
    // the bits between the two fields are dropped.
    EXPECT_EQ(bench.readRegister(0x7B8), 0xF0007FE0u);
    // 16384 sets after a way-size change: index bits 18:5.
    EXPECT_EQ(bench.writeRegister(0x104, 5u << 17), OK);
    // The number of sets is 512 shifted left by the way size, here 512 << 5 = 16384. The mask
    // follows the geometry at the time of the write, so the same all-ones value now keeps 14 index
    // bits.
    EXPECT_EQ(bench.writeRegister(0x7F8, 0xFFFFFFFF), OK);
    EXPECT_EQ(bench.readRegister(0x7F8), 0xF007FFE0u);
}

TEST(L2ccRegisters, EventCountersTakeValuesOnlyWithoutASource)
{
    L2ccBench bench;
    // The source is in bits 5:2 of the configuration register. With source 0 the counter takes a
    // written value.
    EXPECT_EQ(bench.writeRegister(0x20C, 0x1234), OK);
    EXPECT_EQ(bench.readRegister(0x20C), 0x1234u);
    EXPECT_EQ(bench.writeRegister(0x204, 3u << 2), OK);
    // With source 3 the write is still answered OK but the counter keeps 0x1234, so software
    // cannot tell from the bus that the value was dropped. Source 11 accepts values again.
    EXPECT_EQ(bench.writeRegister(0x20C, 0x5678), OK);
    EXPECT_EQ(bench.readRegister(0x20C), 0x1234u);
    EXPECT_EQ(bench.writeRegister(0x204, 11u << 2), OK);
    EXPECT_EQ(bench.writeRegister(0x20C, 0x5678), OK);
    EXPECT_EQ(bench.readRegister(0x20C), 0x5678u);
    EXPECT_EQ(bench.writeRegister(0x210, 0x9), OK);
    // In 0x200 bit 2 clears the counter at 0x20C and bit 1 the one at 0x210. Checking 0x210
    // between the two writes shows that each bit leaves the other counter alone.
    EXPECT_EQ(bench.writeRegister(0x200, 4), OK);
    EXPECT_EQ(bench.readRegister(0x20C), 0u);
    EXPECT_EQ(bench.readRegister(0x210), 9u);
    EXPECT_EQ(bench.writeRegister(0x200, 2), OK);
    EXPECT_EQ(bench.readRegister(0x210), 0u);
}

// Bus answers of a write by security state, register class and AuxCtrl bits 26/27.
TEST(L2ccRegisters, WriteAnswersFollowSecurityAndAuxCtrl)
{
    // A non-secure write is judged before the offset is: 0x120 aborts for a secure write but gives
    // a decode abort for a non-secure one. Bit 26 opens the lockdown registers and bit 27 the
    // interrupt registers, and the rows that set the wrong bit show that neither opens the other
    // group.
    const struct {
        uint32_t offset;
        bool nonSecure;
        uint32_t auxBits; // AuxCtrl bits 26/27 set beforehand
        uint32_t answer;
        bool stored; // the value reads back
    } rows[] = {
        {0x100, false, 0, OK, true},
        {0x100, true, 0, DECODEABORT, false},
        {0x104, true, 0, DECODEABORT, false},
        {0x108, true, 0, DECODEABORT, false},
        {0x120, false, 0, ABORT, false},
        {0x120, true, 0, DECODEABORT, false},
        {0x1FC, false, 0, ABORT, false},
        {0x110, false, 0, ABORT, false},
        {0x10C, false, 0, OK, true},
        {0xF80, false, 0, OK, false},
        {0xF80, true, 0, DECODEABORT, false},
        {0xC00, true, 0, DECODEABORT, false},
        {0xF40, true, 0, DECODEABORT, false},
        {0xF60, false, 0, OK, true},
        {0x918, true, 0, DECODEABORT, false},
        {0x918, true, 1u << 26, OK, true},
        {0x950, true, 0, DECODEABORT, false},
        {0x954, true, 0, DECODEABORT, false},
        {0x954, true, 1u << 26, OK, false},
        {0x9F0, true, 0, DECODEABORT, false},
        {0x9F0, true, 1u << 26, OK, false},
        {0x214, true, 0, DECODEABORT, false},
        {0x214, true, 1u << 26, DECODEABORT, false},
        {0x214, true, 1u << 27, OK, true},
        {0x220, true, 0, DECODEABORT, false},
        {0x220, true, 1u << 27, OK, false},
        {0x918, true, 1u << 27, DECODEABORT, false},
        {0x204, true, 0, OK, true},
        {0x7B0, true, 0, OK, false},
        {0x500, true, 0, OK, false},
        {0x000, true, 0, OK, false},
    };
    for (const auto& row : rows) {
        // A fresh bench for each row, since the accepted writes would change what later rows start
        // from.
        L2ccBench bench;
        if (row.auxBits != 0) {
            // The default value is kept around the extra bit, so the geometry does not change.
            ASSERT_EQ(bench.writeRegister(0x104, 0x02020000 | row.auxBits), OK);
        }
        // For rows that store nothing this is the expected value. An OK with stored false covers
        // writes that are accepted without effect: at 0x7B0, for example, the 1 lies in the five
        // low bits that are masked off.
        const uint32_t before = bench.readRegister(row.offset);
        const uint32_t value = 0x1;
        EXPECT_EQ(bench.writeRegister(row.offset, value, row.nonSecure), row.answer)
            << std::hex << row.offset << " ns " << row.nonSecure << " aux " << row.auxBits;
        EXPECT_EQ(bench.readRegister(row.offset), row.stored ? value : before)
            << std::hex << row.offset << " ns " << row.nonSecure << " aux " << row.auxBits;
        // Reads are not restricted by the security state.
        EXPECT_EQ(bench.readRegister(row.offset, true), bench.readRegister(row.offset));
    }
}

TEST(L2ccRegisters, ConfigurationIsRefusedWhileEnabled)
{
    L2ccBench bench;
    // Enabling is what locks the three configuration registers. The refusal is an abort and must
    // leave the old value, which the loop checks for each of them.
    ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
    for (uint32_t offset : {0x104u, 0x108u, 0x10Cu}) {
        const uint32_t before = bench.readRegister(offset);
        EXPECT_EQ(bench.writeRegister(offset, 0), ABORT) << std::hex << offset;
        EXPECT_EQ(bench.readRegister(offset), before) << std::hex << offset;
    }
    ASSERT_EQ(bench.writeRegister(0x100, 0), OK);
    // Bit 25 reads back as one although it was written as zero. Way size 0 and 16 ways appear in
    // the type register as 0x40 in each of its two halves, giving 0x18040040.
    EXPECT_EQ(bench.writeRegister(0x104, 0x00010000), OK);
    EXPECT_EQ(bench.readRegister(0x104), 0x02010000u);
    EXPECT_EQ(bench.readRegister(0x004), 0x18040040u);
}

TEST(L2ccRegisters, OnlyOneAlignedWordWithoutSpecialAttributesIsServed)
{
    // Each row departs from a plain aligned word in one point. The write would set the enable bit,
    // so reading 0 afterwards proves that the abort also kept the register unchanged.
    const struct {
        const char* what;
        Access access;
    } rows[] = {
        {"byte", {kRegisterPage + 0x100, 0}},
        {"halfword", {kRegisterPage + 0x100, 1}},
        {"doubleword", {kRegisterPage + 0x100, 3}},
        {"misaligned word", {kRegisterPage + 0x102, 2}},
        {"burst", {kRegisterPage + 0x100, 2, 2}},
        {"exclusive", {kRegisterPage + 0x100, 2, 1, false, pv::attr::kExclusive}},
        {"word 2 bit 26", {kRegisterPage + 0x100, 2, 1, false, 0, 1u << 26}},
        {"word 2 bit 27", {kRegisterPage + 0x100, 2, 1, false, 0, 1u << 27}},
    };
    for (const auto& row : rows) {
        L2ccBench bench;
        EXPECT_EQ(bench.read(row.access), ABORT) << row.what;
        EXPECT_EQ(bench.write(row.access, 1), ABORT) << row.what;
        EXPECT_EQ(bench.readRegister(0x100), 0u) << row.what;
    }
    L2ccBench bench;
    // Counter-example to the two refused bits: user flag bit 8 does not disturb a register access.
    EXPECT_EQ(bench.write({kRegisterPage + 0x100, 2, 1, false, 0, 1u << 8}, 1), OK);
    EXPECT_EQ(bench.readRegister(0x100), 1u);
}

TEST(L2ccRegisters, BigEndianConfigurationReversesBusData)
{
    L2ccBench bench(withParameter("CFGBIGEND", "1"));
    // The word is reversed bytewise between the bus and the register, so 0x01000000 on the bus
    // arrives as 1 and enables the cache. Reading reverses again, which turns 0x02020000 into
    // 0x00000202.
    EXPECT_EQ(bench.writeRegister(0x100, 0x01000000), OK);
    EXPECT_TRUE(bench.l2cc->enabled());
    EXPECT_EQ(bench.readRegister(0x100), 0x01000000u);
    EXPECT_EQ(bench.readRegister(0x104), 0x00000202u);
}

TEST(L2ccRegisters, ResetRestoresTheRegisters)
{
    L2ccBench bench;
    // Bit 16 selects 16 ways, so the later check for 8 ways shows that reset restores the geometry
    // as well as the register. Ctrl is written last, because 0x104 is refused once the cache is
    // enabled.
    ASSERT_EQ(bench.writeRegister(0x104, 0x1C000000 | (1u << 16)), OK);
    ASSERT_EQ(bench.writeRegister(0x214, 0x80), OK);
    ASSERT_EQ(bench.writeRegister(0x900, 0xFF), OK);
    ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
    bench.control.reset(0);
    EXPECT_EQ(bench.readRegister(0x100), 0u);
    EXPECT_EQ(bench.readRegister(0x104), 0x02020000u);
    EXPECT_EQ(bench.readRegister(0x214), 0u);
    EXPECT_EQ(bench.readRegister(0x900), 0u);
    EXPECT_EQ(bench.readRegister(0x004), 0x18100100u);
    EXPECT_EQ(bench.l2cc->ways(), 8u);
}

TEST(L2ccRegisters, DebuggerAccessesAreSecureRegisterAccesses)
{
    L2ccBench bench;
    std::vector<kl::VEXIRegisterEntry> rows;
    // Asks the component for its own rows, which are 46. The debugger's table has one more,
    // because ETFR is added behind them.
    static_cast<gen::GeneratedComponentBase&>(*bench.l2cc).appendDeviceRegisterRows(rows);
    ASSERT_EQ(rows.size(), 46u);
    // The data lockdown registers occupy rows 24 to 31 and the instruction ones rows 32 to 39,
    // although their offsets alternate: 0x900, 0x904, 0x908 and so on.
    EXPECT_STREQ(rows[24].name, "DataLockdown0");
    EXPECT_EQ(rows[24].id, 0x900u);
    EXPECT_STREQ(rows[32].name, "InstructionLockdown0");
    EXPECT_EQ(rows[32].id, 0x904u);
    EXPECT_STREQ(rows[45].name, "PrefetchOffset");
    // The bus refuses the non-secure write, while the direct call with false as its last argument
    // is a secure one and enables the cache. After that AuxCtrl is refused on this path too.
    EXPECT_EQ(bench.writeRegister(0x100, 1, true), DECODEABORT);
    EXPECT_EQ(bench.l2cc->writeRegisterAt(0x100, 1, false), Component__KX206_L2CC::kDone);
    EXPECT_TRUE(bench.l2cc->enabled());
    EXPECT_EQ(bench.l2cc->writeRegisterAt(0x104, 0, false), Component__KX206_L2CC::kRefused);
}

TEST(L2ccInterrupts, ClearingStatusBitsThatAreNotSetDrivesNothing)
{
    L2ccBench bench;
    // With all nine mask bits set, a raised interrupt would reach the outputs. Clearing bits that
    // are not set, a by-way operation and a reset must therefore leave every recorder empty, which
    // also excludes a needless release.
    ASSERT_EQ(bench.writeRegister(0x214, 0x1FF), OK);
    for (uint32_t value : {0x80u, 0x100u, 0x1FFu, 0xFFFFFFFFu})
        EXPECT_EQ(bench.writeRegister(0x220, value), OK);
    ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
    ASSERT_EQ(bench.writeRegister(0x7FC, 0xFFFF), OK);
    bench.control.reset(0);
    EXPECT_FALSE(bench.anyOutputDriven());
    EXPECT_EQ(bench.readRegister(0x218), 0u);
}

TEST(L2ccModelOff, AccessesOffThePagePassUnchanged)
{
    L2ccBench bench;
    const struct {
        uint64_t address;
        int32_t width;
        uint64_t value;
    } rows[] = {{0x10, 0, 0xA5}, {0x22, 1, 0xBEEF}, {0x44, 2, 0x12345678}, {0x88, 3, 0x0123456789ABCDEF}};
    // One access of each width, read back through the same path. The addresses do not overlap, so
    // the stored words can be checked again further down.
    for (const auto& row : rows) {
        ASSERT_EQ(bench.write({row.address, row.width}, row.value), OK);
        uint64_t back = 0;
        ASSERT_EQ(bench.read({row.address, row.width}, &back), OK);
        EXPECT_EQ(back, row.value);
    }
    uint64_t limit = 0;
    // Looks at the RAM itself, to show that the data really went through and was not held in the
    // controller.
    const uint8_t* stored = bench.ram().getReadStorage(0x44, &limit);
    ASSERT_NE(stored, nullptr);
    uint32_t word = 0;
    std::memcpy(&word, stored, 4);
    EXPECT_EQ(word, 0x12345678u);
    // A burst and the aborting window come through as they are.
    uint64_t first = 0;
    // Four beats starting at the doubleword written above; the first beat has to be that
    // doubleword.
    EXPECT_EQ(bench.read({0x88, 3, 4}, &first), OK);
    EXPECT_EQ(first, 0x0123456789ABCDEFu);
    EXPECT_EQ(bench.read({kAbortBase + 0x40, 2}), ABORT);
    EXPECT_EQ(bench.write({kAbortBase + 0x40, 2}, 1), ABORT);
    // Direct memory is granted to the master through the controller.
    EXPECT_EQ(bench.read({0x100, 2, 1, false, 0, 0, true}), OK);
    EXPECT_NE(bench.lastDirectRead, nullptr);
    // Enabling the cache of a register model changes nothing.
    ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
    uint64_t again = 0;
    EXPECT_EQ(bench.read({0x44, 2}, &again), OK);
    EXPECT_EQ(again, 0x12345678u);
    EXPECT_FALSE(bench.anyOutputDriven());
}

// Inner and outer write-back, read- and write-allocate: cacheable wherever the policy allows.
constexpr uint32_t kWriteBack = 0xFF;
// Outer normal with both allocate bits but not bufferable: written through.
constexpr uint32_t kWriteThrough = 0xEE;

// The numbers are parameter texts, with zero delays unless a test asks for them. The cache is
// modelled but still disabled after construction, so a test has to write 1 to 0x100 before lines
// are kept.
kl::Params modelled(const char* miss = "0", const char* hit = "0", const char* perBeat = "0")
{
    kl::Params params;
    params.setText("cache-state_modelled", "true");
    params.setText("delay_cache_miss", miss);
    params.setText("delay_cache_hit", hit);
    params.setText("delay_cache_perbeat", perBeat);
    return params;
}

// The controller in front of a plain memory against a reference memory: seeded random accesses of every
// width, line bursts, master ids, lockdown, allocation policies and cleaning maintenance; one world and
// attribute set per region; policy and geometry change only after clean, invalidate and disable.
TEST(L2ccModelled, RandomSequencesReadWhatAReferenceMemoryHolds)
{
    struct Region {
        uint64_t base;
        bool nonSecure;
        uint32_t flags;
    };
    // Secure and non-secure copies of an address are separate lines, which one reference array
    // could not describe. Each region is therefore used in a single world and with a single
    // attribute set. The regions are 0x40000 apart.
    const Region regions[] = {{0x00000, false, kWriteBack},
                              {0x40000, true, kWriteBack},
                              {0x80000, false, kWriteThrough},
                              {0xC0000, true, 0x00}};
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        L2ccBench bench(modelled());
        std::vector<uint8_t> reference(kRamSize, 0);
        // A fixed seed makes a failing step repeatable; the seed and the step number appear in the
        // message.
        std::mt19937 random(seed);
        auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
        ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
        for (int step = 0; step < 20000; ++step) {
            const Region& region = regions[pick(4)];
            // Addresses of one set in few lines, so that victims are chosen and written back often.
            const uint64_t line = region.base + (uint64_t(pick(8)) << 15) + (uint64_t(pick(3)) << 5);
            Access access{line, 3, 4, region.nonSecure, region.flags};
            access.masterId = pick(8);
            // Splits the steps by percent: 6 write a lockdown register, 3 do maintenance, 1
            // changes the geometry, 20 transfer whole lines and the remaining 70 are single
            // accesses.
            const uint32_t kind = pick(100);
            if (kind < 6) {
                // Picks one of eight masters and its data or instruction register: master 3 with
                // the instruction half gives 0x91C. Half of the writes unlock everything again, so
                // that the cache does not stay mostly locked.
                const uint32_t lockdown = 0x900 + 8 * pick(8) + 4 * pick(2);
                ASSERT_EQ(bench.writeRegister(lockdown, pick(2) ? 0 : pick(256)), OK);
                continue;
            }
            if (kind < 9) {
                // Only operations that clean are chosen. The plain invalidations at 0x770 and
                // 0x77C would drop dirty data, and reads would then rightly differ from the
                // reference.
                const uint32_t offsets[] = {0x7B0, 0x7F0, 0x7B8, 0x7F8, 0x7BC, 0x7FC};
                const uint32_t offset = offsets[pick(6)];
                uint32_t value = static_cast<uint32_t>(line + pick(32));
                // These two registers take a way in bits 31:28 and a set index from bit 5 upwards,
                // not an address.
                if (offset == 0x7B8 || offset == 0x7F8)
                    value = (pick(16) << 28) | (pick(1u << 15) << 5);
                if (offset == 0x7BC || offset == 0x7FC)
                    value = pick(0x10000);
                ASSERT_EQ(bench.writeRegister(offset, value, region.nonSecure), OK);
                continue;
            }
            if (kind < 10) {
                // The order matters. Dirty data has to reach memory before the geometry changes,
                // since a line's place depends on the number of sets, and AuxCtrl is accepted only
                // while the cache is disabled.
                ASSERT_EQ(bench.writeRegister(0x7FC, 0xFFFF), OK);
                ASSERT_EQ(bench.writeRegister(0x100, 0), OK);
                // Picks the associativity in bit 16, a way size of 1 to 6 from bit 17 and an
                // allocation policy of 0 to 3 from bit 23.
                const uint32_t aux = (pick(2) << 16) | ((1 + pick(6)) << 17) | (pick(4) << 23);
                ASSERT_EQ(bench.writeRegister(0x104, aux), OK);
                ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
                continue;
            }
            if (kind >= 30) {
                // Replaces the line burst by one beat of 1 to 8 bytes. Masking the offset aligns
                // it to the size: for width 2 an offset of 23 becomes 20.
                access.width = static_cast<int32_t>(pick(4));
                access.beats = 1;
                access.address = line + (pick(32) & ~((1u << access.width) - 1));
            }
            const size_t bytes = (size_t(1) << access.width) * access.beats;
            uint8_t data[64] = {};
            if (pick(2) == 0) {
                for (size_t i = 0; i < bytes; ++i)
                    data[i] = static_cast<uint8_t>(random());
                ASSERT_EQ(bench.run(access, false, data), OK) << "step " << step;
                // The reference changes after the bus has accepted the write, so it describes what
                // software may rely on reading.
                std::memcpy(&reference[access.address], data, bytes);
            } else {
                ASSERT_EQ(bench.run(access, true, data), OK);
                // A wrong victim, a lost write-back or a mixed-up world shows here as a
                // difference, at the first read of the damaged bytes.
                ASSERT_EQ(std::memcmp(data, &reference[access.address], bytes), 0)
                    << "step " << step << " at 0x" << std::hex << access.address;
            }
        }
        // Write-back lines held data that memory did not have yet.
        size_t stale = 0;
        // Compares page by page before the final clean. Pages without storage are skipped. At
        // least one page must differ, otherwise the run would also pass with a controller that
        // writes everything through.
        for (uint64_t address = 0; address < kRamSize; address += 0x1000)
            if (const uint8_t* stored = bench.memory(address))
                stale += std::memcmp(stored, &reference[address], 0x1000) != 0 ? 1 : 0;
        EXPECT_GT(stale, 0u);
        // Cleaning all ways from the secure side also writes back the non-secure lines, so
        // afterwards every page has to match the reference.
        ASSERT_EQ(bench.writeRegister(0x7FC, 0xFFFF), OK);
        for (uint64_t address = 0; address < kRamSize; address += 0x1000) {
            const uint8_t* stored = bench.memory(address);
            ASSERT_NE(stored, nullptr);
            ASSERT_EQ(std::memcmp(stored, &reference[address], 0x1000), 0) << std::hex << address;
        }
    }
}

TEST(L2ccModelled, DelaysOfHitsMissesAndFills)
{
    // A miss costs 100, a hit 10 and a beat 1. A 32-byte line is moved in 4 beats, so a read fill
    // costs 100 + 4 = 104.
    L2ccBench bench(modelled("100", "10", "1"));
    ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
    const struct {
        const char* what;
        bool isRead;
        Access access;
        uint64_t delay;
    } rows[] = {
        {"read fill", true, {0x1000, 2, 1, false, kWriteBack}, 100 + 4},
        {"read hit", true, {0x1004, 2, 1, false, kWriteBack}, 10},
        {"write hit", false, {0x1008, 2, 1, false, kWriteBack}, 10 + 100 + 1},
        {"write allocate", false, {0x2000, 2, 1, false, kWriteBack}, 2 * 100 + 4 + 1},
        {"no line", true, {0x3000, 2, 1, false, 0}, 100},
        {"no allocation", false, {0x3000, 2, 1, false, 0x20}, 100},
    };
    // The rows build on each other: the fill of 0x1000 makes the next two rows hits. The write hit
    // costs 10 for the hit plus 100 + 1 for one beat to memory, in total 111. An allocating write
    // pays for the fill and for that beat: 2 * 100 + 4 + 1 = 205.
    for (const auto& row : rows) {
        uint8_t data[8] = {};
        EXPECT_EQ(bench.run(row.access, row.isRead, data), OK) << row.what;
        EXPECT_EQ(bench.lastDelay, row.delay) << row.what;
    }
}

TEST(L2ccModelled, OffOrDisabledPassesEverythingThrough)
{
    L2ccBench bench(modelled());
    // The cache is modelled here but not enabled, so even a fully cacheable write goes straight to
    // memory and leaves no line.
    ASSERT_EQ(bench.write({0x1000, 2, 1, false, kWriteBack}, 0x11223344), OK);
    EXPECT_EQ(bench.cachedLine(0x1000), -1);
    uint32_t word = 0;
    std::memcpy(&word, bench.memory(0x1000), 4);
    EXPECT_EQ(word, 0x11223344u);
}

TEST(L2ccModelled, SecureAndNonSecureLinesAreApart)
{
    L2ccBench bench(modelled());
    ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
    // The two values differ in their upper digits, so an answer from the wrong world is noticed.
    ASSERT_EQ(bench.write({0x1000, 2, 1, false, kWriteBack}, 0x5EC), OK);
    ASSERT_EQ(bench.write({0x1000, 2, 1, true, kWriteBack}, 0x115EC), OK);
    const int32_t secure = bench.cachedLine(0x1000, false);
    const int32_t nonSecure = bench.cachedLine(0x1000, true);
    // The indexes are used below to address the flags, so a missing line, -1, has to stop the test
    // here.
    ASSERT_GE(secure, 0);
    ASSERT_GE(nonSecure, 0);
    EXPECT_NE(secure, nonSecure);
    uint64_t value = 0;
    EXPECT_EQ(bench.read({0x1000, 2, 1, false, kWriteBack}, &value), OK);
    EXPECT_EQ(value, 0x5ECu);
    EXPECT_EQ(bench.read({0x1000, 2, 1, true, kWriteBack}, &value), OK);
    EXPECT_EQ(value, 0x115ECu);
    // A non-secure clean by way leaves the secure line dirty.
    ASSERT_EQ(bench.writeRegister(0x7BC, 0xFFFF, true), OK);
    // Bit 1 of the flags is the dirty bit. The secure line must keep it, because its data has not
    // reached memory.
    EXPECT_EQ(bench.l2cc->lines().flags[secure] & 2, 2);
    EXPECT_EQ(bench.l2cc->lines().flags[nonSecure] & 2, 0);
}

TEST(L2ccModelled, AllWaysLockedPassesThrough)
{
    L2ccBench bench(modelled());
    ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
    ASSERT_EQ(bench.writeRegister(0x918, 0xFF), OK); // DataLockdown3
    // Master 3 may not use any of the 8 ways, so there is no way for a new line and the write has
    // to go to memory directly.
    ASSERT_EQ(bench.write({0x1000, 2, 1, false, kWriteBack, 0, false, 3}, 0xABCD), OK);
    EXPECT_EQ(bench.cachedLine(0x1000), -1);
    uint32_t word = 0;
    std::memcpy(&word, bench.memory(0x1000), 4);
    EXPECT_EQ(word, 0xABCDu);
    // Another master still allocates.
    ASSERT_EQ(bench.write({0x1000, 2, 1, false, kWriteBack, 0, false, 2}, 0xDCBA), OK);
    EXPECT_GE(bench.cachedLine(0x1000), 0);
}

TEST(L2ccModelled, ALineLockedByLineKeepsItsWayUntilUnlockAll)
{
    L2ccBench bench(modelled());
    ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
    // A line filled while this register is set becomes locked. Switching it off again affects
    // later fills only, so the line keeps its lock.
    ASSERT_EQ(bench.writeRegister(0x950, 1), OK);
    ASSERT_EQ(bench.read({0x0, 2, 1, false, kWriteBack}), OK);
    ASSERT_EQ(bench.writeRegister(0x950, 0), OK);
    const int32_t locked = bench.cachedLine(0x0);
    ASSERT_GE(locked, 0);
    // 0x05 is the valid bit together with 0x04, the lock.
    EXPECT_EQ(bench.l2cc->lines().flags[locked], 0x05);
    // Maintenance invalidation takes the line but not its lock.
    ASSERT_EQ(bench.writeRegister(0x770, 0x0), OK);
    EXPECT_EQ(bench.l2cc->lines().flags[locked], 0x04);
    // 1024 sets of 32 bytes: addresses 0x8000 apart share a set.
    for (uint64_t n = 1; n <= 20; ++n) {
        ASSERT_EQ(bench.read({n * 0x8000, 2, 1, false, kWriteBack}), OK);
        EXPECT_EQ(bench.l2cc->lines().flags[locked], 0x04) << n;
    }
    // Unlocking clears the last flag of the line. The other ways of the set are full by now, so
    // the next fill of address 0 goes into the freed, empty way.
    ASSERT_EQ(bench.writeRegister(0x954, 0xFFFF), OK);
    EXPECT_EQ(bench.readRegister(0x954), 0u);
    EXPECT_EQ(bench.l2cc->lines().flags[locked], 0x00);
    ASSERT_EQ(bench.read({0x0, 2, 1, false, kWriteBack}), OK);
    EXPECT_EQ(bench.cachedLine(0x0), locked);
}

TEST(L2ccModelled, AFailingFillBeatRaisesTheSlaveErrorAndAbortsOnlyOverlappingAccesses)
{
    // The failing beat covers 0x8010 to 0x8017. The doubleword at 0x8008 ends just before it and
    // the one at 0x8018 starts just behind it, so both succeed. The halfword at 0x8016 overlaps
    // its last two bytes.
    const struct {
        uint64_t address;
        int32_t width;
        uint32_t answer;
    } rows[] = {
        {0x8000, 2, OK}, {0x8008, 3, OK}, {0x8010, 2, ABORT}, {0x8014, 2, ABORT}, {0x8016, 1, ABORT}, {0x8018, 3, OK},
    };
    for (const auto& row : rows) {
        // masked means that the interrupt's bit in the mask register is set, which lets it through
        // to the masked status and the outputs.
        for (bool masked : {false, true}) {
            L2ccBench bench(modelled());
            bench.ram().setAccess(0x8010, 0x8018, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_ABORT);
            ASSERT_EQ(bench.writeRegister(0x214, masked ? 0x80 : 0), OK);
            ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
            EXPECT_EQ(bench.read({row.address, row.width, 1, false, kWriteBack}), row.answer)
                << std::hex << row.address;
            // A line with a failed beat is not kept, even if the access itself was answered OK.
            // The next read therefore fills again and raises the error a second time.
            EXPECT_EQ(bench.cachedLine(row.address), -1);
            // Asserted at each raise.
            EXPECT_EQ(bench.read({row.address, row.width, 1, false, kWriteBack}), row.answer);
            // The raw status records the error in both cases; the mask decides about the masked
            // status and the outputs.
            EXPECT_EQ(bench.readRegister(0x21C), 0x80u);
            EXPECT_EQ(bench.readRegister(0x218), masked ? 0x80u : 0u);
            const std::vector<int32_t> raised = masked ? std::vector<int32_t>{0, 0} : std::vector<int32_t>{};
            EXPECT_EQ(bench.outputs[9].states, raised);
            EXPECT_EQ(bench.outputs[6].states, raised);
            ASSERT_EQ(bench.writeRegister(0x220, 0x80), OK);
            EXPECT_EQ(bench.readRegister(0x21C), 0u);
            EXPECT_EQ(bench.readRegister(0x218), 0u);
            // Clearing releases SLVERRINTR even where the mask had kept it from being asserted.
            // The combined L2CCINTR is released only where it had been driven low.
            EXPECT_EQ(bench.outputs[9].states.back(), 1);
            EXPECT_EQ(bench.outputs[6].states, (masked ? std::vector<int32_t>{0, 0, 1} : std::vector<int32_t>{}));
            for (int other : {0, 1, 2, 3, 4, 5, 7, 8})
                EXPECT_TRUE(bench.outputs[other].states.empty()) << other;
        }
    }
}

TEST(L2ccModelled, PrefetchStopsAtAPage)
{
    L2ccBench bench(modelled());
    // Bit 28 turns on the prefetch used here, and the default value around it keeps the geometry.
    ASSERT_EQ(bench.writeRegister(0x104, 0x02020000 | (1u << 28)), OK);
    ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
    // Reading the line at 0x0FC0 also brings in the next one, 0x0FE0. After 0x1FE0 the next line
    // would be 0x2000, in another 4 KB page, so it is not fetched.
    ASSERT_EQ(bench.read({0x0FC0, 3, 4, false, kWriteBack}), OK);
    EXPECT_GE(bench.cachedLine(0x0FE0), 0);
    ASSERT_EQ(bench.read({0x1FE0, 3, 4, false, kWriteBack}), OK);
    EXPECT_GE(bench.cachedLine(0x1FE0), 0);
    EXPECT_EQ(bench.cachedLine(0x2000), -1);
}

TEST(L2ccModelled, ResetKeepsADirtyLine)
{
    L2ccBench bench(modelled());
    ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
    ASSERT_EQ(bench.write({0x1000, 2, 1, false, kWriteBack}, 0x77), OK);
    const int32_t line = bench.cachedLine(0x1000);
    ASSERT_GE(line, 0);
    // 0x03 is valid and dirty: memory does not have 0x77 yet, and losing the line in a reset would
    // lose the data.
    EXPECT_EQ(bench.l2cc->lines().flags[line], 0x03);
    bench.control.reset(0);
    EXPECT_EQ(bench.l2cc->lines().flags[line], 0x03);
    EXPECT_EQ(bench.cachedLine(0x1000), line);
    // Reset has cleared the enable bit but not the line. Once the cache is enabled again, cleaning
    // and invalidating by address writes the old data out and drops the line.
    ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
    ASSERT_EQ(bench.writeRegister(0x7F0, 0x1000), OK);
    uint32_t word = 0;
    std::memcpy(&word, bench.memory(0x1000), 4);
    EXPECT_EQ(word, 0x77u);
    EXPECT_EQ(bench.cachedLine(0x1000), -1);
}

TEST(L2ccDebug, TheDebuggerListsTheRegistersAndWritesThemAsSecure)
{
    kl::Params params;
    // The rig's range is only 0x10000 bytes, so the register page is moved to 0x1000 and Ctrl is
    // found at 0x1100.
    params.setText("REGFILEBASE", "0x1000");
    devbench::GeneratedDeviceRig<Component__KX206_L2CC> rig(IoT_Halvane_48_NMS::KX206_L2CC_GetFactory(), params,
                                                            "pvbus_s", 0x10000);
    rig.init();
    const std::vector<std::string> names = rig.debugRegisterNames();
    // The 46 registers of the controller and ETFR.
    ASSERT_EQ(names.size(), 47u);
    const struct {
        size_t index;
        const char* name;
    } rows[] = {{0, "CacheID"},
                {3, "AuxCtrl"},
                {14, "InterruptClear"},
                {23, "CleanInvalByWay"},
                {24, "DataLockdown0"},
                {31, "DataLockdown7"},
                {32, "InstructionLockdown0"},
                {39, "InstructionLockdown7"},
                {41, "UnlockAll"},
                {45, "PrefetchOffset"},
                {46, "ETFR"}};
    for (const auto& row : rows)
        EXPECT_EQ(names[row.index], row.name);

    // The last argument makes the write non-secure, so the bus refuses it, while the debugger's
    // write to the same register below succeeds.
    EXPECT_FALSE(rig.bus->write(0x1100, 2, 1, true));
    // Starts with all bits set, so that reading 0 cannot be mistaken for a value that was not
    // filled in.
    uint32_t value = 0xFFFFFFFF;
    ASSERT_TRUE(rig.debugRead("Ctrl", value));
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(rig.debugWrite("Ctrl", 1));
    EXPECT_EQ(rig.bus->read32(0x1100), 1u);
    // Refused while enabled, yet reported done.
    EXPECT_TRUE(rig.debugWrite("AuxCtrl", 0));
    ASSERT_TRUE(rig.debugRead("AuxCtrl", value));
    EXPECT_EQ(value, 0x02020000u);
    ASSERT_TRUE(rig.debugRead("CacheType", value));
    EXPECT_EQ(value, 0x18100100u);
}

TEST(L2ccModelled, MaintenanceKindsAreWarnedAboutAndPassedOn)
{
    L2ccBench bench(modelled());
    ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
    // Drops what was reported while the bench was set up and enabled, so that the count below
    // belongs to the three writes.
    bench.messages.clear();
    for (uint32_t kind : {6u, 7u, 8u}) {
        Access access{0x1000, 2, 1, false, kWriteBack};
        access.operation = kind;
        EXPECT_EQ(bench.write(access, 0x99), OK) << kind;
    }
    const std::string warning = "0 Ignoring cache maintenance operation. Are we connected to an HQX master upstream?";
    // One warning per access, not one per run. The accesses are answered OK and leave no line,
    // although their attributes are cacheable.
    EXPECT_EQ(bench.messages, std::vector<std::string>(3, warning));
    EXPECT_EQ(bench.cachedLine(0x1000), -1);
}

// One traced event: numbers by field name, and the bytes of variable-size fields.
struct TraceEvent {
    // Numeric fields are widened to 64 bits. Fields of variable size go to bytes, texts without
    // their final zero. Looking up a missing field with at() throws and so fails the test.
    std::string source;
    std::map<std::string, uint64_t> values;
    std::map<std::string, std::string> bytes;
};

// A consumer of every source of the controller's trace, keeping the events in emission order.
class TraceLog {
public:
    explicit TraceLog(QTV::v1::ComponentTraceInterface* trace)
    {
        for (uint32_t i = 0; trace != nullptr && i < trace->GetNumOfTraceSources(); ++i) {
            QTV::v1::TraceSource* source = trace->GetTraceSourceAt(i);
            // Selects all fields of the source: five fields give the mask 0x1F.
            QTV::v1::EventClass* eventClass = source->CreateEventClass((1u << source->GetNumFields()) - 1);
            // The callback is given this object's address, so the log must not move, and it must
            // be destroyed before the bench whose trace it listens to. Declaring it after the
            // bench ensures that.
            eventClass->RegisterCallback(&TraceLog::keep, this);
            classes_.push_back(eventClass);
        }
    }
    ~TraceLog()
    {
        for (QTV::v1::EventClass* eventClass : classes_)
            eventClass->UnregisterCallback(&TraceLog::keep, this);
    }
    // The sources of the events so far, register accesses left out unless asked for.
    std::vector<std::string> sources(bool withRegisters = false) const
    {
        // rfind with position 0 tests for a prefix. Tests about cache events also write registers,
        // and those events would otherwise disturb the expected sequence.
        std::vector<std::string> names;
        for (const TraceEvent& event : events)
            if (withRegisters || event.source.rfind("register_", 0) != 0)
                names.push_back(event.source);
        return names;
    }
    const TraceEvent* last(const std::string& source) const
    {
        // The pointer refers into events, so it is valid until the next event is added or the list
        // is cleared.
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->source == source)
                return &*it;
        return nullptr;
    }

    std::vector<TraceEvent> events;

private:
    // A plain function pointer is needed for the callback, so the log itself comes in as self. The
    // record is decoded and copied here, field by field.
    static void keep(void* self, const QTV::v1::EventClass* eventClass, const uint8_t* record)
    {
        TraceEvent event;
        event.source = eventClass->GetSource()->GetName();
        for (uint32_t i = 0; i < eventClass->GetNumFields(); ++i) {
            const QTV::v1::EventFieldType* field = eventClass->GetField(i);
            const uint8_t* at = record + eventClass->GetFieldOffset(i);
            if (field->GetSize() == 0) {
                // A size of 0 marks a field of variable length. Its length is a 16-bit number
                // directly in front of the data, which is why it is read at offset -2. An empty
                // field gives an empty string.
                uint16_t length = 0;
                std::memcpy(&length, at - 2, sizeof(length));
                std::string text(reinterpret_cast<const char*>(at), length);
                // Texts carry their terminating zero.
                if (field->GetType() == 5 && !text.empty())
                    text.pop_back();
                event.bytes[field->GetName()] = text;
            } else {
                // Copying into a zeroed 64-bit number widens a 1- or 4-byte field without sign.
                // The limit of 8 bytes protects the variable.
                uint64_t value = 0;
                std::memcpy(&value, at, std::min<uint32_t>(field->GetSize(), 8));
                event.values[field->GetName()] = value;
            }
        }
        static_cast<TraceLog*>(self)->events.push_back(event);
    }

    std::vector<QTV::v1::EventClass*> classes_;
};

// The fields of a source as "name:type/size" (size 0 with its maximum after a '+').
std::string fieldSignature(const QTV::v1::TraceSource& source)
{
    // The register name field, for example, becomes "name:5/0+64": type 5, variable size, at most
    // 64 bytes. One string comparison then covers the number, order, types and sizes of the
    // fields.
    std::string text;
    for (uint32_t i = 0; i < source.GetNumFields(); ++i) {
        const QTV::v1::EventFieldType* field = source.GetField(i);
        text += (i ? " " : "") + std::string(field->GetName()) + ":" + std::to_string(field->GetType()) + "/" +
                std::to_string(field->GetSize());
        if (field->GetSize() == 0)
            text += "+" + std::to_string(field->GetMaxSize());
    }
    return text;
}

TEST(L2ccTrace, TenSourcesWithTheirFieldsAndValueNames)
{
    L2ccBench bench;
    QTV::v1::ComponentTraceInterface* trace = bench.trace();
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->GetNumOfTraceSources(), 10u);
    // The refill start, the refill and the eviction share these fields; the last two add the data
    // of the line.
    const std::string attributes = "cache_line_index:0/4 ns:2/1 addr:0/8 memory_attributes:3/4";
    const struct {
        const char* name;
        const char* description;
        std::string fields;
    } rows[] = {
        {"register_read", "A register read occurred.", "ns:2/1 offset:0/8 data:0/4 ok:2/1 name:5/0+64"},
        {"register_write", "A register write occurred.", "ns:2/1 offset:0/8 data:0/4 ok:2/1 name:5/0+64"},
        {"interrupt_status", "The raw interrupt status.", "new_value:0/4 mask_of_new_bit:0/4"},
        {"cache_line_refill_start", "The cache is starting to refill a line from downstream.", attributes},
        {"cache_line_refill", "The cache refilled a line from downstream.", attributes + " data:0/0+4096"},
        {"cache_line_eviction", "The cache is starting to evict a line to downstream.", attributes + " data:0/0+4096"},
        {"CACHE_READ_HIT", "A line read hit occurred", "ns:2/1 addr:0/8 cache_line_index:0/4"},
        {"CACHE_READ_MISS", "A line read miss occurred", "ns:2/1 addr:0/8"},
        {"CACHE_WRITE_HIT", "A line write hit occurred", "ns:2/1 addr:0/8 cache_line_index:0/4"},
        {"CACHE_WRITE_MISS", "A line write miss occurred", "ns:2/1 addr:0/8"},
    };
    for (const auto& row : rows) {
        // Sources are looked up by name, so their order is not checked, just their number above.
        const QTV::v1::TraceSource* source = trace->GetTraceSource(row.name);
        ASSERT_NE(source, nullptr) << row.name;
        EXPECT_STREQ(source->GetDescription(), row.description);
        EXPECT_EQ(fieldSignature(*source), row.fields) << row.name;
    }
    const struct {
        const char* source;
        const char* field;
        const char* description;
    } descriptions[] = {
        {"register_read", "offset", "Offset of register in file.\n"},
        {"register_read", "ok", "True if a valid register."},
        {"register_write", "ok", "True if ok."},
        {"register_write", "ns", "Access is non-secure"},
        {"register_write", "name", "The register name."},
        {"interrupt_status", "mask_of_new_bit", "A mask of which bit was changed."},
        {"cache_line_refill", "data", "Data or empty on error."},
        {"cache_line_refill", "cache_line_index", "Cache line index."},
        {"cache_line_eviction", "cache_line_index", "Cache line index"},
        {"cache_line_eviction", "data", "Data being evicted."},
        {"cache_line_refill_start", "memory_attributes", "Memory attributes"},
        {"CACHE_WRITE_MISS", "addr", "Address of transaction"},
        {"CACHE_READ_HIT", "ns", "Non-secure."},
    };
    for (const auto& row : descriptions) {
        const QTV::v1::EventFieldType* field = trace->GetTraceSource(row.source)->GetFieldByName(row.field);
        ASSERT_NE(field, nullptr) << row.source << "." << row.field;
        EXPECT_STREQ(field->GetDescription(), row.description) << row.source << "." << row.field;
    }
    // The position is the value of the field, which holds the upper four bits of an access's
    // attribute flags: 0xFF gives 15, rawaWB, and 0xEE gives 14, rawaWT.
    const char* const names[16] = {"nGnRnE",      "nGnRE",       "NC_NB",      "NC",         "reserved_4", "reserved_5",
                                   "raWT",        "raWB",        "reserved_8", "reserved_9", "waWT",       "waWB",
                                   "reserved_12", "reserved_13", "rawaWT",     "rawaWB"};
    for (const char* source : {"cache_line_refill_start", "cache_line_refill", "cache_line_eviction"}) {
        const QTV::v1::EventFieldType* field = trace->GetTraceSource(source)->GetFieldByName("memory_attributes");
        ASSERT_EQ(field->GetNumEnumElements(), 16u) << source;
        for (uint32_t value = 0; value < 16; ++value) {
            EXPECT_EQ(field->GetEnumElement(value)->value, value) << source;
            EXPECT_STREQ(field->GetEnumElement(value)->name, names[value]) << source;
        }
    }
}

TEST(L2ccTrace, RegisterAccessesFromTheBusAndTheDebugger)
{
    L2ccBench bench;
    TraceLog log(bench.trace());
    struct Expected {
        const char* source;
        bool nonSecure;
        uint64_t offset;
        uint32_t data;
        bool ok;
        const char* name;
    };
    // The rows share one bench and depend on their order: the debugger's write to Ctrl enables the
    // cache, and that is why the AuxCtrl write after it is refused.
    const struct {
        const char* what;
        std::function<void()> act;
        std::vector<Expected> events;
    } rows[] = {
        {"debugger read of Ctrl",
         [&] {
             uint32_t value = 0;
             EXPECT_TRUE(bench.debugRead("Ctrl", value));
         },
         {{"register_read", false, 0x100, 0, true, "Ctrl"}}},
        {"non-secure read of AuxCtrl",
         [&] { bench.readRegister(0x104, true); },
         {{"register_read", true, 0x104, 0x02020000, true, "AuxCtrl"}}},
        {"read outside the table",
         [&] { bench.readRegister(0xF80); },
         {{"register_read", false, 0xF80, 0, false, "<unknown>"}}},
        {"write outside the table, accepted",
         [&] { EXPECT_EQ(bench.writeRegister(0x0F0, 7), OK); },
         {{"register_write", false, 0x0F0, 7, true, "Unknown[0f0]"}}},
        {"write outside the table, refused",
         [&] { EXPECT_EQ(bench.writeRegister(0x120, 7), ABORT); },
         {{"register_write", false, 0x120, 7, false, "Unknown[120]"}}},
        {"non-secure lockdown write, refused",
         [&] { EXPECT_EQ(bench.writeRegister(0x918, 3, true), DECODEABORT); },
         {{"register_write", true, 0x918, 3, false, "DataLockdown3"}}},
        // Refused by the page check before the register file is reached.
        {"non-secure Ctrl write", [&] { EXPECT_EQ(bench.writeRegister(0x100, 1, true), DECODEABORT); }, {}},
        {"misformed read",
         [&] {
             EXPECT_EQ(bench.read({kRegisterPage + 0x100, 0}), ABORT);
         },
         {}},
        // The read traces the value the write left, masked to the register's 16 bits.
        {"DataLockdown1 written, then read",
         [&] {
             EXPECT_EQ(bench.writeRegister(0x908, 0x1234A5A5), OK);
             bench.readRegister(0x908);
         },
         {{"register_write", false, 0x908, 0x1234A5A5, true, "DataLockdown1"},
          {"register_read", false, 0x908, 0xA5A5, true, "DataLockdown1"}}},
        // A debugger's write has the write's own effect only: no read of the register is traced.
        {"debugger Ctrl write",
         [&] { EXPECT_TRUE(bench.debugWrite("Ctrl", 1)); },
         {{"register_write", false, 0x100, 1, true, "Ctrl"}}},
        {"debugger AuxCtrl write while enabled: success reported, not done",
         [&] { EXPECT_TRUE(bench.debugWrite("AuxCtrl", 0)); },
         {{"register_write", false, 0x104, 0, false, "AuxCtrl"}}},
        {"debugger UnlockAll write",
         [&] { EXPECT_TRUE(bench.debugWrite("UnlockAll", 0xFF)); },
         {{"register_write", false, 0x954, 0xFF, true, "UnlockAll"}}},
        {"debugger InvalidateByWay write",
         [&] { EXPECT_TRUE(bench.debugWrite("InvalidateByWay", 1)); },
         {{"register_write", false, 0x77C, 1, true, "InvalidateByWay"}}},
    };
    for (const auto& row : rows) {
        // Each row compares the complete list of events it causes, so an additional event fails as
        // much as a missing one. An empty list means that the access did not reach the register
        // file.
        log.events.clear();
        row.act();
        ASSERT_EQ(log.events.size(), row.events.size())
            << row.what << ": " << testing::PrintToString(log.sources(true));
        for (size_t i = 0; i < row.events.size(); ++i) {
            const TraceEvent& event = log.events[i];
            const Expected& expected = row.events[i];
            EXPECT_EQ(event.source, expected.source) << row.what;
            EXPECT_EQ(event.values.at("ns"), expected.nonSecure ? 1u : 0u) << row.what;
            EXPECT_EQ(event.values.at("offset"), expected.offset) << row.what;
            EXPECT_EQ(event.values.at("data"), expected.data) << row.what;
            EXPECT_EQ(event.values.at("ok"), expected.ok ? 1u : 0u) << row.what;
            EXPECT_EQ(event.bytes.at("name"), expected.name) << row.what;
        }
    }
    uint32_t aux = 0;
    // Confirms the refused debugger write: AuxCtrl still has its reset value although success was
    // reported.
    ASSERT_TRUE(bench.debugRead("AuxCtrl", aux));
    EXPECT_EQ(aux, 0x02020000u);
}

TEST(L2ccTrace, WrittenDataIsTracedAfterTheBigEndianReversal)
{
    L2ccBench bench(withParameter("CFGBIGEND", "1"));
    TraceLog log(bench.trace());
    // On the bus the word is 0x01000000, in the register it is 1, and the trace shows the
    // register's view for the write as well as for the read.
    ASSERT_EQ(bench.writeRegister(0x100, 0x01000000), OK);
    ASSERT_NE(log.last("register_write"), nullptr);
    EXPECT_EQ(log.last("register_write")->values.at("data"), 1u);
    bench.readRegister(0x100);
    EXPECT_EQ(log.last("register_read")->values.at("data"), 1u);
}

TEST(L2ccTrace, CacheEventsInOrder)
{
    L2ccBench bench(modelled());
    TraceLog log(bench.trace());
    // Modelled but disabled: the controller sees nothing.
    ASSERT_EQ(bench.read({0x1000, 2, 1, false, kWriteBack}), OK);
    EXPECT_TRUE(log.sources().empty());
    ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
    // Attribute flags 0 send this write to memory without making a line, so the refill of 0x1040
    // further down has data other than zero to report. Its own events are dropped with the clear.
    ASSERT_EQ(bench.write({0x1040, 3, 1, false, 0}, 0x1122334455667788), OK);
    log.events.clear();

    const std::vector<std::string> fill = {"cache_line_refill_start", "cache_line_refill"};
    // Puts the miss in front of the two fill events, which follow it in every allocating row.
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const struct {
        const char* what;
        bool isRead;
        Access access;
        std::vector<std::string> sources;
    } rows[] = {
        {"read fill", true, {0x1048, 2, 1, false, kWriteBack}, with({"CACHE_READ_MISS"}, fill)},
        {"read hit", true, {0x1044, 2, 1, false, kWriteBack}, {"CACHE_READ_HIT"}},
        {"write hit", false, {0x1050, 2, 1, false, kWriteBack}, {"CACHE_WRITE_HIT"}},
        {"write allocate", false, {0x2040, 2, 1, true, kWriteThrough}, with({"CACHE_WRITE_MISS"}, fill)},
        {"no line", true, {0x3000, 2, 1, false, 0}, {"CACHE_READ_MISS"}},
        {"write without allocation", false, {0x3000, 2, 1, false, 0x20}, {"CACHE_WRITE_MISS"}},
    };
    // The first row fills the line at 0x1040, and the addresses 0x1044 and 0x1050 of the next two
    // rows hit it. Changing the order would turn these hits into misses.
    for (const auto& row : rows) {
        log.events.clear();
        // The writes send zeros. The allocating one goes to memory that is still zero, so the
        // refill data can be compared with memory even after the write has gone through.
        uint8_t data[8] = {};
        ASSERT_EQ(bench.run(row.access, row.isRead, data), OK) << row.what;
        EXPECT_EQ(log.sources(), row.sources) << row.what;
        const TraceEvent& access = log.events.front();
        EXPECT_EQ(access.values.at("addr"), row.access.address) << row.what;
        EXPECT_EQ(access.values.at("ns"), row.access.nonSecure ? 1u : 0u) << row.what;
        const int32_t line = bench.cachedLine(row.access.address, row.access.nonSecure);
        // Hits carry the index of their line. The rows with a single miss event have no line and
        // no such field, so they are left out.
        if (row.sources.size() == 1 && line >= 0) {
            EXPECT_EQ(access.values.at("cache_line_index"), uint64_t(line)) << row.what;
        }
        if (row.sources.size() == 3) {
            ASSERT_GE(line, 0) << row.what;
            for (const TraceEvent* event : {&log.events[1], &log.events[2]}) {
                EXPECT_EQ(event->values.at("cache_line_index"), uint64_t(line)) << row.what;
                // The access event has the exact address, while the fill events have the address
                // of the line: 0x1048 becomes 0x1040.
                EXPECT_EQ(event->values.at("addr"), row.access.address & ~0x1Fu) << row.what;
                EXPECT_EQ(event->values.at("ns"), row.access.nonSecure ? 1u : 0u) << row.what;
                EXPECT_EQ(event->values.at("memory_attributes"), (row.access.flags >> 4) & 0xF) << row.what;
            }
            // The refill carries the line as memory held it.
            EXPECT_EQ(log.events[2].bytes.at("data"),
                      std::string(reinterpret_cast<const char*>(bench.memory(row.access.address & ~0x1Fu)), 32))
                << row.what;
        }
    }
}

TEST(L2ccTrace, AnEvictedDirtyLineIsTracedBeforeTheMissThatChoseIt)
{
    L2ccBench bench(modelled());
    TraceLog log(bench.trace());
    ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
    // Eight dirty lines fill the ways of one set (1024 sets of 32 bytes: 0x8000 apart).
    for (uint64_t way = 0; way < 8; ++way)
        ASSERT_EQ(bench.write({way * 0x8000, 3, 1, false, kWriteBack}, 0xD0 + way), OK);
    log.events.clear();
    // The ninth address of the same set, 0x40000, finds all ways in use, so one of the dirty lines
    // has to go.
    ASSERT_EQ(bench.read({8 * 0x8000, 2, 1, false, kWriteBack}), OK);
    const std::vector<std::string> expected = {"cache_line_eviction", "CACHE_READ_MISS", "cache_line_refill_start",
                                               "cache_line_refill"};
    ASSERT_EQ(log.sources(), expected);
    const TraceEvent& eviction = log.events[0];
    // Which of the eight lines is evicted is not fixed by the test. The victim is taken from the
    // event and the expected data is derived from its address.
    const uint64_t victim = eviction.values.at("addr");
    EXPECT_EQ(victim % 0x8000, 0u);
    EXPECT_EQ(eviction.values.at("memory_attributes"), 15u);
    EXPECT_EQ(eviction.values.at("ns"), 0u);
    // The refill uses the line that the eviction has just freed.
    EXPECT_EQ(eviction.values.at("cache_line_index"), log.events[2].values.at("cache_line_index"));
    std::string line(32, '\0');
    // Each line had 0xD0 + n written into its first doubleword, so its first byte identifies it; a
    // victim at 0x18000 has 0xD3 there. The other 31 bytes are zero from memory.
    line[0] = static_cast<char>(0xD0 + victim / 0x8000);
    EXPECT_EQ(eviction.bytes.at("data"), line);
    // Written back: memory has it now.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bench.memory(victim)), 32), line);
}

TEST(L2ccTrace, AFailedFillReportsEachFailingBeatBeforeAnEmptyRefill)
{
    L2ccBench bench(modelled());
    TraceLog log(bench.trace());
    bench.ram().setAccess(0x8010, 0x8018, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_ABORT);
    ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
    log.events.clear();
    EXPECT_EQ(bench.read({0x8010, 2, 1, false, kWriteBack}), ABORT);
    const std::vector<std::string> expected = {"CACHE_READ_MISS", "cache_line_refill_start", "interrupt_status",
                                               "cache_line_refill"};
    // One beat of the line fails, so the status event appears once, between the start and the end
    // of the fill. The refill event still comes, but without data.
    ASSERT_EQ(log.sources(), expected);
    EXPECT_EQ(log.events[2].values.at("new_value"), 0x80u);
    EXPECT_EQ(log.events[2].values.at("mask_of_new_bit"), 0x80u);
    EXPECT_EQ(log.events[3].bytes.at("data"), "");
    // Every InterruptClear write reports the raw status it leaves and the value written.
    const struct {
        uint32_t written;
        // Clearing bit 0x100, which is not set, leaves 0x80 standing. The second row clears it,
        // and the third has nothing left to clear but is reported all the same.
        uint64_t raw;
    } clears[] = {{0x100, 0x80}, {0x80, 0}, {0x80, 0}};
    for (const auto& clear : clears) {
        log.events.clear();
        ASSERT_EQ(bench.writeRegister(0x220, clear.written), OK);
        ASSERT_EQ(log.sources(), std::vector<std::string>{"interrupt_status"}) << clear.written;
        EXPECT_EQ(log.events[0].values.at("new_value"), clear.raw) << clear.written;
        EXPECT_EQ(log.events[0].values.at("mask_of_new_bit"), clear.written) << clear.written;
    }
}

TEST(L2ccDebug, RegisterTableDescriptionsIdsAndGroups)
{
    L2ccBench bench;
    struct Row {
        std::string name;
        uint32_t id;
        std::string description;
    };
    std::vector<Row> expected = {
        {"CacheID", 0x000, "r0 Cache ID"},
        {"CacheType", 0x004, "r0 Cache Type"},
        {"Ctrl", 0x100, "r1 Control"},
        {"AuxCtrl", 0x104, "r1 Auxiliary Control"},
        {"TagLatencyCtrl", 0x108, "r1 Tag RAM Latency Control"},
        {"DataLatencyCtrl", 0x10C, "r1 Data RAM Latency Control"},
        {"EventCounterCtrl", 0x200, "r2 Event Counter Control"},
        {"EventCounter1Cfg", 0x204, "r2 Event Counter1 Configuration"},
        {"EventCounter0Cfg", 0x208, "r2 Event Counter0 Configuration"},
        {"EventCounter1", 0x20C, "r2 Event Counter1 Value"},
        {"EventCounter0", 0x210, "r2 Event Counter0 Value"},
        {"InterruptMask", 0x214, "r2 Interrupt Mask"},
        {"MaskedInterruptStatus", 0x218, "r2 Masked Interrupt Status"},
        {"RawInterruptStatus", 0x21C, "r2 Raw Interrupt Status"},
        {"InterruptClear", 0x220, "r2 Interrupt Clear"},
        {"CacheSync", 0x730, "r7 Cache Sync"},
        {"InvalidateByPA", 0x770, "r7 Invalidate Line By PA"},
        {"InvalidateByWay", 0x77C, "r7 Invalidate By Way"},
        {"CleanByPA", 0x7B0, "r7 Clean Line By PA"},
        {"CleanByIdxWay", 0x7B8, "r7 Clean Line By Index/Way"},
        {"CleanByWay", 0x7BC, "r7 Clean By Way"},
        {"CleanInvalByPA", 0x7F0, "r7 Clean and Invalidate Line By PA"},
        {"CleanInvalByIdxWay", 0x7F8, "r7 Clean and Invalidate Line By Index/Way"},
        {"CleanInvalByWay", 0x7FC, "r7 Clean and Invalidate By Way"},
    };
    // Each of the eight pairs takes 8 bytes, data first and instruction 4 bytes later, but the
    // table lists all data registers before the instruction ones. The %u in the description is
    // expected literally.
    for (uint32_t n = 0; n < 8; ++n)
        expected.push_back({"DataLockdown" + std::to_string(n), 0x900 + 8 * n, "r9 Data Lockdown %u By Way"});
    for (uint32_t n = 0; n < 8; ++n)
        expected.push_back(
            {"InstructionLockdown" + std::to_string(n), 0x904 + 8 * n, "r9 Instruction Lockdown %u By Way"});
    const std::vector<Row> tail = {
        {"LockdownByLineEnable", 0x950, "r9 Lockdown by Line Enable"},
        {"UnlockAll", 0x954, "r9 Unlock All Lines by Way"},
        {"AFilterStart", 0xC00, "r12 Address Filtering Start"},
        {"AFilterEnd", 0xC04, "r12 Address Filtering End"},
        {"DebugControl", 0xF40, "r15 Debug Control Register"},
        {"PrefetchOffset", 0xF60, "r15 Prefetch Offset Register"},
        {"ETFR", 1, "Extended Target Features"},
    };
    expected.insert(expected.end(), tail.begin(), tail.end());

    const std::vector<kl::VEXIRegisterEntry>& table = bench.l2cc->debugObject()->registerTable();
    ASSERT_EQ(table.size(), expected.size());
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].name, expected[i].name) << i;
        EXPECT_EQ(table[i].id, expected[i].id) << expected[i].name;
        EXPECT_EQ(table[i].description, expected[i].description) << expected[i].name;
        // The last entry is ETFR, which has a group of its own and an unchecked width.
        const bool etfr = i + 1 == table.size();
        EXPECT_STREQ(table[i].groups, etfr ? "ExtendedTargetFeatureRegisterGroup" : "Default") << expected[i].name;
        if (!etfr) {
            EXPECT_EQ(table[i].bitsWide, 32u) << expected[i].name;
        }
    }
}

TEST(L2ccDebug, ParameterTableWithClampedValues)
{
    kl::Params params;
    // The two values out of range show that the debugger sees the clamped values 7 and 63, while
    // the limits and defaults in the table stay as declared.
    params.setText("WAYSIZE", "9");
    params.setText("CACHEID", "64");
    params.setText("delay_cache_hit", "12");
    L2ccBench bench(params);
    const struct {
        uint32_t id;
        const char* name;
        const char* description;
        int64_t minValue;
        int64_t maxValue;
        int64_t defaultValue;
        int64_t value;
    } rows[] = {
        {0x10000031, "cache-state_modelled", "Specifies whether real cache state is modelled (vs. register model)", 0,
         0, 0, 0},
        {0x10000032, "ASSOCIATIVITY", "Associativity for Auxiliary Control Register", 0, 1, 0, 0},
        {0x10000033, "CACHEID", "Cache controller cache ID", 0, 63, 0, 63},
        {0x10000023, "REGFILEBASE", "Base address for accessing configuration registers", INT64_MIN, INT64_MAX,
         0x1f002000, 0x1C010000},
        {0x10000034, "WAYSIZE", "Size of ways for Auxiliary Control Register", 0, 7, 1, 7},
        {0x10000035, "CFGBIGEND", "Big-endian mode for accessing configuration registers out of reset", 0, 1, 0, 0},
        {0x10000036, "LOCKDOWN_BY_MASTER",
         "Lockdown by master - value is reflected in CacheType register Bit 26, but the feature is not switched off "
         "when the parameter is 0",
         0, 1, 0, 0},
        {0x10000037, "LOCKDOWN_BY_LINE",
         "Lockdown by line - value is reflected in CacheType register Bit 25, but the feature is not switched off "
         "when the parameter is 0",
         0, 1, 0, 0},
        {0x10000038, "delay_cache_miss", "Cost to handle a cache miss", 0, 1000000000, 0, 0},
        {0x10000039, "delay_cache_hit", "Cost to handle a cache hit", 0, 1000000000, 0, 12},
        {0x1000003a, "delay_cache_perbeat", "Cost to handle one beat of cache data movement", 0, 1000000000, 0, 0},
    };
    kl::VEXIBase& debug = *bench.l2cc->debugObject();
    // Has room for more entries than the 11 expected, so an additional parameter would show up in
    // count.
    std::array<eslapi::VEXIParameterInfo_t, 16> infos{};
    uint32_t count = 0;
    ASSERT_EQ(debug.VEXIGetParameters(0, 16, &count, infos.data()), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(count, std::size(rows));
    for (size_t i = 0; i < count; ++i) {
        const auto& row = rows[i];
        EXPECT_EQ(infos[i].id, row.id) << row.name;
        EXPECT_STREQ(infos[i].name, row.name);
        EXPECT_STREQ(infos[i].description, row.description);
        EXPECT_EQ(infos[i].isRunTime, 0u) << row.name;
        // The boolean parameter comes first and has no range in the table; a maximum of 0 skips
        // the comparison for it.
        if (row.maxValue != 0) {
            EXPECT_EQ(infos[i].minValue, row.minValue) << row.name;
            EXPECT_EQ(infos[i].maxValue, row.maxValue) << row.name;
        }
        EXPECT_EQ(infos[i].defaultValue, row.defaultValue) << row.name;
        // The request names the parameter by id and type and starts at -1, which no row expects,
        // so a value that was not filled in is noticed.
        eslapi::VEXIParameterValue_t value(row.id, infos[i].dataType, -1, "");
        uint32_t read = 0;
        ASSERT_EQ(debug.VEXIGetParameterValues(1, &read, &value), eslapi::VEXI_STATUS_OK) << row.name;
        EXPECT_EQ(value.intValue, row.value) << row.name;
    }
}

// Attribute bit 18 reads a cached line's data without allocating, tracing or delaying, and writes it through
// to memory and into the line without making the line dirty.
TEST(L2ccModelled, Bit18AccessesUseTheLineWithoutTouchingItsState)
{
    L2ccBench bench(modelled("100", "10", "1"));
    TraceLog log(bench.trace());
    ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
    // A dirty line whose data memory does not have.
    ASSERT_EQ(bench.write({0x2000, 3, 4, false, kWriteBack}, 0), OK);
    uint8_t line[32];
    for (uint8_t i = 0; i < 32; ++i)
        line[i] = static_cast<uint8_t>(0xA0 + i);
    ASSERT_EQ(bench.run({0x2000, 3, 4, false, kWriteBack}, false, line), OK);
    const int32_t index = bench.cachedLine(0x2000);
    ASSERT_GE(index, 0);
    log.events.clear();
    const struct {
        uint64_t address;
        int32_t width;
        size_t copied; // 0: answered without data
    } reads[] = {{0x2001, 0, 1}, {0x2006, 1, 2}, {0x200C, 2, 4}, {0x2018, 3, 8}, {0x201C, 3, 4}, {0x2000, 4, 0}};
    for (const auto& row : reads) {
        uint8_t data[64] = {};
        const uint32_t flags = kWriteBack | pv::attr::kDebug;
        EXPECT_EQ(bench.run({row.address, row.width, 1, false, flags}, true, data), OK) << std::hex << row.address;
        const size_t offset = row.address & 0x1F;
        EXPECT_EQ(std::memcmp(data, line + offset, row.copied), 0) << std::hex << row.address;
        // Everything behind the copied bytes has to stay zero, so a read that delivers too much is
        // noticed.
        for (size_t i = row.copied; i < sizeof(data); ++i)
            ASSERT_EQ(data[i], 0) << std::hex << row.address << " byte " << i;
        // The delays are set to values other than zero in this bench, so 0 shows that such an
        // access is not charged even for a hit.
        EXPECT_EQ(bench.lastDelay, 0u) << std::hex << row.address;
    }
    // Not cached: the memory answers.
    uint64_t fromMemory = 0;
    ASSERT_EQ(bench.write({0x3000, 2, 1, false, 0}, 0x5151), OK);
    EXPECT_EQ(bench.read({0x3000, 2, 1, false, kWriteBack | pv::attr::kDebug}, &fromMemory), OK);
    EXPECT_EQ(fromMemory, 0x5151u);
    EXPECT_EQ(bench.cachedLine(0x3000), -1);

    log.events.clear();
    ASSERT_EQ(bench.write({0x2004, 2, 1, false, kWriteBack | pv::attr::kDebug}, 0x01020304), OK);
    EXPECT_TRUE(log.sources().empty());
    uint32_t word = 0;
    std::memcpy(&word, bench.memory(0x2004), 4);
    EXPECT_EQ(word, 0x01020304u);
    uint64_t cached = 0;
    // An ordinary read hits the line, which proves that the write changed the cached copy and not
    // just memory.
    ASSERT_EQ(bench.read({0x2004, 2, 1, false, kWriteBack}, &cached), OK);
    EXPECT_EQ(cached, 0x01020304u);
    // Still dirty from before; a clean line stays clean.
    EXPECT_EQ(bench.l2cc->lines().flags[index] & 2, 2);
    // Cleans the line by address first, so that a dirty bit after the next write could come from
    // that write alone. Line and memory then hold the same data, so the line needs no write-back.
    ASSERT_EQ(bench.writeRegister(0x7B0, 0x2000), OK);
    ASSERT_EQ(bench.l2cc->lines().flags[index] & 2, 0);
    ASSERT_EQ(bench.write({0x2008, 2, 1, false, kWriteBack | pv::attr::kDebug}, 0x0A0B0C0D), OK);
    EXPECT_EQ(bench.l2cc->lines().flags[index], 0x01);
}

// Write allocation by AuxCtrl bits 24:23 and the outer allocate bits of the access.
TEST(L2ccModelled, WriteAllocationFollowsThePolicy)
{
    // In the flags 0x80 is the write-allocate bit and 0x40 the read-allocate bit: 0x7F lacks the
    // first and 0xBF the second.
    constexpr uint32_t kReadAllocateOnly = 0x7F;
    constexpr uint32_t kWriteAllocateOnly = 0xBF;
    constexpr uint32_t kBoth = 0xFF;
    const struct {
        uint32_t policy;
        uint32_t flags;
        bool allocates;
    } rows[] = {
        {0, kReadAllocateOnly, false}, {0, kWriteAllocateOnly, true},  {0, kBoth, true},
        {1, kReadAllocateOnly, false}, {1, kWriteAllocateOnly, false}, {1, kBoth, false},
        {2, kReadAllocateOnly, true},  {2, kWriteAllocateOnly, true},  {2, kBoth, true},
        {3, kReadAllocateOnly, false}, {3, kWriteAllocateOnly, false}, {3, kBoth, false},
    };
    for (const auto& row : rows) {
        L2ccBench bench(modelled());
        ASSERT_EQ(bench.writeRegister(0x104, 0x02020000 | (row.policy << 23)), OK);
        ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
        ASSERT_EQ(bench.write({0x4000, 2, 1, false, row.flags}, 0x600D), OK);
        EXPECT_EQ(bench.cachedLine(0x4000) >= 0, row.allocates) << "policy " << row.policy << " flags " << row.flags;
        uint64_t back = 0;
        // The data has to come back the same whether it went into a line or to memory.
        ASSERT_EQ(bench.read({0x4000, 2, 1, false, row.flags}, &back), OK);
        EXPECT_EQ(back, 0x600Du);
    }
}

// With AuxCtrl bit 12 the cache behaves as an exclusive one for data accesses of the pattern.
TEST(L2ccModelled, ExclusivePatternAllocationAndEviction)
{
    // Bit 12 of AuxCtrl selects the exclusive behaviour. In the user flags of a write 0x100 marks
    // it as part of the pattern and 0x200 in addition as clean.
    constexpr uint32_t kExclusive = 1u << 12;
    const struct {
        const char* what;
        uint32_t aux;
        uint32_t flags;
        uint32_t userFlags;
        bool writeFirst;        // a write puts the line in before the read
        int expectedAfterWrite; // line flags after the write, -1 for none
        int expectedAfterRead;  // line flags after the read of the same line, -1 for none
    } rows[] = {
        {"read miss does not allocate", kExclusive, kWriteBack, 0, false, -1, -1},
        {"without bit 12 a read allocates", 0, kWriteBack, 0, false, -1, 0x01},
        {"instruction reads are not of the pattern", kExclusive, kWriteBack | pv::attr::kInstruction, 0, false, -1,
         0x01},
        {"marked write allocates dirty; its read sets evict-first", kExclusive, kWriteBack, 0x100, true, 0x03, 0x0B},
        {"write marked clean stays clean; its read drops the line", kExclusive, kWriteBack, 0x300, true, 0x01, -1},
    };
    for (const auto& row : rows) {
        L2ccBench bench(modelled());
        ASSERT_EQ(bench.writeRegister(0x104, 0x02020000 | row.aux), OK);
        ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
        // Puts a known value into memory without making a line, so the rows without a cached write
        // have something to read.
        ASSERT_EQ(bench.write({0x5000, 2, 1, false, 0}, 0x1234), OK);
        Access access{0x5000, 2, 1, false, row.flags, row.userFlags};
        if (row.writeFirst) {
            ASSERT_EQ(bench.write(access, 0x4321), OK) << row.what;
            const int32_t line = bench.cachedLine(0x5000);
            EXPECT_EQ(line >= 0 ? bench.l2cc->lines().flags[line] : -1, row.expectedAfterWrite) << row.what;
        }
        // The index is taken before the read, because the read may drop the line and it could not
        // be found afterwards.
        const int32_t before = bench.cachedLine(0x5000);
        uint64_t value = 0;
        ASSERT_EQ(bench.read({0x5000, 2, 1, false, row.flags}, &value), OK) << row.what;
        EXPECT_EQ(value, row.writeFirst ? 0x4321u : 0x1234u) << row.what;
        // Uses the line that was there before the read, or else the one the read has made. The
        // valid bit is tested again, so a dropped line counts as -1. In 0x0B the additional 0x08
        // is the evict-first mark.
        const int32_t line = before >= 0 ? before : bench.cachedLine(0x5000);
        const int flags =
            line >= 0 && (bench.l2cc->lines().flags[line] & 1) != 0 ? bench.l2cc->lines().flags[line] : -1;
        EXPECT_EQ(flags, row.expectedAfterRead) << row.what;
    }
}

// An evict-first line is the victim before valid lines of other ways.
TEST(L2ccModelled, EvictFirstLinesAreChosenFirst)
{
    L2ccBench bench(modelled());
    ASSERT_EQ(bench.writeRegister(0x104, 0x02020000 | (1u << 12)), OK);
    ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
    // Eight dirty lines in set 0 (addresses 0x8000 apart), then the one of way n read: evict-first.
    for (uint64_t n = 0; n < 8; ++n)
        ASSERT_EQ(bench.write({n * 0x8000, 2, 1, false, kWriteBack, 0x100}, 0x10 + n), OK);
    const int32_t marked = bench.cachedLine(5 * 0x8000);
    ASSERT_GE(marked, 0);
    ASSERT_EQ(bench.read({5 * 0x8000, 2, 1, false, kWriteBack}), OK);
    ASSERT_EQ(bench.l2cc->lines().flags[marked], 0x0B);
    ASSERT_EQ(bench.write({8 * 0x8000, 2, 1, false, kWriteBack, 0x100}, 0x18), OK);
    // The new line takes exactly the marked way. The victim was dirty, so its value 0x10 + 5 =
    // 0x15 has to be in memory, and the other seven lines are still cached.
    EXPECT_EQ(bench.cachedLine(8 * 0x8000), marked);
    EXPECT_EQ(bench.cachedLine(5 * 0x8000), -1);
    uint32_t word = 0;
    std::memcpy(&word, bench.memory(5 * 0x8000), 4);
    EXPECT_EQ(word, 0x15u);
    for (uint64_t n : {0, 1, 2, 3, 4, 6, 7})
        EXPECT_GE(bench.cachedLine(n * 0x8000), 0) << n;
}

// A write whose fill fails answers OK and is lost; only the slave error tells.
TEST(L2ccModelled, AWriteWhoseFillFailsIsLost)
{
    L2ccBench bench(modelled());
    // The range covers the whole 32-byte line, so each beat of the fill fails and there is no line
    // into which the write could be merged.
    bench.ram().setAccess(0x8000, 0x8020, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_ABORT);
    ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
    EXPECT_EQ(bench.write({0x8004, 2, 1, false, kWriteBack}, 0xBAD), OK);
    EXPECT_EQ(bench.cachedLine(0x8004), -1);
    EXPECT_EQ(bench.readRegister(0x21C), 0x80u);
    // Makes the storage readable again before it is inspected. The word starts with all bits set,
    // so the 0 found below really comes from memory and shows that the written value did not
    // arrive there.
    bench.ram().setAccess(0x8000, 0x8020, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    uint32_t word = 0xFFFFFFFF;
    std::memcpy(&word, bench.memory(0x8004), 4);
    EXPECT_EQ(word, 0u);
}

} // namespace
