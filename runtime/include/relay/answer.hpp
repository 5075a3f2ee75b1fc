// The one answer line of a bridge, and the error kind of the bridges' checks.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "relay/json.hpp"
#include "relay/json_writer.hpp"

namespace relay {

// A bridge's own refusal; `message()` is the error code ("event_not_found").
class BridgeError : public std::runtime_error {
 public:
  explicit BridgeError(const std::string& code) : std::runtime_error(code) {}
  std::string message() const { return what(); }
};

// The answer in the output form: compact, "/" written as "\/", non-ASCII as
// raw UTF-8, integers without a fraction. Absent when the value cannot be
// written (invalid UTF-8 in a text, a number that is not finite).
std::optional<std::string> serializeAnswer(const Json& answer);

// The fallback line (without its line feed).
inline constexpr std::string_view kFallbackLine = R"({"ok":false,"error":"json_encode_failed"})";

// Where the answer bytes go and how the process ends. The defaults write to
// file descriptor 1 and end the process with _exit; tests replace them (an
// `end` that throws lets a test catch the answer in-process).
struct ProcessEnd {
  std::function<void(std::string_view bytes)> write;
  std::function<void(int status)> end;
};
void setProcessEnd(ProcessEnd processEnd);
void resetProcessEnd();

// Whether emitJSON has written an answer since the process started (or since
// the last setProcessEnd / resetProcessEnd). Error handlers that catch
// everything check it: with a replaced `end` that throws, the ending passes
// through them and must not turn into a second answer.
bool answerWritten();

// Writes the answer line (or the fallback line) and ends the process with
// `exitCode` (1 for the fallback line). Never returns.
[[noreturn]] void emitJSON(const Json& answer, int exitCode = 0);
// The same for an answer already written as text (large answers are).
[[noreturn]] void emitJSON(JsonWriter answer, int exitCode = 0);

}  // namespace relay
