/*
 * Gathers the entries of an archive and finds members among them by base name. A split member's
 * parts merge only into the last entry, so add_entry needs them in volume order, and close_volumes
 * must wait until the last part is in.
 */
#include "arctools/contents.h"

#include <unordered_set>

#include "arctools/names.h"
#include "platform/files/dosname.h"

namespace arctools {

void add_entry(Contents& c, Entry e) {
  // The joined entry keeps its starting volume: parts in volumes 0, 1 and 2 become one entry with
  // parts at 3. A part with no open predecessor is stored as an entry of its own.
  if (e.continued && !c.entries.empty() && c.entries.back().continues && c.entries.back().volume < e.volume) {
    Entry& whole = c.entries.back();
    whole.size += e.size;
    whole.packed += e.packed;
    whole.continues = e.continues;
    whole.parts += 1;
    whole.crc.reset();  // each part carries the CRC of its own bytes
    whole.encrypted = whole.encrypted || e.encrypted;
    return;
  }
  c.entries.push_back(std::move(e));
}

void close_volumes(Contents& c) {
  for (Entry& e : c.entries)
    if (e.continues) e.incomplete = true;
}

std::string_view base_name(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::optional<std::size_t> find_member(const Contents& c, std::string_view wanted) {
  for (std::size_t k = 0; k < c.entries.size(); ++k) {
    const Entry& e = c.entries[k];
    if (!e.exact || !e.regular()) continue;
    if (same_dos_name(base_name(e.name), wanted)) return k;
  }
  return std::nullopt;
}

std::vector<bool> askable(const Contents& c) {
  std::vector<bool> v(c.entries.size(), false);
  std::unordered_set<std::string> seen;  // folded base names met so far
  for (std::size_t k = 0; k < c.entries.size(); ++k) {
    const Entry& e = c.entries[k];
    if (!e.exact || !e.regular()) continue;
    // Entries skipped above claim no name, so a directory never hides a later file.
    bool first = seen.insert(folded_dos_name(base_name(e.name))).second;
    v[k] = first && e.regular() && platform::plain_dos_name(base_name(e.name));
  }
  return v;
}

}  // namespace arctools
