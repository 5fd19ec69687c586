/*
 * Translates both ways between a CP437 door and a UTF-8 line. Incoming bytes pass through typed_,
 * which remembers a character split between two reads. Outgoing text is translated into wire_, and
 * more is accepted only once the inner line has emptied it.
 */
#include "platform/line/utf8_line.h"

namespace platform {

bool Utf8Line::read(std::string& data, std::size_t max) {
  std::string raw;
  const bool there = inner_->read(raw, max);
  for (const char ch : raw) {
    char32_t c = 0;
    bool again = true;
    while (again) {
      if (!typed_.take(static_cast<std::uint8_t>(ch), c, again)) break;
      if (c < 0x80) {
        data += static_cast<char>(c);
      } else if (const std::uint8_t b = cp437_byte(c); b != 0) {
        data += static_cast<char>(b);
      }
    }
  }
  return there;
}

bool Utf8Line::flush_wire() {
  while (!wire_.empty()) {
    const long k = inner_->write(reinterpret_cast<const std::uint8_t*>(wire_.data()), wire_.size());
    if (k < 0) return false;
    if (k == 0) break;
    wire_.erase(0, static_cast<std::size_t>(k));
  }
  return true;
}

long Utf8Line::write(const std::uint8_t* bytes, std::size_t n) {
  if (!flush_wire()) return -1;
  // Zero means none of these bytes were taken, so the caller can offer the same ones again without
  // doubling text.
  if (!wire_.empty()) return 0;
  put_cp437_as_utf8(wire_, std::string_view(reinterpret_cast<const char*>(bytes), n));
  // The result counts door bytes, even if part of their translation still waits in wire_.
  return flush_wire() ? static_cast<long>(n) : -1;
}

void Utf8Line::flush_input() {
  typed_.reset();
  inner_->flush_input();
}

void Utf8Line::flush_output() {
  wire_.clear();
  inner_->flush_output();
}

void Utf8Line::close(bool drop) {
  flush_wire();
  inner_->close(drop);
}

}  // namespace platform
