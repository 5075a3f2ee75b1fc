/*
 * Finds the top-level window of a process on the X display named by the environment, and sends a
 * window a close request. waitForWindowOf opens one connection and polls every 100 ms until the
 * deadline. Each poll checks the root window's direct children for a viewable one whose
 * _NET_WM_PID property equals the pid. sendDeleteWindow opens its own connection and sends a
 * WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. DisplayPtr closes each connection on
 * every return path.
 */
#include "x11_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <thread>

namespace relay::signin::testing {
namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

std::optional<pid_t> pidOf(Display* display, Window window) {
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  // Asks for one 32-bit item of type CARDINAL without deleting the property. A failed call, or no
  // data, means the window names no pid.
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &remaining, &data) != Success ||
      !data) {
    return std::nullopt;
  }
  std::optional<pid_t> pid;
  // Xlib hands back format-32 items as longs, so the value is read as unsigned long. A property of
  // another format or length yields no pid.
  if (format == 32 && count == 1) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
  XFree(data);
  return pid;
}

std::optional<Window> findWindowOf(Display* display, pid_t pid) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // Only the root's direct children are looked at, not deeper descendants.
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return std::nullopt;
  }
  std::optional<Window> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable && pidOf(display, children[i]) == pid) {
      found = children[i];
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

std::optional<unsigned long> waitForWindowOf(pid_t pid, int seconds) {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return std::nullopt;
  // With `seconds` of 0 or less the deadline is not after now, so no search runs and the result is
  // absent.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (const auto window = findWindowOf(display.get(), pid)) return *window;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

bool sendDeleteWindow(unsigned long window) {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With NoEventMask the event goes to the client that created the window. `sent` reflects only
  // XSendEvent's status, not whether the window closes.
  const bool sent = XSendEvent(display.get(), window, False, NoEventMask, &event) != 0;
  XFlush(display.get());
  return sent;
}

}  // namespace relay::signin::testing
