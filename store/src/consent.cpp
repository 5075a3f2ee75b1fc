// The store's default consent prompt: the consent library's asking, in the
// store's words. The library stays private to the store: nothing that links
// the store sees its headers.
#include "relay/calendar_store.hpp"
#include "relay/consent/ask.hpp"

namespace relay {

ConsentAnswer askForConsent(EntityType type) {
  const consent::Subject subject =
      type == EntityType::reminder ? consent::Subject::reminders : consent::Subject::calendars;
  switch (consent::ask(subject)) {
    case consent::Answer::allow:
      return ConsentAnswer::allow;
    case consent::Answer::deny:
      return ConsentAnswer::deny;
    case consent::Answer::dismissed:
      return ConsentAnswer::dismissed;
    case consent::Answer::unavailable:
      break;
  }
  return ConsentAnswer::unavailable;
}

}  // namespace relay
