#include "relay/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace relay {
namespace {

// Length of the well-formed UTF-8 sequence that starts at `at`, or 0 when the
// bytes there are not one (overlong forms, surrogates and values beyond
// U+10FFFF included).
size_t utf8SequenceLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

// The escape of each ASCII byte that needs one, else empty (the byte is
// written as it is). Control characters without a short form are \u00XX.
constexpr std::array<std::string_view, 0x80> kEscapes = [] {
  std::array<std::string_view, 0x80> escapes{};
  constexpr std::string_view kControls[0x20] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
  for (size_t c = 0; c < 0x20; ++c) escapes[c] = kControls[c];
  escapes['"'] = "\\\"";
  escapes['\\'] = "\\\\";
  escapes['/'] = "\\/";
  return escapes;
}();

// Whether each byte is written as it is and ends no run: printable ASCII
// other than the escaped ones. Bytes from 0x80 up are checked as UTF-8.
constexpr std::array<bool, 0x100> kPlain = [] {
  std::array<bool, 0x100> plain{};
  for (size_t c = 0; c < 0x80; ++c) plain[c] = kEscapes[c].empty();
  return plain;
}();

// Whether all eight bytes at `at` are plain: none below 0x20, none from 0x80
// up, none of '"', '\\' and '/'. Most of an answer is such text; testing a
// word at a time instead of a byte at a time halves the cost of writing it.
bool plainWord(const unsigned char* at) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighBits = 0x8080808080808080;
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  const auto hasZeroByte = [](uint64_t v) { return (v - kOnes) & ~v & kHighBits; };
  const uint64_t special = (word & kHighBits) | ((word - 0x20 * kOnes) & ~word & kHighBits) |
                           hasZeroByte(word ^ ('"' * kOnes)) | hasZeroByte(word ^ ('\\' * kOnes)) |
                           hasZeroByte(word ^ ('/' * kOnes));
  return special == 0;
}

// Appends the text as a JSON string. Bytes that need no escape (printable
// ASCII and well-formed UTF-8) are copied in runs; false on invalid UTF-8.
bool writeString(std::string_view text, std::string& out) {
  out.push_back('"');
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t runStart = 0;
  size_t at = 0;
  while (true) {
    while (size - at >= 8 && plainWord(bytes + at)) at += 8;
    while (at < size && kPlain[bytes[at]]) ++at;
    if (at == size) break;
    if (bytes[at] >= 0x80) {
      const size_t length = utf8SequenceLength(text, at);
      if (length == 0) return false;
      at += length;
      continue;
    }
    out.append(text.data() + runStart, at - runStart);
    out.append(kEscapes[bytes[at]]);
    runStart = ++at;
  }
  out.append(text.data() + runStart, size - runStart);
  out.push_back('"');
  return true;
}

template <typename Number>
void writeInteger(Number value, std::string& out) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// Integral values that a double holds exactly are written as integers
// (-900.0 as -900); everything else in the shortest form that reads back
// to the same double.
bool writeDouble(double value, std::string& out) {
  if (!std::isfinite(value)) return false;
  constexpr double kExactLimit = 9007199254740992.0;  // 2^53
  if (std::trunc(value) == value && std::fabs(value) <= kExactLimit) {
    writeInteger(static_cast<int64_t>(value), out);
    return true;
  }
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
  return true;
}

}  // namespace

void JsonWriter::separate() {
  if (needsComma_) text_.push_back(',');
  needsComma_ = true;
}

JsonWriter& JsonWriter::open(char bracket) {
  separate();
  text_.push_back(bracket);
  needsComma_ = false;
  return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
  text_.push_back(bracket);
  needsComma_ = true;
  return *this;
}

JsonWriter& JsonWriter::beginObject() { return open('{'); }
JsonWriter& JsonWriter::endObject() { return close('}'); }
JsonWriter& JsonWriter::beginArray() { return open('['); }
JsonWriter& JsonWriter::endArray() { return close(']'); }

JsonWriter& JsonWriter::key(JsonKey name) {
  separate();
  text_.append(name.quoted());
  needsComma_ = false;
  return *this;
}

JsonWriter& JsonWriter::keyText(std::string_view name) {
  separate();
  if (!writeString(name, text_)) good_ = false;
  text_.push_back(':');
  needsComma_ = false;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  separate();
  if (!writeString(text, text_)) good_ = false;
  return *this;
}

JsonWriter& JsonWriter::integer(int64_t number) {
  separate();
  writeInteger(number, text_);
  return *this;
}

JsonWriter& JsonWriter::unsignedInteger(uint64_t number) {
  separate();
  writeInteger(number, text_);
  return *this;
}

JsonWriter& JsonWriter::number(double number) {
  separate();
  if (!writeDouble(number, text_)) good_ = false;
  return *this;
}

JsonWriter& JsonWriter::boolean(bool flag) {
  separate();
  text_ += flag ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  text_ += "null";
  return *this;
}

JsonWriter& JsonWriter::fragment(const JsonWriter& written) {
  separate();
  text_ += written.text_;
  if (!written.good_) good_ = false;
  return *this;
}

JsonWriter& JsonWriter::value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return null();
    case Json::value_t::boolean:
      return boolean(value.get<bool>());
    case Json::value_t::number_integer:
      return integer(value.get<int64_t>());
    case Json::value_t::number_unsigned:
      return unsignedInteger(value.get<uint64_t>());
    case Json::value_t::number_float:
      return number(value.get<double>());
    case Json::value_t::string:
      return string(value.get_ref<const std::string&>());
    case Json::value_t::array:
      beginArray();
      for (const auto& element : value.get_ref<const Json::array_t&>()) this->value(element);
      return endArray();
    case Json::value_t::object:
      beginObject();
      for (const auto& [name, element] : value.get_ref<const Json::object_t&>())
        keyText(name).value(element);
      return endObject();
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  separate();
  good_ = false;
  return *this;
}

}  // namespace relay
