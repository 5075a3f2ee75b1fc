// The JSON value type of payloads and answers.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace relay {

using Json = nlohmann::json;

// The member `key` of `object`, or nullptr when `object` is not an object or
// has no such key. JSON null is a present value (a non-null pointer to null).
const Json* member(const Json& object, std::string_view key);

// The member's text when it is a JSON string, else nullptr; the pointer lives
// as long as `object`.
const std::string* textMember(const Json& object, std::string_view key);

}  // namespace relay
