#include "debug/VEXIRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

namespace {

bool allZero(const char* bytes, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

TEST(VEXIRecords, TextFieldsKeep1023CharactersAndLeaveNoStaleBytes)
{
    char field[eslapi::VEXI_TEXT_SIZE];
    const std::string exact(1023, 'a');
    eslapi::copyTextField(field, exact.c_str());
    EXPECT_EQ(std::string(field), exact);

    const std::string tooLong(1500, 'b');
    eslapi::copyTextField(field, tooLong.c_str());
    EXPECT_EQ(std::string(field), std::string(1023, 'b'));
    EXPECT_EQ(field[1023], '\0');

    eslapi::copyTextField(field, "ab");
    EXPECT_STREQ(field, "ab");
    EXPECT_TRUE(allZero(field, 2, sizeof field));

    std::memset(field, 'x', sizeof field);
    eslapi::copyTextField(field, nullptr);
    EXPECT_EQ(field[0], '\0');
    EXPECT_EQ(field[1], 'x');
}

TEST(VEXIRecords, ConstructorsFillTheDocumentedDefaults)
{
    eslapi::VEXIRegisterInfo_t reg;
    EXPECT_EQ(reg.dwarfIndex, -1);
    reg.dwarfIndex = 0;
    eslapi::VEXIRegisterInfo_t zero;
    std::memset(static_cast<void*>(&zero), 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&reg, &zero, sizeof reg), 0);

    eslapi::VEXIParameterValue_t value;
    EXPECT_EQ(value.parameterID, 0xFFFFFFFFu);
    EXPECT_EQ(value.intValue, 0);

    eslapi::VEXIFactoryErrorMessage_t error;
    EXPECT_EQ(error.errorCode, 0u);
    EXPECT_EQ(error.erroneousParameterId, 0xFFFFFFFFu);
    EXPECT_EQ(error.severity, 0u);

    const eslapi::VEXITargetFeatures_t none("t", "1", 0, false, false, 1, 6, 0, 0, 0, 0, 0, 0, 1, 0xFFFFFFFFu, "", "",
                                            false);
    EXPECT_FALSE(none.nExtendedTargetFeaturesRegNumValid);
    const eslapi::VEXITargetFeatures_t zeroth("t", "1", 0, false, false, 1, 6, 0, 0, 0, 0, 0, 0, 1, 0, "", "", false);
    EXPECT_TRUE(zeroth.nExtendedTargetFeaturesRegNumValid);

    const eslapi::VEXIParameterInfo_t info(7, "size", eslapi::VEXI_PARAM_INT, "bytes", 0, INT64_MIN, INT64_MAX, 4,
                                           "4");
    EXPECT_EQ(info.id, 7u);
    EXPECT_STREQ(info.name, "size");
    EXPECT_EQ(info.minValue, INT64_MIN);
    EXPECT_STREQ(info.defaultString, "4");
}

// Records are copied byte for byte to debuggers and peers: a fresh record carries no stale bytes,
// padding included.
template <class Record>
std::string nonZeroBytesOfFreshRecord(const char* name)
{
    alignas(Record) unsigned char storage[sizeof(Record)];
    std::memset(storage, 0xA5, sizeof storage);
    new (storage) Record();
    for (size_t i = 0; i < sizeof storage; ++i)
        if (storage[i] != 0)
            return std::string(name) + " byte " + std::to_string(i);
    return "";
}

TEST(VEXIRecords, FreshRecordsAreZeroThroughout)
{
#define FRESH(Record) nonZeroBytesOfFreshRecord<eslapi::Record>(#Record)
    for (const std::string& fault :
         {FRESH(VEXITargetInfo_t), FRESH(VEXIParameterInfo_t), FRESH(VEXITargetFeatures_t), FRESH(VEXIRegGroup_t),
          FRESH(VEXIRegValue_t), FRESH(VEXIMemSpaceInfo_t), FRESH(VEXIMemBlockInfo_t), FRESH(VEXIBptRequest_t),
          FRESH(VEXIBptDescription_t), FRESH(VEXIExecMode_t), FRESH(VEXIResetLevel_t), FRESH(VEXIExceptionInfo_t),
          FRESH(VEXIPipeStageInfo_t), FRESH(VEXISimulationInfo_t)})
        EXPECT_EQ(fault, "");
#undef FRESH
}

TEST(VEXIRecords, ConstructArrayElementsWalksByStride)
{
    eslapi::VEXIParameterValue_t values[3];
    std::memset(static_cast<void*>(values), 0x55, sizeof values);
    eslapi::constructArrayElements(values, sizeof values[0], 2,
                                   [](void* p) { new (p) eslapi::VEXIParameterValue_t(); });
    EXPECT_EQ(values[0].parameterID, 0xFFFFFFFFu);
    EXPECT_EQ(values[1].parameterID, 0xFFFFFFFFu);
    EXPECT_EQ(values[2].parameterID, 0x55555555u);
    eslapi::constructArrayElements(values, sizeof values[0], 0, nullptr);
}

} // namespace
