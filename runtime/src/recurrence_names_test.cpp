/*
 * Checks that each table row converts both ways, and that values outside the tables, or names
 * differing in case, spacing or spelling, give nullopt.
 */
#include "relay/recurrence_names.hpp"

#include <gtest/gtest.h>

namespace relay {
namespace {

TEST(RecurrenceNames, FrequencyNamesRoundTripAndOthersAreAbsent) {
  const std::pair<Frequency, std::string_view> table[] = {
      {0, "daily"}, {1, "weekly"}, {2, "monthly"}, {3, "yearly"}};
  for (const auto& [frequency, name] : table) {
    SCOPED_TRACE(name);
    EXPECT_EQ(findFrequencyName(frequency), name);
    EXPECT_EQ(findFrequency(name), frequency);
  }
  // These are values just outside 0 to 3 on either side, plus 7, which is a weekday number.
  for (const Frequency outside : {-1, 4, 7}) EXPECT_EQ(findFrequencyName(outside), std::nullopt);
  // Exact words only: trimming and case folding are the callers' business.
  for (const char* word : {"", "Daily", "WEEKLY", " monthly", "yearly\n", "hourly", "SU"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(findFrequency(word), std::nullopt);
  }
}

TEST(RecurrenceNames, WeekdayCodesRoundTripAndOthersAreAbsent) {
  const std::pair<Weekday, std::string_view> table[] = {{1, "SU"}, {2, "MO"}, {3, "TU"}, {4, "WE"},
                                                        {5, "TH"}, {6, "FR"}, {7, "SA"}};
  for (const auto& [weekday, code] : table) {
    SCOPED_TRACE(code);
    EXPECT_EQ(findWeekdayCode(weekday), code);
    EXPECT_EQ(findWeekday(code), weekday);
  }
  // 0 and 8 sit just outside 1 to 7.
  for (const Weekday outside : {0, 8, -1}) EXPECT_EQ(findWeekdayCode(outside), std::nullopt);
  // Codes are matched exactly: lowercase, mixed case, longer forms, padding and a frequency word
  // all miss.
  for (const char* code : {"", "mo", "Mo", "MON", "MONDAY", " MO", "M", "daily"}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(findWeekday(code), std::nullopt);
  }
}

}  // namespace
}  // namespace relay
