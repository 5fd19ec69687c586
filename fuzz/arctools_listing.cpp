// The archive stand-ins' listing over arbitrary listing text: the JSON
// the decoder's lister writes, and unzip's and nomarch's verbose listings.
//
// Checked: reading never fails in a way that crashes or recurses; every
// listing line ends in CR LF, fits 79 columns and holds no control byte
// (the C0 and C1 controls, DEL and line breaks of names are shown as '?');
// a size limit cuts the listing at a line end; and every entry marked as
// one a caller can ask for is what its own name finds.
#include <cstdint>
#include <string>

#include "fuzz/support.h"
#include "arctools/caller_listing.h"
#include "arctools/contents.h"
#include "arctools/lsar_json.h"
#include "arctools/names.h"
#include "arctools/text_listings.h"

namespace {

void check_listing(const std::string& list) {
  std::size_t at = 0;
  for (std::size_t p; (p = list.find('\n', at)) != std::string::npos; at = p + 1) {
    FUZZ_CHECK(p > at && list[p - 1] == '\r');
    FUZZ_CHECK(p - 1 - at <= 79);
    for (std::size_t k = at; k + 1 < p; ++k) {
      auto c = static_cast<unsigned char>(list[k]);
      FUZZ_CHECK(c >= 0x20 && c != 0x7F);
    }
  }
  FUZZ_CHECK(at == list.size());
}

void check(const arctools::Contents& c) {
  std::string list = arctools::listing(c, "FUZZ.ZIP");
  check_listing(list);
  std::string cut = arctools::listing(c, "FUZZ.ZIP", 300);
  FUZZ_CHECK(cut.size() <= 300);
  check_listing(cut);
  const auto can_ask = arctools::askable(c);
  for (std::size_t k = 0; k < c.entries.size(); ++k) {
    if (!can_ask[k]) continue;
    auto found = arctools::find_member(c, arctools::base_name(c.entries[k].name));
    FUZZ_CHECK(found && *found == k);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  arctools::Contents json;
  if (arctools::parse_lsar(raw, json)) check(json);
  arctools::Contents unzip;
  if (arctools::parse_unzip_v(raw, unzip)) check(unzip);
  arctools::Contents nomarch;
  if (arctools::parse_nomarch_lv(raw, nomarch)) check(nomarch);
  return 0;
}
