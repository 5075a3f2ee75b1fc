#include "relay/signin/sign_in_rules.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <boost/url/parse.hpp>
#include <cstdint>
#include <utility>

namespace relay::signin {
namespace {

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    return lower(x) == lower(y);
  });
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSchemeCharacter(char c) {
  return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool isValidScheme(std::string_view scheme) {
  return !scheme.empty() && isAsciiLetter(scheme.front()) &&
         std::ranges::all_of(scheme, isSchemeCharacter);
}

// The scheme part of `url`, or absent when it does not start with one.
std::optional<std::string_view> schemeOf(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto scheme = url.substr(0, colon);
  if (!isValidScheme(scheme)) return std::nullopt;
  return scheme;
}

}  // namespace

std::string trimWhitespace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return std::string(
      text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::optional<std::string> parseAuthUrl(std::string_view text) {
  if (text.empty() || !boost::urls::parse_uri_reference(text)) return std::nullopt;
  return std::string(text);
}

bool isUsableAuthUrl(std::string_view url) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return false;
  const auto scheme = parsed->scheme();
  return (equalsIgnoringAsciiCase(scheme, "http") || equalsIgnoringAsciiCase(scheme, "https")) &&
         parsed->has_authority() && !parsed->encoded_host().empty();
}

bool isUsableCallbackScheme(std::string_view scheme) {
  static constexpr std::array<std::string_view, 6> kWebSchemes{"http",  "https", "file",
                                                               "about", "data",  "javascript"};
  return isValidScheme(scheme) && std::ranges::none_of(kWebSchemes, [&](std::string_view web) {
           return equalsIgnoringAsciiCase(scheme, web);
         });
}

bool endsSession(std::string_view url, std::string_view callbackScheme) {
  const auto scheme = schemeOf(url);
  return scheme && equalsIgnoringAsciiCase(*scheme, callbackScheme);
}

NavigationVerdict decideNavigation(std::string_view url, std::string_view callbackScheme,
                                   NavigationTarget target) {
  // Schemes the web view loads or handles in place; relative URLs never reach
  // here, WebKit resolves them first.
  static constexpr std::array<std::string_view, 7> kLoadableSchemes{
      "http", "https", "file", "about", "data", "javascript", "blob"};
  if (endsSession(url, callbackScheme)) {
    return target == NavigationTarget::newWindow ? NavigationVerdict::endSession
                                                 : NavigationVerdict::endIfMainFrame;
  }
  const auto scheme = schemeOf(url);
  if (!scheme) return NavigationVerdict::load;
  const bool loadable = std::ranges::any_of(kLoadableSchemes, [&](std::string_view known) {
    return equalsIgnoringAsciiCase(*scheme, known);
  });
  return loadable ? NavigationVerdict::load : NavigationVerdict::ignore;
}

std::string callbackUrlOfRedirect(std::string_view followedUrl,
                                  std::optional<std::string_view> location,
                                  std::string_view callbackScheme) {
  if (location && endsSession(*location, callbackScheme)) return std::string(*location);
  return std::string(followedUrl);
}

std::string stoppedPageHtml(std::string_view authUrl) {
  // Enough for text inside a double-quoted attribute.
  static constexpr std::array<std::pair<char, std::string_view>, 5> kEntities{
      {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#39;"}}};
  std::string escaped;
  for (const char c : authUrl) {
    const auto* entity = std::ranges::find(kEntities, c, &std::pair<char, std::string_view>::first);
    if (entity == kEntities.end()) {
      escaped += c;
    } else {
      escaped += entity->second;
    }
  }
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Sign-in</title></head>"
         "<body><p>" +
         std::string(kPageStoppedDescription) + "</p><p><a href=\"" + escaped +
         "\">Start the sign-in again</a></p></body></html>";
}

std::string headerTitle(std::string_view authUrl) {
  const auto parsed = boost::urls::parse_uri_reference(authUrl);
  if (!parsed || parsed->encoded_host().empty()) return std::string(authUrl);
  return std::string(parsed->encoded_host());
}

}  // namespace relay::signin
