// Settings blobs and the track name, through the test module's classes.
#include <gtest/gtest.h>

#include <cstring>

#include "core/base64.h"
#include "tests/plugins/vst3_test_support.h"

namespace lm::test {
namespace {

using namespace lmtest;

// Block length for every prepare and process call in these tests.
constexpr uint32_t kFrames = 128;

// `setState` takes Base64 text, the same form `getState` returns.
std::string encoded(const std::vector<uint8_t>& bytes) { return base64Encode(bytes.data(), bytes.size()); }

// "LMV3", the two size fields as given, the component bytes and zeroed controller bytes.
std::vector<uint8_t> blob(uint32_t componentSize, const std::vector<uint8_t>& component, uint32_t controllerSize,
                          size_t controllerBytes) {
  // The header is 12 bytes: the 4-byte magic and two 4-byte sizes, copied in host byte order. For
  // example, blob(16, 16 zero bytes, 0, 0) is 28 bytes, with the controller size at offset 24. The
  // sizes may disagree with the bytes actually present.
  std::vector<uint8_t> bytes(12 + component.size() + controllerBytes, 0);
  std::memcpy(bytes.data(), "LMV3", 4);
  std::memcpy(bytes.data() + 4, &componentSize, 4);
  std::copy(component.begin(), component.end(), bytes.begin() + 8);
  std::memcpy(bytes.data() + 8 + component.size(), &controllerSize, 4);
  return bytes;
}

// A failed prepare fails the test, but the instance is still returned.
std::unique_ptr<Vst3Instance> preparedTestPlugin(const std::string& classId) {
  auto instance = loadTestPlugin(classId);
  std::string error;
  EXPECT_TRUE(instance->prepare(48000, kFrames, 2, 2, error)) << error;
  return instance;
}

TEST(Vst3State, AChangedGainIsRestoredAndHeard) {
  auto original = preparedTestPlugin(kGainClassId);
  original->performEdit(kGainParam, 0.25);
  original->performEdit(kLatencyParam, 0.1);
  Planes first = Planes::testSignal(2, kFrames);
  original->process(first.data(), kFrames, 0);

  auto restored = preparedTestPlugin(kGainClassId);
  std::string error;
  ASSERT_TRUE(restored->setState(original->getState(), error)) << error;
  // The latency edit of 0.1 comes back as 100 samples through the restored state alone.
  EXPECT_EQ(restored->latencySamples(), 100u);

  // A constant input shows the gain once the 100-sample delay has filled.
  Planes planes(2, kFrames);
  for (uint32_t c = 0; c < 2; ++c) std::fill(planes[c].begin(), planes[c].end(), 0.8f);
  restored->process(planes.data(), kFrames, 0);
  // Samples 0 to 99 are the delay's initial silence. Sample 100 is the first input, 0.8 times the
  // restored gain of 0.25.
  EXPECT_FLOAT_EQ(planes[0][99], 0.0f);
  EXPECT_FLOAT_EQ(planes[0][100], 0.2f);
  EXPECT_FLOAT_EQ(planes[1][kFrames - 1], 0.2f);
}

TEST(Vst3State, APluginWithoutControllerSavesAnEmptyControllerPart) {
  auto instance = preparedTestPlugin(kNoControllerClassId);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(base64Decode(instance->getState(), bytes));
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "LMV3");
  // `sizeAt` reads the 4-byte size at the given offset. Here the controller size sits right after
  // the 16 component bytes, at offset 24, for a 28-byte blob.
  uint32_t componentSize = sizeAt(bytes, 4);
  EXPECT_EQ(componentSize, 16u);  // gain and latency as doubles
  EXPECT_EQ(sizeAt(bytes, 8 + componentSize), 0u);
  EXPECT_EQ(bytes.size(), 12u + componentSize);
  std::string error;
  EXPECT_TRUE(instance->setState(encoded(bytes), error)) << error;
}

TEST(Vst3State, BadBlobsAreRefusedWithTheReason) {
  std::vector<uint8_t> gainState(16, 0);
  struct Case {
    const char* what;
    std::string text;
    const char* error;
  };
  // Eleven bytes fall one short of the header. A component size of 17 claims one byte more than
  // the 16 present. A controller size of 9 claims one more than the 8 present. A size of
  // 0xFFFFFFFF added to its offset must still read as truncated.
  const Case cases[] = {
      {"not Base64", "LMV3 state", "Settings are not a VST3 state"},
      {"too short", encoded({'L', 'M', 'V', '3', 0, 0, 0, 0, 0, 0, 0}), "Settings are not a VST3 state"},
      {"wrong magic", encoded({'L', 'M', 'V', '4', 0, 0, 0, 0, 0, 0, 0, 0}), "Settings are not a VST3 state"},
      {"component size past the end", encoded(blob(17, gainState, 0, 0)), "Settings are truncated"},
      {"controller size past the end", encoded(blob(16, gainState, 9, 8)), "Settings are truncated"},
      {"component size near 4 GiB", encoded(blob(0xFFFFFFFF, gainState, 0, 0)), "Settings are truncated"},
  };
  auto instance = preparedTestPlugin(kGainClassId);
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(instance->setState(c.text, error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST(Vst3State, EmptyPartsAndTrailingBytesAreAccepted) {
  auto instance = preparedTestPlugin(kGainClassId);
  std::string error;
  EXPECT_TRUE(instance->setState(encoded(blob(0, {}, 0, 0)), error)) << error;
  // The byte after both declared parts is ignored, not refused.
  std::vector<uint8_t> withTail = blob(16, std::vector<uint8_t>(16, 0), 0, 0);
  withTail.push_back(42);
  EXPECT_TRUE(instance->setState(encoded(withTail), error)) << error;
}

TEST(Vst3TrackName, ReachesTheControllerCountedInUtf16Units) {
  auto instance = preparedTestPlugin(kGainClassId);
  // "Bass " is five UTF-16 units and the musical symbol is a surrogate pair, giving 7.
  instance->setTrackName("Bass \xF0\x9D\x84\x9E");  // U+1D11E, two UTF-16 units
  ControllerReport report;
  ASSERT_TRUE(controllerReport(*instance, report));
  EXPECT_EQ(report.trackName, u"Bass \U0001D11E");
  EXPECT_EQ(report.trackNameLength, 7);

  // 0xC3 starts a two-byte sequence, but a space follows, so only that byte becomes U+FFFD and "
  // 1" is kept.
  instance->setTrackName("Voc\xC3 1");  // a stray lead byte
  ASSERT_TRUE(controllerReport(*instance, report));
  EXPECT_EQ(report.trackName, u"Voc\uFFFD 1");
}

TEST(Vst3TrackName, IsIgnoredByPluginsWithoutChannelContext) {
  auto instance = preparedTestPlugin(kSingleComponentClassId);
  instance->setTrackName("Drums");
  // No controller report can be read here, so the test only checks that saving still works.
  EXPECT_FALSE(instance->getState().empty());
}

}  // namespace
}  // namespace lm::test
