// The keyboard's scan codes, every key code of every set, against the code lists written as ranges:
// "k:BB" one key, "k1-k2:B1-B2" consecutive keys and bytes, "k1-k2:BB*" every key of the range the
// same byte. An E0 make byte means 0xE0 followed by the extension list's byte of the same key.
#include "devices/kmi/ScanCodes.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

namespace {

using Table = std::array<uint8_t, dev::ScanCodes::kKeyCount>;

// Indexed by set - 1. A key in no entry, such as 17 to 19 in set 1, has no code and stays 0.
const char* const kMake[3] = {
    "1:01 2-11:3B-44 12-13:57-58 14:E0 15:46 16:E0 20:29 21-46:02-1B 47:2B 48-59:1D-28 60:1C 61:2A 62-72:2C-36 "
    "73:3A 74-75:38-39 76-87:E0* 88:45 89:E0 90:37 92-102:47-51 103:E0 104-105:52-53 107-108:E0* 118-120:E0*",
    "1:76 2-3:05-06 4:04 5:0C 6:03 7:0B 8:83 9:0A 10:01 11:09 12:78 13:07 14:E0 15:7E 16:E0 20:0E 21:16 22:1E "
    "23:26 24:25 25:2E 26:36 27-28:3D-3E 29:46 30:45 31:4E 32:55 33:66 34:0D 35:15 36:1D 37:24 38:2D 39:2C 40:35 "
    "41:3C 42-43:43-44 44:4D 45:54 46:5B 47:61 48:14 49:1C 50:1B 51:23 52:2B 53:34 54:33 55:3B 56:42 57-58:4B-4C "
    "59:52 60:5A 61:12 62:1A 63:22 64:21 65:2A 66:32 67:31 68:3A 69:41 70-71:49-4A 72:59 73:58 74:11 75:29 "
    "76-87:E0* 88:77 89:E0 90:7C 91:5D 92:6C 93:75 94:7D 95:7B 96:6B 97-98:73-74 99:79 100:69 101:72 102:7A "
    "103:E0 104-105:70-71 107-108:E0* 118-120:E0*",
    "1:08 2:07 3:0F 4:17 5:1F 6:27 7:2F 8:37 9:3F 10:47 11:4F 12:56 13:5E 14:57 15:5F 16:62 20:0E 21:16 22:1E "
    "23:26 24:25 25:2E 26:36 27-28:3D-3E 29:46 30:45 31:4E 32:55 33:66 34:0D 35:15 36:1D 37:24 38:2D 39:2C 40:35 "
    "41:3C 42-43:43-44 44:4D 45:54 46-47:5B-5C 48:11 49:1C 50:1B 51:23 52:2B 53:34 54:33 55:3B 56:42 57-58:4B-4C "
    "59:52 60:5A 61:12 62:1A 63:22 64:21 65:2A 66:32 67:31 68:3A 69:41 70-71:49-4A 72:59 73:14 74:19 75:29 76:39 "
    "77:58 78:67 79-80:6E-6F 81-82:64-65 83-84:6D-6E 85:61 86:60 87:6A 88-89:76-77 90:7E 92:6C 93:75 94:7D 95:84 "
    "96:6B 97-98:73-74 99:7C 100:69 101:72 102:7A 103:79 104-105:70-71 107-108:8B-8C 119:54",
};

// Second bytes of the keys marked E0 above. Key 14 of set 1 is E0 there and 37 here, so its code
// is 0xE0 followed by 0x37.
const char* const kExtension[3] = {
    "14:37 16:46 76:38 77:1D 78:52 79:47 80:49 81:53 82:4F 83:51 84:48 85:4B 86:50 87:4D 89:35 103:1C "
    "107-108:5B-5C 118-119:5E-5F 120:63",
    "14:7C 16:7E 76:11 77:14 78:70 79:6C 80:7D 81:71 82:69 83:7A 84:75 85:6B 86:72 87:74 89:4A 103:5A 107:1F "
    "108:27 118:37 119:3F 120:5E",
    "",
};

// Parses a list; a malformed entry fails the test.
Table parse(const std::string& list)
{
    // Starts at all zeros. Zero stands for a key without a code, and the check for double entries
    // relies on it.
    Table table{};
    std::istringstream entries(list);
    std::string entry;
    while (entries >> entry) {
        SCOPED_TRACE(entry);
        const size_t colon = entry.find(':');
        EXPECT_NE(colon, std::string::npos);
        const std::string keys = entry.substr(0, colon);
        std::string bytes = entry.substr(colon + 1);
        // The star is cut off before the byte is read, and it also turns off the check that both
        // ranges have the same length.
        const bool each = !bytes.empty() && bytes.back() == '*';
        if (each)
            bytes.pop_back();
        const size_t keyDash = keys.find('-');
        // Without a dash, substr() takes the whole text and last equals first, so a single key is
        // a range of one.
        const unsigned first = std::stoul(keys.substr(0, keyDash));
        const unsigned last = keyDash == std::string::npos ? first : std::stoul(keys.substr(keyDash + 1));
        const unsigned firstByte = std::stoul(bytes.substr(0, bytes.find('-')), nullptr, 16);
        if (!each && keyDash != std::string::npos) {
            const unsigned lastByte = std::stoul(bytes.substr(bytes.find('-') + 1), nullptr, 16);
            // Both ranges must span the same distance: in "2-11:3B-44", 11 - 2 and 0x44 - 0x3B are
            // both 9.
            EXPECT_EQ(lastByte - firstByte, last - first);
        }
        // EXPECT does not stop the loop, so the bound on the table size keeps a wrong key number
        // in a list from writing past the end.
        for (unsigned key = first; key <= last && key < table.size(); ++key) {
            EXPECT_EQ(table[key], 0) << "listed twice: " << key;
            // Key 4 of "2-11:3B-44" gets 0x3B + 2 = 0x3D, while with a star each key gets the
            // first byte unchanged.
            table[key] = static_cast<uint8_t>(each ? firstByte : firstByte + (key - first));
        }
    }
    return table;
}

TEST(ScanCodes, EveryKeyOfEverySetMatchesTheLists)
{
    // Counts kept apart from the lists: a key dropped from both the list and the code under test
    // would otherwise go unnoticed.
    const unsigned keysWithCode[3] = {106, 107, 104};
    for (uint32_t set = 1; set <= 3; ++set) {
        SCOPED_TRACE("set " + std::to_string(set));
        const Table make = parse(kMake[set - 1]);
        const Table extension = parse(kExtension[set - 1]);
        unsigned keys = 0;
        for (uint32_t key = 0; key < dev::ScanCodes::kKeyCount; ++key) {
            // An E0 in the list is a marker, not the whole code, so the expected value is built
            // from the extension byte. Any other byte is the code itself, and 0 means none.
            const uint16_t expected = make[key] == 0xE0 ? dev::ScanCodes::prefixed(extension[key]) : make[key];
            EXPECT_EQ(dev::ScanCodes::make(set, key), expected) << "key " << key;
            // The prefixed keys are exactly those with an extension byte.
            EXPECT_EQ(make[key] == 0xE0, extension[key] != 0) << "key " << key;
            keys += make[key] != 0 ? 1 : 0;
        }
        EXPECT_EQ(keys, keysWithCode[set - 1]);
    }
    // Sets outside 1 to 3 and a key one past the last give 0, the same answer as a key without a
    // code.
    EXPECT_EQ(dev::ScanCodes::make(0, 1), 0);
    EXPECT_EQ(dev::ScanCodes::make(4, 1), 0);
    EXPECT_EQ(dev::ScanCodes::make(2, dev::ScanCodes::kKeyCount), 0);
}

} // namespace
