// Reading dates out of a payload; internal to agenda/.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "relay/date_text.hpp"
#include "relay/json.hpp"

namespace relay::agenda {

// The member's date when it is a text that parseInputDate accepts, else absent.
inline std::optional<Instant> dateMember(const Json& payload, std::string_view key) {
  auto text = textMember(payload, key);
  return text ? parseInputDate(*text) : std::nullopt;
}

}  // namespace relay::agenda
