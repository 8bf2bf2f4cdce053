#include "core/json.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "core/utf8.h"

namespace lm {

const Json kNull;
const Json::ArrayType kEmptyArray;

namespace {

constexpr int kMaxDepth = 64;

// Numbers are read in the "C" locale whatever a loaded plugin may have done to the global one.
double strtodC(const char* begin, char** end) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return strtod_l(begin, end, cLocale);
}

bool isHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Recursive descent straight over the input bytes; values are built in place in the result.
// Every step returns false after the first failure, so only that failure is recorded.
class Parser {
 public:
  explicit Parser(const std::string& text) : text(text) {}

  bool document(Json& out) {
    if (!value(out, 0)) return false;
    ws();
    if (pos < text.size()) {
      error = "trailing characters";
      return false;
    }
    return true;
  }

  const std::string& message() const { return error; }

 private:
  const std::string& text;
  size_t pos = 0;
  std::string error;

  bool atEnd() const { return pos >= text.size(); }
  char peek() const { return text[pos]; }

  bool fail(const char* what) {
    error = std::string(what) + " at " + std::to_string(pos);
    return false;
  }

  void ws() {
    while (!atEnd()) {
      char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos;
    }
  }

  bool value(Json& out, int depth) {
    if (depth > kMaxDepth) return fail("nested too deep");
    ws();
    if (atEnd()) return fail("unexpected end");
    switch (peek()) {
      case '"':
        out.kind = Json::String;
        return string(out.strVal);
      case '[':
        return array(out, depth);
      case '{':
        return object(out, depth);
      case 't':
      case 'f':
      case 'n':
        return lit(out);
      default:
        return number(out);
    }
  }

  // Skips whitespace and consumes c when it comes next.
  bool consume(char c) {
    ws();
    if (atEnd() || peek() != c) return false;
    ++pos;
    return true;
  }

  // After a container element: a ',' means more follow, the closing byte ends the container.
  bool next(char close, const char* expected, bool& more) {
    more = consume(',');
    if (more || consume(close)) return true;
    return fail(expected);
  }

  bool array(Json& out, int depth) {
    out = Json::makeArray();
    ++pos;
    if (consume(']')) return true;
    for (bool more = true; more;) {
      if (!value(out.arr->emplace_back(), depth + 1)) return false;
      if (!next(']', "expected ',' or ']'", more)) return false;
    }
    return true;
  }

  bool object(Json& out, int depth) {
    out = Json(Json::ObjectType{});
    ++pos;
    if (consume('}')) return true;
    for (bool more = true; more;) {
      ws();
      if (atEnd()) return fail("expected key");
      std::string key;
      if (!string(key)) return false;
      ws();
      if (atEnd()) return fail("expected ':'");
      if (text[pos++] != ':') return fail("expected ':'");
      Json& member = (*out.obj)[std::move(key)];
      member = Json();  // a repeated key: the last one wins
      if (!value(member, depth + 1)) return false;
      if (!next('}', "expected ',' or '}'", more)) return false;
    }
    return true;
  }

  bool lit(Json& out) {
    static constexpr std::string_view kTrue = "true", kFalse = "false", kNullText = "null";
    std::string_view rest = std::string_view(text).substr(pos);
    if (rest.starts_with(kTrue)) {
      out = Json(true);
      pos += kTrue.size();
    } else if (rest.starts_with(kFalse)) {
      out = Json(false);
      pos += kFalse.size();
    } else if (rest.starts_with(kNullText)) {
      out = Json();
      pos += kNullText.size();
    } else {
      return fail("bad literal");
    }
    return true;
  }

  bool number(Json& out) {
    // strtod would skip form feed and vertical tab, which are not JSON whitespace.
    char c = peek();
    if (c == '\f' || c == '\v') return fail("unexpected character");
    const char* begin = text.c_str() + pos;
    char* end = nullptr;
    double v = strtodC(begin, &end);
    if (end == begin) return fail("unexpected character");
    out = Json(v);
    pos += size_t(end - begin);
    return true;
  }

  bool string(std::string& out) {
    if (atEnd() || peek() != '"') return fail("expected string");
    ++pos;
    for (;;) {
      size_t plain = text.find_first_of("\"\\", pos);
      if (plain == std::string::npos) {
        pos = text.size();
        return fail("unterminated string");
      }
      out.append(text, pos, plain - pos);
      pos = plain + 1;
      if (text[plain] == '"') return true;
      if (atEnd()) return fail("unterminated string");
      if (!escapeSequence(out)) return false;
    }
  }

  // pos is on the letter after a backslash.
  bool escapeSequence(std::string& out) {
    char letter = text[pos++];
    switch (letter) {
      case '"':
      case '/':
      case '\\': out += letter; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': return unicodeEscape(out);
      default: return fail("bad escape");
    }
  }

  // pos is on the first hex digit. A high surrogate pairs only with a following low one;
  // anything else is kept as a code point of its own so no following character is lost.
  bool unicodeEscape(std::string& out) {
    uint32_t cp = 0;
    if (!hex4(cp)) return false;
    if (isHighSurrogate(cp) && text.size() - pos >= 6 && text[pos] == '\\' && text[pos + 1] == 'u') {
      size_t partnerStart = pos;
      pos += 2;
      uint32_t low = 0;
      if (!hex4(low)) return false;
      if (isLowSurrogate(low)) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      } else {
        pos = partnerStart;
      }
    }
    appendUtf8(out, cp);
    return true;
  }

  bool hex4(uint32_t& out) {
    if (text.size() - pos < 4) return fail("short \\u escape");
    for (int i = 0; i < 4; ++i) {
      char c = text[pos++];
      uint32_t digit;
      if (c >= '0' && c <= '9') digit = uint32_t(c - '0');
      else if (c >= 'a' && c <= 'f') digit = uint32_t(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') digit = uint32_t(c - 'A' + 10);
      else return fail("bad hex digit");
      out = out << 4 | digit;
    }
    return true;
  }
};

// Text leaves as valid UTF-8: a malformed sequence, and a surrogate the parser kept from an
// unpaired \u escape, is written as U+FFFD; well-formed text is copied unchanged.
void escape(const std::string& text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t runStart = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      if (nextCodePoint(text, i) != kReplacementCharacter) continue;
      out.append(text, runStart, at - runStart);
      appendUtf8(out, kReplacementCharacter);
      runStart = i;
      continue;
    }
    ++i;
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, runStart, at - runStart);
    runStart = i;
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text, runStart, std::string::npos);
  out += '"';
}

// Whether escape keeps every byte of the text (U+FFFD itself included).
bool isWellFormed(const std::string& text) {
  static constexpr std::string_view kReplacementBytes = "\xef\xbf\xbd";
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    if (nextCodePoint(text, i) == kReplacementCharacter && text.compare(at, i - at, kReplacementBytes) != 0) {
      return false;
    }
  }
  return true;
}

// The text as escape writes it, before escaping: each malformed sequence replaced by U+FFFD.
std::string wellFormed(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    const char32_t code = nextCodePoint(text, i);
    if (code == kReplacementCharacter) {
      appendUtf8(out, code);
    } else {
      out.append(text, at, i - at);
    }
  }
  return out;
}

// Members in the byte-wise order of their keys as written. Replacing a malformed key's bytes
// can move it among the others or make it equal to another key; of keys written alike only
// the one last in the map is written, the member a reader that keeps the last of repeated
// names would take. Well-formed keys, the usual case, are written in map order as they are.
void writeObject(const Json::ObjectType& members, std::string& out) {
  bool first = true;
  const auto write = [&](const std::string& key, const Json& member) {
    if (!first) out += ',';
    first = false;
    escape(key, out);
    out += ':';
    member.dumpTo(out);
  };
  out += '{';
  if (std::all_of(members.begin(), members.end(), [](const auto& member) { return isWellFormed(member.first); })) {
    for (const auto& [key, member] : members) write(key, member);
  } else {
    std::vector<std::pair<std::string, const Json*>> written;
    written.reserve(members.size());
    for (const auto& [key, member] : members) written.emplace_back(wellFormed(key), &member);
    std::stable_sort(written.begin(), written.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < written.size(); ++i) {
      const bool writtenAlikeLater = i + 1 < written.size() && written[i + 1].first == written[i].first;
      if (!writtenAlikeLater) write(written[i].first, *written[i].second);
    }
  }
  out += '}';
}

// Integral values below 2^53 are exact as integers; everything else gets 17 significant digits.
void writeNumber(double v, std::string& out) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buffer[32];
  std::to_chars_result written;
  if (v == std::floor(v) && std::fabs(v) < 9007199254740992.0) {
    written = std::to_chars(buffer, buffer + sizeof buffer, int64_t(v));
  } else {
    written = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 17);
  }
  out.append(buffer, written.ptr);
}

}  // namespace

Json::Json(Json&& other) noexcept { *this = std::move(other); }

Json& Json::operator=(Json&& other) noexcept {
  if (this == &other) return *this;
  kind = other.kind;
  boolVal = other.boolVal;
  numVal = other.numVal;
  strVal = std::move(other.strVal);
  arr = std::move(other.arr);
  obj = std::move(other.obj);
  other.kind = Null;
  other.boolVal = false;
  other.numVal = 0;
  other.strVal.clear();
  return *this;
}

const Json& Json::operator[](const std::string& key) const {
  if (kind != Object) return kNull;
  auto it = obj->find(key);
  return it == obj->end() ? kNull : it->second;
}

const Json::ArrayType& Json::array() const { return kind == Array ? *arr : kEmptyArray; }

std::string Json::str(const std::string& def) const { return kind == String ? strVal : def; }

Json& Json::set(const std::string& key, Json value) {
  if (kind != Object) *this = Json(ObjectType{});
  (*obj)[key] = std::move(value);
  return *this;
}

Json& Json::push(Json value) {
  if (kind != Array) *this = makeArray();
  arr->push_back(std::move(value));
  return *this;
}

Json Json::parse(const std::string& text, std::string& err) {
  Parser parser(text);
  Json result;
  if (!parser.document(result)) {
    err = parser.message();
    return Json();
  }
  return result;
}

std::string Json::dump() const {
  std::string out;
  dumpTo(out);
  return out;
}

void Json::dumpTo(std::string& out) const {
  switch (kind) {
    case Null: out += "null"; break;
    case Bool: out += boolVal ? "true" : "false"; break;
    case Number: writeNumber(numVal, out); break;
    case String: escape(strVal, out); break;
    case Array: {
      out += '[';
      bool first = true;
      for (const Json& element : *arr) {
        if (!first) out += ',';
        first = false;
        element.dumpTo(out);
      }
      out += ']';
      break;
    }
    case Object: writeObject(*obj, out); break;
  }
}

}  // namespace lm
