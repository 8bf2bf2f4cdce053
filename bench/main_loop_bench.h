#pragma once
// For benchmarks of plugins: as in the server, the main thread runs the event loop (a plugin's
// main-thread work lands there) while the benchmarks run on another thread; and the wall time
// of one piece of work.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "ui/main_thread.h"

namespace lm::bench {

[[noreturn]] inline void runBenchmarksBesideMainLoop(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::thread([] {
    benchmark::RunSpecifiedBenchmarks();
    std::fflush(nullptr);
    std::_Exit(0);
  }).detach();
  runMainLoop();
}

inline double millisecondsOf(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace lm::bench
