// The sign-in run: argument checks, the one session, and its answer.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "relay/signin/bridge_response.hpp"
#include "relay/signin/session.hpp"

namespace relay::signin {

// A bridge check that fails; `what()` is the error code.
class BridgeError : public std::runtime_error {
 public:
  explicit BridgeError(const std::string& code) : std::runtime_error(code) {}
};

struct SignInRequest {
  std::string authUrl;
  std::string callbackScheme;  // trimmed, never empty

  bool operator==(const SignInRequest&) const = default;
};

// The request from the command line (program path first, a fourth argument
// and later ones ignored). Throws BridgeError with
// "web_auth_session_missing_arguments", "web_auth_session_invalid_auth_url" or
// "web_auth_session_missing_callback_scheme", checked in that order.
SignInRequest parseArguments(const std::vector<std::string>& arguments);

struct Answer {
  BridgeResponse response;
  int exitCode = 0;

  bool operator==(const Answer&) const = default;
};

// The answer to a session's completion: an error wins over a URL given with it.
Answer answerForCompletion(const std::optional<std::string>& callbackUrl,
                           const std::optional<std::string>& errorDescription);

// Owns the one session of the process and anchors it to a window.
class SessionRunner : public PresentationContextProviding {
 public:
  // `platform` is not owned and must outlive the runner.
  SessionRunner(std::string authUrl, std::string callbackScheme, SessionPlatform& platform);
  SessionRunner() = delete;
  SessionRunner(const SessionRunner&) = delete;
  SessionRunner& operator=(const SessionRunner&) = delete;

  // Creates and starts the session; answers "web_auth_session_start_failed"
  // when it does not start. Its completion answers at most once; later calls
  // are ignored.
  void start();

  // The key window, else the first window, else a new unshown one.
  AnchorWindow* presentationAnchor(WebAuthSession& session) override;

 private:
  std::string authUrl_;
  std::string callbackScheme_;
  SessionPlatform& platform_;
  std::unique_ptr<WebAuthSession> session_;
};

// The whole run: checks the arguments, starts the session and runs the main
// loop, answering through emitResponse. Should the loop return without an
// answer, answers "web_auth_session_missing_callback" with 1. Never returns.
[[noreturn]] void runSignIn(const std::vector<std::string>& arguments, SessionPlatform& platform);

}  // namespace relay::signin
