// relay-store's commands: one row of `kCommands` each, with its usage, its
// help line and its handler. A handler reads its own options, throws
// UsageError for a wrong command line and lets the store's errors through;
// runStoreTool turns both into the message and the exit status.
#include <array>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>

#include "arguments.hpp"
#include "calendar_listing.hpp"
#include "relay/access.hpp"
#include "relay/calendar_store.hpp"
#include "relay/store_tool.hpp"

namespace relay {
namespace {

using tool::OptionSpec;
using tool::ParsedArguments;
using tool::UsageError;
using Arguments = std::span<const std::string>;

// The store is opened on first use, so that commands which do not need it
// (and usage errors) leave the file system alone.
class ToolContext {
 public:
  // Keeps only a reference to the caller's path function, so that function must outlive the
  // context; runStoreTool's parameter does.
  ToolContext(const std::function<std::filesystem::path()>& storePath, std::ostream& output,
              std::ostream& errors)
      : out(output), err(errors), storePath_(storePath) {}

  std::ostream& out;
  std::ostream& err;

  // Calls the path function anew each time; nothing is cached.
  std::filesystem::path storePath() const { return storePath_(); }

  // Opened once, by the first command that asks, and reused afterwards; the consent callback
  // answers unavailable for every type.
  CalendarStore& store() {
    // The tool manages decisions; it never asks anybody for access itself.
    if (!store_) {
      store_ = std::make_unique<CalendarStore>(
          storePath(), [](EntityType) { return ConsentAnswer::unavailable; });
    }
    return *store_;
  }

 private:
  const std::function<std::filesystem::path()>& storePath_;
  std::unique_ptr<CalendarStore> store_;
};

struct NamedType {
  std::string_view option;
  EntityType type;
};
// kTypeOptionNames must list the same names as kTypeOptions, since requireOneOf gets the names and
// requireType maps its answer back through this table.
constexpr std::array kTypeOptions{NamedType{"--events", EntityType::event},
                                  NamedType{"--reminders", EntityType::reminder}};
constexpr std::array<std::string_view, 2> kTypeOptionNames{"--events", "--reminders"};

// requireOneOf already refuses none or both, so the final throw is reached only if the two tables
// disagree.
EntityType requireType(const ParsedArguments& parsed) {
  const auto option = tool::requireOneOf(parsed, kTypeOptionNames);
  for (const auto& named : kTypeOptions) {
    if (named.option == option) return named.type;
  }
  throw UsageError("unknown entity type");
}

// --- path, calendars ---

void runPath(Arguments arguments, ToolContext& context) {
  // No specs and no positionals, so any extra argument is refused; only the path is asked for, and
  // the store is never opened.
  tool::parseArguments(arguments, {}, 0, 0);
  context.out << context.storePath().string() << '\n';
}

// Event calendars are read before reminder lists, in kTypeOptions order, which gives
// CalendarListing its documented order.
tool::CalendarListing readListing(CalendarStore& store) {
  tool::CalendarListing listing;
  listing.sources = store.sources();
  for (const auto& named : kTypeOptions) {
    for (auto& calendar : store.calendars(named.type)) listing.calendars.push_back(calendar);
  }
  if (const auto calendar = store.defaultCalendar(EntityType::event)) {
    listing.defaultEventCalendar = calendar->id;
  }
  if (const auto list = store.defaultCalendar(EntityType::reminder)) {
    listing.defaultReminderList = list->id;
  }
  return listing;
}

void runCalendars(Arguments arguments, ToolContext& context) {
  constexpr std::array specs{OptionSpec{"--json"}};
  const auto parsed = tool::parseArguments(arguments, specs, 0, 0);
  const auto listing = readListing(context.store());
  if (parsed.has("--json")) {
    context.out << tool::listingJson(listing).dump(2) << '\n';
  } else {
    context.out << tool::listingText(listing);
  }
}

// --- add-calendar, set-default, remove-calendar ---

void runAddCalendar(Arguments arguments, ToolContext& context) {
  constexpr std::array specs{
      OptionSpec{"--events"},      OptionSpec{"--reminders"},       OptionSpec{"--title", true},
      OptionSpec{"--color", true}, OptionSpec{"--source", true},    OptionSpec{"--no-source"},
      OptionSpec{"--read-only"},   OptionSpec{"--no-availability"}, OptionSpec{"--default"}};
  constexpr std::array<std::string_view, 2> sourceOptions{"--source", "--no-source"};
  const auto parsed = tool::parseArguments(arguments, specs, 0, 0);
  // --source and --no-source exclude each other, while giving neither is allowed.
  tool::allowAtMostOneOf(parsed, sourceOptions);
  NewCalendar calendar;
  // A command line with both type flags is refused here by requireOneOf.
  calendar.type = requireType(parsed);
  const auto title = parsed.value("--title");
  // Title and colour are checked before the store is opened, so a bad value is a usage error (exit
  // 2) and not a store failure.
  if (!title) throw UsageError("--title is needed");
  if (!isValidUtf8(*title)) throw UsageError("the title is not UTF-8 text");
  calendar.title = *title;
  calendar.color = parsed.value("--color");
  if (calendar.color && !isColourText(*calendar.color))
    throw UsageError("\"" + *calendar.color +
                     "\" is not a colour (#RRGGBB, #RRGGBBAA, gray:LEVEL[,ALPHA], pattern:NAME)");
  calendar.sourceTitle = parsed.value("--source");
  calendar.noSource = parsed.has("--no-source");
  calendar.readOnly = parsed.has("--read-only");
  // Availability stays on unless its flag is given; the other booleans are on only when their flag
  // is.
  calendar.supportsAvailability = !parsed.has("--no-availability");
  calendar.makeDefault = parsed.has("--default");
  context.out << context.store().addCalendar(calendar) << '\n';
}

void runSetDefault(Arguments arguments, ToolContext& context) {
  constexpr std::array specs{OptionSpec{"--events"}, OptionSpec{"--reminders"},
                             OptionSpec{"--none"}};
  const auto parsed = tool::parseArguments(arguments, specs, 0, 1);
  const EntityType type = requireType(parsed);
  const bool none = parsed.has("--none");
  // Exactly one of an ID or --none is accepted. "--events --none" clears the default and "--events
  // ID" sets it, while both together or neither throw.
  if (none == !parsed.positionals.empty()) throw UsageError("give either an ID or --none");
  std::optional<std::string> calendarId;
  if (!none) calendarId = parsed.positionals.front();
  context.store().setDefaultCalendar(type, calendarId);
}

void runRemoveCalendar(Arguments arguments, ToolContext& context) {
  const auto parsed = tool::parseArguments(arguments, {}, 1, 1);
  context.store().removeCalendar(parsed.positionals.front());
}

// --- access ---

struct NamedDecision {
  std::string_view word;
  std::optional<AuthStatus> status;  // absent: remove the decision
};
// The decision words of the access command; reset maps to no status, which setAuthorizationStatus
// receives as nullopt.
constexpr std::array kDecisions{
    NamedDecision{"grant", auth::fullAccess}, NamedDecision{"deny", auth::denied},
    NamedDecision{"restrict", auth::restricted}, NamedDecision{"write-only", auth::writeOnly},
    NamedDecision{"reset", std::nullopt}};

struct NamedEntity {
  std::string_view word;
  EntityType type;
};
constexpr std::array kAccessEntities{NamedEntity{"calendars", EntityType::event},
                                     NamedEntity{"reminders", EntityType::reminder}};

// "calendars" stands for event calendars here.
EntityType accessEntity(const std::string& word) {
  for (const auto& entity : kAccessEntities) {
    if (entity.word == word) return entity.type;
  }
  throw UsageError("unknown access kind " + word + " (calendars or reminders)");
}

// from_chars must consume the whole text. "3" passes, while "3x", " 3", the empty text and values
// out of AuthStatus's range are refused.
AuthStatus parseStatusNumber(const std::string& text) {
  AuthStatus status = 0;
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, status);
  if (text.empty() || error != std::errc{} || stop != end) {
    throw UsageError("not a status number: " + text);
  }
  return status;
}

// `words` starts at the decision and holds at least one word, because runAccess checks for two
// positionals first. "set" takes exactly one number, and any other word must stand alone.
std::optional<AuthStatus> accessDecision(Arguments words) {
  if (words[0] == "set") {
    if (words.size() != 2) throw UsageError("set needs one status number");
    return parseStatusNumber(words[1]);
  }
  if (words.size() != 1) throw UsageError("unexpected argument " + words[1]);
  for (const auto& decision : kDecisions) {
    if (decision.word == words[0]) return decision.status;
  }
  throw UsageError("unknown decision " + words[0]);
}

// Appends the number when the store's text is "unknown", so status N prints "unknown (N)" and
// unnamed values stay visible.
std::string statusWord(AuthStatus status) {
  const std::string text = authorizationStatusText(status);
  return text == "unknown" ? text + " (" + std::to_string(status) + ")" : text;
}

void runAccess(Arguments arguments, ToolContext& context) {
  // Up to three positionals: the kind, the decision word, and the number for set.
  const auto parsed = tool::parseArguments(arguments, {}, 0, 3);
  const auto& words = parsed.positionals;
  if (words.empty()) {
    // Status reads of an unusable store answer 0 rather than fail; reading
    // the sources first makes the tool report the broken store instead.
    context.store().sources();
    for (const auto& entity : kAccessEntities) {
      context.out << entity.word << ": "
                  << statusWord(context.store().authorizationStatus(entity.type)) << '\n';
    }
    return;
  }
  // A kind without a decision is refused; three words pass only when the second is "set".
  if (words.size() < 2) throw UsageError("missing decision");
  const EntityType type = accessEntity(words[0]);
  const auto status = accessDecision(Arguments(words).subspan(1));
  context.store().setAuthorizationStatus(type, status);
}

// --- import, export ---

std::string readWholeFile(const std::string& path) {
  // Binary mode keeps the file's bytes, line endings included, exactly as they are.
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::system_error(errno, std::generic_category(), "cannot read " + path);
  // Reads to end of file, and bad() separates a read error from the normal end.
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) throw std::system_error(errno, std::generic_category(), "cannot read " + path);
  return text;
}

void runImport(Arguments arguments, ToolContext& context) {
  constexpr std::array specs{OptionSpec{"--calendar", true}};
  const auto parsed = tool::parseArguments(arguments, specs, 1, 1);
  const std::string text = readWholeFile(parsed.positionals.front());
  ImportReport report;
  try {
    // A WrongEntityTypeError from the store is reported with its own message as a usage error,
    // exit 2.
    report = context.store().importCalendarText(text, parsed.value("--calendar"));
  } catch (const WrongEntityTypeError& error) {
    throw UsageError(error.what());
  }
  for (const auto& id : report.ids) context.out << id << '\n';
  // Identifiers are flushed before any notes go to err, so when both streams share a terminal the
  // ids come first.
  context.out.flush();
  for (const auto& note : report.notes) context.err << "relay-store import: " << note << '\n';
  // Refused lines are printed before the runtime_error that follows, which makes the status 1. For
  // example, 7 stored and 2 refused reports "2 of 9 items were not imported".
  for (const auto& line : report.refused) context.err << "relay-store import: " << line << '\n';
  // The items that could be stored are; the status still says that not all were.
  if (!report.refused.empty())
    throw std::runtime_error(std::to_string(report.refused.size()) + " of " +
                             std::to_string(report.refused.size() + report.ids.size()) +
                             " items were not imported");
}

void runExport(Arguments arguments, ToolContext& context) {
  constexpr std::array specs{OptionSpec{"--calendar", true}};
  const auto parsed = tool::parseArguments(arguments, specs, 0, 0);
  context.out << context.store().exportICalendar(parsed.value("--calendar"));
}

// --- the table ---

struct Command {
  std::string_view name;
  std::string_view usage;  // after "relay-store "
  std::string_view help;
  void (*run)(Arguments arguments, ToolContext& context);
};

// The table order is the order of the usage text, and names must be unique because findCommand
// returns the first match.
constexpr std::array kCommands{
    Command{"path", "path", "print the store file's path", runPath},
    Command{"calendars", "calendars [--json]",
            "list sources, calendars and reminder lists, defaults marked", runCalendars},
    Command{"add-calendar",
            "add-calendar (--events|--reminders) --title T [--color C]\n"
            "                         [--source NAME | --no-source] [--read-only]\n"
            "                         [--no-availability] [--default]",
            "create one; print its identifier", runAddCalendar},
    Command{"set-default", "set-default (--events|--reminders) (ID | --none)",
            "set or clear the default for new items", runSetDefault},
    Command{"remove-calendar", "remove-calendar ID", "remove a calendar with all its items",
            runRemoveCalendar},
    Command{"access", "access [(calendars|reminders) (grant|deny|restrict|write-only|reset|set N)]",
            "print both statuses, or record a decision", runAccess},
    Command{"import", "import [--calendar ID] FILE.ics",
            "import VEVENTs and VTODOs; print the new items' identifiers", runImport},
    Command{"export", "export [--calendar ID]", "write iCalendar to standard output", runExport},
};

void writeUsage(std::ostream& out) {
  out << "usage:\n";
  for (const auto& command : kCommands) {
    out << "  relay-store " << command.usage << "\n      " << command.help << '\n';
  }
}

const Command* findCommand(std::string_view name) {
  for (const auto& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace

int runStoreTool(const std::vector<std::string>& arguments,
                 const std::function<std::filesystem::path()>& storePath, std::ostream& out,
                 std::ostream& err) {
  // Help is recognised only as the first argument. "relay-store calendars --help" goes to the
  // command instead and fails as an unknown option.
  if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
    writeUsage(out);
    return kToolSuccess;
  }
  const Command* command = arguments.empty() ? nullptr : findCommand(arguments[0]);
  if (command == nullptr) {
    // With no arguments only the usage is printed, without a message. Both cases exit 2 before a
    // ToolContext exists, so the store path is never asked for.
    if (!arguments.empty()) err << "relay-store: unknown command " << arguments[0] << '\n';
    writeUsage(err);
    return kToolUsage;
  }
  ToolContext context(storePath, out, err);
  try {
    // The command name is dropped, so the handler sees only its own arguments.
    command->run(Arguments(arguments).subspan(1), context);
    // Flushing before testing the stream catches a write failure still held in the buffer and
    // turns it into exit 1.
    out.flush();
    if (!out) throw std::runtime_error("cannot write to standard output");
    return kToolSuccess;
  } catch (const UsageError& error) {
    err << "relay-store " << command->name << ": " << error.what() << "\nusage: relay-store "
        << command->usage << '\n';
    return kToolUsage;
  } catch (const std::exception& error) {
    err << "relay-store " << command->name << ": " << error.what() << '\n';
    return kToolFailure;
  }
}

}  // namespace relay
