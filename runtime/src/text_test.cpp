#include "relay/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace relay {
namespace {

// ctest runs these under LANG=C.UTF-8, the locale in which a plain code point
// order would put "Alpha" before "alpha" before "beta" and "B" before "a".
TEST(LocalizedCaseInsensitiveCompare, IgnoresCaseAndSortsAlphabetically) {
  EXPECT_EQ(localizedCaseInsensitiveCompare("Alpha", "alpha"), 0);
  EXPECT_LT(localizedCaseInsensitiveCompare("alpha", "beta"), 0);
  EXPECT_LT(localizedCaseInsensitiveCompare("Alpha", "beta"), 0);
  EXPECT_GT(localizedCaseInsensitiveCompare("beta", "Alpha"), 0);
  EXPECT_LT(localizedCaseInsensitiveCompare("a", "B"), 0);
  EXPECT_LT(localizedCaseInsensitiveCompare("Äpfel", "Birnen"), 0);
  EXPECT_NE(localizedCaseInsensitiveCompare("resume", "résumé"), 0);

  std::vector<std::string> titles{"beta", "alpha", "Alpha", "Beta"};
  std::stable_sort(titles.begin(), titles.end(), [](const auto& a, const auto& b) {
    return localizedCaseInsensitiveCompare(a, b) < 0;
  });
  EXPECT_EQ(titles, (std::vector<std::string>{"alpha", "Alpha", "beta", "Beta"}));
}

TEST(TrimWhitespace, RemovesUnicodeSpaceAndLineBreaksAtBothEnds) {
  const std::pair<const char*, const char*> cases[] = {
      {"  true\n", "true"},
      {"\t\r\n\v\f x y \n", "x y"},
      {"\u00a0\u2028\u3000x\u0085\u2029", "x"},
      {"\u200bx", "\u200bx"},  // a zero-width space is no white space
      {"   ", ""},
      {"", ""},
      {"x", "x"},
      {"\xff x \xff", "\xff x \xff"},
  };
  for (const auto& [text, trimmed] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(trimWhitespace(text), trimmed);
  }
}

TEST(CaseMapping, IsFullUnicodeMapping) {
  EXPECT_EQ(toLower("DELETE"), "delete");
  EXPECT_EQ(toLower("ÄÖÜ Σ"), "äöü σ");
  EXPECT_EQ(toLower("İ"), "i\u0307");
  EXPECT_EQ(toUpper("straße"), "STRASSE");
  EXPECT_EQ(toUpper("list"), "LIST");
  EXPECT_EQ(toLower(""), "");
}

TEST(AbsoluteUrlString, KeepsValidReferencesAsGiven) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"HTTP://Example.COM/%7Euser", "HTTP://Example.COM/%7Euser"},
      {"relative/path", "relative/path"},
      {"//host/x", "//host/x"},
      {"", std::nullopt},
      {"has space", std::nullopt},
      {"http://[::1", std::nullopt},
      {"https://example.com/ä", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(absoluteUrlString(text), expected);
  }
}

}  // namespace
}  // namespace relay
