#include "relay/text.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <boost/url/parse.hpp>
#include <cstdlib>
#include <memory>

namespace relay {
namespace {

// The collation locale as the C library would pick it: LC_ALL, then
// LC_COLLATE, then LANG, without encoding or modifier. The C and POSIX
// locales collate by code point, upper case first, so they get the root
// collation instead: the comparison must ignore case everywhere.
icu::Locale collationLocale() {
  for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    std::string name(value);
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return icu::Locale::getRoot();
    icu::Locale locale(name.c_str());
    if (locale.isBogus()) return icu::Locale::getRoot();
    return locale;
  }
  return icu::Locale::getRoot();
}

// One collator per process, made on first use. ICU collators may be used from
// several threads at once through their const operations, which is all that
// happens after this.
const icu::Collator* userCollator() {
  static const std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(collationLocale(), status));
    if (U_FAILURE(status) || !made) {
      status = U_ZERO_ERROR;
      made.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
      if (U_FAILURE(status)) made.reset();
    }
    if (made) made->setStrength(icu::Collator::SECONDARY);
    return made;
  }();
  return collator.get();
}

bool isSpaceOrLineBreak(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
  if (const icu::Collator* collator = userCollator()) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_SUCCESS(status)) return static_cast<int>(result);
  }
  // Without a collator, case-folded code point order still ignores case.
  const icu::UnicodeString left = fromUtf8(a), right = fromUtf8(b);
  const int8_t result = left.caseCompare(right, U_FOLD_CASE_DEFAULT);
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

std::string trimWhitespace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (!isSpaceOrLineBreak(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, begin, previous, c);
    if (!isSpaceOrLineBreak(c)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

std::string toLower(std::string_view text) {
  return toUtf8(fromUtf8(text).toLower(icu::Locale::getRoot()));
}

std::string toUpper(std::string_view text) {
  return toUtf8(fromUtf8(text).toUpper(icu::Locale::getRoot()));
}

std::optional<std::string> absoluteUrlString(std::string_view text) {
  if (text.empty()) return std::nullopt;
  auto reference = boost::urls::parse_uri_reference(text);
  if (!reference) return std::nullopt;
  return std::string(reference->buffer());
}

}  // namespace relay
