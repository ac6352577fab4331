// A behaviour called through two connected ports with one binding, against a
// plain virtual call with the same arguments and the same body.
#include "runtime/core/Port.h"
#include "runtime/core/TypedConnector.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace {

using Five = void(uint64_t, uint64_t, uint8_t*, double, double);

// Shared by both targets, so the bound and the virtual calls have the same visible effect and
// their bodies cannot be optimised away.
struct Sink {
    uint64_t total = 0;
};

class VirtualTarget {
public:
    virtual ~VirtualTarget() = default;
    virtual uint32_t get() = 0;
    virtual void set(uint32_t value) = 0;
    virtual void provide(uint64_t a, uint64_t b, uint8_t* p, double x, double y) = 0;
};

// One body per operation, reached as a bound behaviour or as a virtual override.
class Target final : public VirtualTarget {
public:
    explicit Target(Sink& sink) : sink_(sink) {}
    uint32_t doGet() { return static_cast<uint32_t>(++sink_.total); }
    void doSet(uint32_t value) { sink_.total += value; }
    void doProvide(uint64_t a, uint64_t b, uint8_t* p, double x, double y)
    {
        // With the benchmarks' arguments one call adds 1 + 2 + 1 + 2 = 6: a, b, one for the
        // non-null pointer, and 0.5 + 1.5. All five arguments are thus really used.
        sink_.total += a + b + (p != nullptr) + static_cast<uint64_t>(x + y);
    }

    uint32_t get() override { return doGet(); }
    void set(uint32_t value) override { doSet(value); }
    void provide(uint64_t a, uint64_t b, uint8_t* p, double x, double y) override { doProvide(a, b, p, x, y); }

private:
    Sink& sink_;
};

// Used for both ends of the connection, so caller and callee register the same behaviour names
// with the same signatures.
class BenchPort : public kl::Port {
public:
    BenchPort()
    {
        addBehaviour("get", &get);
        addBehaviour("set", &set);
        addBehaviour("provide", &provide);
    }
    kl::SlaveConnector<uint32_t()> get;
    kl::SlaveConnector<void(uint32_t)> set;
    kl::SlaveConnector<Five> provide;
};

// Two bindings: a call walks the behaviour list.
class ListPort : public kl::Port {
public:
    ListPort() { addBehaviour("set", &set); }
    kl::SlaveConnector<void(uint32_t)> set;
};

// Member order matters: sink comes before the targets that refer to it, and target before the
// pointer to it.
struct Wiring {
    Sink sink;
    Target target{sink};
    BenchPort caller;
    BenchPort callee;
    // Typed as the base class, so that calls through it are virtual.
    VirtualTarget* virtualTarget = &target;
    Target second{sink};
    ListPort listCaller;
    ListPort listCallee;

    Wiring()
    {
        // Behaviours are bound on the callee, while the benchmarks call the connectors of the
        // caller. The timed call therefore crosses the connection between the two ports.
        kl::bindMemberBehaviour<&Target::doGet>(callee.get, &target);
        kl::bindMemberBehaviour<&Target::doSet>(callee.set, &target);
        kl::bindMemberBehaviour<&Target::doProvide>(callee.provide, &target);
        caller.connect(&callee);
        kl::bindMemberBehaviour<&Target::doSet>(listCallee.set, &target);
        // A second binding on the same behaviour: one call of listCaller.set runs doSet on both
        // targets, so an argument of 3 adds 6 to the total.
        kl::bindMemberBehaviour<&Target::doSet>(listCallee.set, &second);
        listCaller.connect(&listCallee);
        benchmark::DoNotOptimize(virtualTarget);
    }
};

Wiring& wiring()
{
    static Wiring w;
    return w;
}

// Its address serves as a non-null pointer argument; the value is not read.
uint8_t byte;

void Connector0(benchmark::State& state)
{
    // The reference is taken before the loop, so the initialisation check of the static in
    // wiring() is not timed.
    auto& c = wiring().caller.get;
    for (auto _ : state)
        benchmark::DoNotOptimize(c());
}

void Virtual0(benchmark::State& state)
{
    VirtualTarget* t = wiring().virtualTarget;
    for (auto _ : state) {
        // Hides the pointer's origin on each pass. Otherwise the compiler could work out that it
        // points to a Target and call or inline get directly, and the baseline would no longer be
        // a virtual call.
        benchmark::DoNotOptimize(t);
        benchmark::DoNotOptimize(t->get());
    }
}

void Connector1(benchmark::State& state)
{
    auto& c = wiring().caller.set;
    uint32_t v = 3;
    for (auto _ : state) {
        // Keeps the compiler from treating the argument as the constant 3; Virtual1 does the same,
        // so the two loops stay comparable.
        benchmark::DoNotOptimize(v);
        c(v);
    }
}

void Virtual1(benchmark::State& state)
{
    VirtualTarget* t = wiring().virtualTarget;
    uint32_t v = 3;
    for (auto _ : state) {
        benchmark::DoNotOptimize(t);
        benchmark::DoNotOptimize(v);
        t->set(v);
    }
}

void Connector5(benchmark::State& state)
{
    auto& c = wiring().caller.provide;
    uint64_t a = 1, b = 2;
    double x = 0.5, y = 1.5;
    for (auto _ : state) {
        // Just the first argument is made opaque, in Virtual5 as well.
        benchmark::DoNotOptimize(a);
        c(a, b, &byte, x, y);
    }
}

void Virtual5(benchmark::State& state)
{
    VirtualTarget* t = wiring().virtualTarget;
    uint64_t a = 1, b = 2;
    double x = 0.5, y = 1.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(t);
        benchmark::DoNotOptimize(a);
        t->provide(a, b, &byte, x, y);
    }
}

void ConnectorList2(benchmark::State& state)
{
    auto& c = wiring().listCaller.set;
    uint32_t v = 3;
    for (auto _ : state) {
        benchmark::DoNotOptimize(v);
        c(v);
    }
}

void VirtualTwice1(benchmark::State& state)
{
    VirtualTarget* t = wiring().virtualTarget;
    // The same two targets, in the same order, as the two bindings of listCallee, so both
    // benchmarks do equal work per pass.
    VirtualTarget* u = &wiring().second;
    uint32_t v = 3;
    for (auto _ : state) {
        benchmark::DoNotOptimize(t);
        benchmark::DoNotOptimize(u);
        benchmark::DoNotOptimize(v);
        t->set(v);
        u->set(v);
    }
}

// main looks the results up by these function names, so renaming one means changing the strings
// there.
BENCHMARK(Connector0);
BENCHMARK(Virtual0);
BENCHMARK(Connector1);
BENCHMARK(Virtual1);
BENCHMARK(Connector5);
BENCHMARK(Virtual5);
BENCHMARK(ConnectorList2);
BENCHMARK(VirtualTwice1);

// Records each benchmark's time per iteration so the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The base class prints the usual table; without this call the override would silence it.
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            times[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
    // Keyed by benchmark name. A later run with the same name replaces the earlier time.
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nBehaviour call through two connected ports (one binding) / plain virtual call:\n");
    for (const char* n : {"0", "1", "5"}) {
        const std::string connector = std::string("Connector") + n;
        const std::string virt = std::string("Virtual") + n;
        // A benchmark left out by a command-line filter has no entry, so its line is skipped. The
        // test for a time above zero guards the division.
        if (reporter.times.count(connector) && reporter.times.count(virt) && reporter.times[virt] > 0)
            std::printf("  %s argument(s): %.2fx (target: at most 1.2x)\n", n,
                        reporter.times[connector] / reporter.times[virt]);
    }
    // The lookup of VirtualTwice1 inserts 0 if that benchmark did not run, so the comparison
    // covers the missing case too.
    if (reporter.times.count("ConnectorList2") && reporter.times["VirtualTwice1"] > 0)
        std::printf("Behaviour list call (two bindings) / two plain virtual calls: %.2fx\n",
                    reporter.times["ConnectorList2"] / reporter.times["VirtualTwice1"]);
    benchmark::Shutdown();
    return 0;
}
