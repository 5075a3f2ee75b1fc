/*
 * Gives a pointer to a member's value, or null when the value is no object, lacks the key, or (for
 * textMember) holds no string.
 */
#include "relay/json.hpp"

namespace relay {

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* textMember(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

}  // namespace relay
