// Administration for relay-store: sources and calendars, defaults, and
// iCalendar import and export.
#include <map>
#include <set>

#include <unicode/unistr.h>

#include "ical_text.hpp"
#include "local_time.hpp"
#include "store_impl.hpp"
#include "uuid.hpp"

namespace relay {
namespace {

constexpr icalproperty_kind kTimeProperties[] = {ICAL_DTSTART_PROPERTY, ICAL_DTEND_PROPERTY,
                                                 ICAL_DUE_PROPERTY,     ICAL_RECURRENCEID_PROPERTY,
                                                 ICAL_EXDATE_PROPERTY,  ICAL_RDATE_PROPERTY};

std::string sourceIdFor(sql::Database& db, const std::string& title) {
  auto& rows = db.prepare("SELECT id FROM sources WHERE title = ?1 ORDER BY rowid LIMIT 1");
  rows.bind(1, title);
  if (rows.step()) {
    std::string id = rows.text(0);
    rows.reset();
    return id;
  }
  std::string id = makeUuid();
  db.prepare("INSERT INTO sources(id, title) VALUES(?1, ?2)").bind(1, id).bind(2, title).run();
  return id;
}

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

// The tz database name a TZID stands for: the name itself, a known name at
// its end ("/mozilla.org/20050126_1/Europe/Berlin"), or the location its
// VTIMEZONE names.
std::optional<std::string> zoneNameOf(icalcomponent* root, const std::string& tzid) {
  if (tzid == "UTC" || isKnownZone(tzid)) return tzid;
  for (size_t slash = tzid.find('/'); slash != std::string::npos;
       slash = tzid.find('/', slash + 1)) {
    std::string tail = tzid.substr(slash + 1);
    if (isKnownZone(tail)) return tail;
  }
  for (icalcomponent* zone : ical::children(root, ICAL_VTIMEZONE_COMPONENT)) {
    if (ical::text(zone, ICAL_TZID_PROPERTY) != tzid) continue;
    auto location = ical::xText(zone, "X-LIC-LOCATION");
    if (location && isKnownZone(*location)) return location;
  }
  return std::nullopt;
}

// Rewrites every TZID of `component` to a tz database name. A zone with no
// such name is converted to UTC through the file's VTIMEZONE, or read as
// floating time when the file does not define it.
void normalizeZones(icalcomponent* root, icalcomponent* component) {
  for (icalproperty_kind kind : kTimeProperties) {
    for (icalproperty* property : ical::properties(component, kind)) {
      icalparameter* parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
      if (!parameter) continue;
      const char* raw = icalparameter_get_tzid(parameter);
      std::string tzid = raw ? raw : "";
      if (auto name = zoneNameOf(root, tzid)) {
        icalparameter_set_tzid(parameter, name->c_str());
        continue;
      }
      icaltimetype value = icalvalue_get_datetimedate(icalproperty_get_value(property));
      if (icaltimezone* zone = icalcomponent_get_timezone(root, tzid.c_str());
          zone && !value.is_date) {
        icaltimezone_convert_time(&value, zone, icaltimezone_get_utc_timezone());
        value.zone = icaltimezone_get_utc_timezone();
        icalproperty_set_value(property, icalvalue_new_datetimedate(value));
      }
      icalproperty_remove_parameter_by_kind(property, ICAL_TZID_PARAMETER);
    }
  }
}

std::string uidOf(icalcomponent* component) {
  auto uid = ical::text(component, ICAL_UID_PROPERTY);
  if (uid && !uid->empty()) return *uid;
  std::string fresh = makeUuid();
  ical::setText(component, ICAL_UID_PROPERTY, fresh);
  return fresh;
}

std::string targetCalendar(sql::Database& db, const std::optional<std::string>& given,
                           EntityType type) {
  if (given) {
    auto calendar = loadCalendar(db, *given);
    if (!calendar) throw StoreError("There is no calendar with the identifier " + *given + ".");
    if (calendar->type == type) return writableCalendar(db, given, type).id;
  }
  auto id = defaultCalendarId(db, type);
  if (!id)
    throw StoreError(type == EntityType::event
                         ? "There is no default calendar for events; name one to import into."
                         : "There is no default reminder list; name one to import into.");
  return writableCalendar(db, id, type).id;
}

// Adds the VTIMEZONE of every zone used by `component` that libical knows.
void collectZones(icalcomponent* component, std::set<std::string>& zones) {
  for (icalproperty_kind kind : kTimeProperties) {
    for (icalproperty* property : ical::properties(component, kind)) {
      if (icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER))
        if (const char* name = icalparameter_get_tzid(tzid)) zones.insert(name);
    }
  }
}

// Files from elsewhere may hold bytes that are not UTF-8. Stored as they
// are, one such title would make every later answer that lists the item
// unwritable; each invalid sequence becomes U+FFFD instead, so the rest of the
// text is kept and the item stays listable.
std::string validUtf8(const std::string& text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toUTF8String(out);
  return out;
}

}  // namespace

std::vector<Source> CalendarStore::sources() {
  sql::Database& db = impl_->database();
  std::vector<Source> out;
  auto& rows = db.prepare("SELECT id, title FROM sources ORDER BY rowid");
  while (rows.step()) out.push_back({rows.text(0), rows.text(1)});
  return out;
}

std::string CalendarStore::addCalendar(const NewCalendar& calendar) {
  sql::Database& db = impl_->database();
  if (calendar.title.empty()) throw StoreError("A calendar needs a title.");
  sql::Transaction transaction(db);
  std::optional<std::string> source;
  if (!calendar.noSource) source = sourceIdFor(db, calendar.sourceTitle.value_or("Local"));
  std::string id = makeUuid();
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

std::vector<std::string> CalendarStore::importICalendar(
    const std::string& text, const std::optional<std::string>& calendarId) {
  sql::Database& db = impl_->database();
  ical::ComponentPtr root = ical::parse(validUtf8(text));
  if (icalcomponent_count_errors(root.get()) > 0)
    throw StoreError("The iCalendar text could not be read: it holds malformed lines.");
  icalcomponent_kind rootKind = icalcomponent_isa(root.get());
  if (rootKind != ICAL_VCALENDAR_COMPONENT && rootKind != ICAL_XROOT_COMPONENT &&
      rootKind != ICAL_VEVENT_COMPONENT && rootKind != ICAL_VTODO_COMPONENT)
    throw StoreError("The text is not an iCalendar calendar.");

  std::vector<icalcomponent*> events, todos;
  auto gather = [&](icalcomponent* parent) {
    for (icalcomponent* event : ical::children(parent, ICAL_VEVENT_COMPONENT))
      events.push_back(event);
    for (icalcomponent* todo : ical::children(parent, ICAL_VTODO_COMPONENT)) todos.push_back(todo);
  };
  if (rootKind == ICAL_VEVENT_COMPONENT)
    events.push_back(root.get());
  else if (rootKind == ICAL_VTODO_COMPONENT)
    todos.push_back(root.get());
  else if (rootKind == ICAL_XROOT_COMPONENT)
    for (icalcomponent* calendar : ical::children(root.get(), ICAL_VCALENDAR_COMPONENT))
      gather(calendar);
  else
    gather(root.get());

  sql::Transaction transaction(db);
  std::vector<std::string> ids;
  if (!events.empty()) {
    std::string target = targetCalendar(db, calendarId, EntityType::event);
    // Group each master with the overrides of its UID, in file order.
    std::vector<std::string> order;
    std::map<std::string, std::vector<icalcomponent*>> groups;
    for (icalcomponent* event : events) {
      icalcomponent* owner =
          icalcomponent_get_parent(event) ? icalcomponent_get_parent(event) : root.get();
      normalizeZones(owner, event);
      std::string uid = uidOf(event);
      if (!groups.count(uid)) order.push_back(uid);
      groups[uid].push_back(event);
    }
    for (const auto& uid : order) {
      ical::ComponentPtr calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
      bool hasMaster = false;
      for (icalcomponent* event : groups[uid])
        hasMaster |= !icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
      for (icalcomponent* event : groups[uid]) {
        icalcomponent* copy = icalcomponent_new_clone(event);
        // Overrides whose master is not in the file stand as events of their own.
        if (!hasMaster) ical::removeAll(copy, ICAL_RECURRENCEID_PROPERTY);
        icalcomponent_add_component(calendar.get(), copy);
        if (!hasMaster) break;
      }
      if (!ical::time(icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT),
                      ICAL_DTSTART_PROPERTY))
        continue;  // an event without a start cannot be shown
      EventSeries series(std::move(calendar));
      std::string uuid = makeUuid();
      storeEventItem(db, uuid, target, series);
      ids.push_back(uuid);
    }
  }
  if (!todos.empty()) {
    std::string target = targetCalendar(db, calendarId, EntityType::reminder);
    for (icalcomponent* todo : todos) {
      icalcomponent* owner =
          icalcomponent_get_parent(todo) ? icalcomponent_get_parent(todo) : root.get();
      normalizeZones(owner, todo);
      uidOf(todo);
      if (!icalcomponent_get_first_property(todo, ICAL_CREATED_PROPERTY))
        ical::setTime(todo, ICAL_CREATED_PROPERTY, ical::utcTime(nowInstant()));
      std::string uuid = makeUuid();
      storeReminderItem(db, uuid, target, todo);
      ids.push_back(uuid);
    }
  }
  transaction.commit();
  return ids;
}

std::string CalendarStore::exportICalendar(const std::optional<std::string>& calendarId) {
  sql::Database& db = impl_->database();
  if (calendarId && !loadCalendar(db, *calendarId))
    throw StoreError("There is no calendar with the identifier " + *calendarId + ".");
  ical::ComponentPtr out(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  icalcomponent_add_property(out.get(), icalproperty_new_prodid("-//relay//relay-store//EN"));
  icalcomponent_add_property(out.get(), icalproperty_new_version("2.0"));
  auto& rows = calendarId
                   ? db.prepare("SELECT ical FROM items WHERE calendar_id = ?1 ORDER BY rowid")
                   : db.prepare("SELECT ical FROM items ORDER BY rowid");
  if (calendarId) rows.bind(1, *calendarId);
  std::set<std::string> zones;
  std::vector<icalcomponent*> items;
  while (rows.step()) {
    ical::ComponentPtr stored = ical::parse(rows.text(0));
    for (auto kind : {ICAL_VEVENT_COMPONENT, ICAL_VTODO_COMPONENT}) {
      for (icalcomponent* item : ical::children(stored.get(), kind)) {
        collectZones(item, zones);
        items.push_back(icalcomponent_new_clone(item));
      }
    }
  }
  for (const auto& name : zones) {
    icaltimezone* zone = icaltimezone_get_builtin_timezone(name.c_str());
    icalcomponent* definition = zone ? icaltimezone_get_component(zone) : nullptr;
    if (!definition) continue;
    icalcomponent* copy = icalcomponent_new_clone(definition);
    // The definition's TZID must be the name our properties use.
    ical::setText(copy, ICAL_TZID_PROPERTY, name);
    icalcomponent_add_component(out.get(), copy);
  }
  for (icalcomponent* item : items) icalcomponent_add_component(out.get(), item);
  return ical::textOf(out.get());
}

}  // namespace relay
