#include "relay/agenda/dispatch.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "relay/agenda/change_actions.hpp"
#include "relay/agenda/list_action.hpp"

namespace relay {
namespace {

using Action = void (*)(const Json& payload, Store& store);

constexpr std::array<std::pair<std::string_view, Action>, 3> kChangeActions{{
    {"create", runCreateAction},
    {"update", runUpdateAction},
    {"delete", runDeleteAction},
}};

}  // namespace

void dispatchAgendaAction(const Request& request, Store& store) {
  for (const auto& [word, action] : kChangeActions) {
    if (request.action == word) return action(request.payload, store);
  }
  runListAction(request.payload, store);
}

}  // namespace relay
