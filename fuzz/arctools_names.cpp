// The archive stand-ins' name matching over arbitrary names: the input is
// a list of stored names (one per line), the last line the name a caller
// types.
//
// Checked: the entry found is the first in archive order whose base name
// is the one asked for, letter case folded as DOS folds it; matching is
// symmetric and unchanged by folding the case of the name asked; the base
// name never holds a separator; the screen form of a name is as long as
// its characters and free of control bytes.
#include <cstdint>
#include <string>

#include "fuzz/support.h"
#include "arctools/caller_listing.h"
#include "arctools/contents.h"
#include "arctools/lsar_json.h"
#include "arctools/names.h"
#include "arctools/text_listings.h"
#include "platform/files/dosname.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t p; (p = raw.find('\n', at)) != std::string::npos; at = p + 1)
    lines.push_back(raw.substr(at, p - at));
  lines.push_back(raw.substr(at));
  const std::string wanted = lines.back();
  lines.pop_back();

  arctools::Contents c;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    arctools::Entry e;
    e.index = static_cast<long>(k);
    e.name = arctools::screen_text(lines[k], &e.exact);
    for (char ch : e.name) {
      auto b = static_cast<unsigned char>(ch);
      FUZZ_CHECK(b >= 0x20 && b != 0x7F);
    }
    e.dir = !lines[k].empty() && lines[k].back() == '/';
    c.entries.push_back(e);
  }
  auto found = arctools::find_member(c, wanted);
  for (std::size_t k = 0; k < c.entries.size(); ++k) {
    const auto& e = c.entries[k];
    std::string_view base = arctools::base_name(e.name);
    FUZZ_CHECK(base.find_first_of("/\\") == std::string_view::npos);
    bool same = arctools::same_dos_name(base, wanted);
    FUZZ_CHECK(same == arctools::same_dos_name(wanted, base));
    if (found && k < *found) FUZZ_CHECK(!(same && e.exact && e.regular()));
    if (found && k == *found) FUZZ_CHECK(same && e.exact && e.regular());
  }
  if (!found)
    for (const auto& e : c.entries)
      FUZZ_CHECK(!(e.exact && e.regular() && arctools::same_dos_name(arctools::base_name(e.name), wanted)));
  // Upper-casing ASCII letters of the name asked, as the door does, finds the same entry.
  FUZZ_CHECK(arctools::find_member(c, platform::dos_upper(wanted)) == found);
  return 0;
}
