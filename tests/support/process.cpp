#include "process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

namespace relay::testing {
namespace {

using Clock = std::chrono::steady_clock;

// After a timeout kill, how long to keep collecting output from processes
// that may have escaped the group before giving up on the pipes.
constexpr std::chrono::seconds kDrainAfterKill{5};

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Between fork and exec: async-signal-safe calls only, and no return. Signals
// start from their defaults, so a test runner that ignores SIGPIPE or SIGXFSZ
// does not pass that on: a program must ignore what it means to ignore.
[[noreturn]] void becomeChild(const ProcessSpec& spec, int in, int out, int err,
                              const char* terminal, char** argv, char** envp) {
  ::setsid();
  if (terminal != nullptr) {
    // The first terminal a session leader opens without O_NOCTTY becomes its
    // controlling terminal; TIOCSCTTY says so explicitly.
    const int slave = ::open(terminal, O_RDWR | O_CLOEXEC);
    if (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(126);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
  if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
  if (spec.fileSizeLimit) {
    const rlimit limit{*spec.fileSizeLimit, *spec.fileSizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  if (spec.group && (::setgroups(0, nullptr) != 0 || ::setgid(*spec.group) != 0)) ::_exit(126);
  if (spec.user && ::setuid(*spec.user) != 0) ::_exit(126);
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

// Appends what is readable now; false once the descriptor has ended (end of
// file, or EIO from a pseudo-terminal whose other side is closed).
bool readAvailable(int fd, std::string& into) {
  std::array<char, 4096> buffer{};
  const ssize_t n = ::read(fd, buffer.data(), buffer.size());
  if (n > 0) {
    into.append(buffer.data(), static_cast<std::size_t>(n));
    return true;
  }
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

// Reads both descriptors until both end or `deadline` passes; false on the
// deadline. A descriptor that ends is closed and set to -1. The terminal
// (-1 when there is none) is read along, so that a child writing to it never
// blocks, but is not waited for.
bool collect(int& out, int& err, int terminal, std::string& terminalText, ProcessResult& result,
             Clock::time_point deadline) {
  std::array<int*, 2> fds{&out, &err};
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  while (out >= 0 || err >= 0) {
    std::array<pollfd, 3> polls{pollfd{out, POLLIN, 0}, pollfd{err, POLLIN, 0},
                                pollfd{terminal, POLLIN, 0}};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    const int ready = ::poll(polls.data(), polls.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) fail("poll");
    if (terminal >= 0 && (polls[2].revents & POLLIN) != 0 && !readAvailable(terminal, terminalText))
      terminal = -1;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (polls[i].fd < 0 || polls[i].revents == 0) continue;
      std::array<char, 4096> buffer{};
      const ssize_t n = ::read(polls[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(*fds[i]);
        *fds[i] = -1;
      }
    }
  }
  return true;
}

}  // namespace

Child::Child(const ProcessSpec& spec) {
  // After fork, a program that cannot run would only show as exit status 127.
  if (::access(spec.program.c_str(), X_OK) != 0)
    fail(("cannot run " + spec.program.string()).c_str());
  // Everything the child needs is prepared before fork: after it, the child
  // may not allocate.
  std::vector<std::string> argumentTexts{spec.program.string()};
  argumentTexts.insert(argumentTexts.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<std::string> environmentTexts = spec.environment;
  auto argv = pointersTo(argumentTexts);
  auto envp = pointersTo(environmentTexts);

  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (in < 0) fail("open /dev/null");
  // Close-on-exec, so that a child inherits only the ends dup2'd onto 1 and 2.
  std::array<int, 2> out{-1, -1}, err{-1, -1};
  if (::pipe2(out.data(), O_CLOEXEC) != 0 || ::pipe2(err.data(), O_CLOEXEC) != 0) {
    const int error = errno;
    for (int fd : {in, out[0], out[1], err[0], err[1]})
      if (fd >= 0) ::close(fd);
    throw std::system_error(error, std::generic_category(), "pipe2");
  }
  std::array<char, 128> terminalName{};
  if (spec.withTerminal) {
    terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal_ < 0 || ::grantpt(terminal_) != 0 || ::unlockpt(terminal_) != 0 ||
        ::ptsname_r(terminal_, terminalName.data(), terminalName.size()) != 0 ||
        (terminalSlave_ = ::open(terminalName.data(), O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
      const int error = errno;
      for (int fd : {in, out[0], out[1], err[0], err[1], terminal_, terminalSlave_})
        if (fd >= 0) ::close(fd);
      throw std::system_error(error, std::generic_category(), "pseudo-terminal");
    }
  }
  pid_ = ::fork();
  if (pid_ == 0)
    becomeChild(spec, in, out[1], err[1], spec.withTerminal ? terminalName.data() : nullptr,
                argv.data(), envp.data());
  const int forkError = errno;
  for (int fd : {in, out[1], err[1]}) ::close(fd);
  out_ = out[0];
  err_ = err[0];
  if (pid_ < 0) {
    for (int fd : {out_, err_, terminal_, terminalSlave_})
      if (fd >= 0) ::close(fd);
    throw std::system_error(forkError, std::generic_category(), "fork");
  }
}

Child::~Child() {
  if (!reaped_ && pid_ > 0) {
    kill(SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {out_, err_, terminal_, terminalSlave_})
    if (fd >= 0) ::close(fd);
}

void Child::kill(int signal) const {
  ::kill(-pid_, signal);  // the child leads its own group (setsid)
  ::kill(pid_, signal);   // in case it is killed before setsid ran
}

void Child::killChildOnly(int signal) const { ::kill(pid_, signal); }

void Child::drainTerminal() {
  if (terminal_ < 0) return;
  pollfd entry{terminal_, POLLIN, 0};
  while (::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0) {
    if (!readAvailable(terminal_, terminalText_)) break;
  }
}

bool Child::waitForTerminalText(std::string_view text, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    drainTerminal();
    if (terminalText_.find(text) != std::string::npos) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{terminal_, POLLIN, 0};
    ::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 100)));
  }
}

void Child::typeOnTerminal(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t written = ::write(terminal_, keys.data(), keys.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) fail("write to the terminal");
    keys.remove_prefix(static_cast<std::size_t>(written));
  }
}

ProcessResult Child::wait(std::chrono::milliseconds timeout) {
  ProcessResult result;
  if (!collect(out_, err_, terminal_, terminalText_, result, Clock::now() + timeout)) {
    result.timedOut = true;
    kill(SIGKILL);
    collect(out_, err_, terminal_, terminalText_, result, Clock::now() + kDrainAfterKill);
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  reaped_ = true;
  drainTerminal();
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

ProcessResult runProcess(const ProcessSpec& spec) { return Child(spec).wait(spec.timeout); }

}  // namespace relay::testing
