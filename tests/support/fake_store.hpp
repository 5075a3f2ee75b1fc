// An in-memory `Store` for the bridges' unit tests. It expands nothing (tests
// seed each occurrence as an event of its own) and can be told to refuse
// saves, to lack defaults, or how to answer an access request. Otherwise it
// refuses what the real store refuses, with the same descriptions; the
// contract tests (tests/contract) hold both to the same promises.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "relay/store.hpp"

namespace relay::testing {

class FakeStore : public Store {
 public:
  // What asking answers, when a request for access finds no decision
  // recorded (a recorded one answers without asking, as in the real store).
  enum class AccessAnswer { grant, deny, fail };

  // --- set-up and inspection, for the tests ---
  std::vector<Calendar> calendarList;
  std::optional<std::string> defaultEventCalendar;
  std::optional<std::string> defaultReminderList;
  std::map<EntityType, AuthStatus> status{{EntityType::event, auth::fullAccess},
                                          {EntityType::reminder, auth::fullAccess}};
  AccessAnswer accessAnswer = AccessAnswer::grant;
  int accessRequests = 0;
  // Every stored event and occurrence, in the store's order.
  std::vector<Event> eventList;
  std::vector<Reminder> reminderList;
  // When set, saves and removals throw a StoreError with this description.
  std::optional<std::string> refuseChanges;
  // When true, the reminder fetch delivers absent.
  bool deliverNoReminders = false;
  int saves = 0;
  // How many atomic changes were begun.
  int atomicChanges = 0;
  int removals = 0;
  std::optional<Span> lastSpan;
  std::string newEventZone = "Europe/Berlin";
  // Every events query, in the order made.
  struct EventQuery {
    Instant start;
    Instant end;
    std::vector<std::string> calendarIds;
    bool operator==(const EventQuery&) const = default;
  };
  std::vector<EventQuery> eventQueries;
  // The event and span of the last accepted save or removal, as passed in.
  std::optional<Event> lastSavedEvent;
  std::optional<Event> lastRemovedEvent;

  Calendar& addCalendar(std::string id, std::string title, EntityType type = EntityType::event);

  // --- Store ---
  AuthStatus authorizationStatus(EntityType type) override;
  void requestFullAccess(EntityType type, AccessCompletion completion) override;
  std::vector<Calendar> calendars(EntityType type) override;
  std::optional<Calendar> calendarWithIdentifier(const std::string& id) override;
  std::optional<Calendar> defaultCalendar(EntityType type) override;
  std::vector<Event> events(Instant start, Instant end,
                            const std::vector<std::string>& calendarIds) override;
  std::optional<Event> eventWithIdentifier(const std::string& eventId) override;
  std::optional<CalendarItem> calendarItemWithIdentifier(const std::string& id) override;
  Event newEvent() override;
  Event saveEvent(const Event& event, Span span) override;
  void removeEvent(const Event& event, Span span) override;
  void fetchReminders(const std::optional<std::vector<std::string>>& calendarIds,
                      RemindersCompletion completion) override;
  Reminder newReminder() override;
  Reminder saveReminder(const Reminder& reminder) override;
  void removeReminder(const Reminder& reminder) override;
  void changeAtomically(const std::function<void()>& change) override;

 private:
  int nextId_ = 1;
  std::string makeId(const char* prefix);
  void checkChangesAllowed() const;
  // The calendar `id` names when it can take an item of `type`; else the
  // StoreError the real store refuses with.
  Calendar writableCalendar(const std::optional<std::string>& id, EntityType type);
  // The stored item a save or removal names; a StoreError when there is none.
  std::vector<Event>::iterator storedEvent(const Event& event);
  std::vector<Reminder>::iterator storedReminder(const Reminder& reminder);
};

}  // namespace relay::testing
