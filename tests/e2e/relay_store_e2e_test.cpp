// relay-store run as a person or a script runs it, on a scratch store.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include "e2e_home.hpp"

namespace relay::testing {
namespace {

// The identifier that relay-store prints on its first line, or the whole text when there is no
// line feed.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Linear search by identifier; null when absent, which RemoveCalendarTakesItsItems compares
// against.
Json calendarWithId(const Json& listing, const std::string& id) {
  for (const auto& calendar : field(listing, "calendars")) {
    if (field(calendar, "id") == id) return calendar;
  }
  return nullptr;
}

class RelayStoreTest : public ::testing::Test {
 protected:
  E2eHome home;
};

// One add-calendar invocation and the calendar that the listing must then show. A record without
// "source" means the source is checked by its title instead.
struct AddCase {
  const char* name;
  std::vector<std::string> options;
  Json record;  // the calendar as `calendars --json` shows it, without "id"
};

// EveryOption sets every flag. PlainEventCalendar shows what an unset flag means: modifiable, with
// availability, not default. "--no-source" shows as a null source. The listing keeps colours as
// given, case and alpha included, unlike the bridges' "#RRGGBB".
const AddCase kAddCases[] = {
    {"EveryOption",
     {"--events", "--title", "Work", "--color", "#336699", "--source", "Exchange", "--read-only",
      "--no-availability", "--default"},
     {{"title", "Work"},
      {"type", "events"},
      {"color", "#336699"},
      {"allowsModifications", false},
      {"supportsAvailability", false},
      {"isDefault", true}}},
    {"PlainEventCalendar",
     {"--events", "--title", "Plain", "--color", "gray:0.5"},
     {{"title", "Plain"},
      {"type", "events"},
      {"color", "gray:0.5"},
      {"allowsModifications", true},
      {"supportsAvailability", true},
      {"isDefault", false}}},
    {"ReminderListWithoutSource",
     {"--reminders", "--title", "Chores", "--color", "#AABBCC80", "--no-source", "--default"},
     {{"title", "Chores"},
      {"type", "reminders"},
      {"color", "#AABBCC80"},
      {"source", nullptr},
      {"allowsModifications", true},
      {"supportsAvailability", true},
      {"isDefault", true}}},
};

class AddCalendarTest : public RelayStoreTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(AddCalendarTest, PrintsTheIdentifierAloneAndKeepsEveryFlag) {
  const AddCase& c = GetParam();
  std::vector<std::string> arguments{"add-calendar"};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());

  const std::string out = home.toolOk(arguments);

  const std::string id = firstLine(out);
  // The output must be the identifier and one line feed, nothing more.
  EXPECT_EQ(out, id + "\n");
  // The identifier must be upper-case hexadecimal in groups of 8, 4, 4, 4 and 12 digits.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}"))) << id;
  const Json listing = home.calendarsJson();
  const Json calendar = calendarWithId(listing, id);
  // The source is compared apart, since a named source is an object, checked below by its title
  // and its presence among the listing's sources.
  EXPECT_EQ(without(calendar, {"id", "source"}), without(c.record, {"source"}));
  if (c.record.contains("source")) {
    EXPECT_EQ(field(calendar, "source"), c.record["source"]);
  } else {
    // Only EveryOption names a source; the plain calendar gets the Local source.
    const std::string source = c.name == std::string("EveryOption") ? "Exchange" : "Local";
    EXPECT_EQ(field(field(calendar, "source"), "title"), source);
    const auto& sources = listing["sources"];
    // The calendar's source object must also equal, in every key, one of the listing's sources.
    EXPECT_TRUE(std::any_of(sources.begin(), sources.end(),
                            [&](const Json& s) { return s == calendar["source"]; }));
  }
  const char* type = c.record["type"] == "events" ? "events" : "reminders";
  // The listing's defaults hold an identifier per type; it must equal the new one exactly when
  // --default was given.
  EXPECT_EQ(field(listing["defaults"], type) == id, c.record["isDefault"].get<bool>());
}

INSTANTIATE_TEST_SUITE_P(Flags, AddCalendarTest, ::testing::ValuesIn(kAddCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(RelayStoreTest, FirstOpenHasTheLocalDefaults) {
  const Json listing = home.calendarsJson();
  // Stops here, since the indexing below assumes exactly two calendars.
  ASSERT_EQ(field(listing, "calendars").size(), 2u) << listing.dump();
  const Json local = listing["sources"][0];
  // On first open there is exactly one source.
  EXPECT_EQ(listing["sources"], Json::array({local}));
  EXPECT_EQ(local["title"], "Local");
  EXPECT_EQ(listing["calendars"][0]["title"], "Calendar");
  EXPECT_EQ(listing["calendars"][1]["title"], "Reminders");
  EXPECT_EQ(listing["defaults"], (Json{{"events", listing["calendars"][0]["id"]},
                                       {"reminders", listing["calendars"][1]["id"]}}));
  // The plain listing marks each default calendar with a leading "* ".
  const std::string text = home.toolOk({"calendars"});
  EXPECT_NE(text.find("* Calendar"), std::string::npos) << text;
  EXPECT_NE(text.find("* Reminders"), std::string::npos) << text;
}

TEST_F(RelayStoreTest, SetDefaultSetsAndClears) {
  // A new event calendar made without --default, so the default stays where it was.
  const std::string trip = firstLine(home.toolOk({"add-calendar", "--events", "--title", "Trip"}));
  const Json reminders = home.calendarsJson()["defaults"]["reminders"];

  home.toolOk({"set-default", "--events", trip});
  // Setting the events default leaves the reminders default untouched.
  EXPECT_EQ(home.calendarsJson()["defaults"], (Json{{"events", trip}, {"reminders", reminders}}));

  home.toolOk({"set-default", "--events", "--none"});
  // --none clears the default to null instead of removing the key.
  EXPECT_EQ(home.calendarsJson()["defaults"],
            (Json{{"events", nullptr}, {"reminders", reminders}}));
}

TEST_F(RelayStoreTest, RemoveCalendarTakesItsItems) {
  const std::string trip = firstLine(home.toolOk({"add-calendar", "--events", "--title", "Trip"}));
  // The fixture is imported into the new calendar, and its event must show in that calendar's
  // export before the removal.
  home.toolOk({"import", "--calendar", trip, testDataPath("e2e_all_day.ics").string()});
  ASSERT_NE(home.toolOk({"export", "--calendar", trip}).find("SUMMARY:Holiday"), std::string::npos);

  home.toolOk({"remove-calendar", trip});

  EXPECT_EQ(calendarWithId(home.calendarsJson(), trip), nullptr);
  // After the removal the event is gone from the whole export, not just from the removed calendar.
  EXPECT_EQ(home.exportAll().find("SUMMARY:Holiday"), std::string::npos);
}

struct AccessCase {
  const char* name;
  std::vector<std::string> arguments;  // after "access"
  const char* printed;                 // what `access` then prints
};

// The named forms record fullAccess, denied, restricted, writeOnly and notDetermined. A raw value
// without a name prints as "unknown (7)", and reminders are recorded apart from calendars.
const AccessCase kAccessCases[] = {
    {"Grant", {"calendars", "grant"}, "calendars: fullAccess\nreminders: notDetermined\n"},
    {"Deny", {"calendars", "deny"}, "calendars: denied\nreminders: notDetermined\n"},
    {"Restrict", {"calendars", "restrict"}, "calendars: restricted\nreminders: notDetermined\n"},
    {"WriteOnly", {"calendars", "write-only"}, "calendars: writeOnly\nreminders: notDetermined\n"},
    {"Reset", {"calendars", "reset"}, "calendars: notDetermined\nreminders: notDetermined\n"},
    {"RawValue", {"calendars", "set", "7"}, "calendars: unknown (7)\nreminders: notDetermined\n"},
    {"Reminders", {"reminders", "grant"}, "calendars: notDetermined\nreminders: fullAccess\n"},
};

class AccessCommandTest : public RelayStoreTest,
                          public ::testing::WithParamInterface<AccessCase> {};

TEST_P(AccessCommandTest, RecordsTheDecision) {
  const AccessCase& c = GetParam();
  home.toolOk({"access", "calendars", "grant"});  // so that a reset has something to remove
  // After the reset, calendars reads notDetermined, so every case starts from the same record.
  home.toolOk({"access", "calendars", "reset"});
  std::vector<std::string> arguments{"access"};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());

  // The access command itself prints nothing when it succeeds.
  EXPECT_EQ(home.toolOk(arguments), "");
  EXPECT_EQ(home.toolOk({"access"}), c.printed);
}

INSTANTIATE_TEST_SUITE_P(Forms, AccessCommandTest, ::testing::ValuesIn(kAccessCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(RelayStoreTest, UsageErrorsExitTwoAndLeaveNoStore) {
  // Each list is malformed in a way the tool must refuse before it opens any store: no command, an
  // unknown command, extra or missing arguments, conflicting options, bad colours, a title of raw
  // bytes, and unknown access names or values.
  const std::vector<std::vector<std::string>> cases{
      {},
      {"frobnicate"},
      {"path", "extra"},
      {"calendars", "--xml"},
      {"add-calendar", "--title", "No type"},
      {"add-calendar", "--events"},
      {"add-calendar", "--events", "--reminders", "--title", "Both"},
      {"add-calendar", "--events", "--title", "T", "--source", "S", "--no-source"},
      {"add-calendar", "--events", "--title", "T", "--color", "&"},
      {"add-calendar", "--events", "--title", "T", "--color", "gray:2"},
      {"add-calendar", "--events", "--title", "\xff\xfe"},
      {"set-default", "--events"},
      {"set-default", "--events", "ID", "--none"},
      {"remove-calendar"},
      {"access", "calendars"},
      {"access", "contacts", "grant"},
      {"access", "calendars", "allow"},
      {"access", "calendars", "set", "three"},
      {"import"},
      {"export", "--calendar"},
  };
  for (const auto& arguments : cases) {
    std::string command;
    // The trace names the arguments, so a failing case can be told apart.
    for (const auto& argument : arguments) command += argument + " ";
    SCOPED_TRACE(command);
    const auto result = home.tool(arguments);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("usage"), std::string::npos) << result.err;
  }
  // The store file must still not exist after all twenty runs, since this test makes no other run
  // that could create it.
  EXPECT_FALSE(std::filesystem::exists(home.storeFile()));
}

TEST_F(RelayStoreTest, FailuresExitOneWithAMessage) {
  // Well-formed commands that fail on the store or on the file: unknown identifiers, a missing
  // file and a file that is no iCalendar.
  const std::vector<std::vector<std::string>> cases{
      {"remove-calendar", "NO-SUCH-CALENDAR"},
      {"set-default", "--reminders", "NO-SUCH-CALENDAR"},
      {"import", (home.scratch().root() / "missing.ics").string()},
      {"import", testDataPath("e2e_not_icalendar.ics").string()},
      {"export", "--calendar", "NO-SUCH-CALENDAR"},
  };
  // These snapshots create the store, so the failures below run against a store that exists.
  const std::string before = home.exportAll();
  const Json listingBefore = home.calendarsJson();
  for (const auto& arguments : cases) {
    // The trace shows the command and its last argument.
    SCOPED_TRACE(arguments[0] + " " + arguments.back());
    const auto result = home.tool(arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    // Every message starts with the program name and a space.
    EXPECT_TRUE(result.err.starts_with("relay-store ")) << result.err;
  }
  EXPECT_EQ(home.exportAll(), before);
  // Neither the items nor the calendars may change.
  EXPECT_EQ(home.calendarsJson(), listingBefore);
}

// What the bridges list of a store: events of March and April 2025 and all
// reminders, without the identifiers and dates that every store makes anew.
Json bridgeView(const E2eHome& home) {
  // Identifiers are dropped from each calendar and from each event in it; events keep the order
  // the bridge answered.
  const Json events = bridgeAnswer(
      home.agenda({"list", R"({"startDate":"2025-03-01","endDate":"2025-05-01"})"}), 0);
  Json calendars = Json::array();
  for (auto calendar : field(events, "appleCalendars")) {
    for (auto& event : calendar["events"]) event.erase("id");
    calendars.push_back(without(calendar, {"id"}));
  }
  const Json reminders = bridgeAnswer(home.errand({"list"}), 0);
  Json kept = Json::array();
  // Reminders lose their own identifiers and dates and their list's identifier, then are sorted by
  // title, so two stores' answers compare regardless of order.
  for (auto reminder : field(reminders, "reminders")) {
    reminder["calendar"].erase("id");
    kept.push_back(without(reminder, {"id", "creationDate", "lastModifiedDate"}));
  }
  std::sort(kept.begin(), kept.end(),
            [](const Json& a, const Json& b) { return a["title"] < b["title"]; });
  return {{"calendars", calendars}, {"reminders", kept}};
}

TEST_F(RelayStoreTest, ExportImportRoundTripKeepsEverything) {
  home.toolOk({"access", "calendars", "grant"});
  home.toolOk({"access", "reminders", "grant"});
  const std::string ids = home.toolOk({"import", testDataPath("e2e_round_trip.ics").string()});
  // Six line feeds: the import prints one identifier per stored item.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), '\n'), 6) << "one identifier per item:\n" << ids;
  const Json original = bridgeView(home);
  // The first calendar's events are checked as the series.
  const Json series = original["calendars"][0]["events"];
  std::vector<std::string> starts;
  for (const auto& event : series) starts.push_back(event.value("startDate", ""));
  // The hour drops from 08:00Z to 07:00Z on the 31st because the series keeps its local time while
  // the zone's offset grows by one hour.
  EXPECT_EQ(starts,
            (std::vector<std::string>{"2025-03-03T08:00:00.000Z", "2025-03-10T08:00:00.000Z",
                                      "2025-03-20T23:00:00.000Z", "2025-03-24T10:00:00.000Z",
                                      "2025-03-31T07:00:00.000Z", "2025-04-07T07:00:00.000Z"}))
      << "EXDATE on the 17th, the 24th moved, the offsite day between, DST from the 31st";
  EXPECT_EQ(original["reminders"].size(), 4u);

  const std::string exported = home.exportAll();
  // Each property must appear in the export, so the round trip below carries recurrence rules,
  // exceptions, alarms, zones, all-day dates and to-dos.
  for (const char* property : {"RRULE:", "EXDATE", "RECURRENCE-ID", "BEGIN:VALARM",
                               "TZID=", "VALUE=DATE", "BEGIN:VTODO", "COMPLETED:", "PRIORITY:"}) {
    EXPECT_NE(exported.find(property), std::string::npos) << property;
  }

  // A second home has its own store, so the export is imported into a store that is new.
  E2eHome second;
  second.toolOk({"access", "calendars", "grant"});
  second.toolOk({"access", "reminders", "grant"});
  const auto file = second.scratch().root() / "exported.ics";
  {
    // Binary mode writes the text byte for byte, and the block closes the file before the import
    // reads it.
    std::ofstream out(file, std::ios::binary);
    out << exported;
  }
  second.toolOk({"import", file.string()});
  // The second store must give the same bridge view as the first.
  EXPECT_EQ(bridgeView(second), original);
}

TEST_F(RelayStoreTest, ImportSaysPlainlyWhatItLeftOutAndRefusesTheWrongKindOfCalendar) {
  const auto result = home.tool({"import", testDataPath("interchange/store_rules.ics").string()});
  // The import still prints one identifier line, and each item it left out is named by its UID
  // without the parser's own name.
  EXPECT_EQ(result.exitStatus, 1) << "three items could not be stored";
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
  EXPECT_EQ(result.err.find("icalparser"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("UID month-13: not imported"), std::string::npos) << result.err;

  const std::string before = home.exportAll();
  // The identifier of the default reminders list, the wrong kind of calendar for the all-day
  // fixture's event.
  const std::string list = home.calendarsJson()["defaults"]["reminders"];
  const auto wrong =
      home.tool({"import", "--calendar", list, testDataPath("e2e_all_day.ics").string()});
  // Refusing the wrong kind of calendar is a usage error, exit 2, and the store stays as it was.
  EXPECT_EQ(wrong.exitStatus, 2) << wrong.err;
  EXPECT_EQ(home.exportAll(), before);
}

}  // namespace
}  // namespace relay::testing
