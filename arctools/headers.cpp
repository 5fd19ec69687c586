#include "arctools/headers.h"

#include "arctools/crc.h"
#include "platform/files/dosname.h"

namespace arctools {

namespace {

using hostdata::ByteReader;
using hostdata::Bytes;

std::uint32_t u32(const ByteReader& r, std::size_t off) { return static_cast<std::uint32_t>(r.i32(off)); }

// "YYYY-MM-DD HH:MM:SS", written digit by digit (a listing of 60,000
// entries spends its time here otherwise).
std::string stamp_of(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second) {
  std::string b = "0000-00-00 00:00:00";
  auto put = [&b](std::size_t at, unsigned v, int digits) {
    for (int k = digits - 1; k >= 0; --k, v /= 10) b[at + static_cast<std::size_t>(k)] = static_cast<char>('0' + v % 10);
  };
  put(0, year % 10000, 4);
  put(5, month % 100, 2);
  put(8, day % 100, 2);
  put(11, hour % 100, 2);
  put(14, minute % 100, 2);
  put(17, second % 100, 2);
  return b;
}

// The same of a DOS date and time; "" when they are no date.
std::string dos_stamp(std::uint16_t date, std::uint16_t time) {
  unsigned month = (date >> 5) & 15, day = date & 31;
  if (month < 1 || month > 12 || day < 1) return "";
  return stamp_of(1980u + (date >> 9), month, day, (time >> 11) & 31u, (time >> 5) & 63u, (time & 31u) * 2);
}

// The same of a Unix time, in UTC (the civil calendar from a day count).
std::string unix_stamp(std::uint32_t t) {
  const std::uint32_t secs = t % 86400;
  std::int64_t z = t / 86400 + 719468;
  const std::int64_t era = z / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const auto year = static_cast<unsigned>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  return stamp_of(year, month, day, secs / 3600, secs / 60 % 60, secs % 60);
}

// A stored name of printable ASCII, trailing separators dropped; false for
// anything else. In an LZH name '\' and 0xFF separate parts too, and are
// turned into '/'; a ZIP or ARJ name holding '\' is left to the lister.
bool plain_name(Bytes raw, std::string& out, bool lzh = false) {
  out.clear();
  for (std::uint8_t b : raw) {
    if (lzh && (b == 0xFF || b == '\\')) b = '/';
    if (b == '\\') return false;
    if (b < 0x20 || b >= 0x7F) return false;
    out += static_cast<char>(b);
  }
  while (!out.empty() && out.back() == '/') out.pop_back();
  return !out.empty();
}

// A mode's file type: false for anything but a regular file or a directory.
bool plain_type(std::uint32_t mode, Entry& e) {
  std::uint32_t type = mode & 0170000;
  if (type == 0040000) e.dir = true;
  return type == 0 || type == 0100000 || type == 0040000;
}

// Whether the base name of a stored path is `wanted` (plain ASCII), in
// any letter case.
bool base_is(Bytes raw, std::string_view wanted) {
  std::size_t from = raw.size();
  while (from > 0 && raw[from - 1] != '/' && raw[from - 1] != '\\' && raw[from - 1] != 0xFF) --from;
  if (raw.size() - from != wanted.size()) return false;
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    if (platform::dos_upper(static_cast<int>(raw[from + k])) != platform::dos_upper(static_cast<int>(static_cast<unsigned char>(wanted[k]))))
      return false;
  }
  return true;
}

// Whether the reading is done with `e`: when one member is sought, the
// first regular file of that name ends it (and no other entry is kept).
bool keep(Contents& c, Entry&& e, std::string_view wanted, bool& done) {
  if (wanted.empty()) {
    c.entries.push_back(std::move(e));
    return false;
  }
  if (!e.regular() || !base_is(Bytes(reinterpret_cast<const std::uint8_t*>(e.name.data()), e.name.size()), wanted))
    return false;
  c.entries.push_back(std::move(e));
  done = true;
  return true;
}

// --- ZIP: the central directory ---

bool read_zip(Bytes a, Contents& c, std::string_view wanted) {
  const ByteReader r(a);
  if (a.size() < 22) return false;
  // The end record, with its comment running exactly to the end of the file.
  std::size_t end = a.size();
  bool found = false;
  for (std::size_t back = 0; back <= 65535 && back + 22 <= a.size(); ++back) {
    std::size_t at = a.size() - 22 - back;
    if (u32(r, at) == 0x06054b50 && r.u16(at + 20) == back) {
      end = at;
      found = true;
      break;
    }
  }
  if (!found || r.u16(end + 4) != 0 || r.u16(end + 6) != 0) return false;
  const std::size_t count = r.u16(end + 10);
  const std::uint32_t cd_size = u32(r, end + 12), cd_at = u32(r, end + 16);
  if (r.u16(end + 8) != count || count == 0xFFFF || cd_at == 0xFFFFFFFF ||
      static_cast<std::uint64_t>(cd_at) + cd_size != end)
    return false;
  if (count > 0 && u32(r, 0) != 0x04034b50) return false;  // bytes before the first header
  std::size_t p = cd_at;
  c.entries.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    if (u32(r, p) != 0x02014b50) return false;
    const unsigned host = r.u16(p + 4) >> 8;
    const unsigned flags = r.u16(p + 8), method = r.u16(p + 10);
    const std::size_t nlen = r.u16(p + 28), xlen = r.u16(p + 30), clen = r.u16(p + 32);
    Entry e;
    e.index = static_cast<long>(k);
    e.crc = u32(r, p + 16);
    e.crc_bits = 32;
    e.packed = u32(r, p + 20);
    e.size = u32(r, p + 24);
    const std::uint32_t attr = u32(r, p + 38), local = u32(r, p + 42);
    if (e.packed == 0xFFFFFFFF || e.size == 0xFFFFFFFF || local == 0xFFFFFFFF || r.u16(p + 34) != 0) return false;
    // (Its local header is the decoder's to read: looking at each would
    // touch every page of the archive.)
    if (static_cast<std::uint64_t>(local) + 30 > cd_at) return false;
    Bytes raw = r.field(p + 46, nlen);
    if (raw.size() != nlen || nlen == 0) return false;
    if (!wanted.empty() && !base_is(raw, wanted)) {
      p += 46 + nlen + xlen + clen;
      if (p > end) return false;
      continue;
    }
    e.dir = raw.back() == '/';
    if (!plain_name(raw, e.name)) return false;
    if (method == 0) e.method = "None";
    else if (method == 8) e.method = "Deflate";
    else return false;
    e.encrypted = flags & 0x41;
    if (host == 3 && (attr >> 16) != 0 && !plain_type(attr >> 16, e)) return false;
    if (host == 0 && (attr & 0x10) && !e.dir) return false;
    const bool stamps = wanted.empty();
    if (stamps) e.stamp = dos_stamp(r.u16(p + 14), r.u16(p + 12));
    // The extra fields: a Unix time stamp stands for the DOS one; ZIP64 is left aside.
    std::size_t x = p + 46 + nlen, xend = x + xlen;
    if (r.field(x, xlen).size() != xlen) return false;
    while (x + 4 <= xend) {
      unsigned id = r.u16(x), len = r.u16(x + 2);
      if (x + 4 + len > xend) return false;
      if (id == 0x0001) return false;
      if (stamps && id == 0x5455 && len >= 5 && (r.u8(x + 4) & 1)) e.stamp = unix_stamp(u32(r, x + 5));
      x += 4 + len;
    }
    p = xend + clen;
    if (p > end) return false;
    bool done = false;
    if (keep(c, std::move(e), wanted, done) && done) break;
  }
  c.format = "Zip";
  return (p == end || !wanted.empty()) && !r.damaged();
}

// --- LZH: one header after another ---

bool lzh_method(Bytes m) {
  return m.size() == 5 && m[0] == '-' && m[1] == 'l' && m[4] == '-' && m[2] >= 0x20 && m[2] < 0x7F && m[3] >= 0x20 &&
         m[3] < 0x7F;
}

bool read_lzh(Bytes a, Contents& c, std::string_view wanted) {
  const ByteReader r(a);
  std::size_t p = 0, seen = 0;
  long index = 0;
  for (;;) {
    if (p == a.size()) break;
    if (r.u8(p) == 0) break;  // the end mark
    Bytes method = r.field(p + 2, 5);
    if (!lzh_method(method)) return false;
    const unsigned level = r.u8(p + 20);
    Entry e;
    e.index = index++;
    e.method = std::string(method.begin(), method.end());
    e.dir = e.method == "-lhd-";
    e.packed = u32(r, p + 7);
    e.size = u32(r, p + 11);
    e.crc_bits = 16;
    std::string file, dir;
    std::size_t header = 0, ext_at = 0, ext_size = 0;
    std::uint64_t ext_total = 0;
    if (level == 0 || level == 1) {
      const std::size_t hsize = r.u8(p);
      header = hsize + 2;
      Bytes h = r.field(p + 2, hsize);
      if (h.size() != hsize) return false;
      unsigned sum = 0;
      for (std::uint8_t b : h) sum += b;
      if ((sum & 0xFF) != r.u8(p + 1)) return false;
      const std::size_t nlen = r.u8(p + 21);
      if (22 + nlen + 2 > header) return false;
      if (!plain_name(r.field(p + 22, nlen), file, true)) return false;
      e.crc = r.u16(p + 22 + nlen);
      if (wanted.empty()) e.stamp = dos_stamp(r.u16(p + 17), r.u16(p + 15));
      if (level == 1) {
        if (22 + nlen + 5 > header) return false;
        ext_at = p + header;
        ext_size = r.u16(p + header - 2);
      }
    } else if (level == 2) {
      header = r.u16(p);
      if (header < 26) return false;
      e.crc = r.u16(p + 21);
      if (wanted.empty()) e.stamp = unix_stamp(u32(r, p + 15));
      ext_at = p + 26;
      ext_size = r.u16(p + 24);
    } else {
      return false;
    }
    // The extended headers: a type byte, its data, the size of the next.
    while (ext_size != 0) {
      if (ext_size < 3 || r.field(ext_at, ext_size).size() != ext_size) return false;
      const unsigned type = r.u8(ext_at);
      Bytes data = r.field(ext_at + 1, ext_size - 3);
      if (type == 0x01 && !plain_name(data, file, true)) return false;
      if (type == 0x02) {
        std::string d;
        if (!data.empty() && !plain_name(data, d, true)) return false;
        dir = d;
      }
      if (type == 0x50 && data.size() >= 2 && !plain_type(r.u16(ext_at + 1), e)) return false;
      if (wanted.empty() && type == 0x54 && data.size() >= 4) e.stamp = unix_stamp(u32(r, ext_at + 1));
      ext_total += ext_size;
      ext_at += ext_size;
      ext_size = r.u16(ext_at - 2);
      if (ext_total > (1u << 20)) return false;
    }
    std::size_t data_at = p + header;
    if (level == 1) {
      // A level-1 header's packed size counts its extended headers.
      if (e.packed < ext_total) return false;
      e.packed -= ext_total;
      data_at = ext_at;
    } else if (level == 2 && ext_at > data_at) {
      return false;
    }
    e.name = dir.empty() ? file : file.empty() ? dir : dir + "/" + file;
    if (e.name.empty()) return false;
    if (data_at + e.packed > a.size()) return false;
    p = data_at + e.packed;
    bool done = false;
    if (keep(c, std::move(e), wanted, done) && done) break;
    ++seen;
  }
  c.format = "LZH";
  return !r.damaged() && (seen > 0 || !c.entries.empty());
}

// --- ARJ: the main header, then one header per file ---

bool read_arj(Bytes a, Contents& c, std::string_view wanted) {
  const ByteReader r(a);
  std::size_t p = 0;
  long index = 0;
  bool main = true;
  for (;;) {
    if (r.u8(p) != 0x60 || r.u8(p + 1) != 0xEA) return false;
    const std::size_t hsize = r.u16(p + 2);
    if (hsize == 0) break;  // the end mark
    if (hsize > 2600) return false;
    Bytes h = r.field(p + 4, hsize);
    if (h.size() != hsize || crc32_update(0, h.data(), h.size()) != u32(r, p + 4 + hsize)) return false;
    std::size_t q = p + 8 + hsize;
    for (;;) {  // extended headers
      std::size_t es = r.u16(q);
      q += 2;
      if (es == 0) break;
      q += es + 4;
      if (q > a.size()) return false;
    }
    const std::size_t h0 = p + 4, first = r.u8(h0);
    const unsigned flags = r.u8(h0 + 4), method = r.u8(h0 + 5), type = r.u8(h0 + 6);
    if (first < 30 || first > hsize) return false;
    if (main) {
      if (type != 2 || (flags & 0x04)) return false;  // several volumes
      main = false;
      p = q;
      continue;
    }
    Entry e;
    e.index = index++;
    const std::uint32_t stamp = u32(r, h0 + 8);
    // ARJ on Unix (and NeXT) keeps a Unix time; elsewhere a DOS one.
    const unsigned host = r.u8(h0 + 3);
    if (wanted.empty())
      e.stamp = host == 2 || host == 8 ? unix_stamp(stamp)
                                       : dos_stamp(static_cast<std::uint16_t>(stamp >> 16),
                                                   static_cast<std::uint16_t>(stamp & 0xFFFF));
    e.packed = u32(r, h0 + 12);
    e.size = u32(r, h0 + 16);
    e.crc = u32(r, h0 + 20);
    e.crc_bits = 32;
    e.encrypted = flags & 0x01;
    if (flags & 0x0C) return false;  // a part of a member that spans volumes
    static constexpr const char* methods[] = {"None", "Most", "Medium", "Fast", "Fastest"};
    if (type == 3) e.dir = true;
    else if (type > 1) return false;
    if (method > 4) return false;
    e.method = methods[method];
    std::size_t nul = first;
    while (nul < hsize && h[nul] != 0) ++nul;
    if (nul >= hsize || !plain_name(h.subspan(first, nul - first), e.name)) return false;
    if (q + e.packed > a.size()) return false;
    p = q + e.packed;
    bool done = false;
    if (keep(c, std::move(e), wanted, done) && done) break;
  }
  c.format = "ARJ";
  return !main && !r.damaged();
}

}  // namespace

bool read_own_headers(Bytes archive, Contents& into, std::string_view wanted) {
  for (char ch : wanted)
    if (ch < 0x20 || ch >= 0x7F) return false;
  Contents c;
  const ByteReader r(archive);
  bool ok = false;
  if (r.u8(0) == 'P' && r.u8(1) == 'K')
    ok = read_zip(archive, c, wanted);
  else if (r.u8(0) == 0x60 && r.u8(1) == 0xEA)
    ok = read_arj(archive, c, wanted);
  else if (lzh_method(r.field(2, 5)))
    ok = read_lzh(archive, c, wanted);
  if (!ok) return false;
  into = std::move(c);
  return true;
}

}  // namespace arctools
