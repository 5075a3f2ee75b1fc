#include "relay/calendar_store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "store_database.hpp"
#include "store_test_fixture.hpp"

namespace relay::testing {
namespace {

namespace fs = std::filesystem;

// The owner of files "of another user" when the tests run as root.
constexpr uid_t kNobody = 65534;

std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What lies at `file`, read without blocking on a named pipe: a regular
// file's bytes, a link's target and what lies there, or the kind of thing.
std::optional<std::string> contentOf(const fs::path& file) {
  const auto status = fs::symlink_status(file);
  switch (status.type()) {
    case fs::file_type::not_found:
      return std::nullopt;
    case fs::file_type::regular:
      return readBytes(file);
    case fs::file_type::symlink:
      return "link to " + fs::read_symlink(file).string() + ": " +
             contentOf(fs::canonical(file)).value_or("nothing");
    default:
      return "a file of type " + std::to_string(static_cast<int>(status.type()));
  }
}

void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

mode_t modeOf(const std::filesystem::path& file) {
  struct stat info {};
  EXPECT_EQ(stat(file.c_str(), &info), 0) << file;
  return info.st_mode & 0777;
}

void runSql(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Saves `count` events in June 2025.
void saveEvents(CalendarStore& store, int count) {
  for (int n = 0; n < count; ++n) {
    Event event = store.newEvent();
    event.calendarId = store.defaultCalendar(EntityType::event)->id;
    event.title = "saved " + std::to_string(n);
    event.startDate = local(2025, 6, 1 + n % 28, 9);
    event.endDate = local(2025, 6, 1 + n % 28, 10);
    store.saveEvent(event, Span::thisEvent);
  }
}

// The WAL of the store at `file` after `saves` saves (and one more, should
// the last have emptied it), copied while the store is open: closing it
// merges the WAL into the file and removes it.
std::string walAfterSaves(const fs::path& file, int saves) {
  CalendarStore store(file);
  const fs::path wal = file.string() + "-wal";
  saveEvents(store, saves);
  if (fs::file_size(wal) == 0) saveEvents(store, 1);
  return readBytes(wal);
}

// The WAL of a database of another program, with a table and a row in it.
std::string walOfAnotherProgram(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path other = folder / "notes.db";
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db,
                         "PRAGMA journal_mode = WAL; CREATE TABLE notes(text TEXT); "
                         "INSERT INTO notes VALUES('theirs');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::string wal = readBytes(other.string() + "-wal");
  sqlite3_close(db);
  return wal;
}

// Makes `file` belong to kNobody (the tests that use it run as root).
void giveToNobody(const fs::path& file) { ASSERT_EQ(::lchown(file.c_str(), kNobody, kNobody), 0); }

template <typename Param>
std::string caseName(const ::testing::TestParamInfo<Param>& param) {
  return param.param.name;
}

TEST_F(StoreTest, FirstOpenCreatesThePrivateStoreWithItsDefaults) {
  auto calendars = store->calendars(EntityType::event);
  ASSERT_EQ(calendars.size(), 1u);
  EXPECT_EQ(calendars[0].title, "Calendar");
  ASSERT_TRUE(calendars[0].source);
  EXPECT_EQ(calendars[0].source->title, "Local");
  EXPECT_EQ(store->defaultCalendar(EntityType::event), calendars[0]);
  auto lists = store->calendars(EntityType::reminder);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].title, "Reminders");
  EXPECT_EQ(store->defaultCalendar(EntityType::reminder), lists[0]);
  EXPECT_EQ(calendars[0].id.size(), 36u);
  EXPECT_EQ(calendars[0].id, [&] {
    std::string upper = calendars[0].id;
    for (auto& c : upper) c = static_cast<char>(toupper(c));
    return upper;
  }());

  store->saveEvent(makeEvent(local(2025, 3, 14, 10), local(2025, 3, 14, 11)), Span::thisEvent);
  EXPECT_EQ(modeOf(path.parent_path()), 0700u);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    auto file = std::filesystem::path(path.string() + suffix);
    if (std::filesystem::exists(file)) {
      EXPECT_EQ(modeOf(file), 0600u) << suffix;
    }
  }
  // A second open finds the same store rather than making another.
  auto again = reopen();
  EXPECT_EQ(again.calendars(EntityType::event), calendars);
}

struct ForeignCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
  // What the refusal says, besides the file's path.
  const char* says = "";
  // The case gives a file to another user, which only root may do.
  bool needsRoot = false;
};

class ForeignFileTest : public StoreTest, public ::testing::WithParamInterface<ForeignCase> {};

// The main file in WAL mode (its header's read and write versions are 2).
bool walModeFile(const std::optional<std::string>& bytes) {
  return bytes && bytes->size() >= 20 && (*bytes)[18] == 2 && (*bytes)[19] == 2;
}

TEST_P(ForeignFileTest, IsNeverWrittenAndEveryOperationFails) {
  if (GetParam().needsRoot && ::geteuid() != 0) GTEST_SKIP() << "files of another user need root";
  store.reset();
  std::filesystem::remove_all(path.parent_path());
  GetParam().make(path);
  if (HasFatalFailure()) return;
  const fs::path wal = path.string() + "-wal";
  const auto before = contentOf(path);
  const auto walBefore = contentOf(wal);
  {
    CalendarStore foreign(path, [](EntityType) { return ConsentAnswer::allow; });
    EXPECT_EQ(foreign.authorizationStatus(EntityType::event), auth::notDetermined);
    EXPECT_THROW(foreign.calendars(EntityType::event), StoreError);
    EXPECT_THROW(foreign.saveEvent(Event{}, Span::thisEvent), StoreError);
    EXPECT_THROW(foreign.setAuthorizationStatus(EntityType::event, 3), StoreError);
    int calls = 0;
    std::exception_ptr error;
    foreign.requestFullAccess(EntityType::event, [&](bool granted, std::exception_ptr e) {
      ++calls;
      EXPECT_FALSE(granted);
      error = e;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(error);
    try {
      foreign.calendars(EntityType::reminder);
    } catch (const StoreError& e) {
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(contentOf(path), before);
  // SQLite reads a file in WAL mode only with a WAL (an empty one, when there
  // was none); nothing else may appear or change.
  const auto walAfter = contentOf(wal);
  EXPECT_TRUE(walAfter == walBefore || (!walBefore && walModeFile(before) && walAfter == ""))
      << "the WAL changed";
}

INSTANTIATE_TEST_SUITE_P(Files, ForeignFileTest,
                         ::testing::
                             Values(
                                 ForeignCase{"RandomBytes",
                                             [](const std::filesystem::path& p) {
                                               writeBytes(
                                                   p, std::string(
                                                          "\x01\x02not a database at all\xff", 25) +
                                                          std::string(4000, 'x'));
                                             }},
                                 ForeignCase{"AnotherSqliteDatabase",
                                             [](const std::filesystem::path& p) {
                                               std::filesystem::create_directories(p.parent_path());
                                               runSql(p,
                                                      "CREATE TABLE notes(text TEXT); INSERT INTO "
                                                      "notes VALUES('keep');");
                                             }},
                                 ForeignCase{"TruncatedStore",
                                             [](const std::filesystem::path& p) {
                                               { CalendarStore real(p); }
                                               writeBytes(p, readBytes(p).substr(0, 60));
                                             }},
                                 ForeignCase{
                                     "NewerSchema",
                                     [](const std::filesystem::path& p) {
                                       { CalendarStore real(p); }
                                       runSql(
                                           p,
                                           "PRAGMA journal_mode=DELETE; PRAGMA user_version = 99;");
                                     }},
                                 ForeignCase{"OurApplicationIdButOtherTables",
                                             [](const std::filesystem::path& p) {
                                               std::filesystem::create_directories(p.parent_path());
                                               runSql(p,
                                                      "PRAGMA application_id = 1380273241; PRAGMA "
                                                      "user_version = 1; "
                                                      "CREATE TABLE notes(text TEXT);");
                                             },
                                             "is damaged"},
                                 ForeignCase{"ItemsTableDropped",
                                             [](const std::filesystem::path& p) {
                                               { CalendarStore real(p); }
                                               runSql(p, "DROP TABLE items;");
                                             },
                                             "its table \"items\" is missing"},
                                 ForeignCase{"ItemsTableWithoutAColumn",
                                             [](const std::filesystem::path& p) {
                                               { CalendarStore real(p); }
                                               runSql(p, "ALTER TABLE items DROP COLUMN location;");
                                             },
                                             "its table \"items\""},
                                 ForeignCase{"NamedPipe",
                                             [](const std::filesystem::path& p) {
                                               std::filesystem::create_directories(p.parent_path());
                                               ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
                                             },
                                             "named pipe"},
                                 ForeignCase{"SymbolicLinkToAStore",
                                             [](const std::filesystem::path& p) {
                                               const fs::path elsewhere =
                                                   p.parent_path().parent_path() /
                                                   "elsewhere.sqlite3";
                                               { CalendarStore real(elsewhere); }
                                               std::filesystem::create_directories(p.parent_path());
                                               fs::create_symlink(elsewhere, p);
                                             },
                                             "symbolic link"},
                                 ForeignCase{
                                     "WalOfAnotherProgram",
                                     [](const std::filesystem::path& p) {
                                       { CalendarStore real(p); }
                                       writeBytes(p.string() + "-wal",
                                                  walOfAnotherProgram(
                                                      p.parent_path().parent_path() / "notes"));
                                     },
                                     "-wal beside it holds changes that do not belong to it"},
                                 ForeignCase{
                                     "WalOfAnotherStore",
                                     [](const std::filesystem::path& p) {
                                       { CalendarStore real(p); }
                                       writeBytes(
                                           p.string() + "-wal",
                                           walAfterSaves(
                                               p.parent_path().parent_path() / "other.sqlite3", 2));
                                     },
                                     "-wal beside it holds changes that do not belong to it"},
                                 // A copy of the file taken before the WAL began, put back while
                                 // the WAL stays: applying the WAL would mix pages of two states.
                                 ForeignCase{
                                     "BackupRestoredBesideALaterWal",
                                     [](const std::filesystem::path& p) {
                                       { CalendarStore real(p); }
                                       const std::string backup = readBytes(p);
                                       const std::string wal =
                                           walAfterSaves(p, 40);  // emptied on the way
                                       writeBytes(p, backup);
                                       writeBytes(p.string() + "-wal", wal);
                                     },
                                     "-wal beside it holds changes that do not belong to it"},
                                 // SQLite would delete this WAL and start a new store over it.
                                 ForeignCase{
                                     "WalBesideAnEmptyFile",
                                     [](const std::filesystem::path& p) {
                                       const std::string wal = walAfterSaves(
                                           p.parent_path().parent_path() / "other.sqlite3", 2);
                                       writeBytes(p, "");
                                       writeBytes(p.string() + "-wal", wal);
                                     },
                                     "-wal beside it holds changes that do not belong to it"},
                                 ForeignCase{"FileOfAnotherUser",
                                             [](const std::filesystem::path& p) {
                                               { CalendarStore real(p); }
                                               giveToNobody(p);
                                             },
                                             "belongs to another user", true},
                                 ForeignCase{"WalOfAnotherUser",
                                             [](const std::filesystem::path& p) {
                                               { CalendarStore real(p); }
                                               const std::string wal = walAfterSaves(p, 2);
                                               writeBytes(p.string() + "-wal", wal);
                                               giveToNobody(p.string() + "-wal");
                                             },
                                             "belongs to another user", true},
                                 ForeignCase{"FolderOfAnotherUser",
                                             [](const std::filesystem::path& p) {
                                               { CalendarStore real(p); }
                                               giveToNobody(p.parent_path());
                                             },
                                             "belongs to another user", true}),
                         caseName<ForeignCase>);

// The files of a store are private whatever modes they were given since:
// every open narrows what the user owns, so that nobody else can read the
// calendars or replace the store in its folder.
TEST_F(StoreTest, EveryOpenMakesTheFolderAndFilesPrivate) {
  store->saveEvent(makeEvent(local(2025, 3, 14, 10), local(2025, 3, 14, 11)), Span::thisEvent);
  const fs::path wal = path.string() + "-wal", shm = path.string() + "-shm";
  ASSERT_TRUE(fs::exists(wal) && fs::exists(shm));
  struct Case {
    fs::path file;
    mode_t given;
    mode_t after;
  };
  const Case cases[] = {
      {path.parent_path(), 0777, 0700}, {path, 0644, 0600}, {wal, 0666, 0600}, {shm, 0644, 0600}};
  for (const Case& c : cases) ASSERT_EQ(::chmod(c.file.c_str(), c.given), 0);
  EXPECT_EQ(reopen().calendars(EntityType::event).size(), 1u);
  for (const Case& c : cases) EXPECT_EQ(modeOf(c.file), c.after) << c.file;

  // A file the user made read-only is not made writable.
  store.reset();
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  { CalendarStore again(path); }
  EXPECT_EQ(modeOf(path), 0400u);
}

// Bridges end without closing the store, leaving their frames in the WAL and
// the file behind it; the next process must take that WAL as the file's own,
// however many times it was emptied on the way.
TEST_F(StoreTest, WalOfAProcessThatNeverClosedTheStoreIsTakenAsItsOwn) {
  store.reset();
  for (int saves : {1, 40}) {
    SCOPED_TRACE(saves);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        // Never closed, as a bridge leaves it.
        saveEvents(*new CalendarStore(path), saves);
      } catch (...) {
        _exit(1);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_GT(fs::file_size(path.string() + "-wal"), 0u);
  CalendarStore next(path);
  EXPECT_EQ(next.events(local(2025, 6, 1), local(2025, 7, 1), {}).size(), 1u + 40u);
}

// A value of the store file read with SQLite directly.
int64_t queryInteger(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  const int64_t value =
      sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

struct UpgradeCase {
  const char* name;
  // Version 1 left frames in the WAL that the file does not hold yet.
  bool withWal;
};

class UpgradeTest : public StoreTest, public ::testing::WithParamInterface<UpgradeCase> {};

// tests/data/store_v1.sql is a store that schema version 1 wrote: its
// calendars, events, reminder and access decisions must all come through.
TEST_P(UpgradeTest, Version1StoreIsUpgradedInPlaceWithNothingLost) {
  store.reset();
  fs::remove_all(path.parent_path());
  fs::create_directories(path.parent_path());
  runSql(path, readBytes(fs::path(RELAY_TEST_DATA_DIR) / "store_v1.sql").c_str());
  std::vector<std::string> calendarTitles{"Calendar", "Work"};
  if (GetParam().withWal) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode = WAL; INSERT INTO calendars(id, title, "
                           "entity_type) VALUES('0C1A6E8B-3C1D-4E55-9B7A-2E2B4A1D7F00', "
                           "'Only in the WAL', 0);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(db);
    ASSERT_GT(fs::file_size(path.string() + "-wal"), 0u);
    calendarTitles.push_back("Only in the WAL");
  }
  {
    CalendarStore upgraded(path);
    std::vector<std::string> titles;
    for (const auto& calendar : upgraded.calendars(EntityType::event)) {
      titles.push_back(calendar.title);
      if (calendar.title == "Work") {
        EXPECT_EQ(calendar.color, "#3366CC");
      }
    }
    EXPECT_EQ(titles, calendarTitles);
    EXPECT_EQ(upgraded.defaultCalendar(EntityType::event)->title, "Calendar");
    std::vector<std::string> events;
    for (const auto& event : upgraded.events(local(2025, 3, 1), local(2025, 4, 1), {}))
      events.push_back(event.title.value_or("") + " " + event.location.value_or(""));
    EXPECT_EQ(events, (std::vector<std::string>{"Standup ", "Dentist Main Street 1"}));
    std::vector<Reminder> reminders;
    upgraded.fetchReminders(std::nullopt, [&](auto got) { reminders = got.value_or(reminders); });
    ASSERT_EQ(reminders.size(), 1u);
    EXPECT_EQ(reminders[0].title, "Buy milk");
    EXPECT_EQ(reminders[0].priority, 1);
    EXPECT_EQ(upgraded.authorizationStatus(EntityType::event), auth::fullAccess);
    EXPECT_EQ(upgraded.authorizationStatus(EntityType::reminder), auth::fullAccess);
    store = std::make_unique<CalendarStore>(path);
    store->saveEvent(makeEvent(local(2025, 3, 20, 9), local(2025, 3, 20, 10), "After"),
                     Span::thisEvent);
    store.reset();
  }
  EXPECT_EQ(queryInteger(path, "PRAGMA user_version"), kSchemaVersion);
  EXPECT_EQ(queryInteger(path, "SELECT count(*) FROM store_state"), 1);
  EXPECT_EQ(reopen().events(local(2025, 3, 1), local(2025, 4, 1), {}).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Stores, UpgradeTest,
                         ::testing::Values(UpgradeCase{"FileOnly", false},
                                           UpgradeCase{"WithFramesInTheWal", true}),
                         caseName<UpgradeCase>);

struct AccessCase {
  const char* name;
  ConsentAnswer answer;
  bool granted;
  bool error;
  AuthStatus statusAfter;
};

class AccessTest : public StoreTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(AccessTest, RequestRecordsTheAnswerAndCompletesOnce) {
  const auto& c = GetParam();
  consent = c.answer;
  int calls = 0;
  bool granted = false;
  std::exception_ptr error;
  store->requestFullAccess(EntityType::reminder, [&](bool g, std::exception_ptr e) {
    ++calls;
    granted = g;
    error = e;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(granted, c.granted);
  EXPECT_EQ(error != nullptr, c.error);
  EXPECT_EQ(reopen().authorizationStatus(EntityType::reminder), c.statusAfter);
  EXPECT_EQ(store->authorizationStatus(EntityType::event), auth::notDetermined);
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const StoreError& e) {
      EXPECT_NE(std::string(e.what()).find("relay-store access reminders grant"), std::string::npos)
          << e.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AccessTest,
    ::testing::Values(
        AccessCase{"Allow", ConsentAnswer::allow, true, false, auth::fullAccess},
        AccessCase{"Deny", ConsentAnswer::deny, false, false, auth::denied},
        AccessCase{"Dismissed", ConsentAnswer::dismissed, false, false, auth::notDetermined},
        AccessCase{"Unavailable", ConsentAnswer::unavailable, false, true, auth::notDetermined}),
    caseName<AccessCase>);

TEST_F(StoreTest, ExistingDecisionsAnswerWithoutAsking) {
  struct Case {
    AuthStatus recorded;
    bool granted;
  };
  for (Case c : {Case{auth::fullAccess, true}, Case{auth::denied, false},
                 Case{auth::restricted, false}, Case{auth::writeOnly, false}}) {
    SCOPED_TRACE(c.recorded);
    store->setAuthorizationStatus(EntityType::event, c.recorded);
    consent = ConsentAnswer::allow;  // would change the status if asked
    bool granted = !c.granted;
    store->requestFullAccess(EntityType::event, [&](bool g, std::exception_ptr) { granted = g; });
    EXPECT_EQ(granted, c.granted);
    EXPECT_EQ(store->authorizationStatus(EntityType::event), c.recorded);
  }
  store->setAuthorizationStatus(EntityType::event, 7);
  EXPECT_EQ(store->authorizationStatus(EntityType::event), 7);
  store->setAuthorizationStatus(EntityType::event, std::nullopt);
  EXPECT_EQ(store->authorizationStatus(EntityType::event), auth::notDetermined);
}

TEST_F(StoreTest, TwoProcessesSavingAtOnceBothSucceed) {
  constexpr int kEach = 15;
  auto saveMany = [&](int offset) {
    CalendarStore own(path);
    for (int i = 0; i < kEach; ++i) {
      Event event = own.newEvent();
      event.calendarId = own.defaultCalendar(EntityType::event)->id;
      event.startDate = local(2025, 5, 1 + offset, i);
      event.endDate = local(2025, 5, 1 + offset, i, 30);
      own.saveEvent(event, Span::thisEvent);
    }
  };
  store.reset();
  { CalendarStore create(path); }
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      saveMany(1);
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  EXPECT_NO_THROW(saveMany(0));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  store = std::make_unique<CalendarStore>(path);
  EXPECT_EQ(listAll(local(2025, 5, 1), local(2025, 5, 3)).size(), 2u * kEach);
}

// Bridges end without closing the store, so SQLite never checkpoints at a
// last close: left alone, the WAL would grow with every write and each start
// would read all of it again.
TEST_F(StoreTest, WalStaysSmallAcrossCommitsAndWaitsForNoReader) {
  const std::filesystem::path wal = path.string() + "-wal";
  const auto walFrames = [&] { return std::filesystem::file_size(wal) / (4096 + 24); };
  const auto saveOne = [&](int n) {
    store->saveEvent(
        makeEvent(local(2025, 5, 1 + n / 24, n % 24), local(2025, 5, 1 + n / 24, n % 24, 30)),
        Span::thisEvent);
  };
  for (int n = 0; n < 40; ++n) {
    saveOne(n);
    ASSERT_LT(walFrames(), 96u) << "after commit " << n;
  }

  // A reader in the middle of a transaction keeps the WAL from being emptied;
  // the commits still succeed (without waiting out the lock timeout), and the
  // first one after the reader has gone empties it.
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr),
      SQLITE_OK);
  for (int n = 40; n < 70; ++n) saveOne(n);
  EXPECT_GE(walFrames(), 64u);
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  saveOne(70);
  EXPECT_EQ(std::filesystem::file_size(wal), 0u);

  EXPECT_EQ(reopen().events(local(2025, 5, 1), local(2025, 5, 5), {}).size(), 71u);
}

}  // namespace
}  // namespace relay::testing
