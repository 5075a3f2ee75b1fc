// relay-consent: the graphical consent dialog, started by the store when a
// program asks for access and nobody has decided yet. Answers through its exit
// status only (see ConsentExit).
#include <cstdio>
#include <string_view>
#include <vector>

#include "relay/consent_request.hpp"
#include "relay/consent_window.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const std::optional<relay::ConsentRequest> request = relay::parseConsentRequest(arguments);
  if (!request) {
    std::fputs("usage: relay-consent (calendars|reminders) PROGRAM PARENT\n", stderr);
    return static_cast<int>(relay::ConsentExit::failed);
  }
  return static_cast<int>(relay::showConsentDialog(*request));
}
