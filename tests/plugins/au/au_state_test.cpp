// An Audio Unit's settings: its full state dictionary as a binary property list in Base64.
#include <gtest/gtest.h>

#include "core/base64.h"
#include "tests/plugins/au/fake_au_platform.h"

namespace lm::test {
namespace {

// Builds a one-entry dictionary such as {gain: 7}, so that two states can be told apart by their
// values.
PropertyList dictionary(const char* key, uint64_t value) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, key, plist_new_uint(value));
  return PropertyList(dict);
}

// Renders a property list as XML text so that two lists can be compared as strings; the buffer
// from plist_to_xml is copied before plist_to_xml_free releases it.
std::string xml(const PropertyList& list) {
  char* text = nullptr;
  uint32_t size = 0;
  plist_to_xml(list.node(), &text, &size);
  std::string result(text, size);
  plist_to_xml_free(text);
  return result;
}

std::string base64(const std::string& bytes) {
  return base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The instance is created while the fixture is built, after the base class has registered the
// unit, so each test starts with an instance of that unit.
class AUState : public FakeUnitTest {
 protected:
  std::unique_ptr<AUInstance> instance = createFakeInstance(platform, kFakeUnitId);
};

// The document state and the full state hold different values, so the test shows which one is
// saved; the text must decode to a binary property list, and restoring it into a unit on a second
// platform must take one setState and reproduce the document state.
TEST_F(AUState, TheDocumentStateTravelsAsABinaryPropertyListAndIsRestoredAsIt) {
  unit.stateForDocument = dictionary("gain", 7);
  unit.state = dictionary("gain", 1);
  const std::string text = instance->getState();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(base64Decode(text, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "bplist00");

  FakeAUPlatform other;
  FakeUnitModel& restored = other.add(kFakeUnitId);
  std::unique_ptr<AUInstance> second = createFakeInstance(other, kFakeUnitId);
  std::string error;
  ASSERT_TRUE(second->setState(text, error)) << error;
  EXPECT_EQ(restored.log, std::vector<std::string>{"setState"});
  EXPECT_EQ(xml(restored.stateForDocument), xml(unit.stateForDocument));
}

// With no document state set, getState falls back to the full state.
TEST_F(AUState, WithoutADocumentStateTheFullStateIsSaved) {
  unit.state = dictionary("preset", 3);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(base64Decode(instance->getState(), bytes));
  EXPECT_EQ(xml(PropertyList::fromBytes(bytes)), xml(unit.state));
}

// With neither state set, getState gives an empty string.
TEST_F(AUState, AUnitWithoutStateSavesNothing) { EXPECT_EQ(instance->getState(), ""); }

// Settings must be Base64 that decodes to a property-list dictionary, binary or XML; each refused
// case must give its own error and leave the unit untouched, while the accepted one must log
// exactly one setState.
TEST_F(AUState, OnlyBase64OfAPropertyListDictionaryIsAccepted) {
  const std::string xmlDictionary =
      R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>a</key><integer>1</integer></dict></plist>)";
  const std::string xmlArray = R"(<?xml version="1.0"?><plist version="1.0"><array><integer>1</integer></array></plist>)";
  const std::vector<uint8_t> binary = dictionary("gain", 7).toBinary();
  // Half of a valid binary list keeps its header but loses the rest.
  const std::string truncated(binary.begin(), binary.begin() + binary.size() / 2);
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"not Base64", "not base64!", "Settings are not valid base64"},
      {"nothing", "", "Settings are not an Audio Unit state"},
      {"plain text", base64("hello world"), "Settings are not an Audio Unit state"},
      {"a property list holding an array", base64(xmlArray), "Settings are not an Audio Unit state"},
      {"a binary property list cut short", base64(truncated), "Settings are not an Audio Unit state"},
      {"an XML property-list dictionary", base64(xmlDictionary), ""},
  };
  for (const Case& c : cases) {
    // Clearing the log for each case makes its size count only that case's calls.
    unit.log.clear();
    std::string error;
    EXPECT_EQ(instance->setState(c.text, error), c.error.empty()) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(unit.log.size(), c.error.empty() ? 1u : 0u) << c.what << ": the unit is only touched when accepted";
  }
}

}  // namespace
}  // namespace lm::test
