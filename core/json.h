#pragma once
// The single JSON value type of the process. Arrays and objects are shared between copies:
// a copy aliases the same container, so set/push on one is seen through the others.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace lm {

class Json {
 public:
  enum Kind : int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };
  using ArrayType = std::vector<Json>;
  using ObjectType = std::map<std::string, Json>;

  Kind kind = Null;
  bool boolVal = false;
  double numVal = 0;
  std::string strVal;
  std::shared_ptr<ArrayType> arr;
  std::shared_ptr<ObjectType> obj;

  Json() = default;
  Json(bool value) : kind(Bool), boolVal(value) {}
  template <typename T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, int> = 0>
  Json(T value) : kind(Number), numVal(static_cast<double>(value)) {}
  Json(std::string value) : kind(String), strVal(std::move(value)) {}
  Json(const char* value) : kind(String), strVal(value) {}
  Json(ObjectType members) : kind(Object), obj(std::make_shared<ObjectType>(std::move(members))) {}
  Json(std::initializer_list<ObjectType::value_type> members) : Json(ObjectType(members)) {}
  static Json makeArray() {
    Json j;
    j.kind = Array;
    j.arr = std::make_shared<ArrayType>();
    return j;
  }

  Json(const Json&) = default;
  // Moving leaves the source Null with every member empty.
  Json(Json&& other) noexcept;
  Json& operator=(const Json&) = default;
  Json& operator=(Json&& other) noexcept;

  // Reading: absent members and wrong kinds give the defaults (kNull, an empty array, def).
  const Json& operator[](const std::string& key) const;
  const ArrayType& array() const;
  std::string str(const std::string& def = "") const;
  bool isObject() const { return kind == Object; }
  bool isArray() const { return kind == Array; }
  bool has(const std::string& key) const { return kind == Object && obj->count(key) != 0; }

  // Writing: a value of another kind first becomes an empty object / array.
  Json& set(const std::string& key, Json value);
  Json& push(Json value);

  // On failure returns Null and assigns a message ("expected ':' at 7") to err. Strings keep
  // their bytes as given; an unpaired \u surrogate escape is kept as its three-byte form.
  static Json parse(const std::string& text, std::string& err);
  // Always valid UTF-8: malformed bytes and lone surrogates in strings and keys are written as
  // U+FFFD; well-formed text is written unchanged, so it survives a parse and dump exactly.
  // Members follow the byte order of their keys as written, and no name is written twice (of
  // keys that become alike, the last in key order is kept), so the text writes itself again.
  std::string dump() const;
  void dumpTo(std::string& out) const;
};

extern const Json kNull;
extern const Json::ArrayType kEmptyArray;

}  // namespace lm
