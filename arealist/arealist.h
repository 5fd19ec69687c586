// AREALIST: the downloadable list of every catalogued file, ALLFILES.BBS.
//
// One pass: read the area list and the whole catalogue into memory, order
// each area's files by name, write the list. The list is written to a
// temporary file beside ALLFILES.BBS and renamed over it only once it is
// complete, so a failed run never leaves a half list behind.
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
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/system.h"

namespace arealist {

// One listed file: the fields the list prints.
struct NodeRecord {
  char szFileName[13] = {};  // NUL-terminated, up to 12 characters
  std::uint16_t lFileDate = 0;
  char szDescrip[61] = {};   // NUL-terminated, up to 60 characters
  std::uint16_t lNumAccess = 0;
  std::int32_t lSize = 0;
  std::uint16_t area = 0;
  // A name greater than this one had been catalogued in the area before it.
  bool greater_seen = false;
};

// One entry of the area table.
struct ConfArray {
  std::string szFileConf;    // the area's name
  std::uint32_t first = 0;   // its files: order[first .. first + count)
  std::uint32_t count = 0;
};

class Arealist {
 public:
  explicit Arealist(platform::System& sys) : sys_(sys) {}

  // The whole run with the command-line arguments (after the program name);
  // the exit code.
  int run(const std::vector<std::string>& args);

  std::string bbsname;                // the BBS name, "/" turned into blanks
  std::int64_t aclock = 0;            // start time
  std::tm ptmNewTime{};               // its local broken-down form
  std::vector<ConfArray> PtrArray;    // entry n is area n; entry 0 holds no area
  std::size_t iNameCount = 0;         // areas read
  std::string filespecpath;           // DOS path of the catalogue
  std::vector<NodeRecord> nodes;      // every listed file, in catalogue order
  std::vector<std::uint32_t> order;   // indices into nodes: area 1's list, area 2's, ...
  std::uint64_t skipped = 0;          // catalogue records naming no area

 private:
  int build_area_table();
  int load_catalogue();
  void sort_lists();
  int write_list();
  std::string heading() const;

  platform::System& sys_;
};

}  // namespace arealist
