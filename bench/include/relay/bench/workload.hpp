// The benchmark workloads' data: event calendars with single events and
// repeating series, and reminder lists, generated deterministically from a
// seed and written as iCalendar files (one file per calendar for
// `relay-store import`, and a vdir with one file per item for other programs).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace relay::bench {

struct WorkloadSizes {
  int eventCalendars = 5;
  int singleEvents = 10000;
  int series = 200;  // the anchor series included
  int reminderLists = 10;
  int reminders = 10000;  // the anchor reminder included
  int firstYear = 2023;   // events spread from 1 January of this year
  int years = 5;

  bool operator==(const WorkloadSizes&) const = default;
};

// One calendar item as a vdir file holds it: its components (a VEVENT with
// the overrides of its occurrences, or a VTODO) as folded content lines.
struct IcalItem {
  std::string uid;
  std::string components;
  bool usesZone = false;  // has a TZID parameter, so its file needs the VTIMEZONE

  bool operator==(const IcalItem&) const = default;
};

struct ItemCollection {
  std::string name;   // file and folder name: "cal-0", "list-3"
  std::string title;  // calendar title; the first collection is the store's default
  std::vector<IcalItem> items;

  bool operator==(const ItemCollection&) const = default;
};

// Collections plus the item that the write benchmarks target. The anchor
// belongs to the first collection but is kept apart so that it can be
// imported on its own and its store identifier learnt.
struct GeneratedData {
  std::vector<ItemCollection> collections;
  IcalItem anchor;

  bool operator==(const GeneratedData&) const = default;
};

// The anchor series: weekly on Mondays 09:00-10:00 UTC from 2 January 2023,
// without end. Its occurrence on `kAnchorOccurrence` is the one updated.
inline constexpr const char* kAnchorSeriesUid = "bench-anchor-series@relay.bench";
inline constexpr const char* kAnchorOccurrence = "2025-07-07T09:00:00Z";
inline constexpr const char* kAnchorReminderUid = "bench-anchor-reminder@relay.bench";

GeneratedData generateEventCalendars(const WorkloadSizes& sizes, std::uint64_t seed);
GeneratedData generateReminderLists(const WorkloadSizes& sizes, std::uint64_t seed);

// One VCALENDAR holding `items`, with the Europe/Berlin VTIMEZONE when any
// item refers to it.
std::string calendarText(std::span<const IcalItem> items);

// Writes, below `directory`:
//   <kind>/<collection>.ics      every item of the collection but the anchor
//   <kind>/anchor.ics            the anchor alone
//   <kind>-vdir/<collection>/<uid>.ics, one file per item, anchor included
//   <kind>/manifest.tsv          "<collection>\t<title>" per line, default first
void writeGeneratedData(const GeneratedData& data, const std::filesystem::path& directory,
                        const std::string& kind);

}  // namespace relay::bench
