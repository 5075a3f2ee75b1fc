#include "relay/driver.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <csignal>

#include <thread>

#include "relay/access.hpp"
#include "relay/answer.hpp"

namespace relay {
namespace {

// How each bridge checks and reports access for its entity type.
struct BridgeAccess {
  void (*requestAccess)(Store&);
  std::string (*statusText)(Store&);
};

const BridgeAccess& accessOf(BridgeKind kind) {
  static const BridgeAccess agenda{requestCalendarAccess, authorizationStatusValue};
  static const BridgeAccess errand{requestRemindersAccess, reminderAuthorizationStatusValue};
  return kind == BridgeKind::agenda ? agenda : errand;
}

std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const BridgeError& bridgeError) {
    return bridgeError.message();
  } catch (const std::exception& other) {
    return other.what();
  } catch (...) {
    return "An unknown error occurred.";
  }
}

// Read after the failure, so that a refused request reports the decision
// just made. Without a store, or when even the status cannot be read, nobody
// can have decided: "notDetermined".
std::string statusAfterFailure(Store* store, const BridgeAccess& access) {
  if (store == nullptr) return "notDetermined";
  try {
    return access.statusText(*store);
  } catch (...) {
    return "notDetermined";
  }
}

[[noreturn]] void answerError(const std::exception_ptr& error, Store* store,
                              const BridgeAccess& access) {
  Json answer = Json::object();
  answer["ok"] = false;
  answer["error"] = errorText(error);
  answer["authorizationStatus"] = statusAfterFailure(store, access);
  emitJSON(answer, 1);
}

void silenceStandardError() {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  if (null != STDERR_FILENO) {
    ::dup2(null, STDERR_FILENO);  // the duplicate does not inherit O_CLOEXEC
    ::close(null);
  } else {
    // /dev/null landed on 2 itself: keep it open in child processes.
    ::fcntl(STDERR_FILENO, F_SETFD, 0);
  }
}

}  // namespace

void runBridge(const std::vector<std::string>& arguments, const BridgeSpec& spec) {
  const BridgeAccess& access = accessOf(spec.kind);
  const Request request = parseActionAndPayload(arguments, spec.kind);
  std::unique_ptr<Store> store;
  try {
    store = spec.openStore();
    if (!store) throw StoreError("The calendar store could not be opened.");
    access.requestAccess(*store);
    spec.dispatch(request, *store);
  } catch (...) {
    // An answer already written is final; what unwinds after it is the
    // process ending (in tests), not an error.
    if (answerWritten()) throw;
    answerError(std::current_exception(), store.get(), access);
  }
}

void runBridgeProcess(int argc, char** argv, const BridgeSpec& spec) {
  silenceStandardError();
  // A write past the limit on file size (RLIMIT_FSIZE) would otherwise kill
  // the process before it answers; ignored, the write fails with EFBIG and
  // the store reports it as an error answer.
  std::signal(SIGXFSZ, SIG_IGN);
  // One malloc arena: the request runs on a second thread, whose own arena
  // would otherwise grow a page at a time (an mprotect call per page) while a
  // large answer is built. One request per process needs no arena per thread.
  mallopt(M_ARENA_MAX, 1);
  const std::vector<std::string> arguments(argv, argv + argc);
  // The request runs on a task of its own and ends the process from there,
  // inside emitJSON; the main thread only waits.
  std::thread task([&] {
    try {
      runBridge(arguments, spec);
    } catch (...) {
      // Nothing may reach standard error; the status below reports it.
    }
  });
  task.join();
  // Only an action that returned without answering gets here: that request
  // failed, and nothing has been written.
  _exit(1);
}

}  // namespace relay
