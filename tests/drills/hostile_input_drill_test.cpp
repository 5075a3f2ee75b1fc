// Hostile requests to the built bridges: the largest payload one argument can
// carry, deep nesting, invalid UTF-8, control characters in every text and
// oversized identifiers. No crash, no hang, and the answer the request
// deserves: texts kept exactly, unknown identifiers refused with their code.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>

#include "e2e_home.hpp"

namespace relay::testing {
namespace {

// The longest single argument Linux passes to a program (MAX_ARG_STRLEN,
// 128 KiB with its terminating NUL).
constexpr std::size_t kLongestArgument = 128 * 1024 - 1;

const std::string kControls = "a\x01\x02\x07\x08\t\n\x0b\x0c\r\x1b\x1f\x7f z";
// What the store keeps of it: iCalendar text cannot carry backspace, form
// feed or carriage return, so the store drops those three and keeps the rest.
const std::string kStoredControls = "a\x01\x02\x07\t\n\x0b\x1b\x1f\x7f z";
const std::string kLongId(10000, 'A');

Json eventPayload(const std::string& title) {
  return {
      {"title", title}, {"startDate", "2030-05-01T09:00:00Z"}, {"endDate", "2030-05-01T10:00:00Z"}};
}

// A create payload written out by hand, its title's bytes spliced in as they are.
std::string eventTextWithTitle(const std::string& titleBytes) {
  return R"({"title":")" + titleBytes +
         R"(","startDate":"2030-05-01T09:00:00Z","endDate":"2030-05-01T10:00:00Z"})";
}

// `payload` with `key` holding a text that fills the argument to the limit.
std::string filledToLimit(Json payload, const std::string& key) {
  payload[key] = "";
  const std::size_t room = kLongestArgument - payload.dump().size();
  payload[key] = std::string(room, 'x');
  return payload.dump();
}

// `payload` (a JSON object text) with `key` holding arrays nested as deep as
// the argument allows.
std::string nestedToLimit(const std::string& payload, const std::string& key) {
  const std::string head = payload.substr(0, payload.size() - 1) + ",\"" + key + "\":";
  const std::size_t depth = (kLongestArgument - head.size() - 1) / 2;
  return head + std::string(depth, '[') + std::string(depth, ']') + "}";
}

enum class Bridge { agenda, errand };

struct Case {
  const char* name;
  Bridge bridge;
  std::function<std::vector<std::string>()> arguments;
  // An error answer with this code, or (absent) a success answer.
  std::optional<std::string> error;
  // For a success answer: the member that must be there ("event",
  // "reminder", "appleCalendars" ...), and fields of it that must be exactly
  // these values.
  const char* member = nullptr;
  Json fields = Json::object();
};

std::vector<std::string> arguments(std::initializer_list<std::string> values) { return values; }

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      // Size and depth.
      {"LargestEventTitle",
       Bridge::agenda,
       [] {
         return arguments({"create", filledToLimit(eventPayload(""), "title")});
       },
       {},
       "event",
       {{"title", Json::parse(filledToLimit(eventPayload(""), "title"))["title"]}}},
      {"LargestReminderNotes",
       Bridge::errand,
       [] {
         return arguments({"create", filledToLimit({{"title", "big"}}, "notes")});
       },
       {},
       "reminder",
       {{"notes", Json::parse(filledToLimit({{"title", "big"}}, "notes"))["notes"]}}},
      {"DeepEventNotes",
       Bridge::agenda,
       [] {
         return arguments({"create", nestedToLimit(eventPayload("deep").dump(), "notes")});
       },
       {},
       "event",
       {{"title", "deep"}}},
      {"DeepReminderRule",
       Bridge::errand,
       [] {
         return arguments({"create", nestedToLimit(R"({"title":"deep"})", "recurrenceRule")});
       },
       {},
       "reminder",
       {{"title", "deep"}}},
      {"DeepPayloadAtTop", Bridge::errand,
       [] {
         return arguments({"update", std::string(65000, '[') + std::string(65000, ']')});
       },
       "reminder_id_required"},
      // Invalid UTF-8: the action word, the payload, the positional dates.
      {"InvalidUtf8Action",
       Bridge::agenda,
       [] {
         return arguments(
             {"cr\xff"
              "ate",
              eventPayload("x").dump()});
       },
       {},
       "appleCalendars"},
      {"InvalidUtf8ActionErrand",
       Bridge::errand,
       [] {
         return arguments({"CREATE\xc3\x28", R"({"title":"x"})"});
       },
       {},
       "reminders"},
      {"InvalidUtf8EventTitle", Bridge::agenda,
       [] {
         return arguments({"create", eventTextWithTitle("caf\xe9 \xff")});
       },
       "event_start_end_required"},
      {"SurrogateInPayload", Bridge::agenda,
       [] {
         return arguments({"create", eventTextWithTitle("\xed\xa0\x80")});
       },
       "event_start_end_required"},
      {"InvalidUtf8ReminderId", Bridge::errand,
       [] {
         return arguments({"complete", "{\"reminderId\":\"\xfe\xff\"}"});
       },
       "reminder_id_required"},
      {"InvalidUtf8ListDates",
       Bridge::agenda,
       [] {
         return arguments({"list", "\xff", "\xc0\xaf"});
       },
       {},
       "appleCalendars"},
      // Control characters in every text.
      {"ControlCharactersInEvent",
       Bridge::agenda,
       [] {
         Json payload = eventPayload(kControls);
         payload["notes"] = kControls;
         payload["location"] = kControls;
         payload["url"] = "https://example.com/" + kControls;
         payload["timeZone"] = kControls;
         payload["calendarIdentifier"] = kControls;
         return arguments({"create", payload.dump()});
       },
       {},
       "event",
       {{"title", kStoredControls}, {"notes", kStoredControls}, {"location", kStoredControls}}},
      {"ControlCharactersInReminder",
       Bridge::errand,
       [] {
         return arguments({"create", Json{{"title", kControls},
                                          {"notes", kControls},
                                          {"listIdentifier", kControls},
                                          {"dueDate", kControls}}
                                         .dump()});
       },
       {},
       "reminder",
       {{"title", kStoredControls}, {"notes", kStoredControls}}},
      {"ControlCharactersInEventId", Bridge::agenda,
       [] {
         return arguments({"update", Json{{"eventId", kControls}, {"title", "t"}}.dump()});
       },
       "event_not_found"},
      {"ControlCharactersInReminderId", Bridge::errand,
       [] {
         return arguments({"delete", Json{{"reminderId", kControls}}.dump()});
       },
       "reminder_not_found"},
      // Identifiers of 10,000 characters.
      {"LongEventIdUpdate", Bridge::agenda,
       [] {
         return arguments({"update", Json{{"eventId", kLongId}, {"title", "t"}}.dump()});
       },
       "event_not_found"},
      {"LongOccurrenceIdDelete", Bridge::agenda,
       [] {
         return arguments({"delete", Json{{"eventId", kLongId + "/20300501T090000Z"},
                                          {"occurrenceDate", "2030-05-01T09:00:00Z"}}
                                         .dump()});
       },
       "event_not_found"},
      {"LongCalendarIdentifier",
       Bridge::agenda,
       [] {
         Json payload = eventPayload("long calendar");
         payload["calendarIdentifier"] = kLongId;
         return arguments({"create", payload.dump()});
       },
       {},
       "event",
       {{"title", "long calendar"}}},
      {"LongReminderIdUpdate", Bridge::errand,
       [] {
         return arguments({"update", Json{{"reminderId", kLongId}, {"title", "t"}}.dump()});
       },
       "reminder_not_found"},
      {"LongReminderIdComplete", Bridge::errand,
       [] {
         return arguments({"complete", Json{{"reminderId", kLongId}}.dump()});
       },
       "reminder_not_found"},
      {"LongListIdentifier",
       Bridge::errand,
       [] {
         return arguments(
             {"create", Json{{"title", "long list"}, {"listIdentifier", kLongId}}.dump()});
       },
       {},
       "reminder",
       {{"title", "long list"}}},
  };
  return all;
}

// Failure messages name the case rather than dump its bytes.
void PrintTo(const Case& drill, std::ostream* out) { *out << drill.name; }

class HostileInputDrill : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    home.toolOk({"access", "calendars", "grant"});
    home.toolOk({"access", "reminders", "grant"});
  }
  E2eHome home;
};

TEST_P(HostileInputDrill, AnsweredAsTheRequestDeserves) {
  const Case& drill = GetParam();
  const auto run = drill.bridge == Bridge::agenda ? &E2eHome::agenda : &E2eHome::errand;
  const auto result = (home.*run)(drill.arguments());
  if (drill.error) {
    expectErrorAnswer(result, *drill.error, "fullAccess");
    return;
  }
  const Json answer = bridgeAnswer(result, 0);
  EXPECT_EQ(field(answer, "ok"), true) << result.out.substr(0, 500);
  const Json member = field(answer, drill.member);
  ASSERT_FALSE(member.is_null()) << drill.member << " missing: " << result.out.substr(0, 500);
  for (const auto& [key, value] : drill.fields.items()) {
    EXPECT_EQ(field(member, key), value) << key;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileInputDrill, ::testing::ValuesIn(cases()),
                         [](const auto& tested) { return std::string(tested.param.name); });

// iCalendar text from elsewhere may carry bytes that are not UTF-8. Whether
// the import takes such items or refuses them, the bridges must go on
// answering with valid JSON: one bad title may not make a calendar unreadable.
TEST(HostileImport, InvalidUtf8InImportedTextsKeepsListsAnswering) {
  E2eHome home;
  home.toolOk({"access", "calendars", "grant"});
  home.toolOk({"access", "reminders", "grant"});
  const auto file = home.scratch().root() / "bad.ics";
  std::ofstream(file, std::ios::binary)
      << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//drill//EN\r\n"
         "BEGIN:VEVENT\r\nUID:bad-event@drill\r\nDTSTAMP:20300101T000000Z\r\n"
         "DTSTART:20300501T090000Z\r\nDTEND:20300501T100000Z\r\n"
         "SUMMARY:caf\xe9 \xff\xfe\r\nDESCRIPTION:\xc3\x28\r\nLOCATION:\xed\xa0\x80\r\n"
         "END:VEVENT\r\n"
         "BEGIN:VTODO\r\nUID:bad-todo@drill\r\nDTSTAMP:20300101T000000Z\r\n"
         "SUMMARY:na\xefve\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
  const auto imported = home.tool({"import", file.string()});
  RecordProperty("import", imported.exitStatus == 0 ? "accepted" : "refused");

  const Json events = bridgeAnswer(home.agenda({"list", Json{{"startDate", "2030-05-01T00:00:00Z"},
                                                             {"endDate", "2030-05-02T00:00:00Z"}}
                                                            .dump()}),
                                   0);
  EXPECT_EQ(field(events, "ok"), true);
  const Json reminders = bridgeAnswer(home.errand({"list"}), 0);
  EXPECT_EQ(field(reminders, "ok"), true);
  if (imported.exitStatus != 0) return;
  std::size_t listed = 0;
  for (const auto& calendar : field(events, "appleCalendars")) {
    listed += field(calendar, "events").size();
  }
  EXPECT_EQ(listed, 1u) << "the imported event is not listed";
  EXPECT_EQ(field(reminders, "reminders").size(), 1u) << "the imported reminder is not listed";
}

}  // namespace
}  // namespace relay::testing
