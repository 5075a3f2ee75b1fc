// Nothing here writes to standard output: the bridges' answer line is the only
// thing that may appear there.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "relay/consent/ask.hpp"

namespace relay::consent {
namespace {

namespace fs = std::filesystem;

// The helper's statuses that are answers; any other one means nobody was
// asked through it.
struct HelperStatus {
  HelperExit status;
  Answer answer;
};
constexpr std::array<HelperStatus, 3> helperStatuses{{
    {HelperExit::allow, Answer::allow},
    {HelperExit::deny, Answer::deny},
    {HelperExit::dismissed, Answer::dismissed},
}};

// Owns a file descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Who is asking: the running program and the process that started it.
struct Requester {
  std::string program;
  std::string parent;
};

// Process names come from other processes and may hold anything a file name
// can; they are shown on a terminal, so control characters (escape sequences)
// are replaced.
std::string printable(std::string text) {
  std::replace_if(
      text.begin(), text.end(),
      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; }, '?');
  return text;
}

// The name of a process by its /proc entry ("self" or a pid): the file name of
// its executable, else its short command name (at most 15 bytes), else
// "process PID".
std::string processName(const std::string& entry) {
  const fs::path proc = fs::path("/proc") / entry;
  std::error_code error;
  std::string exe = fs::read_symlink(proc / "exe", error).filename().string();
  if (!error) {
    constexpr std::string_view deleted = " (deleted)";
    if (exe.ends_with(deleted)) exe.resize(exe.size() - deleted.size());
    if (!exe.empty()) return printable(exe);
  }
  std::ifstream commFile(proc / "comm");
  std::string comm;
  if (std::getline(commFile, comm) && !comm.empty()) return printable(comm);
  return "process " + entry;
}

Requester describeRequester() {
  return {processName("self"), processName(std::to_string(::getppid()))};
}

bool hasGraphicalSession() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// The helper lies next to the running executable (a build tree, or a bundle
// installed in one folder), else in the installed libexec folder. PATH is
// never searched: whatever answers here decides about the person's data.
std::optional<fs::path> findHelper() {
  std::vector<fs::path> candidates;
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) candidates.push_back(self.parent_path() / helperName);
#ifdef RELAY_LIBEXEC_DIR
  candidates.push_back(fs::path(RELAY_LIBEXEC_DIR) / helperName);
#endif
  for (const fs::path& candidate : candidates) {
    if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

// Runs the helper and waits for it; answers its exit status, or absent when it
// could not be started or did not exit normally.
//
// The child gets /dev/null for its standard streams and no other descriptor of
// ours, and is killed should the waiting thread (and so the process) end
// first: no dialog outlives the program that asked.
std::optional<int> runHelper(const fs::path& helper, std::vector<std::string> arguments) {
  const FileDescriptor null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null.valid()) return std::nullopt;

  arguments.insert(arguments.begin(), helper.string());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    // Only async-signal-safe calls from here to exec: the parent has threads.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null.get(), fd);
    ::close_range(3, ~0U, 0);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }

  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

std::optional<Answer> askWithDialog(Subject subject, const Requester& requester) {
  const std::optional<fs::path> helper = findHelper();
  if (!helper) return std::nullopt;
  const std::optional<int> status =
      runHelper(*helper, {std::string(subjectWord(subject)), requester.program, requester.parent});
  if (!status) return std::nullopt;
  for (const HelperStatus& known : helperStatuses) {
    if (static_cast<int>(known.status) == *status) return known.answer;
  }
  return std::nullopt;
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// One line from the terminal, without its end (a line feed, or a carriage
// return from a terminal in raw mode). Absent on end of input before any
// character; an error is reported as `readError`. Input past `limit` bytes is
// read (so it does not reach the next reader of the terminal) and dropped.
struct LineRead {
  std::optional<std::string> line;
  bool readError = false;
};

LineRead readLine(int fd) {
  constexpr size_t limit = 256;
  std::string line;
  bool any = false;
  for (;;) {
    char c = 0;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0) {
      if (errno == EINTR) continue;
      return {std::nullopt, true};
    }
    if (got == 0) return {any ? std::optional(line) : std::nullopt, false};
    any = true;
    if (c == '\n' || c == '\r') return {line, false};
    if (line.size() < limit) line.push_back(c);
  }
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\f\v";
  const size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

bool isYes(std::string_view reply) {
  std::string lower(trimmed(reply));
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower == "y" || lower == "yes";
}

// The question on the controlling terminal. Absent when there is none, or
// when this process is not in the terminal's foreground group: reading would
// then stop the whole process (SIGTTIN) with nobody able to answer.
std::optional<Answer> askOnTerminal(Subject subject, const Requester& requester) {
  const FileDescriptor tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!tty.valid()) return std::nullopt;
  if (::tcgetpgrp(tty.get()) != ::getpgrp()) return std::nullopt;

  const std::string question = requester.program + " (started by " + requester.parent +
                               ") would like full access to your " +
                               std::string(subjectWord(subject)) + ". Allow? [y/N] ";
  if (!writeAll(tty.get(), question)) return std::nullopt;
  const LineRead reply = readLine(tty.get());
  // A terminal that fails while the question is open has not been answered.
  if (reply.readError) return Answer::dismissed;
  // End of input is a refusal; end the prompt's line so the terminal stays tidy.
  if (!reply.line) {
    writeAll(tty.get(), "\n");
    return Answer::deny;
  }
  return isYes(*reply.line) ? Answer::allow : Answer::deny;
}

}  // namespace

Answer ask(Subject subject) {
  const Requester requester = describeRequester();
  if (hasGraphicalSession()) {
    if (const std::optional<Answer> answer = askWithDialog(subject, requester)) return *answer;
  }
  if (const std::optional<Answer> answer = askOnTerminal(subject, requester)) return *answer;
  return Answer::unavailable;
}

}  // namespace relay::consent
