/*
 * Answers questions about processes, the user and memory, largely from /proc and sysconf, and maps
 * anonymous pages. processStartTime() and processIsRunning() share the parser readStatFields(),
 * and isValidPid() keeps both from using a number that names no single process. What they and
 * isMappedMemory() report is a snapshot that may be outdated as soon as it returns.
 */
#include "runtime/platform/Process.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace kl::platform {

uint32_t processId()
{
    return static_cast<uint32_t>(getpid());
}

uint32_t currentThreadId()
{
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

// Walks the mappings with covered as the first address not yet proven. For 0x1000 to 0x5000, a
// mapping up to 0x3000 moves covered there, and the next one, 0x3000 to 0x6000, passes the end and
// answers true. A gap or a missing permission stops the walk with false.
bool isMappedMemory(const void* address, size_t size, bool writable)
{
    if (address == nullptr || size == 0)
        return false;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(address);
    if (begin + size < begin)
        return false;
    const uintptr_t end = begin + size;

    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr)
        return false;
    // Mappings are listed in address order; adjacent ones may together cover the range.
    // Lines are read whole: the tail of a long path must not be taken for a mapping.
    uintptr_t covered = begin;
    bool ok = false;
    char* line = nullptr;
    size_t capacity = 0;
    while (getline(&line, &capacity, maps) != -1) {
        unsigned long lo = 0, hi = 0;
        char perms[5] = {0};
        if (std::sscanf(line, "%lx-%lx %4s", &lo, &hi, perms) != 3)
            continue;
        if (hi <= covered)
            continue;
        if (lo > covered)
            break;
        if (perms[0] != 'r' || (writable && perms[1] != 'w'))
            break;
        covered = hi;
        if (covered >= end) {
            ok = true;
            break;
        }
    }
    std::free(line);
    std::fclose(maps);
    return ok;
}

namespace {

// The fields of /proc/<pid>/stat after the command name, which may itself hold
// blanks and parentheses. False (errno set) when the file cannot be read.
bool readStatFields(uint32_t pid, std::vector<std::string>& fields)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[1024];
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf - 1);
    } while (n < 0 && errno == EINTR);
    // The errno of the read must outlive close(); an empty read sets none, so EIO stands in for
    // it.
    const int savedErrno = errno;
    ::close(fd);
    if (n <= 0) {
        errno = n == 0 ? EIO : savedErrno;
        return false;
    }
    buf[n] = '\0';
    // The last parenthesis ends the name: in "42 (a) b) S 1" the fields begin with S.
    const char* rest = std::strrchr(buf, ')');
    if (rest == nullptr) {
        errno = EIO;
        return false;
    }
    fields.clear();
    for (const char* p = rest + 1; *p != '\0';) {
        while (*p == ' ' || *p == '\n')
            ++p;
        const char* start = p;
        while (*p != '\0' && *p != ' ' && *p != '\n')
            ++p;
        if (p != start)
            fields.emplace_back(start, p);
    }
    return true;
}

// Index among the fields after the command name: state is field 3, start time field 22.
constexpr size_t kStateField = 0;
constexpr size_t kStartTimeField = 19;

// Above INT_MAX the cast to pid_t would turn negative: 4294967295 would become -1, which kill()
// takes as every process it may signal.
bool isValidPid(uint32_t pid)
{
    return pid != 0 && pid <= static_cast<uint32_t>(INT_MAX);
}

} // namespace

bool processStartTime(uint32_t pid, uint64_t& time)
{
    if (!isValidPid(pid)) {
        errno = ESRCH;
        return false;
    }
    std::vector<std::string> fields;
    if (!readStatFields(pid, fields))
        return false;
    if (fields.size() <= kStartTimeField) {
        errno = EIO;
        return false;
    }
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0) {
        errno = EINVAL;
        return false;
    }
    const uint64_t ticks = std::strtoull(fields[kStartTimeField].c_str(), nullptr, 10);
    // Ticks since boot become 100 ns units: at 100 ticks per second one tick is 100000 units, so
    // 250 ticks give 25000000, or 2.5 s.
    time = ticks * (10000000ULL / static_cast<uint64_t>(ticksPerSecond));
    return true;
}

bool processIsRunning(uint32_t pid)
{
    // Never signal pid 0 or a negative pid: that would address process groups.
    if (!isValidPid(pid))
        return false;
    // Signal 0 only checks; EPERM means that the process exists but may not be signalled by this
    // user.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    std::vector<std::string> fields;
    if (!readStatFields(pid, fields) || fields.empty())
        return true;
    const char state = fields[kStateField][0];
    // An ended process that its parent has not reaped still answers kill(), so the state decides:
    // Z is a zombie, X is dead.
    return state != 'Z' && state != 'X';
}

bool effectiveUserName(std::string& name)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 1024);
    passwd entry;
    passwd* found = nullptr;
    int rc;
    while ((rc = getpwuid_r(geteuid(), &entry, buf.data(), buf.size(), &found)) == ERANGE)
        buf.resize(buf.size() * 2);
    if (rc != 0) {
        errno = rc;
        return false;
    }
    if (found == nullptr) {
        errno = ENOENT;
        return false;
    }
    // pw_name points into buf, so the text is copied before buf goes.
    name = found->pw_name;
    return true;
}

size_t pageSize()
{
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<size_t>(size) : 4096;
}

// With 4096-byte pages 5000 gives 8192, while 8192 and 0 stay as they are.
size_t roundUpToPages(size_t bytes)
{
    const size_t page = pageSize();
    return (bytes + page - 1) / page * page;
}

void* allocatePages(size_t bytes)
{
    if (bytes == 0) {
        errno = EINVAL;
        return nullptr;
    }
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void* reservePages(size_t bytes)
{
    if (bytes == 0) {
        errno = EINVAL;
        return nullptr;
    }
    // MAP_NORESERVE sets no swap space aside for the range; memory is taken as pages are touched.
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool freePages(void* address, size_t bytes)
{
    return address != nullptr && ::munmap(address, bytes) == 0;
}

} // namespace kl::platform
