// An archive's contents as the stand-ins see it: its entries in archive
// order, read by one of the decoders' listings (lsar_json.h,
// text_listings.h), shown to the caller (caller_listing.h), and searched
// for the member a caller names.
//
// Names are kept as the DOS caller's screen shows them: code page 437
// bytes (names.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arctools {

struct Entry {
  long index = -1;  // the decoder's index of the entry within its volume
  int volume = 0;   // the volume it starts in (0: the archive itself)
  std::string name;  // stored path in code page 437, '/' or '\' between parts
  bool exact = true;  // every character of the stored name has its own byte in `name`
  bool dir = false, link = false, fork = false, encrypted = false;
  bool continues = false;   // goes on in the next volume
  bool continued = false;   // began in the previous volume
  bool incomplete = false;  // a volume it goes on in is missing
  int parts = 1;            // volumes it lies in
  std::uint64_t size = 0, packed = 0;
  std::string method;
  std::string stamp;  // "YYYY-MM-DD HH:MM:SS"; "" when the entry has none
  std::optional<std::uint32_t> crc;
  int crc_bits = 0;  // 16 or 32
  int method_number = -1;     // ARC's number of the method; -1 when not told
  std::uint64_t data_at = 0;  // where its packed bytes begin in its volume, when told
  bool regular() const { return !dir && !link && !fork; }
};

struct Contents {
  std::string format;    // the decoder's name for the format: "Zip", "LZH", "ARJ", "ARC"
  bool damaged = false;  // the decoder stopped before the archive's end
  bool by_unzip = false;    // read by unzip, the ZIP decoder of last resort
  bool by_nomarch = false;  // read by nomarch, the ARC decoder of last resort
  bool own = false;         // read from the archive's own headers (headers.h)
  bool locked = false;      // the archive holds members locked with a password that no header tells of
  std::vector<Entry> entries;
};

// Appends `e`; a continuation part (of a later volume) is joined to the
// entry it continues.
void add_entry(Contents& c, Entry e);

// Marks the entries that go on in a volume that was not found.
void close_volumes(Contents& c);

// The part of a stored path after its last '/' or '\'.
std::string_view base_name(std::string_view path);

// The position in c.entries of the member a caller names as `wanted`: the
// first regular file in archive order whose base name is `wanted`
// (directories, links and resource forks are no members); nothing when
// there is none.
std::optional<std::size_t> find_member(const Contents& c, std::string_view wanted);
// For each entry, whether it can be asked for by its base name: a regular
// file, named exactly, with a plain DOS base name, and the first of that
// name. One pass over the contents.
std::vector<bool> askable(const Contents& c);

}  // namespace arctools
