/*
 * Reads loosely typed JSON payload values as booleans, 64-bit integers or integer lists, giving
 * nullopt where a value has no reading. Floating numbers are truncated toward zero and
 * range-checked, integer texts must be a bare sign and digits, and boolean texts are compared
 * after trimWhitespace and toLower. toIntArray applies toInt to each element.
 */
#include "relay/coercion.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "relay/text.hpp"

namespace relay {
namespace {

std::optional<int64_t> integerFromDouble(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double truncated = std::trunc(value);
  // [-2^63, 2^63): both limits are exact doubles, so the test is exact too.
  constexpr double kLimit = 9223372036854775808.0;
  if (truncated < -kLimit || truncated >= kLimit) return std::nullopt;
  // Truncation goes toward zero: 42.9 gives 42 and -42.9 gives -42, while NaN, infinities and
  // values outside [-2^63, 2^63) were already refused above.
  return static_cast<int64_t>(truncated);
}

// An optional sign and one or more ASCII digits, nothing else.
std::optional<int64_t> integerFromText(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // A lone sign, spaces, '.', 'e' or 'x' fail here, so "4.0", "1e3" and "0x10" are refused as
  // texts even though the same values are read when they arrive as JSON numbers.
  if (text.empty() || !std::all_of(text.begin(), text.end(), isDigit)) return std::nullopt;
  // Read as an unsigned magnitude so that the most negative value fits.
  uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // from_chars reports an error for magnitudes above 2^64 − 1, such as a 23-digit text.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (!negative) {
    if (magnitude > kMax) return std::nullopt;
    return static_cast<int64_t>(magnitude);
  }
  if (magnitude > kMax + 1) return std::nullopt;
  // A magnitude of 2^63 cannot be negated as an int64_t, so the minimum is returned directly.
  if (magnitude == kMax + 1) return std::numeric_limits<int64_t>::min();
  return -static_cast<int64_t>(magnitude);
}

std::optional<bool> boolFromText(std::string_view text) {
  const std::string word = toLower(trimWhitespace(text));
  if (word == "true" || word == "1") return true;
  if (word == "false" || word == "0") return false;
  return std::nullopt;
}

}  // namespace

std::optional<bool> toBool(const Json* value) {
  if (value == nullptr) return std::nullopt;
  switch (value->type()) {
    case Json::value_t::boolean:
      return value->get<bool>();
    case Json::value_t::number_integer:
      return value->get<int64_t>() != 0;
    case Json::value_t::number_unsigned:
      // Unsigned values include those above the int64_t range, such as 2^64 − 1, which reads as
      // true.
      return value->get<uint64_t>() != 0;
    // Every number but zero reads as true, fractional ones (0.5) included.
    case Json::value_t::number_float:
      return value->get<double>() != 0.0;
    case Json::value_t::string:
      return boolFromText(value->get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

std::optional<int64_t> toInt(const Json* value) {
  if (value == nullptr) return std::nullopt;
  switch (value->type()) {
    case Json::value_t::boolean:
      return value->get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
      return value->get<int64_t>();
    case Json::value_t::number_unsigned: {
      const auto number = value->get<uint64_t>();
      // Values above 2^63 − 1 are refused rather than wrapped to negative numbers.
      if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
      return static_cast<int64_t>(number);
    }
    case Json::value_t::number_float:
      return integerFromDouble(value->get<double>());
    case Json::value_t::string:
      return integerFromText(value->get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

std::vector<int64_t> toIntArray(const Json* value) {
  std::vector<int64_t> out;
  if (value == nullptr || !value->is_array()) return out;
  // Elements with no reading are skipped, so later ones move forward: [1, "x", 2] gives {1, 2}.
  for (const auto& element : *value)
    if (auto number = toInt(&element)) out.push_back(*number);
  return out;
}

}  // namespace relay
