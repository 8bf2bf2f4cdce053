#pragma once
// The fuzz targets' one way to report a broken property: the failed condition on standard
// error, then abort(), which libFuzzer records as a crash and keeps the input that caused it.
// A target runs on libFuzzer's one thread.

#include <cstdio>
#include <cstdlib>

#define LM_FUZZ_CHECK(condition)                                                                     \
  do {                                                                                               \
    if (!(condition)) {                                                                              \
      std::fprintf(stderr, "%s:%d: property violated: %s\n", __FILE__, __LINE__, #condition);       \
      std::abort();                                                                                  \
    }                                                                                                \
  } while (0)
