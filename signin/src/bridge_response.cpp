/*
 * Encodes a BridgeResponse as one JSON line and hands it to a replaceable output, which by default
 * writes to a file descriptor and ends with _exit. encodeResponse validates each present text as
 * UTF-8 with ICU's U8_NEXT, then escapes it byte by byte. emitResponse writes either the encoded
 * object or the fixed fallback line, then calls `end`. setResponseOutput, resetResponseOutput and
 * emitResponse all share the single function-local slot in currentOutput.
 */
#include "relay/signin/bridge_response.hpp"

#include <unicode/utf8.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace relay::signin {
namespace {

// writeAll reads this at each write, so setAnswerDescriptor also affects an output built earlier.
int answerDescriptor = STDOUT_FILENO;

// Writes every byte, resuming after signals and short writes. A failure to
// write is not reported: there is nobody left to tell.
void writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(answerDescriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // On a short write, say 30 of 54 bytes, the view keeps the last 24 for the next round.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

ResponseOutput defaultOutput() {
  return {writeAll, [](int status) { ::_exit(status); }};
}

ResponseOutput& currentOutput() {
  static ResponseOutput output = defaultOutput();
  return output;
}

bool isValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  // Text longer than int32 can count changes under the cast, so it is rejected rather than checked
  // only in part.
  if (static_cast<std::size_t>(length) != text.size()) return false;
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // U8_NEXT gives a negative code point for a truncated, overlong or surrogate sequence.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

void appendEscapedCharacter(std::string& out, char c) {
  static constexpr std::array<std::pair<char, std::string_view>, 8> kShortEscapes{{
      {'"', "\\\""},
      {'\\', "\\\\"},
      {'/', "\\/"},
      {'\b', "\\b"},
      {'\f', "\\f"},
      {'\n', "\\n"},
      {'\r', "\\r"},
      {'\t', "\\t"},
  }};
  for (const auto& [raw, escaped] : kShortEscapes) {
    if (c == raw) {
      out += escaped;
      return;
    }
  }
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20) {
    static constexpr std::string_view kHex = "0123456789abcdef";
    out += "\\u00";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
    return;
  }
  out += c;
}

void appendString(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) appendEscapedCharacter(out, c);
  out += '"';
}

}  // namespace

std::optional<std::string> encodeResponse(const BridgeResponse& response) {
  std::string out = response.ok ? R"({"ok":true)" : R"({"ok":false)";
  const std::array<std::pair<std::string_view, const std::optional<std::string>*>, 2> fields{{
      {"callbackUrl", &response.callbackUrl},
      {"error", &response.error},
  }};
  for (const auto& [key, value] : fields) {
    if (!value->has_value()) continue;
    // The first invalid text abandons the whole object, even when an earlier field was appended.
    if (!isValidUtf8(**value)) return std::nullopt;
    out += ',';
    appendString(out, key);
    out += ':';
    appendString(out, **value);
  }
  out += '}';
  return out;
}

void setResponseOutput(ResponseOutput output) { currentOutput() = std::move(output); }

void resetResponseOutput() { currentOutput() = defaultOutput(); }

void setAnswerDescriptor(int fd) { answerDescriptor = fd; }

void emitResponse(const BridgeResponse& response, int exitCode) {
  const ResponseOutput& output = currentOutput();
  if (const auto encoded = encodeResponse(response)) {
    output.write(*encoded);
    output.write("\n");
  } else {
    // The fallback and its line feed go in one write so they cannot be split.
    output.write(std::string(kEncodeFailedLine) + "\n");
    exitCode = 1;
  }
  output.end(exitCode);
  // A replaced `end` that returns must not let the caller run on.
  std::_Exit(exitCode);
}

}  // namespace relay::signin
