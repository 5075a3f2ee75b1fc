/*
 * Checks the process runner and the scratch folder against a plain shell. runShell wraps a script
 * in /bin/sh -c with the given environment and timeout, and each test reads back the captured
 * streams, the exit status or signal, and the timeout flag. The last test checks that a ScratchDir
 * takes its files with it when it goes.
 */
#include "process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include "scratch.hpp"

namespace relay::testing {
namespace {

// The braced spec fills ProcessSpec in declaration order (program, arguments, environment,
// timeout); the file size limit, user, group and terminal keep their defaults.
ProcessResult runShell(const std::string& script, std::vector<std::string> environment = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  return runProcess({"/bin/sh", {"-c", script}, std::move(environment), timeout});
}

TEST(RunProcessTest, CapturesBothStreamsAndTheExitStatus) {
  const auto result = runShell("printf 'out\\n'; printf err >&2; exit 3");
  EXPECT_EQ(result.out, "out\n");
  EXPECT_EQ(result.err, "err");
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_EQ(result.signal, 0);
  EXPECT_FALSE(result.timedOut);
}

TEST(RunProcessTest, ChildGetsOnlyTheGivenEnvironmentNoInputAndNoTerminal) {
  // Without a controlling terminal the subshell's exec fails, so "terminal" is never printed. cat
  // reads /dev/null and ends at once rather than waiting. DISPLAY, not given, shows as unset.
  const auto result = runShell(
      "if (exec 3</dev/tty) 2>/dev/null; then echo terminal; fi; cat; "
      "echo \"$TZ|$HOME|${DISPLAY-unset}\"",
      {"TZ=America/New_York", "HOME=/nowhere"});
  EXPECT_EQ(result.out, "America/New_York|/nowhere|unset\n");
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(RunProcessTest, TimeoutKillsTheWholeGroup) {
  // The background sleep holds the pipes open too; only a group kill ends it.
  const auto result = runShell("sleep 60 & sleep 60", {}, std::chrono::milliseconds(200));
  EXPECT_TRUE(result.timedOut);
  // The whole group is killed with SIGKILL, so the shell never exits normally and reports no exit
  // status.
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_EQ(result.exitStatus, -1);
}

TEST(RunProcessTest, MissingProgramThrows) {
  // Starting fails before any waiting, so the default 60-second timeout never comes into play.
  EXPECT_THROW(runProcess({"/nonexistent/program", {}, {}}), std::system_error);
}

TEST(ScratchDirTest, RemovesEverythingWhenItGoes) {
  std::filesystem::path root;
  {
    const ScratchDir dir;
    root = dir.path();
    const auto file = dir.writeFile("a/b/c.txt", "bytes");
    EXPECT_EQ(readFileBytes(file), "bytes");
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
}  // namespace relay::testing
