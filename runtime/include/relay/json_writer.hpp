// Writes JSON text straight into a string, in the answer's output form:
// compact, "/" written as "\/", non-ASCII as raw UTF-8, integers without a
// fraction. Large answers (thousands of records) are written this way instead
// of being built as a JSON tree first, which cost an allocation per key and
// value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "relay/json.hpp"

namespace relay {

// A member name checked when the program is compiled to need no escape in
// the answer's output form, and held already quoted with its colon, so that
// writing it is one copy. Only literals (and other constants) convert to it.
class JsonKey {
 public:
  template <size_t N>
  consteval JsonKey(const char (&name)[N]) {  // NOLINT: implicit on purpose
    // A throw is not a constant expression: a key that is too long or needs
    // an escape does not compile.
    if (N - 1 + 3 > quoted_.size()) throw "too long";
    quoted_[size_++] = '"';
    for (size_t at = 0; at + 1 < N; ++at) {
      const char c = name[at];
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\' || c == '/') throw "needs escaping";
      quoted_[size_++] = c;
    }
    quoted_[size_++] = '"';
    quoted_[size_++] = ':';
  }
  // "name": as it goes into the text.
  std::string_view quoted() const { return {quoted_.data(), size_}; }

 private:
  std::array<char, 32> quoted_{};
  size_t size_ = 0;
};

class JsonWriter {
 public:
  JsonWriter() = default;

  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();

  // The key of the next member of the open object.
  JsonWriter& key(JsonKey name);
  // The same for a name known only when running (escaped as any text).
  JsonWriter& keyText(std::string_view name);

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
  // A comma before every value but the first of its object or array.
  void separate();
  JsonWriter& open(char bracket);
  JsonWriter& close(char bracket);

  std::string text_;
  bool needsComma_ = false;
  bool good_ = true;
};

}  // namespace relay
