// relay-store, the store's command-line administration tool, as a function:
// main.cpp hands it the command line and the standard streams.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace relay {

// Exit statuses of relay-store.
inline constexpr int kToolSuccess = 0;
inline constexpr int kToolFailure = 1;  // the store refused or failed; message on `err`
inline constexpr int kToolUsage = 2;    // the command line was wrong; usage on `err`

// Runs one command line (`arguments` without the program name) against the
// store whose file `storePath` names. `storePath` is asked only by commands
// that need it, so a usage error never creates a store. Results go to `out`,
// messages to `err`; returns the exit status.
int runStoreTool(const std::vector<std::string>& arguments,
                 const std::function<std::filesystem::path()>& storePath, std::ostream& out,
                 std::ostream& err);

}  // namespace relay
