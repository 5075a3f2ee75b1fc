// Bridges meeting a store they cannot use: a file of another kind, a damaged
// or truncated database, a WAL that is not the store's, a folder they may not
// write or that another user could, a full disk. Each request must end in a
// clear error answer (exit 1, nothing on standard error) and leave the store
// file and its WAL exactly as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>

#include "e2e_home.hpp"
#include "process.hpp"
#include "store_integrity.hpp"

namespace relay::testing {
namespace {

namespace fs = std::filesystem;

// The owner of the scratch store when the test runs as root, where file
// modes stop nobody: the bridges then run as this user instead.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

std::string randomBytes(std::size_t size) {
  std::mt19937 random(20240501);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(size, '\0');
  for (auto& c : bytes) c = static_cast<char>(byte(random));
  return bytes;
}

// What lies at `file`: a regular file's bytes, or the kind of thing (read
// without blocking on a named pipe).
std::optional<std::string> contentOf(const fs::path& file) {
  const auto status = fs::symlink_status(file);
  if (status.type() == fs::file_type::not_found) return std::nullopt;
  if (status.type() != fs::file_type::regular)
    return "a file of type " + std::to_string(static_cast<int>(status.type()));
  return readFileBytes(file);
}

fs::path walOf(const E2eHome& home) { return home.storeFile().string() + "-wal"; }

void writeBytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  ::chmod(file.parent_path().c_str(), 0700);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

void grantAccess(const E2eHome& home) {
  home.toolOk({"access", "calendars", "grant"});
  home.toolOk({"access", "reminders", "grant"});
}

// Forty events of four kilobytes each, by the bridge, which leaves the last
// of them in the WAL (it empties the WAL on the way, every 64 frames).
void addFilledEvents(const E2eHome& home) {
  const std::string notes(4000, 'n');
  for (int n = 0; n < 40; ++n) {
    char day[16];
    std::snprintf(day, sizeof day, "2030-03-%02d", 1 + n % 28);
    bridgeAnswer(home.agenda({"create", Json{{"title", "filled " + std::to_string(n)},
                                             {"startDate", std::string(day) + "T09:00:00Z"},
                                             {"endDate", std::string(day) + "T10:00:00Z"},
                                             {"notes", notes}}
                                            .dump()}),
                 0);
  }
}

// A store with a few hundred kilobytes in it, closed cleanly (its WAL folded
// back into the main file), so that damage to the file hits real items.
void makeFilledStore(const E2eHome& home) {
  grantAccess(home);
  addFilledEvents(home);
  ASSERT_EQ(integrityCheck(home.storeFile()), "ok");
}

// The folder for the store, private, with nothing in it.
void makeStoreFolder(const E2eHome& home) {
  fs::create_directories(home.storeFile().parent_path());
  ::chmod(home.storeFile().parent_path().c_str(), 0700);
}

void truncateTo(const fs::path& file, std::uintmax_t size) { fs::resize_file(file, size); }

// Every page after the first overwritten with noise: the header (and so our
// application id) is intact, the tables are not.
void scramblePages(const fs::path& file) {
  std::string bytes = readFileBytes(file);
  const std::string noise = randomBytes(bytes.size());
  std::copy(noise.begin() + 4096, noise.end(), bytes.begin() + 4096);
  writeBytes(file, bytes);
}

// Hands the whole scratch home to a user, so that a bridge run as `kNobody`
// meets only the modes the case sets, and the test's own user gets it back.
void giveHomeTo(const E2eHome& home, uid_t user, gid_t group) {
  ::chown(home.scratch().root().c_str(), user, group);
  for (const auto& entry : fs::recursive_directory_iterator(home.scratch().root())) {
    ::lchown(entry.path().c_str(), user, group);
  }
}

enum class Requests { all, changes };

struct Case {
  const char* name;
  std::function<void(const E2eHome&)> spoil;
  Requests requests = Requests::all;
  bool readOnlyFolder = false;
  std::optional<rlim_t> fileSizeLimit = std::nullopt;
  // After the refusals, a run without the hindrance must succeed (the failure
  // left nothing behind that breaks the store for good).
  bool recovers = false;
  // What every error must mention.
  const char* mentions = "store";
  // The programs run as a user other than root (kNobody), who is given the
  // home; `afterHandOver` then takes back for root what the case needs. Such
  // a case needs root and is skipped otherwise.
  bool otherUser = false;
  std::function<void(const E2eHome&)> afterHandOver = nullptr;
  // relay-store fails as the bridges do (exit 1, a message, not killed by a
  // signal) when asked to record a decision, and changes nothing either.
  bool toolRefuses = false;
};

const Case kCases[] = {
    {.name = "RandomBytes",
     .spoil = [](const E2eHome& home) { writeBytes(home.storeFile(), randomBytes(16384)); }},
    {.name = "ForeignSqliteHeader",
     .spoil =
         [](const E2eHome& home) {
           writeBytes(home.storeFile(), std::string("SQLite format 3\0", 16) + randomBytes(16368));
         }},
    {.name = "TruncatedInHeader",
     .spoil =
         [](const E2eHome& home) {
           makeFilledStore(home);
           truncateTo(home.storeFile(), 60);
         }},
    {.name = "TruncatedTail",
     .spoil =
         [](const E2eHome& home) {
           makeFilledStore(home);
           truncateTo(home.storeFile(), fs::file_size(home.storeFile()) / 2 / 4096 * 4096);
         }},
    {.name = "ScrambledPages",
     .spoil =
         [](const E2eHome& home) {
           makeFilledStore(home);
           scramblePages(home.storeFile());
         }},
    {.name = "ReadOnlyFolder",
     .spoil = makeFilledStore,
     .requests = Requests::changes,
     .readOnlyFolder = true},
    {.name = "ReadOnlyFolderBeforeFirstUse",
     .spoil = [](const E2eHome& home) { fs::create_directories(home.storeFile().parent_path()); },
     .readOnlyFolder = true,
     .recovers = true},
    {.name = "FullDisk",
     .spoil = makeFilledStore,
     .requests = Requests::changes,
     .fileSizeLimit = 0,
     .recovers = true,
     .mentions = "limit on the size of files",
     .toolRefuses = true},
    // The limit stops SQLite from rebuilding the WAL's index: a failure to
    // read, not a WAL that belongs to another file.
    {.name = "FullDiskWithFramesInTheWal",
     .spoil =
         [](const E2eHome& home) {
           grantAccess(home);
           bridgeAnswer(home.agenda({"create", Json{{"title", "in the WAL"},
                                                    {"startDate", "2030-03-01T09:00:00Z"},
                                                    {"endDate", "2030-03-01T10:00:00Z"}}
                                                   .dump()}),
                        0);
           ASSERT_GT(fs::file_size(walOf(home)), 0u);
         },
     .requests = Requests::changes,
     .fileSizeLimit = 0,
     .recovers = true,
     .mentions = "limit on the size of files",
     .toolRefuses = true},
    {.name = "FullDiskBeforeFirstUse",
     .spoil = [](const E2eHome&) {},
     .fileSizeLimit = 16384,
     .recovers = true,
     .mentions = "limit on the size of files",
     .toolRefuses = true},
    {.name = "StoreIdButOtherTables",
     .spoil =
         [](const E2eHome& home) {
           makeStoreFolder(home);
           ASSERT_EQ(runSql(home.storeFile(),
                            "PRAGMA application_id = 1380273241; PRAGMA user_version = 1; "
                            "CREATE TABLE notes(text TEXT);"),
                     "");
         },
     .mentions = "damaged",
     .toolRefuses = true},
    {.name = "NamedPipe",
     .spoil =
         [](const E2eHome& home) {
           makeStoreFolder(home);
           ASSERT_EQ(::mkfifo(home.storeFile().c_str(), 0600), 0);
         },
     .mentions = "named pipe",
     .toolRefuses = true},
    {.name = "WalOfAnotherProgram",
     .spoil =
         [](const E2eHome& home) {
           makeFilledStore(home);
           writeBytes(walOf(home), walOfAnotherProgram(home.scratch().root() / "notes"));
         },
     .mentions = "-wal beside it holds changes that do not belong to it",
     .toolRefuses = true},
    {.name = "WalOfAnotherStore",
     .spoil =
         [](const E2eHome& home) {
           makeFilledStore(home);
           E2eHome other;
           other.toolOk({"access", "calendars", "grant"});
           bridgeAnswer(other.agenda({"create", Json{{"title", "theirs"},
                                                     {"startDate", "2030-03-01T09:00:00Z"},
                                                     {"endDate", "2030-03-01T10:00:00Z"}}
                                                    .dump()}),
                        0);
           writeBytes(walOf(home), readFileBytes(walOf(other)));
         },
     .mentions = "-wal beside it holds changes that do not belong to it",
     .toolRefuses = true},
    // A copy of the store file taken before the WAL began, put back while the
    // WAL stays: applying the WAL would mix pages of two states of the store.
    {.name = "BackupRestoredBesideALaterWal",
     .spoil =
         [](const E2eHome& home) {
           grantAccess(home);  // relay-store closes the store: the file holds all of it
           const std::string backup = readFileBytes(home.storeFile());
           addFilledEvents(home);
           // Should the last event have emptied the WAL, one more fills it again.
           for (int n = 0; fs::file_size(walOf(home)) == 0 && n < 10; ++n) {
             bridgeAnswer(home.errand({"create", Json{{"title", "one more"}}.dump()}), 0);
           }
           ASSERT_GT(fs::file_size(walOf(home)), 0u);
           writeBytes(home.storeFile(), backup);
         },
     .mentions = "-wal beside it holds changes that do not belong to it",
     .toolRefuses = true},
    // Whoever may write in the folder may replace the store in it.
    {.name = "FolderOfAnotherUserOpenToAll",
     .spoil = makeFilledStore,
     .mentions = "belongs to another user",
     .otherUser = true,
     .afterHandOver =
         [](const E2eHome& home) {
           const fs::path folder = home.storeFile().parent_path();
           ASSERT_EQ(::lchown(folder.c_str(), 0, 0), 0);
           ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
         },
     .toolRefuses = true},
    {.name = "StoreFileOfAnotherUser",
     .spoil = makeFilledStore,
     .mentions = "belongs to another user",
     .otherUser = true,
     .afterHandOver =
         [](const E2eHome& home) {
           ASSERT_EQ(::lchown(home.storeFile().c_str(), 0, 0), 0);
           ASSERT_EQ(::chmod(home.storeFile().c_str(), 0666), 0);
         },
     .toolRefuses = true},
};

// Failure messages name the case rather than dump its bytes.
void PrintTo(const Case& drill, std::ostream* out) { *out << drill.name; }

class BadStoreDrill : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override {
    // Give the folder back its mode, so that the scratch home can be removed.
    ::chmod(home.storeFile().parent_path().c_str(), 0700);
  }

  ProcessSpec spec(const fs::path& program, const std::vector<std::string>& arguments) const {
    ProcessSpec child{program, arguments, home.scratch().environment("Europe/Berlin")};
    child.fileSizeLimit = GetParam().fileSizeLimit;
    if ((GetParam().readOnlyFolder || GetParam().otherUser) && ::geteuid() == 0) {
      child.user = kNobody;
      child.group = kNoGroup;
    }
    return child;
  }

  struct Request {
    fs::path program;
    std::vector<std::string> arguments;
    bool changes;
  };
  static std::vector<Request> requests() {
    const std::string event = Json{
        {"title", "lost?"},
        {"startDate", "2030-04-01T09:00:00Z"},
        {"endDate",
         "2030-04-01T10:00:00Z"}}.dump();
    const std::string reminder = Json{{"title", "lost?"}}.dump();
    return {{agendaRelayPath(), {"create", event}, true},
            {errandRelayPath(), {"create", reminder}, true},
            {agendaRelayPath(), {"list"}, false},
            {errandRelayPath(), {"list"}, false}};
  }

  E2eHome home;
};

TEST_P(BadStoreDrill, EveryRequestRefusedClearlyAndStoreFileUnchanged) {
  const Case& drill = GetParam();
  if (drill.otherUser && ::geteuid() != 0) GTEST_SKIP() << "another user's files need root";
  drill.spoil(home);
  if (HasFatalFailure()) return;
  const bool handedOver = (drill.readOnlyFolder || drill.otherUser) && ::geteuid() == 0;
  if (handedOver) giveHomeTo(home, kNobody, kNoGroup);
  if (drill.readOnlyFolder) {
    ASSERT_EQ(::chmod(home.storeFile().parent_path().c_str(), 0500), 0);
  }
  if (drill.afterHandOver) drill.afterHandOver(home);
  if (HasFatalFailure()) return;
  const auto before = contentOf(home.storeFile());
  const auto walBefore = contentOf(walOf(home));
  // A store or WAL that did not exist may be left as an empty file, which the
  // next open takes for a new one; nothing else may appear or change.
  const auto expectUnchanged = [&] {
    const auto after = contentOf(home.storeFile());
    EXPECT_TRUE(after == before || (!before && after == "")) << "the store file changed";
    const auto walAfter = contentOf(walOf(home));
    EXPECT_TRUE(walAfter == walBefore || (!walBefore && walAfter == "")) << "the WAL changed";
  };

  for (const auto& request : requests()) {
    if (drill.requests == Requests::changes && !request.changes) continue;
    SCOPED_TRACE(request.program.filename().string() + " " + request.arguments[0]);
    const auto result = runProcess(spec(request.program, request.arguments));
    const Json answer = bridgeAnswer(result, 1);
    EXPECT_EQ(answer.size(), 3u) << answer.dump();
    EXPECT_EQ(field(answer, "ok"), false);
    EXPECT_TRUE(field(answer, "authorizationStatus").is_string());
    const Json error = field(answer, "error");
    ASSERT_TRUE(error.is_string()) << answer.dump();
    EXPECT_NE(error.get<std::string>().find(drill.mentions), std::string::npos)
        << "does not say \"" << drill.mentions << "\": " << error;
    expectUnchanged();
  }

  if (drill.toolRefuses) {
    SCOPED_TRACE("relay-store access calendars grant");
    const auto result = runProcess(spec(storeToolPath(), {"access", "calendars", "grant"}));
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find(drill.mentions), std::string::npos) << result.err;
    expectUnchanged();
  }

  if (!drill.recovers) return;
  ::chmod(home.storeFile().parent_path().c_str(), 0700);
  // The store refuses a folder of another user: the home goes back to its owner.
  if (handedOver) giveHomeTo(home, ::geteuid(), ::getegid());
  home.toolOk({"access", "reminders", "grant"});
  const Json saved = bridgeAnswer(home.errand({"create", Json{{"title", "after"}}.dump()}), 0);
  EXPECT_EQ(field(field(saved, "reminder"), "title"), "after");
  const Json listed = bridgeAnswer(home.errand({"list"}), 0);
  ASSERT_EQ(field(listed, "reminders").size(), 1u) << "a refused reminder was saved after all";
  EXPECT_EQ(integrityCheck(home.storeFile()), "ok");
}

INSTANTIATE_TEST_SUITE_P(Cases, BadStoreDrill, ::testing::ValuesIn(kCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace relay::testing
