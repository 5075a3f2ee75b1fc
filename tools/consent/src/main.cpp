// relay-consent: the graphical consent dialog, started by the store when a
// program asks for access and nobody has decided yet. Answers through its exit
// status only (see relay/consent/protocol.hpp).
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "relay/consent_request.hpp"
#include "relay/consent_window.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const std::optional<relay::ConsentRequest> request = relay::parseConsentRequest(arguments);
  if (!request) {
    std::fputs("usage: relay-consent (calendars|reminders) PROGRAM PARENT\n", stderr);
    return static_cast<int>(relay::consent::HelperExit::failed);
  }
  // Ends at once: the status is the whole answer, and nothing that runs at
  // exit (toolkit and driver teardown, leak checkers) may change or delay it.
  std::_Exit(static_cast<int>(relay::showConsentDialog(*request)));
}
