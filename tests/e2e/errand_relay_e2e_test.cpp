// errand-relay run as the host runs it, on a scratch store prepared with
// relay-store; every answer is checked whole.
#include <gtest/gtest.h>

#include "e2e_home.hpp"

namespace relay::testing {
namespace {

// Everything before the first line feed, or the whole text when there is none; relay-store prints
// a new list's identifier as its first line.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

class ErrandRelayTest : public ::testing::Test {
 protected:
  // Each test starts with full reminders access recorded in its own store, so success answers
  // carry "fullAccess"; the refused-access test changes this later.
  void SetUp() override { home.toolOk({"access", "reminders", "grant"}); }

  // The "reminder" of a success answer that holds nothing else.
  Json reminderOf(const ProcessResult& result) const {
    // A success answer must hold exactly ok, authorizationStatus and reminder. The reminder is
    // still returned when the other keys are wrong, so one failure does not hide the checks that
    // follow.
    const Json answer = bridgeAnswer(result, 0);
    EXPECT_EQ(without(answer, {"reminder"}),
              (Json{{"ok", true}, {"authorizationStatus", "fullAccess"}}));
    return field(answer, "reminder");
  }

  Json run(const std::string& action, const Json& payload) const {
    // The payload goes to the bridge as one JSON text argument after the action.
    return reminderOf(home.errand({action, payload.dump()}));
  }

  Json listAnswer() const {
    // A listing answer carries both the lists and every reminder, and no other key besides ok and
    // the status.
    const Json answer = bridgeAnswer(home.errand({"list"}), 0);
    EXPECT_EQ(without(answer, {"lists", "reminders"}),
              (Json{{"ok", true}, {"authorizationStatus", "fullAccess"}}));
    return answer;
  }

  // The default list's record as a reminder's "calendar" shows it.
  Json defaultListObject() const {
    // Built from the store's own listing, so the expected record follows whatever identifier and
    // colour this store gave its Reminders list; the source is expected as "Local" and
    // modifications as allowed.
    const Json listing = home.calendarsJson();
    for (const auto& calendar : field(listing, "calendars")) {
      if (calendar["title"] == "Reminders") {
        return {{"id", calendar["id"]},
                {"title", "Reminders"},
                {"color", hexOfStoreColour(calendar["color"])},
                {"source", "Local"},
                {"allowsModifications", true}};
      }
    }
    ADD_FAILURE() << "no list Reminders";
    // Null makes every comparison with a reminder's "calendar" fail after the reported failure.
    return nullptr;
  }

  E2eHome home;
};

TEST_F(ErrandRelayTest, ListsSortedByTitleWithTheDefaultMarked) {
  // The first Reminders list is removed, so only the three lists added below are listed.
  home.toolOk({"remove-calendar", home.calendarId("Reminders")});
  const auto add = [&](std::vector<std::string> arguments) {
    // Every call adds a reminders list and returns the identifier from the tool's first output
    // line.
    arguments.insert(arguments.begin(), {"add-calendar", "--reminders"});
    return firstLine(home.toolOk(arguments));
  };
  const std::string work = add({"--title", "work", "--color", "#112233", "--source", "Office"});
  const std::string groceries = add({"--title", "Groceries", "--color", "gray:0.5", "--default"});
  const std::string errands = add({"--title", "errands", "--color", "#aabbcc", "--no-source"});
  const auto record = [](const std::string& id, const char* title, const char* color,
                         const char* source, bool isDefault) {
    return Json{{"id", id},
                {"title", title},
                {"color", color},
                {"source", source},
                {"allowsModifications", true},
                {"isDefault", isDefault}};
  };

  // Expected order is by title regardless of case: "errands", "Groceries", "work"; plain byte
  // order would put "Groceries" first. "gray:0.5" shows as "#808080" (0.5 of 255 rounds to 128,
  // hex 80), and both "--no-source" and an unnamed source show as "Local".
  EXPECT_EQ(field(listAnswer(), "lists"),
            Json::array({record(errands, "errands", "#AABBCC", "Local", false),
                         record(groceries, "Groceries", "#808080", "Local", true),
                         record(work, "work", "#112233", "Office", false)}));

  home.toolOk({"set-default", "--reminders", "--none"});
  const Json answer = listAnswer();
  // Checked apart from the whole list so that a failure names the one flag that must drop once the
  // default is cleared.
  EXPECT_EQ(answer["lists"][1]["isDefault"], false);
  EXPECT_EQ(field(answer, "lists"),
            Json::array({record(errands, "errands", "#AABBCC", "Local", false),
                         record(groceries, "Groceries", "#808080", "Local", false),
                         record(work, "work", "#112233", "Office", false)}));
  // No reminder was created, so "reminders" is present and empty.
  EXPECT_EQ(field(answer, "reminders"), Json::array());
}

TEST_F(ErrandRelayTest, ReminderRecordHasEveryKeyAndNoNull) {
  const Json reminder = run("create", {{"title", "Milk"}});

  // Keys the record leaves out, such as notes or dueDate, must be absent, not null; holdsNull also
  // covers the identifier and the dates that the comparison below excludes.
  EXPECT_FALSE(holdsNull(reminder)) << reminder.dump();
  EXPECT_EQ(without(reminder, {"id", "creationDate", "lastModifiedDate"}),
            (Json{{"title", "Milk"},
                  {"completed", false},
                  {"priority", 0},
                  {"hasAlarms", false},
                  {"alarms", Json::array()},
                  {"hasRecurrenceRules", false},
                  {"calendar", defaultListObject()}}));
  EXPECT_TRUE(field(reminder, "id").is_string());
  EXPECT_TRUE(field(reminder, "creationDate").is_string());
  // The listing must hold the very record that create answered, so create and list render a
  // reminder alike.
  EXPECT_EQ(field(listAnswer(), "reminders"), Json::array({reminder}));
}

// One due-date form: the payload sent, the zone the programs take as the system zone, and the
// components and UTC instant the reminder must show.
struct DueCase {
  const char* name;
  const char* zone;
  Json payload;
  Json components;
  const char* dueDate;
};

// On 14 March 2025 Berlin is UTC+1 and New York UTC-4, so 09:30Z reads 10:30 and 05:30. An all-day
// day keeps its components, and its instant is local midnight, 23:00Z the day before in Berlin.
// "2025-13-40" rolls over: month 13 is January 2026, and day 40 of January is 9 February.
const DueCase kDueCases[] = {
    {"InstantInZoneAhead",
     "Europe/Berlin",
     {{"dueDate", "2025-03-14T09:30:00Z"}},
     {{"year", 2025}, {"month", 3}, {"day", 14}, {"hour", 10}, {"minute", 30}, {"second", 0}},
     "2025-03-14T09:30:00.000Z"},
    {"InstantInZoneBehind",
     "America/New_York",
     {{"dueDate", "2025-03-14T09:30:00Z"}},
     {{"year", 2025}, {"month", 3}, {"day", 14}, {"hour", 5}, {"minute", 30}, {"second", 0}},
     "2025-03-14T09:30:00.000Z"},
    {"DayInZoneAhead",
     "Europe/Berlin",
     {{"dueDate", "2025-03-14"}, {"allDay", true}},
     {{"year", 2025}, {"month", 3}, {"day", 14}},
     "2025-03-13T23:00:00.000Z"},
    {"DayInZoneBehind",
     "America/New_York",
     {{"dueDate", "2025-03-14"}, {"allDay", true}},
     {{"year", 2025}, {"month", 3}, {"day", 14}},
     "2025-03-14T04:00:00.000Z"},
    {"YearAfter3000",
     "Europe/Berlin",
     {{"dueDate", "3001-01-01T10:00:00Z"}},
     {{"year", 3001}, {"month", 1}, {"day", 1}, {"hour", 11}, {"minute", 0}, {"second", 0}},
     "3001-01-01T10:00:00.000Z"},
    {"DayOutOfRangeNormalised",
     "Europe/Berlin",
     {{"dueDate", "2025-13-40"}, {"allDay", true}},
     {{"year", 2026}, {"month", 2}, {"day", 9}},
     "2026-02-08T23:00:00.000Z"},
};

class DueDateTest : public ErrandRelayTest, public ::testing::WithParamInterface<DueCase> {};

TEST_P(DueDateTest, KeepsComponentsInTheSystemZone) {
  const DueCase& c = GetParam();
  // The zone is set before the create run, so the bridge computes the components in it; listAnswer
  // then runs in the same zone.
  home.setTimeZone(c.zone);
  Json payload = c.payload;
  payload["title"] = "Due";

  const Json reminder = run("create", payload);

  EXPECT_EQ(field(reminder, "dueDateComponents"), c.components);
  EXPECT_EQ(field(reminder, "dueDate"), c.dueDate);
  // Reading the reminder back through list shows that the stored form equals the answered one.
  EXPECT_EQ(field(listAnswer(), "reminders"), Json::array({reminder})) << "saved as answered";
}

INSTANTIATE_TEST_SUITE_P(Forms, DueDateTest, ::testing::ValuesIn(kDueCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The expected record is derived from the completed reminder: first the `removed` keys leave it,
// then `changed` overwrites values.
struct UpdateCase {
  const char* name;
  Json payload;                      // beside "reminderId"
  std::vector<std::string> removed;  // keys that leave the record
  Json changed;                      // keys whose values change
};

// Both due keys always leave together.
const std::vector<std::string> kDueKeys{"dueDateComponents", "dueDate"};

// A null notes or dueDate, an unreadable dueDate and clearDueDate beside a valid dueDate all drop
// keys. completed true leaves the record as it was, earlier completionDate included. completed
// false drops completionDate and flips completed.
const UpdateCase kUpdateCases[] = {
    {"NotesNullRemovesNotes", {{"notes", nullptr}}, {"notes"}, Json::object()},
    {"DueDateNullRemovesIt", {{"dueDate", nullptr}}, kDueKeys, Json::object()},
    {"UnreadableDueDateRemovesIt", {{"dueDate", "soon"}}, kDueKeys, Json::object()},
    {"ClearDueDateWins",
     {{"clearDueDate", true}, {"dueDate", "2025-04-01T10:00:00Z"}},
     kDueKeys,
     Json::object()},
    {"CompletedTrueKeepsTheEarlierDate", {{"completed", true}}, {}, Json::object()},
    {"CompletedFalseRemovesTheDate",
     {{"completed", false}},
     {"completionDate"},
     {{"completed", false}}},
};

class ReminderUpdateTest : public ErrandRelayTest,
                           public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(ReminderUpdateTest, ChangesOnlyWhatItNames) {
  const UpdateCase& c = GetParam();
  // The reminder starts with notes, a due date and, after complete, a completion date, so every
  // case has something it could remove.
  const Json created = run(
      "create", {{"title", "Milk"}, {"notes", "Two litres"}, {"dueDate", "2025-03-14T09:30:00Z"}});
  const std::string id = field(created, "id").get<std::string>();
  const Json completed = run("complete", {{"reminderId", id}});
  // Stops the case when complete gave no date, since the expectations about completionDate would
  // then say nothing.
  ASSERT_TRUE(field(completed, "completionDate").is_string());
  Json payload = c.payload;
  payload["reminderId"] = id;

  const Json updated = run("update", payload);

  Json expected = without(completed, c.removed);
  expected.update(c.changed);
  // lastModifiedDate is left out on both sides, since an update may set it anew; every other key
  // must match exactly.
  EXPECT_EQ(without(updated, {"lastModifiedDate"}), without(expected, {"lastModifiedDate"}));
}

INSTANTIATE_TEST_SUITE_P(Keys, ReminderUpdateTest, ::testing::ValuesIn(kUpdateCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ErrandRelayTest, CompleteCountsAnUnreadableValueAsTrue) {
  const Json created = run("create", {{"title", "Stamps"}});
  // "maybe" is neither true nor false, and complete must then count the reminder as completed.
  const Json reminder = run("complete", {{"reminderId", created["id"]}, {"completed", "maybe"}});
  EXPECT_EQ(field(reminder, "completed"), true);
  EXPECT_TRUE(field(reminder, "completionDate").is_string());
}

TEST_F(ErrandRelayTest, SecondDeleteFindsNothing) {
  const Json id = run("create", {{"title", "Once"}})["id"];
  const Json payload{{"reminderId", id}};

  // The first delete answers deleted true with the identifier it removed; the repeat finds nothing
  // and answers the not-found code.
  EXPECT_EQ(bridgeAnswer(home.errand({"delete", payload.dump()}), 0),
            (Json{{"ok", true},
                  {"authorizationStatus", "fullAccess"},
                  {"deleted", true},
                  {"reminderId", id}}));
  expectErrorAnswer(home.errand({"delete", payload.dump()}), "reminder_not_found", "fullAccess");
}

TEST_F(ErrandRelayTest, AnEventIsNoReminder) {
  home.toolOk({"access", "calendars", "grant"});
  // The event is made through the agenda bridge in the same store, which needs calendars access
  // granted as well.
  const Json created = bridgeAnswer(
      home.agenda({"create", R"({"title":"Meeting","startDate":"2025-06-02T07:00:00Z",)"
                             R"("endDate":"2025-06-02T08:00:00Z"})"}),
      0);
  const Json payload{{"reminderId", created["event"]["id"]}, {"title", "Hijacked"}};
  // The export is compared before and after the three refused actions, so none of them may have
  // written anything.
  const std::string before = home.exportAll();
  for (const char* action : {"update", "delete", "complete"}) {
    SCOPED_TRACE(action);
    expectErrorAnswer(home.errand({action, payload.dump()}), "reminder_not_found", "fullAccess");
  }
  EXPECT_EQ(home.exportAll(), before);
}

TEST_F(ErrandRelayTest, RepeatingReminderNeedsADueDate) {
  const Json payload{{"title", "Water plants"}, {"recurrenceRule", {{"frequency", "weekly"}}}};
  // With an empty `mentions`, any description passes as long as it is no bridge code.
  expectStoreErrorAnswer(home.errand({"create", payload.dump()}), "", "fullAccess");
  // The refused create stores nothing.
  EXPECT_EQ(field(listAnswer(), "reminders"), Json::array());
}

TEST_F(ErrandRelayTest, RefusedAccessAnswersWithTheRemindersStatus) {
  home.toolOk({"access", "calendars", "grant"});
  const struct {
    const char* status;
    const char* text;
  } cases[] = {{"1", "restricted"}, {"2", "denied"}, {"4", "writeOnly"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    home.toolOk({"access", "reminders", "set", c.status});
    // The access record is compared before and after each refused run, so the bridge must not
    // change the recorded decision.
    const std::string accessBefore = home.toolOk({"access"});
    expectErrorAnswer(home.errand({"create", R"({"title":"Refused"})"}),
                      "reminders_permission_denied", c.text);
    EXPECT_EQ(home.toolOk({"access"}), accessBefore);
  }
  // No refused create reached the store.
  EXPECT_EQ(home.exportAll().find("Refused"), std::string::npos);
}

}  // namespace
}  // namespace relay::testing
