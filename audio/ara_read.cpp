/*
 * Reads a span of frames from one channel of a WAV file and writes it, with the file's channel
 * count, length and rate, as one JSON line for the `ara-read` mode.
 */
#include "audio/ara_read.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/wav_reader.h"
#include "core/json.h"
#include "core/output.h"

namespace lm {

int runAraReadMode(const char** argv) {
  redirectStdout();
  std::string error;
  std::unique_ptr<WavReader> reader = WavReader::open(argv[2], error);
  if (!reader) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  // atoi and atoll give 0 for text that is not a number, so such an argument reads channel 0 or
  // starts at frame 0.
  const uint32_t channel = uint32_t(std::atoi(argv[3]));
  const int64_t start = std::atoll(argv[4]);
  const int64_t count = std::atoll(argv[5]);
  // A negative count gives an empty buffer.
  std::vector<float> samples(count > 0 ? size_t(count) : 0);
  if (!reader->readChannel(channel, start, count, samples.data())) {
    std::fprintf(stderr, "read failed\n");
    return 3;
  }
  Json list = Json::makeArray();
  for (float sample : samples) list.push(double(sample));
  writeAllOut(Json{{"channels", reader->channels()},
                   {"frames", reader->frames()},
                   {"sampleRate", reader->sampleRate()},
                   {"samples", list}}
                  .dump() +
              "\n");
  return 0;
}

}  // namespace lm
