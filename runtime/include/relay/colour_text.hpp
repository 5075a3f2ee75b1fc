// Calendar colours as "#RRGGBB" text.
#pragma once

#include <optional>
#include <string>

namespace relay {

// From the store's colour text ("#RRGGBB", "#RRGGBBAA", "gray:L[,A]",
// "pattern:NAME"); "#000000" when absent or without an sRGB equivalent.
std::string hexColor(const std::optional<std::string>& storeColour);

}  // namespace relay
