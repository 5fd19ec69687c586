// Code page 437, the PC's character set the host's texts and DOS archive
// names are written in, and UTF-8 for what shows them today.
#pragma once

#include <cstdint>
#include <string>

namespace hostdata {

// The Unicode character that CP437 byte `b` shows on the PC's screen: the
// graphics of 0x01..0x1F and 0x7F, the letters, box drawing and symbols of
// 0x80..0xFF (0xFF, the blank, is U+00A0); 0 for 0.
char32_t cp437(std::uint8_t b);

// Appends code point `c` to `out` as UTF-8.
void put_utf8(std::string& out, char32_t c);

}  // namespace hostdata
