// Many bridges at once on one store, as a busy host starts them: every request
// must be answered as saved, every saved item must be there afterwards, and
// the database must be sound.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "e2e_home.hpp"
#include "store_integrity.hpp"

namespace relay::testing {
namespace {

constexpr int kLoopsPerBridge = 4;
constexpr int kRequestsPerLoop = 50;

// The n-th hour from 2031-01-01T00:00Z, `minute` past it, as a payload date.
std::string hourText(int n, int minute) {
  char text[64];
  std::snprintf(text, sizeof text, "2031-01-%02dT%02d:%02d:00Z", 1 + n / 24, n % 24, minute);
  return text;
}

struct Loop {
  const char* bridge;  // "agenda" or "errand"
  int number;
};

std::string titleOf(const Loop& loop, int request) {
  return std::string(loop.bridge) + " " + std::to_string(loop.number) + "-" +
         std::to_string(request);
}

std::string createPayload(const Loop& loop, int request) {
  const int slot = loop.number * kRequestsPerLoop + request;
  if (std::string(loop.bridge) == "agenda") {
    return Json{{"title", titleOf(loop, request)},
                {"startDate", hourText(slot, 0)},
                {"endDate", hourText(slot, 30)}}
        .dump();
  }
  return Json{{"title", titleOf(loop, request)}, {"priority", slot % 10}}.dump();
}

// One loop's requests, one after the other; the answers in order.
std::vector<ProcessResult> runLoop(const E2eHome& home, const Loop& loop) {
  std::vector<ProcessResult> results;
  for (int request = 0; request < kRequestsPerLoop; ++request) {
    const std::vector<std::string> arguments{"create", createPayload(loop, request)};
    results.push_back(std::string(loop.bridge) == "agenda" ? home.agenda(arguments)
                                                           : home.errand(arguments));
  }
  return results;
}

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
  std::vector<std::future<std::vector<ProcessResult>>> running;
  for (const auto& loop : loops) {
    running.push_back(
        std::async(std::launch::async, [&home, loop] { return runLoop(home, loop); }));
  }

  std::multiset<std::string> expectedEvents, expectedReminders;
  for (std::size_t i = 0; i < loops.size(); ++i) {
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

  const Json listed = bridgeAnswer(home.agenda({"list", Json{{"startDate", "2031-01-01T00:00:00Z"},
                                                             {"endDate", "2031-02-01T00:00:00Z"}}
                                                            .dump()}),
                                   0);
  std::multiset<std::string> events;
  for (const auto& calendar : field(listed, "appleCalendars")) {
    events.merge(titlesOf(field(calendar, "events")));
  }
  EXPECT_EQ(events, expectedEvents);

  const Json reminders = bridgeAnswer(home.errand({"list"}), 0);
  EXPECT_EQ(titlesOf(field(reminders, "reminders")), expectedReminders);

  EXPECT_EQ(integrityCheck(home.storeFile()), "ok");
}

}  // namespace
}  // namespace relay::testing
