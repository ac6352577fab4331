#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Shows the aggregates of repeated benchmarks and keeps each benchmark's fastest figure for the
// ratios a program prints: its CPU time per iteration, or with `perItem` the time per item
// (1 / items_per_second). Names carry their arguments ("Copy/16").
class FastestRunReporter : public benchmark::ConsoleReporter {
public:
    explicit FastestRunReporter(bool perItem = false) : perItem_(perItem) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> aggregates;
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate) {
                aggregates.push_back(run);
                continue;
            }
            double figure = run.GetAdjustedCPUTime();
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
    std::map<std::string, double> fastest_;
};
