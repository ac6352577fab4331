// The per-type debug classes: every board type's Component__<Type>_VEXI against one table (target name,
// version, "ETFR" number, memory), and the "GetFeatures" bypass command they all answer.
#include "gen/GeneratedComponentTypes.h"
#include "gen/GeneratedDebugObjects.h"

#include "debug/ComponentDescription.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

namespace G = IoT_Halvane_48_NMS;

namespace {

enum class Version { Release, Unreleased, Empty };

struct Memory {
    uint32_t spaceId;
    uint64_t maxAddress; // also the block's end address
};

struct ClassRow {
    const char* type;
    Version version;
    uint32_t etfr;
    const Memory* memory; // null: none
};

constexpr Memory kFlashMemory{1, 0xFFFFFFFF};
constexpr Memory kRamMemory{0, 0xFFFFFFFFFF};

// All 23 classes in their documented order.
const ClassRow kClasses[] = {
    {"Halvane_48_CSS", Version::Release, 0, nullptr},
    {"Halvane_48_SoC", Version::Release, 0, nullptr},
    {"Halvane_48_SysCrtlRegs", Version::Release, 1, nullptr},
    {"Halvane_48_SysID", Version::Unreleased, 1, nullptr},
    {"Halvane_48_board", Version::Unreleased, 0, nullptr},
    {"IntelStrataFlashJ3", Version::Release, 0, &kFlashMemory},
    {"IoT_Halvane_48", Version::Empty, 0, nullptr},
    {"MMC", Version::Release, 1, nullptr},
    {"MemoryMappedGenericTimer", Version::Unreleased, 0, nullptr},
    {"MemoryMappedGenericWatchdog", Version::Unreleased, 0, nullptr},
    {"KX201_Uart", Version::Unreleased, 1, nullptr},
    {"KX202_RTC", Version::Release, 1, nullptr},
    {"KX203_KMI", Version::Unreleased, 1, nullptr},
    {"KX204_GPIO", Version::Unreleased, 1021, nullptr},
    {"KX205_MCI", Version::Release, 1, nullptr},
    {"KX206_L2CC", Version::Unreleased, 1, nullptr},
    {"PS2Keyboard", Version::Release, 0, nullptr},
    {"PS2Mouse", Version::Release, 0, nullptr},
    {"RAMDevice", Version::Unreleased, 0, &kRamMemory},
    {"TRNG", Version::Unreleased, 257, nullptr},
    {"VisEventRecorder", Version::Unreleased, 0, nullptr},
    {"Visualisation", Version::Release, 0, nullptr},
    {"WarningMemory", Version::Release, 0, nullptr},
};

std::map<std::string, const gen::TypeTable*> registeredTables()
{
    std::map<std::string, const gen::TypeTable*> tables;
#define TOLVEX_TEST_TABLE(Type, table) tables[#Type] = &table;
    TOLVEX_GENERATED_TYPES(TOLVEX_TEST_TABLE)
#undef TOLVEX_TEST_TABLE
    return tables;
}

std::string expectedVersion(Version version)
{
    switch (version) {
    case Version::Release: return kl::releaseVersion();
    case Version::Unreleased: return "unreleased";
    default: return "";
    }
}

std::string className(const G::GeneratedDebugObject& object)
{
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(object).name(), nullptr, nullptr, &status);
    std::string result = status == 0 && name != nullptr ? name : typeid(object).name();
    std::free(name);
    return result;
}

// The memory of a type's debug object as its component builds it at configure.
void expectMemory(const ClassRow& row)
{
    SCOPED_TRACE(row.type);
    struct Release {
        void operator()(kl::ComponentFactory* factory) const { factory->release(); }
    };
    std::unique_ptr<kl::ComponentFactory, Release> factory(gen::makeChildFactory(row.type));
    ASSERT_NE(factory, nullptr);
    std::unique_ptr<kl::ComponentBase> instance(factory->instantiate("board:memory", nullptr, kl::Params()));
    auto* component = dynamic_cast<gen::GeneratedComponentBase*>(instance.get());
    ASSERT_NE(component, nullptr);
    component->registerDebug();
    const kl::VEXIBase& debug = *component->debugObject();
    ASSERT_EQ(debug.memorySpaces().size(), 1u);
    const kl::VEXIMemSpaceRecord& space = debug.memorySpaces()[0];
    EXPECT_EQ(space.name, "ram_contents");
    EXPECT_EQ(space.description, "ram_contents");
    EXPECT_EQ(space.id, row.memory->spaceId);
    EXPECT_EQ(space.bitsPerMau, 8u);
    EXPECT_EQ(space.maxAddress, row.memory->maxAddress);
    EXPECT_EQ(space.endianness, 1u);
    EXPECT_EQ(space.isProgramMemory, 0u);
    ASSERT_EQ(space.blocks.size(), 1u);
    const kl::VEXIMemBlockRecord& block = space.blocks[0];
    EXPECT_EQ(block.name, "ram_contents");
    EXPECT_EQ(block.parentID, 0xFFFFu);
    EXPECT_EQ(block.startAddr, 0u);
    EXPECT_EQ(block.startAddr + block.size - 1, row.memory->maxAddress);
    EXPECT_EQ(block.readWrite, 2u);
    EXPECT_EQ(block.supportedMultiplesOfMAU[0], 1u);
    for (uint32_t i = 1; i < 32; ++i)
        EXPECT_EQ(block.supportedMultiplesOfMAU[i], 0u) << i;
    EXPECT_EQ(block.endianness, 0u);
    component->releaseDebug();
}

TEST(GeneratedDebugClasses, EveryRegisteredTypesClassAgainstTheTable)
{
    const std::map<std::string, const gen::TypeTable*> tables = registeredTables();
    std::set<std::string> rows;
    for (const ClassRow& row : kClasses) {
        SCOPED_TRACE(row.type);
        rows.insert(row.type);
        const auto found = tables.find(row.type);
        // Every row's type is registered.
        ASSERT_NE(found, tables.end()) << row.type << " is not in the type list";
        std::unique_ptr<G::GeneratedDebugObject> object = G::makeDebugObject(*found->second, nullptr, nullptr);
        EXPECT_EQ(className(*object), "IoT_Halvane_48_NMS::Component__" + std::string(row.type) + "_VEXI");
        eslapi::VEXITargetFeatures_t features{};
        ASSERT_EQ(object->VEXIXfaceGetFeatures(&features), eslapi::VEXI_STATUS_OK);
        EXPECT_STREQ(features.targetName, row.type);
        EXPECT_EQ(std::string(features.targetVersion), expectedVersion(row.version));
        EXPECT_FALSE(features.fProfilingAvailable);
        EXPECT_EQ(features.nPCRegNum, 0xFFFFFFFFu);
        EXPECT_TRUE(features.nExtendedTargetFeaturesRegNumValid);
        EXPECT_EQ(features.nExtendedTargetFeaturesRegNum, row.etfr);
        EXPECT_EQ(object->getName(), "");
        // Answers of the base that every class keeps.
        eslapi::VEXIAddrComplete_t physical{};
        physical.overlay = 3;
        physical.location.spaceId = 0;
        physical.location.addr = 0x1234;
        const eslapi::VEXIAddrComplete_t virtualAddress = object->VEXIPhysicalToVirtual(physical);
        EXPECT_EQ(virtualAddress.overlay, 0u);
        EXPECT_EQ(virtualAddress.location.spaceId, 0xFFFFFFFFu);
        EXPECT_EQ(virtualAddress.location.addr, 0u);
        eslapi::VEXICacheInfo_t cache{};
        EXPECT_EQ(object->VEXIGetCacheInfo(0, &cache), eslapi::VEXI_STATUS_CmdNotSupported);
        if (row.memory != nullptr)
            expectMemory(row);
        else
            EXPECT_TRUE(object->memorySpaces().empty());
    }
    // And every registered type is a row of the table.
    for (const auto& entry : tables)
        EXPECT_EQ(rows.count(entry.first), 1u) << entry.first << " has no row";
    EXPECT_EQ(rows.size(), 23u);
}

// Answers of the base's bypass, for the commands the generated class passes on.
struct BaseAnswer {
    eslapi::VEXIReturn_t status;
    std::string response;
};

BaseAnswer baseBypass(uint32_t length, const char* command, uint32_t responseLength)
{
    kl::VEXIBase base("", nullptr);
    std::vector<char> response(responseLength + 1, 'x');
    const eslapi::VEXIReturn_t status = base.VEXIXfaceBypass(length, command, responseLength, response.data());
    return {status, std::string(response.data(), responseLength)};
}

TEST(GeneratedDebugClasses, GetFeaturesBypassTable)
{
    const char* const kKeyword = "GetFeatures";
    const char* const kTrailing = "GetFeatures:more";
    struct Case {
        const char* what;
        const char* command;
        uint32_t length;
        uint32_t responseLength; // bytes offered; 0 with nullResponse false is an empty buffer
        bool nullResponse;
        eslapi::VEXIReturn_t status;
        const char* response; // null: what the base answers
    };
    const Case cases[] = {
        {"the keyword and its terminator", kKeyword, 12, 32, false, eslapi::VEXI_STATUS_OK, "::JORLENSGEN:"},
        {"trailing text is not looked at", kTrailing, 17, 32, false, eslapi::VEXI_STATUS_OK, "::JORLENSGEN:"},
        {"length counting part of the trailing text", kTrailing, 13, 32, false, eslapi::VEXI_STATUS_OK,
         "::JORLENSGEN:"},
        {"a response of five", kKeyword, 12, 5, false, eslapi::VEXI_STATUS_OK, "::JO"},
        {"a response of one", kKeyword, 12, 1, false, eslapi::VEXI_STATUS_OK, ""},
        {"a response of zero", kKeyword, 12, 0, false, eslapi::VEXI_STATUS_IllegalArgument, nullptr},
        {"a null response", kKeyword, 12, 32, true, eslapi::VEXI_STATUS_IllegalArgument, nullptr},
        {"length eleven goes to the base", kKeyword, 11, 32, false, eslapi::VEXI_STATUS_OK, nullptr},
        {"a null command", nullptr, 12, 32, false, eslapi::VEXI_STATUS_IllegalArgument, nullptr},
        {"a command of length zero", kKeyword, 0, 32, false, eslapi::VEXI_STATUS_IllegalArgument, nullptr},
        {"another command goes to the base", "GetProfiledRegs", 16, 32, false, eslapi::VEXI_STATUS_OK, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<G::GeneratedDebugObject> object =
            G::makeDebugObject(gen::types::kIntelStrataFlashJ3, nullptr, nullptr);
        std::vector<char> buffer(c.responseLength + 1, 'x');
        char* response = c.nullResponse ? nullptr : buffer.data();
        const eslapi::VEXIReturn_t status = object->VEXIXfaceBypass(c.length, c.command, c.responseLength, response);
        if (c.response == nullptr && c.command != nullptr && c.length != 0 && !c.nullResponse &&
            c.responseLength != 0) {
            const BaseAnswer base = baseBypass(c.length, c.command, c.responseLength);
            EXPECT_EQ(status, base.status);
            EXPECT_EQ(std::string(buffer.data(), c.responseLength), base.response);
            continue;
        }
        EXPECT_EQ(status, c.status);
        if (c.response == nullptr)
            continue;
        // Exactly responseLength bytes: the text, zero fill, the last one zero; the byte after untouched.
        std::string expected(c.response);
        expected.resize(c.responseLength, '\0');
        EXPECT_EQ(std::string(buffer.data(), c.responseLength), expected);
        EXPECT_EQ(buffer[c.responseLength], 'x');
    }
}

TEST(GeneratedDebugClasses, GetFeaturesOfLengthElevenIsNotAFeaturesRequest)
{
    std::unique_ptr<G::GeneratedDebugObject> object = G::makeDebugObject(gen::types::kKX203_KMI, nullptr, nullptr);
    char response[32] = {};
    EXPECT_NE(object->VEXIXfaceBypass(11, "GetFeatures", sizeof response, response), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(std::strstr(response, "JORLENSGEN"), nullptr);
}

} // namespace
