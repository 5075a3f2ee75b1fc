// Running a built program as a child process, the way the host application
// does: given arguments and environment, nothing on standard input, no
// controlling terminal, standard output and standard error captured.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace relay::testing {

struct ProcessSpec {
  std::filesystem::path program;
  std::vector<std::string> arguments;    // after argument 0, which is `program`
  std::vector<std::string> environment;  // "NAME=value"; the child's whole environment
  // After this the child's process group is killed and `timedOut` is set.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

struct ProcessResult {
  std::string out;      // every byte written to standard output
  std::string err;      // every byte written to standard error
  int exitStatus = -1;  // -1 unless the child exited normally
  int signal = 0;       // the signal that ended the child, 0 when it exited
  bool timedOut = false;
};

// Starts the program in a session of its own (setsid: no controlling
// terminal) with standard input from /dev/null, waits for it and collects
// what it wrote. Throws std::system_error when it cannot be started.
ProcessResult runProcess(const ProcessSpec& spec);

}  // namespace relay::testing
