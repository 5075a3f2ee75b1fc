// A small seeded pseudo-random source whose sequence is fixed by its seed on
// every platform and standard library, so generated workloads are identical
// from run to run and machine to machine (std::uniform_int_distribution is not).
#pragma once

#include <cstdint>

namespace relay::bench {

// SplitMix64: fast, full-period over 2^64, good enough to scatter test data.
class SeededRandom {
 public:
  explicit SeededRandom(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next();
  // A value in [0, bound); `bound` must be positive. The slight modulo bias
  // does not matter for test data and keeps the sequence simple to reproduce.
  int below(int bound);
  // True with probability `percent` / 100.
  bool chance(int percent);

 private:
  std::uint64_t state_;
};

}  // namespace relay::bench
