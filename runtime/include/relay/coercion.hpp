// Tolerant readers of payload values. `value` is nullptr when the key is
// absent; none of them throws.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "relay/json.hpp"

namespace relay {

std::optional<bool> toBool(const Json* value);
std::optional<int64_t> toInt(const Json* value);
std::vector<int64_t> toIntArray(const Json* value);

}  // namespace relay
