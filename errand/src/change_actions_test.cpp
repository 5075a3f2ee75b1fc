/*
 * Drives the create, update, delete and complete actions through dispatchErrandAction against a
 * fake store, checking both the emitted answer and what the store then holds. run() turns a thrown
 * bridge or store error into error text with no answer, and savedFrom() ties a successful answer's
 * record to the stored reminder it names. Parameterised tables pair a payload with the edit it
 * should make to an expected reminder. That reminder is compared whole once the store-set fields
 * are copied in.
 */
#include "relay/errand/change_actions.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "answer_capture.hpp"
#include "errand_test_support.hpp"
#include "fake_store.hpp"
#include "relay/answer.hpp"
#include "relay/errand/dispatch.hpp"
#include "relay/errand/reminder_record.hpp"

namespace relay::errand {
namespace {

using namespace std::chrono;
using relay::testing::captureAnswer;
using relay::testing::CapturedAnswer;

// A fixed instant, 18:00 UTC on the shown day. It serves as R1's creation date, as the event's
// start and end, and as the earlier completion date the completion test seeds, so a kept date can
// be told apart from one set during the run.
const Instant kLastWeek{sys_days{2025y / 4 / 24} + hours{18}};

// The rule that parsing {"frequency": "weekly"} alone is expected to give, as RepeatingWithDueDate
// asserts; every other field keeps its default.
RecurrenceRule weekly() {
  RecurrenceRule rule;
  rule.frequency = 1;
  return rule;
}

struct Outcome {
  CapturedAnswer answer;
  std::string error;  // the BridgeError code or the StoreError description
};

// A store with two reminder lists (L1 the default), an event calendar, one
// reminder R1 in L1 and one event.
class ChangeActionsTest : public ::testing::Test {
 protected:
  relay::testing::FakeStore store;

  ChangeActionsTest() {
    store.addCalendar("L1", "Reminders", EntityType::reminder);
    store.addCalendar("L2", "Work", EntityType::reminder);
    store.addCalendar("E1", "Calendar", EntityType::event);
    store.defaultReminderList = "L1";
    store.reminderList.push_back(original());
    Event event;
    event.id = event.eventId = "EVT-1";
    event.calendarId = "E1";
    event.title = "Dentist";
    event.startDate = event.endDate = kLastWeek;
    store.eventList.push_back(event);
  }

  // R1 as seeded. Comparing the stored reminder against a fresh copy shows that a failed action
  // left every field as it was, and its notes, priority, due date and rule give update cases
  // something to keep, replace or remove.
  static Reminder original() {
    Reminder reminder;
    reminder.id = "R1";
    reminder.calendarId = "L1";
    reminder.title = "Old";
    reminder.notes = "keep";
    reminder.priority = 1;
    reminder.dueDateComponents = dayForm(2025, 5, 2);
    reminder.recurrenceRules = {weekly()};
    reminder.creationDate = kLastWeek;
    return reminder;
  }

  // Both error kinds are caught inside captureAnswer, so a throwing action emits nothing and the
  // captured status stays at -1, which the error tests check; any other exception type escapes the
  // test.
  Outcome run(const std::string& action, const Json& payload) {
    Outcome outcome;
    outcome.answer = captureAnswer([&] {
      try {
        dispatchErrandAction(Request{action, payload}, store);
      } catch (const BridgeError& error) {
        outcome.error = error.message();
      } catch (const StoreError& error) {
        outcome.error = error.what();
      }
    });
    return outcome;
  }

  // The saved reminder, checked against the answer: the record describes the
  // reminder exactly as the store now holds it.
  Reminder savedFrom(const Outcome& outcome) {
    // Every successful change answers with exactly three keys after exactly one save. The reminder
    // is then found among the stored ones by the answer's "id" and mapped afresh, so the record
    // must match the stored state, not merely the request.
    EXPECT_EQ(outcome.answer.status, 0) << outcome.error;
    EXPECT_EQ(store.saves, 1);
    EXPECT_EQ(outcome.answer.json.size(), 3u);
    EXPECT_EQ(outcome.answer.json["ok"], true);
    EXPECT_EQ(outcome.answer.json["authorizationStatus"], "fullAccess");
    const Json& record = outcome.answer.json["reminder"];
    for (const auto& reminder : store.reminderList)
      if (record.is_object() && reminder.id == record["id"]) {
        EXPECT_EQ(record, relay::testing::writtenJson(
                              [&](JsonWriter& out) { mapReminder(out, reminder, store); }));
        return reminder;
      }
    // Reached when the record is not an object or names no stored reminder; the default Reminder
    // returned then fails the caller's comparison as well.
    ADD_FAILURE() << "no saved reminder named by the answer";
    return {};
  }
};

// The store-set fields of `saved` copied onto `expected`, so that whole values
// can be compared.
Reminder withStoreFields(Reminder expected, const Reminder& saved) {
  // These three are filled by the store on save, so the expected reminder cannot know them in
  // advance; every other field must match exactly.
  expected.id = saved.id;
  expected.creationDate = saved.creationDate;
  expected.lastModifiedDate = saved.lastModifiedDate;
  return expected;
}

// refuseChanges makes the fake store refuse with a fixed description, which shows whether a check
// ran before the store could refuse.
struct ErrorCase {
  const char* name;
  Json payload;
  const char* error;
  bool refuseChanges = false;
};

// update, delete and complete all find their reminder the same way, and fail
// before touching the store.
TEST_F(ChangeActionsTest, ReminderLookupErrors) {
  // Cases marked to refuse still expect the lookup error, so the id and existence checks fail
  // before the store's refusal surfaces. Only StoreRefusal, with a valid id, gets the store's own
  // description, and EventId shows that an event's identifier is never taken for a reminder.
  const ErrorCase cases[] = {
      {"NoId", Json::object(), "reminder_id_required"},
      {"NullId", {{"reminderId", nullptr}}, "reminder_id_required"},
      {"NumberId", {{"reminderId", 1}}, "reminder_id_required"},
      {"EmptyId", {{"reminderId", ""}}, "reminder_id_required"},
      {"UnknownId", {{"reminderId", "R9"}}, "reminder_not_found"},
      {"EventId", {{"reminderId", "EVT-1"}, {"completed", true}}, "reminder_not_found"},
      {"IdCheckedBeforeTheStore", {{"title", "x"}}, "reminder_id_required", true},
      {"LookupBeforeTheStore", {{"reminderId", "R9"}}, "reminder_not_found", true},
      {"StoreRefusal", {{"reminderId", "R1"}, {"title", "New"}}, "The store is read-only.", true},
  };
  for (const char* action : {"update", "delete", "complete"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(action) + " " + c.name);
      // Set on every pass so that a refusal chosen for one case does not leak into the next.
      store.refuseChanges =
          c.refuseChanges ? std::optional<std::string>("The store is read-only.") : std::nullopt;
      Outcome outcome = run(action, c.payload);
      EXPECT_EQ(outcome.error, c.error);
      EXPECT_EQ(outcome.answer.status, -1);  // no answer of the action's own
      EXPECT_EQ(store.saves + store.removals, 0);
      ASSERT_EQ(store.reminderList.size(), 1u);
      EXPECT_EQ(store.reminderList[0], original());
      EXPECT_EQ(store.eventList.size(), 1u);
    }
  }
}

TEST_F(ChangeActionsTest, CreateErrors) {
  struct Case {
    ErrorCase error;
    bool withDefault;
  };
  // Without a default list, a missing or unknown "listIdentifier" leaves create with no list, and
  // that error wins over a refusing store. With the default present, it is the store's refusal or
  // its event-calendar check that fails.
  const Case cases[] = {
      {{"NoListAtAll", Json::object(), "reminder_list_not_found"}, false},
      {{"UnknownListNoDefault", {{"listIdentifier", "nope"}}, "reminder_list_not_found"}, false},
      {{"ListCheckedBeforeTheStore", {{"title", "x"}}, "reminder_list_not_found", true}, false},
      {{"StoreRefusal", {{"title", "x"}}, "The store is read-only.", true}, true},
      // The entity type is the store's to check; it refuses with its own words.
      {{"EventCalendar",
        {{"listIdentifier", "E1"}},
        "The calendar \"Calendar\" is an event calendar, not a reminder list."},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.name);
    store.defaultReminderList = c.withDefault ? std::optional<std::string>("L1") : std::nullopt;
    store.refuseChanges = c.error.refuseChanges
                              ? std::optional<std::string>("The store is read-only.")
                              : std::nullopt;
    Outcome outcome = run("create", c.error.payload);
    EXPECT_EQ(outcome.error, c.error.error);
    EXPECT_EQ(outcome.answer.status, -1);
    EXPECT_EQ(store.saves, 0);
    EXPECT_EQ(store.reminderList.size(), 1u);
  }
}

struct ChangeCase {
  const char* name;
  Json payload;
  std::function<void(Reminder&)> expect;  // applied to the expected reminder
};

class CreateActionTest : public ChangeActionsTest,
                         public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(CreateActionTest, SavesTheNewReminder) {
  Outcome outcome = run("create", GetParam().payload);
  Reminder saved = savedFrom(outcome);
  // A new reminder must equal a default Reminder placed in L1, apart from the case's edit and the
  // store-set fields; two stored reminders show R1 was kept alongside it.
  Reminder expected;
  expected.calendarId = "L1";
  GetParam().expect(expected);
  EXPECT_EQ(saved, withStoreFields(expected, saved));
  EXPECT_EQ(store.reminderList.size(), 2u);
}

// Create ignores what it cannot read: a non-text list falls back to the default, and non-text
// notes or title or an unreadable priority or due date leave the defaults. Empty notes stay
// absent, while a priority given as text is converted with no range applied.
const ChangeCase kCreateCases[] = {
    {"EmptyPayloadGoesToDefaultList", Json::object(), [](Reminder&) {}},
    {"ChosenList", {{"listIdentifier", "L2"}}, [](Reminder& r) { r.calendarId = "L2"; }},
    {"UnknownListFallsBackToDefault", {{"listIdentifier", "nope"}}, [](Reminder&) {}},
    {"ListIdentifierNotText", {{"listIdentifier", 2}}, [](Reminder&) {}},
    {"TitleAndNotes",
     {{"title", "Buy milk"}, {"notes", "2 litres"}},
     [](Reminder& r) {
       r.title = "Buy milk";
       r.notes = "2 litres";
     }},
    {"EmptyTitleKept", {{"title", ""}}, [](Reminder& r) { r.title = ""; }},
    {"EmptyNotesAreNone", {{"notes", ""}}, [](Reminder&) {}},
    {"NotesNotText", {{"notes", nullptr}, {"title", 5}}, [](Reminder&) {}},
    {"PriorityAsText", {{"priority", "5"}}, [](Reminder& r) { r.priority = 5; }},
    {"PriorityUnclamped", {{"priority", 42}}, [](Reminder& r) { r.priority = 42; }},
    {"PriorityUnreadable", {{"priority", "high"}}, [](Reminder&) {}},
    {"AllDayDueDate",
     {{"dueDate", "2025-03-14"}, {"allDay", true}},
     [](Reminder& r) { r.dueDateComponents = dayForm(2025, 3, 14); }},
    {"UnreadableDueDateIsNone", {{"dueDate", "tomorrow"}}, [](Reminder&) {}},
    {"RepeatingWithDueDate",
     {{"dueDate", "2025-03-14"}, {"allDay", true}, {"recurrenceRule", {{"frequency", "weekly"}}}},
     [](Reminder& r) {
       r.dueDateComponents = dayForm(2025, 3, 14);
       r.recurrenceRules = {weekly()};
     }},
};

INSTANTIATE_TEST_SUITE_P(Payloads, CreateActionTest, ::testing::ValuesIn(kCreateCases),
                         [](const auto& test) { return std::string(test.param.name); });

// With no title given, the record still carries an empty "title", while absent notes, due date and
// rule leave their keys out entirely.
TEST_F(ChangeActionsTest, CreatedRecordShowsEmptyTitleAndNoNotes) {
  Outcome outcome = run("create", {{"notes", ""}});
  const Json& record = outcome.answer.json["reminder"];
  EXPECT_EQ(record["title"], "");
  EXPECT_FALSE(record.contains("notes"));
  EXPECT_FALSE(record.contains("dueDate"));
  EXPECT_FALSE(record.contains("recurrenceRule"));
  EXPECT_EQ(record["calendar"]["id"], "L1");
}

class UpdateActionTest : public ChangeActionsTest,
                         public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(UpdateActionTest, ChangesOnlyWhatThePayloadNames) {
  Json payload = GetParam().payload;
  payload["reminderId"] = "R1";
  Reminder saved = savedFrom(run("update", payload));
  Reminder expected = original();
  GetParam().expect(expected);
  EXPECT_EQ(saved, withStoreFields(expected, saved));
}

// Update differs from create where a value is present but unusable. Non-text notes and a non-text
// or unreadable due date remove the old value, while a non-text title, an unreadable priority, an
// unknown list and a null rule keep it. An empty rule object removes the weekly rule, and an id
// alone still saves once.
const ChangeCase kUpdateCases[] = {
    {"OnlyIdSavesUnchanged", Json::object(), [](Reminder&) {}},
    {"Title", {{"title", "New"}}, [](Reminder& r) { r.title = "New"; }},
    {"EmptyTitle", {{"title", ""}}, [](Reminder& r) { r.title = ""; }},
    {"TitleNotText", {{"title", nullptr}}, [](Reminder&) {}},
    {"Notes", {{"notes", "new"}}, [](Reminder& r) { r.notes = "new"; }},
    {"NullNotesRemove", {{"notes", nullptr}}, [](Reminder& r) { r.notes.reset(); }},
    {"EmptyNotesRemove", {{"notes", ""}}, [](Reminder& r) { r.notes.reset(); }},
    {"NumberNotesRemove", {{"notes", 3}}, [](Reminder& r) { r.notes.reset(); }},
    {"NullDueDateRemoves",
     {{"dueDate", nullptr}},
     [](Reminder& r) { r.dueDateComponents.reset(); }},
    {"UnreadableDueDateRemoves",
     {{"dueDate", "tomorrow"}},
     [](Reminder& r) { r.dueDateComponents.reset(); }},
    {"ClearDueDateWins",
     {{"clearDueDate", true}, {"dueDate", "2025-03-14"}},
     [](Reminder& r) { r.dueDateComponents.reset(); }},
    {"AllDayAloneKeeps", {{"allDay", true}}, [](Reminder&) {}},
    {"NewDueDate",
     {{"dueDate", "2025-03-14"}, {"allDay", "1"}},
     [](Reminder& r) { r.dueDateComponents = dayForm(2025, 3, 14); }},
    {"Priority", {{"priority", "7"}}, [](Reminder& r) { r.priority = 7; }},
    {"PriorityUnreadableKeeps", {{"priority", "7.5"}}, [](Reminder&) {}},
    {"MoveToList", {{"listIdentifier", "L2"}}, [](Reminder& r) { r.calendarId = "L2"; }},
    {"UnknownListStays", {{"listIdentifier", "nope"}}, [](Reminder&) {}},
    {"EmptyRuleRemoves",
     {{"recurrenceRule", Json::object()}},
     [](Reminder& r) { r.recurrenceRules.clear(); }},
    {"ClearRule", {{"clearRecurrenceRule", true}}, [](Reminder& r) { r.recurrenceRules.clear(); }},
    {"NullRuleKeeps", {{"recurrenceRule", nullptr}}, [](Reminder&) {}},
};

INSTANTIATE_TEST_SUITE_P(Payloads, UpdateActionTest, ::testing::ValuesIn(kUpdateCases),
                         [](const auto& test) { return std::string(test.param.name); });

// update and complete share the completion rule; they differ in what a
// missing "completed" means.
TEST_F(ChangeActionsTest, CompletionStateAndDate) {
  enum class Date { none, kept, now };
  struct Case {
    const char* action;
    Json completed;  // null: key left out
    bool wasCompleted;
    bool expectCompleted;
    Date expectDate;
  };
  // Traced: update with "maybe" reads as no value, so R1 stays completed with its date. Complete
  // with "maybe" on an open reminder falls back to true and stamps now, and "0" reads as false and
  // clears the date.
  const Case cases[] = {
      {"update", nullptr, false, false, Date::none}, {"update", nullptr, true, true, Date::kept},
      {"update", true, false, true, Date::now},      {"update", "TRUE", true, true, Date::kept},
      {"update", false, true, false, Date::none},    {"update", "maybe", true, true, Date::kept},
      {"complete", nullptr, false, true, Date::now}, {"complete", nullptr, true, true, Date::kept},
      {"complete", "maybe", false, true, Date::now}, {"complete", false, true, false, Date::none},
      {"complete", "0", true, false, Date::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.completed.dump() +
                 (c.wasCompleted ? " on completed" : " on open"));
    // The same stored R1 is reseeded on each pass because the previous pass saved over it, and the
    // save count is reset because savedFrom expects exactly one save per run.
    Reminder& seeded = store.reminderList[0];
    seeded.completed = c.wasCompleted;
    seeded.completionDate = c.wasCompleted ? std::optional<Instant>(kLastWeek) : std::nullopt;
    store.saves = 0;
    Json payload{{"reminderId", "R1"}};
    if (!c.completed.is_null()) payload["completed"] = c.completed;

    // setCompleted stamps the current instant, so the date can only be checked to fall between
    // these two readings.
    Instant before = currentInstant();
    Reminder saved = savedFrom(run(c.action, payload));
    Instant after = currentInstant();

    EXPECT_EQ(saved.completed, c.expectCompleted);
    switch (c.expectDate) {
      case Date::none:
        EXPECT_EQ(saved.completionDate, std::nullopt);
        break;
      case Date::kept:
        EXPECT_EQ(saved.completionDate, kLastWeek);
        break;
      case Date::now:
        ASSERT_TRUE(saved.completionDate);
        EXPECT_LE(before, *saved.completionDate);
        EXPECT_LE(*saved.completionDate, after);
        break;
    }
  }
}

TEST_F(ChangeActionsTest, DeleteAnswersWithTheIdentifierAndRemovesOnce) {
  // The answer has exactly these four keys, and delete ignores the extra "completed" key.
  Outcome first = run("delete", {{"reminderId", "R1"}, {"completed", false}});
  EXPECT_EQ(first.answer.status, 0);
  EXPECT_EQ(first.answer.json, (Json{{"ok", true},
                                     {"authorizationStatus", "fullAccess"},
                                     {"deleted", true},
                                     {"reminderId", "R1"}}));
  EXPECT_TRUE(store.reminderList.empty());
  EXPECT_EQ(store.removals, 1);

  // R1 is gone, so a second delete fails the lookup and never reaches the store's removal again.
  Outcome second = run("delete", {{"reminderId", "R1"}});
  EXPECT_EQ(second.error, "reminder_not_found");
  EXPECT_EQ(store.removals, 1);
}

}  // namespace
}  // namespace relay::errand
