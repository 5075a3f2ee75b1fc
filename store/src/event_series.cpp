#include "event_series.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <set>

#include "recurrence_codec.hpp"
#include "relay/civil_time.hpp"

namespace relay {
namespace {

using std::chrono::days;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr auto kExpansionHorizon = days(4 * 365 + 1);
constexpr int64_t kBoundsMargin = 2 * 86400000;  // wider than any two zones' offsets

icaltimetype floatingValue(const LocalTime& local) {
  icaltimetype value = icaltime_null_time();
  value.year = local.year;
  value.month = local.month;
  value.day = local.day;
  value.is_date = local.isDate ? 1 : 0;
  if (!local.isDate) {
    value.hour = local.hour;
    value.minute = local.minute;
    value.second = local.second;
  }
  return value;
}

LocalTime localOfValue(const icaltimetype& value) {
  return {value.year,   value.month,  value.day,         value.hour,
          value.minute, value.second, value.is_date != 0};
}

// `local` moved by `shift` seconds of wall-clock time (whole days for DATEs).
LocalTime shifted(const LocalTime& local, int64_t shift) {
  if (local.isDate) return addLocalDays(local, static_cast<int>(shift / 86400));
  LocalTime moved = local;
  moved.second += static_cast<int>(shift);
  return normalizedLocal(moved);
}

struct IteratorFree {
  void operator()(icalrecur_iterator* iterator) const { icalrecur_iterator_free(iterator); }
};
using IteratorPtr = std::unique_ptr<icalrecur_iterator, IteratorFree>;

// Days since 1970-01-01 of a calendar date, with no zone involved.
int64_t dayNumber(int year, int month, int day) { return daysFromCivil(year, month, day); }

// Wall-clock seconds since 1970-01-01T00:00 with no zone: orders wall-clock
// values and measures wall-clock distances without ICU.
int64_t wallSeconds(const icaltimetype& value) {
  return dayNumber(value.year, value.month, value.day) * kDaySeconds + value.hour * 3600 +
         value.minute * 60 + value.second;
}

// No UTC offset is more than 14 hours: an instant's wall-clock time in any
// zone is within a day of its UTC wall-clock time.
int64_t utcWallSeconds(Instant instant) { return floorDiv(msOf(instant), 1000); }

bool hasTimeOfDayParts(const icalrecurrencetype& rule) {
  return rule.by_hour[0] != ICAL_RECURRENCE_ARRAY_MAX ||
         rule.by_minute[0] != ICAL_RECURRENCE_ARRAY_MAX ||
         rule.by_second[0] != ICAL_RECURRENCE_ARRAY_MAX;
}

// The start of the rule period a whole number of INTERVALs after DTSTART's,
// at DTSTART's time of day (for rules finer than daily: at DTSTART's offset
// into the period), that lies at least one period before the wall-clock
// time `before`; absent when that is DTSTART's own period or earlier. libical's
// iterator restarted there steps through the same periods as from DTSTART,
// and the start value itself comes before `before`, so whatever the iterator
// answers for it first is never used.
bool hasAnyByPart(const icalrecurrencetype& rule) {
  for (const short* part :
       {rule.by_second, rule.by_minute, rule.by_hour, rule.by_day, rule.by_month_day,
        rule.by_year_day, rule.by_week_no, rule.by_month, rule.by_set_pos}) {
    if (part[0] != ICAL_RECURRENCE_ARRAY_MAX) return true;
  }
  return false;
}

// Seconds in one period of a rule finer than daily.
int64_t periodSeconds(icalrecurrencetype_frequency frequency) {
  return frequency == ICAL_HOURLY_RECURRENCE     ? 3600
         : frequency == ICAL_MINUTELY_RECURRENCE ? 60
                                                 : 1;
}

// The floating date-time `wall` seconds after 1970-01-01T00:00.
icaltimetype valueOfWall(int64_t wall) {
  const int64_t day = floorDiv(wall, kDaySeconds);
  const int64_t ofDay = wall - day * kDaySeconds;
  const CivilDate date = civilFromDays(day);
  icaltimetype value = icaltime_null_time();
  value.year = static_cast<int>(date.year);
  value.month = static_cast<int>(date.month);
  value.day = static_cast<int>(date.day);
  value.hour = static_cast<int>(ofDay / 3600);
  value.minute = static_cast<int>(ofDay / 60 % 60);
  value.second = static_cast<int>(ofDay % 60);
  return value;
}

bool isFinerThanDaily(icalrecurrencetype_frequency frequency) {
  return frequency == ICAL_SECONDLY_RECURRENCE || frequency == ICAL_MINUTELY_RECURRENCE ||
         frequency == ICAL_HOURLY_RECURRENCE;
}

// Whether libical's iterator may be restarted at a later period of `rule`
// (periodStartBefore) and give the same instances from there on. A daily or
// coarser rule restarts at DTSTART's time of day, which BYHOUR and the like
// would move. A rule finer than daily restarts as a new iterator from the
// period's start; libical steps such a rule by whole periods only while
// nothing but whole days are filtered out (with BYHOUR, BYMINUTE, BYSECOND or
// BYSETPOS it loses the step when it skips, so only an expansion from
// DTSTART gives its instances). A rule with COUNT restarts only where each
// period holds exactly one instance (no BY parts, periods of fixed length),
// so that the instances skipped can be counted.
bool canRestart(const icalrecurrencetype& rule) {
  if (rule.count > 0) {
    return !hasAnyByPart(rule) &&
           (isFinerThanDaily(rule.freq) || rule.freq == ICAL_DAILY_RECURRENCE ||
            rule.freq == ICAL_WEEKLY_RECURRENCE);
  }
  if (isFinerThanDaily(rule.freq))
    return !hasTimeOfDayParts(rule) && rule.by_set_pos[0] == ICAL_RECURRENCE_ARRAY_MAX;
  return !hasTimeOfDayParts(rule);
}

StoreError pastLastRepeatingYear() {
  return StoreError("A repeating event cannot be expanded past the year " +
                    std::to_string(kLastRepeatingYear) + "; ask for an earlier window.");
}

StoreError tooManyRepetitions() {
  return StoreError("A repeating event repeats too often to be expanded here (more than " +
                    std::to_string(kMaxSteps) +
                    " repetitions to go through); ask for a shorter window.");
}

struct Restart {
  icaltimetype start;
  int64_t periodsSkipped;  // whole INTERVALs between DTSTART's period and this one
};

std::optional<Restart> periodStartBefore(const icalrecurrencetype& rule, icaltimetype first,
                                         int64_t before) {
  const int64_t interval = std::max<int64_t>(rule.interval, 1);
  const int64_t firstDay = dayNumber(first.year, first.month, first.day);
  const int64_t beforeDay = floorDiv(before, kDaySeconds);
  const CivilDate lastDay = civilFromDays(beforeDay);
  icaltimetype start = first;
  auto periodsBack = [&](int64_t units) { return (floorDiv(units, interval) - 1) * interval; };
  auto setDay = [&](int64_t day) {
    const CivilDate date = civilFromDays(day);
    start.year = static_cast<int>(date.year);
    start.month = static_cast<int>(date.month);
    start.day = static_cast<int>(date.day);
  };
  int64_t units = 0;
  switch (rule.freq) {
    case ICAL_DAILY_RECURRENCE:
      units = periodsBack(beforeDay - firstDay);
      setDay(firstDay + units);
      break;
    case ICAL_WEEKLY_RECURRENCE:
      units = periodsBack(floorDiv(beforeDay - firstDay, 7));
      setDay(firstDay + 7 * units);
      break;
    case ICAL_MONTHLY_RECURRENCE: {
      const int64_t firstMonth = int64_t{first.year} * 12 + first.month - 1;
      const int64_t lastMonth = lastDay.year * 12 + lastDay.month - 1;
      units = periodsBack(lastMonth - firstMonth);
      start.year = static_cast<int>(floorDiv(firstMonth + units, 12));
      start.month = static_cast<int>(firstMonth + units - int64_t{start.year} * 12) + 1;
      start.day = 1;
      break;
    }
    case ICAL_YEARLY_RECURRENCE:
      units = periodsBack(lastDay.year - first.year);
      start.year = first.year + static_cast<int>(units);
      start.month = 1;
      start.day = 1;
      break;
    case ICAL_HOURLY_RECURRENCE:
    case ICAL_MINUTELY_RECURRENCE:
    case ICAL_SECONDLY_RECURRENCE: {
      const int64_t period = periodSeconds(rule.freq);
      const int64_t firstWall = wallSeconds(first);
      units = periodsBack(floorDiv(before - firstWall, period));
      start = valueOfWall(firstWall + units * period);
      break;
    }
    default:
      return std::nullopt;
  }
  if (units <= 0) return std::nullopt;
  return Restart{start, units / interval};
}

}  // namespace

EventSeries::EventSeries(ical::ComponentPtr calendar) : calendar_(std::move(calendar)) {
  if (icalcomponent_isa(calendar_.get()) == ICAL_VEVENT_COMPONENT) {
    ical::ComponentPtr wrapper(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_component(wrapper.get(), calendar_.release());
    calendar_ = std::move(wrapper);
  }
  for (icalcomponent* event : ical::children(calendar_.get(), ICAL_VEVENT_COMPONENT)) {
    if (!icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)) {
      master_ = event;
      break;
    }
  }
  // Without a master the item holds moved occurrences of a series that is not
  // in the store: each is an occurrence of its own.
  if (!master_ && ical::children(calendar_.get(), ICAL_VEVENT_COMPONENT).empty())
    throw StoreError("A stored event has no main component.");
}

EventSeries EventSeries::fromText(const std::string& text) {
  return EventSeries(ical::parse(text));
}

EventSeries EventSeries::empty() {
  ical::ComponentPtr calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  icalcomponent_add_component(calendar.get(), icalcomponent_new(ICAL_VEVENT_COMPONENT));
  return EventSeries(std::move(calendar));
}

EventSeries EventSeries::continuation(const std::string& uid) const {
  ical::ComponentPtr calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  icalcomponent* master = icalcomponent_new_clone(master_);
  for (auto kind : {ICAL_RRULE_PROPERTY, ICAL_EXRULE_PROPERTY, ICAL_RDATE_PROPERTY,
                    ICAL_EXDATE_PROPERTY, ICAL_CREATED_PROPERTY})
    ical::removeAll(master, kind);
  ical::setText(master, ICAL_UID_PROPERTY, uid);
  icalcomponent_add_component(calendar.get(), master);
  return EventSeries(std::move(calendar));
}

std::string EventSeries::text() const { return seriesText(calendar_.get()); }

std::string seriesText(icalcomponent* calendar) { return ical::textOf(calendar); }

bool EventSeries::repeats() const {
  return master_ && (icalcomponent_get_first_property(master_, ICAL_RRULE_PROPERTY) ||
                     icalcomponent_get_first_property(master_, ICAL_RDATE_PROPERTY));
}

std::vector<icalcomponent*> EventSeries::overrides() const {
  std::vector<icalcomponent*> out;
  for (icalcomponent* event : ical::children(calendar_.get(), ICAL_VEVENT_COMPONENT))
    if (event != master_) out.push_back(event);
  return out;
}

std::optional<Instant> EventSeries::instantOfException(icalproperty* property) const {
  ical::ZonedTime time = ical::timeOf(property);
  if (time.local.year == 0) return std::nullopt;
  // A floating exception of a zoned series is read in the series' zone.
  if (!time.local.isDate && !time.zone && master_) {
    if (auto start = ical::time(master_, ICAL_DTSTART_PROPERTY)) time.zone = start->zone;
  }
  return ical::instantOf(time);
}

std::map<int64_t, icalcomponent*> EventSeries::overrideMap() const {
  std::map<int64_t, icalcomponent*> out;
  for (icalcomponent* event : overrides()) {
    icalproperty* id = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
    if (auto instant = id ? instantOfException(id) : std::nullopt) out[msOf(*instant)] = event;
  }
  return out;
}

EventSeries::Exclusions EventSeries::exclusions() const {
  Exclusions out;
  if (!master_) return out;
  const auto properties = ical::properties(master_, ICAL_EXDATE_PROPERTY);
  if (properties.empty()) return out;
  const bool timed =
      !ical::time(master_, ICAL_DTSTART_PROPERTY).value_or(ical::ZonedTime{}).local.isDate;
  for (icalproperty* property : properties) {
    // A DATE excludes that day's instance of a timed series (as the files of
    // several calendar programs mean it).
    if (ical::ZonedTime time = ical::timeOf(property); timed && time.local.isDate) {
      out.days.push_back(time.local);
    } else if (auto instant = instantOfException(property)) {
      out.instants.push_back(msOf(*instant));
    }
  }
  std::sort(out.instants.begin(), out.instants.end());
  return out;
}

bool EventSeries::Exclusions::excludes(const LocalTime& original, Instant instant) const {
  if (std::binary_search(instants.begin(), instants.end(), msOf(instant))) return true;
  for (const auto& day : days) {
    if (day.year == original.year && day.month == original.month && day.day == original.day)
      return true;
  }
  return false;
}

void EventSeries::forEachOccurrence(Instant limit,
                                    const std::function<bool(const Occurrence&)>& visit) const {
  expand(std::nullopt, limit, visit);
}

void EventSeries::expand(std::optional<Instant> from, Instant limit,
                         const std::function<bool(const Occurrence&)>& visit) const {
  if (!master_) return expandMoved(from, limit, visit);
  const EventFields fields = fieldsOf(master_);
  const Instant firstStart = timingOf(fields).start;
  const auto overridden = overrideMap();
  const auto excluded = exclusions();
  const auto ranges = rangeOverrides();
  forEachInstance(from, limit, fields, [&](const SeriesInstance& candidate) {
    if (excluded.excludes(candidate.original, candidate.instant)) return true;
    Occurrence occurrence;
    occurrence.original = candidate.original;
    occurrence.originalInstant = candidate.instant;
    occurrence.first = candidate.instant == firstStart;
    auto found = overridden.find(msOf(candidate.instant));
    auto range = ranges.upper_bound(msOf(candidate.instant));
    if (found != overridden.end()) {
      occurrence.override = found->second;
      occurrence.fieldsSource = found->second;
      occurrence.timing = timingOf(fieldsOf(found->second));
    } else if (range != ranges.begin()) {
      // A change made to an earlier occurrence "and all that follow" moves
      // this one by the same amount and gives it the same values.
      const RangeOverride& change = std::prev(range)->second;
      occurrence.fieldsSource = change.component;
      const Instant start = candidate.instant + change.shift;
      occurrence.timing = {start, start + change.length};
    } else if (candidate.periodEnd) {
      occurrence.timing = {candidate.instant, *candidate.periodEnd};
    } else {
      occurrence.timing = timingAt(fields, candidate.original);
    }
    return visit(occurrence);
  });
}

void EventSeries::expandMoved(std::optional<Instant> from, Instant limit,
                              const std::function<bool(const Occurrence&)>& visit) const {
  for (const auto& [ms, component] : overrideMap()) {
    const Instant original{milliseconds(ms)};
    if (original >= limit) break;
    if (from && original < *from) continue;
    Occurrence occurrence;
    occurrence.original =
        ical::time(component, ICAL_RECURRENCEID_PROPERTY).value_or(ical::ZonedTime{}).local;
    occurrence.originalInstant = original;
    occurrence.override = component;
    occurrence.fieldsSource = component;
    occurrence.timing = timingOf(fieldsOf(component));
    if (!visit(occurrence)) return;
  }
}

std::map<int64_t, EventSeries::RangeOverride> EventSeries::rangeOverrides() const {
  std::map<int64_t, RangeOverride> out;
  for (icalcomponent* event : overrides()) {
    icalproperty* id = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
    icalparameter* range =
        id ? icalproperty_get_first_parameter(id, ICAL_RANGE_PARAMETER) : nullptr;
    if (!range || icalparameter_get_range(range) != ICAL_RANGE_THISANDFUTURE) continue;
    auto original = instantOfException(id);
    if (!original) continue;
    const Timing own = timingOf(fieldsOf(event));
    out[msOf(*original)] = RangeOverride{event, own.start - *original, own.end - own.start};
  }
  return out;
}

namespace {

// The instances of one RRULE (or EXRULE) of a series in order of their
// wall-clock start, from near `from` on: libical's iterator restarted near
// there where that gives the same instances, or counted out directly for
// rules finer than daily that filter nothing.
class RuleStream {
 public:
  // `withStart`: DTSTART is one of the instances when the rule produces it
  // (an EXRULE); otherwise it is left out, having been given already, and
  // COUNT counts it as the first.
  RuleStream(icalrecurrencetype recurrence, const ical::ZonedTime& start,
             std::optional<Instant> from, bool withStart)
      : zone_(start.zone), withStart_(withStart) {
    first_ = floatingValue(start.local);
    firstWall_ = wallSeconds(first_);
    if (recurrence.until.year != 0) {
      auto rule = ruleOf(recurrence, false, start);
      if (rule.end && rule.end->endDate) until_ = rule.end->endDate;
      // UNTIL is checked here on instants: libical would compare a floating
      // wall-clock time with a UTC one as if both were UTC.
      recurrence.until = icaltime_null_time();
    }
    // Candidates more than a day of wall-clock time before `from` start
    // before it in every zone: they are passed over without asking ICU.
    skipBefore_ = from ? utcWallSeconds(*from) - kDaySeconds : std::numeric_limits<int64_t>::min();
    // Every instance ends the series by UNTIL before `from`.
    if (from && until_ && *until_ < *from) {
      othersLeft_ = 0;
      return;
    }
    othersLeft_ = recurrence.count > 0 && !withStart ? int64_t{recurrence.count} - 1 : -1;
    const icalrecurrencetype asWritten = recurrence;
    std::optional<Restart> restart;
    if (from && !withStart && canRestart(recurrence))
      restart = periodStartBefore(recurrence, first_, skipBefore_);
    if (restart && recurrence.count > 0) {
      // One instance a period: the periods skipped held that many
      // instances, DTSTART's among them.
      othersLeft_ = recurrence.count - restart->periodsSkipped;
      if (othersLeft_ <= 0) {
        othersLeft_ = 0;
        return;
      }
      recurrence.count = 0;  // libical restarts only rules without COUNT
    }
    const bool fine = isFinerThanDaily(recurrence.freq);
    if (fine && !hasAnyByPart(recurrence) && !withStart) {
      // Every period holds one instance at the same offset: counted out
      // here, without libical's per-step calendar arithmetic.
      step_ = int64_t{std::max<short>(recurrence.interval, 1)} * periodSeconds(recurrence.freq);
      nextWall_ = restart ? wallSeconds(restart->start) : firstWall_;
      return;
    }
    // libical's own restart misplaces rules finer than daily (an hourly one
    // comes back an hour off): those start a new iterator there instead.
    iterator_.reset(icalrecur_iterator_new(recurrence, restart && fine ? restart->start : first_));
    // Should libical refuse to restart, the iterator runs from DTSTART (and
    // COUNT is counted from there).
    if (iterator_ && restart && !fine &&
        !icalrecur_iterator_set_start(iterator_.get(), restart->start)) {
      recurrence = asWritten;
      othersLeft_ = recurrence.count > 0 ? int64_t{recurrence.count} - 1 : -1;
      iterator_.reset(icalrecur_iterator_new(recurrence, first_));
    }
    // A rule libical cannot expand gives nothing beyond DTSTART; one that
    // starts after the years libical computes is refused when asked for more.
    if (!iterator_) {
      pastLastYear_ = first_.year > kLastRepeatingYear;
      othersLeft_ = pastLastYear_ ? othersLeft_ : 0;
    }
  }

  std::optional<SeriesInstance> next() {
    while (othersLeft_ != 0) {
      if (steps_++ == kMaxSteps) throw tooManyRepetitions();
      icaltimetype value;
      if (pastLastYear_) throw pastLastRepeatingYear();
      if (iterator_) {
        value = icalrecur_iterator_next(iterator_.get());
        // libical ends every rule with that year: a rule still going then
        // has repetitions that cannot be listed, which must not look like none.
        if (icaltime_is_null_time(value) && lastYear_ >= kLastRepeatingYear)
          throw pastLastRepeatingYear();
        if (icaltime_is_null_time(value)) break;
        lastYear_ = value.year;
      } else {
        value = valueOfWall(nextWall_);
        nextWall_ += step_;
      }
      const int64_t wall = wallSeconds(value);
      if (!withStart_ && wall <= firstWall_) continue;  // DTSTART, given apart
      if (othersLeft_ > 0) --othersLeft_;
      if (wall < skipBefore_) continue;
      SeriesInstance candidate{wall, localOfValue(value), {}, std::nullopt};
      candidate.instant = ical::instantOf({candidate.original, zone_});
      if (until_ && candidate.instant > *until_) break;
      return candidate;
    }
    othersLeft_ = 0;
    return std::nullopt;
  }

 private:
  std::optional<std::string> zone_;
  bool withStart_;
  icaltimetype first_{};
  int64_t firstWall_ = 0;
  int64_t skipBefore_ = 0;
  std::optional<Instant> until_;
  int64_t othersLeft_ = -1;
  IteratorPtr iterator_;
  int64_t step_ = 0;
  int64_t nextWall_ = 0;
  int64_t steps_ = 0;
  int lastYear_ = 0;
  bool pastLastYear_ = false;
};

}  // namespace

std::vector<SeriesInstance> EventSeries::dateInstances() const {
  std::vector<SeriesInstance> out;
  const auto properties = ical::properties(master_, ICAL_RDATE_PROPERTY);
  if (properties.empty()) return out;
  const ical::ZonedTime start = fieldsOf(master_).start;
  for (icalproperty* property : properties) {
    const icaldatetimeperiodtype value = icalproperty_get_rdate(property);
    const bool period = !icaltime_is_null_time(value.period.start);
    icaltimetype begin = period ? value.period.start : value.time;
    if (icaltime_is_null_time(begin)) continue;
    std::optional<std::string> zone;
    if (icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER)) {
      zone = icalparameter_get_tzid(tzid);
    } else if (icaltime_is_utc(begin)) {
      zone = "UTC";
    } else if (!begin.is_date) {
      zone = start.zone;  // a floating date of a zoned series is read in its zone
    }
    SeriesInstance candidate;
    const LocalTime local = localOfValue(begin);
    try {
      candidate.instant = ical::instantOf({local, zone});
      // The original start in the form of DTSTART, as the rule's instances.
      candidate.original = start.local.isDate
                               ? LocalTime{local.year, local.month, local.day, 0, 0, 0, true}
                               : localOfInstant(candidate.instant, start.zone);
      if (period) {
        icaltimetype end = value.period.end;
        if (icaltime_is_null_time(end)) {
          end = icaltime_add(begin, value.period.duration);
        }
        candidate.periodEnd = ical::instantOf({localOfValue(end), zone});
      }
    } catch (const StoreError&) {
      continue;  // a date of a zone that cannot be placed is left out
    }
    candidate.wall = wallSeconds(floatingValue(candidate.original));
    out.push_back(candidate);
  }
  std::sort(out.begin(), out.end(),
            [](const SeriesInstance& a, const SeriesInstance& b) { return a.wall < b.wall; });
  return out;
}

void EventSeries::forEachInstance(std::optional<Instant> from, Instant limit,
                                  const EventFields& fields,
                                  const std::function<bool(const SeriesInstance&)>& emit) const {
  if (!master_) return;
  const SeriesInstance first{wallSeconds(floatingValue(fields.start.local)), fields.start.local,
                             timingOf(fields).start, std::nullopt};
  // The recurrence set (RFC 5545 3.8.5): DTSTART, which is always its first
  // instance, every RRULE's instances and every RDATE, less every EXRULE's
  // instances; EXDATEs and overrides are the caller's.
  const std::vector<SeriesInstance> dates = dateInstances();
  // Nothing starts before DTSTART but an RDATE.
  if (first.instant >= limit && (dates.empty() || dates.front().instant >= limit)) return;
  std::vector<RuleStream> rules, exceptions;
  for (icalproperty* property : ical::properties(master_, ICAL_RRULE_PROPERTY))
    rules.emplace_back(icalproperty_get_rrule(property), fields.start, from, false);
  for (icalproperty* property : ical::properties(master_, ICAL_EXRULE_PROPERTY))
    exceptions.emplace_back(icalproperty_get_exrule(property), fields.start, std::nullopt, true);
  std::vector<std::optional<SeriesInstance>> heads(rules.size()), exceptionHeads;
  std::vector<bool> fetched(rules.size(), false);
  for (auto& rule : exceptions) exceptionHeads.push_back(rule.next());
  bool firstGiven = false;
  size_t nextDate = 0;
  std::optional<Instant> last;
  for (;;) {
    // The earliest of DTSTART, the rules' next instances and the next RDATE.
    const SeriesInstance* pick = firstGiven ? nullptr : &first;
    int source = firstGiven ? -3 : -1;  // -1 DTSTART, -2 an RDATE, else a rule
    if (nextDate < dates.size() && (!pick || dates[nextDate].wall < pick->wall)) {
      pick = &dates[nextDate];
      source = -2;
    }
    // Every rule's instances come after DTSTART.
    for (size_t i = 0; source != -1 && i < heads.size(); ++i) {
      if (!fetched[i]) {
        heads[i] = rules[i].next();
        fetched[i] = true;
      }
      if (heads[i] && (!pick || heads[i]->wall < pick->wall)) {
        pick = &*heads[i];
        source = static_cast<int>(i);
      }
    }
    if (!pick) return;
    // What comes later starts later (but for the hour of a spring gap).
    if (pick->instant >= limit) return;
    const SeriesInstance candidate = *pick;
    if (source == -1) {
      firstGiven = true;
    } else if (source == -2) {
      ++nextDate;
    } else {
      // The next is fetched when it is needed, so that a visit that stops
      // early makes libical step no further.
      fetched[static_cast<size_t>(source)] = false;
    }
    if (last && *last == candidate.instant) continue;  // given by two sources
    last = candidate.instant;
    if (from && candidate.instant < *from) continue;
    bool excluded = false;
    for (size_t i = 0; i < exceptions.size(); ++i) {
      while (exceptionHeads[i] && exceptionHeads[i]->instant < candidate.instant)
        exceptionHeads[i] = exceptions[i].next();
      excluded = excluded || (exceptionHeads[i] && exceptionHeads[i]->instant == candidate.instant);
    }
    if (excluded) continue;
    if (!emit(candidate)) return;
  }
}

std::vector<Occurrence> EventSeries::occurrencesIn(Instant start, Instant end) const {
  std::vector<Occurrence> out;
  if (end <= start) return out;
  // Overrides moved into the window from a later original start are found by
  // expanding up to the latest overridden original.
  Instant limit = end;
  auto overridden = overrideMap();
  if (!overridden.empty())
    limit = std::max(limit, Instant(milliseconds(overridden.rbegin()->first + 1)));
  limit = std::min(limit, start + kExpansionHorizon);
  // An occurrence that starts before `from` ends before the window: the
  // master's length and two days (daylight-saving changes, all-day events
  // read in the system zone) lie between. Only an override moved from there
  // into the window needs the whole series expanded.
  // The longest an occurrence may last and the farthest a change "to this
  // and later ones" moves them count as the master's length.
  Instant::duration reach{0};
  if (master_) {
    const Timing master = timingOf(fieldsOf(master_));
    reach = master.end - master.start;
    for (const auto& date : dateInstances())
      if (date.periodEnd) reach = std::max(reach, *date.periodEnd - date.instant);
    for (const auto& [ms, change] : rangeOverrides())
      reach = std::max(reach, std::max(change.shift, Instant::duration{0}) + change.length);
  }
  std::optional<Instant> from = start - std::max(reach, Instant::duration::zero()) - days(2);
  for (auto found = overridden.begin(); found != overridden.end() && found->first < msOf(*from);
       ++found) {
    if (timingOf(fieldsOf(found->second)).end >= start) {
      from.reset();
      break;
    }
  }
  expand(from, limit, [&](const Occurrence& occurrence) {
    const Timing& t = occurrence.timing;
    if (fallsInWindow(t.start, t.end, start, end)) out.push_back(occurrence);
    return true;
  });
  std::stable_sort(out.begin(), out.end(), [](const Occurrence& a, const Occurrence& b) {
    return a.timing.start < b.timing.start;
  });
  return out;
}

std::optional<Occurrence> EventSeries::occurrenceAt(Instant original) const {
  std::optional<Occurrence> found;
  expand(original, original + seconds(1), [&](const Occurrence& occurrence) {
    if (occurrence.originalInstant != original) return true;
    found = occurrence;
    return false;
  });
  return found;
}

std::optional<Occurrence> EventSeries::firstOccurrence() const {
  std::optional<Occurrence> found;
  forEachOccurrence(Instant::max(), [&](const Occurrence& occurrence) {
    found = occurrence;
    return false;
  });
  return found;
}

bool EventSeries::hasOccurrences() const { return firstOccurrence().has_value(); }

int64_t EventSeries::countBefore(Instant original) const {
  // Exclusions count too: COUNT counts the rule's instances, not what shows.
  int64_t count = 0;
  if (!master_) return 0;
  forEachInstance(std::nullopt, original, fieldsOf(master_), [&](const SeriesInstance&) {
    ++count;
    return true;
  });
  return count;
}

std::pair<int64_t, int64_t> EventSeries::bounds() const {
  int64_t first = std::numeric_limits<int64_t>::max();
  int64_t last = std::numeric_limits<int64_t>::min();
  auto widen = [&](Instant start, Instant end) {
    first = std::min(first, msOf(start));
    last = std::max(last, msOf(end));
  };
  for (icalcomponent* event : overrides()) {
    Timing own = timingOf(fieldsOf(event));
    widen(own.start, own.end);
  }
  if (!master_) return {first - kBoundsMargin, std::min(last + kBoundsMargin, kUnboundedEnd)};
  Timing master = timingOf(fieldsOf(master_));
  widen(master.start, master.end);
  for (const auto& date : dateInstances())
    widen(date.instant, date.periodEnd.value_or(date.instant));
  if (repeats()) {
    for (icalproperty* property : ical::properties(master_, ICAL_RRULE_PROPERTY)) {
      icalrecurrencetype recurrence = icalproperty_get_rrule(property);
      if (recurrence.count == 0 && recurrence.until.year == 0)
        return {first - kBoundsMargin, kUnboundedEnd};
    }
    if (!rangeOverrides().empty()) return {first - kBoundsMargin, kUnboundedEnd};
    // A long finite series is indexed as open: reading its last end would
    // cost every save more than it saves the queries.
    constexpr int kScanned = 200000;
    int produced = 0;
    try {
      forEachOccurrence(Instant::max(), [&](const Occurrence& occurrence) {
        widen(occurrence.timing.start, occurrence.timing.end);
        return ++produced < kScanned;
      });
    } catch (const StoreError&) {
      produced = kScanned;  // too many repetitions to go through
    }
    if (produced >= kScanned) return {first - kBoundsMargin, kUnboundedEnd};
  }
  return {first - kBoundsMargin, std::min(last + kBoundsMargin, kUnboundedEnd)};
}

void EventSeries::exclude(const Occurrence& occurrence) {
  auto start = ical::time(master_, ICAL_DTSTART_PROPERTY).value_or(ical::ZonedTime{});
  ical::ZonedTime value{occurrence.original,
                        occurrence.original.isDate ? std::nullopt : start.zone};
  icalcomponent_add_property(master_, ical::newTimeProperty(ICAL_EXDATE_PROPERTY, value));
  dropOverride(occurrence.originalInstant);
}

void EventSeries::dropOverride(Instant original) {
  auto overridden = overrideMap();
  auto found = overridden.find(msOf(original));
  if (found == overridden.end()) return;
  icalcomponent_remove_component(calendar_.get(), found->second);
  icalcomponent_free(found->second);
}

icalcomponent* EventSeries::overrideFor(const Occurrence& occurrence) {
  if (occurrence.override) return occurrence.override;
  auto overridden = overrideMap();
  auto found = overridden.find(msOf(occurrence.originalInstant));
  if (found != overridden.end()) return found->second;
  // A detached occurrence starts from the values it shows: the master's, or
  // those of an earlier change to it and all later ones.
  icalcomponent* event =
      icalcomponent_new_clone(occurrence.fieldsSource ? occurrence.fieldsSource : master_);
  for (auto kind : {ICAL_RRULE_PROPERTY, ICAL_EXRULE_PROPERTY, ICAL_EXDATE_PROPERTY,
                    ICAL_RDATE_PROPERTY, ICAL_RECURRENCEID_PROPERTY})
    ical::removeAll(event, kind);
  auto start = ical::time(master_, ICAL_DTSTART_PROPERTY).value_or(ical::ZonedTime{});
  ical::ZonedTime id{occurrence.original, occurrence.original.isDate ? std::nullopt : start.zone};
  ical::setTime(event, ICAL_RECURRENCEID_PROPERTY, id);
  ical::setTime(event, ICAL_DTSTART_PROPERTY, id);
  icalcomponent_add_component(calendar_.get(), event);
  return event;
}

void EventSeries::endBefore(Instant original) {
  icalproperty* rrule = icalcomponent_get_first_property(master_, ICAL_RRULE_PROPERTY);
  if (!rrule) return;
  const EventFields fields = fieldsOf(master_);
  icalrecurrencetype recurrence = icalproperty_get_rrule(rrule);
  int64_t before = countBefore(original);
  if (recurrence.count > 0 && before > 0) {
    recurrence.count = static_cast<int>(before);
  } else {
    recurrence.count = 0;
    Instant last = original - seconds(1);
    switch (untilFormOf(fields.start)) {
      case UntilForm::date: {
        LocalTime day = localOfInstant(original, std::nullopt);
        day.isDate = true;
        day.hour = day.minute = day.second = 0;
        recurrence.until = floatingValue(addLocalDays(day, -1));
        break;
      }
      case UntilForm::floating:
        recurrence.until = floatingValue(localOfInstant(last, std::nullopt));
        break;
      case UntilForm::utc:
        recurrence.until = floatingValue(localOfInstant(last, std::string("UTC")));
        recurrence.until.zone = icaltimezone_get_utc_timezone();
        break;
    }
  }
  icalproperty_set_rrule(rrule, recurrence);
  for (icalproperty* property : ical::properties(master_, ICAL_EXDATE_PROPERTY)) {
    auto instant = instantOfException(property);
    if (instant && *instant >= original) {
      icalcomponent_remove_property(master_, property);
      icalproperty_free(property);
    }
  }
  for (const auto& [ms, event] : overrideMap()) {
    if (ms < msOf(original)) continue;
    icalcomponent_remove_component(calendar_.get(), event);
    icalcomponent_free(event);
  }
}

void EventSeries::moveTailTo(EventSeries& other, Instant original, int64_t shift) {
  std::string uid = ical::text(other.master_, ICAL_UID_PROPERTY).value_or("");
  for (icalproperty* property : ical::properties(master_, ICAL_EXDATE_PROPERTY)) {
    auto instant = instantOfException(property);
    if (!instant || *instant < original) continue;
    ical::ZonedTime value = ical::timeOf(property);
    value.local = shifted(value.local, shift);
    icalcomponent_add_property(other.master_, ical::newTimeProperty(ICAL_EXDATE_PROPERTY, value));
    icalcomponent_remove_property(master_, property);
    icalproperty_free(property);
  }
  for (const auto& [ms, event] : overrideMap()) {
    if (ms < msOf(original)) continue;
    icalcomponent_remove_component(calendar_.get(), event);
    auto id = ical::time(event, ICAL_RECURRENCEID_PROPERTY).value_or(ical::ZonedTime{});
    id.local = shifted(id.local, shift);
    ical::setTime(event, ICAL_RECURRENCEID_PROPERTY, id);
    ical::setText(event, ICAL_UID_PROPERTY, uid);
    icalcomponent_add_component(other.calendar_.get(), event);
  }
}

void EventSeries::shiftExceptions(int64_t shift) {
  if (shift == 0) return;
  for (icalproperty* property : ical::properties(master_, ICAL_EXDATE_PROPERTY)) {
    ical::ZonedTime value = ical::timeOf(property);
    value.local = shifted(value.local, shift);
    icalcomponent_remove_property(master_, property);
    icalproperty_free(property);
    icalcomponent_add_property(master_, ical::newTimeProperty(ICAL_EXDATE_PROPERTY, value));
  }
  for (icalcomponent* event : overrides()) {
    auto id = ical::time(event, ICAL_RECURRENCEID_PROPERTY).value_or(ical::ZonedTime{});
    id.local = shifted(id.local, shift);
    ical::setTime(event, ICAL_RECURRENCEID_PROPERTY, id);
  }
}

void EventSeries::setRules(const std::vector<RecurrenceRule>& rules) {
  ical::removeAll(master_, ICAL_RRULE_PROPERTY);
  auto start = ical::time(master_, ICAL_DTSTART_PROPERTY).value_or(ical::ZonedTime{});
  for (const auto& rule : rules)
    icalcomponent_add_property(master_, newRuleProperty(rule, untilFormOf(start)));
}

std::vector<RecurrenceRule> EventSeries::rules() const {
  std::vector<RecurrenceRule> out;
  if (!master_) return out;
  auto start = ical::time(master_, ICAL_DTSTART_PROPERTY).value_or(ical::ZonedTime{});
  for (icalproperty* property : ical::properties(master_, ICAL_RRULE_PROPERTY))
    out.push_back(ruleOf(property, start));
  return out;
}

}  // namespace relay
