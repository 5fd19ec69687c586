// STRAYCHK: the catalogue consistency report.
//
// Two passes over the host's files. main() lists every catalogued file that
// cannot be opened where its area says it lies, with a summary; uncat() then
// lists every ordinary file in the area directories whose name the catalogue
// does not hold, and sets the exit code of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hostdata/records.h"
#include "platform/files/hostfile.h"
#include "platform/files/system.h"
#include "straychk/nametable.h"

namespace straychk {

// Bytes taken per table entry, as checked against the free memory before a
// table is allocated (a string or hash-set node with its allocator overhead).
inline constexpr std::uint64_t kAreaEntryBytes = 96;  // area path / directory table
inline constexpr std::uint64_t kNameEntryBytes = 80;  // catalogue and directory name lists

class Straychk {
 public:
  explicit Straychk(platform::System& sys);
  ~Straychk();

  // Both passes; the exit code of the run.
  int run() { return main(); }

  // The missing-file check, then uncat(); the exit code.
  int main();
  // The uncatalogued-file scan; 0 after a complete report, 1 on failure.
  int uncat();

  // First pass.
  std::vector<std::string> areapath;  // pathname of area n at n - 1, as stored
  std::string filespecpath;           // DOS path of ALLFILES.DAT
  std::uint64_t tf = 0;               // file records examined
  std::uint64_t nt = 0;               // files missing
  std::string fname;                  // file name of the current record
  std::string temp1;                  // DOS path under test

  // Second pass.
  std::vector<std::string> confarray;        // distinct area directories, upper case, no trailing '\'
  std::size_t confcount = 0;
  NameTable catnames;                        // catalogued names, upper case
  std::uint64_t numrecs = 0;
  struct DirName {
    std::string name;   // as stored on disk
    std::string upper;  // upper case, for comparing and ordering
  };

  // Presence tests, and the comparison of the directories' files with the
  // catalogue, are spread over threads from this many catalogue records on.
  std::uint32_t threaded_from = 20000;

 private:
  int pass1();
  int pass2();
  std::optional<platform::HostFile> open_host(const std::string& dospath);
  // The areas of FILEAREA.DAT, their table's size taken from `avail`;
  // nothing (its message printed) when the file cannot be opened or the
  // table would not fit.
  std::optional<std::vector<hostdata::arec>> read_areas(std::uint64_t& avail);
  // MAKEWILD.DAT's database directory followed by ALLFILES.DAT; nothing
  // (its message printed) when the file or the field cannot be read.
  std::optional<std::string> database_path();
  // Whether temp1, the path of fname in area number `area` + 1, names a file
  // that can be opened for reading.
  bool present(std::size_t area);
  // The DirTable of directory entry `dir` (of confarray), or kNoTable when
  // it does not exist or cannot be listed.
  std::size_t locate(const std::string& dir);

  // The names of one area directory, read once, to test presence without
  // opening every file (straychk.cpp).
  class DirTable;
  static constexpr std::size_t kNoTable = SIZE_MAX;
  struct AreaDir {
    bool tried = false;
    std::optional<std::string> where;  // the resolved directory of an area path
    std::size_t table = kNoTable;      // its DirTable, when it could be listed
  };
  std::vector<AreaDir> areadir;  // by area, beside areapath
  std::vector<std::unique_ptr<DirTable>> dirs_;
  std::unordered_map<std::string, std::size_t> dir_index_;  // resolved directory -> dirs_
  // The DirTable of the resolved directory `where`, read when first asked
  // for; kNoTable when it cannot be listed.
  std::size_t dir_table(const std::string& where);
  // Reads the DirTables of the resolved directories `wheres` not read yet,
  // on several threads.
  void read_tables(const std::vector<std::string>& wheres);
  // The ordinary files of a directory, in report order.
  void list_dir(const DirTable& d, std::vector<DirName>& names) const;

  platform::System& sys_;
  const char* oom_message_ = nullptr;
};

}  // namespace straychk
