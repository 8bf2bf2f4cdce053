// A full plugin scan as the application runs it: the real executable in `scan` mode over the
// installed modules, each module without a module-info file loaded in a child of its own.
// The executable's own vst3 folder (the build's test plugins) is part of what it scans.

#include <benchmark/benchmark.h>

#include <string>

#include "core/json.h"
#include "core/child_process.h"

namespace {

void BM_FullScan(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    std::string err;
    if (!lm::runProgram(LM_HOST_BINARY, {"scan"}, 600000, out, err)) {
      state.SkipWithError(err.c_str());
      return;
    }
  }
  std::string parseError;
  lm::Json result = lm::Json::parse(out, parseError);
  state.counters["plugins"] = double(result["plugins"].array().size());
  state.counters["failed"] = double(result["failed"].array().size());
}
BENCHMARK(BM_FullScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
