/*
 * Generates deterministic iCalendar test data: event calendars of single events and repeating
 * series, and reminder lists of to-dos, drawn from a SeededRandom seeded by the caller, so one
 * seed and one set of sizes give identical files. Each generator puts every item in a randomly
 * drawn collection and keeps one fixed anchor item aside. writeGeneratedData writes each
 * collection as one .ics file and as a folder of one file per item, plus the anchor and a
 * manifest. The timezone definition goes only into files where some item uses the zone.
 */
#include "relay/bench/workload.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "relay/bench/ical_text.hpp"
#include "relay/bench/seeded_random.hpp"
#include "relay/bench/series_dates.hpp"

namespace relay::bench {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::weekday;
using std::chrono::year_month_day;

// Must equal the TZID inside kBerlinTimezone, since zoned times refer to it by this name.
constexpr std::string_view kZone = "Europe/Berlin";
constexpr std::string_view kStamp = "20240101T000000Z";  // DTSTAMP: fixed so files never differ

// Europe/Berlin as the EU rules have defined it since 1996.
constexpr std::string_view kBerlinTimezone =
    "BEGIN:VTIMEZONE\r\n"
    "TZID:Europe/Berlin\r\n"
    "BEGIN:DAYLIGHT\r\n"
    "TZOFFSETFROM:+0100\r\n"
    "TZOFFSETTO:+0200\r\n"
    "TZNAME:CEST\r\n"
    "DTSTART:19700329T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
    "END:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\n"
    "TZOFFSETFROM:+0200\r\n"
    "TZOFFSETTO:+0100\r\n"
    "TZNAME:CET\r\n"
    "DTSTART:19701025T030000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
    "END:STANDARD\r\n"
    "END:VTIMEZONE\r\n";

// Collections beyond this table's length are titled with their own name, such as "cal-5".
constexpr std::array kCalendarTitles{"Calendar", "Work", "Family", "Sport", "Travel"};
constexpr std::array kListTitles{"Reminders", "Groceries", "Work",   "Home", "Errands",
                                 "Books",     "Travel",    "Garden", "Car",  "Gifts"};
// Titles mix non-ASCII letters, emoji and the ',' and ';' that iCalendar TEXT values escape.
constexpr std::array kEventTitles{"Team sync",
                                  "Dentist",
                                  "Lunch with Zoë",
                                  "Project review",
                                  "Café Müller",
                                  "Sprint planning 🚀",
                                  "Call: supplier, pricing; terms",
                                  "Yoga",
                                  "Parents' evening",
                                  "Flight LH 2034",
                                  "Doctor — check-up",
                                  "Budget meeting",
                                  "Haircut",
                                  "Piano lesson",
                                  "1:1 with Ana",
                                  "Code review",
                                  "Conference day",
                                  "Book club",
                                  "Football practice",
                                  "Release retrospective"};
constexpr std::array kReminderTitles{"Buy milk",
                                     "Call the bank",
                                     "Renew car insurance",
                                     "Pay rent",
                                     "Water the plants",
                                     "Return library books",
                                     "Book flights",
                                     "Send invoice #42",
                                     "Pick up parcel",
                                     "Backup laptop",
                                     "Birthday gift for Jörg",
                                     "Clean gutters",
                                     "Order contact lenses",
                                     "Reply to Ana 😊",
                                     "Submit tax return",
                                     "Fix bike; brakes, chain"};
constexpr std::array kLocations{"Room 4.12", "Hauptstraße 5, 10827 Berlin",
                                "Online",    "Café Einstein",
                                "Gym",       "Airport BER Terminal 1"};
// The last entry holds newlines itself, and description() joins sentences with '\n' as well.
constexpr std::array kSentences{"Agenda: status, risks and next steps.",
                                "Bring the printed slides; the projector is unreliable.",
                                "Dial-in: https://meet.example.com/r/4711?pin=2222",
                                "Ask about the offer from last week, and the delivery dates.",
                                "Parking behind the building, entrance B.",
                                "Remember: Überweisung bis Freitag.",
                                "Notes from last time:\n- budget approved\n- hire two people"};
// Indexed by C weekday encoding, 0 for Sunday.
constexpr std::array kWeekdays{"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

// utc ends with 'Z', zoned carries a TZID parameter, floating has neither, date has no time of
// day.
enum class TimeForm { utc, zoned, floating, date };

// A start or end as written into a property: a day, minutes after its
// midnight, and how the value is written (UTC, wall clock in kZone, floating,
// or a DATE).
struct Moment {
  sys_days day;
  // Minutes after midnight, 0 to 1439 once plusMinutes has carried any overflow.
  int minute = 0;
  TimeForm form = TimeForm::utc;
};

// Carries whole days: minute 1410 (23:30) plus 45 is 1455, giving the next day at minute 15.
// Callers only pass non-negative minutes.
Moment plusMinutes(Moment moment, int minutes) {
  const int total = moment.minute + minutes;
  moment.day += days{total / 1440};
  moment.minute = total % 1440;
  return moment;
}

// For example 2025-01-14 gives "20250114".
std::string dateDigits(sys_days day) {
  const year_month_day ymd{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

// Zoned and floating values look the same here; they differ only by the TZID parameter that
// momentName adds. Day 2025-01-14 at minute 570 in UTC gives "20250114T093000Z".
std::string momentValue(const Moment& moment) {
  std::string value = dateDigits(moment.day);
  if (moment.form == TimeForm::date) return value;
  char time[16];
  std::snprintf(time, sizeof time, "T%02d%02d00", moment.minute / 60, moment.minute % 60);
  value += time;
  if (moment.form == TimeForm::utc) value += 'Z';
  return value;
}

// Parameters go onto the property name, e.g. "DTSTART;VALUE=DATE" or "DTSTART;TZID=" followed by
// kZone.
std::string momentName(std::string_view name, TimeForm form) {
  std::string text{name};
  if (form == TimeForm::zoned) text.append(";TZID=").append(kZone);
  if (form == TimeForm::date) text += ";VALUE=DATE";
  return text;
}

void addMoment(IcalLines& lines, std::string_view name, const Moment& moment) {
  lines.add(momentName(name, moment.form), momentValue(moment));
}

// Uses one draw per pick, so each call advances the generator exactly once.
template <typename Table>
std::string_view pick(SeededRandom& random, const Table& table) {
  return table[static_cast<std::size_t>(random.below(static_cast<int>(table.size())))];
}

// One to four sentences, separated by newlines.
std::string description(SeededRandom& random) {
  std::string text;
  const int sentences = 1 + random.below(4);
  for (int i = 0; i < sentences; ++i) {
    if (i > 0) text += '\n';
    text += pick(random, kSentences);
  }
  return text;
}

// The index is zero-padded to five digits, so 42 becomes "00042".
std::string uidFor(std::string_view kind, int index) {
  char text[64];
  std::snprintf(text, sizeof text, "bench-%.*s-%05d@relay.bench", static_cast<int>(kind.size()),
                kind.data(), index);
  return text;
}

// Names are the prefix plus the index; titles come from the table while it lasts.
std::vector<ItemCollection> emptyCollections(int count, std::span<const char* const> titles,
                                             std::string_view prefix) {
  std::vector<ItemCollection> collections;
  for (int i = 0; i < count; ++i) {
    const auto index = static_cast<std::size_t>(i);
    std::string name = std::string{prefix} + std::to_string(i);
    std::string title = index < titles.size() ? titles[index] : name;
    collections.push_back({std::move(name), std::move(title), {}});
  }
  return collections;
}

// 1 January of the first year.
sys_days rangeStart(const WorkloadSizes& sizes) {
  return sys_days{std::chrono::year{sizes.firstYear} / 1 / 1};
}

// Days up to 1 January after the last year; firstYear 2024 with one year gives 366.
int rangeDays(const WorkloadSizes& sizes) {
  const sys_days end{std::chrono::year{sizes.firstYear + sizes.years} / 1 / 1};
  return static_cast<int>((end - rangeStart(sizes)).count());
}

// A working-hours start: 07:00 to 19:45 in quarter hours.
int workingMinute(SeededRandom& random) { return 7 * 60 + 15 * random.below(52); }

// The UID is passed separately from the text so writers can name files after it.
IcalItem wrapEvent(std::string uid, const IcalLines& body, bool usesZone) {
  return {std::move(uid), body.text(), usesZone};
}

// --- single events ---

IcalItem singleEvent(int index, const WorkloadSizes& sizes, SeededRandom& random) {
  // Indexes ending in 0 or 1 are all-day, 2 zoned, 3 to 9 UTC.
  const int kind = index % 10;  // 2 in 10 all-day, 1 in 10 in a zone, the rest UTC
  Moment start{rangeStart(sizes) + days{random.below(rangeDays(sizes))}, 0, TimeForm::utc};
  Moment end;
  if (kind < 2) {
    start.form = TimeForm::date;
    end = start;
    // DTEND of a DATE is exclusive: one day, or with a 1 in 8 draw two to four days.
    end.day += days{random.below(8) == 0 ? 2 + random.below(3) : 1};
  } else {
    start.form = kind == 2 ? TimeForm::zoned : TimeForm::utc;
    start.minute = workingMinute(random);
    // Durations from 30 to 180 minutes in quarter hours, possibly running past midnight.
    end = plusMinutes(start, 30 + 15 * random.below(11));
  }
  IcalLines lines;
  lines.add("BEGIN", "VEVENT").add("UID", uidFor("event", index)).add("DTSTAMP", kStamp);
  addMoment(lines, "DTSTART", start);
  addMoment(lines, "DTEND", end);
  lines.addText("SUMMARY", pick(random, kEventTitles));
  if (random.chance(25)) lines.addText("LOCATION", pick(random, kLocations));
  if (random.chance(30)) lines.addText("DESCRIPTION", description(random));
  if (random.chance(10)) lines.add("TRANSP", "TRANSPARENT");
  // A display alarm 15 minutes before the start, on 15% of events.
  if (random.chance(15)) {
    lines.add("BEGIN", "VALARM").add("ACTION", "DISPLAY").add("TRIGGER", "-PT15M");
    lines.addText("DESCRIPTION", "Reminder").add("END", "VALARM");
  }
  lines.add("END", "VEVENT");
  // Marks the item so calendarText includes the timezone definition.
  return wrapEvent(uidFor("event", index), lines, start.form == TimeForm::zoned);
}

// --- repeating series ---

// The RRULE value without its end (COUNT or UNTIL).
std::string ruleText(const Series& series, sys_days start) {
  // Indexed by the Shape value, so this order has to follow Shape's enumerators; both monthly
  // shapes use MONTHLY.
  static constexpr std::array kFrequencies{"DAILY", "WEEKLY", "MONTHLY", "MONTHLY", "YEARLY"};
  std::string rule = "FREQ=";
  rule += kFrequencies[static_cast<std::size_t>(series.shape)];
  // INTERVAL is left out at 1.
  if (series.interval > 1) rule += ";INTERVAL=" + std::to_string(series.interval);
  if (series.shape == Shape::weekly) {
    rule += ";BYDAY=";
    for (std::size_t i = 0; i < series.weekdays.size(); ++i) {
      if (i > 0) rule += ',';
      // Weekdays are stored as C encodings, matching kWeekdays.
      rule += kWeekdays[series.weekdays[i]];
    }
  }
  if (series.shape == Shape::monthlyByDay) {
    // The start's own day of the month, e.g. BYMONTHDAY=28.
    rule += ";BYMONTHDAY=" + std::to_string(static_cast<unsigned>(year_month_day{start}.day()));
  }
  if (series.shape == Shape::monthlyByWeekday) {
    // For example ordinal 2 on a Tuesday gives "BYDAY=2TU".
    rule += ";BYDAY=" + std::to_string(series.ordinal) + kWeekdays[weekday{start}.c_encoding()];
  }
  return rule;
}

// The shape cycles with the index through the five shapes. A weekly series always contains its
// start's weekday, so DTSTART is itself an occurrence; up to two extra weekdays, Monday to Friday,
// are added without duplicates and sorted.
Series seriesShape(int index, sys_days start, SeededRandom& random) {
  Series series;
  series.shape = static_cast<Shape>(index % 5);
  if (series.shape == Shape::daily) series.interval = 1 + random.below(3);
  if (series.shape == Shape::weekly) {
    series.interval = random.chance(20) ? 2 : 1;
    series.weekdays.push_back(weekday{start}.c_encoding());
    for (int extra = random.below(3); extra > 0; --extra) {
      const auto day = static_cast<unsigned>(1 + random.below(5));  // a weekday, Mon-Fri
      if (std::ranges::find(series.weekdays, day) == series.weekdays.end()) {
        series.weekdays.push_back(day);
      }
    }
    std::ranges::sort(series.weekdays);
  }
  if (series.shape == Shape::monthlyByWeekday) {
    // Which occurrence of its weekday the start is: days 1-7 give 1, 8-14 give 2, so 14 January is
    // the second Tuesday.
    series.ordinal = (static_cast<unsigned>(year_month_day{start}.day()) - 1) / 7 + 1;
  }
  return series;
}

IcalItem repeatingSeries(int index, const WorkloadSizes& sizes, SeededRandom& random) {
  // Starts at least 180 days before the range ends; max(1, …) keeps the bound of below positive
  // for ranges of 180 days or less.
  sys_days day = rangeStart(sizes) + days{random.below(std::max(1, rangeDays(sizes) - 180))};
  const year_month_day ymd{day};
  // Days 29 to 31 move back to 26 to 28, which monthly arithmetic can reach in every month.
  if (static_cast<unsigned>(ymd.day()) > 28) day -= days{3};  // every month has the start day
  const Series series = seriesShape(index, day, random);
  // Only yearly series can be all-day, half of them.
  const bool allDay = series.shape == Shape::yearly && random.chance(50);
  const TimeForm form = allDay              ? TimeForm::date
                        : random.chance(40) ? TimeForm::zoned
                                            : TimeForm::utc;
  const Moment start{day, allDay ? 0 : workingMinute(random), form};
  const int duration = allDay ? 1440 : 30 + 15 * random.below(7);
  // Occurrence k at the start's time of day and in its form.
  auto momentOf = [&](int k) { return Moment{occurrenceDay(series, day, k), start.minute, form}; };
  const std::string uid = uidFor("series", index);
  const std::string title{pick(random, kEventTitles)};

  std::string rule = ruleText(series, day);
  // Daily series always end; the others end by count, by date, or never. An
  // end always leaves room for the overridden and excluded occurrences 1-3.
  const int ending = series.shape == Shape::daily ? random.below(2) : random.below(3);
  // At least five occurrences, so occurrences 1 to 3 used below always exist.
  if (ending == 0) rule += ";COUNT=" + std::to_string(5 + random.below(46));
  if (ending == 1) {
    // UNTIL is no earlier than occurrence 4, and 30 to 719 days after the start.
    Moment until = momentOf(4);
    until.day = std::max(until.day, day + days{30 + random.below(690)});
    if (form == TimeForm::date) {
      rule += ";UNTIL=" + dateDigits(until.day);
    } else {
      // A timed UNTIL is written in UTC at 23:59 of its day, which iCalendar requires when DTSTART
      // carries a TZID.
      until.minute = 23 * 60 + 59;
      until.form = TimeForm::utc;
      rule += ";UNTIL=" + momentValue(until);
    }
  }

  IcalLines lines;
  lines.add("BEGIN", "VEVENT").add("UID", uid).add("DTSTAMP", kStamp);
  addMoment(lines, "DTSTART", start);
  addMoment(lines, "DTEND", plusMinutes(start, duration));
  lines.add("RRULE", rule).addText("SUMMARY", title);
  if (random.chance(20)) lines.addText("LOCATION", pick(random, kLocations));
  // Occurrence 1 or 2 may be moved while only occurrence 3 is excluded, so the two never fall on
  // the same occurrence.
  const int overridden = random.chance(25) ? 1 + random.below(2) : 0;
  const int excluded = random.chance(25) ? 3 : 0;
  // EXDATE takes the same form as DTSTART so it matches the occurrence.
  if (excluded > 0) addMoment(lines, "EXDATE", momentOf(excluded));
  lines.add("END", "VEVENT");
  // The moved occurrence is a second VEVENT with the same UID, identified by RECURRENCE-ID; timed
  // ones move an hour later, all-day ones keep the day.
  if (overridden > 0) {
    const Moment original = momentOf(overridden);
    const Moment moved = allDay ? original : plusMinutes(original, 60);
    lines.add("BEGIN", "VEVENT").add("UID", uid).add("DTSTAMP", kStamp);
    addMoment(lines, "RECURRENCE-ID", original);
    addMoment(lines, "DTSTART", moved);
    addMoment(lines, "DTEND", plusMinutes(moved, duration));
    lines.addText("SUMMARY", title + " (moved)").add("SEQUENCE", "1").add("END", "VEVENT");
  }
  return wrapEvent(uid, lines, form == TimeForm::zoned);
}

// Does not depend on the seed, so the same series is present in every generated data set; UTC, so
// it needs no timezone.
IcalItem anchorSeries() {
  IcalLines lines;
  lines.add("BEGIN", "VEVENT").add("UID", kAnchorSeriesUid).add("DTSTAMP", kStamp);
  lines.add("DTSTART", "20230102T090000Z").add("DTEND", "20230102T100000Z");
  lines.add("RRULE", "FREQ=WEEKLY;BYDAY=MO").addText("SUMMARY", "Weekly review");
  lines.add("END", "VEVENT");
  return {kAnchorSeriesUid, lines.text(), false};
}

// --- reminders ---

IcalItem reminder(int index, const WorkloadSizes& sizes, SeededRandom& random) {
  // Exact shares by index: 30% completed, 50% due (the three forms in turn),
  // 5% repeating (all with a due date), 10% with an alarm.
  const bool completed = index % 10 < 3;
  // Odd indexes are due; index / 2 % 3 turns through the forms, so 1 is a date, 3 floating, 5
  // zoned.
  const bool due = index % 2 == 1;
  const bool repeating = index % 20 == 3;
  // Indexes 4 and 7 out of every 20 get alarms: 10%.
  const bool absoluteAlarm = index % 20 == 4;
  const bool relativeAlarm = index % 20 == 7;
  static constexpr std::array kDueForms{TimeForm::date, TimeForm::floating, TimeForm::zoned};
  const TimeForm dueForm = kDueForms[static_cast<std::size_t>(index / 2 % 3)];

  // Creation falls anywhere in the range; due and completion times are counted from it.
  const sys_days created = rangeStart(sizes) + days{random.below(rangeDays(sizes))};
  const Moment createdAt{created, random.below(1440), TimeForm::utc};
  IcalLines lines;
  lines.add("BEGIN", "VTODO").add("UID", uidFor("reminder", index)).add("DTSTAMP", kStamp);
  addMoment(lines, "CREATED", createdAt);
  addMoment(lines, "LAST-MODIFIED", createdAt);
  lines.addText("SUMMARY", pick(random, kReminderTitles));
  if (random.chance(20)) lines.addText("DESCRIPTION", description(random));
  // Zero means no PRIORITY line, for two of the five draws.
  static constexpr std::array kPriorities{0, 0, 1, 5, 9};
  if (const int priority = kPriorities[static_cast<std::size_t>(random.below(5))]; priority > 0) {
    lines.add("PRIORITY", std::to_string(priority));
  }
  if (due) {
    // Due up to 59 days after creation, at a working-hours time.
    const Moment dueAt{created + days{random.below(60)}, workingMinute(random), dueForm};
    addMoment(lines, "DUE", dueAt);
  }
  if (repeating) {
    static constexpr std::array kRules{"FREQ=DAILY;INTERVAL=2", "FREQ=WEEKLY", "FREQ=MONTHLY",
                                       "FREQ=YEARLY;COUNT=5"};
    lines.add("RRULE", pick(random, kRules));
  }
  if (completed) {
    lines.add("STATUS", "COMPLETED");
    // Completed 1 to 240 hours after creation.
    addMoment(lines, "COMPLETED", plusMinutes(createdAt, 60 * (1 + random.below(240))));
  } else {
    lines.add("STATUS", "NEEDS-ACTION");
  }
  if (absoluteAlarm || relativeAlarm) {
    lines.add("BEGIN", "VALARM").add("ACTION", "DISPLAY");
    if (relativeAlarm) {
      lines.add("TRIGGER", "-PT30M");
    } else {
      // An absolute alarm one day after creation, in UTC.
      lines.add("TRIGGER;VALUE=DATE-TIME", momentValue(plusMinutes(createdAt, 24 * 60)));
    }
    lines.addText("DESCRIPTION", "Reminder").add("END", "VALARM");
  }
  lines.add("END", "VTODO");
  // Only a zoned due time needs the timezone definition.
  return {uidFor("reminder", index), lines.text(), due && dueForm == TimeForm::zoned};
}

// Fixed and seed-independent, like anchorSeries.
IcalItem anchorReminder() {
  IcalLines lines;
  lines.add("BEGIN", "VTODO").add("UID", kAnchorReminderUid).add("DTSTAMP", kStamp);
  lines.addText("SUMMARY", "Renew passport").add("DUE;VALUE=DATE", "20250801");
  lines.add("STATUS", "NEEDS-ACTION").add("END", "VTODO");
  return {kAnchorReminderUid, lines.text(), false};
}

// Truncates any existing file; a failed flush throws with the path.
void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

// sizes.series counts the anchor, so series - 1 series are generated; all single events are drawn
// before any series, so changing singleEvents shifts every series draw.
GeneratedData generateEventCalendars(const WorkloadSizes& sizes, std::uint64_t seed) {
  if (sizes.eventCalendars < 1 || sizes.series < 1) {
    throw std::invalid_argument("events need at least one calendar and the anchor series");
  }
  SeededRandom random(seed);
  GeneratedData data{emptyCollections(sizes.eventCalendars, kCalendarTitles, "cal-"),
                     anchorSeries()};
  // The collection is drawn before the item's own draws.
  auto collectionFor = [&]() -> ItemCollection& {
    return data.collections[static_cast<std::size_t>(random.below(sizes.eventCalendars))];
  };
  for (int i = 0; i < sizes.singleEvents; ++i) {
    auto& collection = collectionFor();
    collection.items.push_back(singleEvent(i, sizes, random));
  }
  for (int i = 1; i < sizes.series; ++i) {
    auto& collection = collectionFor();
    collection.items.push_back(repeatingSeries(i, sizes, random));
  }
  return data;
}

GeneratedData generateReminderLists(const WorkloadSizes& sizes, std::uint64_t seed) {
  if (sizes.reminderLists < 1 || sizes.reminders < 1) {
    throw std::invalid_argument("reminders need at least one list and the anchor reminder");
  }
  // XORs the seed so reminders do not replay the event stream for the same seed.
  SeededRandom random(seed ^ 0x5eed'0000'0000'0001ULL);
  GeneratedData data{emptyCollections(sizes.reminderLists, kListTitles, "list-"), anchorReminder()};
  // The anchor counts as one reminder, so reminders - 1 are generated.
  for (int i = 1; i < sizes.reminders; ++i) {
    auto& collection =
        data.collections[static_cast<std::size_t>(random.below(sizes.reminderLists))];
    collection.items.push_back(reminder(i, sizes, random));
  }
  return data;
}

// CRLF line endings; the timezone definition appears once, before the components, and only if some
// item uses it.
std::string calendarText(std::span<const IcalItem> items) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//relay//bench generator//EN\r\n";
  if (std::ranges::any_of(items, &IcalItem::usesZone)) text += kBerlinTimezone;
  for (const auto& item : items) text += item.components;
  text += "END:VCALENDAR\r\n";
  return text;
}

// Writes kind/<name>.ics per collection, kind-vdir/<name>/<uid>.ics per item, kind/anchor.ics, and
// kind/manifest.tsv of names and titles. The anchor also goes into the first collection's folder;
// both generators guarantee at least one collection.
void writeGeneratedData(const GeneratedData& data, const std::filesystem::path& directory,
                        const std::string& kind) {
  const auto files = directory / kind;
  const auto vdir = directory / (kind + "-vdir");
  // The vdir directories are created per collection inside the loop.
  std::filesystem::create_directories(files);
  std::string manifest;
  for (const auto& collection : data.collections) {
    writeFile(files / (collection.name + ".ics"), calendarText(collection.items));
    const auto folder = vdir / collection.name;
    std::filesystem::create_directories(folder);
    for (const auto& item : collection.items) {
      writeFile(folder / (item.uid + ".ics"), calendarText(std::span{&item, 1}));
    }
    // The manifest lists the collections only, not the anchor file.
    manifest += collection.name + '\t' + collection.title + '\n';
  }
  writeFile(files / "anchor.ics", calendarText(std::span{&data.anchor, 1}));
  writeFile(vdir / data.collections.front().name / (data.anchor.uid + ".ics"),
            calendarText(std::span{&data.anchor, 1}));
  writeFile(files / "manifest.tsv", manifest);
}

}  // namespace relay::bench
