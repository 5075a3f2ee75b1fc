// The fixed words of the store's raw recurrence values: frequency names
// ("daily" .. "yearly") and two-letter weekday codes ("SU" .. "SA"), for the
// bridges' records and payload readers. Lookups match exactly (no trimming, no
// case folding) and give absent outside the tables: what such a value or word
// stands for is each caller's own decision.
#pragma once

#include <optional>
#include <string_view>

#include "relay/store.hpp"

namespace relay {

// "daily", "weekly", "monthly", "yearly" for the raw frequencies 0 to 3.
std::optional<std::string_view> findFrequencyName(Frequency frequency);
std::optional<Frequency> findFrequency(std::string_view name);

// "SU", "MO", ... "SA" for the raw weekdays 1 (Sunday) to 7 (Saturday).
std::optional<std::string_view> findWeekdayCode(Weekday weekday);
std::optional<Weekday> findWeekday(std::string_view code);

}  // namespace relay
