// Running a built program as a child process, the way the host application
// does: given arguments and environment, nothing on standard input, no
// controlling terminal, standard output and standard error captured. The
// drills also kill a child at a moment of their choosing, limit the size of
// the files it may write (a full disk) or run it as another user (a folder
// that root could write anyway). The consent tests give a child a
// pseudo-terminal of its own, as a person at a terminal would start it.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace relay::testing {

struct ProcessSpec {
  std::filesystem::path program;
  std::vector<std::string> arguments;    // after argument 0, which is `program`
  std::vector<std::string> environment;  // "NAME=value"; the child's whole environment
  // For runProcess: after this the child's process group is killed and
  // `timedOut` is set.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  // RLIMIT_FSIZE in bytes. SIGXFSZ keeps its default action (the end of the
  // process), as it has when the host starts the program: a program that
  // ignores it sees a write past the limit fail with EFBIG, the way a write
  // to a full disk fails with ENOSPC.
  std::optional<rlim_t> fileSizeLimit{};
  // Run as this user and group (the test must be root to ask for it).
  std::optional<uid_t> user{};
  std::optional<gid_t> group{};
  // With a new pseudo-terminal as the controlling terminal of the child's
  // session (standard streams stay as they are), read and typed on through
  // the Child.
  bool withTerminal = false;
};

struct ProcessResult {
  std::string out;      // every byte written to standard output
  std::string err;      // every byte written to standard error
  int exitStatus = -1;  // -1 unless the child exited normally
  int signal = 0;       // the signal that ended the child, 0 when it exited
  bool timedOut = false;
};

// A started child in a session of its own (setsid: no controlling terminal,
// a process group of its own), standard input from /dev/null, standard output
// and error on pipes. The destructor kills and reaps a child that was not
// waited for.
class Child {
 public:
  explicit Child(const ProcessSpec& spec);  // throws std::system_error
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // Sends `signal` to the child's whole process group.
  void kill(int signal) const;
  // Sends `signal` to the child alone: what it started lives on, unless it
  // sees to that itself.
  void killChildOnly(int signal) const;

  // Everything the child wrote to its terminal so far (withTerminal).
  const std::string& terminalText() const { return terminalText_; }
  // Reads the terminal until `text` has appeared; false at the limit.
  bool waitForTerminalText(std::string_view text,
                           std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Types on the terminal, as a person at its keyboard would.
  void typeOnTerminal(std::string_view keys);

  // Collects everything the child writes and its end. After `timeout` the
  // group is killed and `timedOut` set. Call once.
  ProcessResult wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  int terminal_ = -1;  // the pseudo-terminal's master side
  // Its other side, held open here as well: the master then never reports a
  // hang-up, before the child opened it or after the child ended.
  int terminalSlave_ = -1;
  std::string terminalText_;
  bool reaped_ = false;

  void drainTerminal();
};

// Starts the program, waits for it (or `spec.timeout`) and collects what it
// wrote. Throws std::system_error when it cannot be started.
ProcessResult runProcess(const ProcessSpec& spec);

}  // namespace relay::testing
