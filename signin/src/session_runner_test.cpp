/*
 * Tests the sign-in flow against a fake platform and session that log each call in order, keep
 * what the runner hands over, and let a test call the completion inside the main loop or
 * afterwards. capture redirects response output: bytes are collected, and the exit callback throws
 * Ended, which unwinds out of code that would otherwise end the process and carries the status
 * back. Cases cover rejected arguments, the start order and settings of a session, choice of
 * anchor window, each completion outcome with its JSON line, a second completion, and a main loop
 * that returns with no answer.
 */
#include "relay/signin/session_runner.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace relay::signin {

// The fake's windows: only their identity matters.
struct AnchorWindow {
  // Lets tests tell windows apart by id; the fake's new window is 99.
  int id = 0;
};

namespace {

struct Ended {
  int status;
};

struct Captured {
  std::string bytes;
  int status = -1;  // -1: nothing answered
};

// Emitting an answer must not come back to the code under test, so the exit callback throws;
// catching Ended stops body at that point as an exit would, and output is reset afterwards for the
// next capture.
Captured capture(const std::function<void()>& body) {
  Captured captured;
  setResponseOutput({[&](std::string_view bytes) { captured.bytes.append(bytes); },
                     [](int status) { throw Ended{status}; }});
  try {
    body();
  } catch (const Ended& ended) {
    captured.status = ended.status;
  }
  resetResponseOutput();
  return captured;
}

std::string failureLine(const std::string& code) {
  // A failure line carries only ok and error, with no callbackUrl key, then a newline.
  return R"({"ok":false,"error":")" + code + "\"}\n";
}

struct FakePlatform;

// Passes everything the runner sets straight to the platform, where tests read it.
class FakeSession : public WebAuthSession {
 public:
  explicit FakeSession(FakePlatform& platform) : platform_(platform) {}
  void setPresentationContextProvider(PresentationContextProviding* provider) override;
  void setPrefersEphemeralWebBrowserSession(bool ephemeral) override;
  bool start() override;

 private:
  FakePlatform& platform_;
};

// Records what the runner asks of it; the test drives the completion.
struct FakePlatform : SessionPlatform {
  // What the fake session's start reports; false drives the start-failed answer.
  bool startResult = true;
  // Called from runMainLoop with the stored completion; left empty, the loop returns at once as
  // one that ends without an answer.
  std::function<void(SessionCompletion&)> duringMainLoop;
  AnchorWindow* key = nullptr;
  std::vector<AnchorWindow*> windowList;
  AnchorWindow fresh{99};

  // Names of platform and session calls in the order made, used to check sequencing.
  std::vector<std::string> calls;
  std::string authUrl;
  std::string callbackScheme;
  SessionCompletion completion;
  PresentationContextProviding* provider = nullptr;
  std::optional<bool> ephemeral;
  // Set by FakeSession::start by asking the provider, so window choice is tested through the real
  // start path.
  AnchorWindow* anchorAtStart = nullptr;

  void activateApplication() override { calls.emplace_back("activate"); }
  std::unique_ptr<WebAuthSession> makeSession(std::string url, std::string scheme,
                                              SessionCompletion done) override {
    calls.emplace_back("makeSession");
    authUrl = std::move(url);
    callbackScheme = std::move(scheme);
    completion = std::move(done);
    return std::make_unique<FakeSession>(*this);
  }
  AnchorWindow* keyWindow() override { return key; }
  std::vector<AnchorWindow*> windows() override { return windowList; }
  AnchorWindow* makeWindow() override { return &fresh; }
  void runMainLoop() override {
    calls.emplace_back("runMainLoop");
    if (duringMainLoop) duringMainLoop(completion);
  }
};

void FakeSession::setPresentationContextProvider(PresentationContextProviding* provider) {
  platform_.provider = provider;
}
void FakeSession::setPrefersEphemeralWebBrowserSession(bool ephemeral) {
  platform_.ephemeral = ephemeral;
}
bool FakeSession::start() {
  platform_.calls.emplace_back("start");
  // No provider set means no anchor is asked for.
  if (platform_.provider) platform_.anchorAtStart = platform_.provider->presentationAnchor(*this);
  return platform_.startResult;
}

const std::string kAuthUrl = "https://id.example.com/authorize?state=x";

struct ArgumentCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string code;
};

class RejectedArgumentsTest : public ::testing::TestWithParam<ArgumentCase> {};

// No platform call at all, not even activate, for any rejected argument list.
TEST_P(RejectedArgumentsTest, AnswersTheCodeWithoutStartingASession) {
  FakePlatform platform;
  const Captured answer = capture([&] { runSignIn(GetParam().arguments, platform); });
  EXPECT_EQ(answer.bytes, failureLine(GetParam().code));
  EXPECT_EQ(answer.status, 1);
  EXPECT_TRUE(platform.calls.empty());
}

// urlCheckedFirst has both arguments bad and expects the URL code; blankScheme shows that Unicode
// spaces and line separators count as blank, not only ASCII ones; a leading space in the URL is
// not trimmed and makes it invalid.
INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedArgumentsTest,
    ::testing::Values(
        ArgumentCase{"noArguments", {}, "web_auth_session_missing_arguments"},
        ArgumentCase{"programOnly", {"signin-relay"}, "web_auth_session_missing_arguments"},
        ArgumentCase{"urlOnly", {"signin-relay", kAuthUrl}, "web_auth_session_missing_arguments"},
        ArgumentCase{
            "emptyUrl", {"signin-relay", "", "myapp"}, "web_auth_session_invalid_auth_url"},
        ArgumentCase{"urlWithSpace",
                     {"signin-relay", "https://id.example.com/a b", "myapp"},
                     "web_auth_session_invalid_auth_url"},
        ArgumentCase{"leadingSpaceNotTrimmed",
                     {"signin-relay", " " + kAuthUrl, "myapp"},
                     "web_auth_session_invalid_auth_url"},
        ArgumentCase{"blankScheme",
                     {"signin-relay", kAuthUrl, " \n\t\u3000\u2028"},
                     "web_auth_session_missing_callback_scheme"},
        ArgumentCase{"emptyScheme",
                     {"signin-relay", kAuthUrl, ""},
                     "web_auth_session_missing_callback_scheme"},
        ArgumentCase{
            "urlCheckedFirst", {"signin-relay", "", " "}, "web_auth_session_invalid_auth_url"}),
    [](const auto& test) { return std::string(test.param.name); });

// The newline and space around the scheme go; the extra and empty trailing arguments are ignored.
TEST(ParseArgumentsTest, TrimsTheSchemeAndIgnoresExtraArguments) {
  EXPECT_EQ(parseArguments({"signin-relay", kAuthUrl, " myapp\n", "extra", ""}),
            (SignInRequest{kAuthUrl, "myapp"}));
}

TEST(SessionRunnerTest, StartsOneNonEphemeralSessionAnchoredToTheRunner) {
  FakePlatform platform;
  SessionRunner runner(kAuthUrl, "myapp", platform);
  runner.start();
  // activate precedes makeSession, which precedes start; start alone never runs the main loop.
  EXPECT_EQ(platform.calls, (std::vector<std::string>{"activate", "makeSession", "start"}));
  EXPECT_EQ(platform.authUrl, kAuthUrl);
  EXPECT_EQ(platform.callbackScheme, "myapp");
  EXPECT_EQ(platform.provider, &runner);
  // ephemeral is an optional, so this proves the runner set false rather than leaving it unset.
  EXPECT_EQ(platform.ephemeral, false);
}

TEST(SessionRunnerTest, StartFailureAnswersStartFailed) {
  FakePlatform platform;
  platform.startResult = false;
  SessionRunner runner(kAuthUrl, "myapp", platform);
  // capture is needed because a failed start answers and ends the run inside start.
  const Captured answer = capture([&] { runner.start(); });
  EXPECT_EQ(answer.bytes, failureLine("web_auth_session_start_failed"));
  EXPECT_EQ(answer.status, 1);
}

TEST(SessionRunnerTest, PresentationAnchorPrefersKeyThenFirstThenNewWindow) {
  AnchorWindow first{1};
  AnchorWindow second{2};
  struct Case {
    const char* name;
    AnchorWindow* key;
    std::vector<AnchorWindow*> windows;
    int expectedId;
  };
  // The key window is the second listed one, so the first case proves key beats list order.
  const Case cases[] = {
      {"key", &second, {&first, &second}, 2},
      {"firstWithoutKey", nullptr, {&first, &second}, 1},
      {"newWithoutAny", nullptr, {}, 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.key = c.key;
    platform.windowList = c.windows;
    SessionRunner runner(kAuthUrl, "myapp", platform);
    runner.start();
    ASSERT_NE(platform.anchorAtStart, nullptr);
    EXPECT_EQ(platform.anchorAtStart->id, c.expectedId);
  }
}

struct CompletionCase {
  const char* name;
  std::optional<std::string> callbackUrl;
  std::optional<std::string> error;
  std::string line;
  int status;
};

class CompletionTest : public ::testing::TestWithParam<CompletionCase> {};

// The completion is called from inside runMainLoop, where a real loop would dispatch it, and its
// answer ends runSignIn there.
TEST_P(CompletionTest, AnswersFromInsideTheMainLoop) {
  FakePlatform platform;
  platform.duringMainLoop = [&](SessionCompletion& done) {
    done(GetParam().callbackUrl, GetParam().error);
  };
  const Captured answer = capture([&] {
    runSignIn({"signin-relay", kAuthUrl, "myapp"}, platform);
  });
  EXPECT_EQ(answer.bytes, GetParam().line);
  EXPECT_EQ(answer.status, GetParam().status);
}

// Answers escape each slash as \/ and each quote as \", in URLs and error text alike; the query
// and fragment of a callback URL are kept whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompletionTest,
    ::testing::Values(
        CompletionCase{"url", "myapp://cb?code=abc&state=x#f", std::nullopt,
                       "{\"ok\":true,\"callbackUrl\":\"myapp:\\/\\/cb?code=abc&state=x#f\"}\n", 0},
        CompletionCase{"error", std::nullopt, "The user canceled the sign-in.",
                       failureLine("web_auth_session_error:The user canceled the sign-in."), 1},
        CompletionCase{"errorWinsOverUrl", "myapp://cb", "Bad \"thing\"/here",
                       failureLine(R"(web_auth_session_error:Bad \"thing\"\/here)"), 1},
        CompletionCase{"neither", std::nullopt, std::nullopt,
                       failureLine("web_auth_session_missing_callback"), 1}),
    [](const auto& test) { return std::string(test.param.name); });

// The second capture sees no bytes and status -1, meaning exit was never called: the shared flag
// in the completion copy already reads true.
TEST(CompletionOnceTest, OnlyTheFirstCompletionAnswers) {
  FakePlatform platform;
  SessionRunner runner(kAuthUrl, "myapp", platform);
  runner.start();
  const Captured first = capture([&] { platform.completion("myapp://cb?first", std::nullopt); });
  const Captured second = capture([&] { platform.completion(std::nullopt, "late"); });
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(second.bytes, "");
  EXPECT_EQ(second.status, -1);
}

// The fake loop returns at once, so the answer comes from runSignIn after the loop rather than
// from a completion.
TEST(RunSignInTest, MainLoopReturningWithoutAnAnswerIsAFailure) {
  FakePlatform platform;
  const Captured answer = capture([&] {
    runSignIn({"signin-relay", kAuthUrl, "myapp"}, platform);
  });
  EXPECT_EQ(platform.calls,
            (std::vector<std::string>{"activate", "makeSession", "start", "runMainLoop"}));
  EXPECT_EQ(answer.bytes, failureLine("web_auth_session_missing_callback"));
  EXPECT_EQ(answer.status, 1);
}

}  // namespace
}  // namespace relay::signin
