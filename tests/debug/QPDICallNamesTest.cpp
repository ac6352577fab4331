/*
 * Checks the table that turns a call's kind and id into a printable name. Kind 0 uses the call
 * names, kinds 1 and 2 share the callback names, and other kinds get a text of their own.
 */
#include "debug/QPDICallNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(QPDICallNames, LookupByKindAndId)
{
    const eslapi::QPDICallNames names;
    struct Case {
        uint32_t kind;
        uint32_t id;
        const char* name;
    };
    // Most ids sit on the edges of the numbered ranges, such as 37 and 38 or 97 and 98, where a
    // table shifted by one entry would show.
    const Case cases[] = {
        {0, 0, "QPDI_XFACE_ADDREF"},
        {0, 37, "QPDI_PROFILE_GETTRACE"},
        {0, 38, "Unknown Call"},
        {0, 97, "Unknown Call"},
        {0, 98, "QPDI_CACHE_GETINFO"},
        {0, 101, "Unknown Call"},
        {0, 129, "QPDI_GET_DISASSEMBLER"},
        {0, 130, "Unknown Call"},
        {0, 137, "Unknown Call"},
        {0, 138, "VEXI_BPT_READ"},
        {0, 171, "VEXISimulationFactory_Instantiate"},
        {0, 172, "Unknown Call"},
        {1, 15, "VEXI_CB_ProfileRegisterHazard"},
        {2, 15, "VEXI_CB_ProfileRegisterHazard"},
        {2, 0, "VEXI_CB_AppliOpen"},
        {1, 16, "Unknown Call"},
        // Kind 1 looks in the callback map, whatever the call map holds for the id.
        {1, 166, "Unknown Call"},
        {3, 0, "Unknown Call Type"},
        {7, 2, "Unknown Call Type"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(names.lookup(c.kind, c.id), c.name) << c.kind << "/" << c.id;
}

TEST(QPDICallNames, PacketNameWithAndWithoutSequencePrefix)
{
    const eslapi::QPDICallNames names;
    // A leading 3 marks a prefix of two words, so kind 0 and id 24 are found in the third and
    // fourth. The plain packet has them in the first two.
    const uint32_t prefixed[4] = {3, 9, 0, 24};
    const uint32_t plain[4] = {0, 24, 0, 0};
    const uint32_t callback[4] = {1, 166, 0, 0};
    EXPECT_STREQ(names.packetName(prefixed), "QPDI_MEM_WRITE");
    EXPECT_STREQ(names.packetName(plain), "QPDI_MEM_WRITE");
    EXPECT_STREQ(names.packetName(callback), "Unknown Call");
}

TEST(QPDICallNames, ClearEmptiesBothTables)
{
    eslapi::QPDICallNames names;
    names.clear();
    // The kinds are still known after clearing, so the answer is an unknown call and not an
    // unknown call type.
    EXPECT_STREQ(names.lookup(0, 0), "Unknown Call");
    EXPECT_STREQ(names.lookup(1, 0), "Unknown Call");
}

} // namespace
