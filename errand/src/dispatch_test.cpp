/*
 * Runs whole command lines through runBridge with the errand dispatch function and a fresh fake
 * store for each request, checking the exit status and the answer JSON. The tests cover access
 * refusal before any action runs, and error answers that report the reminder status rather than
 * the event status. They also check which words reach which action, and that listing ignores its
 * payload.
 */
#include "relay/errand/dispatch.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "answer_capture.hpp"
#include "fake_store.hpp"
#include "relay/driver.hpp"

namespace relay {
namespace {

using relay::testing::CapturedAnswer;
using relay::testing::FakeStore;

// One whole request through the shared driver with this bridge's table, on a
// fake store prepared by `prepare`.
CapturedAnswer request(
    const std::vector<std::string>& arguments,
    const std::function<void(FakeStore&)>& prepare = [](FakeStore&) {}) {
  // The factory runs inside runBridge. Each call seeds L1 as the default list and R1 with only an
  // id and a list, then lets the test adjust the store.
  BridgeSpec spec{BridgeKind::errand,
                  [&] {
                    auto store = std::make_unique<FakeStore>();
                    store->addCalendar("L1", "Reminders", EntityType::reminder);
                    store->defaultReminderList = "L1";
                    Reminder reminder;
                    reminder.id = "R1";
                    reminder.calendarId = "L1";
                    store->reminderList.push_back(reminder);
                    prepare(*store);
                    return std::unique_ptr<Store>(std::move(store));
                  },
                  dispatchErrandAction};
  // The first entry stands for the program name, so `arguments` supply the action word and the
  // payload text.
  std::vector<std::string> argv{"errand-relay"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return relay::testing::captureAnswer([&] { runBridge(argv, spec); });
}

TEST(ErrandDriverTest, RefusedAccessNeverReachesAnAction) {
  struct Case {
    AuthStatus status;
    const char* statusText;
  };
  // writeOnly is refused just like denied and restricted: each answers with exit status 1, the
  // permission error and its own status text.
  const Case cases[] = {
      {auth::writeOnly, "writeOnly"}, {auth::denied, "denied"}, {auth::restricted, "restricted"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statusText);
    bool asked = false;
    auto answer = request({"delete", R"({"reminderId":"R1"})"}, [&](FakeStore& store) {
      store.status[EntityType::reminder] = c.status;
      // Were the user asked, the fake would grant and the delete would fail
      // with this description instead.
      store.refuseChanges = "must not be reached";
      asked = true;
    });
    // Shows the store was built and prepared, so the refusal came from the status check itself.
    EXPECT_TRUE(asked);
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.json, (Json{{"ok", false},
                                 {"error", "reminders_permission_denied"},
                                 {"authorizationStatus", c.statusText}}));
  }
}

TEST(ErrandDriverTest, ErrorAnswersCarryTheReminderStatus) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::function<void(FakeStore&)> prepare;
    const char* error;
  };
  // "COMPLETE" in capitals still reaches complete. Payload text that is not JSON reaches create as
  // no payload, which without a default list fails the list lookup.
  const Case cases[] = {
      {"BridgeCode",
       {"COMPLETE", R"({"reminderId":"R9"})"},
       [](FakeStore&) {},
       "reminder_not_found"},
      {"StoreDescription",
       {"update", R"({"reminderId":"R1","title":"x"})"},
       [](FakeStore& store) { store.refuseChanges = "The list is read-only."; },
       "The list is read-only."},
      {"NoPayloadForCreateWithoutDefault",
       {"create", "not json"},
       [](FakeStore& store) { store.defaultReminderList.reset(); },
       "reminder_list_not_found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = request(c.arguments, [&](FakeStore& store) {
      // The event status is denied while the answers report fullAccess, so only the reminder
      // status is reported.
      store.status[EntityType::event] = auth::denied;  // must not be reported
      c.prepare(store);
    });
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.json,
              (Json{{"ok", false}, {"error", c.error}, {"authorizationStatus", "fullAccess"}}));
  }
}

TEST(ErrandDriverTest, ActionWords) {
  struct Case {
    std::vector<std::string> arguments;
    const char* answerKey;  // the key that names the action that ran
  };
  // No word and an unknown word both list, with or without a payload, and "Complete" works
  // regardless of case.
  const Case cases[] = {
      {{}, "lists"},
      {{"list"}, "lists"},
      {{"list", R"({"reminderId":"R1","title":"ignored"})"}, "lists"},
      {{"archive", R"({"reminderId":"R1"})"}, "lists"},
      {{"Complete", R"({"reminderId":"R1"})"}, "reminder"},
      {{"delete", R"({"reminderId":"R1"})"}, "deleted"},
      {{"create", R"({"title":"Call"})"}, "reminder"},
      {{"update", R"({"reminderId":"R1"})"}, "reminder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "no arguments" : c.arguments[0]);
    auto answer = request(c.arguments);
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.json["ok"], true);
    EXPECT_TRUE(answer.json.contains(c.answerKey)) << answer.bytes;
  }
}

// R1 is seeded without a creation date, so each run fills in its own moment; only that field is
// erased before the comparison.
TEST(ErrandDriverTest, ListIgnoresItsPayload) {
  auto plain = request({"list"});
  auto withPayload = request({"list", R"({"startDate":"2025-01-01","reminderId":"R1"})"});
  // The record's creation date falls back to the moment of the request.
  plain.json["reminders"][0].erase("creationDate");
  withPayload.json["reminders"][0].erase("creationDate");
  EXPECT_EQ(plain.json, withPayload.json);
  EXPECT_EQ(plain.json.size(), 4u);
}

}  // namespace
}  // namespace relay
