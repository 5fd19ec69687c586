// STRAYCHK on damaged host files and odd area directories: one row a case,
// each with its whole two-pass report or its message, and its exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "hostdata/makewild.h"
#include "straychk/straychk.h"
#include "tests/robustness/home.h"

using robust::Buffer;
using robust::fill;
using robust::poke;

namespace {

const std::string kHead1 = "These files are not where WILDCAT has them catalogued:\n\n";
const std::string kHead2 =
    "The following files exist in your up/download Areas\nbut are not in the Wildcat database.\n\n";
// The failure rows expect a message alone, without kHead1: the host files are opened before the
// first heading is printed. Like the report, the message goes to standard output.
const std::string kNoFilearea = "\a\n\nCannot open FILEAREA.DAT.\nRun from WC Home Node.";
const std::string kNoDatabase = "Problem opening ALLFILES.DAT\n";
const std::string kLong = "LONGDIR" + std::string(36, 'Q');  // C:\ + 43 + \ = 47 characters

// Offset of catalogue record i, counted from 0, behind a header block of 297 bytes: rec(0) is 297
// and rec(1) is 594.
constexpr std::size_t rec(std::size_t i) { return 297 * (i + 1); }

// tf counts the records read, found or not; nt those whose file could not be opened where their
// area says.
std::string summary(int tf, int nt) {
  return platform::strprintf("\n\n%d Files in Database, %d missing from WC location.\n\n", tf, nt);
}
// dir is empty when the area number has no record in FILEAREA.DAT; the line is printed all the
// same.
std::string missing(const std::string& name, int area, const std::string& dir) {
  return platform::strprintf("\n%-12s\t  WC Area: %3d\t  WC Dir: %s", name.c_str(), area, dir.c_str());
}

// The size of 100 does not match the 10 bytes Board::write() puts on disk; the intact row shows
// that presence does not depend on it.
hostwriter::FileEntry file(std::string name, std::uint16_t area) {
  hostwriter::FileEntry e;
  e.name = std::move(name);
  e.area = area;
  e.size = 100;
  return e;
}

// Home directory = drive C:; areas C:\ONE\ and C:\TWO\ each holding their
// catalogued file, and ONE a stray file besides.
struct Board {
  robust::Home h;
  Buffer mw = hostwriter::makewild({.filedb_dir = "C:\\DB\\"});
  Buffer fa = hostwriter::filearea({{"One", "C:\\ONE\\"}, {"Two", "C:\\TWO\\"}});
  Buffer db = hostwriter::allfiles({file("A.ZIP", 1), file("B.ZIP", 2)});

  // Runs before a row's `after`, so `after` finds the files and directories in place and can
  // replace them with links, pipes or directories.
  void write() const {
    h.put("MAKEWILD.DAT", mw);
    h.put("FILEAREA.DAT", fa);
    h.put("db/ALLFILES.DAT", db);
    for (const char* f : {"one/A.ZIP", "two/B.ZIP", "one/STRAY.TXT"}) h.put(f, Buffer(10, 'x'));
  }
};

// STRAY.TXT sorts after A.ZIP. An empty line closes a directory's list when its last name is an
// uncatalogued one.
const std::string kStray = "  C:\\ONE\\STRAY.TXT\n\n";
// TWO holds only its catalogued file and so adds nothing, not even an empty line.
const std::string kDefault = kHead1 + summary(2, 0) + kHead2 + kStray;
// B.ZIP cannot be opened where area 2 says, and TWO shows nothing.
const std::string kNoB = kHead1 + missing("B.ZIP", 2, "C:\\TWO\\") + summary(2, 1) + kHead2 + kStray;

}  // namespace

// Short or overlong FILEAREA.DAT and ALLFILES.DAT still give a report and code 0; a host file that
// cannot be opened, or a damaged directory field in MAKEWILD.DAT, ends the run with 1.
TEST(StraychkDamage, EachCaseHasItsDefinedOutcome) {
  using Row = robust::Case<Board>;
  const auto none = [](Board&) {};
  // The rows leave `more` empty because reports and messages both go to standard output; the ""
  // before `true` is there only to reach needs_nonroot.
  const std::vector<Row> rows = {
      {"intact", none, none, 0, kDefault},
      // FILEAREA.DAT
      {"empty FILEAREA.DAT: no record names an area", [](Board& b) { b.fa.clear(); }, none, 0,
       kHead1 + missing("A.ZIP", 1, "") + missing("B.ZIP", 2, "") + summary(2, 2) + kHead2},
      {"FILEAREA.DAT cut inside its second record", [](Board& b) { b.fa.resize(303 + 302); }, none, 0,
       kHead1 + missing("B.ZIP", 2, "") + summary(2, 1) + kHead2 + kStray},
      {"FILEAREA.DAT with stray bytes at the end", [](Board& b) { b.fa.resize(b.fa.size() + 302, 0x41); },
       none, 0, kDefault},
      // ALLFILES.DAT lengths
      {"empty ALLFILES.DAT", [](Board& b) { b.db.clear(); }, none, 0,
       kHead1 + summary(0, 0) + kHead2 + "  C:\\ONE\\A.ZIP\n" + kStray + "  C:\\TWO\\B.ZIP\n\n"},
      {"ALLFILES.DAT cut inside its header", [](Board& b) { b.db.resize(1); }, none, 0,
       kHead1 + summary(0, 0) + kHead2 + "  C:\\ONE\\A.ZIP\n" + kStray + "  C:\\TWO\\B.ZIP\n\n"},
      {"last record one byte short", [](Board& b) { b.db.pop_back(); }, none, 0,
       kHead1 + summary(1, 0) + kHead2 + kStray + "  C:\\TWO\\B.ZIP\n\n"},
      {"ALLFILES.DAT not a whole number of blocks", [](Board& b) { b.db.resize(b.db.size() + 5, 0x41); },
       none, 0, kDefault},
      // Pascal length bytes
      {"area path length 0xFF: an empty path, the root of the drive",
       [](Board& b) { poke(b.fa, 303 + 31, 0xFF); }, none, 0,
       kHead1 + missing("B.ZIP", 2, "") + summary(2, 1) + kHead2 + kStray +
           "  \\FILEAREA.DAT\n  \\MAKEWILD.DAT\n\n"},
      {"file name length 0x80: an empty name", [](Board& b) { poke(b.db, rec(0) + 8, 0x80); }, none, 0,
       kHead1 + missing("", 1, "C:\\ONE\\") + summary(2, 1) + kHead2 + "  C:\\ONE\\A.ZIP\n" + kStray},
      {"area path length beyond its field",
       [](Board& b) {
         // The path is 3 + 43 + 1 = 47 characters, which fill bytes 32 to 78 of the record behind
         // the length byte at 31.
         b.fa = hostwriter::filearea({{"One", "C:\\" + kLong + "\\"}, {"Two", "C:\\TWO\\"}});
         // Claims 127 characters; the expected report uses the 47 of the field and none of the X
         // bytes after it.
         poke(b.fa, 31, 0x7F);
         fill(b.fa, 79, 42, 'X');  // the field after the path
       },
       [](Board& b) {
         // A.ZIP counts as found only if the path is cut at 47 characters. The files in ONE no
         // longer belong to an area and are not listed.
         b.h.put(kLong + "/A.ZIP", Buffer(1, 'x'));
         b.h.put(kLong + "/STRAY.TXT", Buffer(1, 'x'));
       },
       0, kHead1 + summary(2, 0) + kHead2 + "  C:\\" + kLong + "\\STRAY.TXT\n\n"},
      // msgbytes
      {"msgbytes 65535 on the last record", [](Board& b) { hostwriter::put_u16(b.db, rec(1) + 135, 65535); },
       none, 0, kDefault},
      {"msgbytes 65535 swallows the rest of the file",
       [](Board& b) { hostwriter::put_u16(b.db, rec(0) + 135, 65535); }, none, 0,
       kHead1 + summary(1, 0) + kHead2 + kStray + "  C:\\TWO\\B.ZIP\n\n"},
      // area numbers
      {"area numbers 0, one past the last, and 65535",
       [](Board& b) {
         // Areas count from 1 and the table has two, so 0, 3 and 65535 name none. Those records
         // are still counted: five files, three missing, each with an empty directory.
         b.db = hostwriter::allfiles({file("A.ZIP", 1), file("Z0.ZIP", 0), file("B.ZIP", 2),
                                      file("Z3.ZIP", 3), file("ZF.ZIP", 65535)});
       },
       none, 0,
       kHead1 + missing("Z0.ZIP", 0, "") + missing("Z3.ZIP", 3, "") + missing("ZF.ZIP", 65535, "") +
           summary(5, 3) + kHead2 + kStray},
      {"5,000 areas sharing two directories",
       [](Board& b) {
         // Area 5000 is the last record. ONE appears 4999 times and TWO in lower case, yet the
         // report is the one for two areas: a directory is listed once.
         std::vector<hostwriter::AreaEntry> areas(4999, {"One", "C:\\ONE\\"});
         areas.push_back({"Two", "C:\\two\\"});
         b.fa = hostwriter::filearea(areas);
         b.db = hostwriter::allfiles({file("A.ZIP", 1), file("B.ZIP", 5000)});
       },
       none, 0, kDefault},
      // 8-bit names and paths
      {"8-bit area path and file names",
       [](Board& b) {
         // 0xC9 and 0xE9 are the same bytes in the host files and on disk; only the ASCII letters
         // around them differ in case.
         b.fa = hostwriter::filearea({{"One", "C:\\\xC9T\xC9\\"}, {"Two", "C:\\TWO\\"}});
         b.db = hostwriter::allfiles({file("caf\xE9.zip", 1), file("B.ZIP", 2)});
       },
       [](Board& b) {
         b.h.put("\xC9t\xC9/CAF\xE9.ZIP", Buffer(1, 'x'));
         b.h.put("\xC9t\xC9/\xFC.TXT", Buffer(1, 'x'));
       },
       0, kHead1 + summary(2, 0) + kHead2 + "  C:\\\xC9T\xC9\\\xFC.TXT\n\n"},
      // what stands in a file's or a directory's place
      {"area directory is a file", none,
       [](Board& b) {
         // write() has already made TWO a directory holding B.ZIP; it has to go before a file can
         // take its name.
         std::filesystem::remove_all(b.h / "two");
         b.h.put("two", Buffer(1, 'x'));
       },
       0, kNoB},
      {"area directory is a dangling link", none, [](Board& b) { b.h.dangle("two"); }, 0, kNoB},
      {"catalogued file is a directory", none, [](Board& b) { b.h.directory("two/B.ZIP"); }, 0, kNoB},
      {"catalogued file is a dangling link", none, [](Board& b) { b.h.dangle("two/B.ZIP"); }, 0, kNoB},
      {"catalogued file is a pipe", none, [](Board& b) { b.h.pipe("two/B.ZIP"); }, 0, kNoB},
      {"area directory cannot be read", none, [](Board& b) { ASSERT_EQ(chmod((b.h / "two").c_str(), 0), 0); },
       0, kNoB, "", true},
      {"catalogued file cannot be read", none,
       [](Board& b) { ASSERT_EQ(chmod((b.h / "two/B.ZIP").c_str(), 0), 0); }, 0,
       kHead1 + missing("B.ZIP", 2, "C:\\TWO\\") + summary(2, 1) + kHead2 + kStray, "", true},
      {"FILEAREA.DAT is a dangling link", none, [](Board& b) { b.h.dangle("FILEAREA.DAT"); }, 1, kNoFilearea},
      {"ALLFILES.DAT is a directory", none, [](Board& b) { b.h.directory("db/ALLFILES.DAT"); }, 1,
       kNoDatabase},
      {"ALLFILES.DAT is a dangling link", none, [](Board& b) { b.h.dangle("db/ALLFILES.DAT"); }, 1,
       kNoDatabase},
      {"ALLFILES.DAT cannot be read", none,
       [](Board& b) { ASSERT_EQ(chmod((b.h / "db/ALLFILES.DAT").c_str(), 0), 0); }, 1, kNoDatabase, "", true},
      // MAKEWILD.DAT
      {"empty MAKEWILD.DAT", [](Board& b) { b.mw.clear(); }, none, 1,
       hostdata::field_error_message(hostdata::FieldError::too_short, 95)},
      {"MAKEWILD.DAT ends inside the directory", [](Board& b) { b.mw.resize(101); }, none, 1,
       hostdata::field_error_message(hostdata::FieldError::too_short, 95)},
      {"directory length byte 0x80", [](Board& b) { poke(b.mw, 95, 0x80); }, none, 1,
       hostdata::field_error_message(hostdata::FieldError::damaged, 95)},
  };
  // Even the failure rows must leave the error stream empty.
  robust::each_case(
      rows, [](platform::System& sys) { return straychk::Straychk(sys).run(); },
      [](const Board&, const Row&, const robust::Ran& r) { EXPECT_EQ(r.err, ""); });
}
