/*
 * Tests runOnce against /bin/sh scripts, then the streaming substring search and the run summary.
 * The runOnce tests cover output, exit codes, death by a signal, output larger than a pipe, empty
 * input and programs that cannot start. The run helper gathers the streamed pieces into a string
 * so that they can be compared with outputBytes.
 */
#include "relay/bench/measure.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

namespace relay::bench {
namespace {

using std::chrono::milliseconds;

// Runs `command` and gathers its output.
std::pair<RunResult, std::string> run(const std::vector<std::string>& command) {
  std::string output;
  RunResult result = runOnce(command, [&](std::string_view piece) { output.append(piece); });
  return {result, output};
}

TEST(RunOnce, ReportsOutputAndHowTheChildEnded) {
  struct Case {
    const char* script;
    const char* output;
    int status;
  };
  // The cases are a clean exit, output cut short by exit 3, text written only to standard error,
  // and a shell that kills itself with signal 9, reported as 128 + 9 = 137.
  const Case cases[] = {
      {"printf 'hello\\n'", "hello\n", 0},
      {"printf partial; exit 3", "partial", 3},
      {"echo gone >&2; exit 0", "", 0},  // standard error is not captured
      {"kill -9 $$", "", 128 + 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const auto [result, output] = run({"/bin/sh", "-c", c.script});
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(result.outputBytes, output.size());
    EXPECT_EQ(result.exitStatus, c.status);
    // A positive peak RSS shows that the usage figures were filled in by the wait.
    EXPECT_GT(result.peakRssKiB, 0);
  }
}

TEST(RunOnce, ReadsOutputLargerThanAPipeBuffer) {
  // One MiB is far more than a Linux pipe holds by default, so the child can only finish if the
  // parent reads while it runs.
  const auto [result, output] = run({"/bin/sh", "-c", "head -c 1048576 /dev/zero"});
  EXPECT_EQ(output, std::string(1048576, '\0'));
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(RunOnce, GivesTheChildAnEmptyStandardInput) {
  // cat copies its standard input. Because that is /dev/null, it exits at once with no output
  // instead of waiting.
  const auto [result, output] = run({"/bin/sh", "-c", "cat"});
  EXPECT_EQ(output, "");
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(RunOnce, ThrowsWhenTheProgramCannotStart) {
  // A program that cannot be found throws system_error. An empty command throws invalid_argument
  // before any spawn.
  EXPECT_THROW(runOnce({"/nonexistent/relay-bench-no-such-program"}, {}), std::system_error);
  EXPECT_THROW(runOnce({}, {}), std::invalid_argument);
}

TEST(SubstringWatch, FindsTheNeedleAcrossPieces) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    bool found;
  };
  // The piecewise cases check matches spanning borders, down to one character a piece. "parts far
  // apart" puts 100 spaces between the halves, more than the watch keeps, so no match forms.
  const Case cases[] = {
      {"in one piece", {R"({"ok":true})"}, true},
      {"split inside", {R"({"o)", R"(k":t)", "rue}"}, true},
      {"one character a piece", {"\"", "o", "k", "\"", ":", "t", "r", "u", "e"}, true},
      {"false answer", {R"({"ok":false,"error":"x"})"}, false},
      {"parts far apart", {R"("ok":)", std::string(100, ' '), "true"}, false},
      {"nothing", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SubstringWatch watch(R"("ok":true)");
    for (const auto& piece : c.pieces) watch.feed(piece);
    EXPECT_EQ(watch.found(), c.found);
  }
}

// A run with the given wall time and RSS; its exit status and output size are zero.
RunResult sample(int ms, long rss) { return {milliseconds{ms}, rss, 0, 0}; }

TEST(Summarize, TakesMedianMaximumAndPeak) {
  struct Case {
    const char* name;
    std::vector<RunResult> runs;
    Summary expected;
  };
  // In the even case the sorted times are 1, 3, 4, 10, so the median is (3 + 4) / 2 = 3.5 and the
  // peak is the largest RSS, 50.
  const Case cases[] = {
      {"one run", {sample(4, 100)}, {1, 4, 4, 100}},
      {"odd count, unsorted", {sample(9, 100), sample(2, 300), sample(5, 200)}, {3, 5, 9, 300}},
      {"even count averages the middle two",
       {sample(1, 10), sample(10, 10), sample(3, 10), sample(4, 50)},
       {4, 3.5, 10, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(summarize(c.runs), c.expected);
  }
  // An empty span throws instead of producing a zero summary.
  EXPECT_THROW(summarize({}), std::invalid_argument);
}

}  // namespace
}  // namespace relay::bench
