/*
 * Starts a private Xvfb server, learns through a pipe the display number it picked, and drives
 * windows on that display. Searching, focusing and typing run xdotool through runXdotool, which
 * points DISPLAY at that server. A close request goes over a direct Xlib connection instead. The
 * destructor stops and reaps the server, and isolatedEnvironment builds the environment list for
 * the programs under test.
 */
#include "consent_harness.hpp"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

namespace relay::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll treats a negative timeout as waiting forever; a deadline already
// passed gives 0.
int millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Appends what is readable now; false once the descriptor has ended (end of
// file, or EIO from a pseudo-terminal whose other side is closed).
bool readAvailable(int fd, std::string& into) {
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got > 0) {
    into.append(buffer, static_cast<size_t>(got));
    return true;
  }
  // Zero (end of file) and errors other than EINTR or EAGAIN end the descriptor; those two only
  // mean poll again.
  return got < 0 && (errno == EINTR || errno == EAGAIN);
}

// Builds a null-terminated argv for execvp that points into `texts`, so the strings must outlive
// the result.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
  int ready[2];
  // Xvfb writes its chosen display number and a newline to the -displayfd descriptor; this pipe
  // carries them back to the parent.
  if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  std::vector<std::string> arguments = {"Xvfb",      "-displayfd", std::to_string(ready[1]),
                                        "-nolisten", "tcp",        "-screen",
                                        "0",         "800x600x24"};
  const std::vector<char*> argv = pointers(arguments);
  pid_ = ::fork();
  // In the child the server gets its own session, and the write end is kept across exec by
  // clearing close-on-exec. Its standard streams go to /dev/null, and the child exits with 127 if
  // exec fails.
  if (pid_ == 0) {
    ::setsid();
    ::fcntl(ready[1], F_SETFD, 0);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(null);
  ::close(ready[1]);
  const auto deadline = Clock::now() + 20s;
  std::string number;
  while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd entry{ready[0], POLLIN, 0};
    if (::poll(&entry, 1, millisecondsLeft(deadline)) <= 0) continue;
    if (!readAvailable(ready[0], number)) break;
  }
  ::close(ready[0]);
  // A failed start is no complete line within 20 s, or the pipe ending first. For example, reading
  // "7\n" gives the name ":7".
  if (pid_ < 0 || number.find('\n') == std::string::npos) {
    throw std::runtime_error("Xvfb did not start");
  }
  name_ = ":" + number.substr(0, number.find('\n'));
}

// Sends SIGTERM, then retries waitpid on EINTR so the server is reaped.
VirtualDisplay::~VirtualDisplay() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

ProcessResult VirtualDisplay::runXdotool(std::vector<std::string> arguments) const {
  return runProcess({.program = "/usr/bin/xdotool",
                     .arguments = std::move(arguments),
                     .environment = {"DISPLAY=" + name_},
                     .timeout = 10s});
}

std::optional<std::string> VirtualDisplay::waitForWindow(std::string_view title,
                                                         std::chrono::milliseconds limit) const {
  const auto deadline = Clock::now() + limit;
  // Anchored so that xdotool's --name regular expression must match the whole title.
  const std::string pattern = "^" + std::string(title) + "$";
  while (Clock::now() < deadline) {
    const auto found = runXdotool({"search", "--onlyvisible", "--name", pattern});
    // The first line of output is the first window id found; otherwise the search is retried every
    // 100 ms until `limit` passes.
    if (!found.timedOut && found.exitStatus == 0 && !found.out.empty()) {
      return found.out.substr(0, found.out.find('\n'));
    }
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

bool VirtualDisplay::waitForNoWindow(std::string_view title,
                                     std::chrono::milliseconds limit) const {
  const auto deadline = Clock::now() + limit;
  const std::string pattern = "^" + std::string(title) + "$";
  while (Clock::now() < deadline) {
    const auto found = runXdotool({"search", "--onlyvisible", "--name", pattern});
    // Any run that finished with empty output counts as gone, whatever its exit status.
    if (!found.timedOut && found.out.empty()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

void VirtualDisplay::typeKeys(const std::string& window,
                              const std::vector<std::string>& keys) const {
  // Without a window manager the focus may still be moving (the toolkit
  // focuses its new window itself); keys typed meanwhile would be lost.
  const auto deadline = Clock::now() + 10s;
  // Focuses for up to 10 s until getwindowfocus names this window; the keys are typed even if it
  // never does.
  while (Clock::now() < deadline) {
    runXdotool({"windowfocus", window});
    const auto focus = runXdotool({"getwindowfocus"});
    if (!focus.timedOut && focus.out == window + "\n") break;
    std::this_thread::sleep_for(100ms);
  }
  std::vector<std::string> arguments = {"key", "--delay", "100"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  runXdotool(arguments);
}

void VirtualDisplay::requestClose(const std::string& window) const {
  const std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(name_.c_str()),
                                                                   XCloseDisplay);
  if (!display) throw std::runtime_error("cannot open " + name_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(window);
  // A WM_PROTOCOLS message with WM_DELETE_WINDOW in its first long is a window manager's close
  // request; format 32 makes the data longs.
  event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // An empty event mask sends the event to the client that created the window, and the flush sends
  // it before the connection closes.
  XSendEvent(display.get(), event.xclient.window, False, NoEventMask, &event);
  XFlush(display.get());
}

std::vector<std::string> isolatedEnvironment(const std::filesystem::path& home) {
  return {"PATH=/usr/local/bin:/usr/bin:/bin",
          "TZ=Europe/Berlin",
          "LANG=C.UTF-8",
          "HOME=" + home.string(),
          "XDG_DATA_HOME=" + (home / "data").string(),
          "XDG_CACHE_HOME=" + (home / "cache").string(),
          "XDG_CONFIG_HOME=" + (home / "config").string()};
}

}  // namespace relay::testing
