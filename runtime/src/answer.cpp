#include "relay/answer.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>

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

// Appends the text as a JSON string. Bytes that need no escape (printable
// ASCII and well-formed UTF-8) are copied in runs; false on invalid UTF-8.
bool writeString(std::string_view text, std::string& out) {
  out.push_back('"');
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t runStart = 0;
  size_t at = 0;
  while (true) {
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

bool writeValue(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::null:
      out += "null";
      return true;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return true;
    case Json::value_t::number_integer:
      writeInteger(value.get<int64_t>(), out);
      return true;
    case Json::value_t::number_unsigned:
      writeInteger(value.get<uint64_t>(), out);
      return true;
    case Json::value_t::number_float:
      return writeDouble(value.get<double>(), out);
    case Json::value_t::string:
      return writeString(value.get_ref<const std::string&>(), out);
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value.get_ref<const Json::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        if (!writeValue(element, out)) return false;
      }
      out.push_back(']');
      return true;
    }
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, element] : value.get_ref<const Json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        if (!writeString(key, out)) return false;
        out.push_back(':');
        if (!writeValue(element, out)) return false;
      }
      out.push_back('}');
      return true;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
      return false;
  }
  return false;
}

// Writes all of `bytes` to standard output, unbuffered; a short write or an
// interrupted one is continued. A write that fails otherwise is given up:
// there is nobody left to tell.
void writeToStandardOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

ProcessEnd defaultProcessEnd() {
  return {writeToStandardOutput, [](int status) { _exit(status); }};
}

// Replaced only by tests, before the code under test runs.
ProcessEnd& currentProcessEnd() {
  static ProcessEnd processEnd = defaultProcessEnd();
  return processEnd;
}

std::atomic<bool> answered{false};

[[noreturn]] void endProcess(int status) {
  answered = true;
  currentProcessEnd().end(status);
  // A replacement `end` must not return; should one do so, the process still
  // ends here with the status it was asked for.
  _exit(status);
}

}  // namespace

std::optional<std::string> serializeAnswer(const Json& answer) {
  std::string out;
  // Enough for most answers at once; larger ones grow geometrically.
  out.reserve(size_t{1} << 16);
  if (!writeValue(answer, out)) return std::nullopt;
  return out;
}

void setProcessEnd(ProcessEnd processEnd) {
  currentProcessEnd() = std::move(processEnd);
  answered = false;
}

void resetProcessEnd() {
  currentProcessEnd() = defaultProcessEnd();
  answered = false;
}

bool answerWritten() { return answered; }

void emitJSON(const Json& answer, int exitCode) {
  auto text = serializeAnswer(answer);
  if (!text) {
    currentProcessEnd().write(std::string(kFallbackLine) + "\n");
    endProcess(1);
  }
  text->push_back('\n');
  currentProcessEnd().write(*text);
  endProcess(exitCode);
}

}  // namespace relay
