/*
 * Checks makePrivateFolder and makeOwnFilePrivate against paths prepared inside a fresh scratch
 * folder per test. Table-driven cases build what exists beforehand, call the function, then
 * compare its result and the permission bits at the path itself, read without following links.
 * Where a case makes a link, the link's target must keep its own mode (0755 for a folder, 0644 for
 * a file). Cases that hand a path to another user need root and are skipped otherwise.
 */
#include "relay/signin/private_storage.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace relay::signin {
namespace {

namespace fs = std::filesystem;

// Owner given by giveToOtherUser; the tests that use it run only as root, so it always differs
// from the effective user.
constexpr uid_t kOtherUser = 65534;

// A scratch folder per test, removed with everything in it.
class PrivateStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the trailing X's in place, so pattern holds the created path afterwards; if
    // creation fails the assertion ends the test before scratch_ is set.
    char pattern[] = "/tmp/signin-storage-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    scratch_ = pattern;
  }
  void TearDown() override { fs::remove_all(scratch_); }

  static void makeFolder(const fs::path& path, mode_t mode) {
    fs::create_directories(path);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }
  static void makeFile(const fs::path& path, mode_t mode) {
    fs::create_directories(path.parent_path());
    std::ofstream(path).close();
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }
  static void giveToOtherUser(const fs::path& path) {
    // lchown changes a link itself rather than its target; only root may give a path away, hence
    // the skips below.
    ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0);
  }

  // The permission bits at `path` (not following a link), absent when none.
  static std::optional<mode_t> modeOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    // Masked with 07777 like the code under test, so set-id and sticky bits show up: a folder made
    // 07777 must read 0700 afterwards.
    return info.st_mode & 07777;
  }

  fs::path scratch_;
};

struct Case {
  const char* name;
  std::function<void(const fs::path& path)> prepare;  // what is there before
  bool result;
  std::optional<mode_t> modeAfter;  // at the path itself
};

TEST_F(PrivateStorageTest, FoldersOfTheUserAreMadePrivateOthersRefused) {
  const fs::path target = scratch_ / "target";
  // The parent "relay" is absent at the start of each case, so the first case shows missing
  // parents are made too. A file is refused and left 0644; the link opens as itself, is not a
  // folder and is refused, its own bits reading 0777.
  const Case cases[] = {
      {"absentWithItsParent", [](const fs::path&) {}, true, 0700},
      {"openToAll", [](const fs::path& p) { makeFolder(p, 0777); }, true, 0700},
      {"readableByGroup", [](const fs::path& p) { makeFolder(p, 0750); }, true, 0700},
      {"setIdAndSticky", [](const fs::path& p) { makeFolder(p, 07777); }, true, 0700},
      {"noAccessEvenForItsOwner", [](const fs::path& p) { makeFolder(p, 0); }, true, 0700},
      {"alreadyPrivate", [](const fs::path& p) { makeFolder(p, 0700); }, true, 0700},
      {"aFile", [](const fs::path& p) { makeFile(p, 0644); }, false, 0644},
      {"aLinkToAFolderOfTheUser",
       [&target](const fs::path& p) {
         // The target lies outside "relay", so clearing "relay" between cases removes only the
         // link, and the target is cleared on its own.
         makeFolder(target, 0755);
         fs::create_directories(p.parent_path());
         fs::create_directory_symlink(target, p);
       },
       false, 0777},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both removals make each case start from nothing, so a folder left at mode 0 or the link from
    // an earlier case cannot leak into the next.
    fs::remove_all(scratch_ / "relay");
    fs::remove_all(target);
    const fs::path path = scratch_ / "relay" / "web";
    c.prepare(path);
    EXPECT_EQ(makePrivateFolder(path.string()), c.result);
    EXPECT_EQ(modeOf(path), c.modeAfter);
    // Only the link case makes the target; this proves the mode change went to the link, not
    // through it.
    if (fs::exists(target)) {
      EXPECT_EQ(modeOf(target), 0755u) << "a link's target is left alone";
    }
  }
}

TEST_F(PrivateStorageTest, FoldersOfAnotherUserAreRefusedUnchanged) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  // 0700 is already private and is still refused, so ownership is checked before the mode is.
  for (const mode_t mode : {0700u, 0755u, 0777u}) {
    SCOPED_TRACE(mode);
    const fs::path path = scratch_ / ("web" + std::to_string(mode));
    makeFolder(path, mode);
    giveToOtherUser(path);
    EXPECT_FALSE(makePrivateFolder(path.string()));
    EXPECT_EQ(modeOf(path), mode);
  }
}

TEST_F(PrivateStorageTest, FilesOfTheUserAreMadePrivate) {
  const fs::path target = scratch_ / "target.sqlite";
  // An absent file counts as success and nothing is created (nullopt); a folder or link at the
  // path also succeeds but is left unchanged.
  const Case cases[] = {
      {"absent", [](const fs::path&) {}, true, std::nullopt},
      {"readableByAll", [](const fs::path& p) { makeFile(p, 0644); }, true, 0600},
      {"writableByGroup", [](const fs::path& p) { makeFile(p, 0660); }, true, 0600},
      {"noAccessEvenForItsOwner", [](const fs::path& p) { makeFile(p, 0); }, true, 0600},
      {"alreadyPrivate", [](const fs::path& p) { makeFile(p, 0600); }, true, 0600},
      {"aFolder", [](const fs::path& p) { makeFolder(p, 0755); }, true, 0755},
      {"aLinkToAFileOfTheUser",
       [&target](const fs::path& p) {
         makeFile(target, 0644);
         // No parent needs creating here since the link sits directly in scratch_.
         fs::create_symlink(target, p);
       },
       true, 0777},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = scratch_ / "cookies.sqlite";
    fs::remove_all(path);
    fs::remove_all(target);
    c.prepare(path);
    EXPECT_EQ(makeOwnFilePrivate(path.string()), c.result);
    EXPECT_EQ(modeOf(path), c.modeAfter);
    if (fs::exists(target)) {
      EXPECT_EQ(modeOf(target), 0644u) << "a link's target is left alone";
    }
  }
}

TEST_F(PrivateStorageTest, FilesOfAnotherUserAreLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const fs::path path = scratch_ / "cookies.sqlite";
  makeFile(path, 0644);
  giveToOtherUser(path);
  // True although nothing changed: another user's file is skipped, not treated as an error.
  EXPECT_TRUE(makeOwnFilePrivate(path.string()));
  EXPECT_EQ(modeOf(path), 0644u);
}

}  // namespace
}  // namespace relay::signin
