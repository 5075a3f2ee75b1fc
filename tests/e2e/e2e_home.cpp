/*
 * Implements the helpers the end-to-end tests share: program paths fixed at build time, an E2eHome
 * that runs each program with the environment of its own scratch home and time zone, and checks on
 * the bridges' one-line JSON answers. Every run goes through E2eHome::run, so agenda, errand and
 * tool differ only in the program they start. The checks report through non-fatal GoogleTest
 * expectations and then return a neutral value, such as null JSON, an empty object or an empty
 * string. A test therefore keeps running, and later comparisons fail visibly instead of crashing.
 */
#include "e2e_home.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace relay::testing {
namespace {

#ifndef RELAY_AGENDA_RELAY_PATH
// When the build defines no path, the program path is empty, and a run of it can only fail; the
// same holds for the two fallbacks below.
#define RELAY_AGENDA_RELAY_PATH ""
#endif
#ifndef RELAY_ERRAND_RELAY_PATH
#define RELAY_ERRAND_RELAY_PATH ""
#endif
#ifndef RELAY_STORE_TOOL_PATH
#define RELAY_STORE_TOOL_PATH ""
#endif

// Puts every part of a finished run into one failure message, for example "exit 1, signal 0"
// followed by both streams, so that a failed expectation shows what the program did.
std::string describe(const ProcessResult& result) {
  return "exit " + std::to_string(result.exitStatus) + ", signal " + std::to_string(result.signal) +
         (result.timedOut ? ", timed out" : "") + "\nstdout: " + result.out +
         "\nstderr: " + result.err;
}

// A bridge error code: lower-case words joined by underscores.
bool looksLikeCode(const std::string& text) {
  // The empty string is no code, and any digit, capital or space makes a text count as a
  // description: "event_not_found" is a code, "Event not found" is not.
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

}  // namespace

std::filesystem::path agendaRelayPath() { return RELAY_AGENDA_RELAY_PATH; }
std::filesystem::path errandRelayPath() { return RELAY_ERRAND_RELAY_PATH; }
std::filesystem::path storeToolPath() { return RELAY_STORE_TOOL_PATH; }
std::filesystem::path testDataPath(const std::string& name) {
  return std::filesystem::path(RELAY_TEST_DATA_DIR) / name;
}

E2eHome::E2eHome(std::string timeZone) : timeZone_(std::move(timeZone)) {}

std::filesystem::path E2eHome::storeFile() const {
  // The path is derived from the scratch data home rather than asked of the tool, so a test can
  // check whether a store file exists without creating one.
  return scratch_.dataHome() / "relay" / "store.sqlite3";
}

ProcessResult E2eHome::run(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments) const {
  // The environment is built anew at each run from the current time zone, so a setTimeZone between
  // runs takes effect on the next run.
  return runProcess({program, arguments, scratch_.environment(timeZone_)});
}

ProcessResult E2eHome::agenda(const std::vector<std::string>& arguments) const {
  return run(agendaRelayPath(), arguments);
}

ProcessResult E2eHome::errand(const std::vector<std::string>& arguments) const {
  return run(errandRelayPath(), arguments);
}

ProcessResult E2eHome::tool(const std::vector<std::string>& arguments) const {
  return run(storeToolPath(), arguments);
}

std::string E2eHome::toolOk(const std::vector<std::string>& arguments) const {
  const auto result = tool(arguments);
  std::string command = "relay-store";
  // The command line is rebuilt only to label failures.
  for (const auto& argument : arguments) command += " " + argument;
  EXPECT_EQ(result.exitStatus, 0) << command << "\n" << describe(result);
  // Any text on standard error counts as a failure even when the exit status is 0; the output is
  // returned either way.
  EXPECT_EQ(result.err, "") << command;
  return result.out;
}

Json E2eHome::calendarsJson() const {
  // Parsing without exceptions (no callback, false) turns unparsable output into a discarded
  // value, which is no object; the caller then gets an empty object, in which later lookups find
  // nothing.
  const Json listing = Json::parse(toolOk({"calendars", "--json"}), nullptr, false);
  EXPECT_TRUE(listing.is_object()) << "relay-store calendars --json gave no JSON object";
  return listing.is_object() ? listing : Json::object();
}

std::string E2eHome::calendarId(const std::string& title) const {
  const Json listing = calendarsJson();
  // A listing without "calendars" yields an empty loop; when titles repeat, the first calendar
  // with exactly that title wins.
  for (const auto& calendar : listing.value("calendars", Json::array())) {
    if (calendar.value("title", "") == title) return calendar.value("id", "");
  }
  ADD_FAILURE() << "no calendar titled " << title;
  return "";
}

std::string E2eHome::exportAll() const { return toolOk({"export"}); }

Json bridgeAnswer(const ProcessResult& result, int status) {
  EXPECT_EQ(result.exitStatus, status) << describe(result);
  EXPECT_EQ(result.err, "") << "a bridge writes nothing to standard error";
  EXPECT_FALSE(result.out.empty()) << describe(result);
  // Returning here keeps back() below from being called on an empty string.
  if (result.out.empty()) return nullptr;
  EXPECT_EQ(result.out.back(), '\n') << "the answer ends in a line feed";
  // Together with the trailing line feed, a count of one means the answer is a single line with no
  // line feed inside it.
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1)
      << "exactly one line: " << result.out;
  Json answer = Json::parse(result.out, nullptr, false);
  EXPECT_TRUE(answer.is_object()) << "not a JSON object: " << result.out;
  // A non-object answer becomes null, so a comparison against an expected object fails rather than
  // passing by accident.
  return answer.is_object() ? answer : Json(nullptr);
}

Json expectErrorAnswer(const ProcessResult& result, const std::string& error,
                       const std::string& authorizationStatus) {
  const Json answer = bridgeAnswer(result, 1);
  const Json expected{
      {"ok", false}, {"error", error}, {"authorizationStatus", authorizationStatus}};
  // The whole objects are compared, so an extra or a missing key fails as surely as a wrong value.
  EXPECT_EQ(answer, expected);
  return answer;
}

Json expectStoreErrorAnswer(const ProcessResult& result, const std::string& mentions,
                            const std::string& authorizationStatus) {
  const Json answer = bridgeAnswer(result, 1);
  // bridgeAnswer has already reported a non-object answer; the key checks below would only add
  // noise.
  if (!answer.is_object()) return answer;
  // Exactly the three keys ok, error and authorizationStatus. The defaults below are chosen to
  // fail: a missing ok reads as true and a missing status reads as empty.
  EXPECT_EQ(answer.size(), 3u) << answer.dump();
  EXPECT_EQ(answer.value("ok", true), false);
  EXPECT_EQ(answer.value("authorizationStatus", ""), authorizationStatus);
  const std::string error = answer.value("error", "");
  EXPECT_FALSE(looksLikeCode(error)) << "expected the store's description, got " << error;
  // An empty `mentions` is found in every text, so such a call checks only that the error is a
  // description.
  EXPECT_NE(error.find(mentions), std::string::npos) << error << " does not mention " << mentions;
  return answer;
}

Json field(const Json& object, const std::string& key) {
  // The member is returned as a copy that callers may change; a non-object or a missing key gives
  // null.
  return object.is_object() && object.contains(key) ? object.at(key) : Json();
}

std::string hexOfStoreColour(const Json& storeColour) {
  // Anything other than a string, null included, maps to black.
  if (!storeColour.is_string()) return "#000000";
  std::string text = storeColour.get<std::string>();
  EXPECT_TRUE(text.starts_with('#') && text.size() >= 7) << "not an sRGB colour text: " << text;
  // Only the first seven characters are kept, so an alpha part is dropped: "#aabbcc80" becomes
  // "#AABBCC".
  text.resize(7);
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool holdsNull(const Json& value) {
  // Recurses into arrays and objects (iterating an object yields its values); strings, numbers and
  // booleans hold no null.
  if (value.is_null()) return true;
  if (!value.is_structured()) return false;
  return std::any_of(value.begin(), value.end(),
                     [](const Json& inner) { return holdsNull(inner); });
}

Json without(Json value, const std::vector<std::string>& keys) {
  // Erasing a key the object lacks removes nothing. `value` is taken by copy, so the caller's
  // record stays unchanged.
  for (const auto& key : keys) value.erase(key);
  return value;
}

}  // namespace relay::testing
