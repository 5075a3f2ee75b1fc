/*
 * Sends whole command lines through runBridge with dispatchAgendaAction and checks that each
 * action word reaches its action, and that failures come back as the error answer with status 1.
 */
#include "relay/agenda/dispatch.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "agenda_test_support.hpp"
#include "fake_store.hpp"
#include "relay/driver.hpp"

namespace relay {
namespace {

using testing::captureAnswer;
using testing::FakeStore;
using testing::storedEvent;

// Whole requests through the runtime's driver with agenda's dispatch, each on
// a fresh copy of one seeded fake store.
class AgendaRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seed.addCalendar("CAL", "Work");
    seed.defaultEventCalendar = "CAL";
    seed.eventList.push_back(
        storedEvent("E1", "CAL", "2024-05-02T09:00:00Z", "2024-05-02T10:00:00Z"));
  }

  testing::CapturedAnswer request(std::vector<std::string> arguments) {
    // The driver sees the program name as the first argument, as on a real command line.
    arguments.insert(arguments.begin(), "agenda-relay");
    // The factory copies seed for each request, so changes one request makes never reach the next,
    // while changes made to seed beforehand do.
    BridgeSpec spec{BridgeKind::agenda, [this] { return std::make_unique<FakeStore>(seed); },
                    dispatchAgendaAction};
    return captureAnswer([&] { runBridge(arguments, spec); });
  }

  FakeStore seed;
};

TEST_F(AgendaRequestTest, EachActionWordReachesItsAction) {
  // No word, an upper-case word and a bare date all list, and "Update" reaches update, so the word
  // is read by the driver before dispatch compares it exactly.
  const struct {
    std::vector<std::string> arguments;
    const char* key;  // a key only that action's success answer has
  } cases[] = {
      {{}, "appleCalendars"},
      {{"LIST", "2024-05-01", "2024-05-31"}, "appleCalendars"},
      {{"2024-05-01"}, "appleCalendars"},
      {{"create", R"({"startDate":"2024-05-03","endDate":"2024-05-03"})"}, "event"},
      {{"Update", R"({"eventId":"E1","title":"Moved"})"}, "event"},
      {{"delete", R"({"eventId":"E1"})"}, "deleted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto answer = request(c.arguments);
    EXPECT_EQ(answer.status, 0) << answer.bytes;
    EXPECT_TRUE(answer.json.contains(c.key)) << answer.bytes;
  }
}

TEST_F(AgendaRequestTest, FailuresBecomeTheErrorAnswer) {
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"update", R"({"title":"x"})"}, "event_id_required"},
      {{"create", "not json"}, "event_start_end_required"},
      {{"delete", R"({"eventId":"E1"})"}, "The calendar is read-only."},
  };
  // Set before the requests run, so every copy refuses changes; only delete gets as far as the
  // store, since update lacks an eventId and create's unreadable payload has no dates.
  seed.refuseChanges = "The calendar is read-only.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto answer = request(c.arguments);
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.json,
              (Json{{"ok", false}, {"error", c.error}, {"authorizationStatus", "fullAccess"}}));
  }
}

}  // namespace
}  // namespace relay
