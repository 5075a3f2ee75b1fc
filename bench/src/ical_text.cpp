/*
 * Produces iCalendar content lines. TEXT values are escaped one character at a time, and each
 * NAME:VALUE line is folded into physical lines before IcalLines adds it to its accumulated text.
 * add takes a value already in its final form, addText escapes the value first, and append copies
 * another accumulator's already folded text unchanged.
 */
#include "relay/bench/ical_text.hpp"

namespace relay::bench {
namespace {

constexpr std::size_t kMaxLineOctets = 75;

// Continuation octets have the bit pattern 10xxxxxx. The folding loop moves a cut back past them
// so that it lands on the start of a sequence.
bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }

}  // namespace

std::string escapeIcalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case ';':
        out += "\\;";
        break;
      case ',':
        out += "\\,";
        break;
      case '\n':
        out += "\\n";
        break;
      // Carriage returns are dropped, so a CRLF pair in the text becomes a single \n escape.
      case '\r':
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string foldIcalLine(std::string_view line) {
  std::string out;
  // A size hint only: the line plus three octets (CRLF and a space) per expected fold, plus the
  // final CRLF.
  out.reserve(line.size() + line.size() / kMaxLineOctets * 3 + 2);
  // The first physical line holds 75 octets; continuations hold 74 after
  // their leading space.
  std::size_t budget = kMaxLineOctets;
  while (line.size() > budget) {
    std::size_t cut = budget;
    while (cut > 0 && isUtf8Continuation(line[cut])) --cut;
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    budget = kMaxLineOctets - 1;
  }
  out.append(line);
  out += "\r\n";
  return out;
}

IcalLines& IcalLines::add(std::string_view nameAndParameters, std::string_view value) {
  std::string line;
  line.reserve(nameAndParameters.size() + 1 + value.size());
  line.append(nameAndParameters).append(":").append(value);
  text_ += foldIcalLine(line);
  return *this;
}

IcalLines& IcalLines::addText(std::string_view name, std::string_view text) {
  return add(name, escapeIcalText(text));
}

IcalLines& IcalLines::append(const IcalLines& other) {
  text_ += other.text_;
  return *this;
}

}  // namespace relay::bench
