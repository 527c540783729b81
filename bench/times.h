// The console report of a benchmark program, keeping each benchmark's time per iteration (the
// median where it runs repetitions), so that the program can print the ratio its target is
// set in.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

class TimesReporter : public benchmark::ConsoleReporter {
 public:
  TimesReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (single || run.aggregate_name == "median")
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }
  // "what / against: A / B unit = R (target: ...)", or nothing when either did not run.
  void PrintRatio(const std::string& what, const std::string& against, const char* label,
                  const char* unit, const char* target) const {
    const auto a = times_.find(what), b = times_.find(against);
    if (a == times_.end() || b == times_.end() || b->second <= 0) return;
    std::printf("%s: %.0f / %.0f %s = %.2f (target: %s)\n", label, a->second, b->second, unit,
                a->second / b->second, target);
  }

 private:
  std::map<std::string, double> times_;
};

// Runs the benchmarks with a TimesReporter and hands it to report at the end.
template <typename Report>
int RunWithTimes(int argc, char** argv, Report report) {
  benchmark::Initialize(&argc, argv);
  TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  report(reporter);
  return 0;
}

}  // namespace bench
