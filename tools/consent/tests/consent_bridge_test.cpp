// The bridges on a store where nobody has decided yet: the person is asked once
// (dialog, terminal, or nobody), the decision is recorded as chosen, and the
// answer line and the next run follow from it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <tuple>

#include "consent_harness.hpp"
#include "relay/calendar_store.hpp"
#include "scratch.hpp"

namespace relay::testing {
namespace {

struct Bridge {
  const char* name;
  std::string path;
  EntityType type;
  const char* dialogTitle;
  const char* deniedCode;
};

// The errand bridge is tested only when RELAY_ERRAND_RELAY is defined; the agenda bridge always
// is.
const Bridge bridges[] = {
    {"agenda", RELAY_AGENDA_RELAY, EntityType::event, "Calendar Access",
     "calendar_permission_denied"},
#ifdef RELAY_ERRAND_RELAY
    {"errand", RELAY_ERRAND_RELAY, EntityType::reminder, "Reminders Access",
     "reminders_permission_denied"},
#endif
};

enum class Asker { dialog, terminal };

struct ConsentCase {
  const char* name;
  Asker asker;
  std::vector<std::string> keys;  // empty in a dialog: closed by the window manager
  AuthStatus recorded;            // what the store holds afterwards
};

// A dialog closed by the window manager records no decision, so the store stays notDetermined.
// Every other answer is recorded as chosen.
const ConsentCase consentCases[] = {
    {"dialog_allow", Asker::dialog, {"Tab", "Return"}, auth::fullAccess},
    {"dialog_dont_allow", Asker::dialog, {"Return"}, auth::denied},
    {"dialog_closed", Asker::dialog, {}, auth::notDetermined},
    {"terminal_yes", Asker::terminal, {"yes\n"}, auth::fullAccess},
    {"terminal_no", Asker::terminal, {"no\n"}, auth::denied},
};

void PrintTo(const Bridge& b, std::ostream* out) { *out << b.name; }
void PrintTo(const ConsentCase& c, std::ostream* out) { *out << c.name; }

// Any status other than fullAccess or denied is named notDetermined, the same word the answer line
// uses for it.
const char* statusText(AuthStatus status) {
  return status == auth::fullAccess ? "fullAccess"
         : status == auth::denied   ? "denied"
                                    : "notDetermined";
}

class BridgeConsentTest : public ::testing::Test {
 protected:
  ScratchDir home{"relay-consent"};
  std::vector<std::string> environment = isolatedEnvironment(home.path());

  AuthStatus recordedStatus(EntityType type) {
    // Opens the store the bridge wrote under the scratch home's data folder. The consent callback
    // answers unavailable for every type.
    CalendarStore store(home.path() / "data" / "relay" / "store.sqlite3",
                        [](EntityType) { return ConsentAnswer::unavailable; });
    return store.authorizationStatus(type);
  }

  // The one answer line as JSON; fails the test unless it is exactly one line.
  static nlohmann::json answerOf(const ProcessResult& finished) {
    EXPECT_EQ(finished.err, "");
    EXPECT_TRUE(finished.out.ends_with('\n'));
    // The only newline is the last byte, so out holds exactly one line.
    EXPECT_EQ(finished.out.find('\n'), finished.out.size() - 1) << finished.out;
    // With allow_exceptions false, bad JSON gives a discarded value instead of throwing, so a
    // malformed line fails the comparisons rather than ending the test.
    return nlohmann::json::parse(finished.out, nullptr, false);
  }

  // Checks an answer against what the decision must give.
  static void expectAnswer(const ProcessResult& finished, const Bridge& bridge, AuthStatus status) {
    const nlohmann::json answer = answerOf(finished);
    // With full access the command runs, so only ok and the status are checked. Any other status
    // must give exactly the three-field refusal.
    if (status == auth::fullAccess) {
      EXPECT_EQ(finished.exitStatus, 0);
      EXPECT_EQ(answer.value("ok", false), true) << finished.out;
      EXPECT_EQ(answer.value("authorizationStatus", ""), "fullAccess") << finished.out;
    } else {
      EXPECT_EQ(finished.exitStatus, 1);
      EXPECT_EQ(answer, (nlohmann::json{{"ok", false},
                                        {"error", bridge.deniedCode},
                                        {"authorizationStatus", statusText(status)}}));
    }
  }
};

class BridgeConsent : public BridgeConsentTest,
                      public ::testing::WithParamInterface<std::tuple<Bridge, ConsentCase>> {};

TEST_P(BridgeConsent, AsksOnceAndRecordsTheDecision) {
  // Each parameter pairs one bridge with one case from the Combine product.
  const auto& [bridge, c] = GetParam();
  std::optional<VirtualDisplay> display;
  // Only the dialog cases get a display; the terminal cases run without DISPLAY and with a
  // terminal instead.
  if (c.asker == Asker::dialog) {
    display.emplace();
    environment.push_back("DISPLAY=" + display->name());
  }
  Child child({.program = bridge.path,
               .arguments = {"list"},
               .environment = environment,
               .withTerminal = c.asker == Asker::terminal});
  if (c.asker == Asker::dialog) {
    const auto window = display->waitForWindow(bridge.dialogTitle);
    ASSERT_TRUE(window);
    if (c.keys.empty()) {
      display->requestClose(*window);
    } else {
      display->typeKeys(*window, c.keys);
    }
  } else {
    ASSERT_TRUE(child.waitForTerminalText("Allow? [y/N] ")) << child.terminalText();
    // A terminal case holds a single key string: the whole typed line.
    child.typeOnTerminal(c.keys.front());
  }
  const auto first = child.wait(60s);
  ASSERT_FALSE(first.timedOut) << "terminal: " << child.terminalText();
  expectAnswer(first, bridge, c.recorded);
  // The store is read separately from the bridge's answer, so both must agree with the case.
  EXPECT_EQ(recordedStatus(bridge.type), c.recorded);

  if (c.recorded == auth::notDetermined) {
    // Closed without a choice: the next run asks again.
    Child again({.program = bridge.path, .arguments = {"list"}, .environment = environment});
    // display is set here, because notDetermined comes only from the dialog case. Only the
    // window's appearance is checked; again is killed and reaped when it goes out of scope.
    EXPECT_TRUE(display->waitForWindow(bridge.dialogTitle));
    return;
  }
  // A decision stands: the next run asks nobody (there is nobody to ask) and
  // answers from it.
  const auto second = runProcess({.program = bridge.path,
                                  .arguments = {"list"},
                                  .environment = isolatedEnvironment(home.path()),
                                  .timeout = 60s});
  ASSERT_FALSE(second.timedOut);
  // The second answer must match the first, now given from the recorded decision.
  expectAnswer(second, bridge, c.recorded);
}

// Every bridge runs with every case, under names such as agenda_dialog_allow.
INSTANTIATE_TEST_SUITE_P(Decisions, BridgeConsent,
                         ::testing::Combine(::testing::ValuesIn(bridges),
                                            ::testing::ValuesIn(consentCases)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param).name) + "_" +
                                  std::get<1>(test.param).name;
                         });

class NobodyToAsk : public BridgeConsentTest, public ::testing::WithParamInterface<Bridge> {};

TEST_P(NobodyToAsk, RefusesWithHowToGrantAndRecordsNothing) {
  const Bridge& bridge = GetParam();
  // This environment has no DISPLAY, and runProcess gives no terminal.
  const auto finished = runProcess(
      {.program = bridge.path, .arguments = {"list"}, .environment = environment, .timeout = 60s});
  ASSERT_FALSE(finished.timedOut);
  EXPECT_EQ(finished.exitStatus, 1);
  const nlohmann::json answer = answerOf(finished);
  EXPECT_EQ(answer.value("ok", true), false);
  EXPECT_EQ(answer.value("authorizationStatus", ""), "notDetermined");
  // The error text must name relay-store access, the way to grant it.
  EXPECT_NE(answer.value("error", "").find("relay-store access"), std::string::npos)
      << finished.out;
  // Refusing because nobody could be asked records nothing in the store.
  EXPECT_EQ(recordedStatus(bridge.type), auth::notDetermined);
}

INSTANTIATE_TEST_SUITE_P(Bridges, NobodyToAsk, ::testing::ValuesIn(bridges),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace relay::testing
