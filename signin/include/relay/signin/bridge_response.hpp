// signin-relay's one answer line and its writer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace relay::signin {

// The answer of one sign-in run. Only two shapes are ever built: a success
// (true, the callback URL, no error) and a failure (false, no URL, a code).
struct BridgeResponse {
  bool ok = false;
  std::optional<std::string> callbackUrl;
  std::optional<std::string> error;

  bool operator==(const BridgeResponse&) const = default;
};

// The answer as one compact JSON object without its line feed: "ok" always,
// "callbackUrl" and "error" only when present (never null), "/" written as
// "\/", non-ASCII written as raw UTF-8. Absent when a text is not valid UTF-8.
std::optional<std::string> encodeResponse(const BridgeResponse& response);

// Written, with its line feed in the same write, when encoding fails.
inline constexpr std::string_view kEncodeFailedLine =
    R"({"ok":false,"error":"web_auth_session_encode_failed"})";

// Where the answer bytes go and how the process ends. By default the bytes go
// to the answer descriptor (see setAnswerDescriptor) and the process ends with
// _exit, so nothing else (atexit handlers, library threads) runs after the
// answer. Tests replace both; an `end` that throws lets a test catch the
// answer in-process.
struct ResponseOutput {
  std::function<void(std::string_view bytes)> write;
  std::function<void(int status)> end;
};
void setResponseOutput(ResponseOutput output);
void resetResponseOutput();

// The file descriptor the default writer uses; standard output (1) unless the
// process moved its answer stream elsewhere before anything else ran.
void setAnswerDescriptor(int fd);

// Writes the encoded answer, then a line feed as a second write, and ends the
// process with `exitCode`. When encoding fails it writes kEncodeFailedLine and
// its line feed in one write and ends with 1 whatever `exitCode` was: a
// failed answer never reports success. Never returns.
[[noreturn]] void emitResponse(const BridgeResponse& response, int exitCode = 0);

}  // namespace relay::signin
