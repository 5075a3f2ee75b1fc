// The store seam: the value types and the abstract store through which the two
// store bridges reach calendars, events, reminders and access decisions.
//
// Nothing here knows SQLite or iCalendar. The real store (store/) implements
// `Store`; the test helpers hold a fake behind the same interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace relay {

// An absolute instant, millisecond precision, UTC based (Unix epoch).
using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

// Raw values that cross the seam, as the bridges read and write them.
enum class EntityType : int { event = 0, reminder = 1 };
enum class Span : int { thisEvent = 0, futureEvents = 1 };

// Authorisation status, raw: 0 notDetermined, 1 restricted, 2 denied,
// 3 fullAccess, 4 writeOnly; other values can be recorded for testing.
using AuthStatus = int;
namespace auth {
inline constexpr AuthStatus notDetermined = 0;
inline constexpr AuthStatus restricted = 1;
inline constexpr AuthStatus denied = 2;
inline constexpr AuthStatus fullAccess = 3;
inline constexpr AuthStatus writeOnly = 4;
}  // namespace auth

// Frequency raw values: daily 0, weekly 1, monthly 2, yearly 3; imported data
// may carry others (hourly and finer map to values beyond 3).
using Frequency = int;
// Weekday raw values: Sunday 1 ... Saturday 7.
using Weekday = int;
// Availability raw values: -1 not supported, 0 busy, 1 free, 2 tentative,
// 3 unavailable.
using Availability = int;

// A failure of the store itself (a refused save, an unreadable store file, a
// failed access request). `what()` is the plain English description that the
// bridges report as the answer's "error".
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Source {
  std::string id;
  std::string title;
  bool operator==(const Source&) const = default;
};

struct Calendar {
  std::string id;
  std::string title;
  EntityType type = EntityType::event;
  // The store's colour text: "#RRGGBB", "#RRGGBBAA", "gray:L", "gray:L,A",
  // "pattern:NAME"; absent when the calendar has no colour.
  std::optional<std::string> color;
  std::optional<Source> source;
  bool allowsModifications = true;
  bool supportsAvailability = true;
  bool operator==(const Calendar&) const = default;
};

struct RecurrenceDayOfWeek {
  Weekday dayOfWeek = 2;
  // 0: every week; negative counts from the end of the period.
  int64_t weekNumber = 0;
  bool operator==(const RecurrenceDayOfWeek&) const = default;
};

// Either an end date or an occurrence count (> 0), never both.
struct RecurrenceEnd {
  std::optional<Instant> endDate;
  int64_t occurrenceCount = 0;
  bool operator==(const RecurrenceEnd&) const = default;
};

// One recurrence rule, one to one with an iCalendar RRULE. Absent lists are
// not the same as empty ones: the record writers tell them apart.
struct RecurrenceRule {
  Frequency frequency = 0;
  int64_t interval = 1;
  std::optional<RecurrenceEnd> end;
  Weekday firstDayOfTheWeek = 0;  // 0: not set (no WKST)
  std::optional<std::vector<RecurrenceDayOfWeek>> daysOfTheWeek;
  std::optional<std::vector<int64_t>> daysOfTheMonth;
  std::optional<std::vector<int64_t>> monthsOfTheYear;
  std::optional<std::vector<int64_t>> weeksOfTheYear;
  std::optional<std::vector<int64_t>> daysOfTheYear;
  std::optional<std::vector<int64_t>> setPositions;
  bool operator==(const RecurrenceRule&) const = default;
};

// An event, or one occurrence of a repeating event, as the store hands it out.
// A new event (from `Store::newEvent`) has empty identifiers.
struct Event {
  // Calendar item identifier: the item's UUID, shared by all occurrences.
  std::string id;
  // Event identifier: the UUID for a non-repeating event and for the first
  // occurrence of a series, "UUID/yyyyMMddTHHmmssZ" for any other occurrence.
  std::string eventId;
  std::optional<std::string> calendarId;
  std::optional<std::string> title;
  std::optional<Instant> startDate;
  std::optional<Instant> endDate;
  bool allDay = false;
  std::optional<std::string> location;
  std::optional<std::string> notes;
  std::optional<std::string> url;  // an absolute URL text
  // The occurrence's original start; set on every event read from the store.
  std::optional<Instant> occurrenceDate;
  std::optional<std::string> timeZone;  // tz database name; absent: floating
  Availability availability = 0;
  std::vector<RecurrenceRule> recurrenceRules;
  bool operator==(const Event&) const = default;
};

// Due-date components: each field may be unset. Values are kept as given
// (the store normalises out-of-range ones on save).
struct DateComponents {
  std::optional<int64_t> year, month, day, hour, minute, second;
  std::optional<std::string> timeZone;  // tz database name
  bool operator==(const DateComponents&) const = default;
};

struct Alarm {
  double relativeOffset = 0;  // seconds, relative to the due date or start
  std::optional<Instant> absoluteDate;
  bool operator==(const Alarm&) const = default;
};

struct Reminder {
  std::string id;  // calendar item identifier; empty for a new reminder
  std::optional<std::string> calendarId;
  std::optional<std::string> title;
  std::optional<std::string> notes;
  int64_t priority = 0;
  bool completed = false;
  std::optional<Instant> completionDate;
  std::optional<Instant> creationDate;      // set by the store on save
  std::optional<Instant> lastModifiedDate;  // set by the store on save
  std::optional<DateComponents> dueDateComponents;
  std::vector<Alarm> alarms;
  std::vector<RecurrenceRule> recurrenceRules;
  bool hasAlarms() const { return !alarms.empty(); }
  bool hasRecurrenceRules() const { return !recurrenceRules.empty(); }
  bool operator==(const Reminder&) const = default;
};

using CalendarItem = std::variant<Event, Reminder>;

// The calendar an item of `type` is saved into, given the calendar `id`
// names (absent when no calendar has it); throws the StoreError of a save
// that no calendar, an unknown one, one of the other entity type or a
// read-only one refuses. The one wording of these refusals, for every store.
inline Calendar writableCalendarOf(const std::optional<std::string>& id,
                                   const std::optional<Calendar>& calendar, EntityType type) {
  const char* item = type == EntityType::event ? "event" : "reminder";
  if (!id) throw StoreError(std::string("The ") + item + " has no calendar.");
  if (!calendar)
    throw StoreError(std::string("The ") + item + "'s calendar does not exist in the store.");
  if (calendar->type != type) {
    throw StoreError(type == EntityType::event
                         ? "The calendar \"" + calendar->title +
                               "\" is a reminder list, not an event calendar."
                         : "The calendar \"" + calendar->title +
                               "\" is an event calendar, not a reminder list.");
  }
  if (!calendar->allowsModifications)
    throw StoreError("The calendar \"" + calendar->title + "\" does not allow modifications.");
  return *calendar;
}

// Whether an occurrence from `start` to `end` falls in the window
// [windowStart, windowEnd): it starts before the window's end and ends after
// its start; one of zero length when windowStart <= start < windowEnd. A
// window whose end is not after its start holds nothing.
constexpr bool fallsInWindow(Instant start, Instant end, Instant windowStart, Instant windowEnd) {
  if (!(windowStart < windowEnd)) return false;
  if (start == end) return windowStart <= start && start < windowEnd;
  return start < windowEnd && end > windowStart;
}

// The most that one listing of events may hold, so that a request's memory
// stays bounded whatever the stored rules expand to: occurrences, and bytes
// of their texts. A listing that would hold more is refused as a whole.
class ListingBudget {
 public:
  static constexpr size_t kMaxOccurrences = 200000;
  static constexpr size_t kMaxTextBytes = size_t{256} << 20;

  // Counts `event` in; throws StoreError once the listing holds more than
  // either bound.
  void count(const Event& event) {
    ++occurrences_;
    for (const auto* text : {&event.title, &event.location, &event.notes, &event.url})
      if (*text) textBytes_ += (*text)->size();
    if (occurrences_ > kMaxOccurrences || textBytes_ > kMaxTextBytes)
      throw StoreError(
          "The window holds more events than one answer can carry (more than " +
          std::to_string(occurrences_ > kMaxOccurrences ? kMaxOccurrences : kMaxTextBytes) +
          (occurrences_ > kMaxOccurrences ? " occurrences" : " bytes of text") +
          "); ask for a shorter window.");
  }

 private:
  size_t occurrences_ = 0;
  size_t textBytes_ = 0;
};

// Called exactly once, on a thread of the store's: granted, or the failure.
using AccessCompletion = std::function<void(bool granted, std::exception_ptr error)>;
// Called exactly once, on a thread of the store's; absent when the store
// delivers no result.
using RemindersCompletion = std::function<void(std::optional<std::vector<Reminder>>)>;

// The store as the bridges see it. Lookups answer absent rather than fail;
// saves and removals commit at once and throw `StoreError` when refused.
class Store {
 public:
  virtual ~Store() = default;

  // Access. Reading a status never prompts anybody.
  virtual AuthStatus authorizationStatus(EntityType type) = 0;
  virtual void requestFullAccess(EntityType type, AccessCompletion completion) = 0;

  // Calendars.
  virtual std::vector<Calendar> calendars(EntityType type) = 0;
  virtual std::optional<Calendar> calendarWithIdentifier(const std::string& id) = 0;
  virtual std::optional<Calendar> defaultCalendar(EntityType type) = 0;

  // Events: every occurrence that falls in [start, end) in the given
  // calendars (all event calendars when empty), in the store's order. A
  // window holding more than a ListingBudget allows is a StoreError.
  virtual std::vector<Event> events(Instant start, Instant end,
                                    const std::vector<std::string>& calendarIds) = 0;
  virtual std::optional<Event> eventWithIdentifier(const std::string& eventId) = 0;
  virtual std::optional<CalendarItem> calendarItemWithIdentifier(const std::string& id) = 0;

  // A new, unsaved event of this store: no calendar, no dates, the system's
  // current time zone.
  virtual Event newEvent() = 0;
  // Saves and commits; answers the event as saved (identifiers filled in).
  virtual Event saveEvent(const Event& event, Span span) = 0;
  virtual void removeEvent(const Event& event, Span span) = 0;

  // Reminders of the given lists (all reminder lists when absent), list by
  // list in the order asked for, each list's by creation date then identifier.
  // Throws StoreError, without calling the completion, when the store cannot
  // be read.
  virtual void fetchReminders(const std::optional<std::vector<std::string>>& calendarIds,
                              RemindersCompletion completion) = 0;
  // A new, unsaved reminder: no list, no title, priority 0.
  virtual Reminder newReminder() = 0;
  virtual Reminder saveReminder(const Reminder& reminder) = 0;
  virtual void removeReminder(const Reminder& reminder) = 0;

  // Runs `change` (lookups followed by saves or removals) as one unit: no
  // other program changes the store between what it reads and what it saves,
  // so a change made from a value read inside it is never made to a stale
  // copy. Its saves are committed when this returns; when it throws, nothing
  // of it is saved and the exception goes on to the caller.
  virtual void changeAtomically(const std::function<void()>& change) = 0;
};

}  // namespace relay
