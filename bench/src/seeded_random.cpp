/*
 * Deterministic 64-bit generator: each call adds a fixed odd constant to the state and scrambles
 * the result with shifts, xors and multiplications.
 */
#include "relay/bench/seeded_random.hpp"

namespace relay::bench {

std::uint64_t SeededRandom::next() {
  state_ += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

int SeededRandom::below(int bound) {
  return static_cast<int>(next() % static_cast<std::uint64_t>(bound));
}

bool SeededRandom::chance(int percent) { return below(100) < percent; }

}  // namespace relay::bench
