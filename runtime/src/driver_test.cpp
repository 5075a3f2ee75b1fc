/*
 * Tests runBridge through a table of cases and runBridgeProcess in child processes. specFor turns
 * a Case into a BridgeSpec whose openStore builds a FlakyStore with the case's statuses and access
 * answer, or throws, or gives null, and whose dispatch records that it ran before answering,
 * throwing or returning. captureAnswer runs the bridge and hands back the exit status, the raw
 * bytes and the parsed JSON, which the test compares with the case's expected outcome.
 */
#include "relay/driver.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "answer_capture.hpp"
#include "fake_store.hpp"
#include "relay/answer.hpp"

namespace relay {
namespace {

using testing::captureAnswer;
using testing::FakeStore;

// A fake whose status reads fail once `failReads` is set.
class FlakyStore : public FakeStore {
 public:
  // Set by the breaksStore action during dispatch, so that the status read runBridge makes after
  // the failure throws and the answer reports notDetermined.
  bool failReads = false;
  AuthStatus authorizationStatus(EntityType type) override {
    if (failReads) throw StoreError("The store file is unreadable.");
    return FakeStore::authorizationStatus(type);
  }
};

// throws makes openStore raise a StoreError; null makes it return nullptr, which runBridge turns
// into its own StoreError.
enum class Open { store, throws, null };
// answers emits a success answer echoing the request; returns ends without answering; breaksStore
// makes later status reads fail before throwing a BridgeError.
enum class Action { answers, bridgeError, storeError, otherThrow, returns, breaksStore };

// The inputs default to a store that grants everything and an action that
// answers; each case names only what it changes, then the whole outcome.
struct Case {
  const char* name;
  BridgeKind kind;
  std::vector<std::string> arguments;
  AuthStatus eventStatus = auth::fullAccess;
  AuthStatus reminderStatus = auth::fullAccess;
  FakeStore::AccessAnswer accessAnswer = FakeStore::AccessAnswer::grant;
  Open open = Open::store;
  Action action = Action::answers;
  // No default: each case must state whether the action was reached, which is false whenever
  // opening the store or the access check stops the run.
  bool dispatched;
  const char* answer;  // JSON text; nullptr when nothing is written
  // -1 in the one case where no answer is written; the others expect 0 for a success answer or 1
  // for an error answer.
  int status;
};

// The reported status follows the bridge's kind, not the entity another case refused: an agenda
// run with reminders denied and an errand run with events denied both report fullAccess.
// statusReadAfterRefusal starts at notDetermined but reports denied, so the status must be read
// after the request was refused.
const Case kCases[] = {
    {.name = "answersThroughTheAction",
     .kind = BridgeKind::agenda,
     .arguments = {"UPDATE", R"({"eventId":"E"})"},
     .dispatched = true,
     .answer = R"({"ok":true,"action":"update","payload":{"eventId":"E"}})",
     .status = 0},
    {.name = "noArgumentsLists",
     .kind = BridgeKind::errand,
     .arguments = {},
     .dispatched = true,
     .answer = R"({"ok":true,"action":"list","payload":{}})",
     .status = 0},
    {.name = "accessRefusedByStatus",
     .kind = BridgeKind::agenda,
     .arguments = {"create"},
     .eventStatus = auth::denied,
     .dispatched = false,
     .answer =
         R"({"ok":false,"error":"calendar_permission_denied","authorizationStatus":"denied"})",
     .status = 1},
    {.name = "statusReadAfterRefusal",
     .kind = BridgeKind::agenda,
     .arguments = {"create"},
     .eventStatus = auth::notDetermined,
     .accessAnswer = FakeStore::AccessAnswer::deny,
     .dispatched = false,
     .answer =
         R"({"ok":false,"error":"calendar_permission_denied","authorizationStatus":"denied"})",
     .status = 1},
    {.name = "grantedThenAnswers",
     .kind = BridgeKind::errand,
     .arguments = {"list"},
     .reminderStatus = auth::notDetermined,
     .dispatched = true,
     .answer = R"({"ok":true,"action":"list","payload":{}})",
     .status = 0},
    {.name = "reminderWriteOnly",
     .kind = BridgeKind::errand,
     .arguments = {"complete"},
     .reminderStatus = auth::writeOnly,
     .dispatched = false,
     .answer =
         R"({"ok":false,"error":"reminders_permission_denied","authorizationStatus":"writeOnly"})",
     .status = 1},
    {.name = "accessRequestFails",
     .kind = BridgeKind::errand,
     .arguments = {"list"},
     .reminderStatus = auth::notDetermined,
     .accessAnswer = FakeStore::AccessAnswer::fail,
     .dispatched = false,
     .answer =
         R"({"ok":false,"error":"Nobody could be asked.","authorizationStatus":"notDetermined"})",
     .status = 1},
    {.name = "bridgeErrorGivesItsCode",
     .kind = BridgeKind::agenda,
     .arguments = {"delete"},
     .reminderStatus = auth::denied,
     .action = Action::bridgeError,
     .dispatched = true,
     .answer = R"({"ok":false,"error":"event_not_found","authorizationStatus":"fullAccess"})",
     .status = 1},
    {.name = "errandReportsReminderStatus",
     .kind = BridgeKind::errand,
     .arguments = {"delete"},
     .eventStatus = auth::denied,
     .action = Action::bridgeError,
     .dispatched = true,
     .answer = R"({"ok":false,"error":"event_not_found","authorizationStatus":"fullAccess"})",
     .status = 1},
    {.name = "storeErrorGivesItsDescription",
     .kind = BridgeKind::agenda,
     .arguments = {"create"},
     .action = Action::storeError,
     .dispatched = true,
     .answer = R"({"ok":false,"error":"The calendar does not allow changes.",)"
               R"("authorizationStatus":"fullAccess"})",
     .status = 1},
    {.name = "foreignThrow",
     .kind = BridgeKind::agenda,
     .arguments = {"create"},
     .action = Action::otherThrow,
     .dispatched = true,
     .answer =
         R"({"ok":false,"error":"An unknown error occurred.","authorizationStatus":"fullAccess"})",
     .status = 1},
    {.name = "statusUnreadableAfterError",
     .kind = BridgeKind::agenda,
     .arguments = {"create"},
     .action = Action::breaksStore,
     .dispatched = true,
     .answer = R"({"ok":false,"error":"event_not_found","authorizationStatus":"notDetermined"})",
     .status = 1},
    {.name = "openFails",
     .kind = BridgeKind::errand,
     .arguments = {"create"},
     .open = Open::throws,
     .dispatched = false,
     .answer = R"({"ok":false,"error":"The store file is unreadable.",)"
               R"("authorizationStatus":"notDetermined"})",
     .status = 1},
    {.name = "openGivesNothing",
     .kind = BridgeKind::agenda,
     .arguments = {"list"},
     .open = Open::null,
     .dispatched = false,
     .answer = R"({"ok":false,"error":"The calendar store could not be opened.",)"
               R"("authorizationStatus":"notDetermined"})",
     .status = 1},
    {.name = "actionReturnsWithoutAnswer",
     .kind = BridgeKind::agenda,
     .arguments = {"list"},
     .action = Action::returns,
     .dispatched = true,
     .answer = nullptr,
     .status = -1},
};

BridgeSpec specFor(const Case& c, bool& dispatched) {
  BridgeSpec spec;
  spec.kind = c.kind;
  // The lambdas capture the Case and the flag by reference, so both must outlive the spec; kCases
  // is static and the flag lives in the test body.
  spec.openStore = [&c]() -> std::unique_ptr<Store> {
    if (c.open == Open::throws) throw StoreError("The store file is unreadable.");
    if (c.open == Open::null) return nullptr;
    auto store = std::make_unique<FlakyStore>();
    store->status[EntityType::event] = c.eventStatus;
    store->status[EntityType::reminder] = c.reminderStatus;
    store->accessAnswer = c.accessAnswer;
    return store;
  };
  spec.dispatch = [&c, &dispatched](const Request& request, Store& store) {
    dispatched = true;
    switch (c.action) {
      case Action::answers:
        // emitJSON does not return here (answerError, marked noreturn, ends with it), so control
        // never falls into the next case.
        emitJSON(Json{{"ok", true}, {"action", request.action}, {"payload", request.payload}});
      case Action::bridgeError:
        throw BridgeError("event_not_found");
      case Action::storeError:
        throw StoreError("The calendar does not allow changes.");
      case Action::otherThrow:
        // A thrown int is no std::exception, so the answer carries the generic message.
        throw 42;
      case Action::returns:
        return;
      case Action::breaksStore:
        // openStore builds a FlakyStore in every case that reaches dispatch, so the cast holds.
        dynamic_cast<FlakyStore&>(store).failReads = true;
        throw BridgeError("event_not_found");
    }
  };
  return spec;
}

class RunBridge : public ::testing::TestWithParam<Case> {};

TEST_P(RunBridge, AnswersExactlyOnce) {
  const Case& c = GetParam();
  bool dispatched = false;
  const BridgeSpec spec = specFor(c, dispatched);
  // runBridge receives the whole argv, program name first, while each Case lists only what follows
  // it.
  std::vector<std::string> arguments{"relay"};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  const auto captured = captureAnswer([&] { runBridge(arguments, spec); });

  EXPECT_EQ(dispatched, c.dispatched);
  EXPECT_EQ(captured.status, c.status);
  if (c.answer == nullptr) {
    EXPECT_EQ(captured.bytes, "");
    return;
  }
  ASSERT_FALSE(captured.bytes.empty());
  // The only newline is the last byte: the answer is one line.
  EXPECT_EQ(captured.bytes.find('\n'), captured.bytes.size() - 1) << "one line";
  EXPECT_EQ(captured.json, Json::parse(c.answer));
  // Error answers carry exactly ok, error and authorizationStatus.
  if (captured.json["ok"] == false) {
    EXPECT_EQ(captured.json.size(), 3u);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RunBridge, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The whole process, in a child: standard error is silenced before anything
// runs, and a request that produced no answer ends with 1, never 0.
class RunBridgeProcess : public ::testing::Test {
 protected:
  // runBridgeProcess starts a thread, and the threadsafe style runs each death test in a freshly
  // started test binary instead of a plain fork of the threaded process.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  static BridgeSpec specWith(std::function<void(const Request&, Store&)> dispatch) {
    return {BridgeKind::agenda, [] { return std::make_unique<FakeStore>(); }, std::move(dispatch)};
  }
  static void run(const BridgeSpec& spec) {
    // Mutable arrays because runBridgeProcess takes char**; argc 2 leaves out the trailing null.
    char program[] = "agenda-relay";
    char action[] = "list";
    char* argv[] = {program, action, nullptr};
    runBridgeProcess(2, argv, spec);
  }
};

TEST_F(RunBridgeProcess, EndsWithTheAnswersStatus) {
  // The action writes to standard error before answering; the "^$" pattern requires the child's
  // standard error to stay empty, so that write must go to /dev/null.
  const auto answers = specWith([](const Request&, Store&) {
    ::write(STDERR_FILENO, "noise", 5);
    emitJSON(Json{{"ok", true}});
  });
  EXPECT_EXIT(run(answers), ::testing::ExitedWithCode(0), "^$");
  const auto fails = specWith([](const Request&, Store&) { throw BridgeError("x"); });
  // A BridgeError is turned into an error answer, which ends the process with 1.
  EXPECT_EXIT(run(fails), ::testing::ExitedWithCode(1), "^$");
}

TEST_F(RunBridgeProcess, NoAnswerIsAFailure) {
  const auto returns = specWith([](const Request&, Store&) {});
  // The action returns without writing, so the process ends through _exit(1) after the join.
  EXPECT_EXIT(run(returns), ::testing::ExitedWithCode(1), "^$");
}

}  // namespace
}  // namespace relay
