// The protocol between the asking side (relay::consent::ask) and the graphical
// dialog helper, relay-consent. Both sides take every word and number from
// here, so neither can drift from the other.
//
// Command line: relay-consent SUBJECT PROGRAM PARENT
// where SUBJECT is a subject word, PROGRAM the asking program and PARENT the
// process that started it. The helper answers through its exit status only.
#pragma once

#include <optional>
#include <string_view>

namespace relay::consent {

// The helper's file name. It is looked for next to the running program, then
// in the installed libexec folder; never on PATH.
inline constexpr std::string_view helperName = "relay-consent";

// What full access is asked for.
enum class Subject { calendars, reminders };

// The subject as it is written on the helper's command line.
constexpr std::string_view subjectWord(Subject subject) {
  return subject == Subject::reminders ? "reminders" : "calendars";
}

// The subject a command-line word names; absent for anything else (case
// matters).
constexpr std::optional<Subject> subjectFromWord(std::string_view word) {
  for (const Subject subject : {Subject::calendars, Subject::reminders}) {
    if (subjectWord(subject) == word) return subject;
  }
  return std::nullopt;
}

// The helper's exit statuses. allow, deny and dismissed are the only answers;
// any other status (failed, a lost display, a crash, a failed exec) means
// nobody was asked through it. 0 and 1 are left out on purpose: the toolkit
// ends the process with 1 when it loses the display, and that must never be
// taken for a choice that is recorded for good.
enum class HelperExit : int {
  failed = 3,      // bad arguments, or no display could be opened
  allow = 10,      // "Allow" pressed
  deny = 11,       // "Don't Allow" pressed
  dismissed = 12,  // closed without a choice
};

}  // namespace relay::consent
