/*
 * Checks the ELF reader and loader against a program that a toolchain really linked: LOADED_ELF is
 * read and loaded into a simulated DRAM, and the bytes are compared with the flat image in
 * LOADED_BIN at addresses taken from LOADED_SYMBOLS. The DRAM starts out filled with 0x5A, so
 * bytes that were cleared and bytes that were left alone can be told apart. A second test cuts the
 * same ELF short and expects the reader to refuse it.
 */
#include "cores/ElfLoader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <unistd.h>

namespace {

std::vector<uint8_t> contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// nm's "address type name" lines.
std::map<std::string, uint32_t> symbols()
{
    std::map<std::string, uint32_t> table;
    std::ifstream in(LOADED_SYMBOLS);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A line with fewer than three fields, such as an undefined symbol without an address,
        // fails the extraction and is skipped.
        if (fields >> address >> type >> name) {
            table[name] = uint32_t(std::stoul(address, nullptr, 16));
        }
    }
    return table;
}

// DRAM of the program's link: flash at 0x80000000, RAM at 0x80200000, 4 MiB in all.
struct Dram {
    static constexpr uint32_t Base = 0x80000000;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4 << 20, 0x5A);

    bool inside(uint32_t address, uint32_t length) const
    {
        // The sums are formed in 64 bits: in 32 bits 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass
        // the upper bound. An end equal to 0x80400000 is still inside.
        return address >= Base && uint64_t(address) + length <= uint64_t(Base) + bytes.size();
    }
    bool load(const tavcores::ElfImage& image, std::string& error)
    {
        struct Target : tavcores::ElfLoadTarget {
            explicit Target(Dram& dram) : dram(dram) {}
            bool check(uint32_t address, uint32_t length, std::string& why) override
            {
                why = "outside the DRAM";
                return dram.inside(address, length);
            }
            bool write(uint32_t address, const uint8_t* data, uint32_t length) override
            {
                if (!dram.inside(address, length)) {
                    return false;
                }
                std::memcpy(dram.bytes.data() + (address - Base), data, length);
                return true;
            }
            bool zero(uint32_t address, uint32_t length) override
            {
                if (!dram.inside(address, length)) {
                    return false;
                }
                std::memset(dram.bytes.data() + (address - Base), 0, length);
                return true;
            }
            Dram& dram;
        } target(*this);
        return tavcores::loadElf(image, target, error);
    }
    // Copies the bytes from `from` up to but not including `to`, both absolute addresses; the
    // caller keeps them inside the DRAM and in order.
    std::vector<uint8_t> range(uint32_t from, uint32_t to) const
    {
        return std::vector<uint8_t>(bytes.begin() + (from - Base), bytes.begin() + (to - Base));
    }
};

TEST(ElfLoaderProgram, LoadsWhatTheToolchainLinked)
{
    tavcores::ElfImage image;
    std::string error;
    ASSERT_TRUE(tavcores::readElf(LOADED_ELF, image, error)) << error;
    std::map<std::string, uint32_t> symbol = symbols();
    ASSERT_TRUE(symbol.count("_start") && symbol.count("__bss_start") && symbol.count("__data_start"));
    EXPECT_EQ(image.entry, symbol["_start"]);

    Dram dram;
    ASSERT_TRUE(dram.load(image, error)) << error;
    // objcopy's image: code and the initialised data at their load addresses in flash.
    std::vector<uint8_t> flash = contents(LOADED_BIN);
    // contents() gives an empty vector for a file it can't open, and the comparison below would
    // then pass without comparing anything.
    ASSERT_GT(flash.size(), 64u);
    EXPECT_TRUE(dram.range(Dram::Base, Dram::Base + uint32_t(flash.size())) == flash);
    // Zeroed data is cleared; the data's run address is left to the run-time's copy.
    std::vector<uint8_t> bss = dram.range(symbol["__bss_start"], symbol["__bss_end"]);
    EXPECT_EQ(bss, std::vector<uint8_t>(bss.size(), 0));
    std::vector<uint8_t> data = dram.range(symbol["__data_start"], symbol["__data_end"]);
    ASSERT_FALSE(data.empty());
    // Still the fill pattern, so the loader wrote the data only to its load address.
    EXPECT_EQ(data, std::vector<uint8_t>(data.size(), 0x5A));
}

TEST(ElfLoaderProgram, TruncatedProgramIsRefused)
{
    std::vector<uint8_t> bytes = contents(LOADED_ELF);
    // The file must be longer than the 4096 bytes kept below, or nothing would be cut off.
    ASSERT_GT(bytes.size(), 0x1000u);
    char pattern[] = "/tmp/truncatedXXXXXX";
    // mkstemp replaces the X's in place, so pattern is afterwards the path the error message has
    // to name.
    int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), 0x1000), 0x1000);
    ::close(fd);
    tavcores::ElfImage image;
    std::string error;
    EXPECT_FALSE(tavcores::readElf(pattern, image, error));
    EXPECT_NE(error.find(std::string(pattern) + ": segment "), std::string::npos) << error;
    EXPECT_NE(error.find("bytes past the end of the file"), std::string::npos) << error;
    // A refused file leaves no segments behind, not even those read before the bad one.
    EXPECT_TRUE(image.segments.empty());
    ::unlink(pattern);
}

} // namespace
