#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace relay::testing {
namespace {

using Clock = std::chrono::steady_clock;

// After a timeout kill, how long to keep collecting output from processes
// that may have escaped the group before giving up on the pipes.
constexpr std::chrono::seconds kDrainAfterKill{5};

class FileDescriptor {
 public:
  FileDescriptor() = default;
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  FileDescriptor read, write;
};

void makePipe(Pipe& pipe) {
  std::array<int, 2> fds{};
  // Close-on-exec, so that a child inherits only the ends dup2'd onto 1 and 2.
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  pipe.read.reset(fds[0]);
  pipe.write.reset(fds[1]);
}

void check(int error, const char* what) {
  if (error != 0) throw std::system_error(error, std::generic_category(), what);
}

// Owners of posix_spawn's two attribute objects.
struct SpawnActions {
  posix_spawn_file_actions_t value{};
  SpawnActions() { check(posix_spawn_file_actions_init(&value), "posix_spawn_file_actions_init"); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&value); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

struct SpawnAttributes {
  posix_spawnattr_t value{};
  SpawnAttributes() { check(posix_spawnattr_init(&value), "posix_spawnattr_init"); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

pid_t spawnChild(const ProcessSpec& spec, const Pipe& out, const Pipe& err) {
  SpawnActions actions;
  check(posix_spawn_file_actions_addopen(&actions.value, 0, "/dev/null", O_RDONLY, 0), "addopen");
  check(posix_spawn_file_actions_adddup2(&actions.value, out.write.get(), 1), "adddup2");
  check(posix_spawn_file_actions_adddup2(&actions.value, err.write.get(), 2), "adddup2");

  // A new session: no controlling terminal, and a process group of its own
  // that a timeout can kill whole. Signals start from their defaults, so a
  // test runner that ignores SIGPIPE does not pass that on.
  SpawnAttributes attributes;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  check(posix_spawnattr_setsigmask(&attributes.value, &none), "setsigmask");
  check(posix_spawnattr_setsigdefault(&attributes.value, &all), "setsigdefault");
  check(posix_spawnattr_setflags(
            &attributes.value, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
        "setflags");

  std::vector<std::string> argumentTexts{spec.program.string()};
  argumentTexts.insert(argumentTexts.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<std::string> environmentTexts = spec.environment;
  const auto argv = pointersTo(argumentTexts);
  const auto envp = pointersTo(environmentTexts);
  pid_t pid = -1;
  check(posix_spawn(&pid, spec.program.c_str(), &actions.value, &attributes.value, argv.data(),
                    envp.data()),
        ("posix_spawn " + spec.program.string()).c_str());
  return pid;
}

// Reads both pipes until both reach end of file or `deadline` passes;
// answers false on the deadline.
bool collect(Pipe& out, Pipe& err, ProcessResult& result, Clock::time_point deadline) {
  std::array<pollfd, 2> polls{pollfd{out.read.get(), POLLIN, 0}, pollfd{err.read.get(), POLLIN, 0}};
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  std::array<Pipe*, 2> pipes{&out, &err};
  while (polls[0].fd >= 0 || polls[1].fd >= 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    const int ready = ::poll(polls.data(), polls.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw std::system_error(errno, std::generic_category(), "poll");
    for (std::size_t i = 0; i < polls.size(); ++i) {
      if (polls[i].fd < 0 || polls[i].revents == 0) continue;
      std::array<char, 4096> buffer{};
      const ssize_t n = ::read(polls[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        pipes[i]->read.reset();
        polls[i].fd = -1;
      }
    }
  }
  return true;
}

void waitForChild(pid_t pid, ProcessResult& result) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

}  // namespace

ProcessResult runProcess(const ProcessSpec& spec) {
  Pipe out, err;
  makePipe(out);
  makePipe(err);
  const pid_t pid = spawnChild(spec, out, err);
  out.write.reset();
  err.write.reset();

  ProcessResult result;
  if (!collect(out, err, result, Clock::now() + spec.timeout)) {
    result.timedOut = true;
    ::kill(-pid, SIGKILL);  // the child leads its own group (setsid)
    ::kill(pid, SIGKILL);
    collect(out, err, result, Clock::now() + kDrainAfterKill);
  }
  waitForChild(pid, result);
  return result;
}

}  // namespace relay::testing
