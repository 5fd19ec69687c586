// The archive stand-ins' reader of an archive's own headers over arbitrary
// bytes: the input is a name a caller types (up to the first line feed),
// then the archive.
//
// Checked: reading never reads outside the bytes; what it reads as a whole
// lists in lines that end in CR LF and fit 79 columns; and seeking one name
// finds what the whole reading's find_member finds (the same entry, or
// nothing), so the quick way to a member never gives another one.
#include <cstdint>
#include <string>

#include "fuzz/support.h"
#include "arctools/caller_listing.h"
#include "arctools/contents.h"
#include "arctools/headers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t cut = 0;
  while (cut < size && cut < 16 && data[cut] != '\n') ++cut;
  const std::string wanted(reinterpret_cast<const char*>(data), cut);
  const hostdata::Bytes archive(data + (cut < size ? cut + 1 : size), size - (cut < size ? cut + 1 : size));
  arctools::Contents whole;
  const bool read = arctools::read_own_headers(archive, whole);
  if (read) {
    const std::string list = arctools::listing(whole, "FUZZ.ZIP");
    std::size_t at = 0;
    for (std::size_t p; (p = list.find('\n', at)) != std::string::npos; at = p + 1) {
      FUZZ_CHECK(p > at && list[p - 1] == '\r');
      FUZZ_CHECK(p - at - 1 <= 79);
    }
    FUZZ_CHECK(at == list.size());
  }
  if (wanted.empty()) return 0;
  arctools::Contents one;
  if (!arctools::read_own_headers(archive, one, wanted)) return 0;
  FUZZ_CHECK(one.entries.size() <= 1);
  if (!read) return 0;  // the rest of the archive may be what the whole reading refused
  auto k = arctools::find_member(whole, wanted);
  if (one.entries.empty()) {
    FUZZ_CHECK(!k);
  } else {
    FUZZ_CHECK(k);
    const arctools::Entry &a = one.entries[0], &b = whole.entries[*k];
    FUZZ_CHECK(a.index == b.index && a.name == b.name && a.size == b.size && a.crc == b.crc);
  }
  return 0;
}
