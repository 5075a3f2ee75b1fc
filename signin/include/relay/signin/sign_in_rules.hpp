// The decisions of a sign-in, free of any window system: what the command line
// holds, which URLs and schemes can be used, and which navigation ends it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace relay::signin {

// Without Unicode white space and line breaks at both ends. Bytes that are not
// valid UTF-8 are kept as they are and stop the trimming.
std::string trimWhitespace(std::string_view text);

// The authorisation URL as given, or absent when the text is empty or not a
// URI reference (RFC 3986). Nothing is trimmed or normalised.
std::optional<std::string> parseAuthUrl(std::string_view text);

// True for an absolute http or https URL with a host: the only pages the
// sign-in window loads first.
bool isUsableAuthUrl(std::string_view url);

// True for a valid URI scheme (a letter, then letters, digits, "+", "-", ".")
// that is not one the web view handles itself (http, https, file, about,
// data, javascript), case ignored: only a custom scheme can be told apart
// from the provider's own pages.
bool isUsableCallbackScheme(std::string_view scheme);

// True when `url` is of `callbackScheme`, case ignored. `myappx://` is not of
// `myapp`.
bool endsSession(std::string_view url, std::string_view callbackScheme);

// Where a navigation the page asks for would show its document.
enum class NavigationTarget {
  frame,      // the frame it starts in: the main frame or a frame inside the
              // page, which the web view's policy decision cannot tell apart
  newWindow,  // a new window
};

// What the sign-in window does with a navigation the page asks for.
enum class NavigationVerdict {
  endSession,      // a new window for the callback: answered, never opened
  endIfMainFrame,  // the callback in some frame: it may start loading, and
                   // ends the session once its load is known to be the main
                   // frame's; in any other frame it fails like any load
  load,            // a URL the web view can show itself
  ignore,          // another app's scheme: loading it could only replace the
                   // page with an error page, leaving the user without a way back
};

// The verdict for a navigation to `url` in `target`.
NavigationVerdict decideNavigation(std::string_view url, std::string_view callbackScheme,
                                   NavigationTarget target);

// The callback URL that a main-frame redirect to `followedUrl` (a URL of the
// callback scheme) hands back: the redirect's Location header as the provider
// wrote it when that is a URL of the callback scheme, since the network layer
// drops a user-info part from the URL it follows; else `followedUrl`.
std::string callbackUrlOfRedirect(std::string_view followedUrl,
                                  std::optional<std::string_view> location,
                                  std::string_view callbackScheme);

// What the window says when the web view's content process has stopped.
inline constexpr std::string_view kPageStoppedDescription =
    "The sign-in page stopped working unexpectedly.";

// The page the window shows when the web view's content process has stopped:
// kPageStoppedDescription, and a link back to `authUrl` (escaped for HTML) to
// start again.
std::string stoppedPageHtml(std::string_view authUrl);

// The host of the authorisation URL for the window's header ("[::1]" for an
// IPv6 literal); the whole URL when it has none.
std::string headerTitle(std::string_view authUrl);

}  // namespace relay::signin
