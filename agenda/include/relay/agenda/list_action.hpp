// The "list" action: every event calendar with its events in a date window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "relay/json.hpp"
#include "relay/json_writer.hpp"
#include "relay/store.hpp"

namespace relay::agenda {

struct ListWindow {
  Instant start;
  Instant end;
  bool operator==(const ListWindow&) const = default;
};

// "startDate"/"endDate" when they are date texts, else one calendar day
// before `now` and 30 calendar days after it (wall-clock time kept). The two
// are not compared: a reversed window is used as it is.
ListWindow listWindowFromPayload(const Json& payload, Instant now);

// Writes the calendar record with the records of its events, which are
// already in answer order.
void mapCalendar(JsonWriter& out, const Calendar& calendar,
                 const std::optional<std::string>& defaultCalendarId,
                 const std::vector<Event>& events);

// Answers through emitJSON with status 0; has no error of its own (store
// errors pass to the driver).
[[noreturn]] void runListAction(const Json& payload, Store& store);

}  // namespace relay::agenda
