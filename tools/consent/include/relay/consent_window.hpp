// The consent dialog itself (GTK 4).
#pragma once

#include "relay/consent_request.hpp"

namespace relay {

// Opens the display, shows the dialog and runs until the person chooses or
// closes it. "Don't Allow" is the default button and has the focus; Escape or
// closing the window is no choice. Answers `failed` when no display opens.
// Silences GLib and GTK logging first: whatever they would say has no reader.
consent::HelperExit showConsentDialog(ConsentRequest request);

}  // namespace relay
