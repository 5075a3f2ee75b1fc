// What the consent helper is asked to show, read from its command line (see
// relay/consent/protocol.hpp), and the texts of its dialog. Free of GTK, so
// the decisions can be tested alone.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "relay/consent/protocol.hpp"

namespace relay {

struct ConsentRequest {
  consent::Subject subject = consent::Subject::calendars;
  std::string program;
  std::string parent;
  bool operator==(const ConsentRequest&) const = default;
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
