// Writes JSON text straight into a string, in the answer's output form:
// compact, "/" written as "\/", non-ASCII as raw UTF-8, integers without a
// fraction. Large answers (thousands of records) are written this way instead
// of being built as a JSON tree first, which cost an allocation per key and
// value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "relay/json.hpp"

namespace relay {

class JsonWriter {
 public:
  JsonWriter() = default;

  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();

  // The key of the next member of the open object.
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view text);
  JsonWriter& integer(int64_t number);
  JsonWriter& unsignedInteger(uint64_t number);
  // Integral values that a double holds exactly are written as integers
  // (-900.0 as -900), everything else in the shortest form that reads back.
  JsonWriter& number(double number);
  JsonWriter& boolean(bool flag);
  JsonWriter& null();
  JsonWriter& value(const Json& value);
  // The complete value another writer wrote, copied as it stands (a record
  // shared by many others is written once).
  JsonWriter& fragment(const JsonWriter& written);

  // False once a value could not be written: a text that is not UTF-8, a
  // number that is not finite. The text is then unusable.
  bool good() const { return good_; }
  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

  // Room for `bytes` more, when the caller knows the answer will be large.
  void reserve(size_t bytes) { text_.reserve(text_.size() + bytes); }

 private:
  void separate();

  std::string text_;
  bool needsComma_ = false;
  bool good_ = true;
};

}  // namespace relay
