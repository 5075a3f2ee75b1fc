// Bridges killed at random moments while creating events, as a host that is
// itself killed takes its children along: the store must stay sound, every
// create that was answered must be there, and nothing may be there by halves.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include "e2e_home.hpp"
#include "process.hpp"
#include "store_integrity.hpp"

namespace relay::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

constexpr int kRuns = 200;

// Request n's event: "crash n" on the n-th hour of 2030, with notes and a
// location of its own, so that a listed event can be checked field by field.
Json requestedEvent(int n) {
  char start[64], end[64];
  std::snprintf(start, sizeof start, "2030-01-%02dT%02d:00:00.000Z", 1 + n / 24, n % 24);
  std::snprintf(end, sizeof end, "2030-01-%02dT%02d:45:00.000Z", 1 + n / 24, n % 24);
  return Json{{"title", "crash " + std::to_string(n)},
              {"startDate", start},
              {"endDate", end},
              {"notes", "notes of " + std::to_string(n)},
              {"location", "room " + std::to_string(n)}};
}

ProcessSpec createSpec(const E2eHome& home, const Json& payload) {
  return {
      agendaRelayPath(), {"create", payload.dump()}, home.scratch().environment("Europe/Berlin")};
}

// How long an unhindered create takes here, the median of a few: the kills
// are spread over up to twice that, so that they land before, during and
// after the save.
microseconds typicalCreateTime(const E2eHome& home) {
  std::vector<microseconds> durations;
  for (int n = 0; n < 5; ++n) {
    Json payload = requestedEvent(n);
    payload["startDate"] = "2029-06-01T10:00:00Z";  // outside the drill's window
    payload["endDate"] = "2029-06-01T11:00:00Z";
    const auto started = Clock::now();
    const auto result = runProcess(createSpec(home, payload));
    durations.push_back(std::chrono::duration_cast<microseconds>(Clock::now() - started));
    EXPECT_EQ(result.exitStatus, 0) << result.out;
  }
  std::sort(durations.begin(), durations.end());
  return durations[durations.size() / 2];
}

// The answered event of a killed run: present when the whole answer line
// reached the pipe before the kill.
std::optional<Json> answeredEvent(const ProcessResult& result) {
  const auto lineEnd = result.out.find('\n');
  if (lineEnd == std::string::npos) return std::nullopt;
  const Json answer = Json::parse(result.out.substr(0, lineEnd), nullptr, false);
  EXPECT_EQ(field(answer, "ok"), true) << "a create answered other than saved: " << result.out;
  if (field(answer, "ok") != true) return std::nullopt;
  return field(answer, "event");
}

TEST(CrashDrill, KilledCreatesLeaveNoHalfWrittenEvent) {
  E2eHome home;
  home.toolOk({"access", "calendars", "grant"});
  const microseconds typical = typicalCreateTime(home);

  const auto seed = std::random_device{}();
  RecordProperty("seed", std::to_string(seed));
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> delay(0, 2 * typical.count());

  std::map<int, Json> answered;  // request number -> the event its answer described
  for (int n = 0; n < kRuns; ++n) {
    Child child(createSpec(home, requestedEvent(n)));
    std::this_thread::sleep_for(microseconds(delay(random)));
    child.kill(SIGKILL);
    const auto result = child.wait(std::chrono::seconds(30));
    EXPECT_EQ(result.err, "") << "request " << n;
    if (auto event = answeredEvent(result)) answered[n] = *event;
  }
  RecordProperty("answered", std::to_string(answered.size()));

  ASSERT_EQ(integrityCheck(home.storeFile()), "ok");

  const Json listed = bridgeAnswer(home.agenda({"list", Json{{"startDate", "2030-01-01T00:00:00Z"},
                                                             {"endDate", "2030-02-01T00:00:00Z"}}
                                                            .dump()}),
                                   0);
  std::map<int, Json> stored;
  for (const auto& calendar : field(listed, "appleCalendars")) {
    for (const auto& event : field(calendar, "events")) {
      const std::string title = field(event, "title").get<std::string>();
      int n = -1;
      ASSERT_EQ(std::sscanf(title.c_str(), "crash %d", &n), 1) << "stray event " << event.dump();
      ASSERT_TRUE(n >= 0 && n < kRuns) << event.dump();
      EXPECT_FALSE(stored.contains(n)) << "saved twice: " << title;
      stored[n] = event;
      // Every field as requested: a half-written event would lack some.
      const Json requested = requestedEvent(n);
      for (const auto& [key, value] : requested.items()) {
        EXPECT_EQ(field(event, key), value) << key << " of " << event.dump();
      }
    }
  }
  RecordProperty("stored", std::to_string(stored.size()));
  for (const auto& [n, event] : answered) {
    ASSERT_TRUE(stored.contains(n)) << "answered as saved but lost: " << event.dump();
    EXPECT_EQ(field(stored[n], "id"), field(event, "id"));
  }

  // The store still takes changes.
  bridgeAnswer(home.agenda({"create", requestedEvent(kRuns).dump()}), 0);
}

}  // namespace
}  // namespace relay::testing
