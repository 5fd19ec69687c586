/*
 * Checks how DOS path names become host paths, and how host files are then read. The path tests
 * build a small tree in a temporary directory, map drives onto it through DOSDRIVE_ variables, and
 * give DosPaths a base directory for names without a drive; an empty optional means the name leads
 * nowhere. Trees are written before the first lookup because listings are cached, and one test
 * breaks that order on purpose. The file tests go straight to HostFile and check byte counts and
 * offsets.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/dospath.h"
#include "platform/files/hostfile.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

using platform::DosPaths;
using platform::MapEnvironment;
using testsupport::TempDir;

TEST(DosPaths, DrivesCaseAndSeparators) {
  TempDir t;
  t.mkdir("bbs/Files/area1");
  hostwriter::write_text(t / "bbs/Files/area1/ReadMe.TXT", "x");
  hostwriter::write_text(t / "bbs/makewild.dat", "x");
  MapEnvironment env({{"DOSDRIVE_C", t / "bbs"}});
  // The base is also the root of C:, so a name with the drive and one without it must end at the
  // same host file.
  DosPaths p(env, t / "bbs");
  struct Case {
    const char* dos;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"C:\\FILES\\AREA1\\README.TXT", t / "bbs/Files/area1/ReadMe.TXT"},
      {"c:/files/area1/readme.txt", t / "bbs/Files/area1/ReadMe.TXT"},
      {"FILES\\AREA1\\README.TXT", t / "bbs/Files/area1/ReadMe.TXT"},
      {"MAKEWILD.DAT", t / "bbs/makewild.dat"},
      {"makewild.dat", t / "bbs/makewild.dat"},
      {"C:\\FILES\\\\AREA1\\.\\README.TXT", t / "bbs/Files/area1/ReadMe.TXT"},
      {"D:\\FILES\\README.TXT", std::nullopt},  // unmapped drive
      {"C:\\FILES\\NOPE.TXT", std::nullopt},
      {"C:\\NOPE\\README.TXT", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(p.resolve(c.dos), c.want) << c.dos;
  EXPECT_EQ(p.resolve_dir("C:\\FILES\\AREA1\\"), t / "bbs/Files/area1");
  EXPECT_EQ(p.resolve_dir("C:\\FILES\\AREA1\\README.TXT"), std::nullopt);
  // For creation only the last part may be missing, and a new name keeps the spelling given. If
  // the file exists in another case, its present name comes back, so no second file appears beside
  // it.
  EXPECT_EQ(p.resolve_for_create("allfiles.bbs"), t / "bbs/allfiles.bbs");
  EXPECT_EQ(p.resolve_for_create("C:\\FILES\\AREA1\\readme.txt"), t / "bbs/Files/area1/ReadMe.TXT");
  EXPECT_EQ(p.resolve_for_create("C:\\NOPE\\X"), std::nullopt);
  EXPECT_EQ(p.root_of_current_drive(), t / "bbs");
  // This base lies above bbs and so on no mapped drive; the root is then the host's own.
  DosPaths elsewhere(env, t.path());
  EXPECT_EQ(elsewhere.root_of_current_drive(), "/");
}

TEST(DosPaths, PathsThatNameNothing) {
  TempDir t;
  t.mkdir("bbs/Files");
  hostwriter::write_text(t / "bbs/makewild.dat", "x");
  MapEnvironment env({{"DOSDRIVE_C", t / "bbs"}, {"DOSDRIVE_E", t / "gone"}});
  DosPaths p(env, t / "bbs");
  const std::vector<std::string> nothing = {
      "E:\\", "E:\\.",      // a mapped drive whose directory is missing
      "MAKEWILD.DAT\\..",   // a file taken for a directory
  };
  // Appending to "E:\" doubles the separator, which is harmless: the missing directory is what
  // makes the name fail.
  for (const auto& dos : nothing) {
    EXPECT_EQ(p.resolve(dos), std::nullopt) << dos;
    EXPECT_EQ(p.resolve_for_create(dos + "\\NEW.TXT"), std::nullopt) << dos;
  }
  EXPECT_EQ(p.resolve_for_create("MAKEWILD.DAT\\NEW.TXT"), std::nullopt);
  // The length of 8 keeps the NUL inside the string; without it the name would end at "NEW", which
  // could be created.
  EXPECT_EQ(p.resolve_for_create(std::string("NEW\0.TXT", 8)), std::nullopt);
  EXPECT_EQ(p.resolve("FILES\\.."), t / "bbs");
  EXPECT_EQ(p.resolve("C:\\"), t / "bbs");
}

// ".." at the root of a drive stays there, as DOS keeps C:\.. at C:\: no
// path reaches what lies beside or above a mapped drive.
TEST(DosPaths, DotDotStopsAtTheRootOfTheDrive) {
  TempDir t;
  t.mkdir("bbs/Files");
  t.mkdir("bbs/node1");
  hostwriter::write_text(t / "bbs/makewild.dat", "x");
  hostwriter::write_text(t / "secret.txt", "x");
  MapEnvironment env({{"DOSDRIVE_C", t / "bbs"}});
  // The base is one level below the drive's root, so a relative name can climb once. In
  // ..\..\..\MAKEWILD.DAT the first step goes from node1 to bbs and the other two change nothing.
  // Wanted paths are compared as text, so that climb shows as node1/.. in them.
  DosPaths node(env, t / "bbs/node1");
  struct Case {
    const char* dos;
    std::optional<std::string> want;
  } cases[] = {
      {"C:\\..", t / "bbs"},
      {"C:\\..\\..\\MAKEWILD.DAT", t / "bbs/makewild.dat"},
      {"C:\\..\\SECRET.TXT", std::nullopt},
      {"C:\\FILES\\..\\..\\SECRET.TXT", std::nullopt},
      {"C:\\FILES\\..\\MAKEWILD.DAT", t / "bbs/makewild.dat"},
      {"..\\MAKEWILD.DAT", t / "bbs/node1/../makewild.dat"},  // above the base, still on C:
      {"..\\..\\SECRET.TXT", std::nullopt},
      {"..\\..\\..\\MAKEWILD.DAT", t / "bbs/node1/../makewild.dat"},
  };
  for (const Case& c : cases) EXPECT_EQ(node.resolve(c.dos), c.want) << c.dos;
  EXPECT_EQ(node.resolve_for_create("C:\\..\\..\\NEW.TXT"), t / "bbs/NEW.TXT");
  EXPECT_EQ(node.resolve_for_create("..\\..\\NEW.TXT"), t / "bbs/node1/../NEW.TXT");
}

TEST(DosPaths, ExactNameWinsOverOtherCase) {
  TempDir t;
  // The two names must be separate files, so the temporary directory has to be on a case-sensitive
  // file system.
  hostwriter::write_text(t / "DOOR.SYS", "upper");
  hostwriter::write_text(t / "door.sys", "lower");
  MapEnvironment env;
  DosPaths p(env, t.path());
  EXPECT_EQ(p.resolve("door.sys"), t / "door.sys");
  EXPECT_EQ(p.resolve("DOOR.SYS"), t / "DOOR.SYS");
  // No exact match here, and 'O' (0x4F) sorts before 'o' (0x6F).
  EXPECT_EQ(p.resolve("Door.Sys"), t / "DOOR.SYS");  // first in byte order
}

TEST(DosPaths, ListingIsCachedForTheRun) {
  TempDir t;
  hostwriter::write_text(t / "A.TXT", "x");
  MapEnvironment env;
  DosPaths p(env, t.path());
  // This lookup fills the cache, so it must come before B.TXT is written; otherwise the listing
  // would hold two names.
  ASSERT_TRUE(p.resolve("a.txt"));
  hostwriter::write_text(t / "B.TXT", "x");
  // The new file's exact name is found through the cached listing only if
  // it was listed; the listing is not re-read.
  EXPECT_EQ(p.resolve("b.txt"), std::nullopt);
  ASSERT_NE(p.listing(t.path()), nullptr);
  EXPECT_EQ(p.listing(t.path())->size(), 1u);
}

TEST(HostFile, ReadsSeeksAndRefusesNonFiles) {
  TempDir t;
  hostwriter::Buffer b(200000);
  // Neighbouring bytes differ by 7 modulo 256, so a read from a slightly wrong offset shows up.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7);
  hostwriter::write_file(t / "big", b);
  auto f = platform::HostFile::open(t / "big");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->length(), 200000u);
  std::vector<std::uint8_t> buf(70000);
  EXPECT_EQ(f->read(buf), 70000u);
  EXPECT_EQ(buf[69999], b[69999]);
  // Ten bytes remain from here: the read comes back short, and the next one returns 0 for end of
  // file.
  f->seek(199990);
  EXPECT_EQ(f->read(buf), 10u);
  EXPECT_EQ(buf[0], b[199990]);
  EXPECT_EQ(f->read(buf), 0u);
  f->seek(5);
  EXPECT_EQ(f->read(std::span(buf).first(3)), 3u);
  // Offset 5 plus index 2 is byte 7 of the file.
  EXPECT_EQ(buf[2], b[7]);

  int err = 0;
  EXPECT_FALSE(platform::HostFile::open(t.path(), &err));
  EXPECT_EQ(err, EISDIR);
  EXPECT_FALSE(platform::HostFile::open(t / "missing", &err));
  EXPECT_EQ(err, ENOENT);
  // A blocking read-only open of a FIFO waits for a writer, and none comes here, so a mistake
  // would hang the test.
  ASSERT_EQ(mkfifo((t / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(platform::HostFile::open(t / "fifo"));  // does not block
}

TEST(HostFile, SeesDataAppendedWhileOpen) {
  TempDir t;
  hostwriter::write_file(t / "f", hostwriter::Buffer(10, 1));
  auto f = platform::HostFile::open(t / "f");
  ASSERT_TRUE(f);
  std::vector<std::uint8_t> buf(20);
  EXPECT_EQ(f->read(buf), 10u);
  hostwriter::write_file(t / "f", hostwriter::Buffer(30, 2));
  // The handle still stands at offset 10, so 20 of the 30 bytes are left; the length seen at
  // opening must not limit the read.
  EXPECT_EQ(f->read(buf), 20u);
}
