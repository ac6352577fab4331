/*
 * Builds small 32-bit RISC-V ELF files from the system's ELF structures, damages them in chosen
 * ways, and checks what the loader accepts, refuses and writes. A test changes the structures
 * first and then turns them into bytes, which go to readElf through a file in a temporary
 * directory or straight to parseElf. The resulting image is passed to loadElf with a fake memory
 * that counts attempts to write and can refuse an address. Refusals are compared with their full
 * message, so the wording of the loader's errors is part of what these tests fix.
 */
#include "cores/ElfLoader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace {

using tavcores::ElfImage;

// The headers must end before this offset. The file header takes 52 bytes and each program header
// 32, so six fit (52 + 192 = 244); the segment bytes would overwrite part of a seventh.
constexpr uint32_t DataOffset = 0x100;

// A small ELF file put together from its structures: the header, program headers at 52 and
// segment bytes at 0x100.
struct ElfFile {
    // Starts out as a valid file, so a test needs to change only the detail it is about.
    ElfFile()
    {
        std::memcpy(header.e_ident, ELFMAG, SELFMAG);
        header.e_ident[EI_CLASS] = ELFCLASS32;
        header.e_ident[EI_DATA] = ELFDATA2LSB;
        header.e_ident[EI_VERSION] = EV_CURRENT;
        header.e_type = ET_EXEC;
        header.e_machine = EM_RISCV;
        header.e_version = EV_CURRENT;
        // Lies inside the code segment but not at its start, so an entry taken from the segment
        // address by mistake would show.
        header.e_entry = 0x80000004;
        header.e_phoff = sizeof(Elf32_Ehdr);
        header.e_ehsize = sizeof(Elf32_Ehdr);
        header.e_phentsize = sizeof(Elf32_Phdr);
        // The values 1 to 16 avoid 0 and the memory's fill mark, so a copied byte cannot be
        // mistaken for a zeroed or untouched one.
        for (int i = 0; i < 16; ++i) {
            data.push_back(uint8_t(i + 1));
        }
        data.insert(data.end(), {0xA1, 0xA2, 0xA3, 0xA4});
        // Code: 16 file bytes at 0x80000000 (run address elsewhere: the load address counts).
        segments.push_back(segment(PT_LOAD, 0x80000000, DataOffset, 16, 16));
        segments.back().p_vaddr = 0x10000;
        // This address lies outside the test memory, so loading would fail if a segment of another
        // type than PT_LOAD were not left out.
        segments.push_back(segment(PT_NOTE, 0x90000000, DataOffset, 4, 4));
        // Data: 4 file bytes then zeros to 0x20000.
        segments.push_back(segment(PT_LOAD, 0x80200000, DataOffset + 16, 4, 0x20000));
        segments.push_back(segment(PT_LOAD, 0x80300000, DataOffset, 0, 0)); // empty: skipped
    }

    static Elf32_Phdr segment(uint32_t type, uint32_t address, uint32_t offset, uint32_t fileSize, uint32_t memorySize)
    {
        Elf32_Phdr entry{};
        entry.p_type = type;
        // Both addresses start out equal; a caller that needs them to differ changes one
        // afterwards.
        entry.p_paddr = entry.p_vaddr = address;
        entry.p_offset = offset;
        entry.p_filesz = fileSize;
        entry.p_memsz = memorySize;
        entry.p_flags = PF_R;
        entry.p_align = 4;
        return entry;
    }

    // Works on a copy of the header, so calling it again after further changes gives a file that
    // matches them.
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out(DataOffset + data.size(), 0);
        Elf32_Ehdr h = header;
        // The count follows the segment list unless a test has set its own, so pushing a segment
        // is enough to include it.
        if (h.e_phnum == 0 && !keepCount) {
            h.e_phnum = uint16_t(segments.size());
        }
        std::memcpy(out.data(), &h, sizeof h);
        std::memcpy(out.data() + sizeof h, segments.data(), segments.size() * sizeof(Elf32_Phdr));
        std::memcpy(out.data() + DataOffset, data.data(), data.size());
        return out;
    }

    Elf32_Ehdr header{};
    // Tests refer to these by position: 0 is the code, 1 the note, 2 the data and 3 the empty
    // segment, so the first one a test adds is number 4 in error messages.
    std::vector<Elf32_Phdr> segments;
    std::vector<uint8_t> data;
    bool keepCount = false; // write e_phnum as it stands, even 0
};

// Target memory for loading: 4 MiB at 0x80000000, filled with a mark so zero-filling shows.
struct Memory : tavcores::ElfLoadTarget {
    static constexpr uint32_t Base = 0x80000000;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4 << 20, 0x5A);
    // Counts attempts by write and zero, including those that fail.
    int writes = 0;
    uint32_t refuseAt = 0; // a check or write touching this address is refused (0: none)

    bool inside(uint32_t address, uint32_t length) const
    {
        // The sums are 64-bit because a 32-bit one could wrap: 0x80200000 + 0x7fe00000 is
        // 0x100000000, which would become 0 and look as if it fitted.
        return address >= Base && uint64_t(address) + length <= uint64_t(Base) + bytes.size();
    }
    bool touchesRefused(uint32_t address, uint32_t length) const
    {
        // The range excludes its end: 0x80210000 is touched by 0x20000 bytes at 0x80200000, while
        // an address equal to the end is not.
        return refuseAt != 0 && refuseAt >= address && uint64_t(refuseAt) < uint64_t(address) + length;
    }
    bool check(uint32_t address, uint32_t length, std::string& why) override
    {
        if (!inside(address, length)) {
            why = "outside";
            return false;
        }
        if (touchesRefused(address, length)) {
            why = "refused";
            return false;
        }
        return true;
    }
    bool write(uint32_t address, const uint8_t* data, uint32_t length) override
    {
        // Counted before the range check, so a count of 0 means that the loader did not even try
        // to write.
        ++writes;
        if (!inside(address, length)) {
            return false;
        }
        std::memcpy(bytes.data() + (address - Base), data, length);
        return true;
    }
    bool zero(uint32_t address, uint32_t length) override
    {
        ++writes;
        if (!inside(address, length)) {
            return false;
        }
        std::memset(bytes.data() + (address - Base), 0, length);
        return true;
    }
    // Uses the checked at(), so an address outside the window throws instead of reading stray
    // memory; one below Base wraps to a huge index and throws as well.
    uint8_t at(uint32_t address) const { return bytes.at(address - Base); }
};

// Gives each test its own new directory and removes it afterwards, so files of the same name in
// different tests do not meet.
class ElfLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to be a writable array because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/elfloaderXXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string save(const std::vector<uint8_t>& bytes, const std::string& name = "program.elf")
    {
        std::string path = dir + "/" + name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the caller opens the path. An existing file of that name is replaced.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }

    std::string dir;
};

TEST_F(ElfLoaderTest, LoadsEverySegmentAtItsLoadAddressWithZeros)
{
    ElfImage image;
    std::string error;
    ASSERT_TRUE(tavcores::readElf(save(ElfFile().bytes()), image, error)) << error;
    EXPECT_EQ(image.entry, 0x80000004u);
    // Four program headers go in and two segments come out: the note and the empty segment are
    // dropped.
    ASSERT_EQ(image.segments.size(), 2u);

    Memory memory;
    ASSERT_TRUE(tavcores::loadElf(image, memory, error)) << error;
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(memory.at(0x80000000 + i), i + 1);
    }
    EXPECT_EQ(memory.at(0x80000010), 0x5A); // past the segment: untouched
    EXPECT_EQ(memory.at(0x80200000), 0xA1);
    EXPECT_EQ(memory.at(0x80200003), 0xA4);
    // Starts at 4, after the bytes from the file, and uses a fatal check so that a failure does
    // not repeat for up to 131068 bytes.
    for (uint32_t offset = 4; offset < 0x20000; ++offset) {
        ASSERT_EQ(memory.at(0x80200000 + offset), 0) << std::hex << offset;
    }
    // The first address after the zeros: 0x80200000 + 0x20000.
    EXPECT_EQ(memory.at(0x80220000), 0x5A);
    EXPECT_EQ(memory.at(0x80300000), 0x5A); // the empty segment wrote nothing
}

TEST_F(ElfLoaderTest, SegmentEndingAtTheTopOfTheAddressSpaceIsAccepted)
{
    ElfFile file;
    // 0xFFFFF000 + 0x1000 is exactly 2^32, so the last byte is 0xFFFFFFFF and still addressable.
    // One byte more is the refused "address wraps" case below.
    file.segments.push_back(ElfFile::segment(PT_LOAD, 0xFFFFF000, DataOffset, 4, 0x1000));
    ElfImage image;
    std::string error;
    EXPECT_TRUE(tavcores::readElf(save(file.bytes()), image, error)) << error;
    EXPECT_EQ(image.segments.size(), 3u);
}

TEST_F(ElfLoaderTest, BadFilesAreRefusedWithTheirReason)
{
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>(ElfFile&)> make;
        const char* reason;
    };
    auto cut = [](ElfFile& f, size_t size) {
        auto bytes = f.bytes();
        bytes.resize(size);
        return bytes;
    };
    // Turns a change to the structures into a function that returns the finished bytes. The change
    // is captured by value because the returned function is called later, when the argument is
    // gone.
    auto with = [](std::function<void(ElfFile&)> change) {
        return [change](ElfFile& f) {
            change(f);
            return f.bytes();
        };
    };
    // Several rows aim at sums that wrap in 32 bits. A header offset of 0xFFFFFFF0 plus four
    // headers (0x80) would become 0x70, and a segment offset of 0xFFFFFFFF plus 16 would become
    // 15; both would seem to lie inside the 276-byte file. The row with file size 0x100 stays
    // below its memory size of 0x20000, so only the end of the file can be the reason.
    const Case cases[] = {
        {"empty", [&](ElfFile& f) { return cut(f, 0); }, "not an ELF file"},
        {"text", [](ElfFile&) { return std::vector<uint8_t>{'#', '!', '/', 'b', 'i', 'n'}; }, "not an ELF file"},
        {"truncated header", [&](ElfFile& f) { return cut(f, 30); }, "truncated ELF header (30 bytes)"},
        {"elf64", with([](ElfFile& f) { f.header.e_ident[EI_CLASS] = ELFCLASS64; }), "not a 32-bit ELF file (class 2)"},
        {"big-endian", with([](ElfFile& f) { f.header.e_ident[EI_DATA] = ELFDATA2MSB; }),
         "not a little-endian ELF file"},
        {"ident version", with([](ElfFile& f) { f.header.e_ident[EI_VERSION] = 2; }), "unknown ELF version 2"},
        {"header version", with([](ElfFile& f) { f.header.e_version = 0; }), "unknown ELF version 0"},
        {"shared object", with([](ElfFile& f) { f.header.e_type = ET_DYN; }), "not an executable (ELF type 3)"},
        {"relocatable", with([](ElfFile& f) { f.header.e_type = ET_REL; }), "not an executable (ELF type 1)"},
        {"x86-64", with([](ElfFile& f) { f.header.e_machine = EM_X86_64; }), "not a RISC-V file (machine 62)"},
        {"program header size", with([](ElfFile& f) { f.header.e_phentsize = 56; }),
         "program header size 56 is not 32"},
        {"no program headers", with([](ElfFile& f) {
             // Without this, bytes() would replace the zero with the number of segments.
             f.keepCount = true;
             f.header.e_phnum = 0;
         }),
         "no usable program headers (count 0)"},
        {"truncated program headers", [&](ElfFile& f) { return cut(f, sizeof(Elf32_Ehdr) + 40); },
         "program headers past the end of the file"},
        {"program headers far away", with([](ElfFile& f) { f.header.e_phoff = 0xFFFFFFF0; }),
         "program headers past the end of the file"},
        {"segment past the end", with([](ElfFile& f) { f.segments[2].p_filesz = 0x100; }),
         "segment 2: bytes past the end of the file"},
        {"segment offset wraps", with([](ElfFile& f) { f.segments[0].p_offset = 0xFFFFFFFF; }),
         "segment 0: bytes past the end of the file"},
        {"file size above memory size", with([](ElfFile& f) { f.segments[0].p_memsz = 8; }),
         "segment 0: file size 0x10 above memory size 0x8"},
        {"address wraps",
         with([](ElfFile& f) { f.segments.push_back(ElfFile::segment(PT_LOAD, 0xFFFFF000, DataOffset, 4, 0x1001)); }),
         "segment 4 at 0xfffff000 (size 0x1001) runs past the end of the 32-bit address space"},
        {"no loadable segment", with([](ElfFile& f) {
             // Segment 1 is a note already, so changing the other three leaves no PT_LOAD entry at
             // all.
             f.segments[0].p_type = PT_NOTE;
             f.segments[2].p_type = PT_NULL;
             f.segments[3].p_type = PT_NOTE;
         }),
         "no loadable segment"},
    };
    for (const Case& c : cases) {
        // A new file for each case, because make changes the one it is given.
        ElfFile file;
        const std::vector<uint8_t> bytes = c.make(file);
        std::string path = save(bytes, "bad.elf");
        ElfImage image;
        std::string error;
        EXPECT_FALSE(tavcores::readElf(path, image, error)) << c.name;
        EXPECT_EQ(error, path + ": " + c.reason) << c.name;
        // A refused file must leave no segments behind that a caller could go on to load.
        EXPECT_TRUE(image.segments.empty()) << c.name;
        // The same bytes held in memory are refused for the same reason.
        EXPECT_FALSE(tavcores::parseElf(bytes.data(), bytes.size(), "image data", image, error)) << c.name;
        // The same strings are used again, so this also shows that the message is replaced and not
        // appended to the earlier one. The name passed in takes the place of the path.
        EXPECT_EQ(error, std::string("image data: ") + c.reason) << c.name;
        EXPECT_TRUE(image.segments.empty()) << c.name;
    }
}

TEST_F(ElfLoaderTest, AnImageInMemoryReadsAsItsFileDoes)
{
    const std::vector<uint8_t> bytes = ElfFile().bytes();
    EXPECT_TRUE(tavcores::looksLikeElf(bytes.data(), bytes.size()));
    // Three bytes are too few for the four-byte ELF magic, even though they match its beginning.
    EXPECT_FALSE(tavcores::looksLikeElf(bytes.data(), 3));
    ElfImage fromFile, fromMemory;
    std::string error;
    ASSERT_TRUE(tavcores::readElf(save(bytes), fromFile, error)) << error;
    ASSERT_TRUE(tavcores::parseElf(bytes.data(), bytes.size(), "data", fromMemory, error)) << error;
    EXPECT_EQ(fromMemory.path, "data");
    EXPECT_EQ(fromMemory.entry, fromFile.entry);
    // The image keeps the file's bytes, and the segments refer to them by offset, so equal bytes
    // and equal offsets mean equal contents.
    EXPECT_EQ(fromMemory.file, fromFile.file);
    ASSERT_EQ(fromMemory.segments.size(), fromFile.segments.size());
    for (size_t i = 0; i < fromFile.segments.size(); ++i) {
        EXPECT_EQ(fromMemory.segments[i].address, fromFile.segments[i].address);
        EXPECT_EQ(fromMemory.segments[i].fileOffset, fromFile.segments[i].fileOffset);
        EXPECT_EQ(fromMemory.segments[i].fileSize, fromFile.segments[i].fileSize);
        EXPECT_EQ(fromMemory.segments[i].memorySize, fromFile.segments[i].memorySize);
    }
}

TEST_F(ElfLoaderTest, UnreadablePathsAreRefused)
{
    ElfImage image;
    std::string error;
    EXPECT_FALSE(tavcores::readElf(dir + "/missing.elf", image, error));
    // The end of the message is the system's text for a file that does not exist.
    EXPECT_EQ(error, dir + "/missing.elf: cannot open: No such file or directory");
    // The directory exists, so this reaches a different refusal from the missing file.
    EXPECT_FALSE(tavcores::readElf(dir, image, error));
    EXPECT_EQ(error, dir + ": not a regular file");
}

TEST_F(ElfLoaderTest, SegmentThatDoesNotFitLoadsNothing)
{
    struct Case {
        const char* name;
        std::function<void(ElfFile&)> change;
        uint32_t refuseAt;
        const char* reason;
    };
    const Case cases[] = {
        // The last segment lies outside the memory: the earlier ones must not be written either.
        {"outside", [](ElfFile& f) { f.segments.push_back(ElfFile::segment(PT_LOAD, 0x90000000, DataOffset, 4, 4)); },
         0, "segment at 0x90000000 (size 0x4) does not fit the memory: outside"},
        // A huge zero-filled part is refused by the check before anything is written or allocated.
        {"huge", [](ElfFile& f) { f.segments[2].p_memsz = 0x7FE00000; }, 0,
         "segment at 0x80200000 (size 0x7fe00000) does not fit the memory: outside"},
        {"refused", [](ElfFile&) {}, 0x80210000,
         "segment at 0x80200000 (size 0x20000) does not fit the memory: refused"},
    };
    for (const Case& c : cases) {
        ElfFile file;
        c.change(file);
        std::string path = save(file.bytes());
        ElfImage image;
        std::string error;
        ASSERT_TRUE(tavcores::readElf(path, image, error)) << c.name << ": " << error;
        // The size in memory must not drive what is held: the "huge" case asks for almost 2 GiB,
        // yet the image stays no larger than its file.
        EXPECT_LE(image.file.size(), file.bytes().size()) << c.name;
        Memory memory;
        // The address 0x80210000 lies in the zero-filled part of the data segment, whose file
        // bytes end at 0x80200004, so the check has to cover the whole memory size.
        memory.refuseAt = c.refuseAt;
        EXPECT_FALSE(tavcores::loadElf(image, memory, error)) << c.name;
        EXPECT_EQ(error, path + ": " + c.reason) << c.name;
        // Segments that fit come before the refused one in these cases, so a count of 0 requires
        // that all checks are done before the first write.
        EXPECT_EQ(memory.writes, 0) << c.name;
    }
}

TEST_F(ElfLoaderTest, RefusedWriteNamesTheSegment)
{
    ElfImage image;
    std::string error;
    std::string path = save(ElfFile().bytes());
    ASSERT_TRUE(tavcores::readElf(path, image, error)) << error;
    // Checks pass; the data segment's zeros are refused.
    struct Refusing : Memory {
        bool zero(uint32_t address, uint32_t length) override
        {
            // Counted here because a refused address never reaches the base class: the && below
            // stops before it.
            ++writes;
            return address < 0x80200000 && Memory::zero(address, length);
        }
    } memory;
    EXPECT_FALSE(tavcores::loadElf(image, memory, error));
    EXPECT_EQ(error, path + ": writing the segment at 0x80200000 (size 0x20000) failed");
    // The three attempts are the code bytes, the data bytes and the refused zeros. The code
    // segment needs no zeros, since its file and memory sizes are both 16.
    EXPECT_EQ(memory.writes, 3);
}

} // namespace
