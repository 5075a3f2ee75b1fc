/*
 * Builds a random version-4 UUID: sixteen random bytes with version and variant bits forced,
 * written as upper-case hex with dashes.
 */
#include "uuid.hpp"

#include <array>
#include <cstdint>
#include <random>

namespace relay {

std::string makeUuid() {
  // std::random_device reads the kernel's random source on Linux.
  static thread_local std::random_device device;
  std::array<uint8_t, 16> bytes{};
  // Each 32-bit draw fills four bytes, lowest byte first.
  for (size_t i = 0; i < bytes.size(); i += 4) {
    uint32_t word = device();
    for (size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<uint8_t>(word >> (8 * j));
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give 8-4-4-4-12 grouping: 32 digits plus 4 dashes, the 36
    // reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0F]);
  }
  return text;
}

}  // namespace relay
