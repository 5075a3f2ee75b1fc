#include "relay/calendar_store.hpp"

namespace relay {

// Placeholder until the dialog and terminal question land: nobody is asked.
ConsentAnswer askForConsent(EntityType) { return ConsentAnswer::unavailable; }

}  // namespace relay
