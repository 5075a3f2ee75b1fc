// Administration for relay-store: sources and calendars, defaults, and
// iCalendar import and export.
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <charconv>

#include "event_codec.hpp"
#include "ical.hpp"
#include "interchange_zones.hpp"
#include "local_time.hpp"
#include "recurrence_codec.hpp"
#include "relay/text.hpp"
#include "reminder_codec.hpp"
#include "store_impl.hpp"
#include "uuid.hpp"

namespace relay {
namespace {

constexpr icalproperty_kind kTimeProperties[] = {ICAL_DTSTART_PROPERTY, ICAL_DTEND_PROPERTY,
                                                 ICAL_DUE_PROPERTY,     ICAL_RECURRENCEID_PROPERTY,
                                                 ICAL_EXDATE_PROPERTY,  ICAL_RDATE_PROPERTY};

// Answers the id of the source with this title, taking the oldest row by rowid when titles repeat,
// or inserts a new one under a fresh uuid. Lookup and insert only stay together when the caller
// holds a transaction, as addCalendar does.
std::string sourceIdFor(sql::Database& db, const std::string& title) {
  auto& rows = db.prepare("SELECT id FROM sources WHERE title = ?1 ORDER BY rowid LIMIT 1");
  rows.bind(1, title);
  // `one` resets the cached SELECT when it returns, so the INSERT below does not run while that
  // statement is still mid-step.
  if (auto id = rows.one([](const sql::Statement& row) { return row.text(0); })) return *id;
  std::string id = makeUuid();
  db.prepare("INSERT INTO sources(id, title) VALUES(?1, ?2)").bind(1, id).bind(2, title).run();
  return id;
}

// With an id, stores it as the default for `type`; without one, deletes that type's row, so the
// type has no default. The entity type is bound as its integer value.
void writeDefault(sql::Database& db, EntityType type, const std::optional<std::string>& id) {
  if (id) {
    db.prepare("INSERT OR REPLACE INTO defaults(entity_type, calendar_id) VALUES(?1, ?2)")
        .bind(1, int64_t{static_cast<int>(type)})
        .bind(2, *id)
        .run();
  } else {
    db.prepare("DELETE FROM defaults WHERE entity_type = ?1")
        .bind(1, int64_t{static_cast<int>(type)})
        .run();
  }
}

// An empty UID counts as missing. The fresh uuid is written into the component itself, so later
// grouping, matching against stored items and the stored text all see the same UID.
std::string uidOf(icalcomponent* component) {
  auto uid = ical::text(component, ICAL_UID_PROPERTY);
  if (uid && !uid->empty()) return *uid;
  std::string fresh = makeUuid();
  ical::setText(component, ICAL_UID_PROPERTY, fresh);
  return fresh;
}

// A named calendar is checked with writableCalendar. Without one, the default for `type` is used,
// and a missing default throws a message that names the kind. Only the id is kept.
std::string targetCalendar(sql::Database& db, const std::optional<std::string>& given,
                           EntityType type) {
  if (given) return writableCalendar(db, given, type).id;
  auto id = defaultCalendarId(db, type);
  if (!id)
    throw StoreError(type == EntityType::event
                         ? "There is no default calendar for events; name one to import into."
                         : "There is no default reminder list; name one to import into.");
  return writableCalendar(db, id, type).id;
}

// Adds the TZID of every date and time property of `component`.
void collectZones(icalcomponent* component, std::set<std::string>& zones) {
  for (icalproperty_kind kind : kTimeProperties) {
    for (icalproperty* property : ical::properties(component, kind)) {
      if (icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER))
        if (const char* name = icalparameter_get_tzid(tzid)) zones.insert(name);
    }
  }
}

// The time `value` of zone `from` as a UTC time; DATEs and null times as they are.
icaltimetype inUtc(icaltimetype value, icaltimezone* from) {
  // DATE values have no time of day, so they and null times are returned unchanged. With `from`
  // null or already UTC, no shift is made and only the zone is set.
  if (icaltime_is_null_time(value) || value.is_date) return value;
  icaltimezone* utc = icaltimezone_get_utc_timezone();
  if (from && from != utc) icaltimezone_convert_time(&value, from, utc);
  value.zone = utc;
  return value;
}

// Rewrites the value of `property` (a date, date-time or period of zone
// `from`) to UTC and removes its TZID.
void convertToUtc(icalproperty* property, icaltimezone* from) {
  // Handles three value shapes: a DATE-TIME-or-PERIOD value (as in RDATE), which holds either a
  // period or a single time, a PERIOD, and a plain date or date-time. Each is rebuilt as a new
  // value. For example, 09:00 in a zone two hours ahead of UTC becomes 07:00 UTC.
  icalvalue* value = icalproperty_get_value(property);
  if (value && icalvalue_isa(value) == ICAL_DATETIMEPERIOD_VALUE) {
    icaldatetimeperiodtype both = icalvalue_get_datetimeperiod(value);
    if (!icalperiodtype_is_null_period(both.period)) {
      both.period.start = inUtc(both.period.start, from);
      both.period.end = inUtc(both.period.end, from);
    } else {
      both.time = inUtc(both.time, from);
    }
    icalproperty_set_value(property, icalvalue_new_datetimeperiod(both));
  } else if (value && icalvalue_isa(value) == ICAL_PERIOD_VALUE) {
    icalperiodtype period = icalvalue_get_period(value);
    period.start = inUtc(period.start, from);
    period.end = inUtc(period.end, from);
    icalproperty_set_value(property, icalvalue_new_period(period));
  } else if (value) {
    icaltimetype time = icalvalue_get_datetimedate(value);
    // DATE values keep their value, but still lose their TZID below.
    if (!icaltime_is_null_time(time) && !time.is_date)
      icalproperty_set_value(property, icalvalue_new_datetimedate(inUtc(time, from)));
  }
  // The TZID goes in every case, since the value is now either UTC or a date.
  icalproperty_remove_parameter_by_kind(property, ICAL_TZID_PARAMETER);
}

// What import does with the zones of one file: each TZID (of one VCALENDAR)
// is looked up once, over the years of the file's items.
class ZoneRewriter {
 public:
  // The year range is handed to tzNameFor for each TZID not yet cached.
  ZoneRewriter(int fromYear, int toYear) : fromYear_(fromYear), toYear_(toYear) {}

  // Rewrites every TZID of `component` to a tz database name. A zone that
  // has none is converted to UTC through the file's VTIMEZONE, or read as
  // floating time when the file does not define it; `tell` says so.
  void rewrite(icalcomponent* calendar, icalcomponent* component,
               const std::function<void(const std::string&)>& tell) {
    // Each unknown TZID is reported once per call, which is once per component, however many of
    // its properties use it.
    std::set<std::string> told;
    for (icalproperty_kind kind : kTimeProperties) {
      for (icalproperty* property : ical::properties(component, kind)) {
        icalparameter* parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
        if (!parameter) continue;
        const char* raw = icalparameter_get_tzid(parameter);
        std::string tzid = raw ? raw : "";
        auto name = nameOf(calendar, tzid);
        // A TZID that maps to UTC is written as a UTC time with no TZID. Passing no zone only
        // stamps UTC and does not shift the time.
        if (name && *name == "UTC") {
          convertToUtc(property, nullptr);
        } else if (name) {
          icalparameter_set_tzid(parameter, name->c_str());
        } else if (icaltimezone* zone =
                       calendar ? icalcomponent_get_timezone(calendar, tzid.c_str()) : nullptr) {
          // `insert(...).second` is true only for the first property that uses this TZID.
          if (told.insert(tzid).second)
            tell("the time zone \"" + tzid +
                 "\" has the transitions of no tz database zone; its times are converted to "
                 "UTC");
          convertToUtc(property, zone);
        } else {
          if (told.insert(tzid).second)
            tell("the time zone \"" + tzid +
                 "\" is neither defined in the file nor known; its times are read as floating "
                 "time");
          // With no definition to convert through, only the TZID is dropped, so the same clock
          // time is read as floating.
          icalproperty_remove_parameter_by_kind(property, ICAL_TZID_PARAMETER);
        }
      }
    }
  }

 private:
  // The cache key pairs the VCALENDAR with the TZID, because the VCALENDARs of one XROOT may
  // define the same TZID differently. An absent answer is cached as well, so a failed lookup is
  // not repeated.
  std::optional<std::string> nameOf(icalcomponent* calendar, const std::string& tzid) {
    auto key = std::make_pair(calendar, tzid);
    auto found = names_.find(key);
    if (found == names_.end())
      found = names_.emplace(key, tzNameFor(calendar, tzid, fromYear_, toYear_)).first;
    return found->second;
  }

  int fromYear_, toYear_;
  std::map<std::pair<icalcomponent*, std::string>, std::optional<std::string>> names_;
};

// The years of the starts of `items` (DTSTART, else DUE), widened to the
// current year for repeating ones.
std::pair<int, int> yearsOf(const std::vector<icalcomponent*>& items) {
  // The current year, taken in UTC, widens the range of repeating items and is the whole range
  // when no item has a usable start.
  const int now = localOfInstant(currentInstant(), std::string("UTC")).year;
  int from = 0, to = 0;
  for (icalcomponent* item : items) {
    auto start = ical::time(item, ICAL_DTSTART_PROPERTY);
    if (!start) start = ical::time(item, ICAL_DUE_PROPERTY);
    // Items with no DTSTART or DUE, or with a year that holdsYear rejects, add nothing to the
    // range.
    if (!start || !ical::holdsYear(start->local.year)) continue;
    int year = start->local.year;
    // A repeating item still occurs now, so its end year is at least the current year, while its
    // start year stays as it is. With current year N, a repeating item from N-3 and a single item
    // from N-1 give {N-3, N}.
    if (icalcomponent_get_first_property(item, ICAL_RRULE_PROPERTY)) year = std::max(year, now);
    from = from == 0 ? start->local.year : std::min(from, start->local.year);
    to = std::max(to, year);
  }
  // `from` stays 0 only when no item contributed, so 0 works as the "none" marker.
  if (from == 0) return {now, now};
  return {from, to};
}

// The uuid of the item with iCalendar UID `uid` in the calendar, when there
// is one; further items of that UID (left by earlier imports) are removed.
std::optional<std::string> itemWithUid(sql::Database& db, const std::string& calendarId,
                                       const std::string& uid) {
  // Ordering by rowid makes the oldest row the one that is kept and returned.
  auto& rows =
      db.prepare("SELECT uuid FROM items WHERE calendar_id = ?1 AND ical_uid = ?2 ORDER BY rowid");
  rows.bind(1, calendarId).bind(2, uid);
  std::vector<std::string> found;
  while (rows.step()) found.push_back(rows.text(0));
  // The reset ends the read before deleteItem writes to the same table.
  rows.reset();
  // Starts at 1, so only the later duplicates are deleted.
  for (size_t i = 1; i < found.size(); ++i) deleteItem(db, found[i]);
  if (found.empty()) return std::nullopt;
  return found.front();
}

// Files from elsewhere may hold bytes that are not UTF-8. Stored as they
// are, one such title would make every later answer that lists the item
// unwritable; each invalid sequence becomes U+FFFD instead, so the rest of the
// text is kept and the item stays listable.
std::string validUtf8(const std::string& text) {
  // Converting to ICU's UTF-16 and back replaces each invalid sequence. Valid input comes back
  // byte for byte equal, which lets importCalendarText compare the two to decide whether to add
  // its note.
  std::string out;
  icu::UnicodeString::fromUTF8(text).toUTF8String(out);
  return out;
}

}  // namespace

// Accepts '#' followed by 6 or 8 hex digits, "gray:" followed by a level and an optional alpha,
// each between 0 and 1, or "pattern:" followed by a non-empty UTF-8 name. For example,
// "gray:0.5,1" passes, while "gray:1.5" and "#12345" fail.
bool isColourText(std::string_view text) {
  auto hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  auto unit = [](std::string_view number) {
    double value = -1;
    // The number must use up the whole text. `value` starts at -1, so a failed parse also fails
    // the range check, and an empty part such as "gray:" or "gray:0.5," is rejected.
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    return error == std::errc() && end == number.data() + number.size() && value >= 0 && value <= 1;
  };
  if (text.starts_with('#'))
    return (text.size() == 7 || text.size() == 9) && std::all_of(text.begin() + 1, text.end(), hex);
  if (text.starts_with("gray:")) {
    text.remove_prefix(5);
    size_t comma = text.find(',');
    // Without a comma, substr(0, npos) is the whole rest of the text. A second comma leaves text
    // the alpha parse cannot consume, so it is rejected.
    return unit(text.substr(0, comma)) &&
           (comma == std::string_view::npos || unit(text.substr(comma + 1)));
  }
  if (text.starts_with("pattern:")) return text.size() > 8 && isValidUtf8(text);
  return false;
}

bool isValidUtf8(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // This is a measuring call with no output buffer. For valid non-empty text it sets
  // U_BUFFER_OVERFLOW_ERROR, which is why only the two invalid-character codes count as failure,
  // not every non-success status.
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  return status != U_INVALID_CHAR_FOUND && status != U_ILLEGAL_CHAR_FOUND;
}

// Lists the sources in the order they were inserted.
std::vector<Source> CalendarStore::sources() {
  sql::Database& db = impl_->database();
  std::vector<Source> out;
  auto& rows = db.prepare("SELECT id, title FROM sources ORDER BY rowid");
  while (rows.step()) out.push_back({rows.text(0), rows.text(1)});
  return out;
}

// All input is checked before the transaction starts, so bad input never takes the write lock.
// Inside the transaction, a source created here is rolled back together with the calendar if a
// later step throws.
std::string CalendarStore::addCalendar(const NewCalendar& calendar) {
  sql::Database& db = impl_->database();
  if (calendar.title.empty()) throw StoreError("A calendar needs a title.");
  if (!isValidUtf8(calendar.title)) throw StoreError("A calendar title must be UTF-8 text.");
  if (calendar.color && !isColourText(*calendar.color))
    throw StoreError("\"" + *calendar.color +
                     "\" is not a colour: give #RRGGBB, #RRGGBBAA, gray:LEVEL[,ALPHA] or "
                     "pattern:NAME.");
  sql::Transaction transaction(db);
  std::optional<std::string> source;
  // noSource leaves source_id NULL. Otherwise the named source, or "Local", is found or created.
  if (!calendar.noSource) source = sourceIdFor(db, calendar.sourceTitle.value_or("Local"));
  std::string id = makeUuid();
  // allows_modifications stores the opposite of readOnly, and both flags are stored as 0 or 1.
  db.prepare(
        "INSERT INTO calendars(id, title, entity_type, color, source_id, allows_modifications, "
        "supports_availability) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)")
      .bind(1, id)
      .bind(2, calendar.title)
      .bind(3, int64_t{static_cast<int>(calendar.type)})
      .bind(4, calendar.color)
      .bind(5, source)
      .bind(6, int64_t{calendar.readOnly ? 0 : 1})
      .bind(7, int64_t{calendar.supportsAvailability ? 1 : 0})
      .run();
  if (calendar.makeDefault) writeDefault(db, calendar.type, id);
  transaction.commit();
  return id;
}

// An absent calendarId clears the default for `type`. A given one must exist and hold items of the
// same type.
void CalendarStore::setDefaultCalendar(EntityType type,
                                       const std::optional<std::string>& calendarId) {
  sql::Database& db = impl_->database();
  sql::Transaction transaction(db);
  if (calendarId) {
    auto calendar = loadCalendar(db, *calendarId);
    if (!calendar)
      throw StoreError("There is no calendar with the identifier " + *calendarId + ".");
    if (calendar->type != type)
      throw StoreError("The calendar \"" + calendar->title + "\" holds the other kind of items.");
  }
  writeDefault(db, type, calendarId);
  transaction.commit();
}

// Deletes the items, any default that points at the calendar, and then the calendar, all inside
// one transaction. An unknown id throws before any deletion.
void CalendarStore::removeCalendar(const std::string& calendarId) {
  sql::Database& db = impl_->database();
  sql::Transaction transaction(db);
  if (!loadCalendar(db, calendarId))
    throw StoreError("There is no calendar with the identifier " + calendarId + ".");
  db.prepare("DELETE FROM items WHERE calendar_id = ?1").bind(1, calendarId).run();
  db.prepare("DELETE FROM defaults WHERE calendar_id = ?1").bind(1, calendarId).run();
  db.prepare("DELETE FROM calendars WHERE id = ?1").bind(1, calendarId).run();
  transaction.commit();
}

namespace {

// One item of a file: the components of one UID, with the VCALENDAR that
// holds each (for its VTIMEZONEs).
struct FileItem {
  // The UID shared by every part, either read from the file or generated by uidOf.
  std::string uid;
  // The calendar is null when the file's root was a bare VEVENT or VTODO.
  std::vector<std::pair<icalcomponent*, icalcomponent*>> parts;  // component, its calendar
};

// Groups `components` by UID in file order; components without a UID get one
// each.
std::vector<FileItem> itemsByUid(
    const std::vector<std::pair<icalcomponent*, icalcomponent*>>& components) {
  // `at` maps each UID to its index in `items`, so groups keep the order in which their UID first
  // appears. For components A (UID x), B (no UID) and C (UID x), the result is [x: {A, C}, fresh:
  // {B}].
  std::vector<FileItem> items;
  std::map<std::string, size_t> at;
  for (const auto& part : components) {
    std::string uid = uidOf(part.first);
    auto [found, added] = at.emplace(uid, items.size());
    if (added) items.push_back({uid, {}});
    items[found->second].parts.push_back(part);
  }
  return items;
}

// The changes every imported component gets, told through `tell`: parse
// errors, a URL that is not a URI reference, DURATION beside DTEND, zones;
// a missing DTSTAMP is added.
void cleanComponent(icalcomponent* component, icalcomponent* calendar, ZoneRewriter& zones,
                    const std::function<void(const std::string&)>& tell) {
  ical::removeParseErrors(component, tell);
  for (icalproperty* url : ical::properties(component, ICAL_URL_PROPERTY)) {
    std::string value = ical::text(component, ICAL_URL_PROPERTY).value_or("");
    if (absoluteUrlString(value)) continue;
    if (!value.empty()) tell("the URL \"" + value + "\" is not a URI reference; left out");
    // Detaching the property does not free it, so it is freed here.
    icalcomponent_remove_property(component, url);
    icalproperty_free(url);
  }
  // When both are present, DTEND is the one kept.
  if (icalcomponent_get_first_property(component, ICAL_DTEND_PROPERTY) &&
      icalcomponent_get_first_property(component, ICAL_DURATION_PROPERTY)) {
    tell("it has both DTEND and DURATION; DTEND is kept");
    ical::removeAll(component, ICAL_DURATION_PROPERTY);
  }
  // Zones are rewritten after parse errors are removed, and before DTSTAMP is added, which is UTC
  // and carries no TZID.
  zones.rewrite(calendar, component, tell);
  // A missing DTSTAMP is set to the current instant in UTC.
  if (!icalcomponent_get_first_property(component, ICAL_DTSTAMP_PROPERTY))
    ical::setTime(component, ICAL_DTSTAMP_PROPERTY, ical::utcTime(currentInstant()));
}

// Throws the StoreError that a save of this event component would.
void checkImportedEvent(icalcomponent* event) {
  // Running these checks before anything is written lets `store` refuse just this item and carry
  // on with the rest.
  if (!ical::time(event, ICAL_DTSTART_PROPERTY))
    throw StoreError("The event has no start date (DTSTART).");
  EventFields fields = fieldsOf(event);
  Timing timing = timingOf(fields);
  if (timing.end < timing.start) throw StoreError("The event's end date is before its start date.");
  for (icalproperty* rule : ical::properties(event, ICAL_RRULE_PROPERTY))
    validateRule(ruleOf(rule, fields.start));
}

// Throws the StoreError that a save of this reminder would.
void checkImportedReminder(icalcomponent* todo) {
  Reminder reminder = reminderOf(todo);
  if (!reminder.recurrenceRules.empty() && !reminder.dueDateComponents)
    throw StoreError("A repeating reminder needs a due date.");
  for (const auto& rule : reminder.recurrenceRules) validateRule(rule);
  // normalizedDue is called only for the error it may throw; its result is discarded.
  if (reminder.dueDateComponents) normalizedDue(*reminder.dueDateComponents);
}

std::string calendarKindText(EntityType type) {
  return type == EntityType::event ? "an event calendar" : "a reminder list";
}

}  // namespace

// First replaces invalid UTF-8 and parses the text, then collects each VEVENT and VTODO with its
// VCALENDAR and reports calendar-level problems. Inside one write transaction it then checks the
// target kind, cleans, validates and saves each UID group, and commits only if at least one item
// was imported or nothing was refused.
ImportReport CalendarStore::importCalendarText(const std::string& text,
                                               const std::optional<std::string>& calendarId) {
  sql::Database& db = impl_->database();
  ImportReport report;
  const std::string valid = validUtf8(text);
  ical::ComponentPtr root = ical::parse(valid, &report.notes);
  // Added after parsing, so this note follows any notes the parser wrote.
  if (valid != text) report.notes.push_back("bytes that are not UTF-8 were replaced by U+FFFD");
  icalcomponent_kind rootKind = icalcomponent_isa(root.get());
  // Besides a VCALENDAR, this accepts a root holding several VCALENDARs and a bare VEVENT or
  // VTODO.
  if (rootKind != ICAL_VCALENDAR_COMPONENT && rootKind != ICAL_XROOT_COMPONENT &&
      rootKind != ICAL_VEVENT_COMPONENT && rootKind != ICAL_VTODO_COMPONENT)
    throw StoreError(
        "The text is not an iCalendar calendar: it does not begin with "
        "BEGIN:VCALENDAR.");

  std::vector<std::pair<icalcomponent*, icalcomponent*>> events, todos;
  auto tellCalendar = [&](const std::string& note) {
    report.notes.push_back("in the calendar: " + note);
  };
  auto gather = [&](icalcomponent* calendar) {
    for (icalcomponent* event : ical::children(calendar, ICAL_VEVENT_COMPONENT))
      events.emplace_back(event, calendar);
    for (icalcomponent* todo : ical::children(calendar, ICAL_VTODO_COMPONENT))
      todos.emplace_back(todo, calendar);
  };
  if (rootKind == ICAL_VEVENT_COMPONENT) {
    // Without a VCALENDAR there are no VTIMEZONEs, so a TZID can only be mapped to a name or read
    // as floating time.
    events.emplace_back(root.get(), nullptr);
  } else if (rootKind == ICAL_VTODO_COMPONENT) {
    todos.emplace_back(root.get(), nullptr);
  } else if (rootKind == ICAL_XROOT_COMPONENT) {
    for (icalcomponent* calendar : ical::children(root.get(), ICAL_VCALENDAR_COMPONENT))
      gather(calendar);
  } else {
    gather(root.get());
  }
  // What could not be read outside the items (in the VCALENDAR itself).
  if (rootKind == ICAL_VCALENDAR_COMPONENT || rootKind == ICAL_XROOT_COMPONENT) {
    std::vector<icalcomponent*> calendars{root.get()};
    if (rootKind == ICAL_XROOT_COMPONENT)
      calendars = ical::children(root.get(), ICAL_VCALENDAR_COMPONENT);
    for (icalcomponent* calendar : calendars) {
      // The calendar's own error properties are moved into this throwaway VCALENDAR, so
      // removeParseErrors reports only them and not the errors inside items, which cleanComponent
      // reports per UID. The holder frees them at the end of each pass.
      ical::ComponentPtr holder(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
      for (icalproperty* error : ical::properties(calendar, ICAL_XLICERROR_PROPERTY)) {
        icalcomponent_remove_property(calendar, error);
        icalcomponent_add_property(holder.get(), error);
      }
      ical::removeParseErrors(holder.get(), tellCalendar);
      dropUnusableZones(calendar, tellCalendar);
    }
  }

  // Started after parsing and the calendar-level cleanup, so none of that work holds the write
  // lock.
  sql::Transaction transaction(db);
  if (calendarId) {
    auto calendar = loadCalendar(db, *calendarId);
    if (!calendar)
      throw StoreError("There is no calendar with the identifier " + *calendarId + ".");
    // A named calendar takes only one kind of item, so a file with the other kind is refused
    // whole. Without a name, each kind goes to its own default.
    bool wrong = calendar->type == EntityType::event ? !todos.empty() : !events.empty();
    if (wrong)
      throw WrongEntityTypeError(
          "the calendar \"" + calendar->title + "\" is " + calendarKindText(calendar->type) +
          "; the file holds " +
          (calendar->type == EntityType::event ? "reminders (VTODO)" : "events (VEVENT)") +
          ", which cannot go into it");
  }

  std::vector<icalcomponent*> all;
  for (const auto& part : events) all.push_back(part.first);
  for (const auto& part : todos) all.push_back(part.first);
  // One year range covers every item in the file, so each TZID is looked up once for the whole
  // file.
  auto [fromYear, toYear] = yearsOf(all);
  ZoneRewriter zones(fromYear, toYear);

  // Notes for one UID group are collected while cleaning. If the group is saved, they go to
  // `notes` with a UID prefix. If a StoreError is thrown, they are appended to its line in
  // `refused`, and the import moves on to the next group.
  auto store =
      [&](const FileItem& item, EntityType type, const std::string& target,
          const std::function<void(const std::string& uuid, std::vector<icalcomponent*> parts)>&
              save) {
        std::vector<std::string> notes;
        auto tell = [&](const std::string& note) { notes.push_back(note); };
        std::vector<icalcomponent*> parts;
        for (const auto& [component, calendar] : item.parts) {
          cleanComponent(component, calendar, zones, tell);
          parts.push_back(component);
        }
        try {
          if (type == EntityType::event) {
            for (icalcomponent* part : parts) checkImportedEvent(part);
          } else {
            for (icalcomponent* part : parts) checkImportedReminder(part);
          }
          // Reusing the uuid of an item with this UID in the target calendar makes a second import
          // replace that item instead of adding a copy.
          std::string uuid = itemWithUid(db, target, item.uid).value_or(makeUuid());
          save(uuid, parts);
          report.ids.push_back(uuid);
          for (const auto& note : notes) report.notes.push_back("UID " + item.uid + ": " + note);
        } catch (const StoreError& error) {
          std::string line = "UID " + item.uid + ": not imported: " + error.what();
          for (const auto& note : notes) line += " (" + note + ")";
          report.refused.push_back(line);
        }
      };

  if (!events.empty()) {
    // This runs outside `store`, so a missing or unwritable target calendar aborts the whole
    // import instead of refusing one item.
    std::string target = targetCalendar(db, calendarId, EntityType::event);
    for (const FileItem& item : itemsByUid(events)) {
      store(item, EntityType::event, target, [&](const std::string& uuid, auto parts) {
        // The master and override components of one UID are cloned into a new VCALENDAR, because
        // the parsed tree keeps ownership of the originals.
        ical::ComponentPtr calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
        for (icalcomponent* part : parts)
          icalcomponent_add_component(calendar.get(), icalcomponent_new_clone(part));
        EventSeries series(std::move(calendar));
        storeEventItem(db, uuid, target, series);
      });
    }
  }
  if (!todos.empty()) {
    std::string target = targetCalendar(db, calendarId, EntityType::reminder);
    for (const FileItem& item : itemsByUid(todos)) {
      store(item, EntityType::reminder, target, [&](const std::string& uuid, auto parts) {
        // A reminder is one VTODO: of several with one UID, the one without
        // RECURRENCE-ID (else the last) is kept.
        icalcomponent* todo = parts.back();
        // The last part without RECURRENCE-ID wins. For [override, master, override] this is the
        // master; when every part has a RECURRENCE-ID, the last part is kept.
        for (icalcomponent* part : parts)
          if (!icalcomponent_get_first_property(part, ICAL_RECURRENCEID_PROPERTY)) todo = part;
        if (parts.size() > 1)
          report.notes.push_back("UID " + item.uid + ": " + std::to_string(parts.size()) +
                                 " VTODOs share this UID; one reminder holds only one, the "
                                 "others are left out");
        // A missing CREATED is set to the current instant in UTC.
        if (!icalcomponent_get_first_property(todo, ICAL_CREATED_PROPERTY))
          ical::setTime(todo, ICAL_CREATED_PROPERTY, ical::utcTime(currentInstant()));
        storeReminderItem(db, uuid, target, todo);
      });
    }
  }
  // Importing nothing while refusing at least one item throws, and the destructor rolls everything
  // back. A file with no items commits an empty report.
  if (report.ids.empty() && !report.refused.empty()) {
    std::string why;
    for (const auto& line : report.refused) why += "\n" + line;
    throw StoreError("No item of the iCalendar text can be imported:" + why);
  }
  transaction.commit();
  return report;
}

std::vector<std::string> CalendarStore::importICalendar(
    const std::string& text, const std::optional<std::string>& calendarId) {
  // Keeps only the uuids; notes and refusals are dropped.
  return importCalendarText(text, calendarId).ids;
}

// Writes every stored item, or those of one calendar, in rowid order into one VCALENDAR. It adds
// PRODID and VERSION and puts a VTIMEZONE before the items for each TZID they use.
std::string CalendarStore::exportICalendar(const std::optional<std::string>& calendarId) {
  sql::Database& db = impl_->database();
  if (calendarId && !loadCalendar(db, *calendarId))
    throw StoreError("There is no calendar with the identifier " + *calendarId + ".");
  ical::ComponentPtr out(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  icalcomponent_add_property(out.get(), icalproperty_new_prodid("-//relay//relay-store//EN"));
  icalcomponent_add_property(out.get(), icalproperty_new_version("2.0"));
  // These are two different cached statements, and only the filtered one takes a parameter.
  auto& rows = calendarId
                   ? db.prepare("SELECT ical FROM items WHERE calendar_id = ?1 ORDER BY rowid")
                   : db.prepare("SELECT ical FROM items ORDER BY rowid");
  if (calendarId) rows.bind(1, *calendarId);
  std::set<std::string> zones;
  // Owned until they join `out` at the end: the VTIMEZONEs go first, and
  // anything below may throw.
  std::vector<ical::ComponentPtr> items;
  while (rows.step()) {
    // Each stored row is parsed by itself, and its VEVENTs are copied before its VTODOs.
    ical::ComponentPtr stored = ical::parse(rows.text(0));
    for (auto kind : {ICAL_VEVENT_COMPONENT, ICAL_VTODO_COMPONENT}) {
      for (icalcomponent* item : ical::children(stored.get(), kind)) {
        items.emplace_back(icalcomponent_new_clone(item));
        icalcomponent* copy = items.back().get();
        // What iCalendar requires, for items stored before import saw to it.
        ical::removeParseErrors(copy, nullptr);
        if (icalcomponent_get_first_property(copy, ICAL_DTEND_PROPERTY))
          ical::removeAll(copy, ICAL_DURATION_PROPERTY);
        // DTSTAMP must be in UTC, so LAST-MODIFIED or else CREATED is used only when it is in UTC;
        // otherwise the current instant is used.
        if (!icalcomponent_get_first_property(copy, ICAL_DTSTAMP_PROPERTY)) {
          auto stamp = ical::time(copy, ICAL_LASTMODIFIED_PROPERTY);
          if (!stamp) stamp = ical::time(copy, ICAL_CREATED_PROPERTY);
          ical::setTime(copy, ICAL_DTSTAMP_PROPERTY,
                        stamp && stamp->zone == "UTC" ? *stamp : ical::utcTime(currentInstant()));
        }
        collectZones(copy, zones);
      }
    }
  }
  // `zones` is a set, so each TZID gets at most one VTIMEZONE, in sorted order. When
  // newZoneDefinition returns null, no definition is added for that name.
  for (const auto& name : zones) {
    if (icalcomponent* definition = newZoneDefinition(name))
      icalcomponent_add_component(out.get(), definition);
  }
  // release() hands each item over to `out`, which frees it from then on.
  for (auto& item : items) icalcomponent_add_component(out.get(), item.release());
  return ical::textOf(out.get());
}

}  // namespace relay
