// The seam between the sign-in logic and the window system: a sign-in session
// and the platform that makes sessions and knows the application's windows.
// The real platform is GTK 4 + WebKitGTK (gtk_session.hpp); tests use a fake.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace relay::signin {

// A window of the platform, opaque here; the platform owns it.
struct AnchorWindow;

class WebAuthSession;

// Asked by a session for the window over which to show itself.
class PresentationContextProviding {
 public:
  virtual ~PresentationContextProviding() = default;
  virtual AnchorWindow* presentationAnchor(WebAuthSession& session) = 0;
};

// How a session ends: with the callback URL, or with an error's
// human-readable description. Called at most once, on the main thread.
using SessionCompletion = std::function<void(std::optional<std::string> callbackUrl,
                                             std::optional<std::string> errorDescription)>;

// One browser sign-in: shows the authorisation URL and ends with the first
// URL of the callback scheme, or with an error (the user cancelling is one).
class WebAuthSession {
 public:
  virtual ~WebAuthSession() = default;
  // Not owned; must outlive the session.
  virtual void setPresentationContextProvider(PresentationContextProviding* provider) = 0;
  virtual void setPrefersEphemeralWebBrowserSession(bool ephemeral) = 0;
  // True when the session is shown and its completion will follow; false when
  // it cannot start, in which case the completion is never called.
  virtual bool start() = 0;
};

class SessionPlatform {
 public:
  virtual ~SessionPlatform() = default;
  // Makes the program an application that may show a window; may fail
  // silently, in which case sessions will not start.
  virtual void activateApplication() = 0;
  virtual std::unique_ptr<WebAuthSession> makeSession(std::string authUrl,
                                                      std::string callbackScheme,
                                                      SessionCompletion completion) = 0;
  // The window with keyboard focus, if any.
  virtual AnchorWindow* keyWindow() = 0;
  // The application's windows, in the platform's order.
  virtual std::vector<AnchorWindow*> windows() = 0;
  // A new window, neither shown nor placed.
  virtual AnchorWindow* makeWindow() = 0;
  // Runs the main loop on the calling thread. The answer normally ends the
  // process inside it; returning means it stopped without one.
  virtual void runMainLoop() = 0;
};

}  // namespace relay::signin
