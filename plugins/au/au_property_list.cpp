/*
 * Moves, parses, copies and writes out the one libplist node a PropertyList owns; every node
 * handed out here goes straight into a new PropertyList, which frees it with plist_free when it is
 * replaced or destroyed.
 */
#include "plugins/au/au_property_list.h"

#include <limits>

namespace lm {

PropertyList& PropertyList::operator=(PropertyList&& other) noexcept {
  if (this != &other) {
    // The old node is freed before the other's is taken, and the source is cleared so that its
    // destructor frees nothing.
    plist_free(node_);
    node_ = other.node_;
    other.node_ = nullptr;
  }
  return *this;
}

PropertyList PropertyList::fromBytes(const std::vector<uint8_t>& bytes) {
  // Empty input, or more bytes than the uint32_t length libplist takes, gives none without
  // parsing.
  if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return {};
  // Starting null means a parse that sets nothing yields none.
  plist_t node = nullptr;
  plist_from_memory(reinterpret_cast<const char*>(bytes.data()), uint32_t(bytes.size()), &node);
  return PropertyList(node);
}

PropertyList PropertyList::copy() const { return PropertyList(node_ ? plist_copy(node_) : nullptr); }

std::vector<uint8_t> PropertyList::toBinary() const {
  if (!node_) return {};
  char* data = nullptr;
  uint32_t size = 0;
  plist_to_bin(node_, &data, &size);
  // A null buffer gives an empty vector, since size is read only when data is set.
  std::vector<uint8_t> bytes(data, data + (data ? size : 0));
  plist_to_bin_free(data);
  return bytes;
}

}  // namespace lm
