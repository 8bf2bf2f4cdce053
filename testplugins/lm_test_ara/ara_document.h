#pragma once
// The ARA side of the test plug-in. Its playback renderer plays each playback region's audio
// source times a gain that the document keeps in its archive (kAraDefaultGain unless set).
// The archive: "LMTG", the gain (float), then for each audio source the line
// "source <name> <persistent id>" followed by one line "edit <persistent id>" per modification.
//
// Test hooks, read from the document's name when a fresh document ends its first edit (a
// restored archive wins over them):
//   "gain=<number>"  sets the gain;
//   "latency=<n>"    delays the rendered audio by n samples and reports that latency;
//   "requestPlay"    makes the plug-in ask its host to start playback, then to seek to 1 s,
//                    then to stop, one request per model update;
//   "requestSeek"    makes the plug-in ask its host to seek to -1 s, then to 1 s, one request
//                    per model update;
//   "changeEachUpdate" notifies a change of the document's data at every model update.
// The factory's lowest API generation is LM_TEST_ARA_LOWEST_GENERATION when set.
// Sources whose samples merit 64 bits are read as doubles.
// Every audio source reports analysis started, updated (0.5) and completed, one step per model
// update, once its samples can be read.

#include <vector>

#include "ARA_Library/PlugIn/ARAPlug.h"

namespace lmtest {

// The plug-in's ARA factory (one per module).
const ARA::ARAFactory* testAraFactory();

// The latency the document's name asks for (0 without the hook or a document).
int testAraLatency(const ARA::PlugIn::DocumentController* controller);

class TestPlaybackRenderer : public ARA::PlugIn::PlaybackRenderer {
 public:
  using PlaybackRenderer::PlaybackRenderer;
  // [audio thread] out[0..frames) = the sum of the assigned regions at timeline samples
  // position.., each its source's samples times the document's gain.
  void render(float* out, int frames, long long position, double sampleRate);

 private:
  // out[0..frames) += the source's samples from sourceStart times gain, read as Sample.
  template <typename Sample>
  void add(ARA::PlugIn::AudioSource* source, long long sourceStart, float* out, long long frames, float gain,
           std::vector<Sample>& read);

  std::vector<float> read_;
  std::vector<double> read64_;
};

}  // namespace lmtest
