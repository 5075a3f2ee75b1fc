/*
 * Checks that the recurrence codec gives back every rule it accepts, and that validateRule refuses
 * values libical cannot hold. throughProperty writes the rule as an RRULE into a new VEVENT,
 * prints the whole event, parses that text again and reads the first RRULE back with ruleOf. This
 * way each round trip goes through libical's writer and parser, including the store's own
 * parameters. The acceptance test runs every case under three kinds of start. The refusal test
 * matches a distinctive part of each thrown message.
 */
#include "recurrence_codec.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace relay {
namespace {

using std::chrono::milliseconds;

// Seconds are always zero and isDate is false, so the result is a date-time instant at the given
// UTC wall-clock time.
Instant utcInstant(int year, int month, int day, int hour = 0, int minute = 0) {
  return instantOfLocal({year, month, day, hour, minute, 0, false}, std::string("UTC"));
}

// The rule as the store reads it back from an RRULE property written for a
// series starting at `start`.
RecurrenceRule throughProperty(const RecurrenceRule& rule, const ical::ZonedTime& start) {
  // The event owns the property once it is added. Printing and parsing the event, rather than
  // reading the property object directly, makes the read see only what survived the text form.
  ical::ComponentPtr event(icalcomponent_new(ICAL_VEVENT_COMPONENT));
  icalcomponent_add_property(event.get(), newRuleProperty(rule, untilFormOf(start)));
  ical::ComponentPtr read = ical::parse(ical::textOf(event.get()));
  icalproperty* property = icalcomponent_get_first_property(read.get(), ICAL_RRULE_PROPERTY);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void. A
  // missing property then yields an empty rule, and the comparison with the original fails.
  EXPECT_NE(property, nullptr);
  return property ? ruleOf(property, start) : RecurrenceRule{};
}

// A named edit applied to a fresh rule; the name goes into the trace.
struct RuleCase {
  const char* name;
  std::function<void(RecurrenceRule&)> change;
};

// Whatever validateRule accepts is read back as it was given, in every form
// of the series' start and in the reminders' compact columns.
TEST(RecurrenceCodecTest, KeepsEveryRuleItAccepts) {
  // Per untilFormOf's rule, these starts give the three UNTIL forms in turn: a zoned start gives
  // UTC, a floating start gives floating, and the all-day start (isDate true) gives DATE.
  const ical::ZonedTime starts[] = {
      {{2025, 6, 1, 12, 0, 0, false}, "Europe/Berlin"},
      {{2025, 6, 1, 12, 0, 0, false}, std::nullopt},
      {{2025, 6, 1, 0, 0, 0, true}, std::nullopt},
  };
  const RuleCase cases[] = {
      {"CountAtTheIntLimit",
       [](RecurrenceRule& r) {
         // 2147483647 is 2^31-1, the largest COUNT validateRule accepts.
         r.end = RecurrenceEnd{std::nullopt, 2147483647};
       }},
      // An end at a time of day that a DATE or floating UNTIL cannot write.
      {"EndAtATimeOfDay",
       [](RecurrenceRule& r) {
         // 10:00 UTC on the start's own day. A DATE UNTIL has no time of day and a floating one
         // cannot say UTC, so this exact end must come back from the store's parameter.
         r.end = RecurrenceEnd{utcInstant(2025, 6, 1, 10), 0};
       }},
      {"EndWithMilliseconds",
       [](RecurrenceRule& r) {
         // No UNTIL form writes the 250 milliseconds, so they too must come back from the store's
         // parameter.
         r.end = RecurrenceEnd{utcInstant(2025, 6, 10, 15) + milliseconds(250), 0};
       }},
      {"EndInTheYear9999",
       [](RecurrenceRule& r) {
         // Year 9999 is the last year validateRule accepts.
         r.end = RecurrenceEnd{utcInstant(9999, 6, 10, 15), 0};
       }},
      {"EndAfter3000",
       [](RecurrenceRule& r) {
         // Checks that an end past the year 3000 survives the RRULE round trip as well.
         r.end = RecurrenceEnd{utcInstant(3001, 1, 1), 0};
       }},
      {"ThirtyOneDaysOfTheMonth",
       [](RecurrenceRule& r) {
         r.frequency = 2;
         r.daysOfTheMonth.emplace();
         // Days 1 to 31 fill the list to the 31 entries it can hold.
         for (int64_t day = 1; day <= 31; ++day) r.daysOfTheMonth->push_back(day);
       }},
      {"FullListsWithRepeats",
       [](RecurrenceRule& r) {
         r.frequency = 3;
         // Each list is set to the longest length validateRule allows (13, 55 and 385). The
         // repeated values check that duplicates are kept rather than merged.
         r.monthsOfTheYear = std::vector<int64_t>(13, 2);
         r.weeksOfTheYear = std::vector<int64_t>(55, -1);
         r.daysOfTheYear = std::vector<int64_t>(385, 100);
         r.setPositions = std::vector<int64_t>(385, 1);
         r.daysOfTheWeek = std::vector<RecurrenceDayOfWeek>(385, {3, 0});
       }},
  };
  for (const auto& start : starts) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " from " + localText(start.local) + " " +
                   start.zone.value_or("floating"));
      RecurrenceRule rule;
      // The refusal test leaves frequency at its default; here every case starts from frequency 0
      // before its own change.
      rule.frequency = 0;
      c.change(rule);
      ASSERT_NO_THROW(validateRule(rule));
      EXPECT_EQ(throughProperty(rule, start), rule);
      // ruleFromCompact returns an optional, so a rule the compact text cannot read compares
      // unequal to the original as nullopt.
      EXPECT_EQ(ruleFromCompact(compactRule(rule)), rule);
    }
  }
}

// A rule whose UNTIL an edit rewrote (a series ended earlier) no longer
// reads the exact end kept beside the old one.
TEST(RecurrenceCodecTest, AnUntilRewrittenByAnEditWins) {
  // An all-day start makes UNTIL a DATE. The 15:00 UTC end therefore cannot be written in UNTIL
  // and is kept in the store's parameter beside it.
  RecurrenceRule rule;
  rule.frequency = 0;
  rule.end = RecurrenceEnd{utcInstant(2025, 6, 10, 15), 0};
  const ical::ZonedTime start{{2025, 6, 1, 0, 0, 0, true}, std::nullopt};
  icalproperty* property = newRuleProperty(rule, untilFormOf(start));
  icalrecurrencetype recurrence = icalproperty_get_rrule(property);
  // Rewrites UNTIL on the property the way an edit by another writer would, leaving the store's
  // parameter untouched.
  recurrence.until = icaltime_from_string("20250605");
  icalproperty_set_rrule(property, recurrence);
  // The expected end is the all-day, zone-less local 2025-06-05, not the 2025-06-10 15:00 kept in
  // the parameter.
  EXPECT_EQ(ruleOf(property, start).end->endDate,
            instantOfLocal({2025, 6, 5, 0, 0, 0, true}, std::nullopt));
  // The property was never added to a component, so the test frees it itself.
  icalproperty_free(property);
}

struct RefusalCase {
  const char* name;
  std::function<void(RecurrenceRule&)> change;
  const char* description;
};

TEST(RecurrenceCodecTest, RefusesWhatLibicalCannotHold) {
  const RefusalCase cases[] = {
      {"CountBeyond32Bits",
       [](RecurrenceRule& r) {
         // 2^31, one past the largest COUNT that is accepted.
         r.end = RecurrenceEnd{std::nullopt, 2147483648};
       },
       "The recurrence rule's occurrence count 2147483648 is out of range (1 to 2147483647)."},
      {"CountThatWouldWrapToOne",
       [](RecurrenceRule& r) {
         // 4294967297 is 2^32+1, which cut to 32 bits would become 1.
         r.end = RecurrenceEnd{std::nullopt, 4294967297};
       },
       "occurrence count 4294967297 is out of range"},
      {"CountOfTenToTheEleventh",
       [](RecurrenceRule& r) {
         r.end = RecurrenceEnd{std::nullopt, 100000000000};
       },
       "occurrence count 100000000000 is out of range"},
      {"SixtyFourDaysOfTheMonth",
       [](RecurrenceRule& r) { r.daysOfTheMonth = std::vector<int64_t>(64, 1); },
       "The recurrence rule has 64 days of the month; it can hold at most 31."},
      {"FourteenMonths", [](RecurrenceRule& r) { r.monthsOfTheYear = std::vector<int64_t>(14, 1); },
       "has 14 months; it can hold at most 13."},
      {"FiftySixWeeks", [](RecurrenceRule& r) { r.weeksOfTheYear = std::vector<int64_t>(56, 1); },
       "has 56 week numbers; it can hold at most 55."},
      {"TooManyDaysOfTheYear",
       [](RecurrenceRule& r) { r.daysOfTheYear = std::vector<int64_t>(386, 1); },
       "has 386 days of the year; it can hold at most 385."},
      {"TooManySetPositions",
       [](RecurrenceRule& r) { r.setPositions = std::vector<int64_t>(386, 1); },
       "has 386 set positions; it can hold at most 385."},
      {"TooManyDaysOfTheWeek",
       [](RecurrenceRule& r) {
         r.daysOfTheWeek = std::vector<RecurrenceDayOfWeek>(386, {2, 0});
       },
       "has 386 days of the week; it can hold at most 385."},
      {"EndAfter9999",
       [](RecurrenceRule& r) {
         // 23:00 plus two hours is 01:00 UTC on the first day of the year 10000.
         r.end = RecurrenceEnd{utcInstant(9999, 12, 31, 23) + std::chrono::hours(2), 0};
       },
       "end date is outside the years 1 to 9999"},
      {"EndBeforeTheYearOne",
       [](RecurrenceRule& r) {
         r.end = RecurrenceEnd{utcInstant(0, 6, 1), 0};
       },
       "end date is outside the years 1 to 9999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecurrenceRule rule;
    c.change(rule);
    try {
      validateRule(rule);
      // Reached only if validateRule returned normally. Any exception other than StoreError leaves
      // the try and fails the test through gtest.
      ADD_FAILURE() << "accepted";
    } catch (const StoreError& error) {
      EXPECT_NE(std::string(error.what()).find(c.description), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace relay
