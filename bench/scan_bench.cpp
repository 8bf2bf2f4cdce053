// A full plugin scan as the application runs it: the real executable in `scan` mode over the
// installed modules, each module without a module-info file loaded in a child of its own.
// The executable's own vst3 folder (the build's test plugins) is part of what it scans. The
// scan cache goes to a temporary folder, never the user's; a first scan runs without it.
//
// Side by side, round by round: a scan the cache serves against a first scan, a first scan
// with its children loading at once against one child at a time (LM_SCAN_JOBS=1), and, in this
// process, a first scan of the LV2 set (read from metadata, no children) against one of the
// VST 3 set (its modules loaded in children of the real executable).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "bench/main_loop_bench.h"
#include "bench/side_by_side.h"
#include "core/child_process.h"
#include "core/json.h"
#include "plugins/lv2/lv2_format.h"
#include "plugins/vst3/vst3_format.h"
#include "scan/module_scan.h"

namespace {

// XDG_CACHE_HOME is a fresh temporary folder from here to the end of the scope.
class TemporaryCacheHome {
 public:
  TemporaryCacheHome() {
    char pattern[] = "/tmp/lm-scan-bench-XXXXXX";
    folder_ = mkdtemp(pattern);
    setenv("XDG_CACHE_HOME", folder_.c_str(), 1);
  }
  ~TemporaryCacheHome() {
    unsetenv("XDG_CACHE_HOME");
    std::filesystem::remove_all(folder_);
  }

 private:
  std::string folder_;
};

// How one `scan` runs: with the scan cache or without, and LM_SCAN_JOBS ("" for the default).
struct ScanSettings {
  bool cache;
  const char* jobs;
};

// One `scan` as settings say; false with error set when it fails. out holds what it printed.
bool scan(const ScanSettings& settings, std::string& out, std::string& error) {
  setenv("LM_SCAN_CACHE", settings.cache ? "1" : "0", 1);
  if (*settings.jobs)
    setenv("LM_SCAN_JOBS", settings.jobs, 1);
  else
    unsetenv("LM_SCAN_JOBS");
  out.clear();
  return lm::runProgram(LM_HOST_BINARY, {"scan"}, 600000, out, error);
}

void countResult(benchmark::State& state, const std::string& out) {
  std::string parseError;
  lm::Json result = lm::Json::parse(out, parseError);
  state.counters["plugins"] = double(result["plugins"].array().size());
  state.counters["failed"] = double(result["failed"].array().size());
}

// Each round: a measured scan, then its baseline right after; the cache filled first.
void scanSideBySide(benchmark::State& state, const ScanSettings& measured, const ScanSettings& baseline,
                    const char* measuredName, const char* baselineName) {
  TemporaryCacheHome cacheHome;
  std::string out, error;
  if (!scan({true, ""}, out, error)) return state.SkipWithError(error.c_str());
  lm::bench::SideBySide rounds;
  for (auto _ : state) {
    bool ok = true;
    const double measuredMs = lm::bench::millisecondsOf([&] { ok = scan(measured, out, error); });
    const double baselineMs = lm::bench::millisecondsOf([&] { ok = ok && scan(baseline, out, error); });
    if (!ok) return state.SkipWithError(error.c_str());
    rounds.addRound(measuredMs, baselineMs);
  }
  countResult(state, out);
  rounds.report(state, measuredName, baselineName);
}

void BM_FirstScan(benchmark::State& state) {
  TemporaryCacheHome cacheHome;
  std::string out, error;
  for (auto _ : state)
    if (!scan({false, ""}, out, error)) return state.SkipWithError(error.c_str());
  countResult(state, out);
}
BENCHMARK(BM_FirstScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Target: a scan the cache serves takes 50 ms at most.
void BM_CachedScanAgainstFirstScan(benchmark::State& state) {
  scanSideBySide(state, {true, ""}, {false, ""}, "cached_ms", "first_ms");
}
BENCHMARK(BM_CachedScanAgainstFirstScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// Target: children at once (one per CPU this process may use, at most 4) take 0.6 of the time
// of one at a time, or less, on two cores.
void BM_ParallelAgainstSequentialFirstScan(benchmark::State& state) {
  scanSideBySide(state, {false, ""}, {false, "1"}, "parallel_ms", "sequential_ms");
}
BENCHMARK(BM_ParallelAgainstSequentialFirstScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// A module listed as the `scan` mode lists it in a child: by the real executable's `scan-module`.
lm::ChildListing listInHostChild(const lm::PluginFormat&, const std::string& module) {
  std::string out, error;
  if (!lm::runProgram(LM_HOST_BINARY, {"scan-module", module}, 60000, out, error)) return {{lm::kNull, error}};
  std::string parseError;
  lm::Json listed = lm::Json::parse(out, parseError);
  return {{listed, listed.isArray() ? "" : "unreadable scan result"}};
}

// One format's installed set scanned without a cache; how many plugins it listed.
size_t firstScanOf(const lm::PluginFormat& format) {
  lm::ScanContext context;
  context.runChild = listInHostChild;
  return lm::scanFormats({&format, 1}, context)["plugins"].array().size();
}

// Target: the LV2 set, read from metadata alone, takes less time than the VST 3 set's children.
void BM_Lv2AgainstVst3FirstScan(benchmark::State& state) {
  const lm::PluginFormat lv2 = lm::lv2Format(), vst3 = lm::vst3Format();
  lm::bench::SideBySide rounds;
  size_t lv2Plugins = 0, vst3Plugins = 0;
  for (auto _ : state)
    rounds.addRound(lm::bench::millisecondsOf([&] { lv2Plugins = firstScanOf(lv2); }),
                    lm::bench::millisecondsOf([&] { vst3Plugins = firstScanOf(vst3); }));
  state.counters["lv2_plugins"] = double(lv2Plugins);
  state.counters["vst3_plugins"] = double(vst3Plugins);
  rounds.report(state, "lv2_ms", "vst3_ms");
}
BENCHMARK(BM_Lv2AgainstVst3FirstScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
