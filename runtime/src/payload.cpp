#include "relay/payload.hpp"

#include "relay/text.hpp"

namespace relay {
namespace {

std::optional<Json> payloadArgument(const std::vector<std::string>& arguments) {
  if (arguments.size() < 3) return std::nullopt;
  return parseJSONArgument(arguments[2]);
}

// The calendar bridge also takes its list window as plain arguments: "list"
// followed by dates, or dates alone in place of the action word.
Request agendaRequest(const std::vector<std::string>& arguments, std::string candidate) {
  const bool supported = supportedActions(BridgeKind::agenda).contains(candidate);
  if (supported && candidate != "list") {
    return {std::move(candidate), payloadArgument(arguments).value_or(Json::object())};
  }
  if (supported) {
    if (auto payload = payloadArgument(arguments)) return {"list", std::move(*payload)};
    Json positional = Json::object();
    if (arguments.size() > 2) positional["startDate"] = arguments[2];
    if (arguments.size() > 3) positional["endDate"] = arguments[3];
    return {"list", std::move(positional)};
  }
  Json positional = Json::object();
  positional["startDate"] = arguments[1];
  if (arguments.size() > 2) positional["endDate"] = arguments[2];
  return {"list", std::move(positional)};
}

Request errandRequest(const std::vector<std::string>& arguments, std::string candidate) {
  if (!supportedActions(BridgeKind::errand).contains(candidate)) return {"list", Json::object()};
  return {std::move(candidate), payloadArgument(arguments).value_or(Json::object())};
}

}  // namespace

// Made on first use, so that no order of static initialisation can find them
// empty; never changed afterwards.
const std::set<std::string>& supportedActions(BridgeKind kind) {
  static const std::set<std::string> agenda{"list", "create", "update", "delete"};
  static const std::set<std::string> errand{"list", "create", "update", "delete", "complete"};
  return kind == BridgeKind::agenda ? agenda : errand;
}

std::optional<Json> parseJSONArgument(std::string_view text) {
  // Strict RFC 8259: no comments, one value, only white space around it.
  Json value = Json::parse(text.begin(), text.end(), nullptr, false, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

Request parseActionAndPayload(const std::vector<std::string>& arguments, BridgeKind kind) {
  if (arguments.size() < 2) return {"list", Json::object()};
  std::string candidate = toLower(arguments[1]);
  return kind == BridgeKind::agenda ? agendaRequest(arguments, std::move(candidate))
                                    : errandRequest(arguments, std::move(candidate));
}

}  // namespace relay
