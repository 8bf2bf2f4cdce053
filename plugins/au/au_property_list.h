#pragma once
// One owned property-list node (libplist): how an Audio Unit's full state dictionary crosses
// the platform seam, and how it is stored as a binary property list.

#include <plist/plist.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lm {

class PropertyList {
 public:
  PropertyList() = default;  // none
  explicit PropertyList(plist_t node) : node_(node) {}  // takes ownership
  PropertyList(PropertyList&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
  PropertyList& operator=(PropertyList&& other) noexcept;
  PropertyList(const PropertyList&) = delete;
  PropertyList& operator=(const PropertyList&) = delete;
  ~PropertyList() { plist_free(node_); }

  // A binary or XML property list; none when the bytes are neither.
  static PropertyList fromBytes(const std::vector<uint8_t>& bytes);
  // A deep copy (none stays none).
  PropertyList copy() const;

  explicit operator bool() const { return node_ != nullptr; }
  bool isDictionary() const { return node_ && plist_get_node_type(node_) == PLIST_DICT; }
  plist_t node() const { return node_; }
  // The binary form (bplist00); empty for none or when it cannot be written.
  std::vector<uint8_t> toBinary() const;

 private:
  plist_t node_ = nullptr;
};

}  // namespace lm
