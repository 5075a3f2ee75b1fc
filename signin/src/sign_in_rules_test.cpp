#include "relay/signin/sign_in_rules.hpp"

#include <gtest/gtest.h>

#include <string>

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
  struct Case {
    std::string url;
    NavigationVerdict verdict;
  };
  const Case cases[] = {
      {"myapp://cb?code=abc", NavigationVerdict::endSession},
      {"MyApp:cb", NavigationVerdict::endSession},
      {"https://id.example.com/next", NavigationVerdict::load},
      {"HTTP://127.0.0.1/", NavigationVerdict::load},
      {"about:blank", NavigationVerdict::load},
      {"data:text/html,hi", NavigationVerdict::load},
      {"blob:https://id.example.com/1234", NavigationVerdict::load},
      {"myappx://cb", NavigationVerdict::ignore},
      {"otherapp:open", NavigationVerdict::ignore},
      {"", NavigationVerdict::load},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(decideNavigation(c.url, "myapp"), c.verdict);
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
