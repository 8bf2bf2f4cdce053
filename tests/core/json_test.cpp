/*
 * Tests the Json parser and writer, mostly by parsing text and comparing what `dump` writes back.
 * Parse failures report a byte offset and leave a Null value; success leaves the error string
 * alone. Parsing is lenient about numbers and keeps raw or surrogate bytes, and the writer always
 * emits well-formed UTF-8. Object keys are written in byte order, and copies of a value share its
 * array or object container. The helpers below fold the pass/fail checks into one call so each
 * case table stays a list of inputs and expectations.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lm {
namespace {

// Every failed parse must return a Null value; the message is returned for the caller to compare
// exactly.
std::string parseError(const std::string& text) {
  std::string err;
  Json value = Json::parse(text, err);
  EXPECT_EQ(value.kind, Json::Null) << text;
  return err;
}

// `err` starts empty and parse writes it only on failure, so an empty `err` means success.
Json parseOk(const std::string& text) {
  std::string err;
  Json value = Json::parse(text, err);
  EXPECT_EQ(err, "") << text;
  return value;
}

// Wraps `inner` in `levels` matching brackets, e.g. nested(2, "1") gives "[[1]]".
std::string nested(int levels, const std::string& inner) {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

// Offsets are byte indices into the input: "[1,]" fails at 3, the ']'. Only space, tab, CR and LF
// count as whitespace, so form feed and vertical tab are errors. Escape errors point one past the
// offending byte: the 'x' of "\x" is at 2 and is reported at 3, and the 'G' at 5 is reported at 6.
TEST(JsonParse, ReportsErrorsWithOffsets) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "unexpected end at 0"},
      {"  ", "unexpected end at 2"},
      {"[", "unexpected end at 1"},
      {"{} x", "trailing characters"},
      {"nullx", "trailing characters"},
      {"[1,]", "unexpected character at 3"},
      {"]", "unexpected character at 0"},
      {" \f1", "unexpected character at 1"},
      {"\v1", "unexpected character at 0"},
      {"[1 2", "expected ',' or ']' at 3"},
      {"[1", "expected ',' or ']' at 2"},
      {"{\"a\":1,}", "expected string at 7"},
      {"{1:2}", "expected string at 1"},
      {"{", "expected key at 1"},
      {"{\"a\":1, ", "expected key at 8"},
      {"{\"a\" 1}", "expected ':' at 6"},
      {"{\"a\"", "expected ':' at 4"},
      {"{\"a\":1", "expected ',' or '}' at 6"},
      {"{\"a\":1 ]", "expected ',' or '}' at 7"},
      {"tru", "bad literal at 0"},
      {"[fals]", "bad literal at 1"},
      {"nan", "bad literal at 0"},
      {"\"abc", "unterminated string at 4"},
      {"\"ab\\", "unterminated string at 4"},
      {"\"\\x\"", "bad escape at 3"},
      {"\"\\u12\"", "short \\u escape at 3"},
      {"\"\\u", "short \\u escape at 3"},
      {"\"\\u12G4\"", "bad hex digit at 6"},
      {"\"\\ud83d\\uZ000\"", "bad hex digit at 10"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(parseError(text), message) << text;
}

// At most 65 arrays may nest. Anything that would open a 66th level fails at that value's offset,
// whether it is a '[' or a number, and only after whitespace is skipped.
TEST(JsonParse, LimitsNesting) {
  EXPECT_EQ(parseOk(nested(64, "")).dump(), nested(64, ""));
  EXPECT_EQ(parseOk(nested(65, "")).dump(), nested(65, "")) << "the deepest container may be empty";
  EXPECT_EQ(parseError(nested(66, "")), "nested too deep at 65");
  EXPECT_EQ(parseError(nested(65, "1")), "nested too deep at 65");
  EXPECT_EQ(parseError(nested(64, "[ [")), "nested too deep at 66") << "after the whitespace";

  // Each `{"a":` is 5 bytes, so after 65 of them the '1' sits at offset 325 and is refused there.
  std::string objects;
  for (int i = 0; i < 65; ++i) objects += "{\"a\":";
  EXPECT_EQ(parseError(objects + "1"), "nested too deep at 325");
}

// Parsed, then written back.
TEST(JsonParse, ReadsValues) {
  const std::pair<std::string, std::string> cases[] = {
      {"  {}  ", "{}"},
      {" [ ] ", "[]"},
      {"\t[ 1 ,\r\n2 ]\n", "[1,2]"},
      {"{\"a\":1,\"a\":2}", "{\"a\":2}"},
      {"{\"b\":[true,false,null],\"a\":{}}", "{\"a\":{},\"b\":[true,false,null]}"},
      {"+5", "5"},
      {"0x10", "16"},
      {"007", "7"},
      {".5", "0.5"},
      {"5.", "5"},
      {"-1.5e3", "-1500"},
      {"-nan", "null"},
      {"infinity", "null"},
      {"1e999", "null"},
      {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\\"\\\\/\\u0008\\u000c\\n\\r\\t\""},
  };
  for (const auto& [text, written] : cases) EXPECT_EQ(parseOk(text).dump(), written) << text;

  // "-nan" is stored as a Number holding NaN; only writing it turns it into null.
  Json nan = parseOk("-nan");
  EXPECT_EQ(nan.kind, Json::Number);
  EXPECT_TRUE(std::isnan(nan.numVal));
}

// Escapes are decoded to UTF-8. A high and low surrogate pair combines into one 4-byte sequence,
// while a lone surrogate is kept as its 3-byte encoding. Raw bytes in the input, even invalid
// ones, pass through untouched.
TEST(JsonParse, DecodesUnicodeEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"\"\\u0041\"", "A"},
      {"\"\\u00e9\\u00E9\"", "\xc3\xa9\xc3\xa9"},
      {"\"\\u20ac\"", "\xe2\x82\xac"},
      {"\"\\ud83d\\ude00\"", "\xf0\x9f\x98\x80"},
      {"\"\\ud83d\"", "\xed\xa0\xbd"},
      {"\"\\ude00\"", "\xed\xb8\x80"},
      // A high surrogate without a low partner stands alone; the next escape is kept.
      {"\"\\ud83d\\u0041\"", "\xed\xa0\xbd" "A"},
      {"\"\\ud83d\\ud83d\\ude00\"", "\xed\xa0\xbd\xf0\x9f\x98\x80"},
      {"\"raw \x01\xff bytes\"", "raw \x01\xff bytes"},
  };
  // str("?") would return "?" if the value were not a string, so a wrong kind shows up as a
  // mismatch.
  for (const auto& [text, bytes] : cases) EXPECT_EQ(parseOk(text).str("?"), bytes) << text;

  EXPECT_EQ(parseOk("\"a\\u0000b\"").str(), std::string("a\0b", 3));
}

// parseOk depends on this: a successful parse never assigns to the error string.
TEST(JsonParse, LeavesErrorUntouchedOnSuccess) {
  std::string err = "earlier";
  Json value = Json::parse("{\"x\":[1]}", err);
  EXPECT_EQ(err, "earlier");
  EXPECT_EQ(value["x"].array().size(), 1u);
}

// Integral values print without an exponent, exact up to and beyond 2^53. Other values use 17
// significant digits, which read back as the same double (0.1 becomes 0.10000000000000001).
// Negative zero prints as "0", and NaN and the infinities as null.
TEST(JsonWrite, Numbers) {
  const std::pair<double, std::string> cases[] = {
      {3, "3"},
      {-3, "-3"},
      {2.5, "2.5"},
      {-0.0, "0"},
      {0.1, "0.10000000000000001"},
      {1e20, "1e+20"},
      {1e300, "1.0000000000000001e+300"},
      {1e-7, "9.9999999999999995e-08"},
      {9007199254740991.0, "9007199254740991"},
      {9007199254740992.0, "9007199254740992"},
      {-9007199254740992.0, "-9007199254740992"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [number, text] : cases) EXPECT_EQ(Json(number).dump(), text) << number;
  // The uint64_t constructor prints the integer in full.
  EXPECT_EQ(Json(uint64_t(1) << 40).dump(), "1099511627776");
}

TEST(JsonWrite, EscapesStrings) {
  const std::pair<std::string, std::string> cases[] = {
      {"\x01", "\"\\u0001\""},
      {"\x1f\b\f", "\"\\u001f\\u0008\\u000c\""},
      {"a\tb\nc\rd", "\"a\\tb\\nc\\rd\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\xc3\xa9/\x7f", "\"\xc3\xa9/\x7f\""},
      {std::string("\0", 1), "\"\\u0000\""},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(Json(value).dump(), text) << text;
  // Keys are escaped by the same rules as string values.
  EXPECT_EQ((Json{{"k\n", "v"}}.dump()), "{\"k\\n\":\"v\"}");
}

// Every text the process writes is valid UTF-8, whatever bytes its strings came with.
TEST(JsonWrite, MalformedUtf8AndLoneSurrogatesBecomeReplacementCharacters) {
  // U+FFFD in UTF-8; invalid sequences are replaced per maximal bad subsequence, so an overlong
  // pair gives two replacements but a truncated 3-byte lead gives one.
  const std::string fffd = "\xef\xbf\xbd";
  const std::pair<std::string, std::string> cases[] = {
      {"\xff", fffd},
      {"Caf\xe9.vst3", "Caf" + fffd + ".vst3"},  // Latin-1
      {"\xed\xa0\x80", fffd},                     // what the parser keeps of "\ud800"
      {"\xed\xa0\xbd\xed\xb8\x80", fffd + fffd},  // a pair written as two surrogates
      {"a\xc3", "a" + fffd},                      // cut short at the end
      {"\xe2\x82x", fffd + "x"},                  // cut short before an ASCII byte
      {"\xc0\xaf", fffd + fffd},                  // overlong '/'
      {"\xf4\x90\x80\x80", fffd},                 // past U+10FFFF
      {"\x80\"", fffd + "\\\""},
  };
  // Each case is checked both as a string value and as an object key, so keys go through the same
  // replacement.
  for (const auto& [value, inner] : cases) {
    EXPECT_EQ(Json(value).dump(), "\"" + inner + "\"") << value;
    EXPECT_EQ((Json{{value, 1}}.dump()), "{\"" + inner + "\":1}") << value;
  }
  EXPECT_EQ(parseOk("\"\\ud800\"").dump(), "\"" + fffd + "\"");
  EXPECT_EQ(parseOk("\"x\\udc00\\ud83d\\ude00\"").dump(), "\"x" + fffd + "\xf0\x9f\x98\x80\"");
}

TEST(JsonWrite, WellFormedTextRoundTripsExactly) {
  const std::string texts[] = {
      "\"plain\"",
      "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"",  // two, three and four bytes
      "\"\xef\xbf\xbd\"",                          // U+FFFD itself
      "\"\xf4\x8f\xbf\xbf\xed\x9f\xbf\xee\x80\x80\"",  // U+10FFFF and both sides of the surrogates
      "{\"\xc3\xa9\":\"\xe6\x97\xa5\xe6\x9c\xac\"}",
  };
  for (const std::string& text : texts) EXPECT_EQ(parseOk(text).dump(), text) << text;
}

TEST(JsonWrite, ObjectsInKeyOrder) {
  Json reply;
  // set returns the value itself so calls chain. The written order is by key, not by insertion.
  reply.set("slotId", 4).set("ok", true).set("latency", 0);
  EXPECT_EQ(reply.dump(), "{\"latency\":0,\"ok\":true,\"slotId\":4}");

  Json list = Json::makeArray();
  list.push(Json()).push("x").push(Json{{"b", 1}, {"a", Json::makeArray()}});
  std::string out = "prefix ";
  // dumpTo appends to the string it is given and does not clear it.
  list.dumpTo(out);
  EXPECT_EQ(out, "prefix [null,\"x\",{\"a\":[],\"b\":1}]");
}

// A key that is not well-formed UTF-8 is written with U+FFFD, which may move it among the
// others or make it equal to another: members stay in the order of their keys as written, and
// of keys written alike only the last in the object's order is, as a reader keeping the last
// of repeated names would take it. So the text names no member twice and writes itself again.
TEST(JsonWrite, ObjectsInTheOrderOfTheirKeysAsWritten) {
  const std::string fffd = "\xef\xbf\xbd";
  const struct {
    const char* what;
    Json value;
    std::string text;
  } cases[] = {
      {"two replaced lead bytes", Json{{"\xb0" "b", 1}, {"\xde" "a", 2}},
       "{\"" + fffd + "a\":2,\"" + fffd + "b\":1}"},
      {"a replaced byte and U+FFFE", Json{{"\xff", 1}, {"\xef\xbf\xbe", 2}},
       "{\"" + fffd + "\":1,\"\xef\xbf\xbe\":2}"},
      {"two bytes written alike", Json{{"\xfe", 1}, {"\xff", 2}}, "{\"" + fffd + "\":2}"},
      {"a byte written as U+FFFD itself", Json{{fffd, 1}, {"\x80", 2}, {"a", 3}}, "{\"a\":3,\"" + fffd + "\":1}"},
  };
  // The second check shows the written text is a fixed point: parsing it finds no duplicate names
  // and writes the same text. In the last case "\x80" sorts before the raw EF BF BD key, so the
  // latter, with value 1, is the one kept.
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.dump(), c.text) << c.what;
    EXPECT_EQ(parseOk(c.text).dump(), c.text) << c.what;
  }
}

// Missing keys and indexing a non-object return the shared kNull by reference. array() on a
// non-array returns kEmptyArray. str(def) gives def for anything but a string, and has() is false
// on a non-object.
TEST(JsonValue, ReadAccessorsFallBackToDefaults) {
  Json value = parseOk("{\"name\":\"x\",\"n\":1,\"list\":[1,2]}");
  EXPECT_EQ(value["name"].str("def"), "x");
  EXPECT_EQ(value["n"].str("def"), "def");
  EXPECT_EQ(&value["missing"], &kNull);
  EXPECT_EQ(&value["name"]["inner"], &kNull);
  EXPECT_EQ(value["list"].array().size(), 2u);
  EXPECT_EQ(&value["n"].array(), &kEmptyArray);
  EXPECT_TRUE(value.has("n"));
  EXPECT_FALSE(value["list"].has("n"));
}

// Copying copies the pointer to the container, so a set or push through one copy is seen through
// every other copy.
TEST(JsonValue, CopiesShareContainers) {
  Json first{{"a", 1}};
  Json second = first;
  second.set("b", 2);
  EXPECT_EQ(first.dump(), "{\"a\":1,\"b\":2}");

  Json list = Json::makeArray();
  Json alias = list;
  alias.push(1);
  EXPECT_EQ(list.array().size(), 1u);
}

// set on a non-object and push on a non-array each discard the old value for a fresh container.
// That is why the alias stops sharing with `object` and ends holding only "c".
TEST(JsonValue, SetAndPushReplaceOtherKinds) {
  Json text = "hello";
  text.set("k", 1);
  EXPECT_EQ(text.dump(), "{\"k\":1}");

  // An alias that becomes an array gets a fresh container and no longer touches the object.
  Json object{{"a", 1}};
  Json alias = object;
  alias.push(2);
  alias.set("c", 3);
  EXPECT_EQ(alias.dump(), "{\"c\":3}");
  EXPECT_EQ(object.dump(), "{\"a\":1}");
}

// Both move construction and move assignment leave the source Null, with an empty string and no
// array or object container.
TEST(JsonValue, MoveLeavesSourceNull) {
  const Json sources[] = {Json("text"), Json(2.5), Json(true), Json{{"a", 1}}, Json::makeArray().push(1)};
  for (const Json& source : sources) {
    Json from = source;
    std::string before = from.dump();
    Json to = std::move(from);
    EXPECT_EQ(to.dump(), before);
    EXPECT_EQ(from.kind, Json::Null);
    EXPECT_EQ(from.dump(), "null");
    EXPECT_TRUE(from.strVal.empty() && !from.arr && !from.obj);

    Json assigned;
    assigned = std::move(to);
    EXPECT_EQ(assigned.dump(), before);
    EXPECT_EQ(to.kind, Json::Null);
  }
}

// Writing is idempotent on its own output: the second parse and dump must match the first dump.
TEST(JsonValue, RoundTripsItsOwnOutput) {
  const std::string text =
      "{\"a\":[1,2.5,-3,\"s\\u0001\\\"\",true,null,{}],\"b\":{\"c\":0.10000000000000001},\"\":\"\"}";
  std::string written = parseOk(text).dump();
  EXPECT_EQ(parseOk(written).dump(), written);
}

}  // namespace
}  // namespace lm
