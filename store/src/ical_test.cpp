/*
 * Tests the libical helpers by round trips: values are set on new components, written with textOf,
 * read back with parse, and compared with what was given. Each table-driven test runs its cases
 * under SCOPED_TRACE, so a failure names its case. The cases cover blanks at the ends of text
 * values, characters storableText removes, VTODO priorities too wide for an int, years past 3000
 * up to 9999, and completion instants with milliseconds.
 */
#include "ical.hpp"

#include <gtest/gtest.h>

namespace relay::ical {
namespace {

// An absent property reads as "(none)", so the "Empty" case, which expects "", fails if the empty
// property was dropped rather than kept.
std::string textOfProperty(icalcomponent* component, icalproperty_kind kind) {
  return text(component, kind).value_or("(none)");
}

// parse may hand back either the VTODO itself or a VCALENDAR around it; both shapes are accepted
// here.
icalcomponent* todoIn(icalcomponent* root) {
  if (icalcomponent_isa(root) == ICAL_VTODO_COMPONENT) return root;
  return icalcomponent_get_first_component(root, ICAL_VTODO_COMPONENT);
}

// Texts read exactly as they are written: libical's parser trims blanks from
// both ends of a value, and an answer or export must not.
TEST(ICalTextTest, TextsKeepTheBlanksAtTheirEnds) {
  struct Case {
    const char* name;
    icalproperty_kind kind;
    std::string value;
  };
  // The cases mix TEXT properties with URL, whose value is not TEXT. They also cover a value long
  // enough that the writer folds it across lines and one whose last backslash is escaped just
  // before a blank.
  const Case cases[] = {
      {"Spaces", ICAL_SUMMARY_PROPERTY, "  Padded  "},
      {"Location", ICAL_LOCATION_PROPERTY, " Room 1 "},
      {"TabAndLineFeed", ICAL_DESCRIPTION_PROPERTY, "\tNotes\n"},
      {"TrailingTab", ICAL_DESCRIPTION_PROPERTY, "Notes\t"},
      {"VerticalTab", ICAL_SUMMARY_PROPERTY, "\vx\v"},
      {"BlanksAlone", ICAL_SUMMARY_PROPERTY, "   "},
      {"OneSpace", ICAL_LOCATION_PROPERTY, " "},
      {"EscapedBackslashBeforeASpace", ICAL_SUMMARY_PROPERTY, "a\\ "},
      {"Url", ICAL_URL_PROPERTY, " https://example.com/a "},
      {"LongEnoughToBeFolded", ICAL_DESCRIPTION_PROPERTY,
       "  " + std::string(70, 'x') + " " + std::string(80, 'y') + "  "},
      {"NothingToKeep", ICAL_SUMMARY_PROPERTY, "Plain"},
      {"Empty", ICAL_SUMMARY_PROPERTY, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComponentPtr calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent* event = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_add_component(calendar.get(), event);
    setText(event, c.kind, c.value);
    // A second property beside the tested one shows that keeping blanks on one value does not
    // spill into its neighbour.
    setText(event, ICAL_COMMENT_PROPERTY, std::string("beside"));
    const std::string written = textOf(calendar.get());

    // parse and textOf must together be lossless: the value reads back as set, and writing the
    // parsed component again gives the first text byte for byte.
    ComponentPtr read = parse(written);
    icalcomponent* readEvent = icalcomponent_get_first_component(read.get(), ICAL_VEVENT_COMPONENT);
    ASSERT_NE(readEvent, nullptr);
    EXPECT_EQ(textOfProperty(readEvent, c.kind), c.value);
    EXPECT_EQ(textOfProperty(readEvent, ICAL_COMMENT_PROPERTY), "beside");
    // Read again, written again: the same text, with nothing of ours added.
    EXPECT_EQ(textOf(read.get()), written);
  }
}

TEST(ICalTextTest, StorableTextDropsOnlyWhatICalendarCannotCarry) {
  // The string is built with an explicit length of 3 so that the NUL in its middle is part of it.
  EXPECT_EQ(storableText(std::string("a\0b", 3)), "ab");
  // Tab, space and line feed survive; backspace, form feed and carriage return do not.
  EXPECT_EQ(storableText(std::string("\b\f\r\t x\n")), "\t x\n");
  EXPECT_EQ(storableText(std::nullopt), std::nullopt);
}

// A VTODO's PRIORITY is an integer of any size; libical reads it into an int.
TEST(ICalTextTest, ReadsAReminderPriorityBeyondThirtyTwoBits) {
  struct Case {
    const char* name;
    const char* line;
    std::optional<std::string> wide;  // the kPriorityProperty value
    std::optional<int> priority;      // what PRIORITY holds
  };
  // The wide cases expect PRIORITY itself to be gone and the number moved to kPriorityProperty,
  // with sign "+" and surrounding blanks dropped; INT_MAX still fits and stays in PRIORITY.
  const Case cases[] = {
      {"Wide", "PRIORITY:5000000000", "5000000000", std::nullopt},
      {"WideNegative", "PRIORITY:-5000000000", "-5000000000", std::nullopt},
      {"WideWithPlusAndBlanks", "PRIORITY: +2147483648 ", "2147483648", std::nullopt},
      {"LowerCaseName", "priority:9223372036854775807", "9223372036854775807", std::nullopt},
      {"FitsInAnInt", "PRIORITY:2147483647", std::nullopt, 2147483647},
      {"Ordinary", "PRIORITY:5", std::nullopt, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case line is placed in a minimal VCALENDAR holding one VTODO.
    ComponentPtr root = parse(std::string("BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:a\r\n") + c.line +
                              "\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    icalcomponent* todo = todoIn(root.get());
    ASSERT_NE(todo, nullptr);
    EXPECT_EQ(xText(todo, kPriorityProperty), c.wide);
    icalproperty* priority = icalcomponent_get_first_property(todo, ICAL_PRIORITY_PROPERTY);
    // Reads the int that PRIORITY holds, or nullopt when the property is absent, so both halves of
    // a case are checked.
    EXPECT_EQ(priority ? std::optional(icalproperty_get_priority(priority)) : std::nullopt,
              c.priority);
  }
  // An event has no priority of ours: its PRIORITY stays what libical reads.
  ComponentPtr event = parse("BEGIN:VEVENT\r\nPRIORITY:5000000000\r\nEND:VEVENT\r\n");
  EXPECT_EQ(xText(event.get(), kPriorityProperty), std::nullopt);
  // Twenty digits exceed 64 bits: the parse must throw, and its message must quote the number.
  try {
    parse("BEGIN:VTODO\r\nPRIORITY:99999999999999999999\r\nEND:VTODO\r\n");
    ADD_FAILURE() << "read";
  } catch (const StoreError& error) {
    EXPECT_NE(std::string(error.what()).find("99999999999999999999"), std::string::npos)
        << error.what();
  }
}

// Every year iCalendar can write is written as it is; libical's constructors
// from numbers made every year after 3000 a null time.
TEST(ICalTextTest, WritesAndReadsEveryFourDigitYear) {
  struct Case {
    const char* name;
    ZonedTime time;
    const char* line;
  };
  // Each case pairs a ZonedTime with the exact content line expected: VALUE=DATE for dates, TZID
  // for a named zone, a trailing Z for "UTC", and nothing for a floating time.
  const Case cases[] = {
      {"FirstDay", {{1, 1, 1, 0, 0, 0, true}, std::nullopt}, "DTSTART;VALUE=DATE:00010101"},
      {"DateAfter3000",
       {{3001, 12, 31, 0, 0, 0, true}, std::nullopt},
       "DTSTART;VALUE=DATE:30011231"},
      {"After3000",
       {{3001, 1, 1, 10, 0, 0, false}, "Europe/Berlin"},
       "DTSTART;TZID=Europe/Berlin:30010101T100000"},
      {"LastSecond", {{9999, 12, 31, 23, 59, 59, false}, "UTC"}, "DTSTART:99991231T235959Z"},
      {"Floating", {{5000, 2, 29, 12, 0, 0, false}, std::nullopt}, "DTSTART:50000229T120000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComponentPtr event(icalcomponent_new(ICAL_VEVENT_COMPONENT));
    setTime(event.get(), ICAL_DTSTART_PROPERTY, c.time);
    EXPECT_NE(textOf(event.get()).find(std::string(c.line) + "\r\n"), std::string::npos)
        << textOf(event.get());
    // The written text must also read back through time() equal to the given ZonedTime.
    EXPECT_EQ(time(parse(textOf(event.get())).get(), ICAL_DTSTART_PROPERTY), c.time);
  }
  // Year 0 and year 10000 lie just outside 1 to 9999, so newTimeValue must refuse both.
  for (int year : {0, 10000}) {
    SCOPED_TRACE(year);
    EXPECT_THROW(newTimeValue({{year, 1, 1, 0, 0, 0, true}, std::nullopt}), StoreError);
  }
}

TEST(ICalTextTest, InstantPropertiesKeepMilliseconds) {
  using std::chrono::milliseconds;
  // The instant at -1 ms exercises a negative epoch value: its DATE-TIME is the second before,
  // 19691231T235959Z, and 999 ms must be kept beside it.
  const Instant cases[] = {
      Instant(milliseconds(1741942800250)),    // 2025-03-14T09:00:00.250Z
      Instant(milliseconds(-1)),               // 1969-12-31T23:59:59.999Z
      Instant(milliseconds(253402300799999)),  // 9999-12-31T23:59:59.999Z
      Instant(milliseconds(32503683600000)),   // 3000-01-01T01:00:00Z
  };
  for (Instant instant : cases) {
    SCOPED_TRACE(instant.time_since_epoch().count());
    ComponentPtr todo(icalcomponent_new(ICAL_VTODO_COMPONENT));
    icalcomponent_add_property(todo.get(), newInstantProperty(ICAL_COMPLETED_PROPERTY, instant));
    ComponentPtr read = parse(textOf(todo.get()));
    icalproperty* completed = icalcomponent_get_first_property(read.get(), ICAL_COMPLETED_PROPERTY);
    ASSERT_NE(completed, nullptr);
    // The whole seconds come from the value and the rest from keptMilliseconds; their sum must
    // give back the exact instant.
    EXPECT_EQ(instantOf(timeOf(completed)) + keptMilliseconds(completed), instant);
  }
}

}  // namespace
}  // namespace relay::ical
