#include "relay/signin/private_storage.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace relay::signin {
namespace {

// A file opened only as a place (O_PATH: no read or write access needed, so
// the user's own files open whatever their mode), closed when it goes out of
// scope. With O_NOFOLLOW a symbolic link opens as itself, never its target.
class PlaceDescriptor {
 public:
  explicit PlaceDescriptor(const std::string& path)
      : fd_(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)) {}
  ~PlaceDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  PlaceDescriptor(const PlaceDescriptor&) = delete;
  PlaceDescriptor& operator=(const PlaceDescriptor&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  bool stat(struct stat& info) const { return ::fstat(fd_, &info) == 0; }

  // Sets exactly `mode` (set-id and sticky bits dropped) unless it is so
  // already. Through the descriptor's own link in /proc, as fchmod refuses
  // O_PATH descriptors: what was checked is what changes.
  bool setMode(const struct stat& info, mode_t mode) const {
    if ((info.st_mode & 07777) == mode) return true;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    return ::chmod(self.c_str(), mode) == 0;
  }

 private:
  int fd_;
};

}  // namespace

bool makePrivateFolder(const std::string& path) {
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) return false;
  const PlaceDescriptor folder(path);
  struct stat info {};
  if (!folder.isOpen() || !folder.stat(info)) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  return folder.setMode(info, 0700);
}

bool makeOwnFilePrivate(const std::string& path) {
  const PlaceDescriptor file(path);
  struct stat info {};
  if (!file.isOpen()) return errno == ENOENT;
  if (!file.stat(info)) return false;
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return true;
  return file.setMode(info, 0600);
}

}  // namespace relay::signin
