/*
 * Checks how raw authorisation statuses are named and read, and how the calendar and reminders
 * access checks decide. One table of stored statuses and access answers runs through both checks;
 * it covers which error kind each refusal carries, how many access requests reach the store, and
 * the status left behind. A scripted store then sends the completion from another thread, more
 * than once, or never, to exercise the wait in askForFullAccess.
 */
#include "relay/access.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fake_store.hpp"
#include "relay/answer.hpp"

namespace relay {
namespace {

using testing::FakeStore;
using Answer = FakeStore::AccessAnswer;

// Values 0 to 4 index the status table; 5, 99 and -1 fall outside it at either end and must all
// give "unknown".
TEST(AuthorizationStatusText, NamesEveryRawValue) {
  const std::pair<AuthStatus, const char*> cases[] = {
      {0, "notDetermined"}, {1, "restricted"}, {2, "denied"},   {3, "fullAccess"},
      {4, "writeOnly"},     {5, "unknown"},    {-1, "unknown"}, {99, "unknown"},
  };
  for (const auto& [status, text] : cases) {
    SCOPED_TRACE(status);
    EXPECT_EQ(authorizationStatusText(status), text);
  }
}

// Nothing is cached: changing the event status between reads changes the next answer, and each
// reader consults only its own entity type.
TEST(AuthorizationStatusValue, ReadsEachEntityTypeAnew) {
  FakeStore store;
  store.status[EntityType::event] = auth::denied;
  store.status[EntityType::reminder] = auth::writeOnly;
  EXPECT_EQ(authorizationStatusValue(store), "denied");
  EXPECT_EQ(reminderAuthorizationStatusValue(store), "writeOnly");
  store.status[EntityType::event] = auth::fullAccess;
  EXPECT_EQ(authorizationStatusValue(store), "fullAccess");
}

enum class Check { calendar, reminders };

// One stored status and one answer to the access request, run through both
// checks: they agree on everything but the codes they refuse with.
struct Case {
  const char* name;
  AuthStatus status;
  Answer answer;
  const char* calendarError;   // nullptr: access passes
  const char* remindersError;  // likewise
  // 0 when the stored status decides alone; 1 when the check has to ask the store.
  int requests;                // access requests made
  // The status read back after the check, e.g. "askRefused" is expected to leave "denied".
  const char* statusAfter;
};

const Case kCases[] = {
    {"full", auth::fullAccess, Answer::deny, nullptr, nullptr, 0, "fullAccess"},
    {"restricted", auth::restricted, Answer::grant, "calendar_permission_denied",
     "reminders_permission_denied", 0, "restricted"},
    {"denied", auth::denied, Answer::grant, "calendar_permission_denied",
     "reminders_permission_denied", 0, "denied"},
    // Write-only access is enough for neither, but only the calendar says why.
    {"writeOnly", auth::writeOnly, Answer::grant, "calendar_permission_write_only",
     "reminders_permission_denied", 0, "writeOnly"},
    {"askGranted", auth::notDetermined, Answer::grant, nullptr, nullptr, 1, "fullAccess"},
    {"askRefused", auth::notDetermined, Answer::deny, "calendar_permission_denied",
     "reminders_permission_denied", 1, "denied"},
    {"askFails", auth::notDetermined, Answer::fail, "Nobody could be asked.",
     "Nobody could be asked.", 1, "notDetermined"},
    // A status outside the known ones is treated as not yet asked.
    {"unknownAsksGranted", 7, Answer::grant, nullptr, nullptr, 1, "fullAccess"},
    {"unknownAsksRefused", -3, Answer::deny, "calendar_permission_denied",
     "reminders_permission_denied", 1, "denied"},
};

// Combine crosses the 9 cases with both checks, giving 18 tests.
class RequestAccess : public ::testing::TestWithParam<std::tuple<Case, Check>> {};

// The refusal's kind matters: a code is a BridgeError, the store's failure
// reaches the driver unchanged as a StoreError.
TEST_P(RequestAccess, PassesOrRefusesByStatus) {
  const auto& [c, check] = GetParam();
  FakeStore store;
  const EntityType type = check == Check::calendar ? EntityType::event : EntityType::reminder;
  store.status[type] = c.status;
  store.accessAnswer = c.answer;
  const auto run = [&] {
    check == Check::calendar ? requestCalendarAccess(store) : requestRemindersAccess(store);
  };
  const char* expectedError = check == Check::calendar ? c.calendarError : c.remindersError;
  if (expectedError == nullptr) {
    EXPECT_NO_THROW(run());
  } else if (c.answer == Answer::fail && c.requests == 1) {
    try {
      run();
      ADD_FAILURE() << "no error";
    } catch (const StoreError& error) {
      EXPECT_STREQ(error.what(), expectedError);
    }
  } else {
    try {
      run();
      ADD_FAILURE() << "no error";
    } catch (const BridgeError& error) {
      EXPECT_EQ(error.message(), expectedError);
    }
  }
  // fullAccess, restricted, denied and writeOnly must decide without ever calling
  // requestFullAccess.
  EXPECT_EQ(store.accessRequests, c.requests);
  const auto statusAfter = check == Check::calendar ? authorizationStatusValue(store)
                                                    : reminderAuthorizationStatusValue(store);
  EXPECT_EQ(statusAfter, c.statusAfter);
}

// Test names such as "calendar_askGranted" or "reminders_writeOnly".
std::string caseName(const ::testing::TestParamInfo<std::tuple<Case, Check>>& info) {
  const Check check = std::get<Check>(info.param);
  return std::string(check == Check::calendar ? "calendar_" : "reminders_") +
         std::get<Case>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Table, RequestAccess,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Check::calendar, Check::reminders)),
                         caseName);

// A store whose completion arrives in some other way than the fake's.
class ScriptedStore : public FakeStore {
 public:
  std::function<void(AccessCompletion)> respond;
  // The thread that calls the completion late; the destructor joins it, since destroying a
  // joinable std::thread terminates the program.
  std::thread late;
  ~ScriptedStore() override {
    if (late.joinable()) late.join();
  }
  void requestFullAccess(EntityType, AccessCompletion completion) override {
    ++accessRequests;
    respond(std::move(completion));
  }
};

// requestCalendarAccess blocks on the future until the other thread calls the completion; there is
// no time limit to race against.
TEST(RequestAccess, WaitsForACompletionThatArrivesLater) {
  ScriptedStore store;
  store.status[EntityType::event] = auth::notDetermined;
  store.respond = [&](AccessCompletion completion) {
    store.late = std::thread([completion = std::move(completion)] { completion(true, nullptr); });
  };
  EXPECT_NO_THROW(requestCalendarAccess(store));
}

// The first call refuses; the settled flag turns the later grant and error into no-ops, so the
// result is a BridgeError rather than a StoreError or a second set_value failing on the store's
// side.
TEST(RequestAccess, OnlyTheFirstCompletionCounts) {
  ScriptedStore store;
  store.status[EntityType::reminder] = auth::notDetermined;
  store.respond = [](AccessCompletion completion) {
    completion(false, nullptr);
    completion(true, nullptr);
    completion(true, std::make_exception_ptr(StoreError("late")));
  };
  EXPECT_THROW(requestRemindersAccess(store), BridgeError);
}

// The completion holds the only other owner of the promise, so dropping it uncalled breaks the
// promise, which askForFullAccess turns into a StoreError.
TEST(RequestAccess, ACompletionDroppedUncalledIsAnError) {
  ScriptedStore store;
  store.status[EntityType::event] = auth::notDetermined;
  store.respond = [](AccessCompletion) {};
  EXPECT_THROW(requestCalendarAccess(store), StoreError);
}

}  // namespace
}  // namespace relay
