// Host texts in a web page: CP437 turned into UTF-8, with the characters
// that HTML gives a meaning escaped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace allfileshtml {

// The Unicode character that CP437 byte `b` shows on the PC's screen: the
// graphics of 0x01..0x1F and 0x7F, the letters, box drawing and symbols of
// 0x80..0xFF (0xFF, the blank, is U+00A0).
char32_t cp437(std::uint8_t b);

// Appends `text` (CP437) as HTML text or attribute value: UTF-8, with
// & < > " ' as character references. A line feed becomes <br>; tab and
// carriage return stay what they are (white space); a NUL byte is left out.
void put_html(std::string& out, std::string_view text);

}  // namespace allfileshtml
