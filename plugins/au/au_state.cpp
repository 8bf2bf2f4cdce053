// An AUInstance's settings: the unit's full state dictionary as a binary property list in
// Base64.
#include "core/base64.h"
#include "plugins/au/au_instance.h"
#include "ui/main_thread.h"

namespace lm {

std::string AUInstance::getState() {
  PropertyList state;
  // Both reads run on the main thread, where the unit's state calls belong; fullState is used only
  // when fullStateForDocument gives none.
  runOnUi([&] {
    state = unit_->fullStateForDocument();
    if (!state) state = unit_->fullState();
  });
  const std::vector<uint8_t> bytes = state.toBinary();
  // No state, or one that cannot be written as binary, gives the empty string.
  return bytes.empty() ? std::string() : base64Encode(bytes.data(), bytes.size());
}

bool AUInstance::setState(const std::string& text, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!base64Decode(text, bytes)) {
    error = "Settings are not valid base64";
    return false;
  }
  const PropertyList state = PropertyList::fromBytes(bytes);
  // Only a dictionary is passed on; bytes that parse as neither form, or a valid list of another
  // kind, are refused.
  if (!state.isDictionary()) {
    error = "Settings are not an Audio Unit state";
    return false;
  }
  runOnUi([&] { unit_->setFullStateForDocument(state); });
  return true;
}

}  // namespace lm
