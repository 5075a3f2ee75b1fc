// Reading one request from the command line: the action word and its payload.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "relay/json.hpp"

namespace relay {

enum class BridgeKind { agenda, errand };

struct Request {
  std::string action;  // always one of supportedActions(kind)
  Json payload;        // always a JSON object, possibly empty
  bool operator==(const Request&) const = default;
};

// "list", "create", "update", "delete" (and "complete" for errand).
const std::set<std::string>& supportedActions(BridgeKind kind);

// One argument read as a JSON object; absent for anything else.
std::optional<Json> parseJSONArgument(std::string_view text);

// `arguments` includes argument 0 (the program path). Never fails.
Request parseActionAndPayload(const std::vector<std::string>& arguments, BridgeKind kind);

}  // namespace relay
