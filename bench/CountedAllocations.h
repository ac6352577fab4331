#pragma once

// Counts every allocation of the program that includes this header (once, in its one source file): the
// global allocation functions are replaced. The reporter keeps the most allocations a run of each
// benchmark made, from the "allocations" counter the loops set.
#include "bench/FastestRunReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

uint64_t allocations = 0;

void* counted(std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* countedAligned(std::size_t size, std::align_val_t alignment)
{
    ++allocations;
    void* p = nullptr;
    const std::size_t a = std::max<std::size_t>(std::size_t(alignment), sizeof(void*));
    if (posix_memalign(&p, a, size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return p;
}

} // namespace

void* operator new(std::size_t size)
{
    return counted(size);
}
void* operator new[](std::size_t size)
{
    return counted(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return countedAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return countedAligned(size, alignment);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

namespace {

// Sets the loop's "allocations" counter: what the program allocated since `before`.
void countAllocations(benchmark::State& state, uint64_t before)
{
    state.counters["allocations"] = double(allocations - before);
}

class AllocationReporter : public FastestRunReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto found = run.counters.find("allocations");
            if (run.run_type == Run::RT_Iteration && found != run.counters.end()) {
                const std::string name = run.run_name.args.empty()
                                             ? run.run_name.function_name
                                             : run.run_name.function_name + "/" + run.run_name.args;
                double& worst = allocationsPerRun[name];
                worst = std::max(worst, double(found->second.value));
            }
        }
        FastestRunReporter::ReportRuns(runs);
    }
    std::map<std::string, double> allocationsPerRun;
};

} // namespace
