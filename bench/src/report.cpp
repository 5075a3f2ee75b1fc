/*
 * Converts benchmark records to and from a tab-separated line and builds a Markdown report from a
 * set of them. formatRecord writes seven fields in the order parseRecord reads them, so a record
 * survives the round trip up to three decimals of its times. formatReport lists rows grouped by
 * workload in first-seen order and then by role, adds each row's median over the floor's, and
 * appends the table from checkGoals. checkGoals judges only a workload's ours record: against its
 * median limit, the RSS limit and every peer. One table serves both role lookups.
 */
#include "relay/bench/report.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

namespace relay::bench {
namespace {

// The single table behind both roleFromName and roleName, so a role added here becomes both
// parseable and printable.
constexpr std::array kRoleNames{std::pair{Role::ours, "ours"}, std::pair{Role::peer, "peer"},
                                std::pair{Role::floor, "floor"}};

// A workload name with the largest median, in milliseconds, that still meets its goal.
struct MedianGoal {
  std::string_view workload;
  double limitMs;
};

// A workload missing from this list gets no median check; checkGoals still judges its RSS and its
// peers.
constexpr std::array kMedianGoals{MedianGoal{"W0-agenda", 5},
                                  MedianGoal{"W0-errand", 5},
                                  MedianGoal{"W1-31d", 25},
                                  MedianGoal{"W1-365d", 150},
                                  MedianGoal{"W2-list", 80},
                                  MedianGoal{"W3-agenda-create", 15},
                                  MedianGoal{"W3-agenda-update", 15},
                                  MedianGoal{"W3-errand-create", 15},
                                  MedianGoal{"W3-errand-complete", 15}};

// Writes into a 64-byte buffer, so longer output is cut short; every caller passes a single-number
// format.
std::string formatNumber(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// For example 9000 KiB / 1024 = 8.789, shown as "8.8".
std::string mebibytes(long kibibytes) {
  return formatNumber("%.1f", static_cast<double>(kibibytes) / 1024.0);
}

// Each tab ends a field, so "a\t\tb" gives three fields with an empty middle and an empty line
// gives one empty field. The views point into the caller's text, which must outlive them.
std::vector<std::string_view> splitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// from_chars must consume the whole text: "1.0ms" stops at 'm' and is refused, as is a leading
// space or '+'.
template <typename Number>
std::optional<Number> readNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Returns the first match only; a second record with the same workload and role is never found
// here. The pointer points into `records`.
const Record* findRole(std::span<const Record> records, std::string_view workload, Role role) {
  for (const auto& record : records) {
    if (record.workload == workload && record.role == role) return &record;
  }
  return nullptr;
}

// Keeps first-seen order, which sets the order of rows and of goal checks.
std::vector<std::string> workloadsInOrder(std::span<const Record> records) {
  std::vector<std::string> workloads;
  for (const auto& record : records) {
    if (std::find(workloads.begin(), workloads.end(), record.workload) == workloads.end()) {
      workloads.push_back(record.workload);
    }
  }
  return workloads;
}

// How many times slower `slower` is than `faster`, by median.
std::string ratioText(const Record& slower, const Record& faster) {
  // A zero or negative divisor gives "-" instead of a division by zero. For example 600 ms over 10
  // ms gives "60.0x".
  if (faster.summary.medianMs <= 0) return "-";
  return formatNumber("%.1fx", slower.summary.medianMs / faster.summary.medianMs);
}

}  // namespace

// Exact, case-sensitive match: "Ours" is refused.
std::optional<Role> roleFromName(std::string_view name) {
  for (const auto& [role, text] : kRoleNames) {
    if (name == text) return role;
  }
  return std::nullopt;
}

// "?" only for a value not in kRoleNames.
std::string_view roleName(Role role) {
  for (const auto& [known, text] : kRoleNames) {
    if (known == role) return text;
  }
  return "?";
}

// Field order: workload, program, role, runs, median, max, peak RSS. Times keep three decimals, so
// a median of 1.23456 reads back as 1.235.
std::string formatRecord(const Record& record) {
  const auto& s = record.summary;
  return record.workload + '\t' + record.program + '\t' + std::string{roleName(record.role)} +
         '\t' + std::to_string(s.runs) + '\t' + formatNumber("%.3f", s.medianMs) + '\t' +
         formatNumber("%.3f", s.maxMs) + '\t' + std::to_string(s.peakRssKiB);
}

// Refused unless there are exactly seven fields, the first two are non-empty, the role is known
// and all four numbers parse whole. A tab inside a program name shifts the fields and fails the
// count.
std::optional<Record> parseRecord(std::string_view line) {
  const auto fields = splitTabs(line);
  if (fields.size() != 7 || fields[0].empty() || fields[1].empty()) return std::nullopt;
  const auto role = roleFromName(fields[2]);
  const auto runs = readNumber<int>(fields[3]);
  const auto median = readNumber<double>(fields[4]);
  const auto max = readNumber<double>(fields[5]);
  const auto rss = readNumber<long>(fields[6]);
  if (!role || !runs || !median || !max || !rss) return std::nullopt;
  return Record{std::string{fields[0]}, std::string{fields[1]}, *role,
                Summary{*runs, *median, *max, *rss}};
}

// Linear lookup by exact workload name in kMedianGoals.
std::optional<double> medianLimitMs(std::string_view workload) {
  for (const auto& goal : kMedianGoals) {
    if (goal.workload == workload) return goal.limitMs;
  }
  return std::nullopt;
}

// Per workload in first-seen order, and only when it has an ours record: a median check if the
// workload has a limit, always an RSS check, then one check per peer in record order. A workload
// with only peers or a floor adds nothing.
std::vector<GoalCheck> checkGoals(std::span<const Record> records) {
  std::vector<GoalCheck> checks;
  for (const auto& workload : workloadsInOrder(records)) {
    const Record* ours = findRole(records, workload, Role::ours);
    if (ours == nullptr) continue;
    const auto& s = ours->summary;
    // The median equal to the limit holds: 5 ms against a 5 ms limit is a pass.
    if (const auto limit = medianLimitMs(workload)) {
      checks.push_back({workload, "median <= " + formatNumber("%g", *limit) + " ms",
                        formatNumber("%.2f ms", s.medianMs), s.medianMs <= *limit});
    }
    // Compared in KiB, equal holding; a peak of 65537 KiB against a 64 MiB limit of 65536 KiB
    // fails.
    checks.push_back({workload, "peak RSS <= " + mebibytes(kRssLimitKiB) + " MiB",
                      mebibytes(s.peakRssKiB) + " MiB", s.peakRssKiB <= kRssLimitKiB});
    for (const auto& peer : records) {
      if (peer.workload != workload || peer.role != Role::peer) continue;
      // With ours at 10 ms and a factor of 50, a peer needs a median of at least 500 ms; 400 ms
      // fails.
      const bool holds = peer.summary.medianMs >= kPeerFactor * s.medianMs;
      checks.push_back({workload, formatNumber("%gx faster than ", kPeerFactor) + peer.program,
                        ratioText(peer, *ours), holds});
    }
  }
  return checks;
}

// Two tables: figures per record, then goals, ending with a count such as "1 of 3 goals hold.".
std::string formatReport(std::span<const Record> records) {
  std::string text =
      "| workload | program | runs | median ms | max ms | peak RSS MiB | median / floor |\n"
      "|---|---|---:|---:|---:|---:|---:|\n";
  // Each workload's rows together: our program, its peers, the floor.
  std::vector<const Record*> rows;
  // Reorders rows to ours, peers, floor within each workload, whatever order the file lists them
  // in.
  for (const auto& workload : workloadsInOrder(records)) {
    for (const Role role : {Role::ours, Role::peer, Role::floor}) {
      for (const auto& record : records) {
        if (record.workload == workload && record.role == role) rows.push_back(&record);
      }
    }
  }
  for (const Record* row : rows) {
    const Record& record = *row;
    // The ratio column is empty for the floor row itself and for workloads without a floor; ours
    // at 30 ms over a 0.5 ms floor shows "60.0x".
    const Record* floor = findRole(records, record.workload, Role::floor);
    const auto& s = record.summary;
    text += "| " + record.workload + " | " + record.program + " | " + std::to_string(s.runs) +
            " | " + formatNumber("%.2f", s.medianMs) + " | " + formatNumber("%.2f", s.maxMs) +
            " | " + mebibytes(s.peakRssKiB) + " | " +
            (floor != nullptr && floor != &record ? ratioText(record, *floor) : "") + " |\n";
  }
  // Failed goals are bolded "**no**" but do not change the return value.
  const auto checks = checkGoals(records);
  int holding = 0;
  text += "\n| workload | goal | measured | holds |\n|---|---|---:|---|\n";
  for (const auto& check : checks) {
    holding += check.holds ? 1 : 0;
    text += "| " + check.workload + " | " + check.goal + " | " + check.measured + " | " +
            (check.holds ? "yes" : "**no**") + " |\n";
  }
  // checks.size() counts every check, including the RSS check each ours record always adds.
  text.append("\n")
      .append(std::to_string(holding))
      .append(" of ")
      .append(std::to_string(checks.size()))
      .append(" goals hold.\n");
  return text;
}

}  // namespace relay::bench
