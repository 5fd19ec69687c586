// Bounds-checked little-endian reads over a byte buffer.
//
// Every host record is decoded field by field through ByteReader, never by
// casting a packed structure over the buffer. A read that would leave the
// buffer yields zero (or an empty field) and marks the reader damaged, so a
// short or corrupt buffer is a result the caller can test, never an
// out-of-bounds access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace hostdata {

using Bytes = std::span<const std::uint8_t>;

class ByteReader {
 public:
  explicit ByteReader(Bytes data) : data_(data) {}

  std::uint8_t u8(std::size_t off) const {
    if (!fits(off, 1)) return 0;
    return data_[off];
  }
  std::uint16_t u16(std::size_t off) const {
    if (!fits(off, 2)) return 0;
    return static_cast<std::uint16_t>(data_[off] | (data_[off + 1] << 8));
  }
  std::int32_t i32(std::size_t off) const {
    if (!fits(off, 4)) return 0;
    std::uint32_t v = static_cast<std::uint32_t>(data_[off]) |
                      static_cast<std::uint32_t>(data_[off + 1]) << 8 |
                      static_cast<std::uint32_t>(data_[off + 2]) << 16 |
                      static_cast<std::uint32_t>(data_[off + 3]) << 24;
    return static_cast<std::int32_t>(v);
  }
  // The field of `width` bytes at `off`, or an empty span when it does not fit.
  Bytes field(std::size_t off, std::size_t width) const {
    if (!fits(off, width)) return {};
    return data_.subspan(off, width);
  }
  std::size_t size() const { return data_.size(); }
  bool damaged() const { return damaged_; }

 private:
  bool fits(std::size_t off, std::size_t n) const {
    if (off <= data_.size() && n <= data_.size() - off) return true;
    damaged_ = true;
    return false;
  }
  Bytes data_;
  mutable bool damaged_ = false;
};

}  // namespace hostdata
