/*
 * Computes both checks a byte at a time, low bit first, through tables built on first use. Start
 * from 0 and pass each result back in with the next piece.
 */
#include "arctools/crc.h"

#include <array>

namespace arctools {

std::uint32_t crc32_update(std::uint32_t crc, const unsigned char* p, std::size_t n) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // Undoes the inversion made on return, so that pieces chain; a starting 0 becomes all ones.
  crc = ~crc;
  for (std::size_t k = 0; k < n; ++k) crc = table[(crc ^ p[k]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::uint16_t crc16_update(std::uint16_t crc, const unsigned char* p, std::size_t n) {
  static const auto table = [] {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xA001u ^ (c >> 1) : c >> 1;
      t[i] = static_cast<std::uint16_t>(c);
    }
    return t;
  }();
  // Nothing is inverted here: from 0, the single byte 0x01 gives 0xC0C1.
  for (std::size_t k = 0; k < n; ++k) crc = static_cast<std::uint16_t>(table[(crc ^ p[k]) & 0xFF] ^ (crc >> 8));
  return crc;
}

}  // namespace arctools
