#include "debug/VEXIInterface.h"

#include "runtime/core/SimulationContext.h"
#include "tests/debug/VEXIRegisterFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace vexitest;

// A device as a hand-written component's group delegates see it: registers by user value.
struct Device {
    std::map<uint32_t, uint32_t> registers;
    std::vector<std::string> log;
    std::string text;
    uint32_t status = 0;

    uint32_t read(uint32_t userValue, void* value, bool)
    {
        log.push_back("read " + std::to_string(userValue));
        const uint32_t v = registers[userValue];
        std::memcpy(value, &v, sizeof v);
        return status;
    }
    uint32_t write(uint32_t userValue, const void* value, bool)
    {
        uint32_t v = 0;
        std::memcpy(&v, value, sizeof v);
        log.push_back("write " + std::to_string(userValue) + "=" + std::to_string(v));
        registers[userValue] = v;
        return status;
    }
    uint32_t otherWrite(uint32_t userValue, const void*, bool)
    {
        log.push_back("other write " + std::to_string(userValue));
        return status;
    }
    // Fills the whole 256-byte buffer, the most a string read may use.
    uint32_t readText(uint32_t userValue, void* value, bool)
    {
        log.push_back("read text " + std::to_string(userValue));
        std::memset(value, 0, 256);
        std::memcpy(value, text.data(), std::min<size_t>(256, text.size()));
        return status;
    }
    uint32_t writeText(uint32_t userValue, const void* value, bool)
    {
        log.push_back("write text " + std::to_string(userValue));
        text = static_cast<const char*>(value);
        return status;
    }

    kl::Delegate reader() { return kl::makeMemberDelegate<&Device::read>(this); }
    kl::Delegate writer() { return kl::makeMemberDelegate<&Device::write>(this); }
};

// Records what reaches the default group hooks.
class Hooked : public kr::VEXIInterface {
public:
    using VEXIInterface::VEXIInterface;
    uint32_t readRegister(uint32_t userValue, void*, bool) override
    {
        hooks.push_back("read " + std::to_string(userValue));
        return 0;
    }
    uint32_t writeRegister(uint32_t userValue, const void*, bool) override
    {
        hooks.push_back("write " + std::to_string(userValue));
        return 0;
    }
    std::vector<std::string> hooks;
};

eslapi::VEXIRegValue_t readValue(kl::VEXIBase& base, uint32_t regNumber, uint16_t offset128 = 0)
{
    eslapi::VEXIRegValue_t v = valueOf(regNumber, offset128);
    uint32_t actual = 0;
    EXPECT_EQ(base.VEXIRegRead(1, &v, &actual, 0), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(actual, 1u);
    return v;
}

eslapi::VEXIReturn_t writeValue(kl::VEXIBase& base, eslapi::VEXIRegValue_t v)
{
    uint32_t actual = 0;
    return base.VEXIRegWrite(1, &v, &actual, 0);
}

std::vector<std::string> symbolsOf(const eslapi::VEXIRegInfo_t& info)
{
    const auto* texts = reinterpret_cast<const char* const*>(info.symbols);
    std::vector<std::string> symbols;
    for (uint32_t i = 0; i < info.numSymbols; ++i)
        symbols.push_back(texts[i]);
    return symbols;
}

TEST(VEXIInterface, RecordIdsCountFieldsAndNameTheirRecords)
{
    kl::SimulationContext context;
    Device device;
    kr::VEXIInterface vexi("eth", &context);
    vexi.setRegisterGroup("Bank0", device.reader(), device.writer(), false);
    EXPECT_EQ(vexi.addRegister("TCR", 0, 16, "Transmit control", 0, true, 0, -1), 0u);
    EXPECT_TRUE(vexi.addField(std::string("TXENA"), 0, 1, std::string("Transmit enable"), false, 3));
    vexi.addField("LOOP", 1, 2, "Loop mode", false, 0);
    EXPECT_EQ(vexi.addRegister(std::string("RCR"), 4, 16, std::string("Receive control"), 0, false, 0, -1), 3u);

    EXPECT_EQ(vexi.registerRecordCount(), 4u);
    const char* const names[] = {"TCR", "TXENA", "LOOP", "RCR"};
    for (uint32_t id = 0; id < 4; ++id)
        EXPECT_EQ(vexi.getRegisterName(id), names[id]);
    EXPECT_EQ(vexi.getRegisterName(4), "");

    const auto infos = listMap(vexi, 0);
    ASSERT_EQ(namesOf(infos), (std::vector<std::string>{"TCR", "TXENA", "LOOP", "RCR"}));
    EXPECT_EQ(numbersOf(infos), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(infos[0].details.type, eslapi::VEXI_REGTYPE_Compound);
    EXPECT_EQ(infos[0].details.count, 2u);
    EXPECT_STREQ(infos[0].description, "Transmit control");
    EXPECT_TRUE(infos[0].hasSideEffects);
    EXPECT_EQ(infos[1].display, eslapi::VEXI_REGTYPE_BOOL);
    EXPECT_EQ(infos[2].lsbOffset, 1u);
    EXPECT_EQ(infos[2].bitsWide, 2u);
    EXPECT_STREQ(listGroups(vexi)[0].name, "Bank0");
}

TEST(VEXIInterface, RegistersAndFieldsReachTheGroupDelegatesWithTheirUserValue)
{
    Device device;
    device.registers[0x10] = 0xABCD;
    device.status = 5; // numeric statuses are not passed on
    kr::VEXIInterface vexi("eth", nullptr);
    vexi.setRegisterGroup(std::string("Bank0"), device.reader(), device.writer(), false);
    vexi.addRegister("CTRL", 0x10, 16, "control", 0, false, 0, -1);
    vexi.addField("MODE", 4, 8, "mode", false, 0);

    EXPECT_EQ(bytesOf(readValue(vexi, 0)), slice({0xCD, 0xAB}));
    EXPECT_EQ(bytesOf(readValue(vexi, 1)), slice({0xBC}));
    EXPECT_EQ(writeValue(vexi, valueOf(1, 0, {0x12})), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(device.registers[0x10], 0xA12Du);
    EXPECT_EQ(device.log, (std::vector<std::string>{"read 16", "read 16", "read 16", "write 16=41261"}));

    device.log.clear();
    uint8_t buffer[16] = {};
    const uint8_t zeros[16] = {};
    EXPECT_EQ(vexi.RegisterRead(0, buffer, false), 0u);
    EXPECT_EQ(buffer[0], 0x2D);
    EXPECT_EQ(vexi.RegisterWrite(1, zeros, false), 0u); // a field's record carries its register's delegates
    EXPECT_EQ(vexi.RegisterRead(2, buffer, false), 0u);
    EXPECT_EQ(vexi.RegisterWrite(2, zeros, false), 0u);
    EXPECT_EQ(device.log, (std::vector<std::string>{"read 16", "write 16=0"}));
}

TEST(VEXIInterface, WithoutAGroupRegistersUseTheHooks)
{
    Hooked vexi("mon", nullptr);
    vexi.addRegister("STATE", 7, 32, "state", 0, false, 0, -1);
    EXPECT_EQ(bytesOf(readValue(vexi, 0)), slice({}));
    EXPECT_EQ(writeValue(vexi, valueOf(0, 0, {1})), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(vexi.hooks, (std::vector<std::string>{"read 7", "read 7", "write 7"}));
    EXPECT_TRUE(listGroups(vexi).empty()); // the empty group name files it nowhere

    kr::VEXIInterface plain("plain", nullptr);
    plain.addRegister("R", 1, 32, "r", 0, false, 0, -1);
    EXPECT_EQ(bytesOf(readValue(plain, 0)), slice({}));
}

TEST(VEXIInterface, AnEmptyDelegateKeepsTheCurrentOne)
{
    Device device;
    Hooked vexi("c", nullptr);
    vexi.setRegisterGroup("A", device.reader(), kl::makeMemberDelegate<&Device::otherWrite>(&device), false);
    vexi.setRegisterGroup("B", kl::Delegate{}, kl::Delegate{}, true);
    vexi.addRegister("R", 3, 8, "r", 0, false, 0, -1);
    vexi.setRegisterGroup("C", kl::Delegate{}, device.writer(), false);
    vexi.addRegister("S", 4, 8, "s", 0, false, 0, -1);

    readValue(vexi, 0);
    writeValue(vexi, valueOf(0, 0, {9}));
    readValue(vexi, 1);
    writeValue(vexi, valueOf(1, 0, {9}));
    EXPECT_EQ(device.log,
              (std::vector<std::string>{"read 3", "read 3", "other write 3", "read 4", "read 4", "write 4=9"}));
    EXPECT_TRUE(vexi.hooks.empty());
    const auto groups = listGroups(vexi);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_STREQ(groups[0].name, "B");
    EXPECT_TRUE(groups[0].isPseudoRegister);
    EXPECT_FALSE(groups[1].isPseudoRegister);
}

TEST(VEXIInterface, SymbolTextsAreSplitAtEveryCommaWithoutTrimming)
{
    struct Case {
        const char* text;
        std::vector<std::string> symbols;
    };
    const Case cases[] = {
        {"", {}},
        {"Open,Exclusive", {"Open", "Exclusive"}},
        {"A,", {"A", ""}},
        {",,", {"", "", ""}},
        {" Secure , Non Secure", {" Secure ", " Non Secure"}},
    };
    Device device;
    kr::VEXIInterface vexi("mon", nullptr);
    vexi.setRegisterGroup("G", device.reader(), device.writer(), false);
    for (const Case& c : cases)
        vexi.addSymbolRegister("S", 0, 1, "s", c.text, 1, false, 3);
    EXPECT_TRUE(vexi.addSymbolField("F", 0, 1, "f", "Open,Exclusive", false));

    const auto infos = listMap(vexi, 0);
    ASSERT_EQ(infos.size(), 6u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(infos[i].display, eslapi::VEXI_REGTYPE_SYMBOL);
        EXPECT_EQ(infos[i].dwarfIndex, 3);
        EXPECT_EQ(infos[i].attribute, eslapi::VEXI_REG_READ_ONLY);
        EXPECT_EQ(symbolsOf(infos[i]), cases[i].symbols) << cases[i].text;
    }
    EXPECT_EQ(infos[5].display, eslapi::VEXI_REGTYPE_SYMBOL);
    EXPECT_EQ(symbolsOf(infos[5]), (std::vector<std::string>{"Open", "Exclusive"}));
}

TEST(VEXIInterface, FloatAndReorderedFormsFillTheDescription)
{
    kr::VEXIInterface vexi("c", nullptr);
    vexi.setRegisterGroup("G", kl::Delegate{}, kl::Delegate{}, false);
    EXPECT_EQ(vexi.addFloatRegister("F", 1, 32, "float", 0, true), 0u);
    EXPECT_EQ(vexi.addRegister("U", 2, 16, "unsigned", 1, 5, true, eslapi::VEXI_REGTYPE_UINT), 1u);
    EXPECT_EQ(vexi.addRegister(std::string("O"), 3, 8, std::string("octal"), 0, -1, false, eslapi::VEXI_REGTYPE_OCT),
              2u);

    const auto infos = listMap(vexi, 0);
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0].display, eslapi::VEXI_REGTYPE_FLOAT);
    EXPECT_STREQ(infos[0].fpFormat, "%g");
    EXPECT_EQ(infos[0].dwarfIndex, -1);
    EXPECT_EQ(infos[1].display, eslapi::VEXI_REGTYPE_UINT);
    EXPECT_EQ(infos[1].attribute, eslapi::VEXI_REG_READ_ONLY);
    EXPECT_EQ(infos[1].dwarfIndex, 5);
    EXPECT_TRUE(infos[1].hasSideEffects);
    EXPECT_EQ(infos[2].display, eslapi::VEXI_REGTYPE_OCT);
    EXPECT_FALSE(infos[2].hasSideEffects);
}

TEST(VEXIInterface, StringRegistersAreServedThroughTheStringSlotsById)
{
    Device device;
    device.text = std::string(300, 'x');
    device.status = 7;
    kr::VEXIInterface vexi("term", nullptr);
    vexi.setRegisterGroup("G", kl::makeMemberDelegate<&Device::readText>(&device),
                          kl::makeMemberDelegate<&Device::writeText>(&device), false);
    vexi.addRegister("N", 1, 8, "n", 0, false, 0, -1);
    EXPECT_EQ(vexi.addStringRegister("NAME", 9, 0, "name", 0, false), 1u);
    EXPECT_EQ(vexi.addStringRegister(std::string("PATH"), 10, 0, std::string("path"), 1234, 1, false), 2u);

    const auto infos = listMap(vexi, 0);
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[1].display, eslapi::VEXI_REGTYPE_STRING);
    EXPECT_EQ(infos[1].dwarfIndex, -1);
    EXPECT_EQ(infos[2].attribute, eslapi::VEXI_REG_READ_ONLY);

    std::string text;
    for (uint16_t s = 0; s < 17; ++s) {
        const eslapi::VEXIRegValue_t v = readValue(vexi, 1, s);
        text.append(reinterpret_cast<const char*>(v.bytes), strnlen(reinterpret_cast<const char*>(v.bytes), 16));
    }
    EXPECT_EQ(text, std::string(255, 'x'));

    EXPECT_EQ(writeValue(vexi, textValue(1, 0, "hello")), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(device.text, "hello");
    EXPECT_EQ(writeValue(vexi, textValue(2, 0, "denied")), eslapi::VEXI_STATUS_PermissionDenied);

    std::string out = "unchanged";
    EXPECT_EQ(vexi.RegisterReadString(1, out, false), 7u);
    EXPECT_EQ(out, "hello");
    EXPECT_EQ(vexi.RegisterWriteString(2, "again", false), 7u);
    EXPECT_EQ(device.text, "again");
    EXPECT_EQ(device.log.back(), "write text 10");

    device.log.clear();
    out = "unchanged";
    EXPECT_EQ(vexi.RegisterReadString(3, out, false), 0u);
    EXPECT_EQ(vexi.RegisterWriteString(3, "x", false), 0u);
    uint8_t buffer[16] = {};
    EXPECT_EQ(vexi.RegisterRead(3, buffer, false), 0u);
    EXPECT_EQ(vexi.RegisterWrite(3, buffer, false), 0u);
    EXPECT_EQ(out, "unchanged");
    EXPECT_TRUE(device.log.empty());
}

TEST(VEXIInterface, AFieldNeedsARegisterBeforeIt)
{
    kr::VEXIInterface vexi("c", nullptr);
    EXPECT_FALSE(vexi.addField(std::string("F"), 0, 1, std::string("f"), false, 0));
    EXPECT_FALSE(vexi.addSymbolField("S", 0, 1, "s", "A,B", false));
    vexi.addField("G", 0, 1, "g", false, 0);
    EXPECT_EQ(vexi.registerRecordCount(), 0u);
    EXPECT_TRUE(vexi.registerTable().empty());
}

} // namespace
