#include "relay/access.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fake_store.hpp"
#include "relay/answer.hpp"

namespace relay {
namespace {

using testing::FakeStore;
using Answer = FakeStore::AccessAnswer;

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

struct Case {
  const char* name;
  Check check;
  AuthStatus status;
  Answer answer;
  const char* error;  // nullptr: access passes
  int requests;       // access requests made
  const char* statusAfter;
};

const Case kCases[] = {
    {"calendarFull", Check::calendar, 3, Answer::deny, nullptr, 0, "fullAccess"},
    {"calendarRestricted", Check::calendar, 1, Answer::grant, "calendar_permission_denied", 0,
     "restricted"},
    {"calendarDenied", Check::calendar, 2, Answer::grant, "calendar_permission_denied", 0,
     "denied"},
    {"calendarWriteOnly", Check::calendar, 4, Answer::grant, "calendar_permission_write_only", 0,
     "writeOnly"},
    {"calendarAskGranted", Check::calendar, 0, Answer::grant, nullptr, 1, "fullAccess"},
    {"calendarAskRefused", Check::calendar, 0, Answer::deny, "calendar_permission_denied", 1,
     "denied"},
    {"calendarAskFails", Check::calendar, 0, Answer::fail, "Nobody could be asked.", 1,
     "notDetermined"},
    {"calendarUnknownAsks", Check::calendar, 7, Answer::grant, nullptr, 1, "fullAccess"},
    {"remindersFull", Check::reminders, 3, Answer::deny, nullptr, 0, "fullAccess"},
    {"remindersRestricted", Check::reminders, 1, Answer::grant, "reminders_permission_denied", 0,
     "restricted"},
    {"remindersDenied", Check::reminders, 2, Answer::grant, "reminders_permission_denied", 0,
     "denied"},
    {"remindersWriteOnly", Check::reminders, 4, Answer::grant, "reminders_permission_denied", 0,
     "writeOnly"},
    {"remindersAskGranted", Check::reminders, 0, Answer::grant, nullptr, 1, "fullAccess"},
    {"remindersAskRefused", Check::reminders, 0, Answer::deny, "reminders_permission_denied", 1,
     "denied"},
    {"remindersAskFails", Check::reminders, 0, Answer::fail, "Nobody could be asked.", 1,
     "notDetermined"},
    {"remindersUnknownAsks", Check::reminders, -3, Answer::deny, "reminders_permission_denied", 1,
     "denied"},
};

class RequestAccess : public ::testing::TestWithParam<Case> {};

// The refusal's kind matters: a code is a BridgeError, the store's failure
// reaches the driver unchanged as a StoreError.
TEST_P(RequestAccess, PassesOrRefusesByStatus) {
  const Case& c = GetParam();
  FakeStore store;
  const EntityType type = c.check == Check::calendar ? EntityType::event : EntityType::reminder;
  store.status[type] = c.status;
  store.accessAnswer = c.answer;
  const auto run = [&] {
    c.check == Check::calendar ? requestCalendarAccess(store) : requestRemindersAccess(store);
  };
  if (c.error == nullptr) {
    EXPECT_NO_THROW(run());
  } else if (c.answer == Answer::fail && c.requests == 1) {
    try {
      run();
      ADD_FAILURE() << "no error";
    } catch (const StoreError& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  } else {
    try {
      run();
      ADD_FAILURE() << "no error";
    } catch (const BridgeError& error) {
      EXPECT_EQ(error.message(), c.error);
    }
  }
  EXPECT_EQ(store.accessRequests, c.requests);
  const auto statusAfter = c.check == Check::calendar ? authorizationStatusValue(store)
                                                      : reminderAuthorizationStatusValue(store);
  EXPECT_EQ(statusAfter, c.statusAfter);
}

INSTANTIATE_TEST_SUITE_P(Table, RequestAccess, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A store whose completion arrives in some other way than the fake's.
class ScriptedStore : public FakeStore {
 public:
  std::function<void(AccessCompletion)> respond;
  std::thread late;
  ~ScriptedStore() override {
    if (late.joinable()) late.join();
  }
  void requestFullAccess(EntityType, AccessCompletion completion) override {
    ++accessRequests;
    respond(std::move(completion));
  }
};

TEST(RequestAccess, WaitsForACompletionThatArrivesLater) {
  ScriptedStore store;
  store.status[EntityType::event] = auth::notDetermined;
  store.respond = [&](AccessCompletion completion) {
    store.late = std::thread([completion = std::move(completion)] { completion(true, nullptr); });
  };
  EXPECT_NO_THROW(requestCalendarAccess(store));
}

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

TEST(RequestAccess, ACompletionDroppedUncalledIsAnError) {
  ScriptedStore store;
  store.status[EntityType::event] = auth::notDetermined;
  store.respond = [](AccessCompletion) {};
  EXPECT_THROW(requestCalendarAccess(store), StoreError);
}

}  // namespace
}  // namespace relay
