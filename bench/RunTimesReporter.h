#pragma once

// The console table, and beside it each benchmark's mean real and CPU time per
// iteration (seconds) and its counters, for the ratios a benchmark prints after
// the table: by benchmark function name, and the times also by the full run
// name (with its arguments, "Name/1"). Runs that failed are left out.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RunTimesReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                const double n = static_cast<double>(run.iterations);
                real[run.run_name.function_name] = run.real_accumulated_time / n;
                cpu[run.run_name.function_name] = run.cpu_accumulated_time / n;
                counters[run.run_name.function_name] = run.counters;
                realByRun[run.benchmark_name()] = run.real_accumulated_time / n;
                cpuByRun[run.benchmark_name()] = run.cpu_accumulated_time / n;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The counter of the benchmark, 0 when it did not run or has no such counter.
    double Counter(const std::string& benchmark, const std::string& name) const {
        const auto found = counters.find(benchmark);
        if (found == counters.end() || !found->second.count(name)) return 0;
        return found->second.at(name);
    }

    std::map<std::string, double> real, cpu, realByRun, cpuByRun;
    std::map<std::string, benchmark::UserCounters> counters;
};
