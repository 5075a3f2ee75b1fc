#include "ical.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdio>
#include <string_view>

namespace relay::ical {
namespace {

// libical's parser trims what C's isspace() calls space from both ends of a
// value (a content line holds no line feed). parse() moves the blanks at the
// ends of these properties' values into a parameter of ours, written as one
// letter each ("ss.t": two spaces before, a tab after; a third part "e" when
// the value was blanks alone, written as "e" since libical drops an empty
// value; an empty value is read as an empty text the same way, where libical
// would drop the property), and puts them back after libical has read the
// text.
constexpr std::string_view kBlanks = " \t\v\f\r";
constexpr std::string_view kBlankLetters = "stvfr";
constexpr const char* kBlanksParameter = "X-RELAY-BLANKS";
// The milliseconds of a DATE-TIME property that newInstantProperty wrote.
constexpr const char* kMillisecondsParameter = "X-RELAY-MILLISECONDS";

bool isBlank(char c) { return kBlanks.find(c) != std::string_view::npos; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// Whether the value of the property `name` is text that parse() keeps
// exactly: TEXT (lists too), URI and X- or other unknown names. Dates, numbers
// and rules are read by libical whatever blanks surround them.
bool keepsExactValue(std::string_view name) {
  std::string upper;
  for (char c : name) upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  icalproperty_kind kind = icalproperty_string_to_kind(upper.c_str());
  if (kind == ICAL_X_PROPERTY || kind == ICAL_NO_PROPERTY) return upper.starts_with("X-");
  icalvalue_kind valueKind = icalproperty_kind_to_value_kind(kind);
  return valueKind == ICAL_TEXT_VALUE || valueKind == ICAL_URI_VALUE || valueKind == ICAL_X_VALUE;
}

bool isTextList(std::string_view name) {
  return equalsIgnoringCase(name, "CATEGORIES") || equalsIgnoringCase(name, "RESOURCES");
}

// Calls `visit(line, begin, end)` with each unfolded content line (RFC 5545
// 3.1: a line end followed by a space or tab continues the line), the way
// libical's parser unfolds them, and the range [begin, end) of `text` that
// holds it with its line end.
template <typename Visit>
void forEachContentLine(const std::string& text, Visit&& visit) {
  std::string folded;
  size_t at = 0;
  auto lineEnd = [&text](size_t from, size_t& stop) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    stop = end > from && text[end - 1] == '\r' ? end - 1 : end;
    return end;
  };
  while (at < text.size()) {
    const size_t begin = at;
    size_t stop = 0;
    size_t end = lineEnd(at, stop);
    at = end + 1;
    if (at >= text.size() || (text[at] != ' ' && text[at] != '\t')) {
      visit(std::string_view(text).substr(begin, stop - begin), begin, std::min(at, text.size()));
      continue;
    }
    folded.assign(text, begin, stop - begin);
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
      end = lineEnd(at, stop);
      folded.append(text, at + 1, stop - at - 1);
      at = end + 1;
    }
    visit(std::string_view(folded), begin, std::min(at, text.size()));
  }
}

// The first `wanted` at or after `from` that is outside double quotes and
// not after a backslash, as libical's parser finds the separators of a line;
// npos when none.
size_t findSeparator(std::string_view line, char wanted, size_t from) {
  bool quoted = false;
  for (size_t i = from; i < line.size(); ++i) {
    if (i > 0 && line[i - 1] == '\\') continue;
    if (line[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && line[i] == wanted) {
      return i;
    }
  }
  return std::string_view::npos;
}

// One content line split where libical splits it: the name, then the
// parameters, then the value after the first ':' outside quotes.
struct LineParts {
  std::string_view name;
  std::string_view parameters;  // from the ';' after the name up to the ':'
  std::string_view value;
  bool valid = false;
};

LineParts partsOf(std::string_view line) {
  LineParts parts;
  size_t semicolon = findSeparator(line, ';', 1);
  size_t colon = findSeparator(line, ':', 1);
  if (colon == std::string_view::npos) return parts;
  size_t nameEnd = semicolon < colon ? semicolon : colon;
  parts.name = line.substr(0, nameEnd);
  parts.parameters = line.substr(nameEnd, colon - nameEnd);
  parts.value = line.substr(colon + 1);
  parts.valid = true;
  return parts;
}

std::string blankLetters(std::string_view blanks) {
  std::string letters;
  for (char c : blanks) letters += kBlankLetters[kBlanks.find(c)];
  return letters;
}

std::string blanksOf(std::string_view letters) {
  std::string blanks;
  for (char c : letters) {
    size_t found = kBlankLetters.find(c);
    if (found != std::string_view::npos) blanks += kBlanks[found];
  }
  return blanks;
}

// The line as libical must read it, or absent when it reads it as it is.
// `component` is the name of the innermost open component.
std::optional<std::string> rewrittenLine(std::string_view line, std::string_view component) {
  LineParts parts = partsOf(line);
  if (!parts.valid) return std::nullopt;
  if (equalsIgnoringCase(parts.name, "PRIORITY") && equalsIgnoringCase(component, "VTODO")) {
    std::string_view digits = trimmed(parts.value);
    std::string_view number = digits.substr(!digits.empty() && digits.front() == '+' ? 1 : 0);
    size_t first = !number.empty() && number.front() == '-' ? 1 : 0;
    if (number.size() == first) return std::nullopt;
    for (size_t i = first; i < number.size(); ++i)
      if (number[i] < '0' || number[i] > '9') return std::nullopt;
    int64_t priority = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), priority);
    if (error != std::errc() || end != number.data() + number.size())
      throw StoreError("The priority " + std::string(digits) +
                       " cannot be kept: a priority is a 64-bit integer.");
    if (priority >= INT_MIN && priority <= INT_MAX) return std::nullopt;
    return std::string(kPriorityProperty) + ":" + std::to_string(priority);
  }
  if (!keepsExactValue(parts.name)) return std::nullopt;
  const bool list = isTextList(parts.name);
  std::string_view value = parts.value;
  size_t lead = 0;
  while (lead < value.size() && isBlank(value[lead])) ++lead;
  size_t trail = 0;
  while (trail < value.size() - lead && isBlank(value[value.size() - 1 - trail])) ++trail;
  // A blank after an unpaired backslash belongs to that escape.
  size_t backslashes = 0;
  while (backslashes < value.size() - lead - trail &&
         value[value.size() - trail - 1 - backslashes] == '\\')
    ++backslashes;
  if (backslashes % 2 == 1) trail = 0;
  if (lead == 0 && trail == 0 && !value.empty()) return std::nullopt;
  // In a list the blanks at the ends belong to its first and last entries,
  // which libical splits apart; only an empty list is read exactly.
  if (list && trimmed(value).size() != 0) return std::nullopt;
  std::string_view core = value.substr(lead, value.size() - lead - trail);
  std::string out(parts.name);
  out += std::string(";") + kBlanksParameter + "=" + blankLetters(value.substr(0, lead)) + "." +
         blankLetters(value.substr(value.size() - trail));
  if (core.empty()) out += ".e";
  out += parts.parameters;
  out += ":";
  out += core.empty() ? std::string_view("e") : core;
  return out;
}

// The text with the lines libical would misread rewritten, and the lines it
// cannot read at all (blank lines, lines without a value, an END without its
// BEGIN) left out, each told in `notes` when given; absent when the text is
// read as it is.
std::optional<std::string> textForParser(const std::string& text, std::vector<std::string>* notes) {
  std::vector<std::string> open;  // the names of the enclosing components
  std::optional<std::string> out;
  size_t lineNumber = 1;
  size_t counted = 0;  // the offset up to which lineNumber counts line ends
  forEachContentLine(text, [&](std::string_view line, size_t begin, size_t end) {
    lineNumber += static_cast<size_t>(std::count(text.begin() + static_cast<long>(counted),
                                                 text.begin() + static_cast<long>(begin), '\n'));
    counted = begin;
    LineParts parts = partsOf(line);
    std::optional<std::string> replaced;
    bool dropped = false;
    auto drop = [&](const std::string& why) {
      dropped = true;
      if (notes) notes->push_back("line " + std::to_string(lineNumber) + ": " + why);
    };
    if (trimmed(line).empty()) {
      dropped = true;  // a blank line says nothing
    } else if (!parts.valid) {
      drop("\"" + std::string(line.substr(0, 40)) +
           "\" is not an iCalendar line (it has no \":\"); left out");
    } else if (equalsIgnoringCase(parts.name, "END")) {
      // An END closes the innermost open component of its name (libical
      // closes those inside it too); one that closes nothing is left out.
      std::string_view name = trimmed(parts.value);
      auto match = std::find_if(open.rbegin(), open.rend(), [&](const std::string& component) {
        return equalsIgnoringCase(name, component);
      });
      if (match != open.rend()) {
        open.erase(std::prev(match.base()), open.end());
      } else {
        drop("END:" + std::string(name) + " has no BEGIN:" + std::string(name) + "; left out");
      }
    }
    if (!dropped) replaced = rewrittenLine(line, open.empty() ? std::string() : open.back());
    if ((replaced || dropped) && !out) out.emplace(text, 0, begin);
    if (replaced) {
      out->append(*replaced).append("\r\n");
    } else if (out && !dropped) {
      out->append(text, begin, end - begin);
      if (out->back() != '\n') out->append("\r\n");
    }
    if (!dropped && parts.valid && equalsIgnoringCase(parts.name, "BEGIN"))
      open.push_back(std::string(trimmed(parts.value)));
  });
  return out;
}

// Puts back the blanks that textForParser moved into kBlanksParameter.
void restoreBlanks(icalcomponent* component) {
  for (icalproperty* property = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY);
       property; property = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
    const char* found = icalproperty_get_parameter_as_string(property, kBlanksParameter);
    if (!found) continue;
    std::string letters(found);
    icalproperty_remove_parameter_by_name(property, kBlanksParameter);
    size_t dot = letters.find('.');
    if (dot == std::string::npos) continue;
    size_t second = letters.find('.', dot + 1);
    std::string lead = blanksOf(std::string_view(letters).substr(0, dot));
    std::string trail = blanksOf(std::string_view(letters).substr(dot + 1, second - dot - 1));
    bool blanksAlone = second != std::string::npos;
    icalvalue* value = icalproperty_get_value(property);
    if (!value) continue;
    icalvalue_kind kind = icalvalue_isa(value);
    if (kind == ICAL_TEXT_VALUE) {
      const char* core = icalvalue_get_text(value);
      std::string exact = lead + (blanksAlone || !core ? "" : core) + trail;
      icalproperty_set_value(property, icalvalue_new_text(exact.c_str()));
    } else if (kind == ICAL_X_VALUE) {
      const char* core = icalvalue_get_x(value);
      std::string exact = lead + (blanksAlone || !core ? "" : core) + trail;
      icalproperty_set_value(property, icalvalue_new_x(exact.c_str()));
    } else if (kind == ICAL_URI_VALUE) {
      const char* core = icalvalue_get_uri(value);
      std::string exact = lead + (blanksAlone || !core ? "" : core) + trail;
      if (icalvalue* kept = icalvalue_new_from_string(ICAL_URI_VALUE, exact.c_str()))
        icalproperty_set_value(property, kept);
    }
  }
  for (icalcomponent* child = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT);
       child; child = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
    restoreBlanks(child);
}

// libical's X-LIC-ERROR texts in plain words: which property, what was wrong.
std::string plainParseError(const std::string& message) {
  constexpr std::string_view kName = "Parse error in property name: ";
  constexpr std::string_view kNoValue = "No value for ";
  constexpr std::string_view kCannot = "Can't parse as ";
  constexpr std::string_view kRemoving = " property. Removing entire property:";
  std::string_view text(message);
  if (text.starts_with(kName)) {
    return "the property " + std::string(trimmed(text.substr(kName.size()))) +
           " is not one iCalendar defines; left out";
  }
  size_t removing = text.find(kRemoving);
  if (removing != std::string_view::npos && text.starts_with(kNoValue)) {
    return std::string(text.substr(kNoValue.size(), removing - kNoValue.size())) +
           " has no value; left out";
  }
  size_t in = text.find(" value in ");
  if (removing != std::string_view::npos && text.starts_with(kCannot) && in < removing) {
    std::string valueKind(text.substr(kCannot.size(), in - kCannot.size()));
    std::string name(text.substr(in + 10, removing - in - 10));
    std::string value(trimmed(text.substr(removing + kRemoving.size())));
    return "the " + name + " value \"" + value + "\" cannot be read as " + valueKind +
           "; the property is left out";
  }
  return "a line could not be read (" + std::string(trimmed(text)) + "); left out";
}

struct BufferFree {
  void operator()(char* buffer) const { icalmemory_free_buffer(buffer); }
};

std::string takeBuffer(char* buffer) {
  std::unique_ptr<char, BufferFree> owned(buffer);
  return owned ? std::string(owned.get()) : std::string();
}

}  // namespace

Instant instantOf(const ZonedTime& time) {
  if (time.local.isDate) return instantOfLocal(time.local, std::nullopt);
  return instantOfLocal(time.local, time.zone);
}

// libical's parser prints some of what it meets (an END without BEGIN) to
// standard error itself. What it finds wrong is reported through the
// X-LIC-ERROR properties it writes and textForParser's notes instead, so its
// own output is sent to /dev/null while it parses. Standard error is the
// process's: a message another thread writes in that moment is lost too. The
// bridges point it at /dev/null for good before anything runs; there a parse
// (one per item listed) makes no system call for it.
bool standardErrorIsNull() {
  static const bool isNull = [] {
    struct stat err {
    }, null{};
    return fstat(STDERR_FILENO, &err) == 0 && stat("/dev/null", &null) == 0 &&
           S_ISCHR(err.st_mode) && err.st_rdev == null.st_rdev;
  }();
  return isNull;
}

class QuietStandardError {
 public:
  QuietStandardError() {
    if (standardErrorIsNull()) return;
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStandardError() {
    std::fflush(stderr);
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

ComponentPtr parse(const std::string& text, std::vector<std::string>* notes) {
  auto rewritten = textForParser(text, notes);
  ComponentPtr component;
  {
    QuietStandardError quiet;
    component.reset(icalparser_parse_string(rewritten ? rewritten->c_str() : text.c_str()));
  }
  if (!component) throw StoreError("The iCalendar text could not be read.");
  if (rewritten) restoreBlanks(component.get());
  return component;
}

ComponentPtr parse(const std::string& text) { return parse(text, nullptr); }

void removeParseErrors(icalcomponent* component,
                       const std::function<void(const std::string&)>& tell) {
  for (icalproperty* error : properties(component, ICAL_XLICERROR_PROPERTY)) {
    const char* lent = icalproperty_get_xlicerror(error);
    if (tell) tell(plainParseError(lent ? lent : ""));
    icalcomponent_remove_property(component, error);
    icalproperty_free(error);
  }
  for (icalcomponent* child : children(component, ICAL_ANY_COMPONENT))
    removeParseErrors(child, tell);
}

std::string textOf(icalcomponent* component) {
  return takeBuffer(icalcomponent_as_ical_string_r(component));
}

std::vector<icalcomponent*> children(icalcomponent* parent, icalcomponent_kind kind) {
  std::vector<icalcomponent*> out;
  for (icalcomponent* child = icalcomponent_get_first_component(parent, kind); child;
       child = icalcomponent_get_next_component(parent, kind))
    out.push_back(child);
  return out;
}

std::vector<icalproperty*> properties(icalcomponent* component, icalproperty_kind kind) {
  std::vector<icalproperty*> out;
  for (icalproperty* property = icalcomponent_get_first_property(component, kind); property;
       property = icalcomponent_get_next_property(component, kind))
    out.push_back(property);
  return out;
}

std::optional<std::string> storableText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string kept = *text;
  std::erase_if(kept, [](char c) { return c == '\0' || c == '\b' || c == '\f' || c == '\r'; });
  return kept;
}

std::optional<std::string> text(icalcomponent* component, icalproperty_kind kind) {
  icalproperty* property = icalcomponent_get_first_property(component, kind);
  if (!property) return std::nullopt;
  const char* value = icalvalue_get_text(icalproperty_get_value(property));
  if (!value) {
    // URL and other non-TEXT values: the value's text form.
    return takeBuffer(icalproperty_get_value_as_string_r(property));
  }
  return std::string(value);
}

void removeAll(icalcomponent* component, icalproperty_kind kind) {
  for (icalproperty* property : properties(component, kind)) {
    icalcomponent_remove_property(component, property);
    icalproperty_free(property);
  }
}

void setText(icalcomponent* component, icalproperty_kind kind,
             const std::optional<std::string>& value) {
  removeAll(component, kind);
  if (!value) return;
  icalproperty* property = icalproperty_new(kind);
  icalvalue_kind valueKind = icalproperty_kind_to_value_kind(kind);
  icalvalue* v = valueKind == ICAL_TEXT_VALUE
                     ? icalvalue_new_text(value->c_str())
                     : icalvalue_new_from_string(valueKind, value->c_str());
  if (!v) v = icalvalue_new_text(value->c_str());
  icalproperty_set_value(property, v);
  icalcomponent_add_property(component, property);
}

std::optional<std::string> xText(icalcomponent* component, const std::string& name) {
  for (icalproperty* property : properties(component, ICAL_X_PROPERTY)) {
    const char* xName = icalproperty_get_x_name(property);
    if (xName && name == xName) {
      const char* value = icalproperty_get_x(property);
      return std::string(value ? value : "");
    }
  }
  return std::nullopt;
}

void setXText(icalcomponent* component, const std::string& name,
              const std::optional<std::string>& value) {
  for (icalproperty* property : properties(component, ICAL_X_PROPERTY)) {
    const char* xName = icalproperty_get_x_name(property);
    if (xName && name == xName) {
      icalcomponent_remove_property(component, property);
      icalproperty_free(property);
    }
  }
  if (!value) return;
  icalproperty* property = icalproperty_new_x(value->c_str());
  icalproperty_set_x_name(property, name.c_str());
  icalcomponent_add_property(component, property);
}

ZonedTime timeOf(icalproperty* property) {
  icaltimetype value = icalvalue_get_datetimedate(icalproperty_get_value(property));
  ZonedTime time;
  time.local.year = value.year;
  time.local.month = value.month;
  time.local.day = value.day;
  time.local.isDate = value.is_date != 0;
  if (!time.local.isDate) {
    time.local.hour = value.hour;
    time.local.minute = value.minute;
    time.local.second = value.second;
    if (icaltime_is_utc(value)) {
      time.zone = "UTC";
    } else if (icalparameter* tzid =
                   icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER)) {
      if (const char* name = icalparameter_get_tzid(tzid)) time.zone = std::string(name);
    }
  }
  return time;
}

std::optional<ZonedTime> time(icalcomponent* component, icalproperty_kind kind) {
  icalproperty* property = icalcomponent_get_first_property(component, kind);
  if (!property) return std::nullopt;
  return timeOf(property);
}

bool holdsYear(int year) { return year >= 1 && year <= 9999; }

icalvalue* newTimeValue(const ZonedTime& time) {
  if (!holdsYear(time.local.year))
    throw StoreError("The date " + localText(time.local) +
                     " cannot be kept: iCalendar holds the years 1 to 9999.");
  std::string text = localText(time.local);
  if (!time.local.isDate && time.zone == "UTC") text += "Z";
  return icalvalue_new_from_string(time.local.isDate ? ICAL_DATE_VALUE : ICAL_DATETIME_VALUE,
                                   text.c_str());
}

icalproperty* newTimeProperty(icalproperty_kind kind, const ZonedTime& time) {
  icalproperty* property = icalproperty_new(kind);
  icalproperty_set_value(property, newTimeValue(time));
  if (!time.local.isDate && time.zone && *time.zone != "UTC")
    icalproperty_add_parameter(property, icalparameter_new_tzid(time.zone->c_str()));
  return property;
}

void setTime(icalcomponent* component, icalproperty_kind kind,
             const std::optional<ZonedTime>& time) {
  removeAll(component, kind);
  if (time) icalcomponent_add_property(component, newTimeProperty(kind, *time));
}

ZonedTime utcTime(Instant instant) {
  return ZonedTime{localOfInstant(instant, std::string("UTC")), std::string("UTC")};
}

icalproperty* newInstantProperty(icalproperty_kind kind, Instant instant) {
  ZonedTime time = utcTime(instant);
  icalproperty* property = icalproperty_new(kind);
  icalproperty_set_value(property, newTimeValue(time));
  auto rest = instant - instantOf(time);
  if (rest.count() != 0) {
    icalparameter* parameter = icalparameter_new_x(std::to_string(rest.count()).c_str());
    icalparameter_set_xname(parameter, kMillisecondsParameter);
    icalproperty_add_parameter(property, parameter);
  }
  return property;
}

std::chrono::milliseconds keptMilliseconds(icalproperty* property) {
  const char* lent = icalproperty_get_parameter_as_string(property, kMillisecondsParameter);
  if (!lent) return std::chrono::milliseconds(0);
  const std::string digits(lent);
  int ms = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
  if (error != std::errc() || end != digits.data() + digits.size() || ms < 0 || ms > 999)
    return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(ms);
}

}  // namespace relay::ical
