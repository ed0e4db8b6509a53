// A console reporter that also keeps each benchmark's figures for the summary a
// benchmark prints after its runs (ratios, goals).
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // The fastest repetition (the least disturbed by other work on the machine)
    // or the median, by full name ("BM_X/handlers:1000") and by function ("BM_X").
    struct Figures {
        double ns = 0;
        std::map<std::string, double> counters;
    };

    bool Has(const std::string& name) const { return Find(name) != nullptr; }
    // Real time per iteration in ns (0 when the benchmark did not run).
    double Ns(const std::string& name) const {
        const Figures* f = Find(name);
        return f ? f->ns : 0;
    }
    double Ms(const std::string& name) const { return Ns(name) / 1e6; }
    double Counter(const std::string& name, const std::string& counter) const {
        const Figures* f = Find(name);
        if (!f) return 0;
        auto it = f->counters.find(counter);
        return it == f->counters.end() ? 0 : it->second;
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            Figures f;
            f.ns = r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
            for (const auto& [name, counter] : r.counters) f.counters[name] = counter.value;
            Keep(m_ByName, r.benchmark_name(), f);
            Keep(m_ByFunction, r.run_name.function_name, f);
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    static void Keep(std::map<std::string, Figures>& into, const std::string& name,
                     const Figures& f) {
        auto it = into.find(name);
        if (it == into.end() || f.ns < it->second.ns) into[name] = f;
    }
    const Figures* Find(const std::string& name) const {
        if (auto it = m_ByName.find(name); it != m_ByName.end()) return &it->second;
        if (auto it = m_ByFunction.find(name); it != m_ByFunction.end()) return &it->second;
        return nullptr;
    }

    std::map<std::string, Figures> m_ByName, m_ByFunction;
};

}  // namespace bench
