// Running a command as a fresh child process and measuring it the way the
// host sees it: wall time from spawn until the child is reaped with its whole
// standard output read from a pipe, and the child's peak resident set size.
//
// Linux counts the spawning process's own peak RSS into the child's
// ru_maxrss (the child starts in the parent's address space until exec), so
// the measuring process must stay small: output is streamed to a sink, never
// gathered, and every figure includes the runner's ~2.5 MiB (the floor's
// figure shows it).
#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace relay::bench {

struct RunResult {
  std::chrono::nanoseconds wall{0};
  long peakRssKiB = 0;  // the child's ru_maxrss
  int exitStatus = 0;   // the exit status, or 128 + signal number when killed
  std::size_t outputBytes = 0;

  bool operator==(const RunResult&) const = default;
};

// Receives the child's standard output in pieces, in order, as it arrives.
using OutputSink = std::function<void(std::string_view piece)>;

// Spawns `command` (searched in PATH) with the current environment, standard
// input and standard error on /dev/null, hands its output to `sink` and waits
// for it. Throws std::system_error when the program cannot be started at all.
RunResult runOnce(const std::vector<std::string>& command, const OutputSink& sink);

// Tells whether a text handed over in pieces contains `needle`, also across
// the pieces' borders, while keeping only a needle's length of it.
class SubstringWatch {
 public:
  explicit SubstringWatch(std::string needle) : needle_(std::move(needle)) {}
  void feed(std::string_view piece);
  bool found() const { return found_; }

 private:
  std::string needle_;
  std::string tail_;
  bool found_ = false;
};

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
