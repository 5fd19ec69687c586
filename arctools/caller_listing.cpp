#include "arctools/caller_listing.h"

#include <algorithm>
#include <cstdio>

#include "arctools/names.h"

namespace arctools {

namespace {

// `n` in at most `width` characters: as it is, or in K, M, G, ... units.
std::string fit(std::uint64_t n, int width) {
  char b[32];
  std::snprintf(b, sizeof b, "%*llu", width, static_cast<unsigned long long>(n));
  for (const char* unit = "KMGTPE"; static_cast<int>(std::string_view(b).size()) > width && *unit; ++unit) {
    n >>= 10;
    std::snprintf(b, sizeof b, "%*llu%c", width - 1, static_cast<unsigned long long>(n), *unit);
  }
  return b;
}

std::string ratio(std::uint64_t size, std::uint64_t packed) {
  if (size == 0) return "   0%";
  long long saved = 100 - static_cast<long long>(std::min<std::uint64_t>(packed, size * 10) * 100 / size);
  char b[32];
  std::snprintf(b, sizeof b, "%4lld%%", std::max(saved, -999LL));
  return b;
}

// A method name for a 6-column field: the decoder's name without its remarks.
std::string method_of(const Entry& e) {
  if (e.dir) return "<DIR> ";
  if (e.link) return "Link  ";
  std::string m = e.method.substr(0, e.method.find(" ("));
  static constexpr std::pair<std::string_view, std::string_view> shorter[] = {
      {"None", "Stored"}, {"Deflate64", "Defl64"}, {"Reduce ", "Reduc"}, {"Implode", "Implod"}};
  // ARJ's methods by their number, as ARJ itself counts them, rather than
  // its words, which do not fit ("Fastest").
  static constexpr std::pair<std::string_view, std::string_view> whole[] = {
      {"Most", "ARJ-1"}, {"Medium", "ARJ-2"}, {"Fast", "ARJ-3"}, {"Fastest", "ARJ-4"}, {"Crushed", "Crush"}};
  for (const auto& [from, to] : whole)
    if (m == from) m = to;
  for (const auto& [from, to] : shorter)
    if (m.rfind(from, 0) == 0) m = std::string(to) + m.substr(from.size());
  m = m.substr(0, 6);
  return m + std::string(6 - m.size(), ' ');
}

std::string date_of(const std::string& stamp) {
  // "YYYY-MM-DD HH:MM", digits where digits belong; anything else is no date.
  static constexpr std::string_view shape = "dddd-dd-dd dd:dd";
  bool ok = stamp.size() >= shape.size();
  for (std::size_t k = 0; ok && k < shape.size(); ++k)
    ok = shape[k] == 'd' ? stamp[k] >= '0' && stamp[k] <= '9' : stamp[k] == shape[k];
  if (!ok) return std::string(14, ' ');
  // "YYYY-MM-DD HH:MM" as DOS lists it: MM-DD-YY HH:MM
  return stamp.substr(5, 2) + "-" + stamp.substr(8, 2) + "-" + stamp.substr(2, 2) + " " + stamp.substr(11, 5);
}

std::string crc_of(const Entry& e) {
  if (!e.crc || !e.regular()) return std::string(8, ' ');
  char b[16];
  if (e.crc_bits == 16)
    std::snprintf(b, sizeof b, "    %04X", static_cast<unsigned>(*e.crc));
  else
    std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(*e.crc));
  return b;
}

constexpr std::size_t kNameWidth = 21;

// The stored path as DOS writes it, cut from the left to `width` so that
// its end (the base name) stays in sight.
std::string shown_name(const Entry& e) {
  std::string n = e.name;
  std::replace(n.begin(), n.end(), '/', '\\');
  if (e.dir && (n.empty() || n.back() != '\\')) n += '\\';
  if (n.size() > kNameWidth) n = "<" + n.substr(n.size() - (kNameWidth - 1));
  return n;
}

}  // namespace

std::string archive_line(std::string_view archive_name) {
  constexpr std::size_t kColumns = 79;
  const std::string head = "Archive: ";
  std::string name = screen_text(archive_name);
  if (head.size() + name.size() > kColumns) name = "<" + name.substr(name.size() - (kColumns - head.size() - 1));
  return head + name;
}

std::string listing(const Contents& c, std::string_view archive_name, std::uint64_t max_bytes) {
  const std::string head =
      archive_line(archive_name) + "\r\n\r\n" +
      " Original Method   Packed Saved   Date    Time     CRC    Name\r\n"
      "--------- ------ -------- ----- -------- ----- --------  ---------------------\r\n";
  std::string body;
  std::uint64_t size = 0, packed = 0;
  std::size_t files = 0;
  bool any_marked = false, any_locked = false, any_cut = false;
  const std::vector<bool> can_ask = askable(c);
  for (std::size_t k = 0; k < c.entries.size(); ++k) {
    const Entry& e = c.entries[k];
    if (e.fork) continue;
    char mark = ' ';
    if (!can_ask[k]) mark = '*', any_marked = true;
    else if (e.encrypted) mark = '+', any_locked = true;
    else if (e.incomplete) mark = '!', any_cut = true;
    std::string line = (e.regular() ? fit(e.size, 9) : std::string(9, ' ')) + " " + method_of(e) + " " +
                       (e.regular() ? fit(e.packed, 8) + " " + ratio(e.size, e.packed) : std::string(14, ' ')) + " " +
                       date_of(e.stamp) + " " + crc_of(e) + " " + mark + shown_name(e) + "\r\n";
    body += line;
    if (e.regular()) {
      size += e.size;
      packed += e.packed;
      ++files;
    }
  }
  std::string tail = "--------- ------ -------- -----                          ---------------------\r\n";
  tail += fit(size, 9) + "        " + fit(packed, 8) + " " + ratio(size, packed) + std::string(26, ' ') +
          std::to_string(files) + (files == 1 ? " file" : " files") + "\r\n";
  if (any_marked) tail += "* cannot be read here: not a plain DOS name, not a file, or a later copy\r\n";
  if (any_locked) tail += "+ locked with a password\r\n";
  if (any_cut) tail += "! goes on in a volume that is not here\r\n";
  if (c.damaged) tail += "The archive is damaged: this list may be incomplete.\r\n";

  std::string all = "\r\n" + head + body + tail;
  if (max_bytes == 0 || all.size() <= max_bytes) return all;
  // Cut at a line end, with room for the line that says so.
  const std::string note = "... the list is too long to show in full.\r\n";
  std::size_t room = max_bytes > note.size() ? static_cast<std::size_t>(max_bytes) - note.size() : 0;
  std::size_t cut = all.rfind("\r\n", room >= 2 ? room - 2 : 0);
  all.resize(cut == std::string::npos ? 0 : cut + 2);
  return all.size() + note.size() <= max_bytes ? all + note : all;
}

}  // namespace arctools
