// The catalogue as the file lists show it: every file record that names an
// area, grouped by area in ascending number and ordered by name within its
// area, as AREALIST orders ALLFILES.BBS. Shared by the lists that are made
// from it (ALLFILES.BBS, ALLFILES.HTM).
//
// Each area's files come out in the order of the classic build, which placed
// every file by a walk along the area's sorted list: before the first file of
// a name not less than its own, or after the last file when it gets there
// with nothing greater in the way. For files of equal names that gives:
//   - empty names: in reverse catalogue order, before everything else;
//   - any other name: the later file before the earlier ones, except that
//     the second file of a name follows the first when no greater name had
//     been catalogued in the area before it (the first was then the last
//     file of the list, and the walk appends after the last file).
// So the order is a sort by (name, catalogue position descending) with that
// one pair put back, O(n log n) instead of a walk per file.
//
// Only the names and where each record lies are held in memory (24 bytes a
// file); the other fields are read from the catalogue again while a list is
// written: the list is made in segments of as many files as a bounded table
// holds, and for each segment the catalogue is read once more from start to
// end (from the page cache, on several threads), each record's fields going
// to its place in the table. A record that no longer holds the name and area
// it had when the catalogue was loaded (the host rewrote the file meanwhile)
// marks the pass as stale, and the caller loads again; a catalogue that keeps
// changing is loaded at last with every field held in memory (84 bytes a
// file), a snapshot that cannot go stale.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostdata/bytes.h"
#include "platform/files/hostfile.h"
#include "platform/files/system.h"

namespace arealist {

// One listed file, as a list writer sees it. The texts point into a buffer
// that lives until the writer returns.
struct ListedFile {
  std::string_view szFileName;  // up to 12 characters
  std::int32_t lSize = 0;
  std::uint16_t lFileDate = 0;
  std::uint16_t lNumAccess = 0;
  std::string_view szDescrip;   // up to 60 characters
};

// One entry of the area table.
struct ConfArray {
  std::string szFileConf;    // the area's name
  std::uint32_t first = 0;   // its files: positions first .. first + count of the order
  std::uint32_t count = 0;
};

// Turns listed files into text; called from several threads at once, each
// with its own output buffer, so an implementation keeps no state of its own
// beyond what it is built with.
class ListFormat {
 public:
  virtual ~ListFormat() = default;
  // Before the first file of area `n`.
  virtual void area_begin(std::string& out, std::size_t n, const ConfArray& area) const = 0;
  virtual void file(std::string& out, const ListedFile& f) const = 0;
  // After the last file of area `n`.
  virtual void area_end(std::string& out, std::size_t n) const = 0;
};

// Date texts of day numbers, each made once, when first needed, by
// whichever thread needs it first (so a list writer can share one).
class DateTexts {
 public:
  // Texts made by `make` (wcdate2str, wcdate2iso), at most 15 bytes.
  explicit DateTexts(std::string (*make)(std::int32_t));
  // Appends the date text of day number `d` to `out`.
  void put(std::string& out, std::uint16_t d) const;

 private:
  // A text (at most 15 bytes, its length in the last byte) in two atomic
  // words: threads that make the same text at once store the same values.
  struct Slot {
    std::atomic<std::uint64_t> lo{0}, hi{0};
  };
  // 65536 slots in blocks of 1024, so that no one allocation is large.
  std::vector<std::unique_ptr<Slot[]>> blocks_;
  std::string (*make_)(std::int32_t);
};

class Catalogue {
 public:
  // Reads FILEAREA.DAT and the catalogue, and orders it; with `hold`, every
  // printed field is kept in memory as it is read. 0 when loaded; otherwise
  // the exit code, its message (one of AREALIST's) printed.
  int load(platform::System& sys, bool hold = false);

  // Formats every listed file in list order through `fmt`, in pieces of
  // about `piece` files formatted on several threads, and hands each piece
  // to `sink` in order; a sink returning false stops the pass. False when
  // the catalogue no longer matches what was loaded.
  template <typename Sink>
  bool format(const ListFormat& fmt, Sink&& sink) const {
    return format_pieces(fmt, [](void* s, std::string& text) { return (*static_cast<Sink*>(s))(text); },
                         &sink);
  }

  // Entry n is area n; entry 0 holds no area.
  const std::vector<ConfArray>& areas() const { return PtrArray; }
  std::size_t area_count() const { return iNameCount; }
  std::size_t file_count() const { return keys_.size(); }
  // Catalogue records naming no area.
  std::uint64_t skipped() const { return skipped_; }

  // How a list is made: files formatted by one thread at a time, threads at
  // most, and the least number of files in a segment (a test makes them
  // small to see many pieces and segments on a small catalogue).
  struct Sizes {
    std::uint32_t piece = 8192;
    unsigned threads = 4;
    std::uint32_t min_segment = (16u << 20) / 84;
  };
  Sizes sizes;

 private:
  // Sort key of one file within its area: the name's twelve bytes (zero
  // padded, so a name sorts before any longer name it begins, and bytes
  // compare unsigned), then the catalogue position descending.
  struct Key {
    std::uint64_t hi;  // name bytes 0..7
    std::uint64_t lo;  // name bytes 8..11, then the complemented position
    bool operator<(const Key& o) const { return hi != o.hi ? hi < o.hi : lo < o.lo; }
    bool same_name(const Key& o) const { return hi == o.hi && (lo >> 32) == (o.lo >> 32); }
    bool empty_name() const { return hi == 0 && (lo >> 32) == 0; }
    std::uint32_t seq() const { return ~static_cast<std::uint32_t>(lo); }
  };

  // The printed fields of one file, read back from the catalogue.
  struct Slot {
    std::int32_t lSize;
    std::uint16_t lFileDate, lNumAccess, cFileArea;
    std::uint8_t name_len, descrip_len;
    char szFileName[12];  // zero padded
    char szDescrip[60];
  };

  int build_area_table(platform::System& sys);
  int load_records(platform::System& sys, bool hold);
  static void decode(hostdata::Bytes block, Slot& slot);
  bool format_pieces(const ListFormat& fmt, bool (*sink)(void*, std::string&), void* state) const;
  // Reads the fields of the files at positions [s0, s0 + slots.size()) of
  // the order into `slots`, reading the records of catalogue positions
  // [from, to).
  void fill(std::vector<Slot>& slots, std::uint32_t s0, std::uint32_t from, std::uint32_t to) const;
  // Formats positions [from, to) of the order, whose fields are in `slots`
  // from position s0 on, into `out`; false when a record no longer holds
  // its name and area.
  bool format_range(const ListFormat& fmt, const std::vector<Slot>& slots, std::uint32_t s0,
                    std::uint32_t from, std::uint32_t to, std::string& out) const;

  std::vector<ConfArray> PtrArray;
  std::size_t iNameCount = 0;
  std::string filespecpath;
  std::optional<platform::HostFile> db_;  // open while lists are written
  std::vector<Key> keys_;                 // list order: area 1's files, area 2's, ...
  std::vector<std::uint32_t> blocks_;     // by catalogue position: the record's block
  std::vector<std::uint32_t> rank_;       // by catalogue position: its place in keys_
  std::vector<Slot> held_;                // by catalogue position, when loaded with `hold`
  std::uint64_t skipped_ = 0;
};

}  // namespace arealist
