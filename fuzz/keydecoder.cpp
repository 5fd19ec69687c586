// The local terminal's key decoder over arbitrary byte streams, with the
// pause that decides a lone ESC falling anywhere.
//
// Input: the first byte picks the terminfo sequences put before the
// built-in ones (none, or a few that clash with them); then each byte is
// fed, except that 0xFE followed by any byte is a pause (flush).
// Checked: the codes form whole keys (a 0 is always followed by a scan
// code the tables know), every code is a byte value, no more codes come
// out than bytes went in (counting a NUL twice), a pause leaves nothing
// pending, and the same bytes fed in one run give the same codes.
#include <cstdint>
#include <set>
#include <vector>

#include "fuzz/support.h"
#include "platform/door/terminal_keys.h"

namespace {

using platform::KeyDecoder;

std::vector<KeyDecoder::Entry> terminfo_like(std::uint8_t pick) {
  switch (pick % 3) {
    case 1:  // what a Linux console's terminfo gives
      return {{"\x1b[[A", 59}, {"\x1b[[C", 61}, {"\x1b[A", 72}, {"\x1b[3~", 83}};
    case 2:  // an odd terminal: a prefix of a built-in sequence, a long one
      return {{"\x1bO", 68}, {"\x1b[", 133}, {"\x1b[1;5P", 59}, {"\x1b[200000000000000000~", 60}};
    default:
      return {};
  }
}

std::vector<int> decode(const std::uint8_t* data, std::size_t size, std::set<int>& scans,
                        std::size_t& fed, std::size_t& nuls) {
  KeyDecoder dec(terminfo_like(data[0]));
  for (const auto& e : terminfo_like(data[0])) scans.insert(e.scan);
  for (const auto& e : KeyDecoder::builtin()) scans.insert(e.scan);
  scans.insert(3);  // Ctrl-@
  std::vector<int> out;
  fed = nuls = 0;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0xFE && i + 1 < size) {
      ++i;
      dec.flush(out);
      FUZZ_CHECK(!dec.pending());
      continue;
    }
    dec.feed(data[i], out);
    ++fed;
    nuls += data[i] == 0;
  }
  dec.flush(out);
  FUZZ_CHECK(!dec.pending());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::set<int> scans;
  std::size_t fed = 0, nuls = 0;
  const std::vector<int> out = decode(data, size, scans, fed, nuls);
  FUZZ_CHECK(out.size() <= fed + nuls);  // a NUL is the two codes of Ctrl-@
  for (std::size_t i = 0; i < out.size(); ++i) {
    FUZZ_CHECK(out[i] >= 0 && out[i] <= 255);
    if (out[i] == 0) {
      FUZZ_CHECK(i + 1 < out.size());
      FUZZ_CHECK(scans.count(out[i + 1]) == 1);
      ++i;
    }
  }
  std::set<int> again_scans;
  std::size_t again_fed = 0, again_nuls = 0;
  FUZZ_CHECK(decode(data, size, again_scans, again_fed, again_nuls) == out);
  return 0;
}
