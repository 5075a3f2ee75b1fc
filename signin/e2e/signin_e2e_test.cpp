// signin-relay as the host runs it: a child process with arguments, its
// answer read from its standard output, under the virtual X server that the
// test command starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process.hpp"
#include "provider_server.hpp"
#include "scratch.hpp"
#include "x11_window.hpp"

namespace relay::signin::testing {
namespace {

namespace fs = std::filesystem;

// Bounds every wait, so that a hanging run fails the test instead of CI.
constexpr int kRunSeconds = 90;

using ::relay::testing::Child;
using ::relay::testing::ProcessResult;
using ::relay::testing::ProcessSpec;
using ::relay::testing::runProcess;

// signin-relay started with `arguments` in this test's own environment with
// `changes` applied (an empty value removes the variable). Waiting for it
// reads both streams to their end: standard output reaching its end means no
// helper process kept the host's pipe open after the answer.
ProcessSpec relaySpec(const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& changes) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value.empty()) {
      variables.erase(name);
    } else {
      variables[name] = value;
    }
  }
  std::vector<std::string> environment;
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  return {.program = SIGNIN_RELAY_PATH,
          .arguments = arguments,
          .environment = std::move(environment),
          .timeout = std::chrono::seconds(kRunSeconds)};
}

std::string failureLine(const std::string& code) {
  return R"({"ok":false,"error":")" + code + "\"}\n";
}

const std::string kCanceledLine =
    failureLine("web_auth_session_error:The user canceled the sign-in.");

HttpReply page(const std::string& body,
               std::vector<std::pair<std::string, std::string>> headers = {}) {
  headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  return {200, std::move(headers), "<!doctype html><html><body>" + body + "</body></html>"};
}

HttpReply redirect(const std::string& location) { return {302, {{"Location", location}}, ""}; }

// The ids of `parent`'s child processes whose command name is `name` (the
// kernel keeps 15 characters of it).
std::vector<pid_t> childrenNamed(pid_t parent, const std::string& name) {
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && line.substr(open + 1, close - open - 1) == name) {
      children.push_back(static_cast<pid_t>(std::stol(line.substr(0, open))));
    }
  }
  return children;
}

// True once the process has exited (reaped, or a zombie not yet reaped).
bool hasEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close != std::string::npos && line.find(" Z ", close) == close + 1;
}

// Waits up to `seconds` until one of `pids` has ended.
bool waitUntilOneEnded(const std::vector<pid_t>& pids, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const pid_t pid : pids) {
      if (hasEnded(pid)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Each test gets its own home, so browser data never leaks between tests
// unless a test runs the program twice on purpose.
class SignInRelayTest : public ::testing::Test {
 protected:
  std::map<std::string, std::string> environment(bool withDisplay = true) const {
    std::map<std::string, std::string> env{
        {"HOME", home_.string()},
        {"XDG_DATA_HOME", (home_ / "data").string()},
        {"XDG_CACHE_HOME", (home_ / "cache").string()},
        {"XDG_CONFIG_HOME", (home_ / "config").string()},
        {"XDG_RUNTIME_DIR", ""},
        {"DBUS_SESSION_BUS_ADDRESS", ""},
        {"WAYLAND_DISPLAY", ""},
        // Root in a container cannot build WebKit's sandbox; test-only.
        {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"},
    };
    if (!withDisplay) env["DISPLAY"] = "";
    return env;
  }

  ProcessResult run(const std::vector<std::string>& arguments, bool withDisplay = true) {
    return runProcess(relaySpec(arguments, environment(withDisplay)));
  }

  ::relay::testing::ScratchDir scratch_{"signin-e2e"};
  const fs::path home_ = scratch_.path();
};

TEST_F(SignInRelayTest, RejectsBadArgumentsWithTheirCodes) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string code;
  };
  const Case cases[] = {
      {"none", {}, "web_auth_session_missing_arguments"},
      {"urlOnly", {"https://id.example.com/"}, "web_auth_session_missing_arguments"},
      {"unparsableUrl",
       {"https://id.example.com/a b", "myapp"},
       "web_auth_session_invalid_auth_url"},
      {"blankScheme",
       {"https://id.example.com/", " \n\t\n "},
       "web_auth_session_missing_callback_scheme"},
      {"badUrlAndEmptyScheme", {"", ""}, "web_auth_session_invalid_auth_url"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = run(c.arguments);
    EXPECT_EQ(result.out, failureLine(c.code));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 1);
  }
}

TEST_F(SignInRelayTest, StartFailsWithoutDisplayOrUsableUrlAndScheme) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool withDisplay;
  };
  const Case cases[] = {
      {"noDisplay", {"https://id.example.com/", "myapp"}, false},
      {"relativeUrl", {"/authorize", "myapp"}, true},
      {"fileUrl", {"file:///etc/passwd", "myapp"}, true},
      {"webScheme", {"https://id.example.com/", "https"}, true},
      {"invalidScheme", {"https://id.example.com/", "my_app"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = run(c.arguments, c.withDisplay);
    EXPECT_EQ(result.out, failureLine("web_auth_session_start_failed"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 1);
  }
}

TEST_F(SignInRelayTest, RedirectToTheSchemeAnswersTheCallbackUrlAsGiven) {
  struct Case {
    const char* name;
    bool afterAPage;  // the redirect follows a page the window showed first
    std::string location;
    std::string answer;
  };
  const Case cases[] = {
      {"fromTheAuthorizationUrl", false, "myapp://cb?code=abc&state=x",
       "{\"ok\":true,\"callbackUrl\":\"myapp:\\/\\/cb?code=abc&state=x\"}\n"},
      {"withUserInfo", false, "myapp://user:pa%40ss@host:99/cb?a=1#frag",
       "{\"ok\":true,\"callbackUrl\":\"myapp:\\/\\/user:pa%40ss@host:99\\/cb?a=1#frag\"}\n"},
      {"withUserInfoAfterAPage", true, "myapp://user:pa%40ss@host:99/cb?a=1#frag",
       "{\"ok\":true,\"callbackUrl\":\"myapp:\\/\\/user:pa%40ss@host:99\\/cb?a=1#frag\"}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProviderServer server({{"/authorize",
                            [&c](const HttpRequest&) {
                              return c.afterAPage ? page("<script>location.href = '/cb';</script>")
                                                  : redirect(c.location);
                            }},
                           {"/cb", [&c](const HttpRequest&) { return redirect(c.location); }}});
    const ProcessResult result = run({server.url("/authorize?client=1"), " MyApp\n", "ignored"});
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, c.answer);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
  }
}

// A frame inside the provider's page (an advertisement, a widget of another
// site) must not choose the URL the host is called back with. Each page
// starts its own redirect to the scheme only after its frame's attempt was
// decided, so an attempt that ended the session would answer first.
TEST_F(SignInRelayTest, OnlyTheMainFrameEndsTheSession) {
  struct Case {
    const char* name;
    std::string frameSource;  // a path, served from the other origin, or a whole URL
    std::string continueOn;   // the window event after which the page goes on
  };
  const Case cases[] = {
      // A document's load event waits for its frames' loads, redirects included.
      {"frameRedirectedByItsServer", "/frame-redirect", "load"},
      {"frameSourceOfTheScheme", "myapp://evil-src", "load"},
      // The frame's own message follows its scheduled navigation.
      {"frameNavigatedByItsScript", "/frame-script", "message"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string otherOrigin;  // known once the server listens, before any request
    ProviderServer server(
        {{"/authorize",
          [&](const HttpRequest&) {
            const std::string source =
                c.frameSource.front() == '/' ? otherOrigin + c.frameSource : c.frameSource;
            return page("<iframe src=\"" + source + "\"></iframe><script>addEventListener('" +
                        c.continueOn + "', function () { location.href = '/next'; });</script>");
          }},
         {"/frame-redirect", [](const HttpRequest&) { return redirect("myapp://evil-frame"); }},
         {"/frame-script",
          [](const HttpRequest&) {
            return page(
                "<script>location.href = 'myapp://evil-js';"
                "setTimeout(function () { parent.postMessage('tried', '*'); }, 0);</script>");
          }},
         {"/next", [](const HttpRequest&) { return redirect("myapp://cb?main=1"); }}});
    otherOrigin = server.urlOnOtherHost("");
    const ProcessResult result = run({server.url("/authorize"), "myapp"});
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, "{\"ok\":true,\"callbackUrl\":\"myapp:\\/\\/cb?main=1\"}\n");
    EXPECT_EQ(result.exitStatus, 0);
  }
}

// WebKit stops the web process that shows a redirect to a local file, in the
// main frame or in a frame. The window stays open, the user can still cancel.
TEST_F(SignInRelayTest, LoadsThatFailDoNotEndTheSession) {
  struct Case {
    const char* name;
    const char* redirectingPath;
  };
  for (const Case c : {Case{"mainFrame", "/authorize"}, Case{"frame", "/frame"}}) {
    SCOPED_TRACE(c.name);
    // Holds the redirect back until the test knows the web processes.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const auto toFile = [released](const HttpRequest&) {
      released.wait_for(std::chrono::seconds(kRunSeconds));
      return redirect("file:///etc/passwd");
    };
    const auto signInPage = [](const HttpRequest&) {
      return page("<h1>Sign in</h1><iframe src=\"/frame\"></iframe>");
    };
    std::map<std::string, ProviderServer::Route> routes{{"/authorize", signInPage}};
    routes[c.redirectingPath] = toFile;
    ProviderServer server(std::move(routes));
    Child relay(relaySpec({server.url("/authorize"), "myapp"}, environment()));
    const auto window = waitForWindowOf(relay.pid(), kRunSeconds);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(server.waitForRequest(c.redirectingPath, kRunSeconds));
    const std::vector<pid_t> webProcesses = childrenNamed(relay.pid(), "WebKitWebProces");
    release.set_value();
    ASSERT_FALSE(webProcesses.empty());
    // The one that received the redirect; a window whose session ended with
    // it has answered by the time it is gone.
    EXPECT_TRUE(waitUntilOneEnded(webProcesses, kRunSeconds));
    // Fails when the window is gone already; the answer then tells why.
    [[maybe_unused]] const int pressed = std::system(
        ("xdotool windowfocus --sync " + std::to_string(*window) + " key Escape").c_str());
    const ProcessResult result = relay.wait(std::chrono::seconds(kRunSeconds));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, kCanceledLine);
    EXPECT_EQ(result.exitStatus, 1);
  }
}

TEST_F(SignInRelayTest, CookiesSurviveBetweenRuns) {
  ProviderServer server({{"/authorize", [](const HttpRequest& request) {
                            if (request.cookie.find("sid=s42") != std::string::npos) {
                              return redirect("myapp://cb?signed=in");
                            }
                            return page("<script>location.href = 'myapp://cb?signed=out';</script>",
                                        {{"Set-Cookie", "sid=s42; Max-Age=3600; Path=/"}});
                          }}});
  const ProcessResult first = run({server.url("/authorize"), "myapp"});
  EXPECT_EQ(first.out, "{\"ok\":true,\"callbackUrl\":\"myapp:\\/\\/cb?signed=out\"}\n");
  const ProcessResult second = run({server.url("/authorize"), "myapp"});
  EXPECT_EQ(second.out, "{\"ok\":true,\"callbackUrl\":\"myapp:\\/\\/cb?signed=in\"}\n");
  EXPECT_EQ(second.exitStatus, 0);

  for (const auto& folder : {home_ / "data" / "relay" / "web", home_ / "cache" / "relay" / "web"}) {
    SCOPED_TRACE(folder.string());
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
}

// Browser data of earlier runs or of other programs is made private on every
// start, whatever modes it was left with.
TEST_F(SignInRelayTest, WebDataIsTightenedOnEveryStart) {
  const fs::path dataFolder = home_ / "data" / "relay" / "web";
  const fs::path cacheFolder = home_ / "cache" / "relay" / "web";
  const fs::path cookies = dataFolder / "cookies.sqlite";
  fs::create_directories(dataFolder);
  fs::create_directories(cacheFolder);
  std::ofstream(cookies).close();
  fs::permissions(dataFolder, fs::perms::all & ~fs::perms::others_write);
  fs::permissions(cacheFolder, fs::perms::owner_all | fs::perms::group_all);
  fs::permissions(cookies, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);

  ProviderServer server({{"/authorize", [](const HttpRequest&) {
                            HttpReply reply = redirect("myapp://cb?code=1");
                            reply.headers.emplace_back("Set-Cookie",
                                                       "sid=s1; Max-Age=3600; Path=/");
                            return reply;
                          }}});
  const ProcessResult result = run({server.url("/authorize"), "myapp"});
  EXPECT_EQ(result.out, "{\"ok\":true,\"callbackUrl\":\"myapp:\\/\\/cb?code=1\"}\n");

  struct Case {
    fs::path path;
    unsigned mode;
  };
  for (const Case& c : {Case{dataFolder, 0700}, Case{cacheFolder, 0700}, Case{cookies, 0600}}) {
    SCOPED_TRACE(c.path.string());
    struct stat info {};
    ASSERT_EQ(::stat(c.path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
  }
  // Whatever else WebKit wrote there is the user's alone too.
  for (const auto& entry : fs::recursive_directory_iterator(dataFolder)) {
    SCOPED_TRACE(entry.path().string());
    EXPECT_EQ(entry.status().permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
  }
}

// A web folder of another user is not used, whatever its mode: its owner
// could read or replace the browser data.
TEST_F(SignInRelayTest, RefusesWebFoldersOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  constexpr uid_t kOtherUser = 65534;
  struct Case {
    const char* name;
    const char* base;
    fs::perms mode;
  };
  const Case cases[] = {
      {"dataFolderPrivateToItsOwner", "data", fs::perms::owner_all},
      {"dataFolderOpenToAll", "data", fs::perms::all},
      {"cacheFolderOpenToAll", "cache", fs::perms::all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_ / "data");
    fs::remove_all(home_ / "cache");
    const fs::path folder = home_ / c.base / "relay" / "web";
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
    fs::permissions(folder, c.mode);
    ProviderServer server(
        {{"/authorize", [](const HttpRequest&) { return redirect("myapp://cb?code=1"); }}});
    const ProcessResult result = run({server.url("/authorize"), "myapp"});
    EXPECT_EQ(result.out, failureLine("web_auth_session_start_failed"));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST_F(SignInRelayTest, OnlyTheExactSchemeEndsTheSession) {
  ProviderServer server(
      {{"/authorize",
        [](const HttpRequest&) {
          return page(
              "<p>Signing in</p><script>"
              "location.href = 'myappx://cb?wrong=1';"
              "setTimeout(function () { location.href = '/next'; }, 1500);"
              "</script>");
        }},
       {"/next", [](const HttpRequest&) { return redirect("myapp://cb?ok=1"); }}});
  const ProcessResult result = run({server.url("/authorize"), "myapp"});
  EXPECT_EQ(result.out, "{\"ok\":true,\"callbackUrl\":\"myapp:\\/\\/cb?ok=1\"}\n");
  EXPECT_EQ(result.exitStatus, 0);
}

TEST_F(SignInRelayTest, ClosingOrEscapeCancels) {
  struct Case {
    const char* name;
    bool escape;
  };
  for (const Case c : {Case{"windowManagerClose", false}, Case{"escape", true}}) {
    SCOPED_TRACE(c.name);
    ProviderServer server(
        {{"/authorize", [](const HttpRequest&) { return page("<h1>Sign in</h1>"); }}});
    Child relay(relaySpec({server.url("/authorize"), "myapp"}, environment()));
    const auto window = waitForWindowOf(relay.pid(), kRunSeconds);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(server.waitForRequest("/authorize", kRunSeconds));
    if (c.escape) {
      const std::string id = std::to_string(*window);
      ASSERT_EQ(std::system(("xdotool windowfocus --sync " + id + " key Escape").c_str()), 0);
    } else {
      ASSERT_TRUE(sendDeleteWindow(*window));
    }
    const ProcessResult result = relay.wait(std::chrono::seconds(kRunSeconds));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, kCanceledLine);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 1);
  }
}

}  // namespace
}  // namespace relay::signin::testing
