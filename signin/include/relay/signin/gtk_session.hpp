// The real sign-in platform: a GTK 4 window holding a WebKitGTK web view.
#pragma once

#include <memory>

#include "relay/signin/session.hpp"

namespace relay::signin {

// The description of the error that ends a session the user gave up.
inline constexpr const char* kUserCanceledDescription = "The user canceled the sign-in.";

// A platform whose sessions use a persistent web data folder
// ($XDG_DATA_HOME/relay/web, cache in $XDG_CACHE_HOME/relay/web) with cookies
// kept in SQLite, so a provider's sign-in state survives between runs. On
// every start the folders are made the user's alone (0700, files in them
// 0600); a session does not start when either is another user's. Only the
// main frame's navigations (and new windows) end a session. The display is
// opened by activateApplication; without one, sessions do not start.
std::unique_ptr<SessionPlatform> makeGtkSessionPlatform();

}  // namespace relay::signin
