// Running a built program the way the drills need beyond runProcess: killed
// at a moment of the test's choosing, under a file-size limit (a full disk),
// or as another user (a folder that root could write anyway).
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "process.hpp"

namespace relay::testing {

struct ChildSpec {
  std::filesystem::path program;
  std::vector<std::string> arguments;    // after argument 0, which is `program`
  std::vector<std::string> environment;  // the child's whole environment
  // RLIMIT_FSIZE in bytes; SIGXFSZ is ignored, so a write past it fails with
  // EFBIG the way a write to a full disk fails with ENOSPC.
  std::optional<rlim_t> fileSizeLimit;
  // Run as this user and group (the test must be root to ask for it).
  std::optional<uid_t> user;
  std::optional<gid_t> group;
};

// A started child in a session of its own, standard input from /dev/null,
// standard output and error on pipes. The destructor kills and reaps a child
// that was not waited for.
class Child {
 public:
  explicit Child(const ChildSpec& spec);  // throws std::system_error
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

// Runs the child to its end (or `timeout`).
ProcessResult runChild(const ChildSpec& spec,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace relay::testing
