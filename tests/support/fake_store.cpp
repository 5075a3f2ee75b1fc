/*
 * Serves the `Store` calls from plain vectors that tests fill and read directly, with linear scans
 * that return copies of the matches. Each write first runs checkChangesAllowed, then
 * writableCalendar for the target calendar (and for the stored item's calendar on update or
 * removal), and only then changes a vector and bumps the counters. Access requests and reminder
 * fetches call their completion on a new thread and join it before returning, so the caller has
 * the answer when the call ends. changeAtomically copies both item lists first and puts the copies
 * back if the change throws.
 */
#include "fake_store.hpp"

#include <algorithm>
#include <cstddef>
#include <thread>
#include <tuple>

namespace relay::testing {

// Every calendar gets the same fixed source. The returned reference points into calendarList, so a
// later push_back to that vector can leave it dangling.
Calendar& FakeStore::addCalendar(std::string id, std::string title, EntityType type) {
  Calendar calendar;
  calendar.id = std::move(id);
  calendar.title = std::move(title);
  calendar.type = type;
  calendar.source = Source{"SRC", "Local"};
  calendarList.push_back(calendar);
  return calendarList.back();
}

AuthStatus FakeStore::authorizationStatus(EntityType type) { return status[type]; }

// A recorded decision answers without touching `status`; only an undecided one consults
// accessAnswer. `fail` leaves the status undecided and hands over a StoreError.
void FakeStore::requestFullAccess(EntityType type, AccessCompletion completion) {
  ++accessRequests;
  // Like the real store, answer on a thread of our own, and ask only while
  // no decision is recorded.
  std::thread([this, type, completion = std::move(completion)] {
    switch (status[type]) {
      case auth::fullAccess:
        completion(true, nullptr);
        return;
      case auth::restricted:
      case auth::denied:
      case auth::writeOnly:
        completion(false, nullptr);
        return;
      default:
        break;
    }
    switch (accessAnswer) {
      case AccessAnswer::grant:
        status[type] = auth::fullAccess;
        completion(true, nullptr);
        break;
      case AccessAnswer::deny:
        status[type] = auth::denied;
        completion(false, nullptr);
        break;
      case AccessAnswer::fail:
        completion(true, std::make_exception_ptr(StoreError("Nobody could be asked.")));
        break;
    }
  }).join();
}

// Keeps the list's order, which also decides the default reminder-fetch order.
std::vector<Calendar> FakeStore::calendars(EntityType type) {
  std::vector<Calendar> out;
  std::copy_if(calendarList.begin(), calendarList.end(), std::back_inserter(out),
               [type](const Calendar& c) { return c.type == type; });
  return out;
}

std::optional<Calendar> FakeStore::calendarWithIdentifier(const std::string& id) {
  auto it = std::find_if(calendarList.begin(), calendarList.end(),
                         [&](const Calendar& c) { return c.id == id; });
  if (it == calendarList.end()) return std::nullopt;
  return *it;
}

std::optional<Calendar> FakeStore::defaultCalendar(EntityType type) {
  // The default is stored as an id and looked up again, so an id naming no calendar gives nullopt.
  const auto& id = type == EntityType::event ? defaultEventCalendar : defaultReminderList;
  return id ? calendarWithIdentifier(*id) : std::nullopt;
}

std::vector<Event> FakeStore::events(Instant start, Instant end,
                                     const std::vector<std::string>& calendarIds) {
  // The query is recorded before the window check, so an empty or inverted window still appears in
  // eventQueries.
  eventQueries.push_back({start, end, calendarIds});
  std::vector<Event> out;
  if (!(start < end)) return out;
  for (const auto& e : eventList) {
    // An empty calendarIds means every calendar. An event with no calendar then passes this test,
    // but otherwise it never matches.
    bool inCalendar =
        calendarIds.empty() || (e.calendarId && std::find(calendarIds.begin(), calendarIds.end(),
                                                          *e.calendarId) != calendarIds.end());
    if (!inCalendar || !e.startDate || !e.endDate) continue;
    if (fallsInWindow(*e.startDate, *e.endDate, start, end)) out.push_back(e);
  }
  return out;
}

std::optional<Event> FakeStore::eventWithIdentifier(const std::string& eventId) {
  auto it = std::find_if(eventList.begin(), eventList.end(),
                         [&](const Event& e) { return e.eventId == eventId; });
  if (it == eventList.end()) return std::nullopt;
  return *it;
}

std::optional<CalendarItem> FakeStore::calendarItemWithIdentifier(const std::string& id) {
  // eventWithIdentifier matches on eventId, so an item is an event only when the first event with
  // that eventId also has `id` equal to it. Otherwise reminders are searched.
  if (auto e = eventWithIdentifier(id); e && e->id == id) return CalendarItem{*e};
  for (const auto& r : reminderList)
    if (r.id == id) return CalendarItem{r};
  return std::nullopt;
}

Event FakeStore::newEvent() {
  Event e;
  e.timeZone = newEventZone;
  return e;
}

std::string FakeStore::makeId(const char* prefix) {
  // One counter serves both prefixes, so a first event then a reminder get "EVT-1" and "REM-2".
  return std::string(prefix) + "-" + std::to_string(nextId_++);
}

void FakeStore::checkChangesAllowed() const {
  if (refuseChanges) throw StoreError(*refuseChanges);
}

// The seam's refusals of a calendar, as the real store words them.
Calendar FakeStore::writableCalendar(const std::optional<std::string>& id, EntityType type) {
  return writableCalendarOf(id, id ? calendarWithIdentifier(*id) : std::nullopt, type);
}

std::vector<Event>::iterator FakeStore::storedEvent(const Event& event) {
  // An event that was never saved under an eventId is looked up by its id.
  const std::string& key = event.eventId.empty() ? event.id : event.eventId;
  auto it = std::find_if(eventList.begin(), eventList.end(),
                         [&](const Event& e) { return e.eventId == key; });
  if (it == eventList.end()) throw StoreError("The event is no longer in the calendar store.");
  return it;
}

std::vector<Reminder>::iterator FakeStore::storedReminder(const Reminder& reminder) {
  auto it = std::find_if(reminderList.begin(), reminderList.end(),
                         [&](const Reminder& r) { return r.id == reminder.id; });
  if (it == reminderList.end())
    throw StoreError("The reminder is no longer in the calendar store.");
  return it;
}

Event FakeStore::saveEvent(const Event& event, Span span) {
  checkChangesAllowed();
  // Dates are checked before the calendar, so an undated event in a read-only calendar reports the
  // missing date.
  if (!event.startDate) throw StoreError("The event has no start date.");
  if (!event.endDate) throw StoreError("The event has no end date.");
  if (*event.endDate < *event.startDate)
    throw StoreError("The event's end date is before its start date.");
  writableCalendar(event.calendarId, EntityType::event);
  Event saved = event;
  // A new event becomes its own series: eventId and id are equal, and its occurrence starts at its
  // start date.
  if (saved.id.empty()) {
    saved.id = makeId("EVT");
    saved.eventId = saved.id;
    saved.occurrenceDate = saved.startDate;
    eventList.push_back(saved);
  } else {
    auto stored = storedEvent(saved);
    // A match on eventId with a different id is a sibling occurrence, so the save is refused
    // rather than overwriting it.
    if (stored->id != saved.id) throw StoreError("The event is no longer in the calendar store.");
    writableCalendar(stored->calendarId, EntityType::event);
    if (saved.eventId.empty()) saved.eventId = stored->eventId;
    *stored = saved;
  }
  ++saves;
  lastSpan = span;
  // The input is recorded, not `saved`, so a new event appears here without the id it was given.
  lastSavedEvent = event;
  return saved;
}

void FakeStore::removeEvent(const Event& event, Span span) {
  checkChangesAllowed();
  auto stored = storedEvent(event);
  writableCalendar(stored->calendarId, EntityType::event);
  eventList.erase(stored);
  ++removals;
  lastSpan = span;
  lastRemovedEvent = event;
}

void FakeStore::fetchReminders(const std::optional<std::vector<std::string>>& calendarIds,
                               RemindersCompletion completion) {
  std::optional<std::vector<Reminder>> result;
  if (!deliverNoReminders) {
    result.emplace();
    std::vector<std::string> order;
    if (calendarIds) {
      // The order follows the requested ids. A repeated id yields its reminders twice, and an
      // unknown id yields none.
      order = *calendarIds;
    } else {
      for (const auto& c : calendars(EntityType::reminder)) order.push_back(c.id);
    }
    for (const auto& id : order) {
      const auto first = result->size();
      for (const auto& r : reminderList)
        if (r.calendarId == id) result->push_back(r);
      // Sorting only the block just appended keeps the calendar order and orders within each
      // calendar by creationDate, then id.
      std::sort(result->begin() + static_cast<std::ptrdiff_t>(first), result->end(),
                [](const Reminder& a, const Reminder& b) {
                  return std::tie(a.creationDate, a.id) < std::tie(b.creationDate, b.id);
                });
    }
  }
  // Capturing by reference is fine because the thread is joined before `result` goes out of scope.
  std::thread([&] { completion(std::move(result)); }).join();
}

Reminder FakeStore::newReminder() { return Reminder{}; }

Reminder FakeStore::saveReminder(const Reminder& reminder) {
  checkChangesAllowed();
  writableCalendar(reminder.calendarId, EntityType::reminder);
  Reminder saved = reminder;
  // Truncated to milliseconds, so saves within one millisecond share a timestamp.
  auto now =
      std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  saved.lastModifiedDate = now;
  if (saved.id.empty()) {
    saved.id = makeId("REM");
    saved.creationDate = now;
    reminderList.push_back(saved);
  } else {
    auto stored = storedReminder(saved);
    writableCalendar(stored->calendarId, EntityType::reminder);
    // An update keeps the stored creationDate, whatever the caller passed.
    saved.creationDate = stored->creationDate;
    *stored = saved;
  }
  ++saves;
  return saved;
}

void FakeStore::removeReminder(const Reminder& reminder) {
  checkChangesAllowed();
  auto stored = storedReminder(reminder);
  writableCalendar(stored->calendarId, EntityType::reminder);
  reminderList.erase(stored);
  ++removals;
}

void FakeStore::changeAtomically(const std::function<void()>& change) {
  // Counted before running, so a change that throws still counts.
  ++atomicChanges;
  // Nothing of a change that throws stays, as in the real store.
  auto events = eventList;
  auto reminders = reminderList;
  try {
    change();
  } catch (...) {
    eventList = std::move(events);
    reminderList = std::move(reminders);
    throw;
  }
}

}  // namespace relay::testing
