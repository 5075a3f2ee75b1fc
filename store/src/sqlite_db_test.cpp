#include "sqlite_db.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace relay::sql {
namespace {

class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/relay-sql-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    db = std::make_unique<Database>(folder / "test.sqlite3",
                                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db->execute(
        "PRAGMA journal_mode = WAL; CREATE TABLE t(x INTEGER); PRAGMA wal_checkpoint(TRUNCATE)");
    db->setBeforeCommit([this](Database&, bool walWasEmpty) { commits.push_back(walWasEmpty); });
  }
  void TearDown() override {
    db.reset();
    std::filesystem::remove_all(folder);
  }

  void insert(int64_t x) { db->prepare("INSERT INTO t(x) VALUES(?1)").bind(1, x).run(); }
  std::vector<int64_t> rows() {
    std::vector<int64_t> out;
    auto& all = db->prepare("SELECT x FROM t ORDER BY x");
    while (all.step()) out.push_back(all.integer(0));
    return out;
  }
  bool inTransaction() const { return sqlite3_get_autocommit(db->handle()) == 0; }

  std::filesystem::path folder;
  std::unique_ptr<Database> db;
  std::vector<bool> commits;  // walWasEmpty of each call of the commit hook
};

struct NestingCase {
  const char* name;
  bool innerCommits;
  bool outerCommits;
  std::vector<int64_t> rowsAfter;
};

class NestingTest : public TransactionTest, public ::testing::WithParamInterface<NestingCase> {};

// A save that opens its own transaction inside a caller's: its changes last
// only with the caller's, its rollback undoes only its own, and the commit
// hook runs once, at the outermost commit.
TEST_P(NestingTest, InnerTransactionIsASavepointOfTheOuterOne) {
  const NestingCase& c = GetParam();
  {
    Transaction outer(*db);
    insert(1);
    {
      Transaction inner(*db);
      EXPECT_TRUE(inTransaction());
      insert(2);
      if (c.innerCommits) inner.commit();
    }
    EXPECT_TRUE(inTransaction());
    insert(3);
    if (c.outerCommits) outer.commit();
  }
  EXPECT_FALSE(inTransaction());
  EXPECT_EQ(rows(), c.rowsAfter);
  EXPECT_EQ(commits.size(), c.outerCommits ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, NestingTest,
                         ::testing::Values(NestingCase{"BothCommit", true, true, {1, 2, 3}},
                                           NestingCase{"InnerRolledBack", false, true, {1, 3}},
                                           NestingCase{"OuterRolledBack", true, false, {}},
                                           NestingCase{"NeitherCommits", false, false, {}}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A transaction begun after another committed, while that object still
// exists, is an outermost one of its own; the hook learns whether each found
// the WAL empty.
TEST_F(TransactionTest, TransactionAfterACommitIsOutermostAgain) {
  Transaction first(*db);
  insert(1);
  first.commit();
  EXPECT_FALSE(inTransaction());
  Transaction second(*db);
  insert(2);
  second.commit();
  EXPECT_FALSE(inTransaction());
  EXPECT_EQ(commits, (std::vector<bool>{true, false}));
  EXPECT_EQ(rows(), (std::vector<int64_t>{1, 2}));
}

}  // namespace
}  // namespace relay::sql
