// Bridges meeting a store they cannot use: a file of another kind, a damaged
// or truncated database, a folder they may not write, a full disk. Each
// request must end in a clear error answer (exit 1, nothing on standard
// error) and leave the store file exactly as it was.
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

std::optional<std::string> contentOf(const fs::path& file) {
  if (!fs::exists(file)) return std::nullopt;
  return readFileBytes(file);
}

void writeBytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  ::chmod(file.parent_path().c_str(), 0700);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A store with a few hundred kilobytes in it, closed cleanly (its WAL folded
// back into the main file), so that damage to the file hits real items.
void makeFilledStore(const E2eHome& home) {
  home.toolOk({"access", "calendars", "grant"});
  home.toolOk({"access", "reminders", "grant"});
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
  ASSERT_EQ(integrityCheck(home.storeFile()), "ok");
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

// Hands the whole scratch home to `kNobody`, so that a bridge run as that user
// meets only the modes the case sets.
void giveHomeToNobody(const E2eHome& home) {
  ::chown(home.scratch().root().c_str(), kNobody, kNoGroup);
  for (const auto& entry : fs::recursive_directory_iterator(home.scratch().root())) {
    ::lchown(entry.path().c_str(), kNobody, kNoGroup);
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
     .recovers = true},
    {.name = "FullDiskBeforeFirstUse",
     .spoil = [](const E2eHome&) {},
     .fileSizeLimit = 16384,
     .recovers = true},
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
    if (GetParam().readOnlyFolder && ::geteuid() == 0) {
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
  drill.spoil(home);
  if (HasFatalFailure()) return;
  if (drill.readOnlyFolder) {
    if (::geteuid() == 0) giveHomeToNobody(home);
    ASSERT_EQ(::chmod(home.storeFile().parent_path().c_str(), 0500), 0);
  }
  const auto before = contentOf(home.storeFile());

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
    EXPECT_NE(error.get<std::string>().find("store"), std::string::npos)
        << "not about the store: " << error;
    // A store that did not exist may be left as an empty file, which the
    // next open takes for a new store; nothing else may appear.
    const auto after = contentOf(home.storeFile());
    EXPECT_TRUE(after == before || (!before && after == "")) << "the store file changed";
  }

  if (!drill.recovers) return;
  ::chmod(home.storeFile().parent_path().c_str(), 0700);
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
