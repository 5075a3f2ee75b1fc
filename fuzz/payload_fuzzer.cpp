// libFuzzer target for everything a request's arguments reach before the
// store: argument parsing, the tolerant readers, date texts, both bridges'
// recurrence readers, and whole requests of either bridge run against a
// seeded fake store.
//
// Input: one selector byte ('e' runs errand-relay, anything else
// agenda-relay), then the command-line arguments after the program path,
// separated by NUL bytes (an argument can hold no NUL).
//
// Beyond not crashing, it checks what every run must keep: one answer line,
// status 0 exactly when "ok" is true, and dates that read back as written.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "answer_capture.hpp"
#include "fake_store.hpp"
#include "relay/agenda/dispatch.hpp"
#include "relay/agenda/event_payload.hpp"
#include "relay/agenda/recurrence_payload.hpp"
#include "relay/answer.hpp"
#include "relay/coercion.hpp"
#include "relay/date_text.hpp"
#include "relay/driver.hpp"
#include "relay/errand/dispatch.hpp"
#include "relay/errand/due_date.hpp"
#include "relay/errand/reminder_recurrence.hpp"
#include "relay/payload.hpp"

namespace {

using relay::Json;
using relay::testing::FakeStore;

void require(bool holds) {
  if (!holds) std::abort();
}

std::vector<std::string> splitArguments(std::string_view bytes) {
  std::vector<std::string> arguments{"relay"};
  std::size_t start = 0;
  while (start <= bytes.size()) {
    const std::size_t end = std::min(bytes.find('\0', start), bytes.size());
    arguments.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

// Identifiers the seeds use, so that updates and deletes can find something:
// calendars "CAL", "RO" (read-only), list "LIST"; event "E1"; the series "S1"
// with occurrences "S1" and "S1/20300108T090000Z"; reminder "R1".
std::unique_ptr<relay::Store> seededStore() {
  using namespace std::chrono;
  auto store = std::make_unique<FakeStore>();
  store->addCalendar("CAL", "Calendar");
  store->addCalendar("RO", "Holidays").allowsModifications = false;
  store->addCalendar("LIST", "Reminders", relay::EntityType::reminder);
  store->defaultEventCalendar = "CAL";
  store->defaultReminderList = "LIST";
  const relay::Instant start{sys_days{2030y / 1 / 1} + 9h};
  relay::Event plain;
  plain.id = plain.eventId = "E1";
  plain.calendarId = "CAL";
  plain.title = "plain";
  plain.startDate = plain.occurrenceDate = start;
  plain.endDate = start + 1h;
  store->eventList.push_back(plain);
  relay::Event series = plain;
  series.id = series.eventId = "S1";
  relay::RecurrenceRule weekly;
  weekly.frequency = 1;
  series.recurrenceRules = {weekly};
  store->eventList.push_back(series);
  series.eventId = "S1/20300108T090000Z";
  series.startDate = series.occurrenceDate = start + days(7);
  series.endDate = start + days(7) + 1h;
  store->eventList.push_back(series);
  relay::Reminder reminder;
  reminder.id = "R1";
  reminder.calendarId = "LIST";
  reminder.title = "call";
  relay::DateComponents due;
  due.year = 2030;
  due.month = 1;
  due.day = 2;
  reminder.dueDateComponents = due;
  store->reminderList.push_back(reminder);
  return store;
}

void readDate(const std::string& text) {
  const auto instant = relay::parseInputDate(text);
  if (!instant) return;
  const std::string written = relay::isoString(*instant);
  // Years outside 0...9999 have no fixed form; inside it, what is written
  // reads back as the same instant.
  if (written.size() == 24) require(relay::parseInputDate(written) == instant);
}

// Every reader on every member, as the actions might read it.
void readMembers(const Json& payload) {
  for (const auto& [key, value] : payload.items()) {
    relay::toBool(&value);
    relay::toInt(&value);
    relay::toIntArray(&value);
    if (value.is_string()) {
      const auto& text = value.get_ref<const std::string&>();
      readDate(text);
      relay::errand::parseDateOnlyComponents(text);
      relay::agenda::recurrenceFrequencyFromString(text);
      relay::agenda::weekdayFromString(text);
    }
    relay::agenda::recurrenceRuleFromPayload(&value);
    if (value.is_object()) relay::errand::parseRecurrenceRule(value);
  }
}

void applyToNewItems(const Json& payload) {
  FakeStore store;
  store.addCalendar("CAL", "Calendar");
  relay::Event event = store.newEvent();
  try {
    relay::agenda::applyPayloadToEvent(event, payload, store);
  } catch (const relay::BridgeError&) {
    // The two date checks; the event is then not saved.
  }
  relay::Reminder reminder = store.newReminder();
  relay::errand::applyDueDate(reminder, payload);
  relay::errand::updateDueDate(reminder, payload);
  relay::errand::applyRecurrenceRule(reminder, payload);
}

void checkAnswer(const relay::testing::CapturedAnswer& answer) {
  require(answer.status == 0 || answer.status == 1);
  require(!answer.bytes.empty() && answer.bytes.back() == '\n');
  require(answer.bytes.find('\n') == answer.bytes.size() - 1);
  require(answer.json.is_object());
  const auto ok = answer.json.find("ok");
  require(ok != answer.json.end() && ok->is_boolean());
  require(ok->get<bool>() == (answer.status == 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto kind = data[0] == 'e' ? relay::BridgeKind::errand : relay::BridgeKind::agenda;
  const std::vector<std::string> arguments =
      splitArguments({reinterpret_cast<const char*>(data) + 1, size - 1});

  const relay::Request request = relay::parseActionAndPayload(arguments, kind);
  require(relay::supportedActions(kind).contains(request.action));
  require(request.payload.is_object());
  readMembers(request.payload);
  applyToNewItems(request.payload);

  const relay::BridgeSpec spec{kind, seededStore,
                               kind == relay::BridgeKind::agenda ? relay::dispatchAgendaAction
                                                                 : relay::dispatchErrandAction};
  checkAnswer(relay::testing::captureAnswer([&] { relay::runBridge(arguments, spec); }));
  return 0;
}
