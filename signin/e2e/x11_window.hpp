// Finding the sign-in window on the test's X display and closing it the way a
// window manager does.
#pragma once

#include <sys/types.h>
#include <optional>

namespace relay::signin::testing {

// The viewable top-level window that process `pid` owns (_NET_WM_PID),
// waiting up to `seconds`; absent when none appeared.
std::optional<unsigned long> waitForWindowOf(pid_t pid, int seconds);

// Sends the WM_DELETE_WINDOW client message that a window manager sends when
// the user clicks the close button. True when it was sent.
bool sendDeleteWindow(unsigned long window);

}  // namespace relay::signin::testing
