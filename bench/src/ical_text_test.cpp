/*
 * Tests the escaping table, the folding limits, and that IcalLines escapes only values passed
 * through addText. Folding is checked by properties rather than by fixed output. Unfolding must
 * restore the line, each physical line must fit in 75 octets, and no line may start inside a UTF-8
 * sequence.
 */
#include "relay/bench/ical_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace relay::bench {
namespace {

// Undoes folding: a CRLF followed by one space joins the lines.
std::string unfold(std::string text) {
  // Erasing each CRLF-plus-space rebuilds the logical line. The final CRLF, which has no space
  // after it, stays.
  for (std::size_t at; (at = text.find("\r\n ")) != std::string::npos;) text.erase(at, 3);
  return text;
}

TEST(EscapeIcalText, EscapesTheCharactersTextValuesReserve) {
  struct Case {
    const char* text;
    const char* escaped;
  };
  // The last case shows both rules at once: the CR is dropped and the LF becomes \n.
  const Case cases[] = {
      {"plain", "plain"},
      {"a,b;c", "a\\,b\\;c"},
      {"back\\slash", "back\\\\slash"},
      {"two\nlines", "two\\nlines"},
      {"crlf\r\nline", "crlf\\nline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(escapeIcalText(c.text), c.escaped);
  }
}

TEST(FoldIcalLine, KeepsLinesWithin75OctetsAndUtf8SequencesWhole) {
  struct Case {
    const char* name;
    std::string line;
  };
  // "exactly 75" and "76" are the boundary pair: 12 + 63 = 75 octets stays on one line, while 12 +
  // 64 = 76 needs one fold.
  const Case cases[] = {
      {"short", "SUMMARY:Lunch"},
      {"exactly 75", "DESCRIPTION:" + std::string(63, 'x')},
      {"76", "DESCRIPTION:" + std::string(64, 'x')},
      {"long", "DESCRIPTION:" + std::string(400, 'y')},
      // 73 ASCII octets then 4-octet emoji: the first fold falls inside it.
      {"emoji at the fold", "SUMMARY:" + std::string(65, 'a') + "\xF0\x9F\x9A\x80 rest"},
      {"many umlauts", "SUMMARY:" + std::string(60, 'b') + std::string(40, ' ') +
                           "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folded = foldIcalLine(c.line);
    ASSERT_TRUE(folded.ends_with("\r\n"));
    EXPECT_EQ(unfold(folded), c.line + "\r\n");
    std::size_t start = 0;
    for (std::size_t end; (end = folded.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      // end - start counts the physical line's octets without its CRLF, including a continuation's
      // leading space.
      EXPECT_LE(end - start, 75u);
      // A physical line never starts with a UTF-8 continuation octet.
      const std::size_t first = start == 0 ? 0 : start + 1;
      if (first < end) {
        EXPECT_NE(static_cast<unsigned char>(folded[first]) & 0xC0u, 0x80u);
      }
    }
  }
}

TEST(IcalLines, EscapesTextPropertiesOnly) {
  IcalLines lines;
  // The RRULE value passes through add unchanged and keeps its ; and , as separators, while the
  // SUMMARY's are escaped. The colon is not escaped and stays as it is.
  lines.add("RRULE", "FREQ=WEEKLY;BYDAY=MO,TU").addText("SUMMARY", "Call: a, b; c");
  EXPECT_EQ(lines.text(), "RRULE:FREQ=WEEKLY;BYDAY=MO,TU\r\nSUMMARY:Call: a\\, b\\; c\r\n");
}

}  // namespace
}  // namespace relay::bench
