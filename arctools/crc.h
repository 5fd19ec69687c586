// The checks of a member's bytes against the archive's own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace arctools {

// CRC-32 (ZIP, ARJ) and CRC-16 (LZH, ARC) of a stream, fed in pieces.
std::uint32_t crc32_update(std::uint32_t crc, const unsigned char* p, std::size_t n);
std::uint16_t crc16_update(std::uint16_t crc, const unsigned char* p, std::size_t n);

}  // namespace arctools
