// What the consent helper is asked to show, read from its command line, and
// the texts of its dialog. Free of GTK, so the decisions can be tested alone.
//
// Command line: relay-consent (calendars|reminders) PROGRAM PARENT
// where PROGRAM is the asking program and PARENT the process that started it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace relay {

enum class ConsentSubject { calendars, reminders };

struct ConsentRequest {
  ConsentSubject subject = ConsentSubject::calendars;
  std::string program;
  std::string parent;
  bool operator==(const ConsentRequest&) const = default;
};

// The helper's exit status: the only way it reports the choice, read by the
// store's side (askForConsent) by these numbers. 0 and 1 are left out on
// purpose: the toolkit ends the process with 1 when it loses the display, and
// that must never be taken for a choice that is recorded for good.
enum class ConsentExit : int {
  failed = 3,      // bad arguments, or no display could be opened
  allow = 10,      // "Allow" pressed
  deny = 11,       // "Don't Allow" pressed
  dismissed = 12,  // closed without a choice
};

struct ConsentTexts {
  std::string title;    // the window title
  std::string heading;  // who asks for what
  std::string body;     // who started it and what full access means
  bool operator==(const ConsentTexts&) const = default;
};

// The arguments after the program name; absent unless they are exactly a
// known subject word and two names.
std::optional<ConsentRequest> parseConsentRequest(std::span<const std::string_view> arguments);

ConsentTexts consentTexts(const ConsentRequest& request);

}  // namespace relay
