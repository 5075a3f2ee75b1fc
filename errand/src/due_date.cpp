/*
 * Reads a payload's "dueDate" text into a reminder's date components, in a create form that only
 * overwrites and an update form that can also remove. With "allDay" true, the text is first read
 * as a bare day from its first ten characters. Failing that, or without "allDay", it is read as an
 * instant and split into fields.
 */
#include "relay/errand/due_date.hpp"

#include <charconv>
#include <string>
#include <vector>

#include "relay/coercion.hpp"
#include "relay/date_text.hpp"
#include "relay/system_calendar.hpp"

namespace relay::errand {
namespace {

// The first `count` characters (code points) of UTF-8 `text`: cutting bytes
// could split a character in two.
std::string_view firstCharacters(std::string_view text, size_t count) {
  // A byte starts a character unless it is a continuation byte (10xxxxxx). The loop stops at the
  // start of character count+1, so "2025-03-14T09:30" is cut to "2025-03-14".
  size_t end = 0;
  for (size_t seen = 0; end < text.size(); ++end) {
    bool startsCharacter = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
    if (startsCharacter && seen++ == count) break;
  }
  return text.substr(0, end);
}

std::vector<std::string_view> splitAtDashes(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  // Empty pieces from leading, trailing or doubled dashes are dropped, so "2025--3-14" gives 2025,
  // 3, 14.
  while (start <= text.size()) {
    size_t dash = text.find('-', start);
    if (dash == std::string_view::npos) dash = text.size();
    if (dash > start) pieces.push_back(text.substr(start, dash - start));
    start = dash + 1;
  }
  return pieces;
}

// Base-10 digits with an optional "+", fitting a signed 64-bit integer.
std::optional<int64_t> parseWholeNumber(std::string_view piece) {
  // A single leading "+" is allowed, but a second sign, including the "-" that from_chars would
  // take, is refused. Digits that do not fill the piece ("14T") or that overflow 64 bits give
  // nothing.
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty() || piece.front() == '+' || piece.front() == '-') return std::nullopt;
  int64_t value = 0;
  auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (error != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

// Day form first when "allDay" asks for it and the text reads as a day, else
// the six fields of the instant the text names; absent when neither reads.
std::optional<DateComponents> dueComponentsFromText(const std::string& text, bool allDay) {
  if (allDay) {
    if (auto day = parseDateOnlyComponents(text)) return day;
  }
  if (auto instant = parseInputDate(text)) return dueComponentsOf(*instant);
  return std::nullopt;
}

bool readAllDay(const Json& payload) { return toBool(member(payload, "allDay")).value_or(false); }

}  // namespace

std::optional<DateComponents> parseDateOnlyComponents(std::string_view text) {
  auto pieces = splitAtDashes(firstCharacters(text, 10));
  // Pieces past the third are ignored and no range is checked, so "2025-13-40" reads.
  if (pieces.size() < 3) return std::nullopt;
  auto year = parseWholeNumber(pieces[0]);
  auto month = parseWholeNumber(pieces[1]);
  auto day = parseWholeNumber(pieces[2]);
  if (!year || !month || !day) return std::nullopt;
  DateComponents components;
  components.year = year;
  components.month = month;
  components.day = day;
  return components;
}

void applyDueDate(Reminder& reminder, const Json& payload) {
  bool allDay = readAllDay(payload);
  const Json* dueDate = member(payload, "dueDate");
  // Create only ever overwrites: a missing, non-text or unreadable value leaves the due date as it
  // was.
  if (!dueDate || !dueDate->is_string()) return;
  if (auto components = dueComponentsFromText(dueDate->get<std::string>(), allDay))
    reminder.dueDateComponents = std::move(components);
}

void updateDueDate(Reminder& reminder, const Json& payload) {
  // A readable true wins over any "dueDate". After that, a missing "dueDate" keeps the date, a
  // non-text one (null included) removes it, and unreadable text removes it too through the empty
  // result.
  if (toBool(member(payload, "clearDueDate")).value_or(false)) {
    reminder.dueDateComponents.reset();
    return;
  }
  const Json* dueDate = member(payload, "dueDate");
  if (!dueDate) return;
  if (!dueDate->is_string()) {
    reminder.dueDateComponents.reset();
    return;
  }
  reminder.dueDateComponents =
      dueComponentsFromText(dueDate->get<std::string>(), readAllDay(payload));
}

}  // namespace relay::errand
