// agenda-relay's action table.
#pragma once

#include "relay/payload.hpp"
#include "relay/store.hpp"

namespace relay {

// "create", "update", "delete" by exact comparison; anything else is "list".
void dispatchAgendaAction(const Request& request, Store& store);

}  // namespace relay
