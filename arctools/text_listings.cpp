/*
 * Reads the column listings of unzip and nomarch into entries by testing the shape of each line.
 * Both parsers split the text into lines, take the columns with words() and the strict number
 * readers, and skip a line that does not fit instead of failing the whole listing. Names are cut
 * out separately, because they may hold blanks, and go through set_name before add_listed stores
 * the entry.
 */
#include "arctools/text_listings.h"

#include <vector>

#include "arctools/names.h"

namespace arctools {

namespace {

// The lines of `text`, without their line feeds (nor a CR before one).
std::vector<std::string_view> split_lines(std::string_view text) {
  // The pieces are views into `text`, which must outlive them. A last line without a line feed is
  // still returned, a final line feed adds no empty line, and blank lines inside the text are
  // kept.
  std::vector<std::string_view> v;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(at, end - at);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    v.push_back(l);
    at = end + 1;
  }
  return v;
}

// At most `most` blank-separated words of `l` from `from`; `end` is set
// to where the last one taken ends.
std::vector<std::string_view> words(std::string_view l, std::size_t from, std::size_t most, std::size_t& end) {
  std::vector<std::string_view> f;
  std::size_t p = from;
  while (f.size() < most) {
    while (p < l.size() && l[p] == ' ') ++p;
    std::size_t q = p;
    while (q < l.size() && l[q] != ' ') ++q;
    if (q == p) break;
    f.push_back(l.substr(p, q - p));
    p = q;
  }
  end = p;
  return f;
}

bool decimal(std::string_view v, std::uint64_t& out) {
  out = 0;
  // Fifteen digits stay far below 2^64, so the sum cannot overflow; a longer number is refused.
  if (v.empty() || v.size() > 15) return false;
  for (char ch : v) {
    if (ch < '0' || ch > '9') return false;
    out = out * 10 + static_cast<unsigned>(ch - '0');
  }
  return true;
}

bool hexadecimal(std::string_view v, std::uint32_t& out) {
  out = 0;
  // Eight hex digits fill the 32 bits exactly, so no digit is shifted out.
  if (v.empty() || v.size() > 8) return false;
  for (char ch : v) {
    int d = ch >= '0' && ch <= '9'   ? ch - '0'
            : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
            : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                     : -1;
    if (d < 0) return false;
    out = (out << 4) | static_cast<std::uint32_t>(d);
  }
  return true;
}

// A stored name given as its bytes (code page 437): control bytes as '?'.
void set_name(Entry& e, std::string_view raw) {
  // Bytes from 0x80 up are kept, as they are printable characters in code page 437.
  for (char ch : raw) {
    auto b = static_cast<unsigned char>(ch);
    bool control = b < 0x20 || b == 0x7F;
    e.name += control ? '?' : ch;
    if (control) e.exact = false;
  }
}

// Appends `e` with the date, time and CRC its line gave.
void add_listed(Contents& into, Entry e, std::string_view date, std::string_view time, std::uint32_t crc, int bits) {
  // The listings give no seconds, so "1980-01-01" and "00:00" become "1980-01-01 00:00:00".
  e.stamp = std::string(date) + " " + std::string(time) + ":00";
  e.crc = crc;
  e.crc_bits = bits;
  into.entries.push_back(std::move(e));
}

}  // namespace

bool parse_unzip_v(std::string_view text, Contents& into) {
  //  Length   Method    Size  Cmpr    Date    Time   CRC-32   Name
  // --------  ------  ------- ---- ---------- ----- --------  ----
  //       7  Stored        7   0% 1980-01-01 00:00 46ce8aac  CAF.TXT
  // --------          -------  ---                            -------
  bool in_table = false;
  long index = 0;
  for (std::string_view l : split_lines(text)) {
    // The first row of dashes opens the table and the second closes it, so the heading above and
    // the totals below are never taken for entries.
    if (l.rfind("--------", 0) == 0) {
      if (in_table) break;
      in_table = true;
      continue;
    }
    if (!in_table) continue;
    // Seven fields, then two blanks and the name.
    std::size_t p = 0;
    auto f = words(l, 0, 7, p);
    Entry e;
    std::uint32_t crc = 0;
    // The fixed widths of date, time and CRC sort out lines that merely have seven words. Exactly
    // two blanks are taken as the gap, so any further blank belongs to the name. A number reader
    // may have filled part of `e` before the line is refused, which does no harm as `e` is
    // dropped.
    if (f.size() < 7 || p + 2 > l.size() || l.substr(p, 2) != "  " || f[6].size() != 8 || f[4].size() != 10 ||
        f[5].size() != 5 || !decimal(f[0], e.size) || !decimal(f[2], e.packed) || !hexadecimal(f[6], crc))
      continue;
    e.index = index++;
    std::string_view raw = l.substr(p + 2);
    // A trailing slash marks a directory and is taken off: "DOCS/" is stored as "DOCS".
    e.dir = !raw.empty() && raw.back() == '/';
    if (e.dir) raw.remove_suffix(1);
    set_name(e, raw);
    e.method = screen_text(f[1]);
    add_listed(into, std::move(e), f[4], f[5], crc, 32);
  }
  into.format = "Zip";
  into.by_unzip = true;
  return !into.entries.empty();
}

bool parse_nomarch_lv(std::string_view text, Contents& into) {
  std::string pending;  // the first lines of a name that holds line feeds
  bool have_pending = false;
  long index = 0;
  for (std::string_view l : split_lines(text)) {
    std::size_t tab = l.find('\t');
    // An entry's tabs come after its name, so a line without one is held back as the beginning of
    // the name on the next line.
    if (tab == std::string_view::npos) {
      if (have_pending) pending += '\n';
      pending += l;
      have_pending = true;
      continue;
    }
    // Lines "A" and "B", the second with the tab, give "A", a line feed and "B"; set_name then
    // shows the line feed as "?" and clears `exact`.
    std::string raw = have_pending ? pending + '\n' + std::string(l.substr(0, tab)) : std::string(l.substr(0, tab));
    pending.clear();
    have_pending = false;
    while (!raw.empty() && raw.back() == ' ') raw.pop_back();
    std::size_t tab2 = l.find('\t', tab + 1);
    if (raw.empty() || tab2 == std::string_view::npos) continue;
    // packed size, size, date, time, CRC
    std::size_t p = 0;
    // Five words are expected but six are asked for, so that a line with one too many fails the
    // count below.
    auto f = words(l, tab2 + 1, 6, p);
    Entry e;
    std::uint32_t crc = 0;
    if (f.size() != 5 || f[2].size() != 10 || f[3].size() != 5 || f[4].size() > 4 || !decimal(f[0], e.packed) ||
        !decimal(f[1], e.size) || !hexadecimal(f[4], crc))
      continue;
    e.index = index++;
    set_name(e, raw);
    std::string_view method = l.substr(tab + 1, tab2 - tab - 1);
    // The text in parentheses is preferred: "8 (crunched)" gives "crunched". Without "(", or with
    // a ")" before it, the whole field is used; if no ")" follows, everything after "(" is.
    std::size_t open = method.find('('), close = method.find(')');
    e.method = screen_text(open != std::string_view::npos && close > open ? method.substr(open + 1, close - open - 1)
                                                                        : method);
    add_listed(into, std::move(e), f[2], f[3], crc, 16);
  }
  into.format = "ARC";
  into.by_nomarch = true;
  // Looks at all of `into`, so entries that were there before the call also make this true.
  return !into.entries.empty();
}

}  // namespace arctools
