// libFuzzer target for `relay-store import`: the input is iCalendar text,
// imported into a store on a RAM-backed scratch folder, then read back every
// way the bridges and the tool read items (lookups, a window around each
// imported start, reminders, export). Each run imports into a fresh calendar
// and list that it removes afterwards, so the store stays small.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "relay/calendar_store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// The store lives for the whole fuzzing process; its folder is removed when
// the process ends normally.
struct FuzzStore {
  fs::path folder;
  std::unique_ptr<relay::CalendarStore> store;

  FuzzStore() {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    folder = base / ("relay-import-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    store = std::make_unique<relay::CalendarStore>(
        folder / "store.sqlite3", [](relay::EntityType) { return relay::ConsentAnswer::allow; });
  }
  ~FuzzStore() {
    store.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

relay::CalendarStore& fuzzStore() {
  static FuzzStore instance;
  return *instance.store;
}

std::string addDefault(relay::CalendarStore& store, relay::EntityType type) {
  relay::NewCalendar calendar;
  calendar.type = type;
  calendar.title = "fuzz";
  calendar.makeDefault = true;
  return store.addCalendar(calendar);
}

// Everything the bridges would read of one imported item.
void readBack(relay::CalendarStore& store, const std::string& id) {
  const auto item = store.calendarItemWithIdentifier(id);
  if (!item) return;
  const auto* event = std::get_if<relay::Event>(&*item);
  if (event == nullptr || !event->startDate) return;
  store.eventWithIdentifier(event->eventId);
  // An hour from the first start: long enough to expand every frequency, short
  // enough that a rule repeating every second stays a few thousand
  // occurrences (how wide windows fare is the drills' business, not this
  // target's).
  const relay::Instant start = *event->startDate;
  const auto found = store.events(start - minutes(1), start + hours(1), {});
  for (std::size_t i = 0; i < found.size() && i < 20; ++i) {
    store.eventWithIdentifier(found[i].eventId);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  relay::CalendarStore& store = fuzzStore();
  const std::string eventCalendar = addDefault(store, relay::EntityType::event);
  const std::string reminderList = addDefault(store, relay::EntityType::reminder);
  try {
    const auto ids = store.importICalendar({reinterpret_cast<const char*>(data), size}, {});
    for (const auto& id : ids) readBack(store, id);
    store.fetchReminders(std::vector<std::string>{reminderList}, [](auto) {});
    store.exportICalendar(eventCalendar);
    store.exportICalendar(reminderList);
  } catch (const relay::StoreError&) {
    // Refused text, or an item the store cannot expand: a plain failure.
  }
  store.removeCalendar(eventCalendar);
  store.removeCalendar(reminderList);
  return 0;
}
