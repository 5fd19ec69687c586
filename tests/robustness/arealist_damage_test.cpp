// AREALIST on damaged host files: one row a case, each with its message and
// exit code, and either the whole list or the old list left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "arealist/arealist.h"
#include "hostdata/makewild.h"
#include "tests/robustness/home.h"

using robust::Buffer;
using robust::fill;
using robust::poke;

namespace {

// Runs AREALIST once a row on a small board with damaged host files and compares its message and
// the ALLFILES.BBS it leaves. Board keeps the host files as byte buffers: a row's first function
// edits them, write() puts them on disk beside an old list, and the second function changes what
// is on disk. area() and entry() build the expected list. Damaged records still end in this
// success text and exit code 0; a bad MAKEWILD.DAT or a file that cannot be opened gives exit code
// 1.
const std::string kDone =
    "\n1234567 bytes memory remaining.\n\n\nWriting list...\n\n\nFile List is in ALLFILES.BBS\n";
const std::string kNoFilearea = "\a\n\nCannot open FILEAREA.DAT.\nRun from WC Home Node.";
const std::string kNoMakewild = "\a\n\nCannot open MAKEWILD.DAT.\nRun from WC Home Node.";
// Ends the list's heading; the check compares only what follows it, so a row's expected text
// starts at the first area.
const std::string kRule47 = "\t\t  " + std::string(47, '-');

// Offset of record `i` (from 0) of an ALLFILES.DAT without continuation blocks.
constexpr std::size_t rec(std::size_t i) { return 297 * (i + 1); }

// entry() prints size and date as constants, 100 and 01/01/91 (day number 33237), so a change here
// needs the same change there.
hostwriter::FileEntry file(std::string name, std::uint16_t area) {
  hostwriter::FileEntry e;
  e.name = std::move(name);
  e.area = area;
  e.description = "d" + e.name;
  e.size = 100;
  e.date = 33237;
  return e;
}

std::string area(int n, const std::string& name) {
  return "\r\n\r\n  Area " + std::to_string(n) + ": " + name + "\r\n  " + std::string(33, '-') + "\r\n";
}
std::string entry(const std::string& name, const std::string& descrip) {
  return platform::strprintf("\r\n%-12s  Size: %7ld    Date: %s    Times D/L: %5ld\r\n\t%s\r\n", name.c_str(),
                             100L, "01/01/91", 0L, descrip.c_str());
}
std::string entry(const std::string& name) { return entry(name, "d" + name); }

// Two areas, a file in each; the catalogue beside MAKEWILD.DAT unless moved.
struct Board {
  robust::Home h;
  Buffer mw = hostwriter::makewild({});
  Buffer fa = hostwriter::filearea({{"One", "ONE\\"}, {"Two", "TWO\\"}});
  Buffer db = hostwriter::allfiles({file("A.ZIP", 1), file("B.ZIP", 2)});
  std::string dbrel = "ALLFILES.DAT";

  // Returns void because ASSERT_TRUE needs it. The old list is there before each run, so a failed
  // run must leave it and a good one must replace it.
  void write() const {
    h.put("MAKEWILD.DAT", mw);
    h.put("FILEAREA.DAT", fa);
    h.put(dbrel, db);
    ASSERT_TRUE(hostwriter::write_text(h / "ALLFILES.BBS", "old list"));
  }
};

const std::string kDefault = area(1, "One") + entry("A.ZIP") + area(2, "Two") + entry("B.ZIP");

}  // namespace

TEST(ArealistDamage, EachCaseHasItsDefinedOutcome) {
  using Row = robust::Case<Board>;
  const auto none = [](Board&) {};
  // FILEAREA.DAT has 303 bytes a record, 606 for two areas: cut to 403 or 605 bytes, only area 1
  // is whole, and B.ZIP goes with its lost area. The catalogue has 297-byte blocks, the first a
  // header: one byte off the last record drops that record, while 200 extra bytes make no block
  // and are ignored. An area without files gets no heading.
  const std::vector<Row> rows = {
      {"intact", none, none, 0, kDone, kDefault},
      // FILEAREA.DAT
      {"empty FILEAREA.DAT", [](Board& b) { b.fa.clear(); }, none, 0, kDone, ""},
      {"FILEAREA.DAT cut inside its second record", [](Board& b) { b.fa.resize(303 + 100); }, none, 0, kDone,
       area(1, "One") + entry("A.ZIP")},
      {"FILEAREA.DAT one byte short", [](Board& b) { b.fa.resize(605); }, none, 0, kDone,
       area(1, "One") + entry("A.ZIP")},
      {"FILEAREA.DAT with a stray byte at the end", [](Board& b) { b.fa.push_back(0x41); }, none, 0, kDone,
       kDefault},
      // ALLFILES.DAT lengths
      {"empty ALLFILES.DAT", [](Board& b) { b.db.clear(); }, none, 0, kDone, ""},
      {"ALLFILES.DAT cut inside its header", [](Board& b) { b.db.resize(100); }, none, 0, kDone, ""},
      {"last record one byte short", [](Board& b) { b.db.resize(b.db.size() - 1); }, none, 0, kDone,
       area(1, "One") + entry("A.ZIP")},
      {"ALLFILES.DAT not a whole number of blocks", [](Board& b) { b.db.resize(b.db.size() + 200, 0x41); },
       none, 0, kDone, kDefault},
      // Pascal length bytes
      {"length bytes 0x80, 0xFF and 0xC0",
       [](Board& b) {
         // Length bytes of 0x80 and above give an empty string, not one cut to the field's width;
         // the record itself is still listed in its place.
         poke(b.db, rec(0) + 8, 0x80);   // name of A.ZIP
         poke(b.db, rec(1) + 74, 0xFF);  // description of B.ZIP
         poke(b.fa, 303 + 0, 0xC0);      // name of area 2
       },
       none, 0, kDone, area(1, "One") + entry("", "dA.ZIP") + area(2, "") + entry("B.ZIP", "")},
      {"length bytes beyond their fields",
       [](Board& b) {
         // The bytes after each field are not NUL, so a copy past it would show.
         b.db = hostwriter::allfiles({file("ABCDEFGHIJKL", 1)});
         // 0x7F claims 127 characters, so each string must stop at its field's width: 12 for the
         // name, 60 for the description, 30 for the area name.
         poke(b.db, rec(0) + 8, 0x7F);
         fill(b.db, rec(0) + 21, 15, 'P');  // the password field after the name
         poke(b.db, rec(0) + 74, 0x7F);
         fill(b.db, rec(0) + 75, 60, 'D');
         // As 0x0101, both bytes straight after the description's 60 are non-zero. This is the
         // last record, so the message it claims skips nothing.
         hostwriter::put_u16(b.db, rec(0) + 135, 0x0101);  // msgbytes 257: no block follows
         poke(b.fa, 0, 0x7F);
         fill(b.fa, 1, 30, 'N');  // then the path's length byte 4
       },
       none, 0, kDone, area(1, std::string(30, 'N')) + entry("ABCDEFGHIJKL", std::string(60, 'D'))},
      // msgbytes
      {"msgbytes 65535 on the last record", [](Board& b) { hostwriter::put_u16(b.db, rec(1) + 135, 65535); },
       none, 0, kDone, kDefault},
      {"msgbytes 65535 swallows the rest of the file",
       [](Board& b) { hostwriter::put_u16(b.db, rec(0) + 135, 65535); }, none, 0, kDone,
       area(1, "One") + entry("A.ZIP")},
      // area numbers
      {"area numbers 0, one past the last, and 65535",
       [](Board& b) {
         // With two areas, numbers 0, 3 and 65535 have no record in FILEAREA.DAT; those files are
         // left out without a message.
         b.db = hostwriter::allfiles({file("Z0.ZIP", 0), file("A.ZIP", 1), file("Z3.ZIP", 3),
                                      file("B.ZIP", 2), file("ZF.ZIP", 65535)});
       },
       none, 0, kDone, kDefault},
      {"5,000 areas",
       [](Board& b) {
         std::vector<hostwriter::AreaEntry> areas;
         for (int n = 1; n <= 5000; ++n) areas.push_back({"Area " + std::to_string(n), "A\\"});
         b.fa = hostwriter::filearea(areas);
         // Areas must come out by number, not in stored order: 999 goes before 1000, which a
         // comparison as text would turn round. 5001 is one past the last and is dropped.
         b.db = hostwriter::allfiles({file("E.ZIP", 5000), file("D.ZIP", 1000), file("C.ZIP", 999),
                                      file("F.ZIP", 5001), file("A.ZIP", 1)});
       },
       none, 0, kDone,
       area(1, "Area 1") + entry("A.ZIP") + area(999, "Area 999") + entry("C.ZIP") + area(1000, "Area 1000") +
           entry("D.ZIP") + area(5000, "Area 5000") + entry("E.ZIP")},
      // 8-bit text
      {"8-bit names, descriptions and area names, ordered as unsigned bytes",
       [](Board& b) {
         b.fa = hostwriter::filearea({{"\xC4rea \xFC", "ONE\\"}});
         // Its first byte, 0xE9, must sort after 'Z' (0x5A) and 'z' (0x7A); as a signed char it
         // would be negative and come first.
         auto f = file("\xE9T\xE9.ZIP", 1);
         f.description = "caf\xE9 \xFF";
         b.db = hostwriter::allfiles({f, file("z.zip", 1), file("Z.ZIP", 1)});
       },
       none, 0, kDone,
       area(1, "\xC4rea \xFC") + entry("Z.ZIP") + entry("z.zip") + entry("\xE9T\xE9.ZIP", "caf\xE9 \xFF")},
      {"catalogue in a directory with an 8-bit name",
       [](Board& b) {
         b.mw = hostwriter::makewild({.filedb_dir = "C:\\D\xC9P\\"});
         // The DOS path above has to find this lower-case one: letters match in either case, and
         // 0xC9 is the same byte in both.
         b.dbrel = "d\xC9p/allfiles.dat";
       },
       none, 0, kDone, kDefault},
      // MAKEWILD.DAT
      {"empty MAKEWILD.DAT", [](Board& b) { b.mw.clear(); }, none, 1,
       hostdata::field_error_message(hostdata::FieldError::too_short, 95)},
      {"MAKEWILD.DAT ends before the length byte", [](Board& b) { b.mw.resize(95); }, none, 1,
       hostdata::field_error_message(hostdata::FieldError::too_short, 95)},
      {"MAKEWILD.DAT ends right after the length byte",
       [](Board& b) {
         b.mw = hostwriter::makewild({.filedb_dir = "DATA\\"});
         // Keeps bytes 0 to 95: the length byte at 95 says 5, but none of the directory's text is
         // left.
         b.mw.resize(96);
       },
       none, 1, hostdata::field_error_message(hostdata::FieldError::too_short, 95)},
      {"directory length byte 0xFF", [](Board& b) { poke(b.mw, 95, 0xFF); }, none, 1,
       hostdata::field_error_message(hostdata::FieldError::damaged, 95)},
      // what stands in a host file's place
      {"MAKEWILD.DAT is a directory", none, [](Board& b) { b.h.directory("MAKEWILD.DAT"); }, 1, kNoMakewild},
      {"FILEAREA.DAT is a dangling link", none, [](Board& b) { b.h.dangle("FILEAREA.DAT"); }, 1, kNoFilearea},
      {"ALLFILES.DAT is a directory", none, [](Board& b) { b.h.directory("ALLFILES.DAT"); }, 1,
       "\n\nCannot locate ALLFILES.DAT\n\n"},
      {"ALLFILES.DAT is a dangling link", none, [](Board& b) { b.h.dangle("ALLFILES.DAT"); }, 1,
       "\n\nCannot locate ALLFILES.DAT\n\n"},
      {"ALLFILES.DAT is a pipe", none, [](Board& b) { b.h.pipe("ALLFILES.DAT"); }, 1,
       "\n\nCannot locate ALLFILES.DAT\n\n"},
      {"FILEAREA.DAT is a pipe", none, [](Board& b) { b.h.pipe("FILEAREA.DAT"); }, 1, kNoFilearea},
      {"ALLFILES.DAT cannot be read", none,
       [](Board& b) { ASSERT_EQ(chmod((b.h / "ALLFILES.DAT").c_str(), 0), 0); }, 1,
       "\n\nCannot locate ALLFILES.DAT\n\n", "", true},
  };
  robust::each_case(
      rows, [](platform::System& sys) { return arealist::Arealist(sys).run({"B"}); },
      [](const Board& b, const Row& row, const robust::Ran&) {
        const std::string list = testsupport::slurp(b.h / "ALLFILES.BBS");
        if (row.rc == 0) {
          const std::size_t at = list.find(kRule47);
          // Without this stop, npos plus the rule's 51 characters would wrap round to 50, an
          // offset that has nothing to do with the heading's end.
          ASSERT_NE(at, std::string::npos) << list;
          EXPECT_TRUE(list.starts_with(std::string(23, ' ') + "AREALIST\r\n"));
          EXPECT_EQ(list.substr(at + kRule47.size()), row.more);
        } else {
          EXPECT_EQ(list, "old list");  // never a partial list
        }
        // Holds for good and failed runs alike: no name starting with a dot may remain at the top
        // of the home. Subdirectories are not searched.
        for (const auto& e : std::filesystem::directory_iterator(b.h.t.path()))
          EXPECT_FALSE(e.path().filename().string().starts_with(".")) << "left behind: " << e.path();
      });
}
