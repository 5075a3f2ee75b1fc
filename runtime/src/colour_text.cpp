#include "relay/colour_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace relay {
namespace {

constexpr std::string_view kBlack = "#000000";

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char upperHex(char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; }

std::optional<double> finiteNumber(std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// "#RRGGBB" or "#RRGGBBAA"; the alpha pair is dropped.
std::optional<std::string> hexFromRgbText(std::string_view text) {
  if ((text.size() != 7 && text.size() != 9) || text.front() != '#') return std::nullopt;
  if (!std::all_of(text.begin() + 1, text.end(), isHexDigit)) return std::nullopt;
  std::string out = "#";
  std::transform(text.begin() + 1, text.begin() + 7, std::back_inserter(out), upperHex);
  return out;
}

// "gray:L" or "gray:L,A", L from 0 (black) to 1 (white); the alpha is read
// only to refuse a malformed text.
std::optional<std::string> hexFromGrayText(std::string_view text) {
  constexpr std::string_view kPrefix = "gray:";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  text.remove_prefix(kPrefix.size());
  const auto comma = text.find(',');
  auto level = finiteNumber(text.substr(0, comma));
  if (!level) return std::nullopt;
  if (comma != std::string_view::npos && !finiteNumber(text.substr(comma + 1))) return std::nullopt;
  // Halves round away from zero (127.5 gives 128). A level outside 0..1 is
  // clamped, so that the text keeps its two digits per component and its
  // seven characters.
  const auto component =
      static_cast<unsigned long>(std::lround(std::clamp(*level, 0.0, 1.0) * 255.0));
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02lX%02lX%02lX", component, component, component);
  return std::string(buffer);
}

}  // namespace

std::string hexColor(const std::optional<std::string>& storeColour) {
  if (!storeColour) return std::string(kBlack);
  if (auto hex = hexFromRgbText(*storeColour)) return *hex;
  if (auto hex = hexFromGrayText(*storeColour)) return *hex;
  // "pattern:NAME" has no sRGB equivalent; anything unreadable reads as black.
  return std::string(kBlack);
}

}  // namespace relay
