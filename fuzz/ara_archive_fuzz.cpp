// The ARA archive blob. The input, read both as the archive text itself and as the bytes of a
// blob (Base64-encoded first, so the fuzzer steers the binary layout directly), must decode
// exactly as a reference parser written here decides; an id and data cut from the input encode
// to a text that decodes to them.
#include <string>
#include <vector>

#include "ara/archive_blob.h"
#include "core/base64.h"
#include "fuzz/blob_input.h"
#include "fuzz/fuzz_check.h"

namespace lm {
namespace {

using Bytes = std::vector<uint8_t>;

struct ReferenceArchive {
  bool decodes = false;
  std::string archiveId;
  Bytes data;
};

// Reference: "LMAR", the id's length, the id, and the rest as the plugin's data.
ReferenceArchive referenceDecode(const std::string& text) {
  ReferenceArchive archive;
  Bytes blob;
  if (!base64Decode(text, blob) || blob.size() < 8 || std::string(blob.begin(), blob.begin() + 4) != "LMAR") {
    return archive;
  }
  const uint64_t idSize = uint64_t(blob[4]) | uint64_t(blob[5]) << 8 | uint64_t(blob[6]) << 16 |
                          uint64_t(blob[7]) << 24;
  if (8 + idSize > blob.size()) return archive;
  archive.decodes = true;
  archive.archiveId.assign(blob.begin() + 8, blob.begin() + ptrdiff_t(8 + idSize));
  archive.data.assign(blob.begin() + ptrdiff_t(8 + idSize), blob.end());
  return archive;
}

void checkDecoding(const std::string& text) {
  const ReferenceArchive expected = referenceDecode(text);
  std::string archiveId;
  Bytes data;
  LM_FUZZ_CHECK(decodeArchiveBlob(text, archiveId, data) == expected.decodes);
  if (!expected.decodes) return;
  LM_FUZZ_CHECK(archiveId == expected.archiveId);
  LM_FUZZ_CHECK(data == expected.data);
}

// The input split in two as the id and the data.
void checkRoundTrip(const InputParts& parts) {
  const std::string archiveId(reinterpret_cast<const char*>(parts.first), parts.firstSize);
  const Bytes archiveData(parts.second, parts.second + parts.secondSize);
  std::string decodedId;
  Bytes decodedData;
  LM_FUZZ_CHECK(decodeArchiveBlob(encodeArchiveBlob(archiveId, archiveData), decodedId, decodedData));
  LM_FUZZ_CHECK(decodedId == archiveId && decodedData == archiveData);
}

}  // namespace
}  // namespace lm

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lm::checkBlobInput(data, size, lm::checkDecoding, lm::checkRoundTrip);
  return 0;
}
