// Writing iCalendar (RFC 5545) content lines: TEXT escaping and line folding.
#pragma once

#include <string>
#include <string_view>

namespace relay::bench {

// A TEXT value with backslash, semicolon and comma escaped and line feeds
// written as "\n", as a property value needs them.
std::string escapeIcalText(std::string_view text);

// One content line, folded so that no physical line exceeds 75 octets (CRLF
// not counted) and never inside a UTF-8 sequence; each continuation starts
// with one space. Ends with CRLF.
std::string foldIcalLine(std::string_view line);

// Accumulates folded content lines.
class IcalLines {
 public:
  // "NAME:VALUE" where `nameAndParameters` may carry ";PARAM=..." and
  // `value` is already in its final (escaped where needed) form.
  IcalLines& add(std::string_view nameAndParameters, std::string_view value);
  // A TEXT property: the value is escaped here.
  IcalLines& addText(std::string_view name, std::string_view text);
  IcalLines& append(const IcalLines& other);

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace relay::bench
