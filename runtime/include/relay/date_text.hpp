// Dates as text: the three accepted input forms and the one output form.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "relay/store.hpp"

namespace relay {

// 2024-05-01T08:30:00.250+02:00, 2024-05-01T08:30:00Z, or 2024-05-01 (midnight
// UTC). Absent for anything else.
std::optional<Instant> parseInputDate(std::string_view text);

// Always UTC with milliseconds: 2024-05-01T08:30:00.000Z.
std::string isoString(Instant instant);

// The same text in a buffer of its own, for writers that copy it at once
// (an answer writes tens of thousands of dates; a std::string of 24
// characters is an allocation each).
struct IsoText {
  std::array<char, 40> bytes{};
  size_t size = 0;
  std::string_view view() const { return {bytes.data(), size}; }
};
IsoText isoText(Instant instant);

}  // namespace relay
