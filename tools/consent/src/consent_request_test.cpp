/*
 * Table tests for the argument parser and the dialog texts. Each ParseCase is named through
 * SCOPED_TRACE, so a failing row is reported by its name. expected is empty wherever the arguments
 * must be refused: none at all, a missing or an extra argument, an unknown subject, or a subject
 * in the wrong case. The text tests check the exact title, heading and body for both subjects,
 * given a program and its parent.
 */
#include "relay/consent_request.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace relay {
namespace {

struct ParseCase {
  const char* name;
  // A vector of string views converts to the span the parser takes.
  std::vector<std::string_view> arguments;
  std::optional<ConsentRequest> expected;
};

TEST(ParseConsentRequest, AcceptsOnlyASubjectAndTwoNames) {
  const ParseCase cases[] = {
      {"calendars",
       {"calendars", "agenda-relay", "host"},
       ConsentRequest{consent::Subject::calendars, "agenda-relay", "host"}},
      {"reminders",
       {"reminders", "errand-relay", "host"},
       ConsentRequest{consent::Subject::reminders, "errand-relay", "host"}},
      {"names kept as given",
       {"calendars", "a b\"c", ""},
       ConsentRequest{consent::Subject::calendars, "a b\"c", ""}},
      {"no arguments", {}, std::nullopt},
      {"missing parent", {"calendars", "agenda-relay"}, std::nullopt},
      {"extra argument", {"calendars", "a", "b", "c"}, std::nullopt},
      {"unknown subject", {"contacts", "a", "b"}, std::nullopt},
      {"subject case matters", {"Calendars", "a", "b"}, std::nullopt},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Two optionals compare equal when both are empty, or when both hold requests that the
    // defaulted operator== finds equal.
    EXPECT_EQ(parseConsentRequest(c.arguments), c.expected);
  }
}

TEST(ConsentTexts, NameTheAskingProgramItsParentAndTheSubject) {
  // The extra parentheses keep the braced ConsentTexts as one macro argument; without them its
  // commas would split it.
  EXPECT_EQ(consentTexts({consent::Subject::calendars, "agenda-relay", "host-app"}),
            (ConsentTexts{"Calendar Access",
                          "\u201cagenda-relay\u201d would like full access to your calendars.",
                          "It was started by \u201chost-app\u201d. Full access lets it read, add, "
                          "change and delete the events of all of your calendars."}));
  EXPECT_EQ(consentTexts({consent::Subject::reminders, "errand-relay", "host-app"}),
            (ConsentTexts{"Reminders Access",
                          "\u201cerrand-relay\u201d would like full access to your reminders.",
                          "It was started by \u201chost-app\u201d. Full access lets it read, add, "
                          "change and delete all of your reminders."}));
}

}  // namespace
}  // namespace relay
