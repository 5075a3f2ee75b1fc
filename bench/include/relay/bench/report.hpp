// The benchmark's results: one record per measured program and workload, kept
// as tab-separated lines between the runner and the report, and the goals
// that the report checks them against.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "relay/bench/measure.hpp"

namespace relay::bench {

enum class Role { ours, peer, floor };

struct Record {
  std::string workload;  // e.g. "W1-31d"; no tabs or line breaks
  std::string program;
  Role role = Role::ours;
  Summary summary;

  bool operator==(const Record&) const = default;
};

std::optional<Role> roleFromName(std::string_view name);
std::string_view roleName(Role role);

// "workload\tprogram\trole\truns\tmedian_ms\tmax_ms\tpeak_rss_kib", no line feed.
std::string formatRecord(const Record& record);
// Absent for a line that is not such a record (wrong field count, a number
// that does not read, an unknown role).
std::optional<Record> parseRecord(std::string_view line);

// Every workload's own program must keep its peak RSS under this.
inline constexpr long kRssLimitKiB = 64 * 1024;
// ... and be at least this many times faster (median) than a peer doing the same job.
inline constexpr double kPeerFactor = 50;
// Median wall-time limit of our program in a workload, when it has one.
std::optional<double> medianLimitMs(std::string_view workload);

struct GoalCheck {
  std::string workload;
  std::string goal;      // "median <= 25 ms", "peak RSS <= 64 MiB", "50x faster than khal"
  std::string measured;  // "12.31 ms", "9.4 MiB", "73.0x"
  bool holds = false;

  bool operator==(const GoalCheck&) const = default;
};

// The goals of every workload that has a record of our program, in the
// order the workloads first appear.
std::vector<GoalCheck> checkGoals(std::span<const Record> records);

// The figures table and the goals table, as Markdown.
std::string formatReport(std::span<const Record> records);

}  // namespace relay::bench
