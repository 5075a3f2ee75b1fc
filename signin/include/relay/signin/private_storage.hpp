// Keeps the sign-in's browser data (cookies, caches, site storage) to the user
// alone: the folders WebKit writes into and the files already in them.
#pragma once

#include <string>

namespace relay::signin {

// Makes `path` a folder only the effective user can reach. When absent it is
// created, with any missing parents, mode 0700. When present it must be a
// folder itself (not a symbolic link) owned by the effective user, and is
// tightened to 0700 whatever mode it had. False for anything else: a folder
// of another user whatever its mode, a symbolic link, a file, or a failure to
// create or tighten; a folder of another user is left unchanged.
bool makePrivateFolder(const std::string& path);

// Tightens the file at `path` to 0600 when it is a regular file of the
// effective user. True when that is done or nothing is to be done (no such
// file, a symbolic link, or a file of another user, which the private folder
// around it already hides); false when the user's own file cannot be
// tightened.
bool makeOwnFilePrivate(const std::string& path);

}  // namespace relay::signin
