/*
 * Builds small boards in a temp directory and compares the stray-file report with the expected
 * text, byte for byte. Board writes the host files and area files, and its run() gives them to
 * Straychk on a fake system whose drive C: is the board's home, so a test sets up the files first
 * and then reads the Result. The first pass looks for each catalogued file where its area says;
 * the second lists the files in the area directories that no catalogue name matches. EndToEnd runs
 * the built program instead, with a real environment and working directory.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hostdata/makewild.h"
#include "platform/fakes/fakesystem.h"
#include "straychk/straychk.h"
#include "tests/support/program.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

using hostwriter::AreaEntry;
using hostwriter::FileEntry;
using testsupport::TempDir;

namespace {

constexpr const char* kHead1 = "These files are not where WILDCAT has them catalogued:\n\n";
constexpr const char* kHead2 =
    "The following files exist in your up/download Areas\nbut are not in the Wildcat database.\n\n";

std::string summary(int tf, int nt) {
  return platform::strprintf("\n\n%d Files in Database, %d missing from WC location.\n\n", tf, nt);
}

std::string missing(const char* name, int area, const char* dir) {
  return platform::strprintf("\n%-12s\t  WC Area: %3d\t  WC Dir: %s", name, area, dir);
}

struct Result {
  int rc = -1;
  std::string out;
  std::string screen;
};

// A board in a temp dir: the home directory is drive C:, the catalogue lives in C:\DB\.
struct Board {
  TempDir t;
  // Built from t, so it must be declared after it: members are initialised in that order.
  std::string home = t.mkdir("bbs");
  std::uint64_t free_memory = 1u << 30;

  Board() {
    t.mkdir("bbs/db");
    makewild("C:\\DB\\");
  }
  // ASSERT_ works only in a void function and leaves just that one, which is why the setup is in
  // helpers; the test itself goes on after a failure.
  void makewild(const std::string& dir) {
    hostwriter::MakewildFields f;
    f.filedb_dir = dir;
    ASSERT_TRUE(hostwriter::write_file(home + "/makewild.dat", hostwriter::makewild(f)));
  }
  void areas(const std::vector<AreaEntry>& a) {
    ASSERT_TRUE(hostwriter::write_file(home + "/filearea.dat", hostwriter::filearea(a)));
  }
  void catalogue(const std::vector<FileEntry>& e) {
    ASSERT_TRUE(hostwriter::write_file(home + "/db/allfiles.dat", hostwriter::allfiles(e)));
  }
  // Creates a file (and its directories) below the home directory.
  void file(const std::string& rel) {
    const auto slash = rel.rfind('/');
    if (slash != std::string::npos) t.mkdir("bbs/" + rel.substr(0, slash));
    ASSERT_TRUE(hostwriter::write_text(home + "/" + rel, "data"));
  }
  void dir(const std::string& rel) { t.mkdir("bbs/" + rel); }

  // Each call makes a fresh fake system over the same files, so one board can be run twice.
  // uncat_only runs the second pass alone; threaded_from goes to the program unchanged, where 1
  // asks for threads and UINT32_MAX keeps to one.
  Result run(bool uncat_only = false, std::uint32_t threaded_from = 20000) {
    platform::FakeSystem sys(home, {{"DOSDRIVE_C", home}}, free_memory);
    straychk::Straychk s(sys.get());
    s.threaded_from = threaded_from;
    Result r;
    r.rc = uncat_only ? s.uncat() : s.run();
    r.out = sys.con.stdout_text;
    r.screen = sys.con.screen;
    EXPECT_EQ(sys.con.stderr_text, "");
    return r;
  }
};

// A msgbytes above 0 adds continuation blocks of 297 bytes behind the record, which the reader
// must skip.
FileEntry entry(const std::string& name, std::uint16_t area, std::uint16_t msgbytes = 0) {
  FileEntry e;
  e.name = name;
  e.area = area;
  e.msgbytes = msgbytes;
  e.size = 100;
  return e;
}

// The first pass reports in catalogue order, the second in name order without regard to case:
// apple, EXTRA, zork. Paths are printed in upper case, stray file names as they stand on disk.
// Hidden files and subdirectories are left out.
TEST(Straychk, FullReportOfASmallBoard) {
  Board b;
  b.areas({{"Games", "C:\\FILES\\GAMES\\"}, {"Utilities", "C:\\files\\utils\\"}});
  b.file("Files/Games/doom.zip");   // catalogued as DOOM.ZIP
  b.file("Files/Games/zork.zip");
  b.file("Files/Games/EXTRA.TXT");
  b.file("Files/Games/.index");      // hidden
  b.file("Files/Games/OLD/OLD.ZIP");  // subdirectory
  b.file("Files/Utils/PKZIP.EXE");
  b.file("Files/Utils/aaa.txt");  // sorts before PKZIP.EXE: no empty line after it
  b.file("Files/Games/apple.txt");
  // PKZIP.EXE carries 600 bytes, three blocks since two hold only 594; LOST.TXT is read correctly
  // only if they are skipped. Areas 7 and 0 do not exist, so those two print an empty directory.
  b.catalogue({entry("DOOM.ZIP", 1), entry("QUAKE.ZIP", 1), entry("PKZIP.EXE", 2, 600),
               entry("LOST.TXT", 7), entry("ORPHAN.ARC", 0)});
  const Result r = b.run();
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.screen.rfind("<CLS>", 0), 0u);
  EXPECT_EQ(r.out, std::string(kHead1) + missing("QUAKE.ZIP", 1, "C:\\FILES\\GAMES\\") +
                       missing("LOST.TXT", 7, "") + missing("ORPHAN.ARC", 0, "") + summary(5, 3) +
                       kHead2 +
                       "  C:\\FILES\\GAMES\\apple.txt\n"
                       "  C:\\FILES\\GAMES\\EXTRA.TXT\n"
                       "  C:\\FILES\\GAMES\\zork.zip\n"
                       "\n"
                       "  C:\\FILES\\UTILS\\aaa.txt\n");
  // The literal layout of one missing line.
  EXPECT_NE(r.out.find("\nQUAKE.ZIP   \t  WC Area:   1\t  WC Dir: C:\\FILES\\GAMES\\"),
            std::string::npos);
}

// The second pass compares names with the whole catalogue, whatever the area: MOVED.ZIP and
// same.zip are missing from areas 1 and 3, yet are no strays in B. Area 3 is area 1 spelled in
// another case, so X.TXT is listed once.
TEST(Straychk, SharedDirectoryIsSearchedOnceAndNamesMatchAcrossAreas) {
  Board b;
  b.areas({{"A", "C:\\FILES\\A\\"}, {"B", "C:\\FILES\\B\\"}, {"A again", "c:\\Files\\a\\"}});
  b.file("files/a/X.TXT");
  b.file("files/b/Y.TXT");
  b.file("files/b/MOVED.ZIP");  // catalogued under area 1
  b.file("files/b/same.zip");   // catalogued in area 2 and 3 under other case
  b.catalogue({entry("MOVED.ZIP", 1), entry("SAME.ZIP", 2), entry("same.zip", 3)});
  const Result r = b.run();
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, std::string(kHead1) + missing("MOVED.ZIP", 1, "C:\\FILES\\A\\") +
                       missing("same.zip", 3, "C:\\FILES\\A\\") + summary(3, 2) + kHead2 +
                       "  C:\\FILES\\A\\X.TXT\n\n"
                       "  C:\\FILES\\B\\Y.TXT\n\n");
}

// An empty directory, a missing one, one with only a hidden file and an unmapped drive stand
// before LAST, whose NEW.ZIP shows that the scan went on.
TEST(Straychk, EmptyAndMissingDirectoriesDoNotStopTheScan) {
  Board b;
  b.areas({{"Empty", "C:\\EMPTY\\"}, {"Gone", "C:\\GONE\\"}, {"Dots", "C:\\DOTS\\"},
           {"Unmapped", "D:\\"}, {"Last", "C:\\LAST\\"}});
  b.dir("empty");
  b.file("dots/.hidden");
  b.file("last/NEW.ZIP");
  b.file("last/OLD.ZIP");
  // Exact multiples of the block size: 297 is one block and 594 two, with none added. The next
  // record is lost if the count is off by one.
  b.catalogue({entry("OLD.ZIP", 5, 297), entry("A.ZIP", 2, 594), entry("D.ZIP", 4)});
  const Result r = b.run();
  EXPECT_EQ(r.rc, 0);
  // Continuation blocks are not records: three records, two missing.
  EXPECT_EQ(r.out, std::string(kHead1) + missing("A.ZIP", 2, "C:\\GONE\\") +
                       missing("D.ZIP", 4, "D:\\") + summary(3, 2) + kHead2 +
                       "  C:\\LAST\\NEW.ZIP\n");
}

// The passes use a path differently. The first puts the name straight behind it, so area 2 finds
// FOO.ZIP as AREA1FOO.ZIP; the second takes C:\FILES\AREA1 as a directory, where FOO.ZIP is known
// by name and BAR.ZIP is the stray.
TEST(Straychk, EmptyAreaPathAndPathWithoutBackslash) {
  Board b;
  b.areas({{"Root", ""}, {"No slash", "C:\\FILES\\AREA1"}});
  b.file("HERE.TXT");              // area 1: looked for in the current directory
  b.file("files/AREA1FOO.ZIP");    // area 2: the joined name
  b.file("files/area1/FOO.ZIP");
  b.file("files/area1/BAR.ZIP");
  b.file("files/area/STRANGER.ZIP");  // must not be searched
  b.catalogue({entry("HERE.TXT", 1), entry("FOO.ZIP", 2), entry("NOPE.ZIP", 2)});
  const Result r = b.run();
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, std::string(kHead1) + missing("NOPE.ZIP", 2, "C:\\FILES\\AREA1") + summary(3, 1) +
                       kHead2 +
                       // The empty path searches the root of drive C:, the home directory.
                       "  \\filearea.dat\n"
                       "  \\makewild.dat\n"
                       "\n"
                       "  C:\\FILES\\AREA1\\BAR.ZIP\n");
}

// A link to a regular file counts as a file in both passes. A directory, a link to a directory, a
// dangling link and a pipe are not listed as strays, and DIRNAME.ZIP is reported missing although
// the name exists.
TEST(Straychk, WhatCountsAsPresentAndAsOrdinary) {
  Board b;
  b.areas({{"One", "C:\\ONE\\"}});
  b.dir("one/DIRNAME.ZIP");                 // a directory in a file's place
  b.file("REAL.DAT");
  ASSERT_EQ(symlink("../REAL.DAT", (b.home + "/one/LINK.ZIP").c_str()), 0);
  ASSERT_EQ(symlink("../REAL.DAT", (b.home + "/one/ULINK.ZIP").c_str()), 0);
  ASSERT_EQ(symlink("../db", (b.home + "/one/DIRLINK").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (b.home + "/one/DANGLING").c_str()), 0);
  ASSERT_EQ(mkfifo((b.home + "/one/FIFO").c_str(), 0600), 0);
  b.file("SECR.TXT");                     // reachable only through a name with a separator
  // The last three names would lead out of ONE towards SECR.TXT in the home directory; a name with
  // a separator or a drive is reported missing instead.
  b.catalogue({entry("DIRNAME.ZIP", 1), entry("link.zip", 1), entry("..\\SECR.TXT", 1),
               entry("../SECR.TXT", 1), entry("C:SECR.TXT", 1)});
  const Result r = b.run();
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, std::string(kHead1) + missing("DIRNAME.ZIP", 1, "C:\\ONE\\") +
                       missing("..\\SECR.TXT", 1, "C:\\ONE\\") +
                       missing("../SECR.TXT", 1, "C:\\ONE\\") +
                       missing("C:SECR.TXT", 1, "C:\\ONE\\") + summary(5, 4) + kHead2 +
                       "  C:\\ONE\\ULINK.ZIP\n\n");
}

TEST(Straychk, ACatalogueNameEndsAtItsFirstNul) {
  // A length byte too large for its text takes the NUL padding after it.
  Board b;
  // The length argument keeps the NULs in the string, which would otherwise end at the first: 7
  // characters of path and 2 NULs make 9.
  b.areas({{"One", "C:\\ONE\\"}, {"Two", std::string("C:\\TWO\\\0\0", 9)}});
  b.file("one/A.ZIP");
  b.file("one/B.ZIP");
  b.file("two/C.ZIP");
  b.file("two/D.ZIP");
  // A.ZIP is 5 characters and 7 NULs. GONE.ZIP has an X behind its NUL, which must not show up in
  // the missing line.
  b.catalogue({entry(std::string("A.ZIP\0\0\0\0\0\0\0", 12), 1), entry(std::string("GONE.ZIP\0X", 10), 1),
               entry("C.ZIP", 2)});
  const Result r = b.run();
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, std::string(kHead1) + missing("GONE.ZIP", 1, "C:\\ONE\\") + summary(3, 1) + kHead2 +
                       "  C:\\ONE\\B.ZIP\n\n"
                       "  C:\\TWO\\D.ZIP\n\n");
}

TEST(Straychk, ManyPresentFilesLeaveNoFileOpen) {
  Board b;
  b.areas({{"Big", "C:\\BIG\\"}});
  std::vector<FileEntry> cat;
  for (int i = 0; i < 3000; ++i) {
    const std::string n = platform::strprintf("F%05d.ZIP", i);
    b.file("big/" + n);
    cat.push_back(entry(n, 1));
  }
  b.catalogue(cat);
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  // 3000 files against a soft limit of 64: if each open left a descriptor behind, the later files
  // would count as missing.
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  const Result r = b.run();
  // Put back before the checks, since the limit holds for the whole test process; the hard limit
  // was left alone, so raising the soft one again is allowed.
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, std::string(kHead1) + summary(3000, 0) + kHead2);
}

// Each fault ends the run with code 1 and its message alone, without kHead1, so it has to be met
// before the first heading is printed.
TEST(Straychk, FailuresOfTheFirstPass) {
  const std::string nofa = "\a\n\nCannot open FILEAREA.DAT.\nRun from WC Home Node.";
  const std::string nomw = "\a\n\nCannot open MAKEWILD.DAT.\nRun from WC Home Node.";
  struct Case {
    const char* what;
    void (*spoil)(Board&);
    std::string out;
  };
  const std::vector<Case> cases = {
      {"no FILEAREA.DAT", [](Board& b) { unlink((b.home + "/filearea.dat").c_str()); }, nofa},
      {"FILEAREA.DAT is a directory",
       [](Board& b) {
         unlink((b.home + "/filearea.dat").c_str());
         b.dir("filearea.dat");
       },
       nofa},
      {"area table too large", [](Board& b) { b.free_memory = straychk::kAreaEntryBytes - 1; },
       "\nInsuf. memory."},
      {"no MAKEWILD.DAT", [](Board& b) { unlink((b.home + "/makewild.dat").c_str()); }, nomw},
      {"directory length 0x80",
       [](Board& b) {
         // Byte 95 is the length byte of the database directory; the 90-byte file in the next row
         // ends before it.
         hostwriter::Buffer mw = hostwriter::makewild({});
         mw[95] = 0x80;
         hostwriter::write_file(b.home + "/makewild.dat", mw);
       },
       hostdata::field_error_message(hostdata::FieldError::damaged, 95)},
      {"MAKEWILD.DAT too short",
       [](Board& b) { hostwriter::write_file(b.home + "/makewild.dat", hostwriter::Buffer(90)); },
       hostdata::field_error_message(hostdata::FieldError::too_short, 95)},
      {"no ALLFILES.DAT", [](Board& b) { unlink((b.home + "/db/allfiles.dat").c_str()); },
       "Problem opening ALLFILES.DAT\n"},
      {"database directory unmapped", [](Board& b) { b.makewild("D:\\DB\\"); },
       "Problem opening ALLFILES.DAT\n"},
  };
  for (const auto& c : cases) {
    Board b;
    b.areas({{"One", "C:\\ONE\\"}});
    b.catalogue({entry("A.ZIP", 1)});
    c.spoil(b);
    const Result r = b.run();
    EXPECT_EQ(r.rc, 1) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
  }
}

// The uncat_only rows skip the first pass, which would meet the fault before the second does. The
// other two let it succeed, so its output stands before the message.
TEST(Straychk, FailuresOfTheSecondPass) {
  const std::string nofa = "\a\n\nCannot open FILEAREA.DAT.\nRun from WC Home Node.";
  const std::string nomw = "\a\n\nCannot open MAKEWILD.DAT.\nRun from WC Home Node.";
  // Memory is counted as two area entries, three name entries for the catalogue's header and two
  // records, then one for each file of the directory being listed. The last row leaves two of
  // these: enough for ONE, too few for TWO, so U1.ZIP is printed before the failure.
  const auto area = straychk::kAreaEntryBytes, name = straychk::kNameEntryBytes;
  // Two areas; a catalogue of header + 2 records; area ONE holds 2 files, TWO holds 3.
  struct Case {
    const char* what;
    void (*spoil)(Board&);
    bool uncat_only;
    std::uint64_t free_memory;
    std::string tail;  // printed by the second pass
  };
  const std::vector<Case> cases = {
      {"no FILEAREA.DAT", [](Board& b) { unlink((b.home + "/filearea.dat").c_str()); }, true,
       1u << 30, nofa},
      {"no MAKEWILD.DAT", [](Board& b) { unlink((b.home + "/makewild.dat").c_str()); }, true,
       1u << 30, nomw},
      {"no ALLFILES.DAT", [](Board& b) { unlink((b.home + "/db/allfiles.dat").c_str()); }, true,
       1u << 30, "\a\n\nCannot open C:\\DB\\ALLFILES.DAT\nCheck MAKEWILD."},
      {"directory table too large", nullptr, true, 2 * area - 1, "\nInsuf. memory."},
      {"catalogue names too many", nullptr, false, 2 * area + 3 * name - 1, "Insufficient Memory."},
      {"directory list too long", nullptr, false, 2 * area + 3 * name + 2 * name,
       std::string(kHead2) + "  C:\\ONE\\U1.ZIP\n\n" + "\nOut of memory2."},
  };
  for (const auto& c : cases) {
    Board b;
    b.areas({{"One", "C:\\ONE\\"}, {"Two", "C:\\TWO\\"}});
    b.catalogue({entry("A.ZIP", 1), entry("B.ZIP", 2)});
    b.file("one/U1.ZIP");
    b.file("two/U2.ZIP");
    b.file("two/U3.ZIP");
    b.file("one/A.ZIP");
    b.file("two/B.ZIP");
    if (c.spoil) c.spoil(b);
    b.free_memory = c.free_memory;
    const Result r = b.run(c.uncat_only);
    EXPECT_EQ(r.rc, 1) << c.what;
    const std::string first = c.uncat_only ? "" : std::string(kHead1) + summary(2, 0);
    EXPECT_EQ(r.out, first + c.tail) << c.what;
  }
}

// The real program, run in a home directory whose files are stored in other letter case.
TEST(Straychk, EndToEnd) {
  const std::string bin = testsupport::build_path("straychk/straychk");
  ASSERT_EQ(access(bin.c_str(), X_OK), 0) << bin;

  TempDir t;
  const std::string home = t.mkdir("Bbs");
  t.mkdir("Bbs/Data");
  t.mkdir("Bbs/Files/Games");
  hostwriter::MakewildFields mf;
  mf.filedb_dir = "C:\\DATA\\";
  ASSERT_TRUE(hostwriter::write_file(home + "/MakeWild.Dat", hostwriter::makewild(mf)));
  ASSERT_TRUE(hostwriter::write_file(home + "/FILEAREA.DAT",
                                     hostwriter::filearea({{"Games", "C:\\FILES\\GAMES\\"}})));
  ASSERT_TRUE(hostwriter::write_file(home + "/Data/AllFiles.dat",
                                     hostwriter::allfiles({entry("DOOM.ZIP", 1), entry("GONE.ZIP", 1)})));
  ASSERT_TRUE(hostwriter::write_text(home + "/Files/Games/Doom.Zip", "x"));
  ASSERT_TRUE(hostwriter::write_text(home + "/Files/Games/Extra.Txt", "x"));

  // Writes out and err beside home, not in it. Dropping DOSDRIVE_D keeps the caller's setting from
  // mapping a second drive. -1 stands for a shell that did not exit normally.
  auto run = [&](std::string& out) {
    const std::string cmd = "cd '" + home + "' && env -u DOSDRIVE_D DOSDRIVE_C='" + home + "' '" +
                            bin + "' >'" + t.path() + "/out' 2>'" + t.path() + "/err'";
    const int st = std::system(cmd.c_str());
    out = testsupport::slurp(t / "out");
    EXPECT_EQ(testsupport::slurp(t / "err"), "");
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  };
  std::string out;
  EXPECT_EQ(run(out), 0);
  EXPECT_EQ(out, std::string(kHead1) + missing("GONE.ZIP", 1, "C:\\FILES\\GAMES\\") + summary(2, 1) +
                     kHead2 + "  C:\\FILES\\GAMES\\Extra.Txt\n\n");

  // A damaged FILEAREA.DAT claiming a terabyte of areas: refused before allocating.
  ASSERT_EQ(truncate((home + "/FILEAREA.DAT").c_str(), 1LL << 40), 0);
  // truncate() only sets the length, so the added part takes no data. At 303 bytes a record the
  // file claims about 3.6 billion areas.
  EXPECT_EQ(run(out), 1);
  EXPECT_EQ(out, "\nInsuf. memory.");
}

}  // namespace

TEST(Straychk, PresenceTestedOnThreadsGivesTheSameReport) {
  // Files present, missing, in other letter cases, links, a directory and a
  // pipe under catalogued names, areas sharing a directory, a path without a
  // trailing backslash, a directory that is missing: the report made with
  // the presence tests on threads is the one made on this thread.
  Board b;
  std::vector<AreaEntry> areas;
  // Areas 1 to 9 fall on D0 to D5, so 1 and 7, 2 and 8, and 3 and 9 share a directory.
  for (int a = 1; a <= 9; ++a) areas.push_back({"A", "C:\\F\\D" + std::to_string(a % 6) + "\\"});
  areas.push_back({"Joined", "C:\\F\\D1\\X"});
  areas.push_back({"Gone", "C:\\NONE\\"});
  b.areas(areas);
  std::vector<FileEntry> cat;
  for (int i = 0; i < 600; ++i) {
    // Cycles through the 11 areas. Files made for areas 10 and 11 land in D4 and D5, where those
    // areas do not look, and so are missing.
    const int a = 1 + i % 11;
    const std::string name = "F" + std::to_string(i) + ".ZIP";
    cat.push_back(entry(name, static_cast<std::uint16_t>(a)));
    const std::string dir = "F/D" + std::to_string(a % 6) + "/";
    if (i % 5 == 0) continue;  // missing
    // The first test that fits decides: 91 is a multiple of 7 and of 13 and becomes a lower-case
    // file, not a directory.
    if (i % 7 == 0) {
      b.file(dir + "f" + std::to_string(i) + ".zip");  // lower case on disk
    } else if (i % 13 == 0) {
      b.dir(dir + name);  // a directory in the file's place
    } else if (i % 17 == 0) {
      b.file(dir + "t" + std::to_string(i));
      ASSERT_EQ(symlink(("t" + std::to_string(i)).c_str(), (b.home + "/" + dir + name).c_str()), 0);
    } else if (i % 19 == 0) {
      b.dir(dir);
      ASSERT_EQ(mkfifo((b.home + "/" + dir + name).c_str(), 0600), 0);
    } else {
      b.file(dir + name);
    }
  }
  b.file("F/D1/XF9.ZIP");  // area 10 joins its path to the name
  cat.push_back(entry("F9.ZIP", 10));
  b.catalogue(cat);
  const Result one = b.run(false, UINT32_MAX);
  const Result threaded = b.run(false, 1);
  EXPECT_EQ(one.rc, 0);
  EXPECT_EQ(threaded.rc, 0);
  EXPECT_EQ(threaded.out, one.out);
  // 601 is the 600 of the loop and the second F9.ZIP. Missing are the 120 multiples of 5, then 85
  // more in areas 10 and 11 (F9.ZIP is found both times), 27 directories and 15 pipes: 247 in all.
  // A change to the loop or the areas changes this number.
  EXPECT_NE(one.out.find(summary(601, 247)), std::string::npos) << one.out;
}
