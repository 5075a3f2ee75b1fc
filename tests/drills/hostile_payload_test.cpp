// Payloads built to exhaust the stack: JSON nested 100,000 levels deep, read
// and answered on a thread like the bridges' request task, with the fake
// store behind the seam. Deeper than a command-line argument can carry, so
// that the depth limit is the code's, not the kernel's.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

#include "answer_capture.hpp"
#include "fake_store.hpp"
#include "relay/agenda/dispatch.hpp"
#include "relay/driver.hpp"
#include "relay/errand/dispatch.hpp"
#include "relay/payload.hpp"

namespace relay::testing {
namespace {

constexpr int kDepth = 100000;

std::string repeated(const std::string& piece, int times) {
  std::string text;
  text.reserve(piece.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

const std::string kDeepArrays = repeated("[", kDepth) + repeated("]", kDepth);
const std::string kDeepObjects = repeated(R"({"a":)", kDepth) + "1" + repeated("}", kDepth);

// Runs `body` on a thread of its own with the default stack, as the bridges
// run each request.
void onRequestThread(const std::function<void()>& body) {
  std::thread task(body);
  task.join();
}

struct ParseCase {
  const char* name;
  std::string text;
  bool object;  // whether parseJSONArgument gives an object
};

TEST(DeepJson, ParsingNeitherCrashesNorAcceptsNonObjects) {
  const ParseCase cases[] = {
      {"arrays at the top", kDeepArrays, false},
      {"arrays in an object", R"({"a":)" + kDeepArrays + "}", true},
      {"objects in objects", kDeepObjects, true},
      {"unclosed arrays", R"({"a":)" + repeated("[", kDepth), false},
      {"unclosed objects", repeated(R"({"a":)", kDepth), false},
  };
  for (const auto& drill : cases) {
    SCOPED_TRACE(drill.name);
    std::optional<Json> parsed;
    onRequestThread([&] { parsed = parseJSONArgument(drill.text); });
    EXPECT_EQ(parsed.has_value(), drill.object);
  }
}

struct BridgeCase {
  const char* name;
  BridgeKind kind;
  std::vector<std::string> arguments;  // after the program path
  int status;
  std::optional<std::string> error;  // the code of an error answer
};

std::unique_ptr<Store> seededStore() {
  auto store = std::make_unique<FakeStore>();
  store->addCalendar("CAL", "Calendar");
  store->defaultEventCalendar = "CAL";
  store->addCalendar("LIST", "Reminders", EntityType::reminder);
  store->defaultReminderList = "LIST";
  return store;
}

// A create payload whose `key` holds `deep` (spliced in as raw JSON text).
std::string eventWith(const std::string& key, const std::string& deep) {
  return R"({"title":"deep","startDate":"2030-01-01T09:00:00Z","endDate":"2030-01-01T10:00:00Z",")" +
         key + R"(":)" + deep + "}";
}

TEST(DeepJson, BridgesAnswerDeepPayloads) {
  const std::string deepRule = R"({"frequency":"daily","daysOfWeek":[)" + kDeepArrays +
                               R"(],"daysOfMonth":)" + kDeepArrays + "}";
  const BridgeCase cases[] = {
      {"deep notes", BridgeKind::agenda, {"create", eventWith("notes", kDeepArrays)}, 0, {}},
      {"deep object as location",
       BridgeKind::agenda,
       {"create", eventWith("location", kDeepObjects)},
       0,
       {}},
      {"deep rule parts",
       BridgeKind::agenda,
       {"create", eventWith("recurrenceRule", deepRule)},
       0,
       {}},
      {"deep list arguments", BridgeKind::agenda, {"list", kDeepArrays, kDeepObjects}, 0, {}},
      {"deep action word", BridgeKind::agenda, {kDeepArrays}, 0, {}},
      {"deep event id",
       BridgeKind::agenda,
       {"update", R"({"eventId":)" + kDeepObjects + "}"},
       1,
       "event_id_required"},
      {"deep reminder notes",
       BridgeKind::errand,
       {"create", R"({"title":"deep","notes":)" + kDeepArrays + "}"},
       0,
       {}},
      {"deep reminder rule",
       BridgeKind::errand,
       {"create", R"({"title":"deep","recurrenceRule":)" + kDeepObjects + "}"},
       0,
       {}},
      {"deep reminder id",
       BridgeKind::errand,
       {"complete", kDeepObjects},
       1,
       "reminder_id_required"},
  };
  for (const auto& drill : cases) {
    SCOPED_TRACE(drill.name);
    std::vector<std::string> arguments{"relay"};
    arguments.insert(arguments.end(), drill.arguments.begin(), drill.arguments.end());
    const BridgeSpec spec{
        drill.kind, seededStore,
        drill.kind == BridgeKind::agenda ? dispatchAgendaAction : dispatchErrandAction};
    CapturedAnswer answer;
    onRequestThread([&] { answer = captureAnswer([&] { runBridge(arguments, spec); }); });
    EXPECT_EQ(answer.status, drill.status) << answer.bytes.substr(0, 300);
    if (!answer.json.is_object()) {
      ADD_FAILURE() << "no JSON object answered: " << answer.bytes.substr(0, 300);
      continue;
    }
    EXPECT_EQ(answer.json.value("ok", drill.status != 0), drill.status == 0);
    if (drill.error) {
      EXPECT_EQ(answer.json.value("error", ""), *drill.error);
    }
  }
}

}  // namespace
}  // namespace relay::testing
