#pragma once

// Console output of Google Benchmark plus a closing table: each benchmark's cost per item (one
// sample of one channel, unless a benchmark says otherwise) and its ratio to a baseline
// benchmark measured in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    explicit RatioReporter(std::string baselineName) : baseline(std::move(baselineName)) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
        {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const auto items = run.counters.find("items_per_second");
            if (items == run.counters.end() || items->second.value <= 0)
                continue;
            add(run.run_name.str(), 1e9 / items->second.value);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // With --benchmark_repetitions (best with --benchmark_enable_random_interleaving, so that
        // every benchmark samples the machine's slow and fast moments alike) each figure is the
        // median of its repetitions.
        double reference = 0;
        for (const auto& [name, times] : results)
            if (name.rfind(baseline, 0) == 0)
                reference = median(times);

        std::sort(results.begin(), results.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::printf("\n%-52s %14s %10s\n", "benchmark", "ns per item", "ratio");
        for (const auto& [name, times] : results)
        {
            const double ns = median(times);
            if (reference > 0)
                std::printf("%-52s %14.3f %9.2fx\n", name.c_str(), ns, ns / reference);
            else
                std::printf("%-52s %14.3f %10s\n", name.c_str(), ns, "-");
        }
        std::printf("(ratio to %s, measured in this run)\n", baseline.c_str());
    }

private:
    void add(const std::string& name, double ns)
    {
        for (auto& [existing, times] : results)
            if (existing == name)
            {
                times.push_back(ns);
                return;
            }
        results.push_back({ name, { ns } });
    }

    static double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    }

    std::string baseline;
    std::vector<std::pair<std::string, std::vector<double>>> results;
};

// Runs the registered benchmarks with a RatioReporter against the named baseline.
inline int runWithRatios(int argc, char** argv, const char* baselineName)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter(baselineName);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
