// What the bridges rely on from the store seam, stated once and run against
// every implementation of it: the real store (on a scratch file of its own)
// and the fake that the bridges' unit tests use. A promise belongs here only
// when both can keep it; the fake expands nothing, so repetition is left to
// the real store's own tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <iomanip>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "fake_store.hpp"
#include "relay/calendar_store.hpp"
#include "relay/store.hpp"
#include "scratch.hpp"

namespace relay {
namespace {

using namespace std::chrono;
using testing::FakeStore;
using testing::ScratchDir;

// Midnight of the day on the system clock plus hour and minute, so these are UTC instants:
// at(2024y / May / 15, 8) is 08:00 UTC that day.
Instant at(year_month_day day, int hour, int minute = 0) {
  return Instant(sys_days(day)) + hours(hour) + minutes(minute);
}

// An iCalendar UTC date-time, "yyyyMMddTHHmmssZ", to the second.
std::string icalUtc(Instant instant) {
  // Flooring to days keeps the time of day non-negative, and the remainder is floored to whole
  // seconds, dropping any fraction. setw applies to one field only, hence its repetition; 1 March
  // 2024 09:05 UTC gives "20240301T090500Z".
  const auto day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss time{floor<seconds>(instant - day)};
  std::ostringstream out;
  out << std::setfill('0') << std::setw(4) << int(date.year()) << std::setw(2)
      << unsigned(date.month()) << std::setw(2) << unsigned(date.day()) << 'T' << std::setw(2)
      << time.hours().count() << std::setw(2) << time.minutes().count() << std::setw(2)
      << time.seconds().count() << 'Z';
  return out.str();
}

// What asking somebody for access answers, when a request asks at all.
enum class Ask { allow, deny, fail };

// Set-up that the seam does not offer: calendars, recorded decisions, the
// answer to an access prompt, and reminders with a creation date of the
// test's choosing. One adapter per implementation.
struct RealStoreAdapter {
  // The name that AdapterNames gives this instantiation of each typed test.
  static constexpr const char* kName = "CalendarStore";
  // Declared before store, so the folder exists when the store opens its file in it, and outlives
  // the store on destruction.
  ScratchDir folder{"relay-contract"};
  Ask ask = Ask::deny;
  // The prompt reads ask when the store calls it, so setAsk affects later requests; Ask::fail is
  // answered unavailable, which the access test expects to end in a StoreError.
  CalendarStore store{folder.path() / "store.sqlite3", [this](EntityType) {
                        switch (ask) {
                          case Ask::allow:
                            return ConsentAnswer::allow;
                          case Ask::deny:
                            return ConsentAnswer::deny;
                          case Ask::fail:
                            break;
                        }
                        return ConsentAnswer::unavailable;
                      }};

  void setAsk(Ask answer) { ask = answer; }
  std::string addCalendar(EntityType type, const std::string& title, bool readOnly) {
    NewCalendar calendar;
    calendar.type = type;
    calendar.title = title;
    calendar.readOnly = readOnly;
    return store.addCalendar(calendar);
  }
  void recordStatus(EntityType type, AuthStatus status) {
    store.setAuthorizationStatus(type, status);
  }
  // The store stamps CREATED to the second: `created` must be a whole second.
  std::string seedReminder(const std::string& listId, const std::string& title, Instant created) {
    // A minimal calendar with one VTODO and CRLF line ends, the title serving as both UID and
    // SUMMARY, and CREATED in whole UTC seconds; importing is how the real store is given a
    // creation date of the test's choosing.
    const std::string text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//relay//contract//EN\r\nBEGIN:VTODO\r\n"
        "UID:" +
        title + "\r\nSUMMARY:" + title + "\r\nCREATED:" + icalUtc(created) +
        "\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    auto ids = store.importICalendar(text, listId);
    // Anything other than exactly one imported item means seeding failed, so the test stops
    // instead of comparing against a wrong set.
    if (ids.size() != 1) throw std::logic_error("the seeded reminder was not imported");
    return ids.front();
  }
};

struct FakeStoreAdapter {
  static constexpr const char* kName = "FakeStore";
  FakeStore store;
  int seeded = 0;

  // Identifiers are "CAL-" plus the title, so titles must differ within one fake.
  std::string addCalendar(EntityType type, const std::string& title, bool readOnly) {
    Calendar& calendar = store.addCalendar("CAL-" + title, title, type);
    calendar.allowsModifications = !readOnly;
    return calendar.id;
  }
  void recordStatus(EntityType type, AuthStatus status) { store.status[type] = status; }
  void setAsk(Ask answer) {
    store.accessAnswer = answer == Ask::allow  ? FakeStore::AccessAnswer::grant
                         : answer == Ask::deny ? FakeStore::AccessAnswer::deny
                                               : FakeStore::AccessAnswer::fail;
  }
  // Goes straight into the fake's list with identifiers SEED-1, SEED-2 and so on, and a
  // last-modified date equal to the creation date.
  std::string seedReminder(const std::string& listId, const std::string& title, Instant created) {
    Reminder reminder;
    reminder.id = "SEED-" + std::to_string(++seeded);
    reminder.calendarId = listId;
    reminder.title = title;
    reminder.creationDate = reminder.lastModifiedDate = created;
    store.reminderList.push_back(reminder);
    return reminder.id;
  }
};

// Two event calendars and a read-only one, two reminder lists and a read-only
// one; one stored event and one stored reminder.
template <class Adapter>
class StoreContract : public ::testing::Test {
 protected:
  // Calendars come before any save; the stored event and reminder keep what the saves returned, so
  // tests know their identifiers.
  void SetUp() override {
    work = adapter.addCalendar(EntityType::event, "Work", false);
    home = adapter.addCalendar(EntityType::event, "Home", false);
    shared = adapter.addCalendar(EntityType::event, "Shared", true);
    errands = adapter.addCalendar(EntityType::reminder, "Errands", false);
    groceries = adapter.addCalendar(EntityType::reminder, "Groceries", false);
    archive = adapter.addCalendar(EntityType::reminder, "Archive", true);
    // In Work from 08:00 to 09:00 UTC on kDay, outside every window that the window test asks
    // about.
    storedEvent = store().saveEvent(event(work, "Stored", kDay, 8, 9), Span::thisEvent);
    storedReminder = store().saveReminder(reminder(errands, "Stored"));
  }

  // Both adapters' stores are used only through this Store reference, so each test exercises the
  // seam alone.
  Store& store() { return adapter.store; }

  static constexpr year_month_day kDay = 2024y / May / 15;

  Event event(const std::optional<std::string>& calendarId, const std::string& title,
              year_month_day day, int startHour, int endHour, int endMinute = 0) {
    // Starting from newEvent keeps whatever defaults the store fills in; times come from at, hence
    // UTC.
    Event e = store().newEvent();
    e.calendarId = calendarId;
    e.title = title;
    e.startDate = at(day, startHour);
    e.endDate = at(day, endHour, endMinute);
    return e;
  }
  Reminder reminder(const std::optional<std::string>& listId, const std::string& title) {
    Reminder r = store().newReminder();
    r.calendarId = listId;
    r.title = title;
    return r;
  }

  std::vector<Event> allEvents() {
    // An empty calendar filter stands for all calendars; the 2000-2100 window covers every date
    // used here.
    return store().events(at(2000y / 1 / 1, 0), at(2100y / 1 / 1, 0), {});
  }

  // The completion's delivery, checked to come once, on a thread of the store's.
  std::vector<Reminder> fetch(const std::optional<std::vector<std::string>>& lists) {
    // The checks run as soon as fetchReminders returns, so the contract needs the delivery
    // finished by then, yet made on another thread. A missing result becomes an empty list, so
    // comparisons fail instead of throwing.
    int calls = 0;
    std::optional<std::vector<Reminder>> delivered;
    std::thread::id caller = std::this_thread::get_id(), deliverer;
    store().fetchReminders(lists, [&](std::optional<std::vector<Reminder>> reminders) {
      ++calls;
      deliverer = std::this_thread::get_id();
      delivered = std::move(reminders);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_NE(deliverer, caller);
    EXPECT_TRUE(delivered.has_value());
    return delivered.value_or(std::vector<Reminder>{});
  }

  // Everything that the store holds, as the seam shows it.
  std::tuple<std::vector<Event>, std::vector<Reminder>> contents() {
    // Compared whole before and after a change, this catches any stray write; it relies on
    // equality of events and reminders.
    return {allEvents(), fetch(std::nullopt)};
  }

  Adapter adapter;
  std::string work, home, shared, errands, groceries, archive;
  Event storedEvent;
  Reminder storedReminder;
};

// Names each typed instantiation after its adapter instead of its index; the index is ignored.
struct AdapterNames {
  template <class Adapter>
  static std::string GetName(int) {
    return Adapter::kName;
  }
};

using Implementations = ::testing::Types<RealStoreAdapter, FakeStoreAdapter>;
TYPED_TEST_SUITE(StoreContract, Implementations, AdapterNames);

// Exceptions other than StoreError pass through; a change that throws nothing yields a sentinel
// that no expected message equals, so the check fails with readable text.
std::string refusalOf(const std::function<void()>& change) {
  try {
    change();
  } catch (const StoreError& error) {
    return error.what();
  }
  return "(no refusal)";
}

// A refused save throws the store's plain description and changes nothing.
TYPED_TEST(StoreContract, RefusedEventSavesSaveNothing) {
  struct Case {
    const char* name;
    std::function<void(Event&)> change;  // applied to a new event in Work, 10:00-11:00
    std::string error;
  };
  const Case cases[] = {
      {"NoCalendar", [](Event& e) { e.calendarId.reset(); }, "The event has no calendar."},
      {"UnknownCalendar", [](Event& e) { e.calendarId = "no-such-calendar"; },
       "The event's calendar does not exist in the store."},
      {"ReadOnlyCalendar", [&](Event& e) { e.calendarId = this->shared; },
       "The calendar \"Shared\" does not allow modifications."},
      {"ReminderList", [&](Event& e) { e.calendarId = this->errands; },
       "The calendar \"Errands\" is a reminder list, not an event calendar."},
      {"EndBeforeStart", [](Event& e) { e.endDate = *e.startDate - minutes(1); },
       "The event's end date is before its start date."},
      {"NoStart", [](Event& e) { e.startDate.reset(); }, "The event has no start date."},
      {"NoEnd", [](Event& e) { e.endDate.reset(); }, "The event has no end date."},
      {"UnknownEvent", [](Event& e) { e.id = e.eventId = "no-such-event"; },
       "The event is no longer in the calendar store."},
      {"StoredEventEndBeforeStart",
       [&](Event& e) {
         e = this->storedEvent;
         e.title = "Changed";
         e.endDate = *e.startDate - hours(1);
       },
       "The event's end date is before its start date."},
      {"StoredEventToReadOnlyCalendar",
       [&](Event& e) {
         e = this->storedEvent;
         e.calendarId = this->shared;
       },
       "The calendar \"Shared\" does not allow modifications."},
  };
  // Taken once: every case is compared with the same state, so a partial write by any refused save
  // shows up in that case.
  const auto before = this->contents();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last two cases replace this fresh event wholesale with the stored one, so they check
    // refused updates rather than inserts.
    Event e = this->event(this->work, "Refused", this->kDay, 10, 11);
    c.change(e);
    EXPECT_EQ(refusalOf([&] { this->store().saveEvent(e, Span::thisEvent); }), c.error);
    EXPECT_EQ(this->contents(), before);
  }
}

TYPED_TEST(StoreContract, RefusedReminderSavesSaveNothing) {
  struct Case {
    const char* name;
    std::function<void(Reminder&)> change;  // applied to a new reminder in Errands
    std::string error;
  };
  const Case cases[] = {
      {"NoList", [](Reminder& r) { r.calendarId.reset(); }, "The reminder has no calendar."},
      {"UnknownList", [](Reminder& r) { r.calendarId = "no-such-list"; },
       "The reminder's calendar does not exist in the store."},
      {"ReadOnlyList", [&](Reminder& r) { r.calendarId = this->archive; },
       "The calendar \"Archive\" does not allow modifications."},
      {"EventCalendar", [&](Reminder& r) { r.calendarId = this->work; },
       "The calendar \"Work\" is an event calendar, not a reminder list."},
      {"UnknownReminder", [](Reminder& r) { r.id = "no-such-reminder"; },
       "The reminder is no longer in the calendar store."},
      {"StoredReminderToEventCalendar",
       [&](Reminder& r) {
         r = this->storedReminder;
         r.title = "Changed";
         r.calendarId = this->home;
       },
       "The calendar \"Home\" is an event calendar, not a reminder list."},
  };
  const auto before = this->contents();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // As with events, the last case overwrites the fresh reminder with the stored one to check a
    // refused update.
    Reminder r = this->reminder(this->errands, "Refused");
    c.change(r);
    EXPECT_EQ(refusalOf([&] { this->store().saveReminder(r); }), c.error);
    EXPECT_EQ(this->contents(), before);
  }
}

// Only a stored item can be removed: an unknown one is refused, not ignored,
// so that a bridge never reports a removal that did not happen.
TYPED_TEST(StoreContract, RemovalsOfUnknownItemsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(Store&)> remove;
    std::string error;
  };
  const Case cases[] = {
      {"UnknownEvent",
       [](Store& store) {
         Event e;
         e.id = e.eventId = "no-such-event";
         store.removeEvent(e, Span::thisEvent);
       },
       "The event is no longer in the calendar store."},
      {"UnknownEventAllFuture",
       [](Store& store) {
         Event e;
         e.id = e.eventId = "no-such-event";
         // An unknown event must be refused for Span::futureEvents just as for thisEvent.
         store.removeEvent(e, Span::futureEvents);
       },
       "The event is no longer in the calendar store."},
      {"UnknownReminder",
       [](Store& store) {
         Reminder r;
         r.id = "no-such-reminder";
         store.removeReminder(r);
       },
       "The reminder is no longer in the calendar store."},
      {"EventRemovedTwice",
       [&](Store& store) {
         // The first removal succeeds and only the second is refused, so this case also empties
         // the store of events.
         store.removeEvent(this->storedEvent, Span::thisEvent);
         store.removeEvent(this->storedEvent, Span::thisEvent);
       },
       "The event is no longer in the calendar store."},
      {"ReminderRemovedTwice",
       [&](Store& store) {
         store.removeReminder(this->storedReminder);
         store.removeReminder(this->storedReminder);
       },
       "The reminder is no longer in the calendar store."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusalOf([&] { c.remove(this->store()); }), c.error);
  }
  // Empty because the two RemovedTwice cases removed the stored event and reminder, and the
  // unknown removals must have removed nothing else.
  EXPECT_EQ(this->contents(), std::make_tuple(std::vector<Event>{}, std::vector<Reminder>{}));
}

// A saved item is found, exactly as saved, by its item identifier and (for an
// event) by its event identifier; an identifier nothing has is absent.
TYPED_TEST(StoreContract, LookupsFindWhatWasSavedAndAnswerAbsentOtherwise) {
  const Event& event = this->storedEvent;
  const Reminder& reminder = this->storedReminder;
  ASSERT_FALSE(event.id.empty());
  EXPECT_EQ(event.eventId, event.id);  // a non-repeating event
  EXPECT_EQ(event.occurrenceDate, event.startDate);
  ASSERT_FALSE(reminder.id.empty());

  // Each lookup must return the stored value exactly, compared with ==.
  EXPECT_EQ(this->store().eventWithIdentifier(event.eventId), event);
  EXPECT_EQ(this->store().calendarItemWithIdentifier(event.id), CalendarItem(event));
  EXPECT_EQ(this->store().calendarItemWithIdentifier(reminder.id), CalendarItem(reminder));

  struct Absent {
    const char* name;
    std::string id;
  };
  const Absent absent[] = {
      {"Unknown", "no-such-item"},
      {"Empty", ""},
      {"UnknownOccurrence", "no-such-item/20240515T080000Z"},
      {"ReminderAsEvent", reminder.id},  // only by item identifier
  };
  for (const auto& a : absent) {
    SCOPED_TRACE(a.name);
    EXPECT_EQ(this->store().eventWithIdentifier(a.id), std::nullopt);
    // A reminder's identifier is a known item, so only the event lookup must miss it; the item
    // lookup is checked for the other identifiers.
    if (a.id != reminder.id) {
      EXPECT_EQ(this->store().calendarItemWithIdentifier(a.id), std::nullopt);
    }
  }
}

// A window is half open: [start, end). An event is in when it overlaps it;
// a zero-length one when it lies in it.
TYPED_TEST(StoreContract, WindowsHoldWhatOverlapsThem) {
  const auto day = this->kDay;
  auto save = [&](const std::string& calendar, const std::string& title, Instant start,
                  Instant end) {
    Event e = this->event(calendar, title, day, 0, 0);
    e.startDate = start;
    e.endDate = end;
    this->store().saveEvent(e, Span::thisEvent);
  };
  // Around the 10:00-12:00 window used below: 9-10 and 12-13 only touch it and stay out because
  // the window is half open; a zero-length event at 10:00 is in, one at 12:00 is out.
  save(this->work, "EndsAtStart", at(day, 9), at(day, 10));
  save(this->work, "StartsAtEnd", at(day, 12), at(day, 13));
  save(this->work, "ZeroAtStart", at(day, 10), at(day, 10));
  save(this->work, "ZeroAtEnd", at(day, 12), at(day, 12));
  save(this->work, "OverlapsStart", at(day, 9, 30), at(day, 10, 30));
  save(this->work, "OverlapsEnd", at(day, 11, 30), at(day, 12, 30));
  save(this->work, "Inside", at(day, 10, 30), at(day, 11));
  save(this->work, "Around", at(day, 9), at(day, 13));
  save(this->work, "Months", at(2024y / April / 1, 0), at(2024y / June / 30, 0));
  save(this->home, "AtHome", at(day, 11), at(day, 12));

  struct Case {
    const char* name;
    Instant start, end;
    std::vector<std::string> calendars;  // by title; empty: all
    std::vector<std::string> titles;     // sorted
  };
  // Seven of the ten saves fall in the window, all but EndsAtStart, StartsAtEnd and ZeroAtEnd, and
  // the stored 08:00-09:00 event is out. Titles sort by byte, so "Around" precedes "AtHome".
  const Case cases[] = {
      {"Window",
       at(day, 10),
       at(day, 12),
       {},
       {"Around", "AtHome", "Inside", "Months", "OverlapsEnd", "OverlapsStart", "ZeroAtStart"}},
      {"OneCalendar", at(day, 10), at(day, 12), {"Home"}, {"AtHome"}},
      {"TwoCalendars",
       at(day, 10),
       at(day, 12),
       {"Home", "Work"},
       {"Around", "AtHome", "Inside", "Months", "OverlapsEnd", "OverlapsStart", "ZeroAtStart"}},
      {"ReadOnlyCalendarHoldsNothing", at(day, 10), at(day, 12), {"Shared"}, {}},
      {"ReminderListHoldsNoEvents", at(day, 10), at(day, 12), {"Errands"}, {}},
      {"Empty", at(day, 10), at(day, 10), {}, {}},
      {"EmptyAtAZeroLengthEvent", at(day, 12), at(day, 12), {}, {}},
      {"Inverted", at(day, 12), at(day, 10), {}, {}},
  };
  // ids.at throws for a title missing here, so a case may only name these four calendars.
  const std::map<std::string, std::string> ids{{"Work", this->work},
                                               {"Home", this->home},
                                               {"Shared", this->shared},
                                               {"Errands", this->errands}};
  // Empty and inverted windows hold nothing, not even ZeroAtStart at 10:00, since [10:00, 10:00)
  // contains no instant.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> calendarIds;
    for (const auto& title : c.calendars) calendarIds.push_back(ids.at(title));
    std::vector<std::string> titles;
    for (const auto& e : this->store().events(c.start, c.end, calendarIds))
      titles.push_back(e.title.value_or(""));
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, c.titles);
  }
}

// List by list in the order asked for (all lists, in the store's order, when
// absent); each list's reminders by creation date, then identifier.
TYPED_TEST(StoreContract, RemindersComeListByListInCreationOrder) {
  auto minuteAt = [](int minute) { return at(2024y / March / 1, 9, minute); };
  // Seeded out of creation order; two share a creation date.
  struct Seed {
    std::string title;
    std::string list;
    Instant created;
  };
  std::vector<Seed> seeds = {
      {"Groceries-late", this->groceries, minuteAt(30)},
      {"Errands-late", this->errands, minuteAt(20)},
      {"Errands-tieA", this->errands, minuteAt(10)},
      {"Groceries-early", this->groceries, minuteAt(0)},
      {"Errands-tieB", this->errands, minuteAt(10)},
      {"Errands-early", this->errands, minuteAt(5)},
  };
  // Tuples compare by creation date first, then by identifier, the order the contract promises
  // within a list.
  std::map<std::string, std::tuple<Instant, std::string>> key;  // title -> (created, id)
  for (const auto& s : seeds)
    key[s.title] = {s.created, this->adapter.seedReminder(s.list, s.title, s.created)};
  // The stored reminder was created now, after every seeded one.
  key["Stored"] = {*this->storedReminder.creationDate, this->storedReminder.id};

  // Sorts each list's titles by key and joins the lists in the order given. The tie between tieA
  // and tieB is broken by identifiers each store chose, so the expected order is computed at run
  // time.
  auto expected = [&](std::vector<std::vector<std::string>> lists) {
    std::vector<std::string> out;
    for (auto& titles : lists) {
      std::sort(titles.begin(), titles.end(),
                [&](const auto& a, const auto& b) { return key.at(a) < key.at(b); });
      out.insert(out.end(), titles.begin(), titles.end());
    }
    return out;
  };
  // The order here does not matter, as expected sorts each group.
  const std::vector<std::string> inErrands = {"Errands-late", "Errands-tieA", "Errands-tieB",
                                              "Errands-early", "Stored"};
  const std::vector<std::string> inGroceries = {"Groceries-late", "Groceries-early"};

  std::vector<std::string> everyList;
  // The store's own order of lists, which the AllLists case must follow; Archive holds nothing and
  // adds an empty group.
  for (const auto& c : this->store().calendars(EntityType::reminder)) everyList.push_back(c.id);
  std::vector<std::vector<std::string>> everyListTitles;
  for (const auto& id : everyList)
    everyListTitles.push_back(id == this->errands     ? inErrands
                              : id == this->groceries ? inGroceries
                                                      : std::vector<std::string>{});

  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> lists;
    std::vector<std::string> titles;
  };
  // An unknown list is skipped, not refused; an empty vector asks for nothing, while an absent one
  // asks for every list.
  const Case cases[] = {
      {"AskedOrder", std::vector{this->groceries, this->errands},
       expected({inGroceries, inErrands})},
      {"OtherOrder", std::vector{this->errands, this->groceries},
       expected({inErrands, inGroceries})},
      {"OneList", std::vector{this->groceries}, expected({inGroceries})},
      {"UnknownListHoldsNothing", std::vector<std::string>{"no-such-list", this->groceries},
       expected({inGroceries})},
      {"NoListAsked", std::vector<std::string>{}, {}},
      {"AllLists", std::nullopt, expected(everyListTitles)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> titles;
    for (const auto& r : this->fetch(c.lists)) titles.push_back(r.title.value_or(""));
    EXPECT_EQ(titles, c.titles);
  }
}

// A change that throws leaves nothing of itself saved, and its exception goes
// on unchanged; one that returns keeps everything it saved.
TYPED_TEST(StoreContract, AtomicChangesKeepAllOrNothing) {
  struct Abandoned {};
  struct Case {
    const char* name;
    bool throws;
  };
  // Throws runs first and, when undone, leaves the SetUp state, so Returns starts from the same
  // contents; the other way round, the stored reminder would already be gone.
  for (const Case c : {Case{"Throws", true}, Case{"Returns", false}}) {
    SCOPED_TRACE(c.name);
    const auto before = this->contents();
    std::optional<Event> saved;
    std::optional<Reminder> savedReminder;
    // One change touches every kind of write: it updates the stored event, inserts an event and a
    // reminder, and removes the stored reminder.
    auto change = [&] {
      auto stored = this->store().eventWithIdentifier(this->storedEvent.eventId);
      // ASSERT_TRUE here returns only from the lambda, not from the test.
      ASSERT_TRUE(stored.has_value());
      Event changed = *stored;
      changed.title = std::string("Changed ") + c.name;
      this->store().saveEvent(changed, Span::thisEvent);
      saved = this->store().saveEvent(this->event(this->home, c.name, this->kDay, 14, 15),
                                      Span::thisEvent);
      savedReminder = this->store().saveReminder(this->reminder(this->groceries, c.name));
      this->store().removeReminder(this->storedReminder);
      // Abandoned is not a StoreError, so EXPECT_THROW checks that changeAtomically lets the
      // exception through with its own type.
      if (c.throws) throw Abandoned{};
    };
    if (c.throws) {
      EXPECT_THROW(this->store().changeAtomically(change), Abandoned);
      EXPECT_EQ(this->contents(), before);
      ASSERT_TRUE(saved.has_value());
      // saved and savedReminder still hold what the undone saves returned, and their identifiers
      // must now be unknown.
      EXPECT_EQ(this->store().eventWithIdentifier(saved->eventId), std::nullopt);
      EXPECT_EQ(this->store().calendarItemWithIdentifier(savedReminder->id), std::nullopt);
    } else {
      EXPECT_NO_THROW(this->store().changeAtomically(change));
      ASSERT_TRUE(saved.has_value());
      EXPECT_EQ(this->store().eventWithIdentifier(saved->eventId), saved);
      EXPECT_EQ(this->store().eventWithIdentifier(this->storedEvent.eventId)->title,
                "Changed Returns");
      EXPECT_EQ(this->store().calendarItemWithIdentifier(savedReminder->id),
                CalendarItem(*savedReminder));
      EXPECT_EQ(this->store().calendarItemWithIdentifier(this->storedReminder.id), std::nullopt);
    }
  }
}

// A refusal inside a change goes on to the caller as the StoreError it was,
// and the change's earlier saves go with it.
TYPED_TEST(StoreContract, RefusalInsideAnAtomicChangeUndoesIt) {
  const auto before = this->contents();
  const std::string error = refusalOf([&] {
    this->store().changeAtomically([&] {
      // This save is valid; only the next, into read-only Shared, is refused, and the comparison
      // below shows this one was undone with it.
      this->store().saveEvent(this->event(this->home, "Kept?", this->kDay, 14, 15),
                              Span::thisEvent);
      this->store().saveEvent(this->event(this->shared, "Refused", this->kDay, 14, 15),
                              Span::thisEvent);
    });
  });
  EXPECT_EQ(error, "The calendar \"Shared\" does not allow modifications.");
  EXPECT_EQ(this->contents(), before);
}

// Reading a status answers what is recorded for that entity type alone.
TYPED_TEST(StoreContract, StatusReadsAnswerTheRecordedDecision) {
  const AuthStatus statuses[] = {auth::notDetermined, auth::restricted, auth::denied,
                                 auth::fullAccess,    auth::writeOnly,  7};
  for (AuthStatus events : statuses) {
    SCOPED_TRACE(events);
    // Reminders always get a status other than the events' one, fullAccess unless events already
    // has it, so a store that answers one type's status for the other fails.
    const AuthStatus reminders = events == auth::fullAccess ? auth::denied : auth::fullAccess;
    this->adapter.recordStatus(EntityType::event, events);
    this->adapter.recordStatus(EntityType::reminder, reminders);
    EXPECT_EQ(this->store().authorizationStatus(EntityType::event), events);
    EXPECT_EQ(this->store().authorizationStatus(EntityType::reminder), reminders);
  }
}

// A recorded decision answers a request without asking anybody (the prompt
// here would answer the other way); only an undecided status asks. The
// completion comes once, on a thread of the store's.
TYPED_TEST(StoreContract, AccessRequestsKeepRecordedDecisions) {
  struct Case {
    const char* name;
    AuthStatus recorded;
    Ask ask;
    bool granted;
    bool failed;
    AuthStatus after;
  };
  // Each recorded decision is paired with a prompt answer that would give the opposite result, so
  // a store that asks anyway shows it in granted or in the status after.
  const Case cases[] = {
      {"GrantedStaysGranted", auth::fullAccess, Ask::deny, true, false, auth::fullAccess},
      {"DeniedStaysDenied", auth::denied, Ask::allow, false, false, auth::denied},
      {"RestrictedStays", auth::restricted, Ask::allow, false, false, auth::restricted},
      {"WriteOnlyStays", auth::writeOnly, Ask::allow, false, false, auth::writeOnly},
      {"UndecidedAllowed", auth::notDetermined, Ask::allow, true, false, auth::fullAccess},
      {"UndecidedDenied", auth::notDetermined, Ask::deny, false, false, auth::denied},
      {"UndecidedAskFails", auth::notDetermined, Ask::fail, false, true, auth::notDetermined},
      {"UnknownStatusAsks", 7, Ask::allow, true, false, auth::fullAccess},
  };
  // Cases run one after another on the same store; each records its own status first, so no
  // earlier outcome carries over.
  for (const auto type : {EntityType::event, EntityType::reminder}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (type == EntityType::event ? " events" : " reminders"));
      this->adapter.recordStatus(type, c.recorded);
      this->adapter.setAsk(c.ask);
      int calls = 0;
      bool granted = false;
      std::exception_ptr error;
      std::thread::id caller = std::this_thread::get_id(), deliverer;
      this->store().requestFullAccess(type, [&](bool g, std::exception_ptr e) {
        ++calls;
        granted = g;
        error = e;
        deliverer = std::this_thread::get_id();
      });
      // As in fetch, the completion must have run once by the time requestFullAccess returns, and
      // on another thread.
      EXPECT_EQ(calls, 1);
      EXPECT_NE(deliverer, caller);
      if (c.failed) {
        // The failure's wording is each store's own; it is a StoreError.
        ASSERT_TRUE(error);
        EXPECT_THROW(std::rethrow_exception(error), StoreError);
      } else {
        EXPECT_FALSE(error);
        EXPECT_EQ(granted, c.granted);
      }
      // A failed prompt leaves notDetermined in place, while an answered one records fullAccess or
      // denied.
      EXPECT_EQ(this->store().authorizationStatus(type), c.after);
    }
  }
}

}  // namespace
}  // namespace relay
