#pragma once
// The archive text exchanged with the application: Base64 of "LMAR", the length of the
// document archive id (uint32 little-endian), the id's bytes, then the plugin's archive bytes
// exactly as it wrote them. [any thread]

#include <cstdint>
#include <string>
#include <vector>

namespace lm {

std::string encodeArchiveBlob(const std::string& archiveId, const std::vector<uint8_t>& data);

// False when the text is not Base64, is shorter than 8 bytes, lacks the magic or is cut short.
bool decodeArchiveBlob(const std::string& text, std::string& archiveId, std::vector<uint8_t>& data);

}  // namespace lm
