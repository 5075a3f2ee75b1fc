/*
 * Tests for the benchmark workload generator. They check that generated data depends only on the
 * seed. They check that event calendars and reminder lists hold the expected counts and shares of
 * iCalendar features, and that calendarText emits well-formed CRLF text. They also check the files
 * writeGeneratedData lays out on disk. Two helpers count substring hits and join every item's
 * components across all collections, so the checks can count properties over the whole data set.
 */
#include "relay/bench/workload.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace relay::bench {
namespace {

namespace fs = std::filesystem;

// Shared sizes for all tests; the counts checked below tie the first, second, third and fourth
// values to 3 calendars, 200 items, 11 series and 4 lists.
const WorkloadSizes kSmall{3, 200, 11, 4, 201, 2023, 5};

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  // The search restarts one past each hit, so overlapping matches count: "aaa" holds "aa" twice.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

std::string allComponents(const GeneratedData& data) {
  std::string text;
  for (const auto& collection : data.collections) {
    for (const auto& item : collection.items) text += item.components;
  }
  return text;
}

TEST(GenerateData, IsFixedBySeed) {
  EXPECT_EQ(generateEventCalendars(kSmall, 7), generateEventCalendars(kSmall, 7));
  EXPECT_NE(generateEventCalendars(kSmall, 7), generateEventCalendars(kSmall, 8));
  EXPECT_EQ(generateReminderLists(kSmall, 7), generateReminderLists(kSmall, 7));
  EXPECT_NE(generateReminderLists(kSmall, 7), generateReminderLists(kSmall, 8));
}

TEST(GenerateEventCalendars, HoldsEveryEventAndSeriesOnce) {
  const auto data = generateEventCalendars(kSmall, 1);
  ASSERT_EQ(data.collections.size(), 3u);
  EXPECT_EQ(data.collections.front().title, "Calendar");
  std::size_t items = 0;
  for (const auto& collection : data.collections) items += collection.items.size();
  EXPECT_EQ(items, 200u + 10u);  // the anchor, the 11th series, is kept apart
  const std::string text = allComponents(data);
  // The leading CRLF counts only RRULE properties that start a line, one per series besides the
  // anchor: 11 - 1 = 10.
  EXPECT_EQ(countOf(text, "\r\nRRULE:"), 10u);
  EXPECT_GT(countOf(text, "RECURRENCE-ID"), 0u);
  EXPECT_GT(countOf(text, "EXDATE"), 0u);
  EXPECT_GT(countOf(text, "DTSTART;VALUE=DATE:"), 0u);
  EXPECT_GT(countOf(text, "DTSTART;TZID=Europe/Berlin:"), 0u);
  EXPECT_NE(data.anchor.components.find("RRULE:FREQ=WEEKLY;BYDAY=MO"), std::string::npos);
}

TEST(GenerateReminderLists, HasTheAskedShares) {
  // Indices 1..200 besides the anchor: exact shares of 200.
  const auto data = generateReminderLists(kSmall, 1);
  ASSERT_EQ(data.collections.size(), 4u);
  EXPECT_EQ(data.collections.front().title, "Reminders");
  const std::string text = allComponents(data);
  EXPECT_EQ(countOf(text, "BEGIN:VTODO"), 200u);
  // Shares of 200 reminders: 60 completed is 30%, 100 with a due date is half, 10 repeating is 5%
  // and 20 with an alarm is 10%.
  EXPECT_EQ(countOf(text, "STATUS:COMPLETED"), 60u);
  EXPECT_EQ(countOf(text, "\r\nDUE"), 100u);
  EXPECT_EQ(countOf(text, "RRULE:"), 10u);
  EXPECT_EQ(countOf(text, "BEGIN:VALARM"), 20u);
  for (const char* form : {"\r\nDUE;VALUE=DATE:", "\r\nDUE;TZID=Europe/Berlin:", "\r\nDUE:"}) {
    SCOPED_TRACE(form);
    // Each of the three due-date forms must take at least 30 of the 100 due dates.
    EXPECT_GE(countOf(text, form), 30u);
  }
  for (const auto& collection : data.collections) {
    for (const auto& item : collection.items) {
      if (item.components.find("RRULE:") == std::string::npos) continue;
      SCOPED_TRACE(item.uid);
      EXPECT_NE(item.components.find("\r\nDUE"), std::string::npos);  // repeating needs a due date
    }
  }
}

TEST(CalendarText, IsWellFormedAndCarriesTheZoneOnlyWhenUsed) {
  const auto data = generateEventCalendars(kSmall, 3);
  for (const auto& item : data.collections.front().items) {
    SCOPED_TRACE(item.uid);
    const std::string text = calendarText(std::span{&item, 1});
    EXPECT_EQ(text.find("BEGIN:VCALENDAR\r\n"), 0u);
    EXPECT_TRUE(text.ends_with("END:VCALENDAR\r\n"));
    EXPECT_EQ(text.find("BEGIN:VTIMEZONE") != std::string::npos, item.usesZone);
    // Equal counts mean every line feed is part of a CRLF pair.
    EXPECT_EQ(countOf(text, "\n"), countOf(text, "\r\n"));
    std::size_t start = 0;
    // Each line between CRLFs, excluding the CRLF, must be at most 75 bytes, so long lines must be
    // folded.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      EXPECT_LE(end - start, 75u);
    }
  }
}

TEST(WriteGeneratedData, WritesImportFilesAndOneVdirFilePerItem) {
  // The process id keeps concurrent test runs apart, and the first remove_all clears leftovers
  // from an earlier run.
  const fs::path dir = fs::temp_directory_path() / ("relay-bench-test-" + std::to_string(getpid()));
  fs::remove_all(dir);
  const auto data = generateReminderLists(kSmall, 5);
  writeGeneratedData(data, dir, "reminders");
  std::size_t vdirFiles = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir / "reminders-vdir")) {
    if (entry.is_regular_file()) ++vdirFiles;
  }
  // 201 is one file for each of the 200 reminders plus one for the anchor.
  EXPECT_EQ(vdirFiles, 201u);
  EXPECT_TRUE(
      fs::exists(dir / "reminders-vdir" / "list-0" / (std::string{kAnchorReminderUid} + ".ics")));
  std::ifstream manifest(dir / "reminders" / "manifest.tsv");
  std::stringstream lines;
  lines << manifest.rdbuf();
  // One line per list in generation order, as id, tab, title.
  EXPECT_EQ(lines.str(), "list-0\tReminders\nlist-1\tGroceries\nlist-2\tWork\nlist-3\tHome\n");
  for (const char* file : {"list-0.ics", "list-3.ics", "anchor.ics"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(fs::exists(dir / "reminders" / file));
  }
  std::ifstream anchor(dir / "reminders" / "list-0.ics");
  std::stringstream anchorText;
  anchorText << anchor.rdbuf();
  EXPECT_EQ(anchorText.str().find(kAnchorReminderUid), std::string::npos);  // imported apart
  fs::remove_all(dir);
}

}  // namespace
}  // namespace relay::bench
