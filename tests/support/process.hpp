// Running a built program as a child process, the way the host application
// does: given arguments and environment, nothing on standard input, no
// controlling terminal, standard output and standard error captured. The
// drills also kill a child at a moment of their choosing, limit the size of
// the files it may write (a full disk) or run it as another user (a folder
// that root could write anyway).
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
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

  // Sends `signal` to the child's whole process group.
  void kill(int signal) const;

  // Collects everything the child writes and its end. After `timeout` the
  // group is killed and `timedOut` set. Call once.
  ProcessResult wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool reaped_ = false;
};

// Starts the program, waits for it (or `spec.timeout`) and collects what it
// wrote. Throws std::system_error when it cannot be started.
ProcessResult runProcess(const ProcessSpec& spec);

}  // namespace relay::testing
