// Running a command as a fresh child process and measuring it the way the
// host sees it: wall time from spawn until the child is reaped with its whole
// standard output read from a pipe, and the child's peak resident set size.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <vector>

namespace relay::bench {

struct RunResult {
  std::chrono::nanoseconds wall{0};
  long peakRssKiB = 0;  // the child's ru_maxrss
  int exitStatus = 0;   // the exit status, or 128 + signal number when killed
  std::string output;   // everything the child wrote to standard output

  bool operator==(const RunResult&) const = default;
};

// Spawns `command` (searched in PATH) with the current environment, standard
// input and standard error on /dev/null, and waits for it. Throws
// std::system_error when the program cannot be started at all.
RunResult runOnce(const std::vector<std::string>& command);

struct Summary {
  int runs = 0;
  double medianMs = 0;
  double maxMs = 0;
  long peakRssKiB = 0;  // the largest of all runs

  bool operator==(const Summary&) const = default;
};

// The median of an even number of runs is the mean of the middle two.
// Throws std::invalid_argument for no runs.
Summary summarize(std::span<const RunResult> runs);

}  // namespace relay::bench
