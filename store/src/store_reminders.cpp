// Reminders: fetches read the decoded columns only; saves write the VTODO and
// its columns in one transaction.
#include <map>
#include <thread>

#include "ical.hpp"
#include "recurrence_codec.hpp"
#include "reminder_codec.hpp"
#include "store_impl.hpp"
#include "uuid.hpp"

namespace relay {
namespace {

using std::chrono::milliseconds;

// Columns in the fixed order that reminderOfRow reads by index, 0 to 11. The trailing space lets a
// WHERE clause be appended directly.
constexpr const char* kReminderColumns =
    "SELECT uuid, calendar_id, title, notes, priority, completed, completion_date, created, "
    "modified, due, alarms, rules FROM items ";

// A NULL column gives no instant. Any other value is read as milliseconds since the epoch, which
// is the form msColumn writes.
std::optional<Instant> instantColumn(const sql::Statement& row, int column) {
  auto ms = row.optionalInteger(column);
  if (!ms) return std::nullopt;
  return Instant(milliseconds(*ms));
}

// Builds a Reminder from the decoded columns alone, without parsing the stored iCalendar text. Any
// nonzero completed value counts as done. A NULL due, alarms or rules column leaves that field
// absent or empty.
Reminder reminderOfRow(const sql::Statement& row) {
  Reminder reminder;
  reminder.id = row.text(0);
  reminder.calendarId = row.text(1);
  reminder.title = row.optionalText(2);
  reminder.notes = row.optionalText(3);
  reminder.priority = row.integer(4);
  reminder.completed = row.integer(5) != 0;
  reminder.completionDate = instantColumn(row, 6);
  reminder.creationDate = instantColumn(row, 7);
  reminder.lastModifiedDate = instantColumn(row, 8);
  if (auto due = row.optionalText(9)) reminder.dueDateComponents = dueFromCompact(*due);
  if (auto alarms = row.optionalText(10)) reminder.alarms = alarmsFromCompact(*alarms);
  if (auto rules = row.optionalText(11)) reminder.recurrenceRules = rulesFromCompact(*rules);
  return reminder;
}

// kind = 1 limits the match to reminder rows, so the uuid of an event yields nullopt, just as an
// unknown uuid does.
std::optional<Reminder> loadReminder(sql::Database& db, const std::string& uuid) {
  auto& row = db.prepare(std::string(kReminderColumns) + "WHERE uuid = ?1 AND kind = 1");
  row.bind(1, uuid);
  return row.one(reminderOfRow);
}

// Mirror of instantColumn: no instant becomes NULL, and otherwise the epoch count is stored as an
// integer.
std::optional<int64_t> msColumn(const std::optional<Instant>& instant) {
  if (!instant) return std::nullopt;
  return instant->time_since_epoch().count();
}

// Accepts either a bare VTODO or a calendar that holds one. Returns null when the calendar has no
// VTODO.
icalcomponent* todoOf(icalcomponent* calendar) {
  if (icalcomponent_isa(calendar) == ICAL_VTODO_COMPONENT) return calendar;
  return icalcomponent_get_first_component(calendar, ICAL_VTODO_COMPONENT);
}

}  // namespace

void storeReminderItem(sql::Database& db, const std::string& uuid, const std::string& calendarId,
                       icalcomponent* todo, std::optional<Instant> created,
                       std::optional<Instant> modified) {
  Reminder reminder = reminderOf(todo);
  if (created) reminder.creationDate = created;
  if (modified) reminder.lastModifiedDate = modified;
  std::string uid = ical::text(todo, ICAL_UID_PROPERTY).value_or(uuid);
  ical::ComponentPtr calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  icalcomponent_add_component(calendar.get(), icalcomponent_new_clone(todo));
  // These stay nullopt, and are stored as NULL, when the reminder has no due date, alarms or
  // rules. reminderOfRow reads that back as absent or empty.
  std::optional<std::string> due, alarms, rules;
  if (reminder.dueDateComponents) due = compactDue(*reminder.dueDateComponents);
  if (!reminder.alarms.empty()) alarms = compactAlarms(reminder.alarms);
  if (!reminder.recurrenceRules.empty()) rules = compactRules(reminder.recurrenceRules);
  db.prepare(
        "INSERT OR REPLACE INTO items(uuid, ical_uid, calendar_id, kind, ical, title, notes, "
        "priority, completed, completion_date, created, modified, due, alarms, rules) "
        "VALUES(?1, ?2, ?3, 1, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)")
      .bind(1, uuid)
      .bind(2, uid)
      .bind(3, calendarId)
      .bind(4, ical::textOf(calendar.get()))
      .bind(5, reminder.title)
      .bind(6, reminder.notes)
      .bind(7, reminder.priority)
      .bind(8, int64_t{reminder.completed ? 1 : 0})
      .bind(9, msColumn(reminder.completionDate))
      .bind(10, msColumn(reminder.creationDate))
      .bind(11, msColumn(reminder.lastModifiedDate))
      .bind(12, due)
      .bind(13, alarms)
      .bind(14, rules)
      .run();
}

// A reminder is answered from its columns. Any other kind is looked up through
// eventWithIdentifier, except that an identifier containing '/' yields nullopt.
std::optional<CalendarItem> CalendarStore::calendarItemWithIdentifier(const std::string& id) {
  sql::Database& db = impl_->database();
  auto item = loadItem(db, id);
  if (!item) return std::nullopt;
  if (item->kind == EntityType::reminder) {
    auto reminder = loadReminder(db, id);
    if (!reminder) return std::nullopt;
    return CalendarItem(std::move(*reminder));
  }
  if (id.find('/') != std::string::npos) return std::nullopt;
  auto event = eventWithIdentifier(id);
  if (!event) return std::nullopt;
  return CalendarItem(std::move(*event));
}

void CalendarStore::fetchReminders(const std::optional<std::vector<std::string>>& calendarIds,
                                   RemindersCompletion completion) {
  // A store that cannot be read must not look like an empty one: the failure
  // is carried out of the worker and thrown here, and the completion is then
  // not called.
  std::exception_ptr failure;
  // The lambda captures locals by reference. The join below keeps them alive until the worker
  // ends, so the completion runs on the worker thread while the caller waits.
  std::thread worker([this, &calendarIds, &completion, &failure] {
    std::optional<std::vector<Reminder>> result;
    try {
      sql::Database& db = impl_->database();
      std::vector<std::string> lists;
      // Given ids keep their order, and an unknown id adds nothing. Without ids, every reminder
      // list is read in the order loadCalendars returns them.
      if (calendarIds) {
        lists = *calendarIds;
      } else {
        for (const auto& calendar : loadCalendars(db, EntityType::reminder))
          lists.push_back(calendar.id);
      }
      std::vector<Reminder> reminders;
      auto& rows = db.prepare(std::string(kReminderColumns) +
                              "WHERE calendar_id = ?1 AND kind = 1 ORDER BY created, uuid");
      for (const auto& list : lists) {
        // One prepared statement serves every list, so it is reset before each rebinding. Within a
        // list, rows come by creation time, then by uuid when times are equal.
        rows.reset();
        rows.bind(1, list);
        while (rows.step()) reminders.push_back(reminderOfRow(rows));
      }
      result = std::move(reminders);
    } catch (...) {
      failure = std::current_exception();
      // Returning here skips the completion, so a failed read never reports an empty result.
      return;
    }
    completion(std::move(result));
  });
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

Reminder CalendarStore::newReminder() { return Reminder{}; }

// Every check that can refuse runs before the transaction, so a refused save writes nothing. The
// target calendar must accept reminders, and a repeating reminder needs a due date.
Reminder CalendarStore::saveReminder(const Reminder& given) {
  sql::Database& db = impl_->database();
  Reminder reminder = given;
  reminder.title = ical::storableText(reminder.title);
  reminder.notes = ical::storableText(reminder.notes);
  writableCalendar(db, reminder.calendarId, EntityType::reminder);
  if (!reminder.recurrenceRules.empty() && !reminder.dueDateComponents)
    throw StoreError("A repeating reminder needs a due date.");
  for (const auto& rule : reminder.recurrenceRules) validateRule(rule);
  if (reminder.dueDateComponents) normalizedDue(*reminder.dueDateComponents);

  sql::Transaction transaction(db);
  Instant now = currentInstant();
  std::string uuid = reminder.id;
  ical::ComponentPtr calendar;
  Instant created = now;
  // An empty id means a new reminder. It gets a fresh uuid, which also becomes the VTODO's UID,
  // and its creation date is now.
  if (uuid.empty()) {
    uuid = makeUuid();
    calendar.reset(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent* todo = icalcomponent_new(ICAL_VTODO_COMPONENT);
    ical::setText(todo, ICAL_UID_PROPERTY, uuid);
    icalcomponent_add_component(calendar.get(), todo);
  } else {
    // For an existing reminder, the calendar it is in must also be writable, so it cannot be moved
    // out of a read-only list. Parsing the stored text keeps the VTODO properties that
    // writeReminder leaves alone.
    auto item = loadItem(db, uuid);
    if (!item || item->kind != EntityType::reminder)
      throw StoreError("The reminder is no longer in the calendar store.");
    writableCalendar(db, item->calendarId, EntityType::reminder);
    calendar = ical::parse(item->ical);
    if (!todoOf(calendar.get())) throw StoreError("The stored reminder could not be read.");
    auto stored = loadReminder(db, uuid);
    // The creation date comes from the millisecond column, not from the second-precision VTODO, so
    // repeated saves keep the exact value.
    if (stored && stored->creationDate) created = *stored->creationDate;
  }
  icalcomponent* todo = todoOf(calendar.get());
  writeReminder(todo, reminder, created, now);
  storeReminderItem(db, uuid, *reminder.calendarId, todo, created, now);
  transaction.commit();
  // Read back after the commit so the caller gets the reminder exactly as fetches will return it.
  auto saved = loadReminder(db, uuid);
  if (!saved) throw StoreError("The saved reminder could not be read back.");
  return *saved;
}

// Only reminder.id is used. The row must still be a reminder in a writable calendar, so removing
// the same reminder twice throws.
void CalendarStore::removeReminder(const Reminder& reminder) {
  sql::Database& db = impl_->database();
  sql::Transaction transaction(db);
  auto item = loadItem(db, reminder.id);
  if (!item || item->kind != EntityType::reminder)
    throw StoreError("The reminder is no longer in the calendar store.");
  writableCalendar(db, item->calendarId, EntityType::reminder);
  deleteItem(db, reminder.id);
  transaction.commit();
}

}  // namespace relay
