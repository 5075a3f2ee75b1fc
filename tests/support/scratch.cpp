/*
 * Makes and removes throw-away folders, and builds the isolated environment that end-to-end tests
 * hand to children. ScratchDir creates a unique directory with mkdtemp and deletes the whole tree
 * when it goes; writeFile and readFileBytes move bytes in and out of it. ScratchHome holds one
 * ScratchDir and derives the home, data and cache folders below it, creating only home when it is
 * built.
 */
#include "scratch.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace relay::testing {

ScratchDir::ScratchDir(std::string_view prefix) {
  // mkdtemp rewrites the six trailing X characters in place, so the pattern must be a writable
  // string. For example, the prefix relay-test gives <temp>/relay-test-XXXXXX, which becomes a
  // unique name.
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;  // a destructor must not throw; a leftover folder is harmless
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchDir::writeFile(const std::filesystem::path& relative,
                                            std::string_view bytes) const {
  const auto file = path_ / relative;
  // Missing parents, such as a/b for a/b/c.txt, are made first; a folder that already exists is no
  // error.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Closing first flushes the buffer, so a write that fails only on flush still shows in the
  // stream state.
  if (!out) throw std::system_error(errno, std::generic_category(), "write " + file.string());
  return file;
}

std::string readFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::system_error(errno, std::generic_category(), "read " + path.string());
  // istreambuf_iterator copies raw bytes and skips no whitespace, so the content comes back byte
  // for byte.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only home is created here; the data and cache folders are left for the program under test to
// make.
ScratchHome::ScratchHome() : dir_("relay-e2e") { std::filesystem::create_directories(home()); }

std::vector<std::string> ScratchHome::environment(const std::string& timeZone) const {
  std::vector<std::string> environment{
      "HOME=" + home().string(),
      "XDG_DATA_HOME=" + dataHome().string(),
      "XDG_CACHE_HOME=" + cacheHome().string(),
      "TZ=" + timeZone,
      "LANG=C.UTF-8",
      "PATH=/usr/local/bin:/usr/bin:/bin",
  };
  // Each sanitizer option set in the test's own environment is copied over, so the child runs with
  // the same settings; unset ones are left out.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

}  // namespace relay::testing
