/*
 * Checks the bare-day reader case by case, then runs one table of payloads through both
 * applyDueDate and updateDueDate from the same existing due date. Each row shows where create and
 * update agree, and where create keeps what update removes. Instant readings depend on the system
 * time zone named above the table.
 */
#include "relay/errand/due_date.hpp"

#include <gtest/gtest.h>

#include <string>

namespace relay::errand {
namespace {

// Builds components with only the given fields set; the seventh field is always left empty.
DateComponents fields(std::optional<int64_t> year, std::optional<int64_t> month,
                      std::optional<int64_t> day, std::optional<int64_t> hour = std::nullopt,
                      std::optional<int64_t> minute = std::nullopt,
                      std::optional<int64_t> second = std::nullopt) {
  return DateComponents{year, month, day, hour, minute, second, std::nullopt};
}

TEST(ParseDateOnlyComponentsTest, ReadsTheDayFromTheFirstTenCharacters) {
  struct Case {
    const char* text;
    std::optional<DateComponents> expected;
  };
  // The cut counts characters, so "2025-03-14T09:30:00Z" keeps "2025-03-14", while the shorter
  // "2025-3-14T09:30" keeps a third piece that is not a whole number. A sign with no digits or a
  // space before the year also fails the read.
  const Case cases[] = {
      {"2025-03-14", fields(2025, 3, 14)},
      {"2025-03-14T09:30:00Z", fields(2025, 3, 14)},  // the time is dropped
      {"2025-3-4", fields(2025, 3, 4)},
      {"2025-13-40", fields(2025, 13, 40)},  // no range test
      {"-2025-3-14", fields(2025, 3, 14)},   // empty pieces dropped
      {"2025--3-14", fields(2025, 3, 14)},
      {"+2025-3-+4", fields(2025, 3, 4)},
      {"0000-00-00", fields(0, 0, 0)},
      {"1-2-3-\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", fields(1, 2, 3)},  // characters, not bytes
      {"2025-3-14T09:30", std::nullopt},                            // third piece is "14T"
      {"2025-03", std::nullopt},
      {"2025/03/14", std::nullopt},
      {" 2025-03-14", std::nullopt},
      {"2025-+-14", std::nullopt},
      {"20x5-03-14", std::nullopt},
      {"\xC3\xA4-2025-3-4", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseDateOnlyComponents(c.text), c.expected);
  }
}

// Create (applyDueDate) and update (updateDueDate) read "dueDate" alike when it
// is usable, and part ways when it is not: create keeps the due date, update
// removes it.
struct DueDateCase {
  const char* name;
  Json payload;
  std::optional<DateComponents> afterCreate;
  std::optional<DateComponents> afterUpdate;
};

// A full date-time distinct from kDay, seeded before each call so a kept due date can be told from
// one written or removed.
const DateComponents kExisting = fields(2024, 12, 24, 18, 0, 0);
const DateComponents kDay = fields(2025, 3, 14);

class DueDateTest : public ::testing::TestWithParam<DueDateCase> {};

// Each call starts from its own reminder, so the create result cannot leak into the update check.
TEST_P(DueDateTest, CreateAndUpdate) {
  Reminder created;
  created.dueDateComponents = kExisting;
  applyDueDate(created, GetParam().payload);
  EXPECT_EQ(created.dueDateComponents, GetParam().afterCreate) << "create";

  Reminder updated;
  updated.dueDateComponents = kExisting;
  updateDueDate(updated, GetParam().payload);
  EXPECT_EQ(updated.dueDateComponents, GetParam().afterUpdate) << "update";
}

// The tests run in Europe/Berlin: UTC+1 in March, UTC+2 in June.
const DueDateCase kDueDateCases[] = {
    {"AllDayDay", {{"dueDate", "2025-03-14"}, {"allDay", true}}, kDay, kDay},
    {"AllDayDropsTime", {{"dueDate", "2025-03-14T09:30:00Z"}, {"allDay", true}}, kDay, kDay},
    {"AllDayAsText", {{"dueDate", "2025-03-14"}, {"allDay", "true"}}, kDay, kDay},
    {"AllDayOutOfRangeKept",
     {{"dueDate", "2025-13-40"}, {"allDay", 1}},
     fields(2025, 13, 40),
     fields(2025, 13, 40)},
    {"InstantInSystemZone",
     {{"dueDate", "2025-03-14T09:30:00Z"}},
     fields(2025, 3, 14, 10, 30, 0),
     fields(2025, 3, 14, 10, 30, 0)},
    {"OffsetAndSummerTime",
     {{"dueDate", "2025-06-01T12:00:00.500+02:00"}, {"allDay", false}},
     fields(2025, 6, 1, 12, 0, 0),
     fields(2025, 6, 1, 12, 0, 0)},
    {"BareDayWithoutAllDayIsMidnightUtc",
     {{"dueDate", "2025-03-14"}},
     fields(2025, 3, 14, 1, 0, 0),
     fields(2025, 3, 14, 1, 0, 0)},
    {"UnreadableAllDayCountsFalse",
     {{"dueDate", "2025-03-14"}, {"allDay", "yes"}},
     fields(2025, 3, 14, 1, 0, 0),
     fields(2025, 3, 14, 1, 0, 0)},
    {"AllDayNeitherReads",
     {{"dueDate", "2025-3-14T09:30"}, {"allDay", true}},
     kExisting,
     std::nullopt},
    {"UnreadableText", {{"dueDate", "tomorrow"}}, kExisting, std::nullopt},
    {"EmptyText", {{"dueDate", ""}}, kExisting, std::nullopt},
    {"Null", {{"dueDate", nullptr}}, kExisting, std::nullopt},
    {"Number", {{"dueDate", 1741944600}}, kExisting, std::nullopt},
    {"AllDayAlone", {{"allDay", true}}, kExisting, kExisting},
    {"NoKeys", Json::object(), kExisting, kExisting},
    // "clearDueDate" is the update's alone and wins over a usable "dueDate".
    {"ClearWins",
     {{"clearDueDate", true}, {"dueDate", "2025-03-14"}, {"allDay", true}},
     kDay,
     std::nullopt},
    {"ClearAsText", {{"clearDueDate", " TRUE\n"}}, kExisting, std::nullopt},
    {"ClearFalse",
     {{"clearDueDate", false}, {"dueDate", "2025-03-14"}, {"allDay", true}},
     kDay,
     kDay},
    {"ClearUnreadable", {{"clearDueDate", "soon"}}, kExisting, kExisting},
};

// Worked in the test zone: "2025-03-14T09:30:00Z" is 10:30 at UTC+1, and a bare "2025-03-14"
// without allDay reads as midnight UTC, so 01:00. "12:00:00.500+02:00" in June stays at 12:00:00
// with the half second dropped. For clearDueDate, " TRUE\n" counts as true, while "soon" counts as
// nothing and the date is kept.
INSTANTIATE_TEST_SUITE_P(Payloads, DueDateTest, ::testing::ValuesIn(kDueDateCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace relay::errand
