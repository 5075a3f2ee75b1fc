/*
 * Routes a request to the create, update or delete action by an exact match on its action word and
 * sends every other request to the list action.
 */
#include "relay/agenda/dispatch.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "relay/agenda/change_actions.hpp"
#include "relay/agenda/list_action.hpp"

namespace relay {
namespace {

using PayloadAction = void (*)(const Json& payload, Store& store);

constexpr std::array<std::pair<std::string_view, PayloadAction>, 3> kPayloadActions{{
    {"create", agenda::runCreateAction},
    {"update", agenda::runUpdateAction},
    {"delete", agenda::runDeleteAction},
}};

}  // namespace

void dispatchAgendaAction(const Request& request, Store& store) {
  // The actions are declared [[noreturn]], so the list call is reached only when no word matched.
  for (const auto& [word, action] : kPayloadActions)
    if (request.action == word) return action(request.payload, store);
  // Every other word (only "list" reaches here) lists.
  agenda::runListAction(request.payload, store);
}

}  // namespace relay
