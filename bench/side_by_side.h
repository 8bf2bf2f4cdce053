#pragma once
// Rounds of a measured path and its baseline timed one right after the other. This machine's
// speed drifts by up to a factor of two within seconds, so only rounds made side by side can
// be compared: the figures are both medians and the median of the rounds' ratios.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lm::bench {

class SideBySide {
 public:
  void addRound(double measured, double baseline) {
    measured_.push_back(measured);
    baseline_.push_back(baseline);
    ratios_.push_back(measured / baseline);
  }

  void report(benchmark::State& state, const std::string& measuredName, const std::string& baselineName,
              const std::string& ratioName = "ratio") const {
    state.counters[measuredName] = median(measured_);
    state.counters[baselineName] = median(baseline_);
    state.counters[ratioName] = median(ratios_);
  }

 private:
  static double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }

  std::vector<double> measured_, baseline_, ratios_;
};

}  // namespace lm::bench
