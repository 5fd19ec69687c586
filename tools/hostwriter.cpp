/*
 * Encodes host records into byte buffers and writes them to disk. The put_ functions store a value
 * at a byte offset, low byte first, growing the buffer with zeros when the value would pass its
 * end. The record builders start from a zero-filled buffer of the full record size, so whatever
 * they leave unset reads as zero, and the file builders append such records one after another. The
 * catalogue and user files open with a header block of record size; the area file has none.
 */
#include "tools/hostwriter.h"

#include <fstream>

namespace hostwriter {

namespace {
void ensure(Buffer& b, std::size_t end) {
  if (b.size() < end) b.resize(end, 0);
}
}  // namespace

void put_u8(Buffer& b, std::size_t off, std::uint8_t v) {
  ensure(b, off + 1);
  b[off] = v;
}

void put_u16(Buffer& b, std::size_t off, std::uint16_t v) {
  ensure(b, off + 2);
  b[off] = static_cast<std::uint8_t>(v & 0xFF);
  b[off + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put_i32(Buffer& b, std::size_t off, std::int32_t v) {
  ensure(b, off + 4);
  // Shifting the unsigned copy gives the two's complement bytes of a negative value: -2 is stored
  // as FE FF FF FF.
  auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[off + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(u >> (8 * i));
}

void put_pascal(Buffer& b, std::size_t off, std::size_t width, std::string_view text) {
  ensure(b, off + width);
  // The length byte takes one place, so a width of 13 holds 12 characters; width must be at least
  // 1, or width - 1 wraps.
  std::size_t n = std::min(text.size(), width - 1);
  b[off] = static_cast<std::uint8_t>(n);
  for (std::size_t i = 0; i < n; ++i) b[off + 1 + i] = static_cast<std::uint8_t>(text[i]);
}

Buffer file_record(const FileEntry& e) {
  Buffer b(297, 0);
  put_i32(b, 0, 0x11223344);
  put_i32(b, 4, e.size);
  put_pascal(b, 8, 13, e.name);
  put_pascal(b, 21, 15, "");
  put_u16(b, 36, e.date);
  put_i32(b, 38, 43200);
  put_u16(b, 42, e.last_date);
  put_i32(b, 44, 3600);
  put_pascal(b, 48, 26, e.uploader);
  put_pascal(b, 74, 61, e.description);
  put_u16(b, 135, e.msgbytes);
  put_u16(b, 137, 0);
  put_u16(b, 139, e.downloads);
  put_u16(b, 141, 0);
  put_u16(b, 143, e.area);
  return b;
}

Buffer allfiles(const std::vector<FileEntry>& entries) {
  Buffer out(297, 0);
  put_pascal(out, 0, 40, "ALLFILES HEADER");
  for (const auto& e : entries) {
    Buffer r = file_record(e);
    out.insert(out.end(), r.begin(), r.end());
    // Only whole blocks follow: 700 message bytes give 2 blocks, 594 bytes, and 296 give none.
    out.insert(out.end(), std::size_t{e.msgbytes / 297u} * 297u, 0xEE);
  }
  return out;
}

Buffer filearea(const std::vector<AreaEntry>& areas) {
  Buffer out;
  for (const auto& a : areas) {
    Buffer r(303, 0);
    put_pascal(r, 0, 31, a.name);
    put_pascal(r, 31, 48, a.path);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

Buffer makewild(const MakewildFields& f) {
  Buffer b(6000, 0);
  put_pascal(b, 95, 68, f.filedb_dir);
  put_pascal(b, 163, 68, f.userdb_dir);
  put_u16(b, 803, f.user_count);
  put_u8(b, 5060, f.irq);
  put_u16(b, 5064, f.port_base);
  return b;
}

Buffer allusers(const std::vector<UserEntry>& users, std::uint16_t count) {
  // A count of 10 makes 910 bytes.
  const std::size_t R = 870 + 4 * std::size_t{count};
  Buffer out(R, 0);
  for (const auto& u : users) {
    Buffer r(R, 0);
    put_pascal(r, 4, 36, u.name);
    put_u16(r, 804, u.expiry);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

bool write_file(const std::string& path, const Buffer& b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(f);
}

bool write_text(const std::string& path, std::string_view text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(f);
}

}  // namespace hostwriter
