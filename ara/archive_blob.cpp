/*
 * Packs and unpacks the application's archive text: magic, id length, the id, then the plugin's
 * bytes, all as Base64.
 */
#include "ara/archive_blob.h"

#include <cstring>

#include "core/base64.h"

namespace lm {

namespace {
constexpr char kMagic[4] = {'L', 'M', 'A', 'R'};
}

std::string encodeArchiveBlob(const std::string& archiveId, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> blob(kMagic, kMagic + 4);
  const uint32_t size = uint32_t(archiveId.size());
  // Lowest byte first, so an id of length 5 writes 05 00 00 00.
  for (int shift = 0; shift < 32; shift += 8) blob.push_back(uint8_t(size >> shift));
  blob.insert(blob.end(), archiveId.begin(), archiveId.end());
  blob.insert(blob.end(), data.begin(), data.end());
  return base64Encode(blob.data(), blob.size());
}

bool decodeArchiveBlob(const std::string& text, std::string& archiveId, std::vector<uint8_t>& data) {
  std::vector<uint8_t> blob;
  if (!base64Decode(text, blob) || blob.size() < 8 || std::memcmp(blob.data(), kMagic, 4) != 0) return false;
  uint64_t size = 0;
  for (int i = 0; i < 4; ++i) size |= uint64_t(blob[4 + i]) << (8 * i);
  // Past the size check the blob has at least 8 bytes, so this cannot wrap, and an id length
  // beyond the end fails.
  if (blob.size() - 8 < size) return false;
  archiveId.assign(blob.begin() + 8, blob.begin() + 8 + ptrdiff_t(size));
  data.assign(blob.begin() + 8 + ptrdiff_t(size), blob.end());
  return true;
}

}  // namespace lm
