// Helpers shared by agenda/'s unit tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "answer_capture.hpp"
#include "relay/answer.hpp"
#include "relay/date_text.hpp"
#include "relay/store.hpp"

namespace relay::testing {

// The instant of a date text the tests write by hand; fails the test when the
// text is not one.
inline Instant at(std::string_view text) {
  auto instant = parseInputDate(text);
  EXPECT_TRUE(instant.has_value()) << text;
  return instant.value_or(Instant{});
}

// A stored event of `calendarId` from `start` to `end`; its event identifier
// is its item identifier, as for a non-repeating event.
inline Event storedEvent(std::string id, std::string calendarId, std::string_view start,
                         std::string_view end) {
  Event event;
  event.eventId = id;
  event.id = std::move(id);
  event.calendarId = std::move(calendarId);
  event.startDate = at(start);
  event.endDate = at(end);
  event.occurrenceDate = event.startDate;
  return event;
}

// The code of the BridgeError, or the description of the StoreError, that
// `body` throws; "answered" when it answers instead, "returned" when it does
// neither. The answer writer is always restored.
inline std::string failureOf(const std::function<void()>& body) {
  try {
    auto answer = captureAnswer(body);
    return answer.status == -1 ? "returned" : "answered";
  } catch (const BridgeError& error) {
    resetProcessEnd();
    return error.message();
  } catch (const StoreError& error) {
    resetProcessEnd();
    return error.what();
  }
}

}  // namespace relay::testing
