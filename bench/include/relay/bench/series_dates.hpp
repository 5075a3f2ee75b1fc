// The days on which the generated repeating series occur, so that overrides
// (RECURRENCE-ID) and exclusions (EXDATE) name real occurrences.
#pragma once

#include <chrono>
#include <vector>

namespace relay::bench {

enum class Shape { daily, weekly, monthlyByDay, monthlyByWeekday, yearly };

struct Series {
  Shape shape = Shape::daily;
  int interval = 1;                // daily and weekly only
  std::vector<unsigned> weekdays;  // weekly: c_encoding (0 = Sunday); holds the start's weekday
  unsigned ordinal = 1;            // monthly by weekday: the n-th weekday (1-4) of the month

  bool operator==(const Series&) const = default;
};

// The day of occurrence `k` (0 = the first, which is `start`) of `series`, as
// RRULE expansion gives it with weeks starting on Monday. Monthly and yearly
// series must start on a day <= 28, so that every month has it; a monthly
// by-weekday series must start on its own n-th weekday.
std::chrono::sys_days occurrenceDay(const Series& series, std::chrono::sys_days start, int k);

}  // namespace relay::bench
