// A store in a temporary folder of its own, removed afterwards, and helpers
// for wall-clock instants in the tests' zone (TZ=Europe/Berlin).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "local_time.hpp"
#include "relay/calendar_store.hpp"

namespace relay::testing {

// Passes no zone name, unlike utc below, which names UTC; the trailing false field is the same in
// both.
inline Instant local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return instantOfLocal({year, month, day, hour, minute, second, false}, std::nullopt);
}

inline Instant utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return instantOfLocal({year, month, day, hour, minute, second, false}, std::string("UTC"));
}

class StoreTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the six X's in place and creates the folder, so pattern then holds its name;
  // the ASSERT returns from SetUp if that fails. The consent lambda reads the member whenever the
  // store asks, so a test may set consent after SetUp.
  void SetUp() override {
    char pattern[] = "/tmp/relay-store-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    path = folder / "data" / "relay" / "store.sqlite3";
    store = std::make_unique<CalendarStore>(path, [this](EntityType) { return consent; });
  }
  void TearDown() override {
    // The store is destroyed first, so it is gone before its file is removed with the folder.
    store.reset();
    std::filesystem::remove_all(folder);
  }

  // A fresh store object on the same file, as the next process would see it.
  CalendarStore reopen() {
    return CalendarStore(path, [this](EntityType) { return consent; });
  }

  std::string eventCalendar() { return store->defaultCalendar(EntityType::event)->id; }

  Event makeEvent(Instant start, Instant end, std::string title = "Meeting") {
    Event event = store->newEvent();
    event.calendarId = eventCalendar();
    event.title = std::move(title);
    event.startDate = start;
    event.endDate = end;
    return event;
  }

  // A count of zero or less leaves rule.end as default-constructed.
  static RecurrenceRule weekly(int64_t count = 0) {
    RecurrenceRule rule;
    rule.frequency = 1;
    if (count > 0) rule.end = RecurrenceEnd{std::nullopt, count};
    return rule;
  }

  // An empty calendar list is the filter the contract tests treat as every calendar.
  std::vector<Event> listAll(Instant from, Instant to) { return store->events(from, to, {}); }

  std::filesystem::path folder;
  std::filesystem::path path;
  ConsentAnswer consent = ConsentAnswer::unavailable;
  std::unique_ptr<CalendarStore> store;
};

}  // namespace relay::testing
