/*
 * Runs one sign-in: runSignIn checks the arguments, has the SessionPlatform start a session
 * anchored through SessionRunner, then runs the platform's main loop until the session's
 * completion answers. Each outcome leaves through emitResponse, which does not return, with exit
 * status 0 only for a callback URL and 1 for every failure. If the main loop returns with nothing
 * answered, that is answered as a missing callback.
 */
#include "relay/signin/session_runner.hpp"

#include <atomic>

#include "relay/signin/sign_in_rules.hpp"

namespace relay::signin {
namespace {

[[noreturn]] void emitFailure(const std::string& code) {
  emitResponse({.ok = false, .callbackUrl = std::nullopt, .error = code}, 1);
}

}  // namespace

// Argument 0 is the program name. The URL is checked before the scheme, so with both bad the URL
// code is given; the scheme is trimmed, and arguments after the third are ignored.
SignInRequest parseArguments(const std::vector<std::string>& arguments) {
  if (arguments.size() < 3) throw BridgeError("web_auth_session_missing_arguments");
  auto authUrl = parseAuthUrl(arguments[1]);
  if (!authUrl) throw BridgeError("web_auth_session_invalid_auth_url");
  auto callbackScheme = trimWhitespace(arguments[2]);
  if (callbackScheme.empty()) throw BridgeError("web_auth_session_missing_callback_scheme");
  return {std::move(*authUrl), std::move(callbackScheme)};
}

Answer answerForCompletion(const std::optional<std::string>& callbackUrl,
                           const std::optional<std::string>& errorDescription) {
  // An error description wins even when a callback URL came with it.
  if (errorDescription) {
    return {{.ok = false,
             .callbackUrl = std::nullopt,
             .error = "web_auth_session_error:" + *errorDescription},
            1};
  }
  if (!callbackUrl) {
    return {
        {.ok = false, .callbackUrl = std::nullopt, .error = "web_auth_session_missing_callback"},
        1};
  }
  return {{.ok = true, .callbackUrl = *callbackUrl, .error = std::nullopt}, 0};
}

SessionRunner::SessionRunner(std::string authUrl, std::string callbackScheme,
                             SessionPlatform& platform)
    : authUrl_(std::move(authUrl)),
      callbackScheme_(std::move(callbackScheme)),
      platform_(platform) {}

void SessionRunner::start() {
  platform_.activateApplication();
  // The completion holds only its own flag, neither the runner nor the
  // session, so it stays valid whatever happens to them.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  SessionCompletion completion = [answered](std::optional<std::string> callbackUrl,
                                            std::optional<std::string> errorDescription) {
    // exchange hands back the previous value, so only the first call, from any thread, sees false
    // and answers; later calls return silently.
    if (answered->exchange(true)) return;
    const Answer answer = answerForCompletion(callbackUrl, errorDescription);
    emitResponse(answer.response, answer.exitCode);
  };
  session_ = platform_.makeSession(authUrl_, callbackScheme_, std::move(completion));
  // The session keeps a pointer to this runner as its anchor provider, so the runner must outlive
  // it; in runSignIn it does, as that never returns.
  session_->setPresentationContextProvider(this);
  session_->setPrefersEphemeralWebBrowserSession(false);
  if (session_->start()) return;
  emitFailure("web_auth_session_start_failed");
}

// Key window first, then the first listed window, and a new window only when there is neither.
AnchorWindow* SessionRunner::presentationAnchor(WebAuthSession& /*session*/) {
  if (AnchorWindow* key = platform_.keyWindow()) return key;
  const auto windows = platform_.windows();
  if (!windows.empty()) return windows.front();
  return platform_.makeWindow();
}

void runSignIn(const std::vector<std::string>& arguments, SessionPlatform& platform) {
  SignInRequest request;
  try {
    // A bad argument is answered before anything on the platform is touched; emitFailure does not
    // return, so request is never used unset.
    request = parseArguments(arguments);
  } catch (const BridgeError& error) {
    emitFailure(error.what());
  }
  // Lives until the process ends; every way out of here ends it.
  SessionRunner runner(std::move(request.authUrl), std::move(request.callbackScheme), platform);
  runner.start();
  platform.runMainLoop();
  // Reached only when the main loop returns without any answer, since an answer ends the run.
  emitFailure("web_auth_session_missing_callback");
}

}  // namespace relay::signin
