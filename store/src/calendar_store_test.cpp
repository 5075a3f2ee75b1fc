#include "relay/calendar_store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "store_test_fixture.hpp"

namespace relay::testing {
namespace {

std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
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
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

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
};

class ForeignFileTest : public StoreTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignFileTest, IsNeverWrittenAndEveryOperationFails) {
  store.reset();
  std::filesystem::remove_all(path.parent_path());
  GetParam().make(path);
  const std::string before = readBytes(path);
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
    }
  }
  EXPECT_EQ(readBytes(path), before);
  EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ForeignFileTest,
    ::testing::Values(
        ForeignCase{"RandomBytes",
                    [](const std::filesystem::path& p) {
                      writeBytes(p, std::string("\x01\x02not a database at all\xff", 25) +
                                        std::string(4000, 'x'));
                    }},
        ForeignCase{"AnotherSqliteDatabase",
                    [](const std::filesystem::path& p) {
                      std::filesystem::create_directories(p.parent_path());
                      runSql(p, "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('keep');");
                    }},
        ForeignCase{"TruncatedStore",
                    [](const std::filesystem::path& p) {
                      { CalendarStore real(p); }
                      writeBytes(p, readBytes(p).substr(0, 60));
                    }},
        ForeignCase{"NewerSchema",
                    [](const std::filesystem::path& p) {
                      { CalendarStore real(p); }
                      runSql(p, "PRAGMA journal_mode=DELETE; PRAGMA user_version = 99;");
                    }}),
    caseName<ForeignCase>);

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
