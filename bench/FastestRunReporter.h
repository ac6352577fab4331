#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Shows the aggregates of repeated benchmarks and keeps each benchmark's fastest figure for the
// ratios a program prints: its CPU time per iteration, with `realTime` its wall-clock time (for a
// round trip that mostly waits), or with `perItem` the time per item (1 / items_per_second). Names
// carry their arguments ("Copy/16").
class FastestRunReporter : public benchmark::ConsoleReporter {
public:
    explicit FastestRunReporter(bool perItem = false, bool realTime = false) : perItem_(perItem), realTime_(realTime)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> aggregates;
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate) {
                aggregates.push_back(run);
                continue;
            }
            double figure = realTime_ ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
            if (perItem_) {
                const auto items = run.counters.find("items_per_second");
                if (items == run.counters.end() || items->second.value <= 0)
                    continue;
                figure = 1.0 / items->second.value;
            }
            const std::string name = run.run_name.args.empty() ? run.run_name.function_name
                                                               : run.run_name.function_name + "/" + run.run_name.args;
            auto found = fastest_.find(name);
            if (found == fastest_.end() || figure < found->second)
                fastest_[name] = figure;
        }
        ConsoleReporter::ReportRuns(aggregates.empty() ? runs : aggregates);
    }

    // The fastest figure of a benchmark; false when it did not run.
    bool fastest(const std::string& name, double& result) const
    {
        const auto found = fastest_.find(name);
        if (found == fastest_.end())
            return false;
        result = found->second;
        return true;
    }

    // False when either benchmark did not run (or the divisor is 0).
    bool ratio(const std::string& numerator, const std::string& denominator, double& result) const
    {
        const auto top = fastest_.find(numerator);
        const auto bottom = fastest_.find(denominator);
        if (top == fastest_.end() || bottom == fastest_.end() || bottom->second <= 0)
            return false;
        result = top->second / bottom->second;
        return true;
    }

private:
    bool perItem_;
    bool realTime_;
    std::map<std::string, double> fastest_;
};
