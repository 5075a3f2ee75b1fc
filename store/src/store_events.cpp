// Events: window queries, lookups by identifier, saves and removals with
// their spans.
#include <algorithm>
#include <map>

#include "local_time.hpp"
#include "recurrence_codec.hpp"
#include "store_impl.hpp"
#include "uuid.hpp"

namespace relay {
namespace {

using std::chrono::milliseconds;

// The two parts of an event id as split by parseEventId; uuid is the item key that loadSeries
// looks up.
struct EventName {
  std::string uuid;
  std::optional<Instant> original;  // absent: the first occurrence
};

// "UUID" or "UUID/yyyyMMddTHHmmssZ"; absent when the suffix is not a stamp.
std::optional<EventName> parseEventId(const std::string& eventId) {
  // Only the first slash splits. Everything after it must parse as a UTC stamp:
  // "ABC/20240105T090000Z" gives uuid "ABC" with that instant, while "ABC/x" gives no name at all,
  // so callers report the event as not found.
  auto slash = eventId.find('/');
  if (slash == std::string::npos) return EventName{eventId, std::nullopt};
  auto original = instantFromUtcStamp(eventId.substr(slash + 1));
  if (!original) return std::nullopt;
  return EventName{eventId.substr(0, slash), original};
}

// What every occurrence of one series shares, read from the master once.
struct SeriesShared {
  // When the series has no master these fields are defaults, and each occurrence must then supply
  // its own fieldsSource.
  EventFields fields;
  std::vector<RecurrenceRule> rules;
  explicit SeriesShared(const EventSeries& series)
      : fields(series.master() ? fieldsOf(series.master()) : EventFields{}),
        rules(series.rules()) {}
};

// Takes the fields from the occurrence's own override when it has one, else from the master. id is
// the item uuid; eventId adds the stamp suffix except for the first occurrence, so parseEventId
// can find it again. Every occurrence reports the series' rules.
Event eventOfOccurrence(const std::string& uuid, const Calendar& calendar,
                        const SeriesShared& shared, const Occurrence& occurrence) {
  Event event = eventOf(occurrence.fieldsSource ? fieldsOf(occurrence.fieldsSource) : shared.fields,
                        occurrence.timing, calendar.supportsAvailability);
  event.id = uuid;
  event.eventId = occurrence.first ? uuid : uuid + "/" + utcStamp(occurrence.originalInstant);
  event.calendarId = calendar.id;
  event.occurrenceDate = occurrence.originalInstant;
  event.recurrenceRules = shared.rules;
  return event;
}

// A non-repeating event without overrides, from its decoded columns.
std::optional<Event> simpleEventOf(const sql::Statement& row, const Calendar& calendar) {
  // Column positions follow kColumns in events(): 0 uuid, 4–7 text fields, 8–11 start and end text
  // and zones, 12 availability. Start or end text that does not parse drops the row rather than
  // throwing.
  auto start = localFromText(row.text(8));
  auto end = localFromText(row.text(9));
  if (!start || !end) return std::nullopt;
  EventFields fields;
  fields.title = row.optionalText(4);
  fields.location = row.optionalText(5);
  fields.notes = row.optionalText(6);
  fields.url = row.optionalText(7);
  fields.start = {*start, row.optionalText(10)};
  fields.end = {*end, row.optionalText(11)};
  fields.availability = static_cast<Availability>(row.integer(12));
  Timing timing = timingOf(fields);
  Event event = eventOf(fields, timing, calendar.supportsAvailability);
  event.id = row.text(0);
  event.eventId = event.id;
  event.calendarId = calendar.id;
  // A simple event has only its first occurrence, so its occurrence date is its computed start.
  event.occurrenceDate = timing.start;
  return event;
}

// An item with its parsed series and its calendar, so that an update can write back to the same
// row.
struct LoadedSeries {
  ItemRow item;
  EventSeries series;
  Calendar calendar;
};

// Answers nothing rather than throwing when the item is missing, is not an event, has lost its
// calendar, or has text that does not parse. Callers decide whether that absence is an error.
std::optional<LoadedSeries> loadSeries(sql::Database& db, const std::string& uuid) {
  auto item = loadItem(db, uuid);
  if (!item || item->kind != EntityType::event) return std::nullopt;
  auto calendar = loadCalendar(db, item->calendarId);
  if (!calendar) return std::nullopt;
  try {
    return LoadedSeries{*item, EventSeries::fromText(item->ical), *calendar};
  } catch (const StoreError&) {
    return std::nullopt;  // an item whose text no longer parses is not offered
  }
}

// Without a stamp the name means the first occurrence. A stamp that matches no occurrence of the
// series gives nothing.
std::optional<Occurrence> occurrenceNamed(const EventSeries& series, const EventName& name) {
  return name.original ? series.occurrenceAt(*name.original) : series.firstOccurrence();
}

// saveEvent runs this before opening its transaction. An end equal to the start passes; only an
// end strictly earlier is refused.
void checkEvent(const Event& event) {
  if (!event.startDate) throw StoreError("The event has no start date.");
  if (!event.endDate) throw StoreError("The event has no end date.");
  if (*event.endDate < *event.startDate)
    throw StoreError("The event's end date is before its start date.");
  for (const auto& rule : event.recurrenceRules) validateRule(rule);
  // (A year iCalendar cannot write at all is refused with the dates.)
  const int startYear = localOfInstant(*event.startDate, std::nullopt).year;
  // The year limit applies only to repeating events, and only to years that iCalendar can write.
  if (!event.recurrenceRules.empty() && startYear > kLastRepeatingYear &&
      ical::holdsYear(startYear))
    throw StoreError("A repeating event can start no later than the year " +
                     std::to_string(kLastRepeatingYear) + ".");
}

// DTSTAMP and LAST-MODIFIED get the same instant. CREATED is written only for a new component, so
// an update keeps its first value.
void stamp(icalcomponent* component, bool created) {
  Instant now = currentInstant();
  ical::setTime(component, ICAL_DTSTAMP_PROPERTY, ical::utcTime(now));
  ical::setTime(component, ICAL_LASTMODIFIED_PROPERTY, ical::utcTime(now));
  if (created) ical::setTime(component, ICAL_CREATED_PROPERTY, ical::utcTime(now));
}

// Wall-clock seconds from `from` to `to`; 0 when one is a DATE and the other not.
int64_t wallShift(const LocalTime& from, const LocalTime& to) {
  // Both sides are read as UTC so no zone rule enters. From 09:00 to 10:30 on the same day gives
  // 5400; moving to the previous day at the same time gives -86400.
  if (from.isDate != to.isDate) return 0;
  auto utc = std::optional<std::string>("UTC");
  return (msOf(instantOfLocal(to, utc)) - msOf(instantOfLocal(from, utc))) / 1000;
}

// The one new uuid serves both as the item key and as the iCalendar UID.
std::string insertNewSeries(sql::Database& db, const Event& event) {
  EventSeries series = EventSeries::empty();
  std::string uuid = makeUuid();
  ical::setText(series.master(), ICAL_UID_PROPERTY, uuid);
  writeEvent(series.master(), event);
  series.setRules(event.recurrenceRules);
  stamp(series.master(), true);
  storeEventItem(db, uuid, *event.calendarId, series);
  return uuid;
}

// Span "future events" from a later occurrence: the old series ends before
// it, a new series starts there with the event's values and takes along the
// remaining count, exclusions and overrides. Answers the new event id.
std::string splitSeries(sql::Database& db, LoadedSeries& loaded, const Occurrence& occurrence,
                        const Event& event, bool rulesChanged) {
  std::string uuid = makeUuid();
  EventSeries tail = loaded.series.continuation(uuid);
  writeEvent(tail.master(), event);
  std::vector<RecurrenceRule> rules = event.recurrenceRules;
  // A count is carried only for a count-ended first rule, and only when the rules are unchanged. A
  // count of 10 with 3 occurrences before the split leaves 7 for the tail. A result below 1 is
  // raised to 1.
  if (!rulesChanged && !rules.empty() && rules.front().end && !rules.front().end->endDate) {
    int64_t remaining =
        rules.front().end->occurrenceCount - loaded.series.countBefore(occurrence.originalInstant);
    rules.front().end->occurrenceCount = std::max<int64_t>(remaining, 1);
  }
  tail.setRules(rules);
  stamp(tail.master(), true);
  // The override of the edited occurrence is dropped because the tail's master now carries its
  // values.
  loaded.series.dropOverride(occurrence.originalInstant);
  if (!rulesChanged) {
    // The wall-clock move of this occurrence's start is handed to moveTailTo. Moving 09:00 to
    // 10:00 passes 3600. When the rules changed, nothing is moved.
    int64_t shift = wallShift(occurrence.original, storedStart(event).local);
    loaded.series.moveTailTo(tail, occurrence.originalInstant, shift);
  }
  loaded.series.endBefore(occurrence.originalInstant);
  // If nothing remains before the split point, the old item is deleted rather than stored empty.
  if (loaded.series.hasOccurrences()) {
    stamp(loaded.series.master(), false);
    storeEventItem(db, loaded.item.uuid, loaded.item.calendarId, loaded.series);
  } else {
    deleteItem(db, loaded.item.uuid);
  }
  storeEventItem(db, uuid, *event.calendarId, tail);
  return uuid;
}

// An item without a master holds moved occurrences of a series that is not
// in the store: each one changes alone, whatever the span, and cannot take
// rules of its own (they would belong to the series it came from).
std::string updateMovedOccurrence(sql::Database& db, LoadedSeries& loaded, const EventName& name,
                                  const Event& event) {
  auto occurrence = occurrenceNamed(loaded.series, name);
  if (!occurrence) throw StoreError("The occurrence of the event no longer exists.");
  if (!event.recurrenceRules.empty())
    throw StoreError(
        "This event is a moved occurrence of a repeating event that is not in the calendar "
        "store; it cannot be given a recurrence rule of its own.");
  if (*event.calendarId != loaded.item.calendarId)
    throw StoreError(
        "A single occurrence of a repeating event cannot be moved to another calendar.");
  // Only this override is rewritten, whatever the span. The item keeps its calendar because the
  // check above refuses a different one.
  writeEvent(occurrence->override, event);
  stamp(occurrence->override, false);
  storeEventItem(db, loaded.item.uuid, loaded.item.calendarId, loaded.series);
  // Answers the occurrence's stamped id, never the bare uuid.
  return loaded.item.uuid + "/" + utcStamp(occurrence->originalInstant);
}

// Saves an event that is already stored; answers the saved event's id.
std::string updateEvent(sql::Database& db, const Event& event, Span span) {
  // An empty eventId falls back to id, which names the first occurrence. The loaded item's uuid
  // must also equal event.id, or the save is refused as not found.
  auto name = parseEventId(event.eventId.empty() ? event.id : event.eventId);
  auto loaded = name ? loadSeries(db, name->uuid) : std::nullopt;
  if (!loaded || loaded->item.uuid != event.id)
    throw StoreError("The event is no longer in the calendar store.");
  // The stored calendar must be writable; saveEvent has already checked the target calendar.
  writableCalendar(db, loaded->item.calendarId, EntityType::event);
  EventSeries& series = loaded->series;
  if (!series.master()) return updateMovedOccurrence(db, *loaded, *name, event);
  // A non-repeating event is rewritten whole, whatever the span. New rules given here make it
  // repeat.
  if (!series.repeats()) {
    writeEvent(series.master(), event);
    series.setRules(event.recurrenceRules);
    stamp(series.master(), false);
    storeEventItem(db, event.id, *event.calendarId, series);
    return event.id;
  }
  auto occurrence = occurrenceNamed(series, *name);
  if (!occurrence) throw StoreError("The occurrence of the event no longer exists.");
  // A change of the rules always applies from this occurrence onward.
  bool rulesChanged = event.recurrenceRules != series.rules();
  // With span thisEvent and unchanged rules, the occurrence's override (from overrideFor) is
  // rewritten. Changed rules fall through to the future-events paths even when thisEvent was
  // asked.
  if (span == Span::thisEvent && !rulesChanged) {
    if (*event.calendarId != loaded->item.calendarId)
      throw StoreError(
          "A single occurrence of a repeating event cannot be moved to another calendar.");
    icalcomponent* override = series.overrideFor(*occurrence);
    writeEvent(override, event);
    stamp(override, false);
    storeEventItem(db, event.id, loaded->item.calendarId, series);
    return occurrence->first ? event.id : event.id + "/" + utcStamp(occurrence->originalInstant);
  }
  // From a later occurrence the series is split. From the first occurrence the master is rewritten
  // in place.
  if (!occurrence->first) return splitSeries(db, *loaded, *occurrence, event, rulesChanged);
  // The old start is read before writeEvent replaces it, so exceptions can be shifted by the
  // difference. A missing start reads as a default ZonedTime.
  auto oldStart = ical::time(series.master(), ICAL_DTSTART_PROPERTY).value_or(ical::ZonedTime{});
  series.dropOverride(occurrence->originalInstant);
  writeEvent(series.master(), event);
  series.setRules(event.recurrenceRules);
  auto newStart = ical::time(series.master(), ICAL_DTSTART_PROPERTY).value_or(ical::ZonedTime{});
  series.shiftExceptions(wallShift(oldStart.local, newStart.local));
  stamp(series.master(), false);
  storeEventItem(db, event.id, *event.calendarId, series);
  return event.id;
}

}  // namespace

// Writes the item row, replacing any row with the same uuid. The columns come from the master, or
// from the first override when there is none. simple marks rows that events() builds from columns
// without parsing ical. long_span marks rows whose first-to-last span exceeds kShortSpan.
void storeEventItem(sql::Database& db, const std::string& uuid, const std::string& calendarId,
                    const EventSeries& series) {
  auto [first, last] = series.bounds();
  bool simple = !series.repeats() && series.overrides().empty();
  // An item of moved occurrences alone is described by its first one.
  icalcomponent* main = series.master() ? series.master() : series.overrides().front();
  EventFields fields = fieldsOf(main);
  // The component's UID is stored when it has one, otherwise the item uuid.
  std::string uid = ical::text(main, ICAL_UID_PROPERTY).value_or(uuid);
  db.prepare(
        "INSERT OR REPLACE INTO items(uuid, ical_uid, calendar_id, kind, ical, first_start, "
        "last_end, simple, title, location, notes, url, start_text, end_text, start_zone, "
        "end_zone, availability, long_span) VALUES(?1, ?2, ?3, 0, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
        "?11, ?12, ?13, ?14, ?15, ?16, ?17)")
      .bind(1, uuid)
      .bind(2, uid)
      .bind(3, calendarId)
      .bind(4, series.text())
      .bind(5, first)
      .bind(6, last)
      .bind(7, int64_t{simple ? 1 : 0})
      .bind(8, fields.title)
      .bind(9, fields.location)
      .bind(10, fields.notes)
      .bind(11, fields.url)
      .bind(12, localText(fields.start.local))
      .bind(13, localText(fields.end.local))
      .bind(14, fields.start.zone)
      .bind(15, fields.end.zone)
      .bind(16, int64_t{fields.availability})
      .bind(17, int64_t{last - first > kShortSpan ? 1 : 0})
      .run();
}

// Answers the occurrences of the chosen event calendars that fall in the window, sorted. An empty
// calendarIds means every event calendar; ids that match none are ignored. A window whose end is
// not after its start answers nothing.
std::vector<Event> CalendarStore::events(Instant start, Instant end,
                                         const std::vector<std::string>& calendarIds) {
  sql::Database& db = impl_->database();
  std::vector<Event> out;
  if (end <= start) return out;
  std::map<std::string, Calendar> wanted;
  for (auto& calendar : loadCalendars(db, EntityType::event)) {
    if (calendarIds.empty() ||
        std::find(calendarIds.begin(), calendarIds.end(), calendar.id) != calendarIds.end())
      wanted.emplace(calendar.id, std::move(calendar));
  }
  if (wanted.empty()) return out;
  static constexpr const char* kColumns =
      "SELECT uuid, calendar_id, simple, ical, title, location, notes, url, start_text, "
      "end_text, start_zone, end_zone, availability FROM items ";
  ListingBudget budget;
  auto collect = [&](sql::Statement& rows) {
    while (rows.step()) {
      auto calendar = wanted.find(rows.text(1));
      if (calendar == wanted.end()) continue;
      // Simple rows are built from columns and tested against the window here. Other rows are
      // parsed, and occurrencesIn does the filtering.
      if (rows.integer(2) != 0) {
        auto event = simpleEventOf(rows, calendar->second);
        if (event && fallsInWindow(*event->startDate, *event->endDate, start, end)) {
          out.push_back(std::move(*event));
          budget.count(out.back());
        }
        continue;
      }
      std::optional<EventSeries> series;
      try {
        series.emplace(EventSeries::fromText(rows.text(3)));
      } catch (const StoreError&) {
        continue;  // an item whose text no longer parses is left out of listings
      }
      const SeriesShared shared(*series);
      const std::string uuid = rows.text(0);
      for (const auto& occurrence : series->occurrencesIn(start, end)) {
        out.push_back(eventOfOccurrence(uuid, calendar->second, shared, occurrence));
        budget.count(out.back());
      }
    }
  };
  // Short items last at most kShortSpan, so one starting earlier than start minus kShortSpan
  // cannot reach the window. That lets this query bound first_start on both sides. Long items are
  // matched by their whole bounds in the second query. Every row still passes through the window
  // test in collect.
  collect(db.prepare(std::string(kColumns) +
                     "WHERE kind = 0 AND long_span = 0 AND first_start >= ?1 AND first_start < ?2")
              .bind(1, msOf(start) - kShortSpan)
              .bind(2, msOf(end)));
  collect(db.prepare(std::string(kColumns) +
                     "WHERE kind = 0 AND long_span = 1 AND first_start < ?1 AND last_end >= ?2")
              .bind(1, msOf(end))
              .bind(2, msOf(start)));
  // Merges both queries into one order: by start, then by id, then by eventId.
  std::sort(out.begin(), out.end(), [](const Event& a, const Event& b) {
    if (*a.startDate != *b.startDate) return *a.startDate < *b.startDate;
    if (a.id != b.id) return a.id < b.id;
    return a.eventId < b.eventId;
  });
  return out;
}

// Answers nothing for an id that does not parse, a missing or unreadable item, or an occurrence
// that no longer exists.
std::optional<Event> CalendarStore::eventWithIdentifier(const std::string& eventId) {
  sql::Database& db = impl_->database();
  auto name = parseEventId(eventId);
  if (!name) return std::nullopt;
  auto loaded = loadSeries(db, name->uuid);
  if (!loaded) return std::nullopt;
  auto occurrence = occurrenceNamed(loaded->series, *name);
  if (!occurrence) return std::nullopt;
  return eventOfOccurrence(name->uuid, loaded->calendar, SeriesShared(loaded->series), *occurrence);
}

Event CalendarStore::newEvent() {
  Event event;
  // A system zone ICU cannot name (no TZ, no /etc/localtime) leaves the
  // event floating rather than carrying a zone that saving would refuse.
  event.timeZone = knownSystemTimeZone();
  return event;
}

Event CalendarStore::saveEvent(const Event& given, Span span) {
  sql::Database& db = impl_->database();
  // The given event is copied so its text can be made storable before it is checked and written.
  // The result is read back after commit, so it shows the stored form under the id the save
  // answered, such as a new uuid after a split.
  Event event = given;
  event.title = ical::storableText(event.title);
  event.location = ical::storableText(event.location);
  event.notes = ical::storableText(event.notes);
  checkEvent(event);
  writableCalendar(db, event.calendarId, EntityType::event);
  sql::Transaction transaction(db);
  std::string savedId =
      event.id.empty() ? insertNewSeries(db, event) : updateEvent(db, event, span);
  transaction.commit();
  auto saved = eventWithIdentifier(savedId);
  if (!saved) throw StoreError("The saved event could not be read back.");
  return *saved;
}

void CalendarStore::removeEvent(const Event& event, Span span) {
  sql::Database& db = impl_->database();
  sql::Transaction transaction(db);
  // Looks up the target the same way updateEvent does, but inside the transaction.
  auto name = parseEventId(event.eventId.empty() ? event.id : event.eventId);
  auto loaded = name ? loadSeries(db, name->uuid) : std::nullopt;
  if (!loaded) throw StoreError("The event is no longer in the calendar store.");
  writableCalendar(db, loaded->item.calendarId, EntityType::event);
  EventSeries& series = loaded->series;
  const std::string& uuid = loaded->item.uuid;
  if (!series.master()) {
    // A moved occurrence of a series that is not in the store goes alone.
    auto occurrence = occurrenceNamed(series, *name);
    if (!occurrence) throw StoreError("The occurrence of the event no longer exists.");
    series.dropOverride(occurrence->originalInstant);
    if (series.overrides().empty()) {
      deleteItem(db, uuid);
    } else {
      storeEventItem(db, uuid, loaded->item.calendarId, series);
    }
  } else if (!series.repeats()) {
    deleteItem(db, uuid);
  } else {
    auto occurrence = occurrenceNamed(series, *name);
    if (!occurrence) throw StoreError("The occurrence of the event no longer exists.");
    // thisEvent excludes just this occurrence. futureEvents from a later occurrence cuts the
    // series before it. futureEvents from the first occurrence is handled by emptied below.
    if (span == Span::thisEvent) {
      series.exclude(*occurrence);
    } else if (!occurrence->first) {
      series.endBefore(occurrence->originalInstant);
    }
    // The item is deleted either when the whole series was asked for or when nothing remains after
    // the cut or exclusion.
    bool emptied = (span == Span::futureEvents && occurrence->first) || !series.hasOccurrences();
    if (!emptied) {
      stamp(series.master(), false);
      storeEventItem(db, uuid, loaded->item.calendarId, series);
    } else {
      deleteItem(db, uuid);
    }
  }
  transaction.commit();
}

}  // namespace relay
