/*
 * Picks the errand action by comparing the request's word exactly with each entry of a four-entry
 * payload table, in table order. A word matching none runs the list action, which never receives
 * the payload.
 */
#include "relay/errand/dispatch.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "relay/errand/change_actions.hpp"
#include "relay/errand/list_action.hpp"

namespace relay {
namespace {

using PayloadAction = void (*)(const Json& payload, Store& store);

constexpr std::array<std::pair<std::string_view, PayloadAction>, 4> kPayloadActions{{
    {"create", errand::runCreateAction},
    {"update", errand::runUpdateAction},
    {"delete", errand::runDeleteAction},
    {"complete", errand::runCompleteAction},
}};

}  // namespace

void dispatchErrandAction(const Request& request, Store& store) {
  for (const auto& [word, action] : kPayloadActions)
    if (request.action == word) return action(request.payload, store);
  // Every other word (only "list" reaches here) lists, whatever the payload.
  errand::runListAction(store);
}

}  // namespace relay
