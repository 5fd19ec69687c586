/*
 * Converts archive names between UTF-8 and code page 437 and compares them without regard to
 * letter case. Comparison and folding share fold437, so two names are equal exactly when their
 * folded forms are, and a folded name can serve as a lookup key.
 */
#include "arctools/names.h"

#include "platform/files/dosname.h"
#include "platform/machine/cp437.h"

namespace arctools {

namespace {

// Case pairs of code page 437 (lower, upper) beyond ASCII.
unsigned char fold437(unsigned char c) {
  if (c < 0x80) return static_cast<unsigned char>(platform::dos_upper(static_cast<int>(c)));
  static constexpr unsigned char pairs[][2] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
                                               {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
  // For example 0x82 (é) folds to 0x90 (É); a byte without a pair stays as it is.
  for (const auto& p : pairs)
    if (c == p[0]) return p[1];
  return c;
}

// The next code point of UTF-8 text at `p` (advanced); U+FFFD for a bad sequence.
char32_t next_utf8(std::string_view s, std::size_t& p) {
  auto b = static_cast<unsigned char>(s[p++]);
  if (b < 0x80) return b;
  int more = b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (more < 0) return 0xFFFD;
  // Keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three more bytes. C3 A9
  // gives 3, then (3 << 6) | 0x29 = 0xE9.
  char32_t c = b & (0x3F >> more);
  for (int k = 0; k < more; ++k) {
    // The byte that breaks the sequence is not consumed, so it is read again as the start of the
    // next character.
    if (p >= s.size() || (static_cast<unsigned char>(s[p]) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (static_cast<unsigned char>(s[p++]) & 0x3F);
  }
  return c;
}

}  // namespace

std::string screen_text(std::string_view utf8, bool* exact) {
  std::string out;
  bool all = true;
  for (std::size_t p = 0; p < utf8.size();) {
    char32_t c = next_utf8(utf8, p);
    unsigned char b = platform::cp437_byte(c);
    // A zero from cp437_byte is taken as "cannot be shown". A question mark that was in the name
    // itself leaves `exact` true.
    if (b == 0 || c == 0x2028 || c == 0x2029) {
      out += '?';
      all = false;
    } else {
      out += static_cast<char>(b);
    }
  }
  if (exact) *exact = all;
  return out;
}

std::string utf8_text(std::string_view cp437) {
  std::string out;
  platform::put_cp437_as_utf8(out, cp437);
  return out;
}

bool same_dos_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (fold437(static_cast<unsigned char>(a[k])) != fold437(static_cast<unsigned char>(b[k]))) return false;
  return true;
}

std::string folded_dos_name(std::string_view n) {
  std::string key(n);
  for (char& ch : key) ch = static_cast<char>(fold437(static_cast<unsigned char>(ch)));
  return key;
}

}  // namespace arctools
