// Asking the person at the machine whether the running program may have full
// access to calendars or reminders: the graphical dialog (the helper program
// of protocol.hpp, so that nothing linking this library links a GUI toolkit)
// when there is a display, else a question on the controlling terminal, else
// nobody.
#pragma once

#include "relay/consent/protocol.hpp"

namespace relay::consent {

enum class Answer {
  allow,        // the person allowed it
  deny,         // the person refused
  dismissed,    // asked, but closed without a choice
  unavailable,  // nobody could be asked
};

// Blocking. Writes nothing to standard output or standard error.
Answer ask(Subject subject);

}  // namespace relay::consent
