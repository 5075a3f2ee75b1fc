// Unicode text helpers (ICU).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace relay {

// Negative, zero or positive as `a` sorts before, with or after `b` in the
// user's locale, case ignored (root collation under the C/POSIX locale).
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

// Without Unicode white space and line breaks at both ends.
std::string trimWhitespace(std::string_view text);

// Full Unicode case mapping.
std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);

// The absolute text of a URL reference (RFC 3986), or absent when the text is
// empty or not a URI reference.
std::optional<std::string> absoluteUrlString(std::string_view text);

}  // namespace relay
