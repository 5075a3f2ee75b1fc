// One stored event item: a VCALENDAR holding the master VEVENT and the
// RECURRENCE-ID overrides of its occurrences. Expansion (libical's recurrence
// iterator over wall-clock times, so a weekly 10:00 stays 10:00 across a
// daylight-saving change), exclusions, overrides and the edits that saves and
// removals make to a series.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "event_codec.hpp"
#include "ical.hpp"

namespace relay {

// Upper bound of the indexed last-end column for series without end.
inline constexpr int64_t kUnboundedEnd = 253402300799999;  // 9999-12-31T23:59:59.999Z
// No query or save steps through more repetitions of one series than this:
// one that would answers a StoreError saying so rather than a shortened list.
inline constexpr int64_t kMaxSteps = 2000000;
// libical computes the repetitions of a rule up to the end of this year.
inline constexpr int kLastRepeatingYear = 2582;

struct Occurrence {
  LocalTime original;                 // the original start, in the form of DTSTART
  Instant originalInstant;            // its instant: the occurrence date
  icalcomponent* override = nullptr;  // owned by the series; null when none
  // Where its values come from when not from the master: its own override,
  // or an earlier override that changed "this and all later" occurrences.
  icalcomponent* fieldsSource = nullptr;
  Timing timing;       // with the override applied
  bool first = false;  // the series' first occurrence (its DTSTART)
};

// One instance of a series' recurrence set before exclusions and overrides:
// its start as wall-clock seconds and in the form of DTSTART, its instant,
// and for an RDATE period the end of its own.
struct SeriesInstance {
  int64_t wall = 0;
  LocalTime original;
  Instant instant;
  std::optional<Instant> periodEnd;
};

class EventSeries {
 public:
  // Takes a VCALENDAR (or a single VEVENT) holding one master and its overrides.
  explicit EventSeries(ical::ComponentPtr calendar);
  static EventSeries fromText(const std::string& text);
  // A series of one new master VEVENT.
  static EventSeries empty();
  // A new series, without overrides, whose master carries everything this
  // master does (alarms, categories, class, other properties) except its
  // recurrence (rules, dates, exclusions), with the UID `uid`: where a split
  // series goes on.
  EventSeries continuation(const std::string& uid) const;

  std::string text() const;
  icalcomponent* master() const { return master_; }
  bool repeats() const;
  std::vector<icalcomponent*> overrides() const;

  // Every occurrence whose original start is before `limit`, in order,
  // exclusions left out, overrides applied; `visit` returns false to stop.
  // Throws StoreError when that would step through more than kMaxSteps
  // repetitions (as do the queries below).
  void forEachOccurrence(Instant limit, const std::function<bool(const Occurrence&)>& visit) const;
  // Occurrences in the window [start, end): they start before `end` and end
  // after `start`, or have zero length and start in it. Expands at most four
  // years past `start`.
  std::vector<Occurrence> occurrencesIn(Instant start, Instant end) const;
  std::optional<Occurrence> occurrenceAt(Instant original) const;
  std::optional<Occurrence> firstOccurrence() const;
  bool hasOccurrences() const;
  // How many occurrences (exclusions counted) come before `original`.
  int64_t countBefore(Instant original) const;

  // Indexed bounds: the earliest start and latest end of any occurrence,
  // widened by a day for wall-clock values read in the system zone (which
  // may change), kUnboundedEnd for a series without end.
  std::pair<int64_t, int64_t> bounds() const;

  // Edits. `original` names an occurrence by its original start.
  void exclude(const Occurrence& occurrence);
  void dropOverride(Instant original);
  icalcomponent* overrideFor(const Occurrence& occurrence);  // created from the master if new
  // Ends the series before `original`: UNTIL one second earlier (a DATE the
  // day before for all-day series), COUNT cut to what comes before it;
  // exclusions and overrides from there on are dropped.
  void endBefore(Instant original);
  // Moves exclusions and overrides at or after `original` into `other`
  // (shifted by `shift` wall-clock seconds), removing them here.
  void moveTailTo(EventSeries& other, Instant original, int64_t shift);
  // Shifts every exclusion and override's RECURRENCE-ID by `shift` seconds of
  // wall-clock time (days for all-day series), after the master moved.
  void shiftExceptions(int64_t shift);
  void setRules(const std::vector<RecurrenceRule>& rules);
  std::vector<RecurrenceRule> rules() const;

 private:
  ical::ComponentPtr calendar_;
  icalcomponent* master_ = nullptr;

  // Occurrences whose original start is in [from, limit) (from the series
  // start when `from` is absent), as forEachOccurrence visits them.
  void expand(std::optional<Instant> from, Instant limit,
              const std::function<bool(const Occurrence&)>& visit) const;
  // The instances of the recurrence set whose original start is in
  // [from, limit), in order: DTSTART, the RRULEs' and the RDATEs, less the
  // EXRULEs'; EXDATEs and overrides not applied.
  // `fields` are the master's.
  void forEachInstance(std::optional<Instant> from, Instant limit, const EventFields& fields,
                       const std::function<bool(const SeriesInstance&)>& emit) const;
  // Every RDATE as an instance, in order.
  std::vector<SeriesInstance> dateInstances() const;
  // The occurrences of an item without a master: its moved occurrences.
  void expandMoved(std::optional<Instant> from, Instant limit,
                   const std::function<bool(const Occurrence&)>& visit) const;

  // EXDATEs: instants, and days (a DATE excluding that day's instance of a
  // timed series).
  struct Exclusions {
    std::vector<int64_t> instants;
    std::vector<LocalTime> days;
    bool excludes(const LocalTime& original, Instant instant) const;
  };
  // An override with RANGE=THISANDFUTURE: later occurrences take its values,
  // move by `shift` and last `length`.
  struct RangeOverride {
    icalcomponent* component;
    Instant::duration shift;
    Instant::duration length;
  };
  std::map<int64_t, RangeOverride> rangeOverrides() const;
  std::optional<Instant> instantOfException(icalproperty* property) const;
  std::map<int64_t, icalcomponent*> overrideMap() const;
  Exclusions exclusions() const;
};

// The iCalendar text of an event item held as one VCALENDAR.
std::string seriesText(icalcomponent* calendar);

}  // namespace relay
