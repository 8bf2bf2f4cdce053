/*
 * Packs a plugin's component and controller states into one Base64 text and unpacks it again. Each
 * part is written as a little-endian 32-bit size followed by its bytes, after four magic bytes.
 * Decoding checks the magic and that each size fits, then records where the two states lie inside
 * the decoded bytes.
 */
#include "plugins/vst3/vst3_settings_blob.h"

#include <cstring>

#include "core/base64.h"
#include "core/byte_order.h"

namespace lm {
namespace {

constexpr char kMagic[4] = {'L', 'M', 'V', '3'};
constexpr size_t kHeaderBytes = 12;  // magic and both sizes

void appendPart(std::vector<uint8_t>& blob, const uint8_t* data, size_t size) {
  const auto size32 = uint32_t(size);
  uint8_t sizeBytes[4];
  storeLE32(sizeBytes, size32);
  blob.insert(blob.end(), sizeBytes, sizeBytes + 4);
  // An empty part writes only its size, so a null data pointer is never read.
  if (size32 > 0) blob.insert(blob.end(), data, data + size32);
}

}  // namespace

std::string encodeVst3Settings(const uint8_t* component, size_t componentSize, const uint8_t* controller,
                               size_t controllerSize) {
  std::vector<uint8_t> blob(std::begin(kMagic), std::end(kMagic));
  appendPart(blob, component, componentSize);
  appendPart(blob, controller, controllerSize);
  return base64Encode(blob.data(), blob.size());
}

bool decodeVst3Settings(const std::string& text, Vst3SettingsBlob& blob, std::string& error) {
  std::vector<uint8_t>& bytes = blob.bytes;
  if (!base64Decode(text, bytes) || bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kMagic, 4) != 0) {
    error = "Settings are not a VST3 state";
    return false;
  }
  // The component size sits right after the magic, at offset 4.
  const size_t componentSize = loadLE32(bytes.data() + 4);
  // This check also guarantees that the controller's size field, ending at 12 + componentSize, is
  // inside the bytes.
  if (bytes.size() < componentSize + kHeaderBytes) {
    error = "Settings are truncated";
    return false;
  }
  // For a 100-byte component, the controller size is read at 108.
  const size_t controllerSize = loadLE32(bytes.data() + 8 + componentSize);
  if (bytes.size() < componentSize + controllerSize + kHeaderBytes) {
    error = "Settings are truncated";
    return false;
  }
  blob.componentOffset = 8;
  blob.componentSize = componentSize;
  // Continuing the example, the controller state starts at 112, and a 20-byte controller needs at
  // least 132 bytes.
  blob.controllerOffset = kHeaderBytes + componentSize;
  blob.controllerSize = controllerSize;
  return true;
}

}  // namespace lm
