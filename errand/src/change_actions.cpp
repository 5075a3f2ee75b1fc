#include "relay/errand/change_actions.hpp"

#include <functional>
#include <string>
#include <variant>

#include "relay/access.hpp"
#include "relay/answer.hpp"
#include "relay/coercion.hpp"
#include "relay/errand/due_date.hpp"
#include "relay/errand/reminder_record.hpp"
#include "relay/errand/reminder_recurrence.hpp"

namespace relay::errand {
namespace {

// The calendar named by a "listIdentifier" text, of whatever entity type: the
// store itself refuses to save a reminder into an event calendar.
std::optional<Calendar> calendarNamedBy(const Json& payload, Store& store) {
  const std::string* id = textMember(payload, "listIdentifier");
  return id ? store.calendarWithIdentifier(*id) : std::nullopt;
}

// Empty notes are no notes.
void setNotes(Reminder& reminder, const std::string* notes) {
  if (notes && !notes->empty()) {
    reminder.notes = *notes;
  } else {
    reminder.notes.reset();
  }
}

// Answers with the record of the reminder as the store saved it (identifier,
// creation and modification dates filled in).
[[noreturn]] void answerWithSaved(const Reminder& saved, Store& store) {
  JsonWriter answer;
  answer.beginObject();
  answer.key("authorizationStatus").string(reminderAuthorizationStatusValue(store));
  answer.key("ok").boolean(true);
  answer.key("reminder");
  mapReminder(answer, saved, store);
  answer.endObject();
  emitJSON(std::move(answer));
}

// Reads the reminder named by the payload, changes it and saves it as one
// atomic change, so that a change another program makes meanwhile (a
// completion, say) is never written over with the value read before it.
[[noreturn]] void changeAndAnswer(const Json& payload, Store& store,
                                  const std::function<void(Reminder&)>& change) {
  Reminder saved;
  store.changeAtomically([&] {
    Reminder reminder = resolveReminder(store, payload);
    change(reminder);
    saved = store.saveReminder(reminder);
  });
  answerWithSaved(saved, store);
}

}  // namespace

Reminder resolveReminder(Store& store, const Json& payload) {
  const std::string* id = textMember(payload, "reminderId");
  if (!id || id->empty()) throw BridgeError("reminder_id_required");
  auto item = store.calendarItemWithIdentifier(*id);
  if (item) {
    if (auto* reminder = std::get_if<Reminder>(&*item)) return *reminder;
  }
  throw BridgeError("reminder_not_found");
}

void setCompleted(Reminder& reminder, bool completed, Instant now) {
  reminder.completed = completed;
  if (!completed) {
    reminder.completionDate.reset();
  } else if (!reminder.completionDate) {
    reminder.completionDate = now;
  }
}

void runCreateAction(const Json& payload, Store& store) {
  Reminder reminder = store.newReminder();
  auto list = calendarNamedBy(payload, store);
  if (!list) list = store.defaultCalendar(EntityType::reminder);
  if (!list) throw BridgeError("reminder_list_not_found");
  reminder.calendarId = list->id;

  if (const std::string* title = textMember(payload, "title")) reminder.title = *title;
  if (const std::string* notes = textMember(payload, "notes")) setNotes(reminder, notes);
  applyDueDate(reminder, payload);
  if (auto priority = toInt(member(payload, "priority"))) reminder.priority = *priority;
  applyRecurrenceRule(reminder, payload);
  answerWithSaved(store.saveReminder(reminder), store);
}

void runUpdateAction(const Json& payload, Store& store) {
  changeAndAnswer(payload, store, [&](Reminder& reminder) {
    if (const std::string* title = textMember(payload, "title")) reminder.title = *title;
    // Any value but a text removes the notes, JSON null included.
    if (member(payload, "notes")) setNotes(reminder, textMember(payload, "notes"));
    updateDueDate(reminder, payload);
    if (auto priority = toInt(member(payload, "priority"))) reminder.priority = *priority;
    if (auto completed = toBool(member(payload, "completed")))
      setCompleted(reminder, *completed, currentInstant());
    if (auto list = calendarNamedBy(payload, store)) reminder.calendarId = list->id;
    applyRecurrenceRule(reminder, payload);
  });
}

void runDeleteAction(const Json& payload, Store& store) {
  store.changeAtomically([&] { store.removeReminder(resolveReminder(store, payload)); });
  emitJSON(Json{{"ok", true},
                {"authorizationStatus", reminderAuthorizationStatusValue(store)},
                {"deleted", true},
                {"reminderId", *textMember(payload, "reminderId")}});
}

void runCompleteAction(const Json& payload, Store& store) {
  changeAndAnswer(payload, store, [&](Reminder& reminder) {
    // Unlike update, a missing or unreadable "completed" means: complete it.
    setCompleted(reminder, toBool(member(payload, "completed")).value_or(true), currentInstant());
  });
}

}  // namespace relay::errand
