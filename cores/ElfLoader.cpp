/*
 * Reads an ELF32 RISC-V executable into an ElfImage and copies such an image into a target memory.
 * readElf() and parseElf() wrap a host file or a buffer as a Source and hand it to the one
 * parse(), which does the format checks and builds the segment list. loadElf() then works from the
 * image alone, first asking the target about each segment and only afterwards writing. Failures go
 * through fail(), which puts the path in front of the reason and returns false.
 */
#include "cores/ElfLoader.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tavcores {

namespace {

// Where an image's bytes come from: a host file or a buffer.
class Source {
public:
    virtual ~Source() = default;
    // Exactly `length` bytes at `offset`, or false.
    virtual bool read(uint64_t offset, void* data, size_t length) const = 0;
};

class Bytes : public Source {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool read(uint64_t offset, void* data, size_t length) const override
    {
        // Comparing against the remaining size avoids forming offset + length, which could wrap
        // and pass. With size 100 and offset 90, a length of 10 passes and 11 fails.
        if (offset > size_ || length > size_ - offset)
            return false;
        if (length > 0)
            std::memcpy(data, data_ + offset, length);
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

class File : public Source {
public:
    explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor a second time.
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int fd() const { return fd_; }

    bool read(uint64_t offset, void* data, size_t length) const override
    {
        auto* out = static_cast<uint8_t*>(data);
        // pread() may return fewer bytes than asked for, so the loop continues from where it
        // stopped. A signal before any data arrives only repeats the call, while 0 means the file
        // ended early and counts as failure. A length of 0 succeeds without touching the file.
        while (length > 0) {
            ssize_t got = ::pread(fd_, out, length, off_t(offset));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            out += got;
            offset += uint64_t(got);
            length -= size_t(got);
        }
        return true;
    }

private:
    int fd_;
};

std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

bool fail(std::string& error, const std::string& path, const std::string& reason)
{
    error = path + ": " + reason;
    return false;
}

bool parse(const Source& file, uint64_t fileSize, const std::string& path, ElfImage& result, std::string& error);

} // namespace

bool readElf(const std::string& path, ElfImage& result, std::string& error)
{
    // Cleared first, so a failed call leaves an empty image instead of the caller's previous one.
    result = ElfImage{};
    File file(path);
    if (file.fd() < 0) {
        return fail(error, path, std::string("cannot open: ") + std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(file.fd(), &status) != 0) {
        return fail(error, path, std::string("cannot read: ") + std::strerror(errno));
    }
    // The size from fstat() bounds the later checks, and it describes the readable content only
    // for a regular file.
    if (!S_ISREG(status.st_mode)) {
        return fail(error, path, "not a regular file");
    }
    return parse(file, uint64_t(status.st_size), path, result, error);
}

bool parseElf(const uint8_t* data, size_t size, const std::string& name, ElfImage& result, std::string& error)
{
    result = ElfImage{};
    return parse(Bytes(data, size), size, name, result, error);
}

bool looksLikeElf(const uint8_t* data, size_t size)
{
    return size >= SELFMAG && std::memcmp(data, ELFMAG, SELFMAG) == 0;
}

namespace {

bool parse(const Source& file, uint64_t fileSize, const std::string& path, ElfImage& result, std::string& error)
{
    ElfImage image;
    image.path = path;
    Elf32_Ehdr header{};
    // Only the identification bytes are read at first, because the class in them decides whether
    // the Elf32_Ehdr layout applies to the rest. A short file of another kind is thus reported as
    // not ELF instead of as truncated.
    if (fileSize < EI_NIDENT || !file.read(0, header.e_ident, EI_NIDENT) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        return fail(error, path, "not an ELF file");
    }
    if (header.e_ident[EI_CLASS] != ELFCLASS32) {
        return fail(error, path, "not a 32-bit ELF file (class " + std::to_string(header.e_ident[EI_CLASS]) + ")");
    }
    if (header.e_ident[EI_DATA] != ELFDATA2LSB) {
        return fail(error, path, "not a little-endian ELF file");
    }
    if (header.e_ident[EI_VERSION] != EV_CURRENT) {
        return fail(error, path, "unknown ELF version " + std::to_string(header.e_ident[EI_VERSION]));
    }
    // Reads again from offset 0, this time the whole header including the identification bytes
    // already checked.
    if (fileSize < sizeof header || !file.read(0, &header, sizeof header)) {
        return fail(error, path, "truncated ELF header (" + std::to_string(fileSize) + " bytes)");
    }
    if (header.e_version != EV_CURRENT) {
        return fail(error, path, "unknown ELF version " + std::to_string(header.e_version));
    }
    if (header.e_type != ET_EXEC) {
        return fail(error, path, "not an executable (ELF type " + std::to_string(header.e_type) + ")");
    }
    if (header.e_machine != EM_RISCV) {
        return fail(error, path, "not a RISC-V file (machine " + std::to_string(header.e_machine) + ")");
    }
    // PN_XNUM marks a count too large for e_phnum, with the real one kept in a section header;
    // that form is refused. Every accepted count is therefore the true number of table entries.
    if (header.e_phnum == 0 || header.e_phnum == PN_XNUM) {
        return fail(error, path, "no usable program headers (count " + std::to_string(header.e_phnum) + ")");
    }
    if (header.e_phentsize != sizeof(Elf32_Phdr)) {
        return fail(error, path,
                    "program header size " + std::to_string(header.e_phentsize) + " is not " +
                        std::to_string(sizeof(Elf32_Phdr)));
    }
    // Computed in 64 bits, since a 32-bit sum could wrap to a small value. An e_phoff of
    // 0xFFFFFFF0 with two 32-byte entries gives 0x100000030, which is correctly past the end of
    // the file.
    const uint64_t tableEnd = uint64_t(header.e_phoff) + uint64_t(header.e_phnum) * sizeof(Elf32_Phdr);
    if (header.e_phoff == 0 || tableEnd > fileSize) {
        return fail(error, path, "program headers past the end of the file");
    }
    std::vector<Elf32_Phdr> table(header.e_phnum);
    if (!file.read(header.e_phoff, table.data(), table.size() * sizeof(Elf32_Phdr))) {
        return fail(error, path, "cannot read the program headers");
    }

    uint64_t bytesEnd = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        const Elf32_Phdr& entry = table[i];
        if (entry.p_type != PT_LOAD) {
            continue;
        }
        const std::string name = "segment " + std::to_string(i);
        // loadElf() zeros memorySize - fileSize bytes, an unsigned difference that would wrap to a
        // huge length if the file size were the larger one.
        if (entry.p_filesz > entry.p_memsz) {
            return fail(error, path,
                        name + ": file size " + hex(entry.p_filesz) + " above memory size " + hex(entry.p_memsz));
        }
        if (uint64_t(entry.p_offset) + entry.p_filesz > fileSize) {
            return fail(error, path, name + ": bytes past the end of the file");
        }
        // Ending exactly at 2^32 is allowed: 0xFFFFF000 with size 0x1000 passes, size 0x1001 does
        // not.
        if (uint64_t(entry.p_paddr) + entry.p_memsz > (uint64_t(1) << 32)) {
            return fail(error, path,
                        name + " at " + hex(entry.p_paddr) + " (size " + hex(entry.p_memsz) +
                            ") runs past the end of the 32-bit address space");
        }
        // Skipped only after the checks above, so an empty segment with a bad offset still rejects
        // the file.
        if (entry.p_memsz == 0) {
            continue;
        }
        image.segments.push_back({entry.p_paddr, entry.p_offset, entry.p_filesz, entry.p_memsz});
        // A segment with only zeros has no file bytes, so its offset must not enlarge the part
        // that is kept.
        if (entry.p_filesz > 0) {
            bytesEnd = std::max(bytesEnd, uint64_t(entry.p_offset) + entry.p_filesz);
        }
    }
    if (image.segments.empty()) {
        return fail(error, path, "no loadable segment");
    }
    // The copy starts at file offset 0, not at the first segment, so each fileOffset can index it
    // unchanged. Segments with bytes at 0x1000 to 0x1800 and 0x2000 to 0x2100 keep 0x2100 bytes.
    // When no segment has file bytes this is an empty read, which succeeds.
    image.file.resize(size_t(bytesEnd));
    if (!file.read(0, image.file.data(), image.file.size())) {
        return fail(error, path, "cannot read the segments' bytes");
    }
    image.entry = header.e_entry;
    // The caller's image is filled only here, once every check and read has succeeded.
    result = std::move(image);
    return true;
}

} // namespace

bool loadElf(const ElfImage& image, ElfLoadTarget& target, std::string& error)
{
    auto where = [&](size_t i) {
        const ElfImage::Segment& segment = image.segments[i];
        return "segment at " + hex(segment.address) + " (size " + hex(segment.memorySize) + ")";
    };
    for (size_t i = 0; i < image.segments.size(); ++i) {
        const ElfImage::Segment& segment = image.segments[i];
        // ElfImage is an open struct that a caller can fill or change without parse(), so the
        // limits that the pointer and address arithmetic below relies on are tested again.
        if (uint64_t(segment.fileOffset) + segment.fileSize > image.file.size() ||
            segment.fileSize > segment.memorySize ||
            uint64_t(segment.address) + segment.memorySize > (uint64_t(1) << 32)) {
            return fail(error, image.path, where(i) + " is malformed");
        }
        std::string why;
        if (!target.check(segment.address, segment.memorySize, why)) {
            return fail(error, image.path, where(i) + " does not fit the memory: " + why);
        }
    }
    // A separate second pass, so that a refusal of the last segment comes before the first one has
    // changed memory. A write that fails here leaves the earlier segments in place.
    for (size_t i = 0; i < image.segments.size(); ++i) {
        const ElfImage::Segment& segment = image.segments[i];
        // File bytes come first, then zeros behind them. A segment at 0x8000 with file size 0x300
        // and memory size 0x1000 writes 0x300 bytes and zeros 0xD00 from 0x8300. Empty parts are
        // skipped without calling the target; for a full segment ending at 2^32 the 32-bit start
        // of the zeros would wrap to 0.
        const bool written =
            (segment.fileSize == 0 ||
             target.write(segment.address, image.file.data() + segment.fileOffset, segment.fileSize)) &&
            (segment.fileSize == segment.memorySize ||
             target.zero(segment.address + segment.fileSize, segment.memorySize - segment.fileSize));
        if (!written) {
            return fail(error, image.path, "writing the " + where(i) + " failed");
        }
    }
    return true;
}

} // namespace tavcores
