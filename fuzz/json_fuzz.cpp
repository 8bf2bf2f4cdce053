// The JSON codec. Whatever the parser accepts is written as valid UTF-8 (by a reference check
// written here), that text parses back to a value that kept everything JSON text can carry,
// and it writes the same text again. A value built straight from the input (its bytes as a
// key and a string, its first 8 bytes as a double) goes through the same round trip.
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/json.h"
#include "fuzz/fuzz_check.h"

namespace lm {
namespace {

// Reference: well-formed UTF-8 as RFC 3629 defines it, by the table of its byte ranges.
bool isValidUtf8(std::string_view text) {
  size_t i = 0;
  auto in = [&](size_t at, unsigned low, unsigned high) {
    return at < text.size() && uint8_t(text[at]) >= low && uint8_t(text[at]) <= high;
  };
  while (i < text.size()) {
    const uint8_t b = uint8_t(text[i]);
    size_t length = 0;
    if (b <= 0x7F) length = 1;
    else if (b >= 0xC2 && b <= 0xDF) length = in(i + 1, 0x80, 0xBF) ? 2 : 0;
    else if (b == 0xE0) length = in(i + 1, 0xA0, 0xBF) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
    else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) length = in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
    else if (b == 0xED) length = in(i + 1, 0x80, 0x9F) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
    else if (b == 0xF0) length = in(i + 1, 0x90, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
    else if (b >= 0xF1 && b <= 0xF3) length = in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
    else if (b == 0xF4) length = in(i + 1, 0x80, 0x8F) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Text that was valid UTF-8 comes back unchanged; any other comes back valid.
bool textSurvives(const std::string& before, const std::string& after) {
  return isValidUtf8(before) ? after == before : isValidUtf8(after);
}

// Whether `after`, parsed from the text of `before`, kept what JSON text can carry: every
// number exactly (a NaN or infinity becomes null; -0 may become 0), every valid string and key
// unchanged. Keys that were not valid UTF-8 may merge once replaced, so such an object only has
// to stay an object of no more members.
bool survives(const Json& before, const Json& after) {
  switch (before.kind) {
    case Json::Null: return after.kind == Json::Null;
    case Json::Bool: return after.kind == Json::Bool && after.boolVal == before.boolVal;
    case Json::Number:
      if (!std::isfinite(before.numVal)) return after.kind == Json::Null;
      return after.kind == Json::Number && after.numVal == before.numVal;
    case Json::String: return after.kind == Json::String && textSurvives(before.strVal, after.strVal);
    case Json::Array: {
      if (after.kind != Json::Array || after.arr->size() != before.arr->size()) return false;
      for (size_t i = 0; i < before.arr->size(); ++i) {
        if (!survives((*before.arr)[i], (*after.arr)[i])) return false;
      }
      return true;
    }
    case Json::Object: {
      if (after.kind != Json::Object) return false;
      bool keysValid = true;
      for (const auto& [key, member] : *before.obj) keysValid = keysValid && isValidUtf8(key);
      if (!keysValid) return after.obj->size() <= before.obj->size();
      if (after.obj->size() != before.obj->size()) return false;
      for (const auto& [key, member] : *before.obj) {
        if (!after.has(key) || !survives(member, after[key])) return false;
      }
      return true;
    }
  }
  return false;
}

void checkRoundTrip(const Json& value) {
  const std::string text = value.dump();
  LM_FUZZ_CHECK(isValidUtf8(text));
  std::string err;
  const Json back = Json::parse(text, err);
  LM_FUZZ_CHECK(err.empty());
  LM_FUZZ_CHECK(survives(value, back));
  LM_FUZZ_CHECK(back.dump() == text);
}

}  // namespace
}  // namespace lm

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using lm::Json;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string err;
  const Json parsed = Json::parse(input, err);
  if (err.empty()) {
    lm::checkRoundTrip(parsed);
  } else {
    LM_FUZZ_CHECK(parsed.kind == Json::Null);
  }

  Json built = Json::makeArray();
  built.push(input);
  if (size >= sizeof(double)) {
    double number;
    std::memcpy(&number, data, sizeof number);
    built.push(number);
  }
  lm::checkRoundTrip(Json(Json::ObjectType{{input, built}}));
  return 0;
}
