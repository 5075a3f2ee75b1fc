// Asks for consent exactly as the store does, and reports the answer as its
// exit status: 0 allow, 1 deny, 2 dismissed, 3 unavailable (4: bad arguments).
// Writes nothing itself, so whatever reaches its standard streams came from
// the asking.
#include <string_view>

#include "relay/calendar_store.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 4;
  const std::string_view subject = argv[1];
  if (subject != "calendars" && subject != "reminders") return 4;
  const relay::EntityType type =
      subject == "reminders" ? relay::EntityType::reminder : relay::EntityType::event;
  return static_cast<int>(relay::askForConsent(type));
}
