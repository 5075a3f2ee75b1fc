/*
 * Table tests for occurrenceDay, one case per shape plus edges: month and year ends, and a weekly
 * start after the week's Monday. Weekdays use the C encoding, 0 for Sunday, so {2, 4} means
 * Tuesday and Thursday.
 */
#include "relay/bench/series_dates.hpp"

#include <gtest/gtest.h>

namespace relay::bench {
namespace {

using namespace std::chrono;

// Fields: the series given to occurrenceDay, the start day, the occurrence index k and the day
// expected.
struct Case {
  const char* name;
  Series series;
  sys_days start;
  int k;
  sys_days expected;
};

class OccurrenceDayTest : public ::testing::TestWithParam<Case> {};

TEST_P(OccurrenceDayTest, MatchesRuleExpansion) {
  // Occurrence 0 must be the start day itself, as the "first" case checks.
  const auto& c = GetParam();
  EXPECT_EQ(occurrenceDay(c.series, c.start, c.k), c.expected);
}

// 2025-01-14 is a Tuesday, 2025-01-03 a Friday.
INSTANTIATE_TEST_SUITE_P(
    Shapes, OccurrenceDayTest,
    ::testing::Values(
        Case{"first", {Shape::weekly, 1, {2}, 1}, 2025y / 1 / 14, 0, 2025y / 1 / 14},
        Case{"daily every 3 days across a month end",
             {Shape::daily, 3, {}, 1},
             2025y / 1 / 30,
             2,
             2025y / 2 / 5},
        Case{
            "weekly Tue and Thu", {Shape::weekly, 1, {2, 4}, 1}, 2025y / 1 / 14, 3, 2025y / 1 / 23},
        // Starts on a Friday; Monday of the same week lies before the start.
        Case{"weekly Mon and Fri from a Friday",
             {Shape::weekly, 1, {1, 5}, 1},
             2025y / 1 / 3,
             1,
             2025y / 1 / 6},
        Case{"every other week Mon and Fri from a Friday",
             {Shape::weekly, 2, {1, 5}, 1},
             2025y / 1 / 3,
             1,
             2025y / 1 / 13},
        Case{"monthly on the 28th",
             {Shape::monthlyByDay, 1, {}, 1},
             2025y / 1 / 28,
             1,
             2025y / 2 / 28},
        Case{"second Tuesday",
             {Shape::monthlyByWeekday, 1, {}, 2},
             2025y / 1 / 14,
             1,
             2025y / 2 / 11},
        Case{"fourth Friday across a year end",
             {Shape::monthlyByWeekday, 1, {}, 4},
             2024y / 12 / 27,
             1,
             2025y / 1 / 24},
        Case{"yearly", {Shape::yearly, 1, {}, 1}, 2023y / 2 / 28, 1, 2024y / 2 / 28}),
    [](const auto& param) {
      // Test names may hold only letters, digits and underscores; other characters become '_'.
      std::string name = param.param.name;
      for (auto& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

}  // namespace
}  // namespace relay::bench
