// The calendar store: SQLite holding iCalendar components, the real
// implementation of the `Store` seam, plus the administration that only
// `relay-store` uses (calendars, defaults, access decisions, import/export).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relay/store.hpp"

namespace relay {

// $XDG_DATA_HOME/relay/store.sqlite3, or ~/.local/share/relay/store.sqlite3.
std::filesystem::path defaultStorePath();

// What the person asked answered.
enum class ConsentAnswer {
  allow,        // record fullAccess and grant
  deny,         // record denied and refuse
  dismissed,    // refuse without recording anything: the next run asks again
  unavailable,  // nobody could be asked
};

// Asks somebody whether the running program may have full access to `type`.
// Blocking; called on the store's own request thread.
using ConsentPrompt = std::function<ConsentAnswer(EntityType type)>;

// The platform's way of asking: the graphical dialog when there is a display,
// else the controlling terminal, else `unavailable`.
ConsentAnswer askForConsent(EntityType type);

struct NewCalendar {
  EntityType type = EntityType::event;
  std::string title;
  std::optional<std::string> color;  // the store's colour text
  // The source's title ("Local" when unset and `noSource` is false); created
  // when no source of that title exists yet.
  std::optional<std::string> sourceTitle;
  bool noSource = false;
  bool readOnly = false;
  bool supportsAvailability = true;
  bool makeDefault = false;
};

// Whether `text` is a colour text the store keeps: "#RRGGBB", "#RRGGBBAA",
// "gray:LEVEL" or "gray:LEVEL,ALPHA" (both 0 to 1), "pattern:NAME".
bool isColourText(std::string_view text);
// Whether `text` is valid UTF-8 (a title must be, or no answer could show it).
bool isValidUtf8(std::string_view text);

// An import named a calendar that holds the other kind of items.
class WrongEntityTypeError : public StoreError {
 public:
  using StoreError::StoreError;
};

struct ImportReport {
  std::vector<std::string> ids;  // the items stored, new or replaced, in file order
  // One line each, "UID u: ..." or "line n: ...": what was left out or
  // changed in the items stored.
  std::vector<std::string> notes;
  // One line per item that could not be stored: its UID and why.
  std::vector<std::string> refused;
};

class CalendarStore final : public Store {
 public:
  // Opens (and on first use creates) the store at `path`. Never throws: a file
  // that cannot be used as this store is left untouched, and every operation
  // then fails with a `StoreError` that describes why (status reads give 0).
  explicit CalendarStore(std::filesystem::path path, ConsentPrompt prompt = askForConsent);
  ~CalendarStore() override;
  CalendarStore(const CalendarStore&) = delete;
  CalendarStore& operator=(const CalendarStore&) = delete;

  const std::filesystem::path& path() const;

  // Store seam.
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

  // Administration (relay-store). Each change is one committed transaction;
  // failures throw `StoreError`.
  std::vector<Source> sources();
  std::string addCalendar(const NewCalendar& calendar);
  void setDefaultCalendar(EntityType type, const std::optional<std::string>& calendarId);
  void removeCalendar(const std::string& calendarId);
  // Records a raw status; absent removes the decision (status 0 again).
  void setAuthorizationStatus(EntityType type, std::optional<AuthStatus> status);
  // Imports every VEVENT into an event calendar and every VTODO into a
  // reminder list (the defaults unless `calendarId` is given). The
  // components of one UID are one item (a series with its overrides, or
  // overrides alone); an item whose UID is already in the target calendar
  // replaces it and keeps its identifier. An item that a save would refuse is
  // not stored and the others are; a property that cannot be read is left
  // out; the report says which and why. Nothing is imported when the text
  // cannot be read at all, or no item in it can be stored (StoreError), or
  // `calendarId` names a calendar of the other entity type than an item of
  // the text (WrongEntityTypeError).
  ImportReport importCalendarText(const std::string& text,
                                  const std::optional<std::string>& calendarId);
  // importCalendarText's identifiers alone.
  std::vector<std::string> importICalendar(const std::string& text,
                                           const std::optional<std::string>& calendarId);
  // The items of one calendar, or of all, as one VCALENDAR text.
  std::string exportICalendar(const std::optional<std::string>& calendarId);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace relay
