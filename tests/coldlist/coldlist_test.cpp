/*
 * Runs the cold-file report against a temporary home directory and checks its text and exit code.
 * A board fixture writes the host files, a fake system supplies clock, environment and console,
 * and each run's captured output is compared whole or searched for the listed names. The host
 * files must be on disk before the run, so tests that want damage alter or remove them first. The
 * last test instead starts the built program through the shell and reads its redirected output.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "coldlist/coldlist.h"
#include "hostdata/makewild.h"
#include "platform/fakes/fakesystem.h"
#include "tests/support/program.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

using hostwriter::FileEntry;
using testsupport::TempDir;

namespace {

// A day number that matches the date set on the fake clock, so subtracting n from it gives a file
// an age of n days.
constexpr std::uint16_t k7Mar1992 = 33668;

const std::string kUsage =
    "\nTo check for downloads higher than 0, usage is:\n\r      COLDLIST n  (finds all files d/l'd n "
    "times or less)\n\n\rFiles with '0' byte length in WC database will also be shown.\n";
const std::string kHeader =
    "\n\nFILE NAME     area    uploaded by         days ago   times d/l\n\n";

// The defaults keep a file out of special cases: 1000 bytes avoids the zero-size rule, so the
// download count alone decides, and a date equal to the fake today gives an age of 0 days.
FileEntry entry(std::string name, std::uint16_t downloads, std::int32_t size = 1000) {
  FileEntry e;
  e.name = std::move(name);
  e.downloads = downloads;
  e.size = size;
  e.uploader = "SYSOP";
  e.last_date = k7Mar1992;
  e.area = 1;
  return e;
}

// A home directory whose MAKEWILD.DAT points at FILES\ for the catalogue.
struct Board {
  // Must stay declared before sys, whose initializer calls dir.path(); members are built in
  // declaration order.
  TempDir dir;
  platform::FakeSystem sys{dir.path()};

  // Leaves the catalogue unwritten, so a test that never calls catalogue() exercises the
  // missing-file path.
  explicit Board(const std::string& filedb_dir = "FILES\\") {
    sys.clock.set_date(1992, 3, 7);
    hostwriter::MakewildFields mf;
    mf.filedb_dir = filedb_dir;
    hostwriter::write_file(dir / "makewild.dat", hostwriter::makewild(mf));
    dir.mkdir("files");
  }
  void catalogue(const std::vector<FileEntry>& files) {
    hostwriter::write_file(dir / "files/ALLFILES.DAT", hostwriter::allfiles(files));
  }
  int run(const std::vector<std::string>& args = {}) {
    coldlist::Coldlist prog(sys.get());
    return prog.run(args);
  }
  // The names of the listed files, in order.
  std::vector<std::string> listed() const {
    std::vector<std::string> names;
    const std::string& s = sys.con.stdout_text;
    std::size_t at = s.find(kHeader);
    // No header means the run stopped before listing, which gives an empty result just as an empty
    // listing does; tests that care also check the text.
    if (at == std::string::npos) return names;
    at += kHeader.size();
    for (std::size_t nl; (nl = s.find('\n', at)) != std::string::npos; at = nl + 1) {
      const std::string line = s.substr(at, nl - at);
      // The blank line before the "found" total ends the listing, so the total is never taken for
      // a file name.
      if (line.empty()) break;
      names.push_back(line.substr(0, line.find(' ')));
    }
    return names;
  }
};

}  // namespace

// Pins the exact columns. With a limit of 2, HOT.ZIP has 9 downloads and a nonzero size, so it is
// left out of the list yet still counted among the 3 total files.
TEST(Coldlist, ReportLayout) {
  Board b;
  FileEntry readme = entry("README.TXT", 0, 0);
  readme.area = 12;
  readme.uploader = "";
  readme.last_date = k7Mar1992 - 45;
  FileEntry games = entry("GAMES.ZIP", 2);
  games.area = 3;
  games.last_date = k7Mar1992 - 1203;
  b.catalogue({readme, games, entry("HOT.ZIP", 9)});

  EXPECT_EQ(b.run({"2"}), 0);
  // The clear shows up in the screen record alone; the exact comparison below proves that it stays
  // out of standard output.
  EXPECT_EQ(b.sys.con.screen.rfind("<CLS>", 0), 0u) << "the screen is cleared first";
  EXPECT_EQ(b.sys.con.stdout_text,
            kUsage + "\nCOLDLIST  Today is: 3/7/1992" + kHeader +
                "README.TXT       12  unknown                    45 days   0 ZERO BYTES!\n"
                "GAMES.ZIP         3  SYSOP                    1203 days   2 \n"
                "\nfound 2 out of 3 total files in ALLFILES.DAT.");
  EXPECT_EQ(b.sys.con.stderr_text, "");
}

TEST(Coldlist, ThresholdSelectsByDownloadsOrZeroSize) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> want;
  };
  // Z40 appears in every row because its size is 0, although it has 40 downloads. Text without a
  // number acts as 0, "5x" is read as 5, and two arguments give the same list as none. 65534 and
  // 65535 differ by D65535 alone, which proves the comparison includes the limit itself.
  const std::vector<Case> cases = {
      {{}, {"D0", "Z40"}},
      {{"0"}, {"D0", "Z40"}},
      {{"3"}, {"D0", "D1", "D3", "Z40"}},
      {{" +3"}, {"D0", "D1", "D3", "Z40"}},
      {{"-1"}, {"Z40"}},
      {{"-99999999999"}, {"Z40"}},
      {{"65534"}, {"D0", "D1", "D3", "D4", "Z40"}},
      {{"65535"}, {"D0", "D1", "D3", "D4", "Z40", "D65535"}},
      {{"4294967296"}, {"D0", "D1", "D3", "D4", "Z40", "D65535"}},  // clamped, not wrapped to 0
      {{"abc"}, {"D0", "Z40"}},
      {{"5x"}, {"D0", "D1", "D3", "D4", "Z40"}},
      {{"3", "4"}, {"D0", "Z40"}},
  };
  for (const auto& c : cases) {
    // A fresh board for each case keeps one run's captured output out of the next.
    Board b;
    b.catalogue({entry("D0", 0), entry("D1", 1), entry("D3", 3), entry("D4", 4), entry("Z40", 40, 0),
                 entry("D65535", 65535)});
    ASSERT_EQ(b.run(c.args), 0);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(b.listed(), c.want) << label;
    EXPECT_NE(b.sys.con.stdout_text.find(" out of 6 total files"), std::string::npos) << label;
  }
}

// An uploader of fewer than two characters is shown as unknown, so "X" is replaced while "XY" is
// printed.
TEST(Coldlist, UploaderAndAge) {
  Board b;
  FileEntry none = entry("NONE", 0), one = entry("ONE", 0), two = entry("TWO", 0);
  none.uploader = "";
  one.uploader = "X";
  two.uploader = "XY";
  FileEntry epoch = entry("EPOCH", 0), ahead = entry("AHEAD", 0);
  epoch.last_date = 0;
  ahead.last_date = k7Mar1992 + 10;
  // The uploader's text ends at a NUL byte, so it is counted up to there.
  FileEntry nul0 = entry("NUL0", 0), nul1 = entry("NUL1", 0);
  // The explicit length is needed: built from the literal alone, the string would stop at the NUL
  // and lose the bytes after it.
  nul0.uploader = std::string("\0XYZ", 4);
  nul1.uploader = std::string("X\0YZ", 4);
  b.catalogue({none, one, two, epoch, ahead, nul0, nul1});
  ASSERT_EQ(b.run(), 0);
  const std::string& s = b.sys.con.stdout_text;
  EXPECT_NE(s.find("NUL0              1  unknown                   "), std::string::npos);
  EXPECT_NE(s.find("NUL1              1  unknown                   "), std::string::npos);
  EXPECT_NE(s.find("NONE              1  unknown                   "), std::string::npos);
  EXPECT_NE(s.find("ONE               1  unknown                   "), std::string::npos);
  EXPECT_NE(s.find("TWO               1  XY                          0 days"), std::string::npos);
  // Day 0 gives 33668 - 0 days. That is above 32767, so the age would not fit a signed 16-bit
  // value.
  EXPECT_NE(s.find("SYSOP                    33668 days   0 \n"), std::string::npos);
  // A date 10 days ahead of the clock is printed as a negative age, not clamped to 0.
  EXPECT_NE(s.find("SYSOP                     -10 days   0 \n"), std::string::npos);

  // January counts like any other month: 15 January 1992 is day 33616.
  Board jan;
  jan.sys.clock.set_date(1992, 1, 15);
  jan.catalogue({epoch});
  ASSERT_EQ(jan.run(), 0);
  EXPECT_NE(jan.sys.con.stdout_text.find("Today is: 1/15/1992"), std::string::npos);
  EXPECT_NE(jan.sys.con.stdout_text.find("33616 days"), std::string::npos);
}

// Trouble with MAKEWILD.DAT ends in exit code 1, while a catalogue that cannot be opened still
// ends in 0. The usage text comes first in either case.
TEST(Coldlist, MissingOrDamagedHostFiles) {
  const std::string kNoMakewild = "\a\n\nCannot open MAKEWILD.DAT.\nRun from WC Home Node.";
  {
    Board b;
    std::remove((b.dir / "makewild.dat").c_str());
    EXPECT_EQ(b.run(), 1);
    EXPECT_EQ(b.sys.con.stdout_text, kUsage + kNoMakewild);
  }
  {
    Board b;  // a directory in MAKEWILD.DAT's place
    // The regular file has to go first; on a case-sensitive file system it would otherwise remain
    // beside the upper-case directory.
    std::remove((b.dir / "makewild.dat").c_str());
    b.dir.mkdir("MAKEWILD.DAT");
    EXPECT_EQ(b.run(), 1);
    EXPECT_EQ(b.sys.con.stdout_text, kUsage + kNoMakewild);
  }
  {
    Board b;  // the catalogue is missing: reported, but exit code 0
    EXPECT_EQ(b.run(), 0);
    EXPECT_EQ(b.sys.con.stdout_text, kUsage + "\a\n\n\rCannot open FILES\\ALLFILES.DAT -- check MakeWild!.");
  }
  {
    Board b;  // a directory in the catalogue's place
    b.dir.mkdir("files/allfiles.dat");
    EXPECT_EQ(b.run(), 0);
    EXPECT_NE(b.sys.con.stdout_text.find("Cannot open FILES\\ALLFILES.DAT"), std::string::npos);
  }
  {
    Board b;  // a directory field whose length byte is negative
    hostwriter::Buffer mw = hostwriter::makewild({});
    // Offset 95 holds the field's length byte, and 0x80 read as a signed byte is -128.
    mw[95] = 0x80;
    hostwriter::write_file(b.dir / "makewild.dat", mw);
    EXPECT_EQ(b.run(), 1);
    EXPECT_EQ(b.sys.con.stdout_text, kUsage + hostdata::field_error_message(hostdata::FieldError::damaged, 95));
  }
  {
    Board b;  // MAKEWILD.DAT ends inside the directory field
    hostwriter::Buffer mw = hostwriter::makewild({.filedb_dir = "FILES\\"});
    // 98 bytes end at offset 97, leaving two bytes after the length byte for a six-character
    // directory.
    mw.resize(98);
    hostwriter::write_file(b.dir / "makewild.dat", mw);
    EXPECT_EQ(b.run(), 1);
    EXPECT_EQ(b.sys.con.stdout_text,
              kUsage + hostdata::field_error_message(hostdata::FieldError::too_short, 95));
  }
}

TEST(Coldlist, DamagedCatalogue) {
  {
    Board b;  // an empty file: no header, no record
    hostwriter::write_file(b.dir / "files/ALLFILES.DAT", {});
    ASSERT_EQ(b.run(), 0);
    EXPECT_TRUE(b.listed().empty());
    EXPECT_TRUE(b.sys.con.stdout_text.ends_with(kHeader + "\nfound 0 out of 0 total files in ALLFILES.DAT."));
  }
  {
    Board b;  // continuation blocks are skipped; a final fragment is dropped
    FileEntry note = entry("NOTE", 0);
    // A message this long makes the entry spill into continuation blocks, which must not be
    // counted or listed as files.
    note.msgbytes = 600;
    hostwriter::Buffer db = hostwriter::allfiles({note, entry("NEXT", 0), entry("CUT", 0)});
    // Losing one byte leaves CUT's record incomplete, so it is missing from the total as well as
    // from the list.
    db.resize(db.size() - 1);
    hostwriter::write_file(b.dir / "files/ALLFILES.DAT", db);
    ASSERT_EQ(b.run(), 0);
    EXPECT_EQ(b.listed(), (std::vector<std::string>{"NOTE", "NEXT"}));
    EXPECT_TRUE(b.sys.con.stdout_text.ends_with("\nfound 2 out of 2 total files in ALLFILES.DAT."));
  }
}

// 32770 is past 32767 and would turn into -32766 in a signed 16-bit counter. Every file has 0
// downloads, so the found count and the total are both tested.
TEST(Coldlist, CountsPastSixteenBits) {
  Board b;
  std::vector<FileEntry> files(32770, entry("F", 0));
  b.catalogue(files);
  ASSERT_EQ(b.run(), 0);
  EXPECT_TRUE(b.sys.con.stdout_text.ends_with("\nfound 32770 out of 32770 total files in ALLFILES.DAT."));
}

TEST(Coldlist, DatabaseThroughDosPath) {
  // A drive letter maps through DOSDRIVE_C; names match in any letter case.
  Board b("C:\\WC\\Data\\");
  b.sys.env.set("DOSDRIVE_C", b.dir.path());
  b.dir.mkdir("wc/DATA");
  hostwriter::write_file(b.dir / "wc/DATA/allfiles.dat", hostwriter::allfiles({entry("A.ZIP", 0)}));
  ASSERT_EQ(b.run(), 0);
  EXPECT_EQ(b.listed(), std::vector<std::string>{"A.ZIP"});

  // An empty directory field names ALLFILES.DAT in the home directory.
  Board here("");
  hostwriter::write_file(here.dir / "AllFiles.Dat", hostwriter::allfiles({entry("B.ZIP", 0)}));
  ASSERT_EQ(here.run(), 0);
  EXPECT_EQ(here.listed(), std::vector<std::string>{"B.ZIP"});
}

// Needs the program already built. It runs on the real clock, so the check on the COLD.ZIP line
// stops before the age.
TEST(Coldlist, EndToEnd) {
  const std::string bin = testsupport::build_path("coldlist/coldlist");
  ASSERT_EQ(access(bin.c_str(), X_OK), 0) << bin;
  Board b;
  b.catalogue({entry("COLD.ZIP", 1), entry("HOT.ZIP", 7)});
  // The home directory is the working directory, hence the cd; the quotes keep paths with spaces
  // whole.
  const std::string cmd = "cd '" + b.dir.path() + "' && '" + bin + "' 1 >out.txt 2>err.txt";
  const int status = std::system(cmd.c_str());
  // The exit status below has meaning only if the shell ended normally, so this is asserted first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string out = testsupport::slurp(b.dir / "out.txt");
  EXPECT_TRUE(out.starts_with(kUsage)) << "no screen control in redirected output";
  EXPECT_NE(out.find("\nCOLD.ZIP          1  SYSOP"), std::string::npos);
  EXPECT_EQ(out.find("HOT.ZIP"), std::string::npos);
  EXPECT_TRUE(out.ends_with("found 1 out of 2 total files in ALLFILES.DAT."));
  EXPECT_EQ(testsupport::slurp(b.dir / "err.txt"), "");
}
