#pragma once

// The figures of a benchmark run, each beside its reference and the ratio
// of the two, printed after the usual table. A figure whose benchmarks did
// not run (filtered out, or failed to set up) prints as not measured.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace Bench {

// The console table, and each run kept by its name.
class CFigureReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                m_runs.emplace(run.benchmark_name(), run);
    }

    // Seconds of real (or manual) time per iteration; NaN if it did not run.
    double Seconds(const std::string& name) const
    {
        const auto it = m_runs.find(name);
        return it == m_runs.end() ? NAN
                                  : it->second.real_accumulated_time / double(it->second.iterations);
    }

    // Seconds of processor time per iteration: on a shared machine, the
    // steadier measure of single-threaded work. NaN if it did not run.
    double CpuSeconds(const std::string& name) const
    {
        const auto it = m_runs.find(name);
        return it == m_runs.end() ? NAN
                                  : it->second.cpu_accumulated_time / double(it->second.iterations);
    }

    // A counter of the run as shown; NaN if it did not run.
    double Counter(const std::string& name, const std::string& counter) const
    {
        const auto it = m_runs.find(name);
        if (it == m_runs.end())
            return NAN;
        const auto c = it->second.counters.find(counter);
        if (c == it->second.counters.end())
            return NAN;
        return c->second.value;  // already per iteration or rate, as shown
    }

private:
    std::map<std::string, Run> m_runs;
};

// The median of the values; NaN for none.
inline double Median(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

enum class Want { AtLeast, AtMost };

// One line: what, the figure, its reference, figure / reference, and
// whether the ratio meets the goal.
inline void PrintFigure(const char* what, double figure, double reference, const char* unit,
                        Want want, double goal)
{
    if (std::isnan(figure) || std::isnan(reference) || reference == 0) {
        std::printf("figure  %-44s not measured\n", what);
        return;
    }
    const double ratio = figure / reference;
    const bool met = want == Want::AtLeast ? ratio >= goal : ratio <= goal;
    std::printf("figure  %-44s %10.3f %-4s reference %10.3f %-4s ratio %7.3f  (goal %s %.2f) %s\n",
                what, figure, unit, reference, unit, ratio, want == Want::AtLeast ? ">=" : "<=", goal,
                met ? "met" : "MISSED");
}

// One line as PrintFigure, for a comparison that has no goal.
inline void PrintComparison(const char* what, double figure, double reference, const char* unit)
{
    if (std::isnan(figure) || std::isnan(reference) || reference == 0) {
        std::printf("figure  %-44s not measured\n", what);
        return;
    }
    std::printf("figure  %-44s %10.3f %-4s reference %10.3f %-4s ratio %7.3f\n", what, figure, unit,
                reference, unit, figure / reference);
}

inline void PrintNote(const char* text)
{
    std::printf("note    %s\n", text);
}

}  // namespace Bench
