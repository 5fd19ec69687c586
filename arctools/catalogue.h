// An archive's catalogue as the stand-ins see it: read from the JSON that
// the decoder's lister (lsar -j) writes, turned into the one listing the
// caller sees, and searched for the member a caller names.
//
// Names are kept as the DOS caller's screen shows them: code page 437
// bytes. A character that code page 437 lacks, and every control character
// (C0, DEL, C1, the Unicode line breaks), is shown as "?", and such a name
// cannot be asked for.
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
  bool regular() const { return !dir && !link && !fork; }
};

struct Catalogue {
  std::string format;    // the decoder's name for the format: "Zip", "LZH", "ARJ", "ARC"
  bool damaged = false;  // the decoder stopped before the archive's end
  bool by_unzip = false;    // read by unzip, the ZIP decoder of last resort
  bool by_nomarch = false;  // read by nomarch, the ARC decoder of last resort
  std::vector<Entry> entries;
};

// Adds the entries of one lsar -j text (of volume `volume`) to `into`; a
// continuation part is joined to the entry it continues. False when the
// text is no catalogue. Reads without recursion and ignores values nested
// inside an entry's fields.
bool parse_lsar(std::string_view json, Catalogue& into, int volume = 0);

// Reads unzip's verbose listing (unzip -v, in the C locale, so that names
// come as their stored bytes) into `into`; false when it holds no entry.
bool parse_unzip_v(std::string_view text, Catalogue& into);

// Reads nomarch's verbose listing (nomarch -lvU) into `into`: a name, a
// tab, the method, a tab, then packed size, size, date, time and CRC. A
// name holding a line feed comes on several lines, which are joined.
// False when it holds no entry.
bool parse_nomarch_lv(std::string_view text, Catalogue& into);

// Marks the entries that go on in a volume that was not found.
void close_volumes(Catalogue& c);

// The part of a stored path after its last '/' or '\'.
std::string_view base_name(std::string_view path);
// Equality of two code page 437 names, letter case folded (ASCII and the
// accented letters code page 437 has in both cases).
bool same_dos_name(std::string_view a, std::string_view b);
// At most 8 characters, optionally a dot and at most 3 more, none that DOS
// refuses in a file name.
bool plain_dos_name(std::string_view n);

// The position in c.entries of the member a caller names as `wanted`: the
// first regular file in archive order whose base name is `wanted`
// (directories, links and resource forks are no members); nothing when
// there is none.
std::optional<std::size_t> find_member(const Catalogue& c, std::string_view wanted);
// For each entry, whether it can be asked for by its base name: a regular
// file, named exactly, with a plain DOS base name, and the first of that
// name. One pass over the catalogue.
std::vector<bool> askable(const Catalogue& c);

// The listing the caller gets, CR LF line ends, at most 79 columns: the
// archive's name, one line per entry, totals. When it would not fit in
// `max_bytes`, it stops at a line end with a line that says so.
std::string listing(const Catalogue& c, std::string_view archive_name, std::uint64_t max_bytes = 0);

// A text as the caller's screen may show it: code page 437 bytes from
// UTF-8, control characters and unknown characters "?". `exact` is
// cleared when anything had to be replaced.
std::string screen_text(std::string_view utf8, bool* exact = nullptr);

// Code page 437 text as UTF-8.
std::string utf8_text(std::string_view cp437);

// CRC-32 (ZIP, ARJ) and CRC-16 (LZH, ARC) of a stream, fed in pieces.
std::uint32_t crc32_update(std::uint32_t crc, const unsigned char* p, std::size_t n);
std::uint16_t crc16_update(std::uint16_t crc, const unsigned char* p, std::size_t n);

}  // namespace arctools
