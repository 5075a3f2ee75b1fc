// Many bridges at once on one store, as a busy host starts them: every request
// must be answered as saved, every saved item must be there afterwards, and
// the database must be sound.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e_home.hpp"
#include "store_integrity.hpp"

namespace relay::testing {
namespace {

// Four loops per bridge of fifty creates each gives eight loops running at once and 400 creates in
// all: 200 events and 200 reminders.
constexpr int kLoopsPerBridge = 4;
constexpr int kRequestsPerLoop = 50;

// The n-th hour from 2031-01-01T00:00Z, `minute` past it, as a payload date.
std::string hourText(int n, int minute) {
  char text[64];
  // Slot n maps to day 1 + n / 24 and hour n % 24. For example, slot 53 gives 2031-01-03T05. The
  // largest slot, 3 * 50 + 49 = 199, gives 2031-01-09T07, so every event falls inside the January
  // window that the test lists.
  std::snprintf(text, sizeof text, "2031-01-%02dT%02d:%02d:00Z", 1 + n / 24, n % 24, minute);
  return text;
}

// One sequence of creates run by one bridge; `number` separates the loops of the same bridge.
struct Loop {
  const char* bridge;  // "agenda" or "errand"
  int number;
};

// Each title is unique within its bridge, such as "errand 2-17", so a listed title names exactly
// one request.
std::string titleOf(const Loop& loop, int request) {
  return std::string(loop.bridge) + " " + std::to_string(loop.number) + "-" +
         std::to_string(request);
}

std::string createPayload(const Loop& loop, int request) {
  // The slot differs for every request of one bridge. For example, agenda loop 1, request 3 gets
  // slot 53: an event from 05:00 to 05:30 on January 3.
  const int slot = loop.number * kRequestsPerLoop + request;
  if (std::string(loop.bridge) == "agenda") {
    return Json{{"title", titleOf(loop, request)},
                {"startDate", hourText(slot, 0)},
                {"endDate", hourText(slot, 30)}}
        .dump();
  }
  // Reminders carry no date, so the slot only varies their priority over 0 to 9.
  return Json{{"title", titleOf(loop, request)}, {"priority", slot % 10}}.dump();
}

// One loop's requests, one after the other; the answers in order.
std::vector<ProcessResult> runLoop(const E2eHome& home, const Loop& loop) {
  // Results are kept in request order, so index i of the returned vector answers request i.
  std::vector<ProcessResult> results;
  for (int request = 0; request < kRequestsPerLoop; ++request) {
    const std::vector<std::string> arguments{"create", createPayload(loop, request)};
    results.push_back(std::string(loop.bridge) == "agenda" ? home.agenda(arguments)
                                                           : home.errand(arguments));
  }
  return results;
}

// A multiset keeps duplicates, so an item saved twice makes the comparison with the expected
// titles fail.
std::multiset<std::string> titlesOf(const Json& records) {
  std::multiset<std::string> titles;
  for (const auto& record : records) titles.insert(field(record, "title").get<std::string>());
  return titles;
}

TEST(ConcurrencyDrill, ParallelCreatesAllSavedAndListed) {
  E2eHome home;
  home.toolOk({"access", "calendars", "grant"});
  home.toolOk({"access", "reminders", "grant"});

  std::vector<Loop> loops;
  for (int number = 0; number < kLoopsPerBridge; ++number) {
    loops.push_back({"agenda", number});
    loops.push_back({"errand", number});
  }
  // With std::launch::async every loop gets its own thread, so the eight bridges really overlap.
  // `home` is shared by reference and stays alive until the futures are read below; `loop` is
  // copied into each thread.
  std::vector<std::future<std::vector<ProcessResult>>> running;
  for (const auto& loop : loops) {
    running.push_back(
        std::async(std::launch::async, [&home, loop] { return runLoop(home, loop); }));
  }

  std::multiset<std::string> expectedEvents, expectedReminders;
  for (std::size_t i = 0; i < loops.size(); ++i) {
    // get() blocks until that loop has finished all fifty requests, so every bridge has exited
    // before the lists below run.
    const auto results = running[i].get();
    for (int request = 0; request < kRequestsPerLoop; ++request) {
      SCOPED_TRACE(titleOf(loops[i], request));
      const Json answer = bridgeAnswer(results[static_cast<std::size_t>(request)], 0);
      EXPECT_EQ(field(answer, "ok"), true) << answer.dump();
      const bool agenda = std::string(loops[i].bridge) == "agenda";
      const Json item = field(answer, agenda ? "event" : "reminder");
      EXPECT_EQ(field(item, "title"), titleOf(loops[i], request));
      (agenda ? expectedEvents : expectedReminders).insert(titleOf(loops[i], request));
    }
  }

  // The window spans the whole of January 2031 and so covers every slot up to day 9.
  const Json listed = bridgeAnswer(home.agenda({"list", Json{{"startDate", "2031-01-01T00:00:00Z"},
                                                             {"endDate", "2031-02-01T00:00:00Z"}}
                                                            .dump()}),
                                   0);
  std::multiset<std::string> events;
  for (const auto& calendar : field(listed, "appleCalendars")) {
    // Events may be spread over several calendars, so each calendar's titles are merged into one
    // multiset before comparing.
    events.merge(titlesOf(field(calendar, "events")));
  }
  EXPECT_EQ(events, expectedEvents);

  const Json reminders = bridgeAnswer(home.errand({"list"}), 0);
  EXPECT_EQ(titlesOf(field(reminders, "reminders")), expectedReminders);

  EXPECT_EQ(integrityCheck(home.storeFile()), "ok");
}

// Holds the store's write lock from outside, as another program in the middle
// of a save does, until released.
class WriteLock {
 public:
  // BEGIN IMMEDIATE takes the write lock at once rather than at the first write, so bridges
  // started afterwards must wait for it. A failed open or begin is reported through EXPECT, and
  // the test goes on.
  explicit WriteLock(const std::filesystem::path& storeFile) {
    EXPECT_EQ(sqlite3_open_v2(storeFile.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ~WriteLock() {
    release();
    sqlite3_close(db_);
  }
  // Calling release() more than once is harmless: only the first call rolls back. The destructor
  // therefore ends a lock that was never released before it closes the connection.
  void release() {
    if (held_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    held_ = false;
  }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = true;
};

// Two requests that change different things of one item, started while
// another program holds the write lock, both answered as saved: both changes
// must be in the item afterwards, whichever saved last.
struct RacingChange {
  const char* name;
  bool agenda;
  Json create;
  std::vector<std::string> first;  // action and payload; "@" stands for the identifier
  std::vector<std::string> second;
  Json expected;  // members the listed item must have
};

// Searching resumes after the inserted identifier, so an '@' inside the identifier is not replaced
// again. For example, {"reminderId":"@"} with id r1 becomes {"reminderId":"r1"}.
std::string withId(const std::string& text, const std::string& id) {
  std::string out = text;
  for (auto at = out.find('@'); at != std::string::npos; at = out.find('@', at + id.size()))
    out.replace(at, 1, id);
  return out;
}

TEST(ConcurrencyDrill, RacingChangesOfOneItemAreAllKept) {
  // In each case the two changes touch different members; the expected members require both to
  // survive, so neither save may overwrite the other with the state it read earlier.
  const RacingChange cases[] = {
      {"event title and location",
       true,
       Json{{"title", "Draft"},
            {"startDate", "2031-03-03T09:00:00Z"},
            {"endDate", "2031-03-03T10:00:00Z"}},
       {"update", R"({"eventId":"@","title":"Final"})"},
       {"update", R"({"eventId":"@","location":"Room 2"})"},
       Json{{"title", "Final"}, {"location", "Room 2"}}},
      {"reminder update and complete",
       false,
       Json{{"title", "Draft"}, {"priority", 5}},
       {"update", R"({"reminderId":"@","title":"Final"})"},
       {"complete", R"({"reminderId":"@"})"},
       Json{{"title", "Final"}, {"completed", true}, {"priority", 5}}},
      {"reminder priority and notes",
       false,
       Json{{"title", "Draft"}},
       {"update", R"({"reminderId":"@","priority":1})"},
       {"update", R"({"reminderId":"@","notes":"Both kept"})"},
       Json{{"title", "Draft"}, {"priority", 1}, {"notes", "Both kept"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh home per case holds exactly the one created item, so the item found by the list
    // below is that one.
    E2eHome home;
    home.toolOk({"access", "calendars", "grant"});
    home.toolOk({"access", "reminders", "grant"});
    auto run = [&](const std::vector<std::string>& arguments) {
      return c.agenda ? home.agenda(arguments) : home.errand(arguments);
    };
    const Json created = bridgeAnswer(run({"create", c.create.dump()}), 0);
    const Json item = field(created, c.agenda ? "event" : "reminder");
    const std::string id = field(item, "id").get<std::string>();

    // The lock is taken before either request starts, so both must read the item and then wait for
    // the lock.
    WriteLock lock(home.storeFile());
    auto first = std::async(std::launch::async, [&] {
      return run({c.first[0], withId(c.first[1], id)});
    });
    auto second = std::async(std::launch::async, [&] {
      return run({c.second[0], withId(c.second[1], id)});
    });
    // Long enough for both to have read the item and to wait for the lock.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Releasing lets both saves go through in an order that the test does not control.
    lock.release();
    EXPECT_EQ(field(bridgeAnswer(first.get(), 0), "ok"), true);
    EXPECT_EQ(field(bridgeAnswer(second.get(), 0), "ok"), true);

    // The agenda list needs a window around March 3; the errand list is read inside the loop below
    // instead.
    const Json listed =
        c.agenda
            ? field(bridgeAnswer(
                        home.agenda(
                            {"list",
                             Json{{"startDate", "2031-03-01"}, {"endDate", "2031-03-31"}}.dump()}),
                        0),
                    "appleCalendars")
            : Json();
    // With a single item in the home, keeping the last one listed finds the item that was created.
    Json found;
    if (c.agenda) {
      for (const auto& calendar : listed)
        for (const auto& event : field(calendar, "events")) found = event;
    } else {
      for (const auto& reminder : field(bridgeAnswer(home.errand({"list"}), 0), "reminders"))
        found = reminder;
    }
    // Only the members named in `expected` are compared; any other members of the item are not
    // checked.
    for (const auto& [key, value] : c.expected.items())
      EXPECT_EQ(field(found, key), value) << key << " in " << found.dump();
  }
}

}  // namespace
}  // namespace relay::testing
