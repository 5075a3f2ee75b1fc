/*
 * Checks how command-line arguments become an action and a JSON object payload: a table of cases
 * drives parseActionAndPayload for both bridge kinds, and separate tests pin down
 * parseJSONArgument, which accepts exactly one object and rejects anything else.
 */
#include "relay/payload.hpp"

#include <gtest/gtest.h>

namespace relay {
namespace {

// One call and its expected result; the payload is compared as parsed JSON, so key order and
// spacing in the text do not matter.
struct Case {
  const char* name;
  BridgeKind kind;
  std::vector<std::string> arguments;  // after the program path
  const char* action;
  const char* payload;  // JSON text
};

// For the agenda, an unsupported first word, or list without an object, turns the words themselves
// into startDate and endDate, keeping their case and spaces; for errands it gives list with an
// empty payload. A supported word other than list whose second argument is no object gets an empty
// payload.
const Case kCases[] = {
    {"agendaNoArguments", BridgeKind::agenda, {}, "list", "{}"},
    {"errandNoArguments", BridgeKind::errand, {}, "list", "{}"},
    {"wordWithoutPayload", BridgeKind::agenda, {"create"}, "create", "{}"},
    {"wordWithObject",
     BridgeKind::agenda,
     {"update", R"({"eventId":"E"})"},
     "update",
     R"({"eventId":"E"})"},
    {"errandWordWithObject",
     BridgeKind::errand,
     {"complete", R"({"id":"R"})"},
     "complete",
     R"({"id":"R"})"},
    {"upperCaseWord", BridgeKind::agenda, {"DELETE"}, "delete", "{}"},
    {"mixedCaseWord", BridgeKind::errand, {"Delete"}, "delete", "{}"},
    {"wordNotJson", BridgeKind::agenda, {"create", "not json"}, "create", "{}"},
    {"wordWithArray", BridgeKind::errand, {"update", "[1,2]"}, "update", "{}"},
    {"wordWithScalar", BridgeKind::agenda, {"delete", "42"}, "delete", "{}"},
    {"listWithObjectIgnoresRest",
     BridgeKind::agenda,
     {"list", R"({"a":1})", "x"},
     "list",
     R"({"a":1})"},
    {"listPositionalDates",
     BridgeKind::agenda,
     {"list", "2024-05-01", "2024-05-31"},
     "list",
     R"({"startDate":"2024-05-01","endDate":"2024-05-31"})"},
    {"listArrayBecomesStartDate",
     BridgeKind::agenda,
     {"list", "[1,2]"},
     "list",
     R"({"startDate":"[1,2]"})"},
    {"datesInPlaceOfWord",
     BridgeKind::agenda,
     {"2024-05-01", "2024-05-31", "extra"},
     "list",
     R"({"startDate":"2024-05-01","endDate":"2024-05-31"})"},
    {"singleDate", BridgeKind::agenda, {"2024-05-01"}, "list", R"({"startDate":"2024-05-01"})"},
    {"unsupportedWordKeepsCase",
     BridgeKind::agenda,
     {"Tomorrow"},
     "list",
     R"({"startDate":"Tomorrow"})"},
    {"leadingSpaceIsNoWord", BridgeKind::agenda, {" delete"}, "list", R"({"startDate":" delete"})"},
    {"completeIsNoAgendaWord",
     BridgeKind::agenda,
     {"complete", R"({"id":"R"})"},
     "list",
     R"({"startDate":"complete","endDate":"{\"id\":\"R\"}"})"},
    {"errandListIgnoresPositional", BridgeKind::errand, {"list", "2024-05-01"}, "list", "{}"},
    {"errandUnsupportedWord", BridgeKind::errand, {"archive", R"({"id":"R"})"}, "list", "{}"},
    {"errandLeadingSpace", BridgeKind::errand, {" complete"}, "list", "{}"},
};

class ParseActionAndPayload : public ::testing::TestWithParam<Case> {};

TEST_P(ParseActionAndPayload, GivesActionAndPayload) {
  const Case& c = GetParam();
  // The path fills index 0, so the word sits at index 1, where the parser reads it.
  std::vector<std::string> arguments{"/usr/bin/relay"};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  const Request request = parseActionAndPayload(arguments, c.kind);
  EXPECT_EQ(request.action, c.action);
  EXPECT_EQ(request.payload, Json::parse(c.payload));
  // Every result, fallbacks included, must name an action the bridge supports.
  EXPECT_TRUE(supportedActions(c.kind).contains(request.action));
}

INSTANTIATE_TEST_SUITE_P(Table, ParseActionAndPayload, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Fewer than two arguments, even none at all, read as list with an empty payload.
TEST(ParseActionAndPayload, EmptyArgumentListReadsAsList) {
  EXPECT_EQ(parseActionAndPayload({}, BridgeKind::agenda), (Request{"list", Json::object()}));
}

TEST(ParseJSONArgument, AcceptsOnlyOneObject) {
  struct TextCase {
    const char* text;
    bool accepted;
  };
  // Surrounding white space is allowed; trailing text, a second value, a trailing comma, a
  // comment, invalid UTF-8 and any non-object are not.
  const TextCase cases[] = {
      {R"({"a":1})", true},
      {" \n\t{\"a\":1} \r\n", true},
      {"{}", true},
      {R"({"a":1} x)", false},
      {R"({"a":1}{})", false},
      {"[1,2]", false},
      {"42", false},
      {"\"text\"", false},
      {"null", false},
      {"", false},
      {R"({"a":1,})", false},
      {R"({"a":/*c*/1})", false},
      {"{\"a\":\"\xff\"}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseJSONArgument(c.text).has_value(), c.accepted);
  }
}

// The parser keeps 3.0 a float and 3 an integer, so payload values keep the kind they were written
// with.
TEST(ParseJSONArgument, KeepsNumberKinds) {
  const auto payload = parseJSONArgument(R"({"i":3,"f":3.0,"b":true})");
  ASSERT_TRUE(payload);
  EXPECT_TRUE((*payload)["i"].is_number_integer());
  EXPECT_TRUE((*payload)["f"].is_number_float());
  EXPECT_TRUE((*payload)["b"].is_boolean());
}

}  // namespace
}  // namespace relay
