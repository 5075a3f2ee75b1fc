#include "recurrence_codec.hpp"

#include <array>
#include <cstdlib>

namespace relay {
namespace {

constexpr const char* kMondayParameter = "X-RELAY-WKST";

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

struct ListRange {
  const char* name;
  const std::optional<std::vector<int64_t>> RecurrenceRule::*list;
  int64_t max;
  bool negativeAllowed;
  const char* key;
};
constexpr std::array<ListRange, 5> kLists{{
    {"month", &RecurrenceRule::monthsOfTheYear, 12, false, "BYMONTH"},
    {"day of the month", &RecurrenceRule::daysOfTheMonth, 31, true, "BYMONTHDAY"},
    {"week number", &RecurrenceRule::weeksOfTheYear, 53, true, "BYWEEKNO"},
    {"day of the year", &RecurrenceRule::daysOfTheYear, 366, true, "BYYEARDAY"},
    {"set position", &RecurrenceRule::setPositions, 366, true, "BYSETPOS"},
}};

[[noreturn]] void refuse(const std::string& what, int64_t value, const std::string& range) {
  throw StoreError("The recurrence rule's " + what + " " + std::to_string(value) +
                   " is out of range (" + range + ").");
}

const FrequencyRow* frequencyRow(Frequency raw) {
  for (const auto& row : kFrequencies)
    if (row.raw == raw) return &row;
  return nullptr;
}

std::string rangeText(int64_t max, bool negativeAllowed) {
  std::string range = "1 to " + std::to_string(max);
  if (negativeAllowed) range += ", or -" + std::to_string(max) + " to -1";
  return range;
}

std::string untilText(Instant until, UntilForm form) {
  switch (form) {
    case UntilForm::date: {
      LocalTime day = localOfInstant(until, std::nullopt);
      day.isDate = true;
      day.hour = day.minute = day.second = 0;
      return localText(day);
    }
    case UntilForm::floating:
      return localText(localOfInstant(until, std::nullopt));
    case UntilForm::utc:
      break;
  }
  return utcStamp(until);
}

std::vector<int64_t> readShorts(const short* values, size_t size) {
  std::vector<int64_t> out;
  for (size_t i = 0; i < size && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
    out.push_back(values[i]);
  return out;
}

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
  if (rule.end && !rule.end->endDate && rule.end->occurrenceCount < 1)
    refuse("occurrence count", rule.end->occurrenceCount, "1 or more");
  if (rule.firstDayOfTheWeek < 0 || rule.firstDayOfTheWeek > 7)
    refuse("first day of the week", rule.firstDayOfTheWeek, "1 to 7");
  if (rule.daysOfTheWeek) {
    for (const auto& day : *rule.daysOfTheWeek) {
      if (day.dayOfWeek < 1 || day.dayOfWeek > 7) refuse("weekday", day.dayOfWeek, "1 to 7");
      if (day.weekNumber < -53 || day.weekNumber > 53)
        refuse("weekday's week number", day.weekNumber, "1 to 53, or -53 to -1");
    }
  }
  for (const auto& list : kLists) {
    const auto& values = rule.*(list.list);
    if (!values) continue;
    for (int64_t value : *values) {
      bool inRange = (value >= 1 && value <= list.max) ||
                     (list.negativeAllowed && value <= -1 && value >= -list.max);
      if (!inRange) refuse(list.name, value, rangeText(list.max, list.negativeAllowed));
    }
  }
}

UntilForm untilFormOf(const ical::ZonedTime& start) {
  if (start.local.isDate) return UntilForm::date;
  return start.zone ? UntilForm::utc : UntilForm::floating;
}

std::string ruleText(const RecurrenceRule& rule, UntilForm form) {
  std::string text = std::string("FREQ=") + frequencyRow(rule.frequency)->name;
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
  if (rule.firstDayOfTheWeek > 0)
    text += std::string(";WKST=") + kWeekdays[static_cast<size_t>(rule.firstDayOfTheWeek)];
  return text;
}

icalproperty* newRuleProperty(const RecurrenceRule& rule, UntilForm form) {
  icalrecurrencetype recurrence = icalrecurrencetype_from_string(ruleText(rule, form).c_str());
  icalproperty* property = icalproperty_new_rrule(recurrence);
  if (rule.firstDayOfTheWeek == 2) {
    icalparameter* parameter = icalparameter_new_x("MO");
    icalparameter_set_xname(parameter, kMondayParameter);
    icalproperty_add_parameter(property, parameter);
  }
  return property;
}

RecurrenceRule ruleOf(const icalrecurrencetype& recurrence, bool mondayGiven,
                      const ical::ZonedTime& start) {
  RecurrenceRule rule;
  rule.frequency = 0;
  for (const auto& row : kFrequencies)
    if (row.ical == recurrence.freq) rule.frequency = row.raw;
  rule.interval = recurrence.interval;
  if (recurrence.until.year != 0) {
    ical::ZonedTime until;
    until.local = {recurrence.until.year,        recurrence.until.month,  recurrence.until.day,
                   recurrence.until.hour,        recurrence.until.minute, recurrence.until.second,
                   recurrence.until.is_date != 0};
    if (icaltime_is_utc(recurrence.until))
      until.zone = "UTC";
    else if (!until.local.isDate)
      until.zone = start.zone;
    rule.end = RecurrenceEnd{ical::instantOf(until), 0};
  } else if (recurrence.count > 0) {
    rule.end = RecurrenceEnd{std::nullopt, recurrence.count};
  }
  auto weekStart = static_cast<int>(recurrence.week_start);
  if (weekStart >= 1 && weekStart <= 7 && (weekStart != 2 || mondayGiven))
    rule.firstDayOfTheWeek = weekStart;
  std::vector<RecurrenceDayOfWeek> days;
  for (size_t i = 0; i < ICAL_BY_DAY_SIZE && recurrence.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX;
       ++i) {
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
  bool mondayGiven = false;
  for (icalparameter* parameter = icalproperty_get_first_parameter(property, ICAL_X_PARAMETER);
       parameter; parameter = icalproperty_get_next_parameter(property, ICAL_X_PARAMETER)) {
    const char* name = icalparameter_get_xname(parameter);
    if (name && std::string(name) == kMondayParameter) mondayGiven = true;
  }
  return ruleOf(icalproperty_get_rrule(property), mondayGiven, start);
}

// "<M|->" then the RRULE text with a UTC UNTIL: the marker keeps an explicit
// Monday week start, which the parsed form cannot tell from none.
std::string compactRule(const RecurrenceRule& rule) {
  return std::string(rule.firstDayOfTheWeek == 2 ? "M" : "-") + ruleText(rule, UntilForm::utc);
}

std::optional<RecurrenceRule> ruleFromCompact(const std::string& text) {
  if (text.size() < 2) return std::nullopt;
  icalrecurrencetype recurrence = icalrecurrencetype_from_string(text.c_str() + 1);
  if (recurrence.freq == ICAL_NO_RECURRENCE) return std::nullopt;
  ical::ZonedTime start;
  start.zone = "UTC";
  return ruleOf(recurrence, text[0] == 'M', start);
}

}  // namespace relay
