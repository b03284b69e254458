// A console reporter that keeps each benchmark's time per iteration, by the
// run's name, for the ratios a benchmark program prints once all have run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> m_mapTime;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) m_mapTime[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};
