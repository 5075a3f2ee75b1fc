// What the consent tests add to tests/support: a private X server to show
// the dialog on, driven by xdotool, and the environment of the programs run.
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

#include "process.hpp"

namespace relay::testing {

using namespace std::chrono_literals;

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
  ProcessResult runXdotool(std::vector<std::string> arguments) const;
  pid_t pid_ = -1;
  std::string name_;
};

// An environment for the programs under test: PATH, TZ, LANG, and HOME and
// the XDG folders inside `home`; no display unless one is added.
std::vector<std::string> isolatedEnvironment(const std::filesystem::path& home);

}  // namespace relay::testing
