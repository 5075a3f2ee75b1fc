/*
 * Two constant tables pair frequency values 0 to 3 with lowercase words and weekday values 1 to 7
 * with two-letter codes. Each of the four lookups searches one table by either column through
 * lookUp and gives nullopt when no row matches.
 */
#include "relay/recurrence_names.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace relay {
namespace {

struct FrequencyName {
  Frequency frequency;
  std::string_view name;
};

constexpr std::array<FrequencyName, 4> kFrequencyNames{{
    {0, "daily"},
    {1, "weekly"},
    {2, "monthly"},
    {3, "yearly"},
}};

struct WeekdayCode {
  Weekday weekday;
  std::string_view code;
};

// Numbering starts at 1 with Sunday (SU).
constexpr std::array<WeekdayCode, 7> kWeekdayCodes{{
    {1, "SU"},
    {2, "MO"},
    {3, "TU"},
    {4, "WE"},
    {5, "TH"},
    {6, "FR"},
    {7, "SA"},
}};

// The `to` member of the row whose `from` member equals `key`.
template <typename Row, std::size_t size, typename From, typename To>
std::optional<To> lookUp(const std::array<Row, size>& table, From Row::*from, To Row::*to,
                         const From& key) {
  // The projection compares each row's `from` member with key. The first match wins, and the
  // search is linear, which is cheap for four or seven rows.
  const auto row = std::ranges::find(table, key, from);
  if (row == table.end()) return std::nullopt;
  return (*row).*to;
}

}  // namespace

std::optional<std::string_view> findFrequencyName(Frequency frequency) {
  return lookUp(kFrequencyNames, &FrequencyName::frequency, &FrequencyName::name, frequency);
}

std::optional<Frequency> findFrequency(std::string_view name) {
  return lookUp(kFrequencyNames, &FrequencyName::name, &FrequencyName::frequency, name);
}

std::optional<std::string_view> findWeekdayCode(Weekday weekday) {
  return lookUp(kWeekdayCodes, &WeekdayCode::weekday, &WeekdayCode::code, weekday);
}

std::optional<Weekday> findWeekday(std::string_view code) {
  return lookUp(kWeekdayCodes, &WeekdayCode::code, &WeekdayCode::weekday, code);
}

}  // namespace relay
