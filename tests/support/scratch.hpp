// Throw-away folders for tests: a fresh directory under the system's
// temporary folder, and an isolated home for the programs run end to end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace relay::testing {

// A new, empty directory, removed with everything in it when the object goes.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view prefix = "relay-test");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `bytes` to `relative` below the directory, creating folders, and
  // answers the file's full path.
  std::filesystem::path writeFile(const std::filesystem::path& relative,
                                  std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

// The whole content of a file; throws std::system_error when it cannot be read.
std::string readFileBytes(const std::filesystem::path& path);

// A home of its own for programs under test: HOME, XDG_DATA_HOME and
// XDG_CACHE_HOME inside one scratch directory, so that no test sees another's
// store or the user's.
class ScratchHome {
 public:
  ScratchHome();

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path home() const { return root() / "home"; }
  std::filesystem::path dataHome() const { return root() / "data"; }
  std::filesystem::path cacheHome() const { return root() / "cache"; }

  // The complete environment of a child: the three folders, TZ=`timeZone`,
  // LANG=C.UTF-8, a plain PATH, and nothing else (no DISPLAY or
  // WAYLAND_DISPLAY, so nobody can be shown a dialog) but the sanitizers'
  // options when the tests themselves run with them.
  std::vector<std::string> environment(const std::string& timeZone) const;

 private:
  ScratchDir dir_;
};

}  // namespace relay::testing
