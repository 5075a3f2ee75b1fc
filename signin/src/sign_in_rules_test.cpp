#include "relay/signin/sign_in_rules.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace relay::signin {
namespace {

TEST(TrimWhitespaceTest, RemovesUnicodeWhiteSpaceAndLineBreaksAtBothEnds) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"myapp", "myapp"},
      {"  myapp \n", "myapp"},
      {"\t\r\nmy app\v\f", "my app"},
      {"\u00a0\u3000myapp\u2028\u2029\u0085", "myapp"},
      {" \n \u2003 ", ""},
      {"", ""},
      {"\xff myapp ", "\xff myapp"},
      {" myapp\xc3", "myapp\xc3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trimWhitespace(c.text), c.expected);
  }
}

TEST(ParseAuthUrlTest, AcceptsUriReferencesUnchanged) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"https://id.example.com/authorize?client_id=a&redirect_uri=myapp%3A%2F%2Fcb", true},
      {"HTTP://127.0.0.1:8080/", true},
      {"/relative/path", true},
      {"mailto:someone@example.com", true},
      {"", false},
      {" https://id.example.com", false},
      {"https://id.example.com/a b", false},
      {"https://exa mple.com", false},
      {"http://[::1", false},
      {"https://id.example.com/%zz", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parseAuthUrl(c.text);
    EXPECT_EQ(parsed.has_value(), c.accepted);
    if (parsed) {
      EXPECT_EQ(*parsed, c.text);
    }
  }
}

TEST(IsUsableAuthUrlTest, OnlyAbsoluteHttpAndHttpsWithAHost) {
  struct Case {
    std::string url;
    bool usable;
  };
  const Case cases[] = {
      {"https://id.example.com/authorize", true},
      {"http://127.0.0.1:4321/login", true},
      {"HTTPS://ID.EXAMPLE.COM", true},
      {"http://[::1]:8080/", true},
      {"/authorize", false},
      {"//id.example.com/authorize", false},
      {"ftp://id.example.com/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https:/path-only", false},
      {"http://", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(isUsableAuthUrl(c.url), c.usable);
  }
}

TEST(IsUsableCallbackSchemeTest, OnlyValidCustomSchemes) {
  struct Case {
    std::string scheme;
    bool usable;
  };
  const Case cases[] = {
      {"myapp", true},  {"com.example.app", true}, {"x-my+app-1", true},  {"MyApp", true},
      {"1app", false},  {"my app", false},         {"my_app", false},     {"myapp:", false},
      {"", false},      {"http", false},           {"HTTPS", false},      {"file", false},
      {"about", false}, {"data", false},           {"JavaScript", false}, {"httpx", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scheme);
    EXPECT_EQ(isUsableCallbackScheme(c.scheme), c.usable);
  }
}

TEST(EndsSessionTest, MatchesTheExactSchemeIgnoringCase) {
  struct Case {
    std::string url;
    std::string scheme;
    bool ends;
  };
  const Case cases[] = {
      {"myapp://cb?code=abc&state=x", "myapp", true},
      {"MYAPP://cb", "myapp", true},
      {"myapp:cb", "MyApp", true},
      {"myappx://cb", "myapp", false},
      {"myap://cb", "myapp", false},
      {"x-myapp://cb", "myapp", false},
      {"https://id.example.com/?next=myapp://cb", "myapp", false},
      {"https://id.example.com/myapp://cb", "myapp", false},
      {"myapp", "myapp", false},
      {"about:blank", "myapp", false},
      {"", "myapp", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " / " + c.scheme);
    EXPECT_EQ(endsSession(c.url, c.scheme), c.ends);
  }
}

TEST(DecideNavigationTest, EndsOnTheCallbackLoadsWebPagesIgnoresOtherApps) {
  constexpr auto kFrame = NavigationTarget::frame;
  constexpr auto kNewWindow = NavigationTarget::newWindow;
  struct Case {
    std::string url;
    NavigationTarget target;
    NavigationVerdict verdict;
  };
  const Case cases[] = {
      // Only a load can show whether a frame navigation is the main frame's.
      {"myapp://cb?code=abc", kFrame, NavigationVerdict::endIfMainFrame},
      {"MyApp:cb", kFrame, NavigationVerdict::endIfMainFrame},
      {"myapp://cb?code=abc", kNewWindow, NavigationVerdict::endSession},
      {"MyApp:cb", kNewWindow, NavigationVerdict::endSession},
      {"https://id.example.com/next", kFrame, NavigationVerdict::load},
      {"https://id.example.com/next", kNewWindow, NavigationVerdict::load},
      {"HTTP://127.0.0.1/", kFrame, NavigationVerdict::load},
      {"about:blank", kFrame, NavigationVerdict::load},
      {"data:text/html,hi", kFrame, NavigationVerdict::load},
      {"blob:https://id.example.com/1234", kFrame, NavigationVerdict::load},
      {"myappx://cb", kFrame, NavigationVerdict::ignore},
      {"otherapp:open", kFrame, NavigationVerdict::ignore},
      {"otherapp:open", kNewWindow, NavigationVerdict::ignore},
      {"", kFrame, NavigationVerdict::load},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + (c.target == kFrame ? " in a frame" : " in a new window"));
    EXPECT_EQ(decideNavigation(c.url, "myapp", c.target), c.verdict);
  }
}

TEST(CallbackUrlOfRedirectTest, TheLocationAsTheProviderWroteIt) {
  struct Case {
    const char* name;
    std::string followed;
    std::optional<std::string> location;
    std::string callback;
  };
  const Case cases[] = {
      {"plain", "myapp://cb?code=abc", "myapp://cb?code=abc", "myapp://cb?code=abc"},
      {"userInfoDroppedFromTheFollowedUrl", "myapp://host:99/cb?a=1#frag",
       "myapp://user:pa%40ss@host:99/cb?a=1#frag", "myapp://user:pa%40ss@host:99/cb?a=1#frag"},
      {"fragmentCarriedOverFromTheRequest", "myapp://cb?code=abc#from-request",
       "myapp://cb?code=abc", "myapp://cb?code=abc"},
      {"schemeCaseKept", "myapp://cb", "MyApp://cb", "MyApp://cb"},
      {"noLocation", "myapp://cb?code=abc", std::nullopt, "myapp://cb?code=abc"},
      {"locationOfAnotherScheme", "myapp://cb?code=abc", "https://id.example.com/",
       "myapp://cb?code=abc"},
      {"relativeLocation", "myapp://cb?code=abc", "/next", "myapp://cb?code=abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto location = c.location ? std::optional<std::string_view>(*c.location) : std::nullopt;
    EXPECT_EQ(callbackUrlOfRedirect(c.followed, location, "myapp"), c.callback);
  }
}

TEST(StoppedPageHtmlTest, LinksBackToTheAuthorisationUrlEscaped) {
  struct Case {
    std::string authUrl;
    std::string link;
  };
  const Case cases[] = {
      {"https://id.example.com/authorize", R"(<a href="https://id.example.com/authorize">)"},
      {"https://id.example.com/a?x=1&y='2'",
       R"(<a href="https://id.example.com/a?x=1&amp;y=&#39;2&#39;">)"},
      {R"(https://id.example.com/"><script>)",
       R"(<a href="https://id.example.com/&quot;&gt;&lt;script&gt;">)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.authUrl);
    const std::string html = stoppedPageHtml(c.authUrl);
    EXPECT_NE(html.find(c.link), std::string::npos) << html;
    EXPECT_NE(html.find(kPageStoppedDescription), std::string::npos) << html;
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
  }
}

TEST(HeaderTitleTest, NamesTheProvidersHost) {
  struct Case {
    std::string url;
    std::string title;
  };
  const Case cases[] = {
      {"https://accounts.example.com/o/oauth2/auth?x=1", "accounts.example.com"},
      {"http://127.0.0.1:8080/login", "127.0.0.1"},
      {"http://[::1]:8080/", "[::1]"},
      {"https://user:secret@id.example.com/", "id.example.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(headerTitle(c.url), c.title);
  }
}

}  // namespace
}  // namespace relay::signin
