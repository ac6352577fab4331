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

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using IoT_Halvane_48_NMS::Component__KX206_L2CC;
using pv::Tx_Result;

constexpr uint64_t kRegisterPage = 0x1C010000;
constexpr uint64_t kRamSize = 0x10000;
constexpr uint64_t kAbortBase = 0x20000;

constexpr uint32_t OK = Tx_Result::OK;
constexpr uint32_t ABORT = Tx_Result::ABORT;
constexpr uint32_t DECODEABORT = Tx_Result::DECODEABORT;

// One access as a master makes it, with the attributes it sets.
struct Access {
    uint64_t address = 0;
    int32_t width = 2;
    uint32_t beats = 1;
    bool nonSecure = false;
    uint32_t flags = 0;
    uint32_t userFlags = 0;
    bool direct = false;
};

// master -> l2cc.pvbus_s; l2cc.pvbus_m -> decoder -> memory at 0 and an aborting window; recorders on
// every interrupt output.
class L2ccBench {
public:
    static constexpr const char* kOutputs[10] = {"DECERRINTR", "ECNTRINTR", "ERRRDINTR", "ERRRTINTR", "ERRWDINTR",
                                                 "ERRWTINTR",  "L2CCINTR",  "PARRDINTR", "PARRTINTR", "SLVERRINTR"};

    explicit L2ccBench(kl::Params params = kl::Params())
        : ram_("bench:ram", nullptr, kRamSize, 3), aborting_("bench:abort", nullptr, 0x10000, 3),
          decoder_("bench:bus", nullptr), master_("bench:cpu", nullptr)
    {
        params.setText("REGFILEBASE", "0x1C010000");
        kl::ComponentFactory* factory = IoT_Halvane_48_NMS::KX206_L2CC_GetFactory();
        l2cc.reset(static_cast<Component__KX206_L2CC*>(factory->instantiate("board.css:l2cc", nullptr, params)));
        factory->release();
        control.connect(l2cc->findPort("$control"));

        map_.connect(&decoder_.controlPortRange());
        static_cast<pv::Bus*>(map_.mapRange(0, kRamSize - 1, 0, kRamSize - 1))->connect(&ram_.pvbus_s);
        static_cast<pv::Bus*>(map_.mapRange(kAbortBase, kAbortBase + 0xFFFF, 0, 0xFFFF))->connect(&aborting_.pvbus_s);
        ram_.setAccess(0, kRamSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        aborting_.setAccess(0, 0x10000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_ABORT);
        l2cc->findPort("pvbus_m")->connect(&decoder_.slavePort());
        masterControl_.connect(&master_.control);
        master_.pvbus_m.connect(l2cc->findPort("pvbus_s"));
        generator_ = masterControl_.createRandomContextTransactionGenerator();
        for (size_t i = 0; i < outputs.size(); ++i)
            outputs[i].attach(*l2cc->findPort(kOutputs[i]));
        control.init();
    }
    ~L2ccBench()
    {
        delete generator_;
        control.terminate();
        control.kl::Port::disconnect(l2cc->findPort("$control"));
    }

    uint32_t read(Access access, uint64_t* value = nullptr) { return run(access, true, value); }
    uint32_t write(Access access, uint64_t value) { return run(access, false, &value); }
    uint32_t readRegister(uint32_t offset, bool nonSecure = false)
    {
        uint64_t value = 0;
        EXPECT_EQ(read({kRegisterPage + offset, 2, 1, nonSecure}, &value), OK) << std::hex << offset;
        return static_cast<uint32_t>(value);
    }
    uint32_t writeRegister(uint32_t offset, uint32_t value, bool nonSecure = false)
    {
        return write({kRegisterPage + offset, 2, 1, nonSecure}, value);
    }
    bool anyOutputDriven() const
    {
        for (const devbench::SignalRecorder& output : outputs)
            if (!output.states.empty())
                return true;
        return false;
    }

    pv::BusSlave& ram() { return ram_; }
    // What the last access learnt about direct memory.
    const uint8_t* lastDirectRead = nullptr;

    std::unique_ptr<Component__KX206_L2CC> l2cc;
    kl::KLControlProtocol control;
    std::array<devbench::SignalRecorder, 10> outputs;

private:
    uint32_t run(const Access& access, bool isRead, uint64_t* value)
    {
        alignas(16) uint8_t data[64] = {};
        uint8_t responses[8] = {};
        const size_t bytes = (size_t(1) << access.width) * access.beats;
        if (!isRead)
            std::memcpy(data, value, std::min(bytes, sizeof(*value)));
        pv::TransactionRecord record;
        record.width = access.width;
        record.beats = access.beats;
        record.data = data;
        record.responses = responses;
        if (access.direct)
            record.requestDirectAccess(true, false);
        pv::TransactionAttributes attributes;
        attributes.flags = access.flags | (access.nonSecure ? pv::attr::kNonSecure : 0);
        attributes.userFlags = access.userFlags;
        Tx_Result status;
        if (isRead)
            generator_->readWithAttributes(&status, attributes, access.address, &record);
        else
            generator_->writeWithAttributes(&status, attributes, access.address, &record);
        if (isRead && value != nullptr)
            std::memcpy(value, data, std::min(bytes, sizeof(*value)));
        lastDirectRead = record.directReadPointer;
        return status.status();
    }

    pv::BusSlave ram_;
    pv::BusSlave aborting_;
    pv::BusDecoder decoder_;
    pv::AddressMapControl map_;
    pv::BusMasterImpl master_;
    pv::TransactionMasterControl masterControl_;
    pv::RandomContextTransactionGenerator* generator_ = nullptr;
};

kl::Params withParameter(const char* name, const char* value)
{
    kl::Params params;
    params.setText(name, value);
    return params;
}

TEST(L2ccRegisters, ResetValues)
{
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
    EXPECT_EQ(bench.readRegister(0x004), 0x1E000000u | 0x740u | (0x740u << 12));
}

TEST(L2ccRegisters, AnOutsideLineCountIsIgnored)
{
    L2ccBench bench(withParameter("cache_handler.line_count", "4"));
    auto* cache = dynamic_cast<pv::BusCache*>(bench.l2cc->child("cache_handler"));
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->lineCount(), 524288u);
    EXPECT_EQ(cache->lineSize(), 32u);
}

TEST(L2ccRegisters, WrittenValuesAreMasked)
{
    L2ccBench bench;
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
    EXPECT_EQ(bench.readRegister(0x7B8), 0xF0007FE0u);
    // 16384 sets after a way-size change: index bits 18:5.
    EXPECT_EQ(bench.writeRegister(0x104, 5u << 17), OK);
    EXPECT_EQ(bench.writeRegister(0x7F8, 0xFFFFFFFF), OK);
    EXPECT_EQ(bench.readRegister(0x7F8), 0xF007FFE0u);
}

TEST(L2ccRegisters, EventCountersTakeValuesOnlyWithoutASource)
{
    L2ccBench bench;
    EXPECT_EQ(bench.writeRegister(0x20C, 0x1234), OK);
    EXPECT_EQ(bench.readRegister(0x20C), 0x1234u);
    EXPECT_EQ(bench.writeRegister(0x204, 3u << 2), OK);
    EXPECT_EQ(bench.writeRegister(0x20C, 0x5678), OK);
    EXPECT_EQ(bench.readRegister(0x20C), 0x1234u);
    EXPECT_EQ(bench.writeRegister(0x204, 11u << 2), OK);
    EXPECT_EQ(bench.writeRegister(0x20C, 0x5678), OK);
    EXPECT_EQ(bench.readRegister(0x20C), 0x5678u);
    EXPECT_EQ(bench.writeRegister(0x210, 0x9), OK);
    EXPECT_EQ(bench.writeRegister(0x200, 4), OK);
    EXPECT_EQ(bench.readRegister(0x20C), 0u);
    EXPECT_EQ(bench.readRegister(0x210), 9u);
    EXPECT_EQ(bench.writeRegister(0x200, 2), OK);
    EXPECT_EQ(bench.readRegister(0x210), 0u);
}

// Bus answers of a write by security state, register class and AuxCtrl bits 26/27.
TEST(L2ccRegisters, WriteAnswersFollowSecurityAndAuxCtrl)
{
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
        L2ccBench bench;
        if (row.auxBits != 0) {
            ASSERT_EQ(bench.writeRegister(0x104, 0x02020000 | row.auxBits), OK);
        }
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
    ASSERT_EQ(bench.writeRegister(0x100, 1), OK);
    for (uint32_t offset : {0x104u, 0x108u, 0x10Cu}) {
        const uint32_t before = bench.readRegister(offset);
        EXPECT_EQ(bench.writeRegister(offset, 0), ABORT) << std::hex << offset;
        EXPECT_EQ(bench.readRegister(offset), before) << std::hex << offset;
    }
    ASSERT_EQ(bench.writeRegister(0x100, 0), OK);
    EXPECT_EQ(bench.writeRegister(0x104, 0x00010000), OK);
    EXPECT_EQ(bench.readRegister(0x104), 0x02010000u);
    EXPECT_EQ(bench.readRegister(0x004), 0x18040040u);
}

TEST(L2ccRegisters, OnlyOneAlignedWordWithoutSpecialAttributesIsServed)
{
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
    EXPECT_EQ(bench.write({kRegisterPage + 0x100, 2, 1, false, 0, 1u << 8}, 1), OK);
    EXPECT_EQ(bench.readRegister(0x100), 1u);
}

TEST(L2ccRegisters, BigEndianConfigurationReversesBusData)
{
    L2ccBench bench(withParameter("CFGBIGEND", "1"));
    EXPECT_EQ(bench.writeRegister(0x100, 0x01000000), OK);
    EXPECT_TRUE(bench.l2cc->enabled());
    EXPECT_EQ(bench.readRegister(0x100), 0x01000000u);
    EXPECT_EQ(bench.readRegister(0x104), 0x00000202u);
}

TEST(L2ccRegisters, ResetRestoresTheRegisters)
{
    L2ccBench bench;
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
    static_cast<gen::GeneratedComponentBase&>(*bench.l2cc).appendDeviceRegisterRows(rows);
    ASSERT_EQ(rows.size(), 46u);
    EXPECT_STREQ(rows[24].name, "DataLockdown0");
    EXPECT_EQ(rows[24].id, 0x900u);
    EXPECT_STREQ(rows[32].name, "InstructionLockdown0");
    EXPECT_EQ(rows[32].id, 0x904u);
    EXPECT_STREQ(rows[45].name, "PrefetchOffset");
    EXPECT_EQ(bench.writeRegister(0x100, 1, true), DECODEABORT);
    EXPECT_EQ(bench.l2cc->writeRegisterAt(0x100, 1, false), Component__KX206_L2CC::kDone);
    EXPECT_TRUE(bench.l2cc->enabled());
    EXPECT_EQ(bench.l2cc->writeRegisterAt(0x104, 0, false), Component__KX206_L2CC::kRefused);
}

TEST(L2ccInterrupts, ClearingStatusBitsThatAreNotSetDrivesNothing)
{
    L2ccBench bench;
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
    for (const auto& row : rows) {
        ASSERT_EQ(bench.write({row.address, row.width}, row.value), OK);
        uint64_t back = 0;
        ASSERT_EQ(bench.read({row.address, row.width}, &back), OK);
        EXPECT_EQ(back, row.value);
    }
    uint64_t limit = 0;
    const uint8_t* stored = bench.ram().getReadStorage(0x44, &limit);
    ASSERT_NE(stored, nullptr);
    uint32_t word = 0;
    std::memcpy(&word, stored, 4);
    EXPECT_EQ(word, 0x12345678u);
    // A burst and the aborting window come through as they are.
    uint64_t first = 0;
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

} // namespace
