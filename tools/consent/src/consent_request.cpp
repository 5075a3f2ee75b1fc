#include "relay/consent_request.hpp"

#include <algorithm>
#include <array>

namespace relay {
namespace {

struct SubjectRow {
  ConsentSubject subject;
  std::string_view word;   // on the command line
  std::string_view title;  // of the window
  std::string_view scope;  // what full access reaches
};

constexpr std::array<SubjectRow, 2> subjectRows{{
    {ConsentSubject::calendars, "calendars", "Calendar Access",
     "read, add, change and delete the events of all of your calendars"},
    {ConsentSubject::reminders, "reminders", "Reminders Access",
     "read, add, change and delete all of your reminders"},
}};

const SubjectRow& rowFor(ConsentSubject subject) {
  return *std::find_if(subjectRows.begin(), subjectRows.end(),
                       [subject](const SubjectRow& row) { return row.subject == subject; });
}

}  // namespace

std::optional<ConsentRequest> parseConsentRequest(std::span<const std::string_view> arguments) {
  if (arguments.size() != 3) return std::nullopt;
  const auto row = std::find_if(subjectRows.begin(), subjectRows.end(),
                                [&](const SubjectRow& r) { return r.word == arguments[0]; });
  if (row == subjectRows.end()) return std::nullopt;
  return ConsentRequest{row->subject, std::string(arguments[1]), std::string(arguments[2])};
}

ConsentTexts consentTexts(const ConsentRequest& request) {
  const SubjectRow& row = rowFor(request.subject);
  return {
      std::string(row.title),
      "\u201c" + request.program + "\u201d would like full access to your " +
          std::string(row.word) + ".",
      "It was started by \u201c" + request.parent + "\u201d. Full access lets it " +
          std::string(row.scope) + ".",
  };
}

}  // namespace relay
