/*
 * Checks hexColor against a table of store colours: RGB texts are upper-cased with any alpha
 * dropped, gray levels become one shared byte, and absent or unreadable texts give #000000.
 */
#include "relay/colour_text.hpp"

#include <gtest/gtest.h>

namespace relay {
namespace {

TEST(HexColor, WritesUpperCaseRgbOrBlack) {
  struct Case {
    std::optional<std::string> colour;
    const char* hex;
  };
  // Gray levels are multiplied by 255 and rounded: 0.2 gives 51 (0x33), 0.002 gives 0.51 and so 1,
  // 0.001 gives 0.255 and so 0; 1.5 and -0.5 are clamped first.
  const Case cases[] = {
      {std::nullopt, "#000000"},      {"#FF0000", "#FF0000"},    {"#ffffff", "#FFFFFF"},
      {"#a1B2c3", "#A1B2C3"},         {"#FF000080", "#FF0000"},  {"gray:1", "#FFFFFF"},
      {"gray:0", "#000000"},          {"gray:0.5", "#808080"},  // 127.5 rounds away from zero
      {"gray:0.2", "#333333"},        {"gray:0.001", "#000000"}, {"gray:0.002", "#010101"},
      {"gray:0.5,0.3", "#808080"},    {"gray:1.5", "#FFFFFF"},   {"gray:-0.5", "#000000"},
      {"pattern:stripes", "#000000"}, {"", "#000000"},           {"#FFF", "#000000"},
      {"#GG0000", "#000000"},         {"FF0000", "#000000"},     {"#FF00000", "#000000"},
      {"gray:", "#000000"},           {"gray:nan", "#000000"},   {"gray:inf", "#000000"},
      {"gray:0.5,", "#000000"},       {"gray:0.5x", "#000000"},  {"red", "#000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colour.value_or("(absent)"));
    EXPECT_EQ(hexColor(c.colour), c.hex);
  }
}

}  // namespace
}  // namespace relay
