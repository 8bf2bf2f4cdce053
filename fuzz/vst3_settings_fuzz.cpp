// The VST 3 settings blob. The input, read both as the settings text itself and as the bytes of
// a blob (Base64-encoded first, so the fuzzer steers the binary layout directly), must decode
// exactly as a reference parser written here decides: the same message on refusal, the same
// two states on success. The states cut from the input encode to a text that decodes to them.
#include <string>
#include <vector>

#include "core/base64.h"
#include "fuzz/blob_input.h"
#include "fuzz/fuzz_check.h"
#include "plugins/vst3/vst3_settings_blob.h"

namespace lm {
namespace {

using Bytes = std::vector<uint8_t>;

struct ReferenceSettings {
  std::string error;
  Bytes component, controller;
};

uint64_t le32(const Bytes& bytes, uint64_t at) {
  return uint64_t(bytes[at]) | uint64_t(bytes[at + 1]) << 8 | uint64_t(bytes[at + 2]) << 16 |
         uint64_t(bytes[at + 3]) << 24;
}

// Reference: "LMV3", a sized component state, a sized controller state, anything after it.
ReferenceSettings referenceDecode(const std::string& text) {
  ReferenceSettings settings;
  Bytes blob;
  if (!base64Decode(text, blob) || blob.size() < 12 || std::string(blob.begin(), blob.begin() + 4) != "LMV3") {
    settings.error = "Settings are not a VST3 state";
    return settings;
  }
  const uint64_t componentSize = le32(blob, 4);
  if (8 + componentSize + 4 > blob.size()) {
    settings.error = "Settings are truncated";
    return settings;
  }
  const uint64_t controllerAt = 8 + componentSize + 4;
  const uint64_t controllerSize = le32(blob, 8 + componentSize);
  if (controllerAt + controllerSize > blob.size()) {
    settings.error = "Settings are truncated";
    return settings;
  }
  settings.component.assign(blob.begin() + 8, blob.begin() + ptrdiff_t(8 + componentSize));
  settings.controller.assign(blob.begin() + ptrdiff_t(controllerAt),
                             blob.begin() + ptrdiff_t(controllerAt + controllerSize));
  return settings;
}

void checkDecoding(const std::string& text) {
  const ReferenceSettings expected = referenceDecode(text);
  Vst3SettingsBlob blob;
  std::string error;
  const bool decoded = decodeVst3Settings(text, blob, error);
  LM_FUZZ_CHECK(decoded == expected.error.empty());
  if (!decoded) {
    LM_FUZZ_CHECK(error == expected.error);
    return;
  }
  LM_FUZZ_CHECK(blob.componentOffset + blob.componentSize <= blob.bytes.size());
  LM_FUZZ_CHECK(blob.controllerOffset + blob.controllerSize <= blob.bytes.size());
  LM_FUZZ_CHECK(Bytes(blob.component(), blob.component() + blob.componentSize) == expected.component);
  LM_FUZZ_CHECK(Bytes(blob.controller(), blob.controller() + blob.controllerSize) == expected.controller);
}

// The input split in two as the component and the controller state.
void checkRoundTrip(const InputParts& parts) {
  const std::string text = encodeVst3Settings(parts.first, parts.firstSize, parts.second, parts.secondSize);
  Vst3SettingsBlob blob;
  std::string error;
  LM_FUZZ_CHECK(decodeVst3Settings(text, blob, error));
  LM_FUZZ_CHECK(Bytes(blob.component(), blob.component() + blob.componentSize) ==
                Bytes(parts.first, parts.first + parts.firstSize));
  LM_FUZZ_CHECK(Bytes(blob.controller(), blob.controller() + blob.controllerSize) ==
                Bytes(parts.second, parts.second + parts.secondSize));
}

}  // namespace
}  // namespace lm

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lm::checkBlobInput(data, size, lm::checkDecoding, lm::checkRoundTrip);
  return 0;
}
