/*
 * Computes the day of occurrence k, counting from 0, of a repeating series that starts on a given
 * day, one branch per shape. Weekly series with listed weekdays are walked day by day; the others
 * use chrono calendar arithmetic directly.
 */
#include "relay/bench/series_dates.hpp"

#include <algorithm>

namespace relay::bench {
namespace {

using std::chrono::days;
using std::chrono::months;
using std::chrono::sys_days;
using std::chrono::weekday;
using std::chrono::year_month_day;

bool inWeekdays(const Series& series, sys_days day) {
  return std::ranges::find(series.weekdays, weekday{day}.c_encoding()) != series.weekdays.end();
}

sys_days weeklyOccurrenceDay(const Series& series, sys_days start, int k) {
  if (series.weekdays.empty()) return start + days{7 * k * series.interval};
  // The Monday on or before `start`; weeks are counted from it, so an interval of 2 keeps weeks 0,
  // 2, 4. From Friday 2025-01-03 this is 2024-12-30, making Monday 2025-01-06 week 1, skipped.
  const sys_days weekStart = start - (weekday{start} - std::chrono::Monday);
  for (sys_days day = start;; day += days{1}) {
    const auto week = (day - weekStart).count() / 7;
    // `k--` counts matching days, so the k-th match is returned.
    if (week % series.interval == 0 && inWeekdays(series, day) && k-- == 0) return day;
  }
}

}  // namespace

sys_days occurrenceDay(const Series& series, sys_days start, int k) {
  const year_month_day first{start};
  switch (series.shape) {
    case Shape::daily:
      return start + days{k * series.interval};
    case Shape::weekly:
      return weeklyOccurrenceDay(series, start, k);
    case Shape::monthlyByDay:
      // Adding months keeps the day of the month; 28 January plus one month is 28 February.
      return sys_days{first + months{k * series.interval}};
    case Shape::monthlyByWeekday: {
      const auto month = std::chrono::year_month{first.year(), first.month()} + months{k};
      return sys_days{std::chrono::year_month_weekday{
          month.year(), month.month(),
          std::chrono::weekday_indexed{weekday{start}, series.ordinal}}};
    }
    case Shape::yearly:
      return sys_days{first + std::chrono::years{k}};
  }
  return start;
}

}  // namespace relay::bench
