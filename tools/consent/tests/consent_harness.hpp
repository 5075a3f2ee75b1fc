// Running programs for the consent tests as a person would meet them: under a
// pseudo-terminal of their own, on a private X server, with a scratch home.
// Every wait has a limit, and every process started here is killed and reaped
// when its owner goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace relay::testing {

using namespace std::chrono_literals;

// A fresh directory under the system's temporary folder, removed with its
// contents on destruction.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct ChildSetup {
  std::vector<std::string> arguments;    // the program first
  std::vector<std::string> environment;  // the whole environment, "NAME=value"
  // In a session of its own with a new pseudo-terminal as its controlling
  // terminal; otherwise in a session of its own without any terminal.
  bool withTerminal = false;
};

struct Finished {
  int exitStatus = -1;  // -1 when ended by a signal
  std::string out;      // all of standard output
  std::string err;      // all of standard error
};

// A child process with standard input from /dev/null and standard output and
// error on pipes.
class Child {
 public:
  explicit Child(const ChildSetup& setup);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Everything the child wrote to its terminal so far.
  const std::string& terminalText() const { return terminalText_; }
  // Reads the terminal until `text` has appeared; false at the limit.
  bool waitForTerminalText(std::string_view text, std::chrono::milliseconds limit = 20s);
  void typeOnTerminal(std::string_view keys);
  // Collects the output until the child ends; absent (and the child killed)
  // when it does not end within the limit.
  std::optional<Finished> finish(std::chrono::milliseconds limit = 30s);
  void kill();

 private:
  void drainTerminal();
  pid_t pid_ = -1;
  int terminal_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string terminalText_;
};

// Runs a program to its end (within the limit).
std::optional<Finished> runProgram(const ChildSetup& setup, std::chrono::milliseconds limit = 30s);

// A private X server (Xvfb) on a display number it chose itself.
class VirtualDisplay {
 public:
  VirtualDisplay();  // throws when the server does not start
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const std::string& name() const { return name_; }  // ":N"

  // The id of the visible window titled exactly `title`, once it is mapped.
  std::optional<std::string> waitForWindow(std::string_view title,
                                           std::chrono::milliseconds limit = 60s) const;
  // True once no visible window has that title.
  bool waitForNoWindow(std::string_view title, std::chrono::milliseconds limit = 20s) const;
  // Gives the window the keyboard focus and types the keys (xdotool key
  // names), as a person at the keyboard would.
  void typeKeys(const std::string& window, const std::vector<std::string>& keys) const;
  // Asks the window to close the way a window manager does (WM_DELETE_WINDOW).
  void requestClose(const std::string& window) const;

 private:
  std::optional<Finished> runXdotool(std::vector<std::string> arguments) const;
  pid_t pid_ = -1;
  std::string name_;
};

// An environment for the programs under test: PATH, TZ, LANG, and HOME and
// the XDG folders inside `home`; no display unless one is added.
std::vector<std::string> isolatedEnvironment(const std::filesystem::path& home);

}  // namespace relay::testing
