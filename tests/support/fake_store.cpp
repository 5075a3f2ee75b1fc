#include "fake_store.hpp"

#include <algorithm>
#include <thread>

namespace relay::testing {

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

void FakeStore::requestFullAccess(EntityType type, AccessCompletion completion) {
  ++accessRequests;
  // Like the real store, answer on a thread of our own.
  std::thread([this, type, completion = std::move(completion)] {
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
  const auto& id = type == EntityType::event ? defaultEventCalendar : defaultReminderList;
  return id ? calendarWithIdentifier(*id) : std::nullopt;
}

std::vector<Event> FakeStore::events(Instant start, Instant end,
                                     const std::vector<std::string>& calendarIds) {
  eventQueries.push_back({start, end, calendarIds});
  std::vector<Event> out;
  if (!(start < end)) return out;
  for (const auto& e : eventList) {
    bool inCalendar =
        calendarIds.empty() || (e.calendarId && std::find(calendarIds.begin(), calendarIds.end(),
                                                          *e.calendarId) != calendarIds.end());
    if (!inCalendar || !e.startDate || !e.endDate) continue;
    const Instant first = *e.startDate, last = *e.endDate;
    bool inWindow = first == last ? start <= first && first < end : first < end && last > start;
    if (inWindow) out.push_back(e);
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
  return std::string(prefix) + "-" + std::to_string(nextId_++);
}

void FakeStore::checkChangesAllowed() const {
  if (refuseChanges) throw StoreError(*refuseChanges);
}

Event FakeStore::saveEvent(const Event& event, Span span) {
  checkChangesAllowed();
  if (!event.calendarId || !calendarWithIdentifier(*event.calendarId))
    throw StoreError("No calendar has been set.");
  ++saves;
  lastSpan = span;
  lastSavedEvent = event;
  Event saved = event;
  if (saved.id.empty()) {
    saved.id = makeId("EVT");
    saved.eventId = saved.id;
    saved.occurrenceDate = saved.startDate;
    eventList.push_back(saved);
    return saved;
  }
  for (auto& e : eventList)
    if (e.eventId == saved.eventId) e = saved;
  return saved;
}

void FakeStore::removeEvent(const Event& event, Span span) {
  checkChangesAllowed();
  ++removals;
  lastSpan = span;
  lastRemovedEvent = event;
  std::erase_if(eventList, [&](const Event& e) { return e.eventId == event.eventId; });
}

void FakeStore::fetchReminders(const std::optional<std::vector<std::string>>& calendarIds,
                               RemindersCompletion completion) {
  std::optional<std::vector<Reminder>> result;
  if (!deliverNoReminders) {
    result.emplace();
    std::vector<std::string> order;
    if (calendarIds) {
      order = *calendarIds;
    } else {
      for (const auto& c : calendars(EntityType::reminder)) order.push_back(c.id);
    }
    for (const auto& id : order)
      for (const auto& r : reminderList)
        if (r.calendarId == id) result->push_back(r);
  }
  std::thread([&] { completion(std::move(result)); }).join();
}

Reminder FakeStore::newReminder() { return Reminder{}; }

Reminder FakeStore::saveReminder(const Reminder& reminder) {
  checkChangesAllowed();
  auto calendar = reminder.calendarId ? calendarWithIdentifier(*reminder.calendarId) : std::nullopt;
  if (!calendar) throw StoreError("No list has been set.");
  if (calendar->type != EntityType::reminder)
    throw StoreError("Reminders cannot be saved in an event calendar.");
  ++saves;
  Reminder saved = reminder;
  auto now =
      std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  saved.lastModifiedDate = now;
  if (saved.id.empty()) {
    saved.id = makeId("REM");
    saved.creationDate = now;
    reminderList.push_back(saved);
    return saved;
  }
  for (auto& r : reminderList)
    if (r.id == saved.id) r = saved;
  return saved;
}

void FakeStore::removeReminder(const Reminder& reminder) {
  checkChangesAllowed();
  ++removals;
  std::erase_if(reminderList, [&](const Reminder& r) { return r.id == reminder.id; });
}

void FakeStore::changeAtomically(const std::function<void()>& change) {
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
