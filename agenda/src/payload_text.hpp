// Reading texts and dates out of a payload; internal to agenda/.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "relay/date_text.hpp"
#include "relay/json.hpp"

namespace relay::agenda {

// The member's text when it is a JSON string, else absent.
inline std::optional<std::string> textMember(const Json& payload, std::string_view key) {
  const Json* value = member(payload, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The member's date when it is a text that parseInputDate accepts, else absent.
inline std::optional<Instant> dateMember(const Json& payload, std::string_view key) {
  auto text = textMember(payload, key);
  return text ? parseInputDate(*text) : std::nullopt;
}

}  // namespace relay::agenda
