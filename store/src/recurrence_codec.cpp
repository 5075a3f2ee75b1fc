/*
 * Translates between the store's RecurrenceRule and libical's RRULE in three forms: an
 * icalproperty, the RRULE text built by ruleText, and a compact string. newRuleProperty and
 * compactRule both write through ruleText; reading goes through ruleOf, which copies libical's
 * fixed arrays back into optional lists. Two X parameters on the property keep what the RRULE
 * alone loses: an explicit Monday week start, and an end more exact than UNTIL's written form.
 * validateRule checks a rule against the same tables of frequencies, list ranges and array
 * capacities that writing and reading use.
 */
#include "recurrence_codec.hpp"

#include <array>
#include <charconv>
#include <cstdlib>

namespace relay {
namespace {

// ruleOf keeps a parsed Monday week start only when this parameter is present, so an explicit
// WKST=MO survives the round trip.
constexpr const char* kMondayParameter = "X-RELAY-WKST";

// The position of a row fixes its raw number; writing looks up the keyword by the raw value, and
// reading finds the raw value by libical's enum.
struct FrequencyRow {
  Frequency raw;
  icalrecurrencetype_frequency ical;
  const char* name;
};
// Daily to yearly are the seam's four; finer frequencies from imported data
// get the raw values after them.
constexpr std::array<FrequencyRow, 7> kFrequencies{{
    {0, ICAL_DAILY_RECURRENCE, "DAILY"},
    {1, ICAL_WEEKLY_RECURRENCE, "WEEKLY"},
    {2, ICAL_MONTHLY_RECURRENCE, "MONTHLY"},
    {3, ICAL_YEARLY_RECURRENCE, "YEARLY"},
    {4, ICAL_HOURLY_RECURRENCE, "HOURLY"},
    {5, ICAL_MINUTELY_RECURRENCE, "MINUTELY"},
    {6, ICAL_SECONDLY_RECURRENCE, "SECONDLY"},
}};

// Seam weekdays: Sunday 1 ... Saturday 7, the same numbering as libical's.
constexpr std::array<const char*, 8> kWeekdays{"", "SU", "MO", "TU", "WE", "TH", "FR", "SA"};

// The exact end of a rule whose UNTIL, written in the form of the start,
// would read back as another instant (a DATE drops the time of day; no form
// holds milliseconds): milliseconds since 1970-01-01T00:00:00Z.
constexpr const char* kUntilParameter = "X-RELAY-UNTIL";

// libical keeps COUNT in an int.
constexpr int64_t kMaxCount = 2147483647;

// One row for each numeric BY list: the RecurrenceRule member, reached through a pointer to
// member, its limit and sign rule for validation, its RRULE key for writing, and its array
// capacity.
struct ListRange {
  const char* name;
  const char* plural;
  const std::optional<std::vector<int64_t>> RecurrenceRule::*list;
  int64_t max;
  bool negativeAllowed;
  const char* key;
  // How many values libical's array holds: its size less the end marker.
  size_t capacity;
};
// Month takes only 1 to 12; the other lists also take negatives counting from the end, so
// BYMONTHDAY=-1 is the last day of the month.
constexpr std::array<ListRange, 5> kLists{{
    {"month", "months", &RecurrenceRule::monthsOfTheYear, 12, false, "BYMONTH",
     ICAL_BY_MONTH_SIZE - 1},
    {"day of the month", "days of the month", &RecurrenceRule::daysOfTheMonth, 31, true,
     "BYMONTHDAY", ICAL_BY_MONTHDAY_SIZE - 1},
    {"week number", "week numbers", &RecurrenceRule::weeksOfTheYear, 53, true, "BYWEEKNO",
     ICAL_BY_WEEKNO_SIZE - 1},
    {"day of the year", "days of the year", &RecurrenceRule::daysOfTheYear, 366, true, "BYYEARDAY",
     ICAL_BY_YEARDAY_SIZE - 1},
    {"set position", "set positions", &RecurrenceRule::setPositions, 366, true, "BYSETPOS",
     ICAL_BY_SETPOS_SIZE - 1},
}};
constexpr size_t kDaysOfTheWeekCapacity = ICAL_BY_DAY_SIZE - 1;

// For example, refuse("interval", 0, "1 to 32767") throws "The recurrence rule's interval 0 is out
// of range (1 to 32767)."
[[noreturn]] void refuse(const std::string& what, int64_t value, const std::string& range) {
  throw StoreError("The recurrence rule's " + what + " " + std::to_string(value) +
                   " is out of range (" + range + ").");
}

void checkCount(const char* plural, size_t count, size_t capacity) {
  if (count > capacity)
    throw StoreError("The recurrence rule has " + std::to_string(count) + " " + plural +
                     "; it can hold at most " + std::to_string(capacity) + ".");
}

// A linear search over the seven rows; null for a raw value without a row, which validateRule
// refuses.
const FrequencyRow* frequencyRow(Frequency raw) {
  for (const auto& row : kFrequencies)
    if (row.raw == raw) return &row;
  return nullptr;
}

// For example, 31 with negatives allowed gives "1 to 31, or -31 to -1".
std::string rangeText(int64_t max, bool negativeAllowed) {
  std::string range = "1 to " + std::to_string(max);
  if (negativeAllowed) range += ", or -" + std::to_string(max) + " to -1";
  return range;
}

// UNTIL as it is written in `form`.
ical::ZonedTime untilValue(Instant until, UntilForm form) {
  // The DATE form takes the instant's day in the system zone; the floating form takes the wall
  // clock there; the UTC form writes the instant in UTC. No form keeps milliseconds.
  switch (form) {
    case UntilForm::date: {
      LocalTime day = localOfInstant(until, std::nullopt);
      day.isDate = true;
      day.hour = day.minute = day.second = 0;
      return {day, std::nullopt};
    }
    case UntilForm::floating:
      return {localOfInstant(until, std::nullopt), std::nullopt};
    case UntilForm::utc:
      break;
  }
  return ical::utcTime(until);
}

std::string untilText(Instant until, UntilForm form) {
  ical::ZonedTime value = untilValue(until, form);
  // Only the UTC form carries a zone, so only it gets the Z suffix, as in "20250314T090000Z".
  return localText(value.local) + (value.zone ? "Z" : "");
}

// The instant that an UNTIL value stands for; `start` gives a floating one
// its zone.
Instant instantOfUntil(const icaltimetype& until, const ical::ZonedTime& start) {
  // A UTC UNTIL is placed in UTC and a floating date-time in the start's zone; a DATE gets no
  // zone, so ical::instantOf places it at midnight in the system zone.
  ical::ZonedTime value;
  value.local = {until.year,   until.month,  until.day,         until.hour,
                 until.minute, until.second, until.is_date != 0};
  if (icaltime_is_utc(until))
    value.zone = "UTC";
  else if (!value.local.isDate)
    value.zone = start.zone;
  return ical::instantOf(value);
}

UntilForm formOfUntil(const icaltimetype& until) {
  if (until.is_date) return UntilForm::date;
  return icaltime_is_utc(until) ? UntilForm::utc : UntilForm::floating;
}

// The value of the first X parameter named `name`: an empty string when that parameter has no
// value, absent when no such parameter exists.
std::optional<std::string> xParameter(icalproperty* property, const char* name) {
  for (icalparameter* parameter = icalproperty_get_first_parameter(property, ICAL_X_PARAMETER);
       parameter; parameter = icalproperty_get_next_parameter(property, ICAL_X_PARAMETER)) {
    const char* xName = icalparameter_get_xname(parameter);
    if (xName && std::string(xName) == name) {
      const char* value = icalparameter_get_xvalue(parameter);
      return std::string(value ? value : "");
    }
  }
  return std::nullopt;
}

void addXParameter(icalproperty* property, const char* name, const std::string& value) {
  // The value is given at creation and the name is set after it; the property then holds the
  // parameter.
  icalparameter* parameter = icalparameter_new_x(value.c_str());
  icalparameter_set_xname(parameter, name);
  icalproperty_add_parameter(property, parameter);
}

// The exact end of kUntilParameter, when there is one and the UNTIL beside
// it still says the same: an edit that rewrote UNTIL alone leaves a stale
// parameter, which is not used.
std::optional<Instant> exactUntil(icalproperty* property, const icalrecurrencetype& recurrence) {
  auto text = xParameter(property, kUntilParameter);
  // libical marks a missing UNTIL with year 0, and the parameter is then ignored.
  if (!text || recurrence.until.year == 0) return std::nullopt;
  int64_t ms = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), ms);
  // The whole text must be one decimal integer; anything else leaves the parameter unused.
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  Instant exact{std::chrono::milliseconds(ms)};
  UntilForm form = formOfUntil(recurrence.until);
  const icaltimetype& until = recurrence.until;
  LocalTime written{until.year,   until.month,  until.day,         until.hour,
                    until.minute, until.second, until.is_date != 0};
  // An exact end at 09:00:00.500Z in UTC form writes as 090000; if UNTIL now says 100000, the
  // parameter is stale and absent is returned.
  if (untilValue(exact, form).local != written) return std::nullopt;
  return exact;
}

// libical fills unused slots with ICAL_RECURRENCE_ARRAY_MAX; reading stops at the first such
// marker or at `size`.
std::vector<int64_t> readShorts(const short* values, size_t size) {
  std::vector<int64_t> out;
  for (size_t i = 0; i < size && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
    out.push_back(values[i]);
  return out;
}

// An empty list becomes absent, so a rule that is read back never has an empty optional list.
std::optional<std::vector<int64_t>> nonEmpty(std::vector<int64_t> values) {
  if (values.empty()) return std::nullopt;
  return values;
}

}  // namespace

void validateRule(const RecurrenceRule& rule) {
  if (!frequencyRow(rule.frequency))
    throw StoreError("The recurrence rule's frequency " + std::to_string(rule.frequency) +
                     " is not known.");
  if (rule.interval < 1 || rule.interval > 32767) refuse("interval", rule.interval, "1 to 32767");
  // COUNT is checked only for an end without a date; an end with a date is checked below instead.
  if (rule.end && !rule.end->endDate &&
      (rule.end->occurrenceCount < 1 || rule.end->occurrenceCount > kMaxCount))
    refuse("occurrence count", rule.end->occurrenceCount, "1 to " + std::to_string(kMaxCount));
  if (rule.end && rule.end->endDate) {
    // Every form of UNTIL must have a four-digit year.
    for (UntilForm form : {UntilForm::utc, UntilForm::floating}) {
      if (!ical::holdsYear(untilValue(*rule.end->endDate, form).local.year))
        throw StoreError(
            "The recurrence rule's end date is outside the years 1 to 9999 that the calendar "
            "store can keep.");
    }
  }
  // 0 means no week start is set; 1 to 7 are Sunday to Saturday, as in kWeekdays.
  if (rule.firstDayOfTheWeek < 0 || rule.firstDayOfTheWeek > 7)
    refuse("first day of the week", rule.firstDayOfTheWeek, "1 to 7");
  if (rule.daysOfTheWeek) {
    checkCount("days of the week", rule.daysOfTheWeek->size(), kDaysOfTheWeekCapacity);
    for (const auto& day : *rule.daysOfTheWeek) {
      if (day.dayOfWeek < 1 || day.dayOfWeek > 7) refuse("weekday", day.dayOfWeek, "1 to 7");
      if (day.weekNumber < -53 || day.weekNumber > 53)
        refuse("weekday's week number", day.weekNumber, "1 to 53, or -53 to -1");
    }
  }
  // Each list is checked against its libical capacity and then its range, so BYMONTH=13 or
  // BYMONTHDAY=0 is refused.
  for (const auto& list : kLists) {
    const auto& values = rule.*(list.list);
    if (!values) continue;
    checkCount(list.plural, values->size(), list.capacity);
    for (int64_t value : *values) {
      bool inRange = (value >= 1 && value <= list.max) ||
                     (list.negativeAllowed && value <= -1 && value >= -list.max);
      if (!inRange) refuse(list.name, value, rangeText(list.max, list.negativeAllowed));
    }
  }
}

UntilForm untilFormOf(const ical::ZonedTime& start) {
  // UNTIL takes the form of the start: a DATE start gives a DATE, a zoned start gives UTC, and a
  // floating start gives floating.
  if (start.local.isDate) return UntilForm::date;
  return start.zone ? UntilForm::utc : UntilForm::floating;
}

std::string ruleText(const RecurrenceRule& rule, UntilForm form) {
  // The parts follow a fixed order: FREQ, then UNTIL or COUNT, INTERVAL, BYDAY, the lists in
  // kLists order, and WKST. Every two weeks on Monday and the last Friday gives
  // "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,-1FR".
  std::string text = std::string("FREQ=") + frequencyRow(rule.frequency)->name;
  // An end with a date writes UNTIL; any other end writes its COUNT.
  if (rule.end && rule.end->endDate)
    text += ";UNTIL=" + untilText(*rule.end->endDate, form);
  else if (rule.end)
    text += ";COUNT=" + std::to_string(rule.end->occurrenceCount);
  if (rule.interval != 1) text += ";INTERVAL=" + std::to_string(rule.interval);
  if (rule.daysOfTheWeek && !rule.daysOfTheWeek->empty()) {
    text += ";BYDAY=";
    bool first = true;
    for (const auto& day : *rule.daysOfTheWeek) {
      if (!first) text += ",";
      first = false;
      if (day.weekNumber != 0) text += std::to_string(day.weekNumber);
      text += kWeekdays[static_cast<size_t>(day.dayOfWeek)];
    }
  }
  for (const auto& list : kLists) {
    const auto& values = rule.*(list.list);
    if (!values || values->empty()) continue;
    text += std::string(";") + list.key + "=";
    for (size_t i = 0; i < values->size(); ++i) {
      if (i) text += ",";
      text += std::to_string((*values)[i]);
    }
  }
  // 0 writes no WKST.
  if (rule.firstDayOfTheWeek > 0)
    text += std::string(";WKST=") + kWeekdays[static_cast<size_t>(rule.firstDayOfTheWeek)];
  return text;
}

icalproperty* newRuleProperty(const RecurrenceRule& rule, UntilForm form) {
  // rule.frequency must have a row in kFrequencies, because ruleText reads the name of its lookup
  // directly; libical then fills its struct from the text.
  icalrecurrencetype recurrence = icalrecurrencetype_from_string(ruleText(rule, form).c_str());
  icalproperty* property = icalproperty_new_rrule(recurrence);
  if (rule.firstDayOfTheWeek == 2) addXParameter(property, kMondayParameter, "MO");
  // The exact end is added only when the written UNTIL reads back as another instant: an end at
  // 09:00:00.250Z in UTC form reads back as 09:00:00Z, so its milliseconds are kept as text.
  if (rule.end && rule.end->endDate && instantOfUntil(recurrence.until, {}) != *rule.end->endDate)
    addXParameter(property, kUntilParameter,
                  std::to_string(rule.end->endDate->time_since_epoch().count()));
  return property;
}

RecurrenceRule ruleOf(const icalrecurrencetype& recurrence, bool mondayGiven,
                      const ical::ZonedTime& start) {
  RecurrenceRule rule;
  // The frequency starts at 0 (DAILY) and is replaced by the row whose libical enum matches.
  rule.frequency = 0;
  for (const auto& row : kFrequencies)
    if (row.ical == recurrence.freq) rule.frequency = row.raw;
  rule.interval = recurrence.interval;
  // libical marks a missing UNTIL with year 0 and a missing COUNT with 0; UNTIL is checked first.
  if (recurrence.until.year != 0) {
    rule.end = RecurrenceEnd{instantOfUntil(recurrence.until, start), 0};
  } else if (recurrence.count > 0) {
    rule.end = RecurrenceEnd{std::nullopt, recurrence.count};
  }
  auto weekStart = static_cast<int>(recurrence.week_start);
  // Monday is kept only with the marker; any other weekday from 1 to 7 is kept as given, and
  // anything else leaves the week start unset.
  if (weekStart >= 1 && weekStart <= 7 && (weekStart != 2 || mondayGiven))
    rule.firstDayOfTheWeek = weekStart;
  std::vector<RecurrenceDayOfWeek> days;
  for (size_t i = 0; i < ICAL_BY_DAY_SIZE && recurrence.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX;
       ++i) {
    // Each BYDAY entry holds a weekday and a position together; libical's helpers split them, so
    // -1FR becomes Friday (6) at position -1.
    days.push_back({static_cast<Weekday>(icalrecurrencetype_day_day_of_week(recurrence.by_day[i])),
                    icalrecurrencetype_day_position(recurrence.by_day[i])});
  }
  if (!days.empty()) rule.daysOfTheWeek = days;
  rule.daysOfTheMonth = nonEmpty(readShorts(recurrence.by_month_day, ICAL_BY_MONTHDAY_SIZE));
  rule.monthsOfTheYear = nonEmpty(readShorts(recurrence.by_month, ICAL_BY_MONTH_SIZE));
  rule.weeksOfTheYear = nonEmpty(readShorts(recurrence.by_week_no, ICAL_BY_WEEKNO_SIZE));
  rule.daysOfTheYear = nonEmpty(readShorts(recurrence.by_year_day, ICAL_BY_YEARDAY_SIZE));
  rule.setPositions = nonEmpty(readShorts(recurrence.by_set_pos, ICAL_BY_SETPOS_SIZE));
  return rule;
}

RecurrenceRule ruleOf(icalproperty* property, const ical::ZonedTime& start) {
  bool mondayGiven = xParameter(property, kMondayParameter).has_value();
  icalrecurrencetype recurrence = icalproperty_get_rrule(property);
  RecurrenceRule rule = ruleOf(recurrence, mondayGiven, start);
  // The exact-end parameter, when it still agrees with UNTIL, replaces the end read from UNTIL.
  if (auto exact = exactUntil(property, recurrence)) rule.end = RecurrenceEnd{*exact, 0};
  return rule;
}

// "<M|->" then the RRULE text with a UTC UNTIL, then "@" and the end in
// milliseconds since 1970 when UNTIL's whole seconds do not hold it: the
// marker keeps an explicit Monday week start, which the parsed form cannot
// tell from none.
std::string compactRule(const RecurrenceRule& rule) {
  std::string text =
      std::string(rule.firstDayOfTheWeek == 2 ? "M" : "-") + ruleText(rule, UntilForm::utc);
  // An end 250 ms after a whole second gets "@" and its full millisecond count; an end on a whole
  // second is held by UNTIL alone.
  if (rule.end && rule.end->endDate && rule.end->endDate->time_since_epoch().count() % 1000 != 0)
    text += "@" + std::to_string(rule.end->endDate->time_since_epoch().count());
  return text;
}

std::optional<RecurrenceRule> ruleFromCompact(const std::string& text) {
  // Character 0 is the Monday marker, and the RRULE runs from character 1 up to an '@' if there is
  // one; text that libical cannot read as a rule gives absent.
  if (text.size() < 2) return std::nullopt;
  size_t at = text.find('@');
  std::string rrule = text.substr(1, at == std::string::npos ? std::string::npos : at - 1);
  icalrecurrencetype recurrence = icalrecurrencetype_from_string(rrule.c_str());
  if (recurrence.freq == ICAL_NO_RECURRENCE) return std::nullopt;
  ical::ZonedTime start;
  // The compact form always writes UNTIL in UTC, so a UTC start is enough for ruleOf to read it.
  start.zone = "UTC";
  RecurrenceRule rule = ruleOf(recurrence, text[0] == 'M', start);
  // The millisecond suffix replaces the end only when the RRULE has an UNTIL.
  if (at != std::string::npos && rule.end && rule.end->endDate)
    rule.end->endDate =
        Instant(std::chrono::milliseconds(std::strtoll(text.c_str() + at + 1, nullptr, 10)));
  return rule;
}

}  // namespace relay
