// COLDLIST on damaged host files: one row a case, each with its whole report
// or its message, and its exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "coldlist/coldlist.h"
#include "hostdata/makewild.h"
#include "tests/robustness/home.h"

using robust::Buffer;
using robust::fill;
using robust::poke;

namespace {

// Runs COLDLIST without arguments on damaged host files and compares its whole output, which
// starts with this usage text even when the run then fails. line() and report() build the expected
// text; Board holds the two host files as buffers that a row edits before write() or replaces on
// disk afterwards. Damage inside the catalogue shortens or blanks the report, and a catalogue that
// cannot be opened gives a message, both with exit code 0; trouble with MAKEWILD.DAT gives 1.
const std::string kUsage =
    "\nTo check for downloads higher than 0, usage is:\n\r      COLDLIST n  (finds all files d/l'd n "
    "times or less)\n\n\rFiles with '0' byte length in WC database will also be shown.\n";
const std::string kTop = kUsage + "\nCOLDLIST  Today is: 3/7/1992" +
                         "\n\nFILE NAME     area    uploaded by         days ago   times d/l\n\n";
const std::string kNoDatabase = kUsage + "\a\n\n\rCannot open FILES\\ALLFILES.DAT -- check MakeWild!.";

// Offset of record `i` (from 0) while no record before it has continuation blocks: the header
// fills the first 297 bytes, so rec(0) is 297 and rec(1) is 594.
constexpr std::size_t rec(std::size_t i) { return 297 * (i + 1); }

// last_date is the day shown in kTop and no download count is set, which is why line() can print 0
// days and 0 times throughout.
hostwriter::FileEntry file(std::string name, std::uint16_t area) {
  hostwriter::FileEntry e;
  e.name = std::move(name);
  e.area = area;
  e.uploader = "SYSOP";
  e.size = 100;
  e.last_date = 33668;  // today: 0 days
  return e;
}

// The widths pad but do not cut: area 65535 takes five columns and pushes the rest of its line one
// to the right.
std::string line(const std::string& name, int area, const std::string& upby = "SYSOP") {
  return platform::strprintf("%-12s   %4d  %-25s%4ld days  %2ld \n", name.c_str(), area, upby.c_str(), 0L,
                             0L);
}
// A record cut short lowers both counts: with B.ZIP damaged the report says 1 out of 1, not 1 out
// of 2.
std::string report(const std::string& lines, int listed, int total) {
  return kTop + lines +
         platform::strprintf("\nfound %d out of %d total files in ALLFILES.DAT.", listed, total);
}

struct Board {
  robust::Home h;
  // The directory's length, 6, is at byte 95 and its text in bytes 96 to 101, so the row that cuts
  // the file to 100 bytes leaves four characters.
  Buffer mw = hostwriter::makewild({.filedb_dir = "FILES\\"});
  Buffer db = hostwriter::allfiles({file("A.ZIP", 1), file("B.ZIP", 2)});
  std::string dbrel = "files/ALLFILES.DAT";
  void write() const {
    h.put("MAKEWILD.DAT", mw);
    h.put(dbrel, db);
  }
};

// Must stay below kTop: report() reads it, and these strings are constructed in the order they are
// defined.
const std::string kBoth = report(line("A.ZIP", 1) + line("B.ZIP", 2), 2, 2);

}  // namespace

TEST(ColdlistDamage, EachCaseHasItsDefinedOutcome) {
  using Row = robust::Case<Board>;
  const auto none = [](Board&) {};
  // A header of 296 bytes is one short of a block and counts as an empty catalogue; likewise 296
  // bytes after the last record add no file.
  const std::vector<Row> rows = {
      {"intact", none, none, 0, kBoth},
      {"empty ALLFILES.DAT", [](Board& b) { b.db.clear(); }, none, 0, report("", 0, 0)},
      {"ALLFILES.DAT cut inside its header", [](Board& b) { b.db.resize(296); }, none, 0, report("", 0, 0)},
      {"last record one byte short", [](Board& b) { b.db.resize(b.db.size() - 1); }, none, 0,
       report(line("A.ZIP", 1), 1, 1)},
      {"ALLFILES.DAT not a whole number of blocks", [](Board& b) { b.db.resize(b.db.size() + 296, 0x41); },
       none, 0, kBoth},
      {"length bytes 0x80 and 0xFF",
       [](Board& b) {
         poke(b.db, rec(0) + 8, 0x80);   // name of A.ZIP
         // An uploader with this length byte is shown as "unknown", while the name with 0x80 is
         // left blank; both files still count.
         poke(b.db, rec(1) + 48, 0xFF);  // uploader of B.ZIP
       },
       none, 0, report(line("", 1) + line("B.ZIP", 2, "unknown"), 2, 2)},
      {"length bytes beyond their fields",
       [](Board& b) {
         b.db = hostwriter::allfiles({file("ABCDEFGHIJKL", 1)});
         poke(b.db, rec(0) + 8, 0x7F);
         fill(b.db, rec(0) + 21, 15, 'P');  // the password after the name
         poke(b.db, rec(0) + 48, 0x7F);
         fill(b.db, rec(0) + 49, 25, 'U');
         // The uploader's 25 bytes end at 73, so this non-zero byte and the D's after it would
         // show if the copy ran on.
         poke(b.db, rec(0) + 74, 3);  // then the description
         fill(b.db, rec(0) + 75, 3, 'D');
       },
       none, 0, report(line("ABCDEFGHIJKL", 1, std::string(25, 'U')), 1, 1)},
      {"msgbytes 65535 on the last record", [](Board& b) { hostwriter::put_u16(b.db, rec(1) + 135, 65535); },
       none, 0, kBoth},
      {"msgbytes 65535 swallows the rest of the file",
       [](Board& b) { hostwriter::put_u16(b.db, rec(0) + 135, 65535); }, none, 0,
       report(line("A.ZIP", 1), 1, 1)},
      {"area numbers 0 and 65535 are shown as stored",
       [](Board& b) {
         b.db = hostwriter::allfiles({file("A.ZIP", 0), file("B.ZIP", 65535)});
       },
       none, 0, report(line("A.ZIP", 0) + line("B.ZIP", 65535), 2, 2)},
      {"8-bit names and uploaders, byte for byte",
       [](Board& b) {
         auto f = file("\xE9T\xE9.ZIP", 1);
         // A hex escape takes in every hex digit that follows, so the next letter must not be A to
         // F; R and L end these two.
         f.uploader = "J\xD6RG M\xDCLLER";
         b.db = hostwriter::allfiles({f});
       },
       none, 0, report(line("\xE9T\xE9.ZIP", 1, "J\xD6RG M\xDCLLER"), 1, 1)},
      {"catalogue in a directory with an 8-bit name",
       [](Board& b) {
         b.mw = hostwriter::makewild({.filedb_dir = "F\xC9LES\\"});
         b.dbrel = "f\xC9les/allfiles.dat";
       },
       none, 0, kBoth},
      // MAKEWILD.DAT
      {"empty MAKEWILD.DAT", [](Board& b) { b.mw.clear(); }, none, 1,
       kUsage + hostdata::field_error_message(hostdata::FieldError::too_short, 95)},
      {"MAKEWILD.DAT ends before the length byte", [](Board& b) { b.mw.resize(95); }, none, 1,
       kUsage + hostdata::field_error_message(hostdata::FieldError::too_short, 95)},
      {"MAKEWILD.DAT ends inside the directory", [](Board& b) { b.mw.resize(100); }, none, 1,
       kUsage + hostdata::field_error_message(hostdata::FieldError::too_short, 95)},
      {"directory length byte 0xC3", [](Board& b) { poke(b.mw, 95, 0xC3); }, none, 1,
       kUsage + hostdata::field_error_message(hostdata::FieldError::damaged, 95)},
      {"MAKEWILD.DAT is a dangling link", none, [](Board& b) { b.h.dangle("MAKEWILD.DAT"); }, 1,
       kUsage + "\a\n\nCannot open MAKEWILD.DAT.\nRun from WC Home Node."},
      // the catalogue cannot be opened: reported, exit code 0
      {"ALLFILES.DAT is a directory", none, [](Board& b) { b.h.directory("files/ALLFILES.DAT"); }, 0,
       kNoDatabase},
      {"ALLFILES.DAT is a dangling link", none, [](Board& b) { b.h.dangle("files/ALLFILES.DAT"); }, 0,
       kNoDatabase},
      {"ALLFILES.DAT is a link to an endless device", none,
       [](Board& b) {
         // write() has already put a regular file here, and symlink() fails on an existing name.
         // /dev/zero can be opened but never ends, so reading it to its end would hang.
         std::filesystem::remove(b.h / "files/ALLFILES.DAT");
         ASSERT_EQ(symlink("/dev/zero", (b.h / "files/ALLFILES.DAT").c_str()), 0);
       },
       0, kNoDatabase},
      {"MAKEWILD.DAT is a pipe", none, [](Board& b) { b.h.pipe("MAKEWILD.DAT"); }, 1,
       kUsage + "\a\n\nCannot open MAKEWILD.DAT.\nRun from WC Home Node."},
      {"ALLFILES.DAT cannot be read", none,
       [](Board& b) { ASSERT_EQ(chmod((b.h / "files/ALLFILES.DAT").c_str(), 0), 0); }, 0, kNoDatabase, "",
       true},
  };
  // In every row, failed runs included, r.err must be empty.
  robust::each_case(
      rows, [](platform::System& sys) { return coldlist::Coldlist(sys).run({}); },
      [](const Board&, const Row&, const robust::Ran& r) { EXPECT_EQ(r.err, ""); });
}
