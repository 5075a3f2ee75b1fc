// askForConsent as a person meets it, through a probe program that asks the
// way the store does: the question on a pseudo-terminal, the dialog on a
// private X server, and nobody to ask.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "consent_harness.hpp"
#include "scratch.hpp"

namespace relay::testing {
namespace {

namespace fs = std::filesystem;

// The probe's exit statuses.
constexpr int allowed = 0;
constexpr int denied = 1;
constexpr int dismissed = 2;
// The probe returns unavailable when neither a display nor a terminal can ask; the tests without
// either expect it.
constexpr int unavailable = 3;

// The probe's path. Its file name is how the question names the asking program, as the expected
// prompt below shows.
const std::string probe = RELAY_CONSENT_PROBE;

// The name under which this test binary, the probe's parent, is shown.
std::string ownName() { return fs::read_symlink("/proc/self/exe").filename().string(); }

// Each test gets its own scratch home and an environment built from it by isolatedEnvironment.
// Tests that need a display add DISPLAY to this copy.
class ConsentTest : public ::testing::Test {
 protected:
  ScratchDir home{"relay-consent"};
  // Members are initialized in declaration order, so home already exists when its path is read
  // here.
  std::vector<std::string> environment = isolatedEnvironment(home.path());
};

// --- The terminal question -------------------------------------------------

struct TerminalCase {
  const char* name;
  const char* subject;
  const char* keys;  // typed once the question is shown
  int expected;
};

// gtest uses PrintTo to show a parameter, so a failing case is named rather than dumped as raw
// bytes.
void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }

class TerminalQuestion : public ConsentTest, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(TerminalQuestion, ReadsOneAnswerFromTheTerminalAndNothingReachesTheStreams) {
  const TerminalCase& c = GetParam();
  Child child({.program = probe,
               .arguments = {c.subject},
               .environment = environment,
               .withTerminal = true});
  // For calendars the prompt reads "<probe file name> (started by <this binary's name>) would like
  // full access to your calendars. Allow? [y/N] ", trailing space included.
  const std::string question = fs::path(probe).filename().string() + " (started by " + ownName() +
                               ") would like full access to your " + c.subject + ". Allow? [y/N] ";
  // Typing waits for the full question, trailing space included, so keys are sent only once the
  // probe is asking.
  ASSERT_TRUE(child.waitForTerminalText(question)) << child.terminalText();
  child.typeOnTerminal(c.keys);
  const auto finished = child.wait(30s);
  ASSERT_FALSE(finished.timedOut);
  EXPECT_EQ(finished.exitStatus, c.expected);
  // The question and the answer travel through the terminal alone, so both captured streams stay
  // empty.
  EXPECT_EQ(finished.out, "");
  EXPECT_EQ(finished.err, "");
}

// Only a single y or yes allows, in any case and with blanks around it. "yesterday", "y es", an
// empty line and Ctrl-D (\x04, end of input) all deny.
INSTANTIATE_TEST_SUITE_P(
    Answers, TerminalQuestion,
    ::testing::Values(TerminalCase{"y", "calendars", "y\n", allowed},
                      TerminalCase{"yes_any_case_padded", "calendars", "  YeS \t\n", allowed},
                      TerminalCase{"reminders", "reminders", "Y\n", allowed},
                      TerminalCase{"n", "calendars", "n\n", denied},
                      TerminalCase{"empty_line", "calendars", "\n", denied},
                      TerminalCase{"longer_word", "calendars", "yesterday\n", denied},
                      TerminalCase{"y_then_more", "calendars", "y es\n", denied},
                      TerminalCase{"end_of_input", "reminders", "\x04", denied}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ConsentTest, ControlCharactersInProgramNamesDoNotReachTheTerminal) {
  // The copy's name holds ESC and BEL around a terminal escape sequence; the probe must show each
  // control character as '?'.
  const fs::path copy = home.path() / "evil\x1b]0;x\x07probe";
  fs::copy_file(probe, copy);
  // owner_all gives the owner read, write and execute, so the copy can be run.
  fs::permissions(copy, fs::perms::owner_all);
  Child child({.program = copy.string(),
               .arguments = {"calendars"},
               .environment = environment,
               .withTerminal = true});
  // ESC (\x1b) and BEL (\x07) each appear as '?', and the text of the name around them is kept.
  ASSERT_TRUE(child.waitForTerminalText("evil?]0;x?probe (started by")) << child.terminalText();
  // No ESC byte reaches the terminal anywhere, not just where the name is shown.
  EXPECT_EQ(child.terminalText().find('\x1b'), std::string::npos);
  child.typeOnTerminal("n\n");
  const auto finished = child.wait(30s);
  ASSERT_FALSE(finished.timedOut);
  EXPECT_EQ(finished.exitStatus, denied);
}

TEST_F(ConsentTest, NobodyToAskWithoutDisplayOrTerminal) {
  // runProcess gives no terminal and the environment has no DISPLAY, so the probe has nobody to
  // ask and must say so without printing anything.
  const auto finished =
      runProcess({.program = probe, .arguments = {"calendars"}, .environment = environment});
  ASSERT_FALSE(finished.timedOut);
  EXPECT_EQ(finished.exitStatus, unavailable);
  EXPECT_EQ(finished.out, "");
  EXPECT_EQ(finished.err, "");
}

// A job in the background of its terminal would be stopped by the terminal
// when it reads; it must not wait there for an answer nobody can give.
TEST_F(ConsentTest, BackgroundJobOfATerminalIsNotAsked) {
  // sh -m turns on job control, so & puts the probe in a background process group of the terminal,
  // and wait $! makes the shell's exit status the probe's.
  Child child({.program = "/bin/sh",
               .arguments = {"-mc", probe + " calendars & wait $!"},
               .environment = environment,
               .withTerminal = true});
  // No keys are typed: a probe that read from the terminal here would be stopped, and the wait
  // would time out.
  const auto finished = child.wait(30s);
  ASSERT_FALSE(finished.timedOut) << child.terminalText();
  EXPECT_EQ(finished.exitStatus, unavailable);
  // Not even the question may appear on the terminal.
  EXPECT_EQ(child.terminalText().find("Allow?"), std::string::npos);
}

TEST_F(ConsentTest, DisplayThatDoesNotOpenFallsBackToTheTerminal) {
  // The test expects no display to open under this name, so the probe has to turn to the terminal.
  environment.push_back("DISPLAY=:4095");
  Child child({.program = probe,
               .arguments = {"calendars"},
               .environment = environment,
               .withTerminal = true});
  ASSERT_TRUE(child.waitForTerminalText("Allow? [y/N] ")) << child.terminalText();
  child.typeOnTerminal("y\n");
  const auto finished = child.wait(30s);
  ASSERT_FALSE(finished.timedOut);
  EXPECT_EQ(finished.exitStatus, allowed);
}

// --- The dialog ------------------------------------------------------------

class DialogTest : public ConsentTest {
 protected:
  // SetUp runs after the members are built, so display already exists and its name can be added to
  // the environment.
  void SetUp() override { environment.push_back("DISPLAY=" + display.name()); }
  VirtualDisplay display;
};

// keys types on the window; windowManagerClose asks the window to close as its close button would,
// with no keys typed.
enum class Gesture { keys, windowManagerClose };

struct DialogCase {
  const char* name;
  const char* subject;
  const char* title;
  Gesture gesture;
  // Key names handed to typeKeys, one per press, for example Tab then Return.
  std::vector<std::string> keys;
  int expected;
};

void PrintTo(const DialogCase& c, std::ostream* out) { *out << c.name; }

class DialogAnswer : public DialogTest, public ::testing::WithParamInterface<DialogCase> {};

// The probe has a terminal too: an answer from the dialog, a closed dialog
// included, must not lead to a second question there.
TEST_P(DialogAnswer, ReportsTheChoiceAndAsksNothingElse) {
  const DialogCase& c = GetParam();
  Child child({.program = probe,
               .arguments = {c.subject},
               .environment = environment,
               .withTerminal = true});
  // The window is found by its title, which tells the two subjects apart.
  const auto window = display.waitForWindow(c.title);
  ASSERT_TRUE(window) << "no dialog titled " << c.title << "; terminal: " << child.terminalText();
  if (c.gesture == Gesture::keys) {
    display.typeKeys(*window, c.keys);
  } else {
    display.requestClose(*window);
  }
  const auto finished = child.wait(30s);
  ASSERT_FALSE(finished.timedOut) << "terminal: " << child.terminalText();
  EXPECT_EQ(finished.exitStatus, c.expected);
  EXPECT_EQ(finished.out, "");
  EXPECT_EQ(finished.err, "");
  // The dialog gave the answer, so the probe printed nothing on its terminal: no second question.
  EXPECT_EQ(child.terminalText(), "");
  // The window must also be gone once the probe has ended.
  EXPECT_TRUE(display.waitForNoWindow(c.title));
}

// Don't Allow has the focus, so Return alone denies, and Tab moves to Allow first. Escape and a
// window-manager close both give dismissed, which is no choice.
INSTANTIATE_TEST_SUITE_P(Choices, DialogAnswer,
                         ::testing::Values(DialogCase{"tab_to_allow",
                                                      "calendars",
                                                      "Calendar Access",
                                                      Gesture::keys,
                                                      {"Tab", "Return"},
                                                      allowed},
                                           DialogCase{"return_is_dont_allow",
                                                      "calendars",
                                                      "Calendar Access",
                                                      Gesture::keys,
                                                      {"Return"},
                                                      denied},
                                           DialogCase{"escape_is_no_choice",
                                                      "calendars",
                                                      "Calendar Access",
                                                      Gesture::keys,
                                                      {"Escape"},
                                                      dismissed},
                                           DialogCase{"window_closed",
                                                      "calendars",
                                                      "Calendar Access",
                                                      Gesture::windowManagerClose,
                                                      {},
                                                      dismissed},
                                           DialogCase{"reminders_allow",
                                                      "reminders",
                                                      "Reminders Access",
                                                      Gesture::keys,
                                                      {"Tab", "space"},
                                                      allowed}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(DialogTest, DialogEndsWithTheProgramThatAsked) {
  // There is no terminal here, so the dialog is the only thing that can ask.
  Child child({.program = probe, .arguments = {"calendars"}, .environment = environment});
  ASSERT_TRUE(display.waitForWindow("Calendar Access"));
  // The probe alone: the dialog it started must end with it by itself.
  child.killChildOnly(SIGKILL);
  // SIGKILL gives the probe no chance to act, so the helper has to notice the probe's end on its
  // own and close its window.
  EXPECT_TRUE(display.waitForNoWindow("Calendar Access"));
}

}  // namespace
}  // namespace relay::testing
