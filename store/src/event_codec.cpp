/*
 * Converts between libical event components and the store's Event through an intermediate
 * EventFields. Reading goes fieldsOf, then timingOf or timingAt for one occurrence's instants,
 * then eventOf to combine them. Writing goes through writeEvent, which uses storedStart, checkYear
 * and writeAvailability. Availability is held in a component twice, as a busy-status extension
 * text and as TRANSP, and kAvailability pairs the two. All-day events use date-only values whose
 * DTEND is the exclusive day after their last day.
 */
#include "event_codec.hpp"

#include <array>
#include <chrono>

namespace relay {
namespace {

using std::chrono::seconds;

constexpr const char* kBusyStatus = "X-MICROSOFT-CDO-BUSYSTATUS";

struct AvailabilityRow {
  Availability raw;
  const char* busyStatus;
  bool transparent;
};
// Only the FREE row is transparent, so reading TRANSP alone can give back only 1 or 0.
constexpr std::array<AvailabilityRow, 4> kAvailability{{
    {0, "BUSY", false},
    {1, "FREE", true},
    {2, "TENTATIVE", false},
    {3, "OOF", false},
}};

// A busy-status text that matches a row wins. An absent or unmatched text falls back to TRANSP:
// transparent gives 1, and anything else, including no TRANSP at all, gives 0.
Availability availabilityOf(icalcomponent* event) {
  if (auto status = ical::xText(event, kBusyStatus)) {
    for (const auto& row : kAvailability)
      if (*status == row.busyStatus) return row.raw;
  }
  icalproperty* transp = icalcomponent_get_first_property(event, ICAL_TRANSP_PROPERTY);
  if (transp && icalproperty_get_transp(transp) == ICAL_TRANSP_TRANSPARENT) return 1;
  return 0;
}

// A value with no row writes nothing and leaves both properties as they were. A match removes any
// TRANSP before adding one, so the component never holds two.
void writeAvailability(icalcomponent* component, Availability availability) {
  for (const auto& row : kAvailability) {
    if (row.raw != availability) continue;
    ical::removeAll(component, ICAL_TRANSP_PROPERTY);
    icalcomponent_add_property(
        component,
        icalproperty_new_transp(row.transparent ? ICAL_TRANSP_TRANSPARENT : ICAL_TRANSP_OPAQUE));
    ical::setXText(component, kBusyStatus, std::string(row.busyStatus));
  }
}

// For date-only starts only weeks and days count, so 1 week 2 days ends 9 days later and any hours
// are dropped. Timed starts add the total seconds to the start instant and show the end in the
// start's zone.
ical::ZonedTime endFromDuration(const ical::ZonedTime& start, icaldurationtype duration) {
  int sign = duration.is_neg ? -1 : 1;
  if (start.local.isDate) {
    int days = sign * static_cast<int>(duration.weeks * 7 + duration.days);
    return {addLocalDays(start.local, days), std::nullopt};
  }
  auto total = static_cast<int64_t>(icaldurationtype_as_int(duration));
  Instant end = ical::instantOf(start) + seconds(total);
  return {localOfInstant(end, start.zone), start.zone};
}

// This is the inclusive last second of the day, read with no zone, and it closes all-day timings.
Instant endOfDay(const LocalTime& day) {
  LocalTime last = day;
  last.isDate = false;
  last.hour = 23;
  last.minute = 59;
  last.second = 59;
  return instantOfLocal(last, std::nullopt);
}

// Counts whole calendar days, so March 1 to March 4 gives 3. The result is negative when to comes
// before from.
int daysBetween(const LocalTime& from, const LocalTime& to) {
  using std::chrono::sys_days;
  using std::chrono::year_month_day;
  auto a = sys_days(year_month_day(std::chrono::year(from.year),
                                   std::chrono::month(static_cast<unsigned>(from.month)),
                                   std::chrono::day(static_cast<unsigned>(from.day))));
  auto b = sys_days(year_month_day(std::chrono::year(to.year),
                                   std::chrono::month(static_cast<unsigned>(to.month)),
                                   std::chrono::day(static_cast<unsigned>(to.day))));
  return static_cast<int>((b - a).count());
}

LocalTime dayOf(Instant instant) {
  LocalTime day = localOfInstant(instant, std::nullopt);
  day.isDate = true;
  day.hour = day.minute = day.second = 0;
  return day;
}

// Throws the StoreError of a date that iCalendar cannot write.
void checkYear(const ical::ZonedTime& time, const char* which) {
  if (!ical::holdsYear(time.local.year))
    throw StoreError(std::string("The event's ") + which +
                     " date is outside the years 1 to 9999 that the calendar store can keep.");
}

// An absent zone stays absent, which means floating time. "UTC" skips the known-zone check, and
// any other unknown name throws StoreError.
std::optional<std::string> zoneToStore(const Event& event) {
  if (!event.timeZone) return std::nullopt;
  if (*event.timeZone == "UTC") return event.timeZone;
  if (!isKnownTimeZone(*event.timeZone))
    throw StoreError("The time zone \"" + *event.timeZone + "\" is not known.");
  return event.timeZone;
}

}  // namespace

// A missing DTSTART gives a default ZonedTime. The end comes from DTEND first, then DURATION, then
// one day for dates, and otherwise equals the start.
EventFields fieldsOf(icalcomponent* event) {
  EventFields fields;
  fields.title = ical::text(event, ICAL_SUMMARY_PROPERTY);
  fields.location = ical::text(event, ICAL_LOCATION_PROPERTY);
  fields.notes = ical::text(event, ICAL_DESCRIPTION_PROPERTY);
  fields.url = ical::text(event, ICAL_URL_PROPERTY);
  fields.availability = availabilityOf(event);
  fields.start = ical::time(event, ICAL_DTSTART_PROPERTY).value_or(ical::ZonedTime{});
  if (auto end = ical::time(event, ICAL_DTEND_PROPERTY)) {
    fields.end = *end;
  } else if (icalproperty* duration =
                 icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
    fields.end = endFromDuration(fields.start, icalproperty_get_duration(duration));
  } else if (fields.start.local.isDate) {
    fields.end = {addLocalDays(fields.start.local, 1), std::nullopt};
  } else {
    fields.end = fields.start;
  }
  return fields;
}

Timing timingOf(const EventFields& fields) { return timingAt(fields, fields.start.local); }

// original is the occurrence's local start; timingOf passes the master's own. For a master dated
// Jun 1 to Jun 4, days is 3, so the event ends at 23:59:59 two days after original. A timed DTEND
// on a date start counts as one day, and a span of zero or less keeps the original day.
Timing timingAt(const EventFields& master, const LocalTime& original) {
  if (master.start.local.isDate) {
    Instant start = instantOfLocal(original, std::nullopt);
    int days = master.end.local.isDate ? daysBetween(master.start.local, master.end.local) : 1;
    // DTEND is exclusive: a one-day event ends at the end of its own day.
    LocalTime lastDay = addLocalDays(original, days > 1 ? days - 1 : 0);
    return {start, endOfDay(lastDay)};
  }
  // A timed occurrence keeps the master's length. Its start is resolved in the master's zone, and
  // the master's own start instant is reused when the local times match.
  const Instant masterStart = ical::instantOf(master.start);
  const Instant start =
      original == master.start.local ? masterStart : ical::instantOf({original, master.start.zone});
  return {start, start + (ical::instantOf(master.end) - masterStart)};
}

// An availability of -1 marks the value as unsupported, and writeEvent skips any value below 0.
// Only timed events carry a time zone.
Event eventOf(const EventFields& fields, const Timing& timing, bool supportsAvailability) {
  Event event;
  event.title = fields.title;
  event.location = fields.location;
  event.notes = fields.notes;
  event.url = fields.url;
  event.startDate = timing.start;
  event.endDate = timing.end;
  event.allDay = fields.start.local.isDate;
  if (!event.allDay) event.timeZone = fields.start.zone;
  event.availability = supportsAvailability ? fields.availability : -1;
  return event;
}

// startDate must be set because it is dereferenced. An all-day start becomes a floating date, and
// a timed start is shown in the checked zone.
ical::ZonedTime storedStart(const Event& event) {
  if (event.allDay) return {dayOf(*event.startDate), std::nullopt};
  auto zone = zoneToStore(event);
  return {localOfInstant(*event.startDate, zone), zone};
}

// The start is checked before the end is built. DURATION is removed so that DTEND is the only end
// left.
void writeEvent(icalcomponent* component, const Event& event) {
  ical::setText(component, ICAL_SUMMARY_PROPERTY, ical::storableText(event.title));
  ical::setText(component, ICAL_LOCATION_PROPERTY, ical::storableText(event.location));
  ical::setText(component, ICAL_DESCRIPTION_PROPERTY, ical::storableText(event.notes));
  ical::setText(component, ICAL_URL_PROPERTY, ical::storableText(event.url));
  ical::ZonedTime start = storedStart(event);
  checkYear(start, "start");
  ical::ZonedTime end;
  if (event.allDay) {
    LocalTime lastDay = dayOf(*event.endDate);
    // An end at midnight closes the day before (a one-day event given as
    // [day 00:00, next day 00:00) stays one day long).
    LocalTime endLocal = localOfInstant(*event.endDate, std::nullopt);
    if (endLocal.hour == 0 && endLocal.minute == 0 && endLocal.second == 0 &&
        *event.endDate > *event.startDate)
      lastDay = addLocalDays(lastDay, -1);
    // An end before the start is clamped so the event always keeps at least its start day.
    if (lastDay < start.local) lastDay = start.local;
    end = {addLocalDays(lastDay, 1), std::nullopt};
    // DTEND is the day after the last one, which iCalendar cannot write
    // for the last day of 9999.
    if (ical::holdsYear(lastDay.year) && !ical::holdsYear(end.local.year))
      throw StoreError("An all-day event cannot end on the last day of the year 9999.");
  } else {
    // The timed end is shown in the start's zone and is not compared with the start.
    end = {localOfInstant(*event.endDate, start.zone), start.zone};
  }
  checkYear(end, "end");
  ical::removeAll(component, ICAL_DURATION_PROPERTY);
  ical::setTime(component, ICAL_DTSTART_PROPERTY, start);
  ical::setTime(component, ICAL_DTEND_PROPERTY, end);
  // A negative availability leaves the existing TRANSP and busy-status properties untouched.
  if (event.availability >= 0) writeAvailability(component, event.availability);
}

}  // namespace relay
