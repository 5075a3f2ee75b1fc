// Asks for consent exactly as the store does, and reports the answer as its
// exit status: 0 allow, 1 deny, 2 dismissed, 3 unavailable (4: bad arguments).
// Writes nothing itself, so whatever reaches its standard streams came from
// the asking.
#include <optional>

#include "relay/consent/ask.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 4;
  const std::optional<relay::consent::Subject> subject = relay::consent::subjectFromWord(argv[1]);
  if (!subject) return 4;
  switch (relay::consent::ask(*subject)) {
    case relay::consent::Answer::allow:
      return 0;
    case relay::consent::Answer::deny:
      return 1;
    case relay::consent::Answer::dismissed:
      return 2;
    case relay::consent::Answer::unavailable:
      break;
  }
  return 3;
}
