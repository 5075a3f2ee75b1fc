/*
 * Drives runListAction and fetchAllReminders against a fake store and checks the JSON answer they
 * emit. RecordingStore wraps the fake's fetch: it logs the calendar ids each fetch asks for, and
 * its completion setting makes it call the completion once, twice or not at all. The
 * ListActionTest fixture fills lists and reminders into that store, runs the action through
 * captureAnswer and expects status 0 before returning the parsed answer. Several tests compare
 * records with mapReminder's lone, store-looked-up form, so their reminders get a fixed creation
 * date.
 */
#include "relay/errand/list_action.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answer_capture.hpp"
#include "fake_store.hpp"
#include "relay/errand/reminder_record.hpp"

namespace relay::errand {
namespace {

using relay::testing::captureAnswer;

// Records what the fetch was asked for; can also call the completion twice,
// or drop it without calling it, as a faulty store might.
class RecordingStore : public relay::testing::FakeStore {
 public:
  // once passes the fake's own delivery through. twice follows it with an extra empty delivery,
  // which fetchAllReminders must ignore. never returns without calling the completion, so it is
  // destroyed here and the promise it owns breaks.
  enum class Completion { once, twice, never };
  Completion completion = Completion::once;
  // One entry per fetch, in call order; nullopt when the action asked for the reminders of every
  // list.
  std::vector<std::optional<std::vector<std::string>>> fetches;

  void fetchReminders(const std::optional<std::vector<std::string>>& calendarIds,
                      RemindersCompletion done) override {
    fetches.push_back(calendarIds);
    if (completion == Completion::never) return;
    FakeStore::fetchReminders(calendarIds, done);
    if (completion == Completion::twice) done(std::vector<Reminder>{});
  }
};

class ListActionTest : public ::testing::Test {
 protected:
  RecordingStore store;

  void addList(const char* id, const char* title) {
    store.addCalendar(id, title, EntityType::reminder);
  }
  void addReminder(const char* id, const char* listId, bool completed = false) {
    Reminder reminder;
    reminder.id = id;
    reminder.calendarId = listId;
    reminder.title = id;
    reminder.completed = completed;
    // A fixed creation date. Without it the action's record would use the now it captured and a
    // lone record would use another clock reading, so creationDate could differ.
    reminder.creationDate = Instant{};
    store.reminderList.push_back(reminder);
  }
  Json list() {
    auto answer = captureAnswer([&] { runListAction(store); });
    EXPECT_EQ(answer.status, 0);
    return answer.json;
  }
  static std::vector<std::string> column(const Json& records, const char* key) {
    std::vector<std::string> values;
    for (const auto& record : records) values.push_back(record[key].get<std::string>());
    return values;
  }
};

// The ids are chosen so that "home" and "Home" tie and must keep insertion order, Z-first before
// A-second. A sort by id, or an unstable sort, could swap them.
TEST_F(ListActionTest, SortsListsByTitleIgnoringCaseAndKeepsTies) {
  addList("W", "work");
  addList("G", "Groceries");
  addList("Z-first", "home");
  addList("E", "errands");
  addList("A-second", "Home");

  Json answer = list();

  EXPECT_EQ(column(answer["lists"], "title"),
            (std::vector<std::string>{"errands", "Groceries", "home", "Home", "work"}));
  EXPECT_EQ(column(answer["lists"], "id"),
            (std::vector<std::string>{"E", "G", "Z-first", "A-second", "W"}));
  // The fetch asks for the lists in that same order.
  ASSERT_EQ(store.fetches.size(), 1u);
  EXPECT_EQ(store.fetches[0], (std::vector<std::string>{"E", "G", "Z-first", "A-second", "W"}));
}

TEST_F(ListActionTest, MarksExactlyTheDefaultList) {
  struct Case {
    std::optional<std::string> defaultList;
    std::vector<bool> expected;  // errands, Groceries, work
  };
  // The fixture store is reused across cases and only its default list changes; with no default,
  // no list is marked.
  const Case cases[] = {{"G", {false, true, false}}, {std::nullopt, {false, false, false}}};
  addList("W", "work");
  addList("G", "Groceries");
  addList("E", "errands");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.defaultList.value_or("no default"));
    store.defaultReminderList = c.defaultList;
    std::vector<bool> marks;
    Json answer = list();
    for (const auto& record : answer["lists"]) marks.push_back(record["isDefault"].get<bool>());
    EXPECT_EQ(marks, c.expected);
  }
}

TEST_F(ListActionTest, ReportsEveryReminderInFetchOrderWithItsList) {
  addList("W", "work");
  addList("G", "Groceries");
  addReminder("R1", "W", true);
  addReminder("R2", "G");
  addReminder("R3", "W");

  Json answer = list();

  EXPECT_EQ(answer.size(), 4u);
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["authorizationStatus"], "fullAccess");
  // Lists are fetched in title order: Groceries first.
  EXPECT_EQ(column(answer["reminders"], "id"), (std::vector<std::string>{"R2", "R1", "R3"}));
  // Record 0 is R2, the second reminder added. It must equal the record mapReminder writes on its
  // own after a store lookup.
  EXPECT_EQ(answer["reminders"][0], relay::testing::writtenJson([&](JsonWriter& out) {
              mapReminder(out, store.reminderList[1], store);
            }));
  EXPECT_EQ(answer["reminders"][1]["completed"], true);
  EXPECT_EQ(answer["reminders"][1]["calendar"]["title"], "work");
}

// The records of reminders in the lists read up front share one prebuilt
// "calendar" object per list; those of reminders in any other list must come
// out exactly as a lone record would.
TEST_F(ListActionTest, EveryRecordMatchesTheLoneRecordWhateverItsList) {
  class LateListStore : public RecordingStore {
   public:
    void fetchReminders(const std::optional<std::vector<std::string>>&,
                        RemindersCompletion done) override {
      // A list that appears between the list read and the fetch.
      addCalendar("N", "new", EntityType::reminder);
      // Delivers every reminder whatever ids were asked for, so records for lists outside the
      // earlier list read reach runListAction.
      done(reminderList);
    }
  } late;
  late.addCalendar("W", "work", EntityType::reminder);
  // One prebuilt list is made read-only, so the shared calendar object is checked against a member
  // that differs from the default.
  late.addCalendar("G", "Groceries", EntityType::reminder).allowsModifications = false;
  // Covers each path through runListAction: lists read up front, a list added after that read, an
  // id the store does not know, no list id at all, and a repeat of a prebuilt list.
  const std::pair<const char*, std::optional<std::string>> reminders[] = {
      {"inWork", "W"},           {"inGroceries", "G"},     {"inNewList", "N"},
      {"inRemovedList", "Gone"}, {"noList", std::nullopt}, {"inWorkAgain", "W"}};
  for (const auto& [id, listId] : reminders) {
    Reminder reminder;
    reminder.id = id;
    reminder.title = id;
    reminder.calendarId = listId;
    reminder.creationDate = Instant{};
    late.reminderList.push_back(reminder);
  }

  auto answer = captureAnswer([&] { runListAction(late); });

  ASSERT_EQ(answer.status, 0);
  ASSERT_EQ(answer.json["reminders"].size(), std::size(reminders));
  for (size_t i = 0; i < std::size(reminders); ++i) {
    SCOPED_TRACE(reminders[i].first);
    EXPECT_EQ(answer.json["reminders"][i], relay::testing::writtenJson([&](JsonWriter& out) {
                mapReminder(out, late.reminderList[i], late);
              }));
  }
}

TEST_F(ListActionTest, EmptyResultsAreEmptyArrays) {
  struct Case {
    const char* name;
    bool withList;
    bool deliverNothing;
  };
  // NoLists leaves the store without lists. StoreDeliversAbsent sets the fake's deliverNoReminders
  // flag, and fetchAllReminders turns an absent delivery into an empty vector. Both cases expect
  // an empty reminders array, although the store holds a reminder.
  const Case cases[] = {{"NoLists", false, false}, {"StoreDeliversAbsent", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingStore fresh;
    if (c.withList) fresh.addCalendar("L", "Inbox", EntityType::reminder);
    Reminder reminder;
    reminder.id = "R";
    reminder.calendarId = "L";
    fresh.reminderList.push_back(reminder);
    fresh.deliverNoReminders = c.deliverNothing;
    auto answer = captureAnswer([&] { runListAction(fresh); });
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.json["reminders"], Json::array());
    if (!c.withList) {
      EXPECT_EQ(answer.json["lists"], Json::array());
      // Without lists, the reminders of all lists are asked for.
      ASSERT_EQ(fresh.fetches.size(), 1u);
      EXPECT_EQ(fresh.fetches[0], std::nullopt);
    }
  }
}

TEST_F(ListActionTest, FetchResumesOnceAndNeverHangsOnADroppedCompletion) {
  addList("L", "Inbox");
  addReminder("R1", "L");

  // With twice, the flag in fetchAllReminders drops the extra empty delivery. A second set_value
  // would otherwise throw std::future_error from inside the completion.
  store.completion = RecordingStore::Completion::twice;
  auto reminders = fetchAllReminders(store, store.calendars(EntityType::reminder));
  ASSERT_EQ(reminders.size(), 1u);
  EXPECT_EQ(reminders[0].id, "R1");

  // With never, the dropped completion breaks the promise, and the wait ends in StoreError instead
  // of blocking.
  store.completion = RecordingStore::Completion::never;
  EXPECT_THROW(fetchAllReminders(store, store.calendars(EntityType::reminder)), StoreError);
}

}  // namespace
}  // namespace relay::errand
