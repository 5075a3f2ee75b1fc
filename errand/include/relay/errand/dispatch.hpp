// errand-relay's action table, for the shared driver.
#pragma once

#include "relay/payload.hpp"
#include "relay/store.hpp"

namespace relay {

// Runs the request's action on `store` (access already held). "list" reads no
// payload; every other word of the table gets the payload.
void dispatchErrandAction(const Request& request, Store& store);

}  // namespace relay
