#include "relay/system_calendar.hpp"

#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include <cstdlib>

#include "relay/date_text.hpp"

namespace relay {
namespace {

Instant at(const char* text) { return parseInputDate(text).value(); }

// Every case runs in Europe/Berlin, whatever the environment says; the zone
// is both exported and handed to ICU, which caches its default.
class SystemCalendar : public ::testing::Test {
 protected:
  void SetUp() override { useZone("Europe/Berlin"); }
  void TearDown() override { useZone("Europe/Berlin"); }
  static void useZone(const char* name) {
    setenv("TZ", name, 1);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(name));
  }
};

TEST_F(SystemCalendar, AddDaysKeepsTheWallClockTime) {
  struct Case {
    const char* from;
    int days;
    const char* to;
  };
  const Case cases[] = {
      // Spring forward on 2024-03-31: 12:00 CET to 12:00 CEST is 23 hours.
      {"2024-03-30T11:00:00Z", 1, "2024-03-31T10:00:00.000Z"},
      // Fall back on 2024-10-27: 12:00 CEST to 12:00 CET is 25 hours.
      {"2024-10-26T10:00:00Z", 1, "2024-10-27T11:00:00.000Z"},
      {"2024-04-01T10:00:00Z", -1, "2024-03-31T10:00:00.000Z"},
      {"2024-04-15T10:00:00.250Z", 30, "2024-05-15T10:00:00.250Z"},
      {"2024-02-28T23:30:00Z", 1, "2024-02-29T23:30:00.000Z"},
      {"2024-05-01T08:30:00Z", 0, "2024-05-01T08:30:00.000Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    const auto moved = addDays(at(c.from), c.days);
    ASSERT_TRUE(moved);
    EXPECT_EQ(isoString(*moved), c.to);
  }
}

TEST_F(SystemCalendar, FollowsTheZoneICUIsGiven) {
  useZone("America/New_York");
  // 2024-03-10 is the change in New York, not in Berlin.
  EXPECT_EQ(isoString(*addDays(at("2024-03-09T17:00:00Z"), 1)), "2024-03-10T16:00:00.000Z");
  EXPECT_EQ(systemTimeZoneName(), "America/New_York");
}

TEST_F(SystemCalendar, DueComponentsAreTheLocalFields) {
  const DateComponents expected{2025, 3, 14, 10, 30, 0, std::nullopt};
  EXPECT_EQ(dueComponentsOf(at("2025-03-14T09:30:00Z")), expected);
  const DateComponents summer{2025, 7, 1, 0, 59, 59, std::nullopt};
  EXPECT_EQ(dueComponentsOf(at("2025-06-30T22:59:59.900Z")), summer);
}

TEST_F(SystemCalendar, InstantFromComponents) {
  struct Case {
    const char* name;
    DateComponents components;
    std::optional<const char*> instant;
  };
  const Case cases[] = {
      {"dayAloneIsItsStart", {2025, 3, 14, {}, {}, {}, {}}, "2025-03-13T23:00:00.000Z"},
      {"fullTime", {2025, 3, 14, 10, 30, 0, {}}, "2025-03-14T09:30:00.000Z"},
      {"rollsOver", {2025, 13, 40, {}, {}, {}, {}}, "2026-02-08T23:00:00.000Z"},
      {"hourRollsOver", {2025, 3, 14, 25, 0, 0, {}}, "2025-03-15T00:00:00.000Z"},
      {"ownZone", {2025, 3, 14, 9, 30, 0, "America/New_York"}, "2025-03-14T13:30:00.000Z"},
      {"utcZone", {2025, 3, 14, 9, 30, 0, "UTC"}, "2025-03-14T09:30:00.000Z"},
      {"unknownZoneIsSystemZone",
       {2025, 3, 14, 10, 30, 0, "Mars/Olympus"},
       "2025-03-14T09:30:00.000Z"},
      {"repeatedHourIsFirst", {2024, 10, 27, 2, 30, 0, {}}, "2024-10-27T00:30:00.000Z"},
      {"skippedHourMovesOn", {2024, 3, 31, 2, 30, 0, {}}, "2024-03-31T01:30:00.000Z"},
      {"noYear", {{}, 3, 14, 10, 0, 0, {}}, std::nullopt},
      {"noMonth", {2025, {}, 14, {}, {}, {}, {}}, std::nullopt},
      {"noDay", {2025, 3, {}, {}, {}, {}, {}}, std::nullopt},
      {"yearBeyondInt32", {int64_t{1} << 40, 1, 1, {}, {}, {}, {}}, std::nullopt},
      {"hugeMonth", {2025, INT64_MAX, 1, {}, {}, {}, {}}, std::nullopt},
      {"hugeNegativeSecond", {2025, 1, 1, 0, 0, INT64_MIN, {}}, std::nullopt},
      {"manyDays", {2025, 1, 1000, {}, {}, {}, {}}, "2027-09-26T22:00:00.000Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto instant = instantFromComponents(c.components);
    ASSERT_EQ(instant.has_value(), c.instant.has_value());
    if (instant) {
      EXPECT_EQ(isoString(*instant), *c.instant);
    }
  }
}

TEST_F(SystemCalendar, ComponentsRoundTrip) {
  const Instant instant = at("2024-10-27T00:30:00Z");
  EXPECT_EQ(instantFromComponents(dueComponentsOf(instant)), instant);
}

// Calendars are reused between calls: what one call leaves behind (its zone,
// its wall-time options, its fields) must not change the next one's result,
// and a change of ICU's default zone must still be followed.
TEST_F(SystemCalendar, ConversionsDoNotDependOnEarlierCalls) {
  const DateComponents repeatedHour{2024, 10, 27, 2, 30, 0, {}};
  const DateComponents inNewYork{2025, 3, 14, 9, 30, 0, "America/New_York"};
  const DateComponents inUnknownZone{2025, 3, 14, 9, 30, 0, "Mars/Olympus"};
  const DateComponents inSystemZone{2025, 3, 14, 9, 30, 0, {}};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(isoString(*instantFromComponents(inNewYork)), "2025-03-14T13:30:00.000Z");
    EXPECT_EQ(isoString(*instantFromComponents(inSystemZone)), "2025-03-14T08:30:00.000Z");
    EXPECT_EQ(isoString(*instantFromComponents(repeatedHour)), "2024-10-27T00:30:00.000Z");
    // Fall back: 02:30 CEST plus one day is 02:30 on the day of the change,
    // whose first occurrence is still in summer time.
    EXPECT_EQ(isoString(*addDays(at("2024-10-26T00:30:00Z"), 1)), "2024-10-27T00:30:00.000Z");
    const DateComponents local{2025, 3, 14, 10, 30, 0, std::nullopt};
    EXPECT_EQ(dueComponentsOf(at("2025-03-14T09:30:00Z")), local);
    EXPECT_EQ(isoString(*instantFromComponents(inUnknownZone)), "2025-03-14T08:30:00.000Z");
    EXPECT_FALSE(instantFromComponents({2025, INT64_MAX, 1, {}, {}, {}, {}}));
  }

  useZone("America/New_York");
  EXPECT_EQ(isoString(*instantFromComponents(inSystemZone)), "2025-03-14T13:30:00.000Z");
  EXPECT_EQ(isoString(*instantFromComponents(inUnknownZone)), "2025-03-14T13:30:00.000Z");
  const DateComponents newYorkFields{2025, 3, 14, 5, 30, 0, std::nullopt};
  EXPECT_EQ(dueComponentsOf(at("2025-03-14T09:30:00Z")), newYorkFields);
}

TEST_F(SystemCalendar, SystemZoneName) {
  EXPECT_EQ(systemTimeZoneName(), "Europe/Berlin");
  useZone("Nowhere/Special");
  EXPECT_EQ(systemTimeZoneName(), "UTC");
}

TEST(IsKnownTimeZone, KnowsTzDatabaseNamesOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"Europe/Berlin", true},
      {"America/New_York", true},
      {"UTC", true},
      {"Asia/Kolkata", true},
      {"", false},
      {"Europe/Nowhere", false},
      {"Etc/Unknown", false},
      {"GMT+05:00", false},
      {"europe berlin", false},
  };
  for (const auto& [name, known] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(isKnownTimeZone(name), known);
  }
}

}  // namespace
}  // namespace relay
