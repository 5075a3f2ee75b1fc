#include "relay/date_text.hpp"

#include "relay/civil_time.hpp"

#include <charconv>
#include <cstdint>

namespace relay {
namespace {

using std::chrono::milliseconds;

bool isLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int64_t daysInMonth(int64_t year, int64_t month) {
  static constexpr int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// A cursor over the text that reads fixed-width fields; every read fails
// (and leaves the cursor failed) when the text does not match.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<int64_t> digits(size_t count) {
    if (text_.size() - at_ < count) return std::nullopt;
    int64_t value = 0;
    for (size_t i = 0; i < count; ++i) {
      const char c = text_[at_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    at_ += count;
    return value;
  }
  bool literal(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  std::optional<char> peek() const {
    return at_ < text_.size() ? std::optional<char>(text_[at_]) : std::nullopt;
  }
  bool atEnd() const { return at_ == text_.size(); }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// yyyy-MM-dd, range checked; days since the epoch.
std::optional<int64_t> readDate(Reader& reader) {
  auto year = reader.digits(4);
  if (!year || !reader.literal('-')) return std::nullopt;
  auto month = reader.digits(2);
  if (!month || !reader.literal('-')) return std::nullopt;
  auto day = reader.digits(2);
  if (!day || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month))
    return std::nullopt;
  return daysFromCivil(*year, *month, *day);
}

// HH:mm:ss with an optional fraction of any length (kept to milliseconds,
// the rest cut off); milliseconds since midnight.
std::optional<int64_t> readTime(Reader& reader) {
  auto hour = reader.digits(2);
  if (!hour || *hour > 23 || !reader.literal(':')) return std::nullopt;
  auto minute = reader.digits(2);
  if (!minute || *minute > 59 || !reader.literal(':')) return std::nullopt;
  auto second = reader.digits(2);
  if (!second || *second > 59) return std::nullopt;
  int64_t millis = ((*hour * 60 + *minute) * 60 + *second) * 1000;
  if (reader.literal('.')) {
    int64_t scale = 100;
    bool any = false;
    while (auto digit = reader.digits(1)) {
      millis += *digit * scale;
      scale /= 10;
      any = true;
    }
    if (!any) return std::nullopt;
  }
  return millis;
}

// Z, or +HH:mm / -HH:mm; the offset east of UTC in milliseconds.
std::optional<int64_t> readZone(Reader& reader) {
  if (reader.literal('Z')) return 0;
  const auto sign = reader.peek();
  if (!sign || (*sign != '+' && *sign != '-')) return std::nullopt;
  reader.literal(*sign);
  auto hours = reader.digits(2);
  if (!hours || *hours > 23 || !reader.literal(':')) return std::nullopt;
  auto minutes = reader.digits(2);
  if (!minutes || *minutes > 59) return std::nullopt;
  const int64_t offset = (*hours * 60 + *minutes) * 60 * 1000;
  return *sign == '-' ? -offset : offset;
}

// Writes exactly `width` digits of 0 <= `value` < 10^width.
char* writeDigits(char* out, int64_t value, int width) {
  for (int at = width - 1; at >= 0; --at) {
    out[at] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

// Appends `value` with at least `width` digits (zeros in front), a minus sign
// before negative ones.
char* appendPadded(char* out, int64_t value, int width) {
  char digits[24];
  const uint64_t magnitude =
      value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  auto result = std::to_chars(digits, digits + sizeof digits, magnitude);
  if (value < 0) *out++ = '-';
  for (auto length = result.ptr - digits; length < width; ++length) *out++ = '0';
  for (const char* digit = digits; digit != result.ptr; ++digit) *out++ = *digit;
  return out;
}

}  // namespace

std::optional<Instant> parseInputDate(std::string_view text) {
  constexpr int64_t kDayMillis = 86'400'000;
  Reader reader(text);
  auto days = readDate(reader);
  if (!days) return std::nullopt;
  if (reader.atEnd()) return Instant(milliseconds(*days * kDayMillis));
  if (!reader.literal('T')) return std::nullopt;
  auto time = readTime(reader);
  if (!time) return std::nullopt;
  auto offset = readZone(reader);
  if (!offset || !reader.atEnd()) return std::nullopt;
  return Instant(milliseconds(*days * kDayMillis + *time - *offset));
}

IsoText isoText(Instant instant) {
  constexpr int64_t kDayMillis = 86'400'000;
  const int64_t count = instant.time_since_epoch().count();
  // Floor division, so that instants before 1970 fall on the right day.
  int64_t days = count / kDayMillis;
  int64_t millis = count % kDayMillis;
  if (millis < 0) {
    millis += kDayMillis;
    --days;
  }
  const CivilDate date = civilFromDays(days);
  IsoText text;
  char* out = text.bytes.data();
  // Years 0 to 9999 have four digits; others (which only imported data or
  // arithmetic at the edges give) are written with their sign and length.
  out = date.year >= 0 && date.year <= 9999 ? writeDigits(out, date.year, 4)
                                            : appendPadded(out, date.year, 4);
  *out++ = '-';
  out = writeDigits(out, date.month, 2);
  *out++ = '-';
  out = writeDigits(out, date.day, 2);
  *out++ = 'T';
  out = writeDigits(out, millis / 3'600'000, 2);
  *out++ = ':';
  out = writeDigits(out, millis / 60'000 % 60, 2);
  *out++ = ':';
  out = writeDigits(out, millis / 1000 % 60, 2);
  *out++ = '.';
  out = writeDigits(out, millis % 1000, 3);
  *out++ = 'Z';
  text.size = static_cast<size_t>(out - text.bytes.data());
  return text;
}

std::string isoString(Instant instant) { return std::string(isoText(instant).view()); }

}  // namespace relay
