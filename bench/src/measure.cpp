/*
 * Runs a command as a child through posix_spawnp, streams its standard output through a pipe into
 * a sink, then reaps it with wait4 to get the wall time, exit status and peak RSS. Pipe and
 * FileActions own the descriptors and spawn actions for one run and release them on every exit
 * path, including throws. SubstringWatch and summarize work on results afterwards. The first scans
 * streamed output for a text, and the second reduces several runs to a median, a maximum and a
 * peak.
 */
#include "relay/bench/measure.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

// Passed to posix_spawnp so that the child inherits this process's environment.
extern char** environ;

namespace relay::bench {
namespace {

[[noreturn]] void throwErrno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// Holds the spawn file actions so they are destroyed even when spawning throws.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    // O_CLOEXEC keeps both original ends out of the exec'd child. The spawn's dup2 onto descriptor
    // 1 gives a copy without that flag, so the child keeps only its standard output open on the
    // pipe.
    if (pipe2(ends, O_CLOEXEC) != 0) throwErrno(errno, "pipe");
    read = ends[0];
    write = ends[1];
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// Reads until end of file, which comes only once every write end is closed. EINTR retries and
// other errors throw. Pieces go to the sink and are never kept, so this process stays small.
std::size_t readAll(int fd, const OutputSink& sink) {
  std::size_t total = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      total += static_cast<std::size_t>(got);
      if (sink) sink(std::string_view{buffer, static_cast<std::size_t>(got)});
    } else if (got == 0) {
      return total;
    } else if (errno != EINTR) {
      throwErrno(errno, "read from child");
    }
  }
}

// Turns a wait status into one number: the exit code, 128 + the signal for a killed child (SIGKILL
// gives 137), or -1 for anything else.
int statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

}  // namespace

RunResult runOnce(const std::vector<std::string>& command, const OutputSink& sink) {
  // command[0] is both the program searched in PATH and the child's first argument.
  if (command.empty()) throw std::invalid_argument("no command to run");
  std::vector<char*> argv;
  // The const_cast is needed because posix_spawnp takes char* const[]. The array must end with
  // nullptr.
  for (const auto& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  Pipe out;
  FileActions actions;
  // The child reads /dev/null as standard input, so it sees end of file at once. Its standard
  // error also goes to /dev/null and is never captured.
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out.write, 1);
  posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);

  RunResult result;
  // The clock starts before the spawn, so wall time includes creating the process.
  const auto started = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (const int error = posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ);
      error != 0) {
    throwErrno(error, "cannot start " + command.front());
  }
  // The parent's copy of the write end must be closed first, or the read below would never see end
  // of file.
  out.closeWrite();
  // Output is drained before waiting, because a child writing more than the pipe holds would block
  // and never exit.
  result.outputBytes = readAll(out.read, sink);
  int waitStatus = 0;
  rusage usage{};
  // wait4 both reaps the child and fills in its resource usage; interrupted waits are retried.
  while (wait4(pid, &waitStatus, 0, &usage) < 0) {
    if (errno != EINTR) throwErrno(errno, "wait for " + command.front());
  }
  result.wall = std::chrono::steady_clock::now() - started;
  result.peakRssKiB = usage.ru_maxrss;
  result.exitStatus = statusOf(waitStatus);
  return result;
}

void SubstringWatch::feed(std::string_view piece) {
  // Once found, the result stays true. An empty needle counts as found on the first feed, but only
  // if feed is called at all.
  if (found_ || needle_.empty()) {
    found_ = true;
    return;
  }
  std::string window = tail_;
  window.append(piece);
  if (window.find(needle_) != std::string::npos) {
    found_ = true;
    return;
  }
  // Keeps at most needle length minus one octets, the longest tail that could still begin a match
  // completed by the next piece. For the 9-octet "ok":true needle, up to 8 octets are kept.
  const std::size_t keep = std::min(window.size(), needle_.size() - 1);
  tail_ = window.substr(window.size() - keep);
}

Summary summarize(std::span<const RunResult> runs) {
  if (runs.empty()) throw std::invalid_argument("no runs to summarize");
  std::vector<double> millis;
  Summary summary;
  summary.runs = static_cast<int>(runs.size());
  for (const auto& run : runs) {
    millis.push_back(std::chrono::duration<double, std::milli>(run.wall).count());
    summary.peakRssKiB = std::max(summary.peakRssKiB, run.peakRssKiB);
  }
  std::ranges::sort(millis);
  // For an odd count the middle index is the median (3 runs: index 1). For an even count, indices
  // middle - 1 and middle are averaged (4 runs: indices 1 and 2).
  const std::size_t middle = millis.size() / 2;
  summary.medianMs =
      millis.size() % 2 == 1 ? millis[middle] : (millis[middle - 1] + millis[middle]) / 2;
  summary.maxMs = millis.back();
  return summary;
}

}  // namespace relay::bench
