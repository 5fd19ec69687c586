// Code page 437, the PC's character set the host's texts and DOS archive
// names are written in, and UTF-8 for what shows them today.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The Unicode character that CP437 byte `b` shows on the PC's screen: the
// graphics of 0x01..0x1F and 0x7F, the letters, box drawing and symbols of
// 0x80..0xFF (0xFF, the blank, is U+00A0); 0 for 0.
char32_t cp437(std::uint8_t b);

// Appends code point `c` to `out` as UTF-8.
void put_utf8(std::string& out, char32_t c);

// The CP437 byte that shows `c`: printable ASCII as it is, the letters and
// signs of 0x80..0xFF (and the two look-alikes Greek mu and the bullet);
// 0 when CP437 has none, and for every control.
std::uint8_t cp437_byte(char32_t c);

// Appends CP437 text to `out` as a UTF-8 terminal is to show it: bytes
// below 0x80 as they are (controls and escape sequences keep working),
// every other byte as its character, 0xFF as U+00A0.
void put_cp437_as_utf8(std::string& out, std::string_view cp437);

// Takes UTF-8 a byte at a time, in pieces of any size. A byte that cannot
// be part of a character (a stray continuation, an overlong or cut-off
// sequence) gives U+FFFD.
class Utf8Reader {
 public:
  // True when `b` completed a character, in `c`. A byte that breaks off a
  // sequence gives U+FFFD for the sequence and starts afresh, so it may
  // complete a character of its own: call again with `b` while `again`.
  bool take(std::uint8_t b, char32_t& c, bool& again);
  void reset() { need_ = 0; }

 private:
  char32_t code_ = 0;
  char32_t least_ = 0;
  int need_ = 0;
};

}  // namespace platform
