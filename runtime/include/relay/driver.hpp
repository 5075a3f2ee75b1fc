// The process shape that both store bridges share.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "relay/payload.hpp"
#include "relay/store.hpp"

namespace relay {

struct BridgeSpec {
  BridgeKind kind = BridgeKind::agenda;
  // Opens the store; called once, on the request's task.
  std::function<std::unique_ptr<Store>()> openStore;
  // Runs the action: answers through emitJSON, or throws BridgeError or
  // another error for the driver to answer.
  std::function<void(const Request& request, Store& store)> dispatch;
};

// Parses the arguments, opens the store, checks access for the bridge's
// entity type and dispatches; turns every error into the error answer.
// Ends inside emitJSON; returns only if the action returned without answering.
void runBridge(const std::vector<std::string>& arguments, const BridgeSpec& spec);

// The whole process: points standard error at /dev/null, runs `runBridge` on
// a task while the main thread waits, and exits with 1 should the task ever
// end without an answer (a request that produced no answer is a failure).
[[noreturn]] void runBridgeProcess(int argc, char** argv, const BridgeSpec& spec);

}  // namespace relay
