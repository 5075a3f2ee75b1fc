/*
 * Tests iCalendar import and export, calendars, sources and defaults of the calendar store that
 * the StoreTest fixture opens. Fixture files are read from the test data folder and imported.
 * Small helpers (seen, allReminders, listing) then flatten what the store returns into plain
 * values that can be compared. Many tests export the store, import the text into a second store
 * under "other", and compare the two listings, so a round trip must lose nothing a listing shows.
 * invalidity checks exported text with libical, and InterchangeTest repeats the round trip for
 * each file named in kInterchangeCases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "ical.hpp"
#include "store_test_fixture.hpp"

namespace relay::testing {
namespace {

// Reads the file in binary mode so its CRLF line endings reach the parser unchanged; a file that
// cannot be opened gives an empty string, because the iterator range over a failed stream is
// empty.
std::string fixture(const char* name) {
  std::ifstream in(std::string(RELAY_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The event fields the tests compare; the defaulted == compares member by member, so expected
// lists can be written as brace initialisers.
struct Seen {
  std::string title;
  Instant start, end;
  bool allDay;
  std::optional<std::string> timeZone;
  Availability availability;
  Instant occurrenceDate;
  bool operator==(const Seen&) const = default;
};

// Lists the events of March 2025, from local 1 March up to local 1 April. startDate, endDate and
// occurrenceDate are dereferenced, so every listed event must carry them; a missing title becomes
// "".
std::vector<Seen> seen(CalendarStore& store) {
  std::vector<Seen> out;
  for (const auto& e : store.events(local(2025, 3, 1), local(2025, 4, 1), {}))
    out.push_back({e.title.value_or(""), *e.startDate, *e.endDate, e.allDay, e.timeZone,
                   e.availability, *e.occurrenceDate});
  return out;
}

std::vector<Reminder> allReminders(CalendarStore& store) {
  std::vector<Reminder> out;
  // When the callback gets no value, out keeps its earlier contents, so a failed fetch reads as an
  // empty list.
  store.fetchReminders(std::nullopt, [&](auto reminders) { out = reminders.value_or(out); });
  return out;
}

TEST_F(StoreTest, ImportsSeriesExclusionsOverridesZonesAndAllDayEvents) {
  auto ids = store->importICalendar(fixture("store_series.ics"), std::nullopt);
  ASSERT_EQ(ids.size(), 3u);  // the series with its override, the holiday, the to-do
  const std::optional<std::string> berlin = "Europe/Berlin";
  // The moved occurrence starts on 18 March at 14:00 but keeps occurrenceDate 17 March 10:00, the
  // slot it replaces. The all-day holiday runs from midnight 20 March to 21 March 23:59:59, with
  // no time zone and availability 1.
  std::vector<Seen> expected{
      {"Weekly review", local(2025, 3, 3, 10), local(2025, 3, 3, 11), false, berlin, 0,
       local(2025, 3, 3, 10)},
      {"Weekly review (moved)", local(2025, 3, 18, 14), local(2025, 3, 18, 15), false, berlin, 0,
       local(2025, 3, 17, 10)},
      {"Holiday", local(2025, 3, 20), local(2025, 3, 21, 23, 59, 59), true, std::nullopt, 1,
       local(2025, 3, 20)},
      {"Weekly review", local(2025, 3, 24, 10), local(2025, 3, 24, 11), false, berlin, 0,
       local(2025, 3, 24, 10)},
  };
  // The whole vector is compared, order included, so the store must return the events in this
  // order.
  EXPECT_EQ(seen(*store), expected);
  auto reminders = allReminders(*store);
  ASSERT_EQ(reminders.size(), 1u);
  EXPECT_EQ(reminders[0].id, ids[2]);
  EXPECT_EQ(reminders[0].title, "File taxes");
  EXPECT_EQ(reminders[0].priority, 1);
  // Only year, month and day are set, so the due date must come back date-only, without a time.
  DateComponents due;
  due.year = 2025;
  due.month = 3;
  due.day = 31;
  EXPECT_EQ(reminders[0].dueDateComponents, due);

  // Exported and imported into another store, the same events come out.
  std::string exported = store->exportICalendar(std::nullopt);
  // The export must carry a PRODID, the alarm and the series' UID, and no VJOURNAL.
  EXPECT_NE(exported.find("PRODID:"), std::string::npos);
  EXPECT_NE(exported.find("BEGIN:VALARM"), std::string::npos);
  EXPECT_NE(exported.find("UID:series-1@example.org"), std::string::npos);
  EXPECT_EQ(exported.find("VJOURNAL"), std::string::npos);
  // A second store in a subfolder of the test folder, so the round trip starts from an empty
  // database.
  CalendarStore other(folder / "other" / "store.sqlite3");
  EXPECT_EQ(other.importICalendar(exported, std::nullopt).size(), 3u);
  EXPECT_EQ(seen(other), expected);
  EXPECT_EQ(allReminders(other).at(0).dueDateComponents, due);
}

TEST_F(StoreTest, ImportIsAllOrNothing) {
  // Taken before the failed imports; an identical export at the end shows that no part of a
  // refused import was kept.
  const std::string before = store->exportICalendar(std::nullopt);
  // The third text has the right component structure, but its DTSTART value of 2025 is not a
  // date-time, so it is refused while its item is read.
  for (const char* text : {"this is not iCalendar", "",
                           "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:2025\r\nEND:VEVENT\r\n"
                           "END:VCALENDAR\r\n"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(store->importICalendar(text, std::nullopt), StoreError);
  }
  NewCalendar readOnly;
  readOnly.title = "Subscribed";
  readOnly.readOnly = true;
  std::string id = store->addCalendar(readOnly);
  // A valid file aimed at a read-only calendar must be refused just as unreadable text is.
  EXPECT_THROW(store->importICalendar(fixture("store_series.ics"), id), StoreError);
  EXPECT_EQ(store->exportICalendar(std::nullopt), before);
}

TEST_F(StoreTest, CalendarsSourcesAndDefaults) {
  NewCalendar work;
  work.title = "Work";
  work.color = "#FF8800";
  work.sourceTitle = "Office";
  work.makeDefault = true;
  std::string workId = store->addCalendar(work);
  NewCalendar loose;
  loose.type = EntityType::reminder;
  loose.title = "Loose";
  // With noSource the calendar has no source; sources() then counts 2: the "Local" source of a new
  // store plus "Office".
  loose.noSource = true;
  std::string looseId = store->addCalendar(loose);

  auto saved = store->calendarWithIdentifier(workId);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->color, "#FF8800");
  EXPECT_EQ(saved->source->title, "Office");
  EXPECT_FALSE(store->calendarWithIdentifier(looseId)->source);
  EXPECT_EQ(store->defaultCalendar(EntityType::event)->id, workId);
  EXPECT_EQ(store->sources().size(), 2u);

  // loose holds reminders, so it cannot become the default calendar for events.
  EXPECT_THROW(store->setDefaultCalendar(EntityType::event, looseId), StoreError);
  store->setDefaultCalendar(EntityType::reminder, std::nullopt);
  // Clearing a default must survive reopening the store, not only hold in memory.
  EXPECT_FALSE(reopen().defaultCalendar(EntityType::reminder));

  // The event goes to the default event calendar, which is Work, so removing Work must take the
  // event with it and leave no event default.
  store->saveEvent(makeEvent(local(2025, 3, 3, 9), local(2025, 3, 3, 10)), Span::thisEvent);
  store->removeCalendar(workId);
  EXPECT_FALSE(store->calendarWithIdentifier(workId));
  EXPECT_FALSE(store->defaultCalendar(EntityType::event));
  EXPECT_TRUE(listAll(local(2025, 3, 1), local(2025, 4, 1)).empty());
  // A second removal of the same id throws instead of passing silently.
  EXPECT_THROW(store->removeCalendar(workId), StoreError);
}

// What the bridges would list of a store: the events of 2025 (UTC start, UTC
// end, [title]) and the reminders ("reminder [title]"), sorted.
std::string listing(CalendarStore& store) {
  std::vector<std::string> lines;
  // Formats an instant as its UTC wall time followed by "Z".
  auto utcText = [](Instant instant) {
    return localText(localOfInstant(instant, std::string("UTC"))) + "Z";
  };
  for (const auto& e : store.events(utc(2025, 1, 1), utc(2026, 1, 1), {}))
    lines.push_back(utcText(*e.startDate) + " " + utcText(*e.endDate) + " [" +
                    e.title.value_or("(none)") + "]");
  for (const auto& r : allReminders(store))
    lines.push_back("reminder [" + r.title.value_or("(none)") + "]");
  // Sorting makes the text independent of the order in which the store returns items.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// Why `text` is not valid iCalendar as the store exports it; empty when it is.
std::string invalidity(const std::string& text) {
  std::string why;
  // Looks at the raw text before parsing, since libical marks lines it could not parse with
  // X-LIC-ERROR properties.
  if (text.find("X-LIC-ERROR") != std::string::npos) why += "an X-LIC-ERROR line; ";
  ical::ComponentPtr root = ical::parse(text);
  std::set<std::string> defined;
  // Collects the zones defined in the text; a VTIMEZONE without a TZID adds "".
  for (icalcomponent* zone : ical::children(root.get(), ICAL_VTIMEZONE_COMPONENT))
    defined.insert(ical::text(zone, ICAL_TZID_PROPERTY).value_or(""));
  for (auto kind : {ICAL_VEVENT_COMPONENT, ICAL_VTODO_COMPONENT}) {
    for (icalcomponent* item : ical::children(root.get(), kind)) {
      std::string uid = ical::text(item, ICAL_UID_PROPERTY).value_or("");
      // RFC 5545 requires a UID and a DTSTAMP and allows DTEND or DURATION, not both; every reason
      // is appended with "; ", so one answer lists all problems.
      if (uid.empty()) why += "an item without UID; ";
      if (!icalcomponent_get_first_property(item, ICAL_DTSTAMP_PROPERTY))
        why += uid + " has no DTSTAMP; ";
      if (icalcomponent_get_first_property(item, ICAL_DTEND_PROPERTY) &&
          icalcomponent_get_first_property(item, ICAL_DURATION_PROPERTY))
        why += uid + " has DTEND and DURATION; ";
      for (icalproperty* property = icalcomponent_get_first_property(item, ICAL_ANY_PROPERTY);
           property; property = icalcomponent_get_next_property(item, ICAL_ANY_PROPERTY)) {
        icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
        // Any property with a TZID parameter counts, so a zone named only in an EXDATE or RDATE
        // must be defined too.
        if (tzid && !defined.count(icalparameter_get_tzid(tzid)))
          why += uid + " uses TZID " + icalparameter_get_tzid(tzid) + " without VTIMEZONE; ";
      }
    }
  }
  return why;
}

// Files in the style of other calendar programs, each with the listing it
// gives (the .expected file beside it).
struct InterchangeCase {
  // Base name under interchange/; ".ics" and ".expected" are appended to it.
  const char* file;
};

const InterchangeCase kInterchangeCases[] = {
    {"google_empty_values"},    {"outlook_windows_zone"}, {"store_rules"},
    {"google_moved_instances"}, {"lotus_rdate_periods"},  {"korganizer_exdate"},
};

class InterchangeTest : public StoreTest, public ::testing::WithParamInterface<InterchangeCase> {};

TEST_P(InterchangeTest, ListsAsExpectedAndExportsValidTextThatImportsBack) {
  const InterchangeCase& c = GetParam();
  const std::string name = std::string("interchange/") + c.file;
  ImportReport report = store->importCalendarText(fixture((name + ".ics").c_str()), std::nullopt);
  // The listing must match the .expected file byte for byte, newline after each line included.
  EXPECT_EQ(listing(*store), fixture((name + ".expected").c_str()));

  const std::string exported = store->exportICalendar(std::nullopt);
  EXPECT_EQ(invalidity(exported), "") << exported;
  CalendarStore other(folder / "other" / "store.sqlite3");
  ImportReport again = other.importCalendarText(exported, std::nullopt);
  // Exported text must hold nothing that the second store's import refuses.
  EXPECT_EQ(again.refused, std::vector<std::string>{});
  EXPECT_EQ(listing(other), listing(*store));
  // Only the lengths of the two exports are compared, not their text.
  EXPECT_EQ(other.exportICalendar(std::nullopt).size(), exported.size());
}

INSTANTIATE_TEST_SUITE_P(Files, InterchangeTest, ::testing::ValuesIn(kInterchangeCases),
                         [](const auto& test) { return std::string(test.param.file); });

// Overrides of later occurrences, RDATE periods and date-only EXDATEs travel
// through import and export as they were written.
TEST_F(StoreTest, ImportKeepsOverridesRangesAndPeriodsAsWritten) {
  store->importCalendarText(fixture("interchange/lotus_rdate_periods.ics"), std::nullopt);
  const std::string exported = store->exportICalendar(std::nullopt);
  EXPECT_EQ(invalidity(exported), "") << exported;
  // The fixture's override of later occurrences must keep its RANGE parameter, and an RDATE period
  // must keep its start/end form.
  EXPECT_NE(exported.find("RANGE=THISANDFUTURE"), std::string::npos) << exported;
  EXPECT_NE(exported.find("20250317T100000/20250317T110000"), std::string::npos) << exported;
  EXPECT_NE(exported.find("TZID=Europe/"), std::string::npos) << exported;
  EXPECT_EQ(std::count(exported.begin(), exported.end(), '\n') > 0, true);

  store->importCalendarText(fixture("interchange/korganizer_exdate.ics"), std::nullopt);
  // A date-only EXDATE must stay VALUE=DATE rather than gaining a time.
  EXPECT_NE(store->exportICalendar(std::nullopt).find("EXDATE;VALUE=DATE:20250311"),
            std::string::npos);
}

TEST_F(StoreTest, ImportTellsWhatItLeavesOutAndWhichItemsASaveWouldRefuse) {
  ImportReport report =
      store->importCalendarText(fixture("interchange/store_rules.ics"), std::nullopt);
  std::string refused;
  for (const auto& line : report.refused) refused += line + "\n";
  EXPECT_EQ(report.refused.size(), 3u) << refused;
  // Each refusal line begins with "UID <uid>: ", which is why the searched texts end in ": ".
  for (const char* uid : {"UID ends-before-start: ", "UID month-13: ", "UID repeats-without-due: "})
    EXPECT_NE(refused.find(uid), std::string::npos) << uid << "\n" << refused;
  std::string notes;
  for (const auto& line : report.notes) notes += line + "\n";
  for (const char* told : {"UID kept: the property DCREATED", "UID kept: the property EVENT-ALLDAY",
                           "END:VEVENT has no BEGIN:VEVENT"})
    EXPECT_NE(notes.find(told), std::string::npos) << told << "\n" << notes;

  ImportReport urls =
      store->importCalendarText(fixture("interchange/google_empty_values.ics"), std::nullopt);
  // The text "not a url" must not show in the listing, and no event on 4 March UTC may carry a
  // URL.
  EXPECT_EQ(listing(*store).find("not a url"), std::string::npos);
  for (const auto& e : store->events(utc(2025, 3, 4), utc(2025, 3, 5), {}))
    EXPECT_FALSE(e.url) << *e.url;
}

// A zone definition without what RFC 5545 requires (a TZID; an offset of an
// observance) is left out with a note: libical and ICU read null pointers
// on one. The item is still imported, its times read as an unknown zone.
TEST_F(StoreTest, AnUnusableZoneDefinitionIsLeftOut) {
  // The first definition has no TZOFFSETFROM in its observance; the second has no TZID.
  for (const char* definition :
       {"TZID:Custom Zone\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETTO:+0530\r\n"
        "END:STANDARD\r\n",
        "BEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0530\r\n"
        "TZOFFSETTO:+0530\r\nEND:STANDARD\r\n"}) {
    SCOPED_TRACE(definition);
    // Restarts the fixture so that each definition is imported into an empty store and the counts
    // below are its own.
    TearDown();
    SetUp();
    const std::string text =
        std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VTIMEZONE\r\n") +
        definition +
        "END:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:custom\r\nDTSTAMP:20300101T000000Z\r\n"
        "DTSTART;TZID=Custom Zone:20300101T090000\r\n"
        "DTEND;TZID=Custom Zone:20300101T100000\r\nSUMMARY:Custom\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n";
    ImportReport report = store->importCalendarText(text, std::nullopt);
    EXPECT_EQ(report.ids.size(), 1u);
    // A window from 31 December 2029 to 2 January 2030 UTC holds the event at 1 January 09:00
    // whatever offset the unknown zone is given.
    EXPECT_EQ(store->events(utc(2029, 12, 31), utc(2030, 1, 2), {}).size(), 1u);
    std::string notes;
    for (const auto& note : report.notes) notes += note + "\n";
    EXPECT_NE(notes.find("left out"), std::string::npos) << notes;
  }
  // An event alone, outside any VCALENDAR, naming a zone nothing defines.
  ImportReport lone = store->importCalendarText(
      "BEGIN:VEVENT\r\nUID:lone\r\nDTSTAMP:20300101T000000Z\r\n"
      "DTSTART;TZID=Custom Zone:20300101T090000\r\nDTEND;TZID=Custom Zone:20300101T100000\r\n"
      "END:VEVENT\r\n",
      std::nullopt);
  EXPECT_EQ(lone.ids.size(), 1u);
}

TEST_F(StoreTest, ImportingAUidAgainReplacesItsItem) {
  const std::string file = fixture("interchange/outlook_windows_zone.ics");
  auto first = store->importICalendar(file, std::nullopt);
  std::string changed = file;
  // The 22 characters are exactly "SUMMARY:Weekly meeting", so only that first summary gains "
  // v2".
  changed.replace(changed.find("SUMMARY:Weekly meeting"), 22, "SUMMARY:Weekly meeting v2");
  auto second = store->importICalendar(changed, std::nullopt);
  // Same ids means the second import replaced the items whose UIDs it matched instead of adding
  // new ones.
  EXPECT_EQ(second, first);
  const std::string exported = store->exportICalendar(std::nullopt);
  EXPECT_EQ(exported.find("SUMMARY:Weekly meeting\r\n"), std::string::npos);
  size_t masters = 0;
  // Counts occurrences of the shorter UID prefix, starting at the first full UID; two means the
  // re-import duplicated no item.
  for (size_t at = exported.find("UID:040000008200E00074C5B7101A82E00800000000A0B1C2D3");
       at != std::string::npos; at = exported.find("UID:040000008200E00074C5B7101A82E008", at + 1))
    ++masters;
  EXPECT_EQ(masters, 2u) << "one item for each of the two UIDs";
}

TEST_F(StoreTest, ImportIntoACalendarOfTheOtherKindIsRefusedWhole) {
  const std::string before = store->exportICalendar(std::nullopt);
  std::string list = store->defaultCalendar(EntityType::reminder)->id;
  // The event file aimed at a reminder list throws WrongEntityTypeError, not a plain refusal.
  EXPECT_THROW(store->importICalendar(fixture("store_series.ics"), list), WrongEntityTypeError);
  // The test expects this file to hold items an event calendar refuses, and the unchanged export
  // shows nothing of it was kept.
  EXPECT_THROW(
      store->importICalendar(fixture("interchange/korganizer_exdate.ics"), eventCalendar()),
      WrongEntityTypeError);
  EXPECT_EQ(store->exportICalendar(std::nullopt), before);
}

TEST_F(StoreTest, AnEventWithAnEmptyTitleExportsAndImportsBack) {
  store->saveEvent(makeEvent(local(2025, 3, 3, 9), local(2025, 3, 3, 10), ""), Span::thisEvent);
  Reminder reminder = store->newReminder();
  reminder.calendarId = store->defaultCalendar(EntityType::reminder)->id;
  // Both the title and the notes are set to empty strings, not left absent. Because listing prints
  // an empty title as "[]", the round trip must keep it empty rather than dropping it.
  reminder.title = "";
  reminder.notes = "";
  store->saveReminder(reminder);
  const std::string exported = store->exportICalendar(std::nullopt);
  EXPECT_EQ(invalidity(exported), "") << exported;
  CalendarStore other(folder / "other" / "store.sqlite3");
  other.importICalendar(exported, std::nullopt);
  EXPECT_EQ(listing(other), listing(*store));
}

}  // namespace
}  // namespace relay::testing
