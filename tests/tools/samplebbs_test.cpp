/*
 * Runs the samplebbs program as a user would and checks the board it leaves on disk. One test
 * compares whole directory trees to show that the seed decides the content. Another reads a board
 * back through the hostdata and platform code and checks that its files agree with each other. The
 * last covers a board without a drive letter and the refusal of bad arguments.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "hostdata/catalogue.h"
#include "hostdata/makewild.h"
#include "hostdata/wcdate.h"
#include "platform/files/dosname.h"
#include "platform/files/dospath.h"
#include "platform/machine/env.h"
#include "platform/files/hostfile.h"
#include "tests/support/program.h"
#include "tests/support/tempdir.h"

using testsupport::slurp;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

using testsupport::Proc;

Proc samplebbs(std::vector<std::string> args) {
  args.insert(args.begin(), testsupport::build_path("tools/samplebbs"));
  return testsupport::run_program(".", args);
}

// Every file below `dir`: relative path -> contents.
std::map<std::string, std::string> tree(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out[fs::relative(e.path(), dir).string()] = e.is_regular_file() ? slurp(e.path()) : "<dir>";
  return out;
}

// Splits at LF and expects a CR before each; a line without it is reported but still returned, so
// the indexes of later lines hold.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    EXPECT_TRUE(!l.empty() && l.back() == '\r') << "line without CR LF: " << l;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

TEST(Samplebbs, SameSeedSameBoard) {
  TempDir t;
  const std::vector<std::string> opts = {"--seed", "5", "--areas", "4", "--files", "60", "--today", "1999-06-01"};
  auto with = [&](const std::string& dir, std::string seed) {
    std::vector<std::string> a = opts;
    a.insert(a.begin(), dir);
    // With the directory put in front, "--seed" is at index 1 and its value at index 2; `opts`
    // must keep the seed as its first option.
    a[2] = std::move(seed);
    return samplebbs(a);
  };
  ASSERT_EQ(with(t / "a", "5").rc, 0);
  ASSERT_EQ(with(t / "b", "5").rc, 0);
  ASSERT_EQ(with(t / "c", "6").rc, 0);
  const auto a = tree(t / "a");
  EXPECT_EQ(a, tree(t / "b"));
  EXPECT_NE(a.at("DATA/ALLFILES.DAT"), tree(t / "c").at("DATA/ALLFILES.DAT"));
}

TEST(Samplebbs, BoardOnDriveCReadsBack) {
  TempDir t;
  const std::string board = t / "bbs";
  Proc p = samplebbs({board, "--seed", "3", "--areas", "6", "--files", "150", "--users", "40", "--count", "7",
                      "--today", "1999-06-01"});
  ASSERT_EQ(p.rc, 0) << p.out;
  EXPECT_NE(p.out.find("\nDOSDRIVE_C=" + board + "\n"), std::string::npos) << p.out;
  platform::MapEnvironment env({{"DOSDRIVE_C", board}});
  platform::DosPaths paths(env, board);

  auto mw = hostdata::Makewild::load(paths, "makewild.dat");
  ASSERT_TRUE(mw);
  EXPECT_EQ(mw->directory(95).value, "C:\\DATA\\");
  EXPECT_EQ(mw->directory(163).value, "C:\\DATA\\");
  // The 7 is the value given to --count above; the size of a user record below depends on the same
  // number.
  EXPECT_EQ(mw->u16(803).value, 7);
  EXPECT_EQ(mw->u8(5060).value, 5);
  EXPECT_EQ(mw->u16(5064).value, 0x2E8);

  auto fa = platform::HostFile::open(*paths.resolve("filearea.dat"));
  ASSERT_TRUE(fa);
  const auto areas = hostdata::read_area_list(*fa);
  ASSERT_EQ(areas.size(), 6u);
  EXPECT_EQ(areas[0].pathname, "C:\\FILES\\AREA01\\");

  // The catalogue against the area directories.
  auto cat = platform::HostFile::open(*paths.resolve("C:\\DATA\\ALLFILES.DAT"));
  ASSERT_TRUE(cat);
  hostdata::CatalogueScan scan(*cat);
  hostdata::FileRecord r;
  std::size_t records = 0, with_blocks = 0, missing = 0, other_case = 0, empty = 0;
  std::set<int> caller_areas, used_areas;
  // Filled during the scan and used afterwards to find files on disk that have no record.
  std::map<std::string, std::set<std::string>> catalogued;  // Linux dir -> upper-case names
  while (scan.next(r)) {
    ++records;
    with_blocks += r.msgbytes >= 297;
    // The range is asserted before the area number is used as an index, which is the number minus
    // 1.
    ASSERT_GE(r.cFileArea, 1);
    ASSERT_LE(r.cFileArea, 6);
    used_areas.insert(r.cFileArea);
    if (r.szUploadedBy == "Pat Mason") caller_areas.insert(r.cFileArea);
    const std::string dos = areas[r.cFileArea - 1].pathname + r.szFileName;
    catalogued[*paths.resolve_dir(areas[r.cFileArea - 1].pathname)].insert(r.szFileName);
    auto path = paths.resolve(dos);
    // A record without a file is part of the sample board, so it is counted and not treated as an
    // error.
    if (!path) {
      ++missing;
      continue;
    }
    // The path was found although its name on disk differs in case from the record; doors have to
    // cope with that too.
    other_case += fs::path(*path).filename() != r.szFileName;
    EXPECT_EQ(fs::file_size(*path), static_cast<std::uintmax_t>(r.lSize)) << dos;
    empty += r.lSize == 0;
  }
  EXPECT_GE(records, 150u);
  EXPECT_GT(with_blocks, 0u);
  EXPECT_GT(missing, 0u);
  EXPECT_GT(other_case, 0u);
  EXPECT_EQ(empty, 2u);
  EXPECT_GE(caller_areas.size(), 2u);
  EXPECT_EQ(used_areas.size(), 5u);  // the last area holds no catalogued file
  std::size_t strays = 0;
  for (int a = 1; a <= 6; ++a) {
    const std::string dir = *paths.resolve_dir(areas[static_cast<std::size_t>(a - 1)].pathname);
    // An area without records gets an empty set from operator[], so all its files count as strays.
    // Disk names are put in capitals first to match the catalogue's.
    for (const auto& e : fs::directory_iterator(dir))
      strays += !catalogued[dir].count(platform::dos_upper(e.path().filename().string()));
  }
  EXPECT_GT(strays, 0u);

  // Users: a header record, the caller, then a mix of expiry dates.
  const std::size_t rec = 870 + 4 * 7;
  const std::string users = slurp(board + "/DATA/ALLUSERS.DAT");
  ASSERT_EQ(users.size(), 42 * rec);
  const std::int32_t today = hostdata::ymd2wcdate(1999, 6, 1);
  std::size_t none = 0, expired = 0, soon = 0, later = 0;
  for (std::size_t u = 2; u < 42; ++u) {
    const auto* e = reinterpret_cast<const unsigned char*>(users.data() + u * rec + 804);
    // The date is stored low byte first: the bytes 0x34 0x12 would give 0x1234.
    const int expiry = e[0] | e[1] << 8;
    // 0xFFFF stands for no expiry and must be tested first, or it would be counted among the later
    // dates.
    if (expiry == 0xFFFF) ++none;
    else if (expiry < today) ++expired;
    else if (expiry <= today + 30) ++soon;
    else ++later;
  }
  EXPECT_GT(none, 0u);
  EXPECT_GT(expired, 0u);
  EXPECT_GT(soon, 0u);
  EXPECT_GT(later, 0u);

  // The caller's drop files.
  const auto door = lines(slurp(board + "/DOOR.SYS"));
  ASSERT_GE(door.size(), 22u);
  EXPECT_EQ(door[0], "COM1:");
  EXPECT_EQ(door[9], "Pat Mason");
  EXPECT_EQ(door[19], "GR");
  std::size_t i = 20;
  while (i < door.size() && door[i].find('\\') == std::string::npos) ++i;
  ASSERT_LT(i + 1, door.size());
  EXPECT_EQ(paths.resolve(door[i + 1] + "makewild.dat"), board + "/MAKEWILD.DAT");
  EXPECT_EQ(slurp(board + "/USERINFO.DAT"), "Pat Mason\r\n2400\r\n");

  // The archive is tested only where unzip is installed, so the test does not depend on it.
  if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
    const std::string zip = *paths.resolve("C:\\FILES\\AREA01\\READMEPK.ZIP");
    EXPECT_EQ(std::system(("unzip -tq '" + zip + "' >/dev/null").c_str()), 0);
  }
}

TEST(Samplebbs, RelativePathsAndBadArguments) {
  TempDir t;
  Proc p = samplebbs({t / "bbs", "--drive", "none", "--areas", "3", "--files", "10", "--users", "2"});
  ASSERT_EQ(p.rc, 0) << p.out;
  EXPECT_EQ(p.out.find("DOSDRIVE_C="), std::string::npos);
  // The environment is empty here, so paths can be resolved only against the board's own
  // directory.
  platform::MapEnvironment env;
  platform::DosPaths paths(env, t / "bbs");
  auto mw = hostdata::Makewild::load(paths, "makewild.dat");
  ASSERT_TRUE(mw);
  EXPECT_EQ(mw->directory(95).value, "DATA\\");
  auto fa = platform::HostFile::open(*paths.resolve("filearea.dat"));
  ASSERT_TRUE(fa);
  for (const auto& a : hostdata::read_area_list(*fa)) EXPECT_TRUE(paths.resolve_dir(a.pathname)) << a.pathname;

  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{}, {t / "x", "--areas", "0"}, {t / "x", "--drive", "D"}, {t / "x", "--files"},
        {t / "x", "--seed", "12z"}, {t / "x", t / "y"}}) {
    Proc b = samplebbs(bad);
    EXPECT_EQ(b.rc, 2);
    // rfind with position 0 matches only at the very start, so the usage text must come before any
    // other output.
    EXPECT_EQ(b.out.rfind("usage: samplebbs DIR", 0), 0u) << b.out;
  }
}

}  // namespace
