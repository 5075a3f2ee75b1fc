// What the end-to-end tests share: a scratch home with its own store, runs of
// the three built programs in it, and the checks of the bridges' answer
// contract.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "process.hpp"
#include "relay/json.hpp"
#include "scratch.hpp"

namespace relay::testing {

// The built programs, as CMake passed them in.
std::filesystem::path agendaRelayPath();
std::filesystem::path errandRelayPath();
std::filesystem::path storeToolPath();
// A fixture under tests/data.
std::filesystem::path testDataPath(const std::string& name);

// One isolated user: a scratch home, a store of its own inside it, and the
// time zone that the programs run in (the system zone as they see it).
class E2eHome {
 public:
  explicit E2eHome(std::string timeZone = "Europe/Berlin");

  void setTimeZone(std::string timeZone) { timeZone_ = std::move(timeZone); }
  const ScratchHome& scratch() const { return scratch_; }
  // Where the store keeps its file in this home.
  std::filesystem::path storeFile() const;

  ProcessResult run(const std::filesystem::path& program,
                    const std::vector<std::string>& arguments) const;
  ProcessResult agenda(const std::vector<std::string>& arguments) const;
  ProcessResult errand(const std::vector<std::string>& arguments) const;
  ProcessResult tool(const std::vector<std::string>& arguments) const;

  // relay-store expected to succeed (exit 0, nothing on standard error);
  // answers its standard output.
  std::string toolOk(const std::vector<std::string>& arguments) const;
  // `relay-store calendars --json`, parsed.
  Json calendarsJson() const;
  // The identifier of the calendar or list titled `title`; empty when none.
  std::string calendarId(const std::string& title) const;
  // `relay-store export`.
  std::string exportAll() const;

 private:
  ScratchHome scratch_;
  std::string timeZone_;
};

// Checks the bridge contract on a finished run: it ended by itself with
// `status`, wrote nothing to standard error and exactly one line ending in
// one line feed. Answers that line parsed, or null when it is no JSON object.
Json bridgeAnswer(const ProcessResult& result, int status);

// An error answer: status 1 and exactly the keys "ok" (false), "error" and
// "authorizationStatus" with these values. Answers the parsed line.
Json expectErrorAnswer(const ProcessResult& result, const std::string& error,
                       const std::string& authorizationStatus);

// The store's own refusal: an error answer whose "error" is a description in
// words (not one of the bridges' codes) that contains `mentions`.
Json expectStoreErrorAnswer(const ProcessResult& result, const std::string& mentions,
                            const std::string& authorizationStatus);

// The member `key` of `object`, or null when there is none.
Json field(const Json& object, const std::string& key);

// What the bridges write as "color" for a calendar whose store colour (as
// `relay-store calendars --json` shows it) is `storeColour`: "#000000" for
// none, the upper-cased "#RRGGBB" of an sRGB text.
std::string hexOfStoreColour(const Json& storeColour);

// Whether some value anywhere inside `value` is JSON null.
bool holdsNull(const Json& value);

// `value` without the given keys (for comparing records whose other keys
// must be equal).
Json without(Json value, const std::vector<std::string>& keys);

}  // namespace relay::testing
