/*
 * Checks the record text form, the rejection of malformed lines, the verdicts of checkGoals in the
 * order it returns them, and the layout of formatReport. Records come from make, which fixes the
 * run count and maximum so the expected table rows can be written out exactly.
 */
#include "relay/bench/report.hpp"

#include <gtest/gtest.h>

namespace relay::bench {
namespace {

// Runs are always 15 and the maximum twice the median, giving predictable columns such as "15 |
// 30.00 | 60.00".
Record make(std::string workload, std::string program, Role role, double medianMs, long rssKiB) {
  return {std::move(workload), std::move(program), role, {15, medianMs, medianMs * 2, rssKiB}};
}

TEST(Record, SurvivesTheTextForm) {
  const Record record = make("W1-31d", "agenda-relay", Role::ours, 12.345, 9000);
  // 12.345 has three decimals, so it survives formatRecord's "%.3f" and compares equal after
  // parsing.
  EXPECT_EQ(parseRecord(formatRecord(record)), record);
}

// Each line breaks exactly one rule of parseRecord, so a pass shows that rule alone refuses it.
TEST(Record, RefusesLinesThatAreNotRecords) {
  const char* lines[] = {
      "",
      "W1-31d\tagenda-relay\tours\t15\t1.0\t2.0",            // a field short
      "W1-31d\tagenda-relay\tours\t15\t1.0\t2.0\t9\textra",  // a field too many
      "W1-31d\tagenda-relay\tmine\t15\t1.0\t2.0\t9",         // unknown role
      "W1-31d\tagenda-relay\tours\t15\t1.0ms\t2.0\t9",       // not a number
      "\tagenda-relay\tours\t15\t1.0\t2.0\t9",               // no workload
  };
  for (const char* line : lines) {
    // Names the offending line in any failure message.
    SCOPED_TRACE(line);
    EXPECT_FALSE(parseRecord(line));
  }
}

struct GoalCase {
  const char* name;
  std::vector<Record> records;
  // The RSS check always comes after the median check and before peer checks.
  std::vector<bool> holds;  // in the order checkGoals gives them
};

class CheckGoalsTest : public ::testing::TestWithParam<GoalCase> {};

// Comparing the whole vector also checks how many goals checkGoals produced.
TEST_P(CheckGoalsTest, JudgesEachGoal) {
  const auto checks = checkGoals(GetParam().records);
  std::vector<bool> holds;
  for (const auto& check : checks) holds.push_back(check.holds);
  EXPECT_EQ(holds, GetParam().holds);
}

// In "all hold", 10 ms is within the 25 ms limit, 9000 KiB within the RSS limit, and the peer's
// 600 ms at least 50 × 10. In "median over the limit", 25.5 exceeds 25. A workload with no goal
// entry yields only its RSS check.
INSTANTIATE_TEST_SUITE_P(
    Goals, CheckGoalsTest,
    ::testing::Values(GoalCase{"all hold",
                               {make("W1-31d", "agenda-relay", Role::ours, 10, 9000),
                                make("W1-31d", "khal", Role::peer, 600, 50000),
                                make("W1-31d", "floor", Role::floor, 0.5, 1000)},
                               {true, true, true}},
                      GoalCase{"median over the limit",
                               {make("W1-31d", "agenda-relay", Role::ours, 25.5, 9000)},
                               {false, true}},
                      GoalCase{"median at the limit holds",
                               {make("W0-agenda", "agenda-relay", Role::ours, 5, 1)},
                               {true, true}},
                      GoalCase{"peak RSS over 64 MiB",
                               {make("W2-list", "errand-relay", Role::ours, 10, 64 * 1024 + 1)},
                               {true, false}},
                      GoalCase{"peer only 40 times slower",
                               {make("W2-list", "errand-relay", Role::ours, 10, 9000),
                                make("W2-list", "todoman", Role::peer, 400, 50000)},
                               {true, true, false}},
                      GoalCase{"no record of ours: nothing to judge",
                               {make("W2-list", "todoman", Role::peer, 1, 1)},
                               {}},
                      GoalCase{"workload without a time goal",
                               {make("W9-other", "x", Role::ours, 999, 1)},
                               {true}}),
    [](const auto& param) {
      std::string name = param.param.name;
      for (auto& c : name) {
        // Test parameter names may hold only letters, digits and underscores, so spaces, colons
        // and the like become '_'.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// The floor sits between ours and the peer in the input; the report must still list the peer
// before the floor.
TEST(FormatReport, ShowsRatiosAndAFailedGoal) {
  // Recorded as the script runs them: the peers after the floor.
  const std::vector<Record> records{make("W1-31d", "agenda-relay", Role::ours, 30, 9000),
                                    make("W1-31d", "floor", Role::floor, 0.5, 1000),
                                    make("W1-31d", "khal", Role::peer, 600, 50000)};
  const std::string report = formatReport(records);
  // A missing row would make find return npos, so a missing khal row fails this check too.
  EXPECT_LT(report.find("| khal |"), report.find("| floor |")) << report;
  // 30 ms over the 0.5 ms floor is 60.0x; 9000 KiB is 8.8 MiB.
  EXPECT_NE(report.find("| W1-31d | agenda-relay | 15 | 30.00 | 60.00 | 8.8 | 60.0x |"),
            std::string::npos)
      << report;
  // The peer's 600 ms against 50 × 30 = 1500 ms fails, measured as 600 / 30 = 20.0x.
  EXPECT_NE(report.find("| W1-31d | 50x faster than khal | 20.0x | **no** |"), std::string::npos)
      << report;
  // The median of 30 ms exceeds 25 ms and the peer goal fails; only RSS holds.
  EXPECT_NE(report.find("1 of 3 goals hold."), std::string::npos) << report;
}

}  // namespace
}  // namespace relay::bench
