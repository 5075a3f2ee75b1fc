/*
 * Turns the helper's three arguments into a ConsentRequest and builds the dialog's title, heading
 * and body from it. A fixed table maps each subject to its window title and to a phrase for what
 * full access reaches. consentTexts looks the subject up there and joins the phrase with the
 * program and parent names, each in curly quotes.
 */
#include "relay/consent_request.hpp"

#include <algorithm>
#include <array>

namespace relay {
namespace {

struct SubjectRow {
  consent::Subject subject;
  std::string_view title;  // of the window
  std::string_view scope;  // what full access reaches
};

constexpr std::array<SubjectRow, 2> subjectRows{{
    {consent::Subject::calendars, "Calendar Access",
     "read, add, change and delete the events of all of your calendars"},
    {consent::Subject::reminders, "Reminders Access",
     "read, add, change and delete all of your reminders"},
}};

const SubjectRow& rowFor(consent::Subject subject) {
  // There is no end check before the dereference, so every subject passed in must have a row in
  // subjectRows.
  return *std::find_if(subjectRows.begin(), subjectRows.end(),
                       [subject](const SubjectRow& row) { return row.subject == subject; });
}

}  // namespace

std::optional<ConsentRequest> parseConsentRequest(std::span<const std::string_view> arguments) {
  // The count is checked first, so a missing parent or an extra word fails before the subject is
  // looked at.
  if (arguments.size() != 3) return std::nullopt;
  const std::optional<consent::Subject> subject = consent::subjectFromWord(arguments[0]);
  if (!subject) return std::nullopt;
  // The names are copied exactly as given, including quotes, spaces and empty strings.
  return ConsentRequest{*subject, std::string(arguments[1]), std::string(arguments[2])};
}

ConsentTexts consentTexts(const ConsentRequest& request) {
  const SubjectRow& row = rowFor(request.subject);
  return {
      std::string(row.title),
      "\u201c" + request.program + "\u201d would like full access to your " +
          std::string(consent::subjectWord(request.subject)) + ".",
      "It was started by \u201c" + request.parent + "\u201d. Full access lets it " +
          std::string(row.scope) + ".",
  };
}

}  // namespace relay
