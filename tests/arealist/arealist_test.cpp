/*
 * Runs the list writer on small boards written to a temporary directory and compares the list, the
 * console text and the return code with expected values. Board collects areas and files in memory
 * and write() turns them into host files. run_arealist() then runs the tool in process on a fake
 * system with a fixed clock, and listed() parses the list back into names or descriptions by area.
 * walk_order() is a separate model of the sort order. Other tests start the built program or drive
 * the catalogue directly. Damage to a board must come after write(), which would overwrite it.
 */
#include "arealist/arealist.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <sstream>

#include "hostdata/catalogue.h"
#include "hostdata/makewild.h"
#include "platform/fakes/fakesystem.h"
#include "platform/files/dospath.h"
#include "platform/machine/env.h"
#include "tests/support/program.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

using hostwriter::AreaEntry;
using hostwriter::FileEntry;
using testsupport::exists;
using testsupport::slurp;
using testsupport::TempDir;

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// While armed, every allocation larger than the limit fails, as when memory
// runs out while a table grows.
namespace {
// Zero means disarmed. The limit applies to a single request, not to the total, so small
// allocations still succeed while it is armed, as does one of exactly the limit.
std::size_t g_alloc_limit = 0;
}
// Replaces the allocator for the whole test binary; the library's default array and nothrow forms
// forward to it. A request for 0 bytes asks malloc for 1, since malloc(0) may return null and new
// must not.
void* operator new(std::size_t n) {
  if (g_alloc_limit != 0 && n > g_alloc_limit) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Blocks come from malloc in the replaced operator new, so both forms of delete must hand them to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

const std::string kRule60 = "\r\n          " + std::string(60, '-') + "\r\n";
const std::string kRule47 = "\t\t  " + std::string(47, '-');
const std::string kRule33 = "  " + std::string(33, '-') + "\r\n";
// The memory figure is constant under the fake system, so whole console outputs can be compared
// for equality. SampleBoardOnDriveC runs the real program and matches from just after the figure.
const std::string kDone =
    "<CLS>\n1234567 bytes memory remaining.\n\n\nWriting list...\n\n\nFile List is in ALLFILES.BBS\n";

// A host home directory with the catalogue in the same directory.
struct Board {
  TempDir t;
  std::vector<AreaEntry> areas;
  std::vector<FileEntry> files;
  // Goes into MAKEWILD.DAT but moves nothing: write() still puts ALLFILES.DAT in the top
  // directory, so a test that sets this must move the catalogue itself, as HostFileFailures does.
  std::string filedb_dir;

  void write() const {
    hostwriter::write_file(t / "MAKEWILD.DAT", hostwriter::makewild({.filedb_dir = filedb_dir}));
    hostwriter::write_file(t / "FILEAREA.DAT", hostwriter::filearea(areas));
    hostwriter::write_file(t / "ALLFILES.DAT", hostwriter::allfiles(files));
  }
  // Reads the lower-case name. Where the list exists as ALLFILES.BBS a test must read that name
  // instead, as the two differ on a case-sensitive file system.
  std::string list() const { return slurp(t / "allfiles.bbs"); }
};

struct Outcome {
  int rc = -1;
  std::string out;  // console, with <CLS> marks
};

// Builds a new fake system and tool for each call, so the returned screen text belongs to one run.
// The clock is set to the moment that heading() spells out; change both together.
Outcome run_arealist(const std::string& dir, std::vector<std::string> args,
                     const arealist::Catalogue::Sizes& sizes = {}) {
  platform::FakeSystem sys(dir);
  sys.clock.set_date(2001, 3, 4, 5, 6, 7);
  Outcome r;
  arealist::Arealist a(sys.get());
  a.catalogue().sizes = sizes;
  r.rc = a.run(args);
  r.out = sys.con.screen;
  return r;
}

// Expected top of a list, up to and including the second rule. It has no final line end, because
// each area begins with its own CR LF pair.
std::string heading(int blanks, const std::string& name) {
  return std::string(23, ' ') + "AREALIST" + kRule60 + std::string(static_cast<std::size_t>(blanks), ' ') +
         name + "     Sun Mar 04 05:06:07 2001\r\n" + kRule47;
}

// The date counts days from 1 January 1900: 33237 is 91 years of 365 days plus 22 leap days, so it
// prints as 01/01/91.
FileEntry file(std::string name, std::uint16_t area, std::string descrip = "x") {
  FileEntry e;
  e.name = std::move(name);
  e.area = area;
  e.description = std::move(descrip);
  e.size = 100;
  e.date = 33237;
  return e;
}

// Names of the files (or descriptions) of each area, in list order, from a written list.
std::map<int, std::vector<std::string>> listed(const std::string& list, bool descriptions) {
  std::map<int, std::vector<std::string>> out;
  std::istringstream in(list);
  std::string line;
  // Stays 0 until the first area heading; after that it is the key under which names or
  // descriptions are collected.
  int area = 0;
  while (std::getline(in, line)) {
    // getline() splits at the LF and leaves the CR, which would otherwise end up in the
    // descriptions.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("  Area ", 0) == 0) {
      area = std::atoi(line.c_str() + 7);
      // Creates the key even if no file follows, so a heading printed for an empty area shows up
      // when maps or key counts are compared.
      out[area];
    } else if (descriptions && line.rfind("\t", 0) == 0 && area != 0) {
      // The rule in the list heading starts with a tab too. It comes before any area, so the test
      // for area 0 keeps it out.
      out[area].push_back(line.substr(1));
    } else if (!descriptions && line.find("  Size: ") == 12) {
      std::string n = line.substr(0, 12);
      // For a blank name find_last_not_of() gives npos, and npos + 1 wraps to 0, so the whole
      // field is erased and an empty name remains.
      n.erase(n.find_last_not_of(' ') + 1);
      out[area].push_back(n);
    }
  }
  return out;
}

// Areas 0 and 4 lie outside the three defined ones, so their files are dropped, and area 2 has no
// files and gets no heading. ABC.TXT comes after ZED.ZIP in the catalogue but before it in the
// list, and its empty description still takes a line holding a tab.
TEST(Arealist, ExactBytesOfASmallList) {
  Board b;
  b.areas = {{"Utilities", "U\\"}, {"Empty Area", "E\\"}, {"Games", "G\\"}};
  FileEntry zed = file("ZED.ZIP", 1, "Wide and popular");
  // Nine digits do not fit the seven-column size field: the line grows and the later columns
  // shift, with no digit cut.
  zed.size = 123456789;
  zed.date = 36524;  // 1 January 2000
  zed.downloads = 65535;
  FileEntry abc = file("ABC.TXT", 1, "");
  abc.size = 0;
  FileEntry doom = file("DOOM.ZIP", 3, "Damaged size");
  doom.size = -1;
  // Day 65535 is 6 June 2079. The year prints as years since 1900, hence 179 here and 100 for
  // ZED.ZIP.
  doom.date = 65535;
  doom.downloads = 7;
  b.files = {zed, file("NOAREA.ZIP", 0), abc, file("TOOHIGH.ZIP", 4), doom};
  b.write();

  Outcome r = run_arealist(b.t.path(), {"The/Amazing/BBS", "ignored"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, kDone);
  EXPECT_EQ(b.list(),
            heading(18, "The Amazing BBS") +
                "\r\n\r\n  Area 1: Utilities\r\n" + kRule33 +
                "\r\nABC.TXT       Size:       0    Date: 01/01/91    Times D/L:     0\r\n\t\r\n"
                "\r\nZED.ZIP       Size: 123456789    Date: 01/01/100    Times D/L: 65535\r\n"
                "\tWide and popular\r\n"
                "\r\n\r\n  Area 3: Games\r\n" + kRule33 +
                "\r\nDOOM.ZIP      Size:      -1    Date: 06/06/179    Times D/L:     7\r\n"
                "\tDamaged size\r\n");
}

// With no file records the list is the heading alone, without area headings or a final line end.
// The cases share one directory, so each run after the first also replaces an earlier list.
TEST(Arealist, HeaderOnlyCatalogueAndNameLengths) {
  Board b;
  b.areas = {{"Utilities", "U\\"}};
  b.write();
  struct Case {
    std::string arg, shown;
    int blanks;
  };
  // The blanks centre the name in 50 columns after one leading space: 1 + (50 - length) / 2 in
  // whole numbers. For 15 characters that is 1 + 17 = 18, and for both 49 and 50 it is 1.
  const std::vector<Case> cases = {
      {"The/Amazing/BBS", "The Amazing BBS", 18},
      {std::string(50, 'N'), std::string(50, 'N'), 1},
      {std::string(49, 'N'), std::string(49, 'N'), 1},
      {"/", " ", 25},
      {"X", "X", 25},
  };
  for (const auto& c : cases) {
    Outcome r = run_arealist(b.t.path(), {c.arg});
    EXPECT_EQ(r.rc, 0) << c.arg;
    EXPECT_EQ(r.out, kDone) << c.arg;
    EXPECT_EQ(b.list(), heading(c.blanks, c.shown)) << c.arg;
  }
}

// The directory is empty, yet the messages concern the argument and not a file that cannot be
// opened, so the argument is checked first. These errors return 0, unlike the host file failures,
// which return 1. The 51 characters are one more than the longest name accepted in the test above.
TEST(Arealist, ArgumentErrorsReadNothing) {
  TempDir t;  // no host files at all
  Outcome none = run_arealist(t.path(), {});
  EXPECT_EQ(none.rc, 0);
  EXPECT_EQ(none.out, "<CLS>\n\nNo BBS Name given.  Usage: arealist The/Amazing/BBS");
  Outcome longer = run_arealist(t.path(), {std::string(51, 'N')});
  EXPECT_EQ(longer.rc, 0);
  EXPECT_EQ(longer.out, "<CLS>\nBBS name too long!");
  EXPECT_TRUE(std::filesystem::is_empty(t.path()));
}

TEST(Arealist, ContinuationBlocksAreSkipped) {
  Board b;
  b.areas = {{"One", "1\\"}, {"Two", "2\\"}};
  // Continuation blocks are filled by the writer; a record whose blocks were
  // not skipped would show up as a bogus entry or shift the records after it.
  const std::vector<std::uint16_t> msgbytes = {296, 297, 593, 594, 65535, 0};
  // Files alternate between the areas, F0 in area 1 and F1 in area 2. F5 follows the record with
  // the largest message length, so a wrong count of skipped blocks there would lose or garble it.
  for (std::size_t i = 0; i < msgbytes.size(); ++i) {
    FileEntry e = file("F" + std::to_string(i) + ".ZIP", static_cast<std::uint16_t>(1 + i % 2),
                       "d" + std::to_string(i));
    e.msgbytes = msgbytes[i];
    b.files.push_back(e);
  }
  b.write();
  ASSERT_EQ(run_arealist(b.t.path(), {"B"}).rc, 0);
  auto names = listed(b.list(), false);
  EXPECT_EQ(names[1], (std::vector<std::string>{"F0.ZIP", "F2.ZIP", "F4.ZIP"}));
  EXPECT_EQ(names[2], (std::vector<std::string>{"F1.ZIP", "F3.ZIP", "F5.ZIP"}));
}

TEST(Arealist, ManyAreasAndLongTextsAreKept) {
  Board b;
  for (int n = 1; n <= 1200; ++n) b.areas.push_back({"Area " + std::to_string(n), "A\\"});
  b.files = {file("LAST.ZIP", 1200), file("FIRST.ZIP", 1), file("MID.ZIP", 1000)};
  b.write();
  ASSERT_EQ(run_arealist(b.t.path(), {"B"}).rc, 0);
  auto names = listed(b.list(), false);
  // One key per heading: the 1197 areas without files must print none.
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[1000], std::vector<std::string>{"MID.ZIP"});
  EXPECT_NE(b.list().find("\r\n  Area 1200: Area 1200\r\n"), std::string::npos);
}

TEST(Arealist, TextEndsAtANulByte) {
  Board b;
  // The explicit length matters: built from the literal alone, the string would stop at the NUL
  // and the junk would not reach the host file.
  b.areas = {{std::string("Good\0Junk", 9), "A\\"}};
  b.files = {file(std::string("AB\0Z.ZIP", 8), 1, std::string("Desc\0junk", 9)), file("AA", 1)};
  b.write();
  ASSERT_EQ(run_arealist(b.t.path(), {"B"}).rc, 0);
  const std::string list = b.list();
  EXPECT_NE(list.find("  Area 1: Good\r\n"), std::string::npos);
  EXPECT_NE(list.find("\r\nAA            Size:"), std::string::npos);
  EXPECT_NE(list.find("\r\nAB            Size:"), std::string::npos);
  EXPECT_NE(list.find("\r\n\tDesc\r\n"), std::string::npos);
  EXPECT_LT(list.find("AA  "), list.find("AB  "));
}

TEST(Arealist, NewlinesInTextsAreWrittenAsLineEnds) {
  // The list is a text file: a line feed inside a name or description is
  // written as CR LF like every other, and the name keeps its 12 columns.
  Board b;
  b.areas = {{"Up\nloads", "A\\"}};
  b.files = {file("X\nY", 1, "one\ntwo")};
  b.write();
  ASSERT_EQ(run_arealist(b.t.path(), {"The\nBBS"}).rc, 0);
  const std::string list = b.list();
  EXPECT_NE(list.find("The\r\nBBS     "), std::string::npos);
  EXPECT_NE(list.find("  Area 1: Up\r\nloads\r\n"), std::string::npos);
  // The padding counts the three characters X, LF and Y and not the added CR: 9 blanks fill the 12
  // columns and 2 more precede the size label, which makes 11 after the Y.
  EXPECT_NE(list.find("\r\nX\r\nY           Size:"), std::string::npos);
  EXPECT_NE(list.find("\r\n\tone\r\ntwo\r\n"), std::string::npos);
  // The list starts with blanks, so no LF sits at index 0 and at - 1 cannot wrap.
  for (std::size_t at = 0; (at = list.find('\n', at)) != std::string::npos; ++at)
    ASSERT_EQ(list[at - 1], '\r') << at;
}

// The classic build, step by step: each file placed by a walk along the
// area's doubly linked list from its head.
struct Node {
  std::string name;
  // Holds the description. The tests make it unique, so files of equal name can be told apart in
  // the result.
  std::string id;
  Node* f = nullptr;
  Node* b = nullptr;
};

// Returns the ids by area in list order. Areas without files get no key, just as listed() makes
// none without a heading, so the two maps can be compared directly.
std::map<int, std::vector<std::string>> walk_order(const std::vector<FileEntry>& files, int areas) {
  // Nodes are owned through pointers, so their addresses stay valid for the links while this
  // vector grows.
  std::vector<std::unique_ptr<Node>> all;
  std::vector<Node> heads(static_cast<std::size_t>(areas) + 1);
  // A head is its own predecessor. When an empty name stops the walk at the head of a filled list,
  // the insertion before it then lands right after the head.
  for (auto& h : heads) h.b = &h;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileEntry& e = files[i];
    if (e.area == 0 || e.area > areas) continue;
    all.push_back(std::make_unique<Node>(Node{e.name, e.description}));
    Node* n = all.back().get();
    Node* cur = &heads[e.area];
    while (cur->f && n->name > cur->name) cur = cur->f;
    // The walk stops at the first name not less than the new one, or at the last node, which it
    // has not compared. An equal name that is last gets the new node after it; an equal name with
    // a successor gets it in front.
    if (cur->f || n->name < cur->name) {
      Node* p = cur->b;
      n->f = p->f;
      n->b = p;
      if (p->f) p->f->b = n;
      p->f = n;
    } else {
      n->b = cur;
      cur->f = n;
    }
  }
  std::map<int, std::vector<std::string>> out;
  for (int a = 1; a <= areas; ++a) {
    const Node& h = heads[static_cast<std::size_t>(a)];
    if (!h.f) continue;
    for (Node* n = h.f; n; n = n->f) out[a].push_back(n->id);
  }
  return out;
}

TEST(Arealist, OrderMatchesTheClassicInsertionWalk) {
  // The documented example: three files of one name B after a file A.
  Board b;
  b.areas = {{"One", "1\\"}};
  b.files = {file("A", 1, "A"), file("B", 1, "first"), file("B", 1, "second"), file("B", 1, "third")};
  b.write();
  ASSERT_EQ(run_arealist(b.t.path(), {"B"}).rc, 0);
  // The first B goes after A. The second finds the first B last in the list and goes after it. The
  // third stops at the first B, which now has a successor, and goes in front of it.
  EXPECT_EQ(listed(b.list(), true)[1], (std::vector<std::string>{"A", "third", "first", "second"}));

  // Random catalogues full of equal names, prefixes, empty names and 8-bit bytes.
  const std::vector<std::string> pool = {"", "A", "AB", "ABC", "ABD", "B", "BA", "a", "\xC8", "A\xFF", "Z"};
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    const int areas = 1 + static_cast<int>(rng() % 3);
    // Just the first names of the pool are used in a round, so a small number gives many
    // duplicates; with 1, every name is empty. Areas are drawn from 0 to areas + 1, so both ends
    // fall outside the defined range.
    const std::size_t names = 1 + rng() % pool.size();
    std::vector<FileEntry> files;
    const std::size_t count = rng() % 40;
    for (std::size_t i = 0; i < count; ++i)
      files.push_back(file(pool[rng() % names], static_cast<std::uint16_t>(rng() % (areas + 2)),
                           "#" + std::to_string(i)));
    Board r;
    for (int a = 1; a <= areas; ++a) r.areas.push_back({"Area", "A\\"});
    r.files = files;
    r.write();
    ASSERT_EQ(run_arealist(r.t.path(), {"B"}).rc, 0);
    ASSERT_EQ(listed(r.list(), true), walk_order(files, areas)) << "round " << round;
  }
}

TEST(Arealist, HostFileFailures) {
  struct Case {
    const char* what;
    // Applied to a complete, valid board, so the failure seen comes from this one change.
    std::function<void(Board&)> damage;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no FILEAREA.DAT", [](Board& b) { std::filesystem::remove(b.t / "FILEAREA.DAT"); },
       "\a\n\nCannot open FILEAREA.DAT.\nRun from WC Home Node."},
      {"FILEAREA.DAT a directory",
       [](Board& b) {
         // The file must go before the directory is made, since the names differ in case and both
         // could exist side by side. A directory must give the same message as a missing file.
         std::filesystem::remove(b.t / "FILEAREA.DAT");
         b.t.mkdir("filearea.dat");
       },
       "\a\n\nCannot open FILEAREA.DAT.\nRun from WC Home Node."},
      {"no MAKEWILD.DAT", [](Board& b) { std::filesystem::remove(b.t / "MAKEWILD.DAT"); },
       "\a\n\nCannot open MAKEWILD.DAT.\nRun from WC Home Node."},
      {"no catalogue", [](Board& b) { std::filesystem::remove(b.t / "DATA/ALLFILES.DAT"); },
       "\n\nCannot locate DATA\\ALLFILES.DAT\n\n"},
      {"directory length 0x80",
       [](Board& b) {
         auto mw = hostwriter::makewild({.filedb_dir = "DATA\\"});
         mw[95] = 0x80;
         hostwriter::write_file(b.t / "MAKEWILD.DAT", mw);
       },
       hostdata::field_error_message(hostdata::FieldError::damaged, 95)},
      {"MAKEWILD.DAT ends inside the field",
       [](Board& b) {
         auto mw = hostwriter::makewild({.filedb_dir = "DATA\\"});
         // Leaves three bytes, 95 to 97, from the start of the field on, too few for the five
         // characters of the directory name.
         mw.resize(98);
         hostwriter::write_file(b.t / "MAKEWILD.DAT", mw);
       },
       hostdata::field_error_message(hostdata::FieldError::too_short, 95)},
  };
  for (const auto& c : cases) {
    Board b;
    b.filedb_dir = "DATA\\";
    b.areas = {{"One", "1\\"}};
    b.files = {file("A.ZIP", 1)};
    b.t.mkdir("DATA");
    b.write();
    std::filesystem::rename(b.t / "ALLFILES.DAT", b.t / "DATA/ALLFILES.DAT");
    // Marks the earlier list: a run that fails must leave this text untouched.
    hostwriter::write_text(b.t / "allfiles.bbs", "old list");
    c.damage(b);
    Outcome r = run_arealist(b.t.path(), {"B"});
    EXPECT_EQ(r.rc, 1) << c.what;
    EXPECT_EQ(r.out, "<CLS>" + c.message) << c.what;
    EXPECT_EQ(b.list(), "old list") << c.what;
  }
}

TEST(Arealist, MemoryExhausted) {
  struct Case {
    int areas, files;
    std::string message;
  };
  const std::vector<Case> cases = {
      {10000, 1, "\n\n Cannot allocate enough memory. Error 159"},
      // Enough files that their table (16 bytes each) passes the limit.
      {1, 40000, "\n\n Cannot allocate enough memory...error 203"},
  };
  for (const auto& c : cases) {
    Board b;
    for (int n = 0; n < c.areas; ++n) b.areas.push_back({"Area", "A\\"});
    for (int n = 0; n < c.files; ++n) b.files.push_back(file("F.ZIP", 1));
    b.write();
    hostwriter::write_text(b.t / "allfiles.bbs", "old list");
    // Armed after the board is built and disarmed before the checks, because the test's own tables
    // and the framework use the same allocator. The limit is 524288 bytes, and 40000 files at 16
    // bytes need 640000.
    g_alloc_limit = 512 * 1024;
    Outcome r = run_arealist(b.t.path(), {"B"});
    g_alloc_limit = 0;
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "<CLS>" + c.message);
    EXPECT_EQ(b.list(), "old list");
  }
}

// The existing upper-case list must be replaced under its own name and keep its mode 0640. A
// second list in lower case or a leftover temporary would add a fifth name to the directory.
TEST(Arealist, ReplacesTheListInAnyCase) {
  Board b;
  b.areas = {{"One", "1\\"}};
  b.files = {file("A.ZIP", 1)};
  b.write();
  hostwriter::write_text(b.t / "ALLFILES.BBS", "old list");
  chmod((b.t / "ALLFILES.BBS").c_str(), 0640);
  ASSERT_EQ(run_arealist(b.t.path(), {"B"}).rc, 0);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(b.t.path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ALLFILES.BBS", "ALLFILES.DAT", "FILEAREA.DAT", "MAKEWILD.DAT"}));
  EXPECT_NE(slurp(b.t / "ALLFILES.BBS").find("A.ZIP"), std::string::npos);
  EXPECT_EQ(std::filesystem::status(b.t / "ALLFILES.BBS").permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0640));
}

TEST(Arealist, ListThatIsALinkIsWrittenWhereItPoints) {
  Board b;
  b.areas = {{"One", "1\\"}};
  b.files = {file("A.ZIP", 1)};
  b.write();
  b.t.mkdir("dl");
  hostwriter::write_text(b.t / "dl/allfiles.bbs", "old list");
  // The target is relative, so it resolves from the directory that holds the link. Writing must go
  // through the link and not put a plain file in its place.
  std::filesystem::create_symlink("dl/allfiles.bbs", b.t / "ALLFILES.BBS");
  ASSERT_EQ(run_arealist(b.t.path(), {"B"}).rc, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(b.t / "ALLFILES.BBS"));
  EXPECT_NE(slurp(b.t / "dl/allfiles.bbs").find("A.ZIP"), std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(b.t / "dl"), {}), 1);
}

TEST(Arealist, ListThatCannotReplaceADirectory) {
  Board b;
  b.areas = {{"One", "1\\"}};
  b.files = {file("A.ZIP", 1)};
  b.write();
  // The entry inside keeps the directory from being empty, so a rename over it or a plain removal
  // would fail.
  b.t.mkdir("allfiles.bbs/keep");
  Outcome r = run_arealist(b.t.path(), {"B"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.out, "<CLS>\n1234567 bytes memory remaining.\n\n\nWriting list...\n"
                   "\a\n\nCannot write ALLFILES.BBS: Is a directory.\n");
  EXPECT_TRUE(exists(b.t / "allfiles.bbs/keep"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(b.t.path()), {}), 4);  // no temporary left
}

// --- the real program ---

using testsupport::build_path;
using testsupport::Proc;

// Runs `argv` in `dir` with `env` added, under a file size limit when `fsize` > 0.
Proc run_binary(const std::string& dir, const std::vector<std::string>& argv,
                const std::vector<std::string>& env = {}, unsigned long fsize = 0) {
  return testsupport::run_program(dir, argv, env, fsize);
}

TEST(ArealistProgram, FailedWriteLeavesTheOldList) {
  Board b;
  b.areas = {{"One", "1\\"}};
  // An entry with a one-character description takes 73 bytes, so 300 of them make 21900, well past
  // the limit of 8192 given to the run below.
  for (int i = 0; i < 300; ++i) b.files.push_back(file("F" + std::to_string(i) + ".ZIP", 1));
  b.write();
  hostwriter::write_text(b.t / "allfiles.bbs", "old list");
  Proc p = run_binary(b.t.path(), {build_path("arealist/arealist"), "B"}, {}, 8192);
  EXPECT_EQ(p.rc, 1);
  EXPECT_NE(p.out.find("\a\n\nCannot write ALLFILES.BBS: File too large.\n"), std::string::npos) << p.out;
  EXPECT_EQ(p.out.find("File List is in"), std::string::npos);
  EXPECT_EQ(b.list(), "old list");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(b.t.path()), {}), 4);  // no temporary left

  // Without the limit the same run replaces it.
  Proc ok = run_binary(b.t.path(), {build_path("arealist/arealist"), "B"});
  EXPECT_EQ(ok.rc, 0) << ok.out;
  EXPECT_GT(b.list().size(), 8192u);
}

TEST(ArealistProgram, SampleBoardOnDriveC) {
  TempDir t;
  const std::string board = t / "board";
  Proc gen = run_binary(t.path(), {build_path("tools/samplebbs"), board, "--seed", "7", "--areas", "5",
                                   "--files", "120"});
  ASSERT_EQ(gen.rc, 0) << gen.out;
  // The host files sit on disk in another letter case than their DOS names.
  std::filesystem::rename(board + "/DATA/ALLFILES.DAT", board + "/DATA/AllFiles.dat");
  // The catalogue is renamed first because its path still goes through the upper-case directory
  // name.
  std::filesystem::rename(board + "/DATA", board + "/data");
  std::filesystem::rename(board + "/MAKEWILD.DAT", board + "/MakeWild.Dat");

  Proc p = run_binary(board, {build_path("arealist/arealist"), "Sample/Board"}, {"DOSDRIVE_C=" + board});
  ASSERT_EQ(p.rc, 0) << p.out;
  EXPECT_NE(p.out.find(" bytes memory remaining.\n\n\nWriting list...\n\n\nFile List is in ALLFILES.BBS\n"),
            std::string::npos) << p.out;
  EXPECT_EQ(p.out.find('\x1b'), std::string::npos);  // redirected: no screen control

  // Every catalogued file of a defined area is listed once, in its area, sorted.
  platform::MapEnvironment env({{"DOSDRIVE_C", board}});
  platform::DosPaths paths(env, board);
  auto cat = platform::HostFile::open(*paths.resolve("C:\\DATA\\ALLFILES.DAT"));
  ASSERT_TRUE(cat);
  hostdata::CatalogueScan scan(*cat);
  hostdata::FileRecord rec;
  std::map<int, std::vector<std::string>> want;
  while (scan.next(rec)) want[rec.cFileArea].push_back(rec.szFileName);
  // Sorting by name alone is enough: files of equal name look the same here, so the special order
  // among duplicates does not show.
  for (auto& [a, v] : want) std::sort(v.begin(), v.end());
  const std::string list = slurp(board + "/allfiles.bbs");
  EXPECT_EQ(listed(list, false), want);
  EXPECT_NE(list.find("Sample Board     "), std::string::npos);
  EXPECT_EQ(list.find("\n\n"), std::string::npos);  // every line ends in CR LF
}

}  // namespace

namespace {

// The names a list would show, in order.
class NameFormat : public arealist::ListFormat {
 public:
  void area_begin(std::string& out, std::size_t n, const arealist::ConfArray&) const override {
    out += "[" + std::to_string(n) + "]";
  }
  // Appends to the text already in out. The description is included so that a record whose name
  // stayed the same still shows a rewrite, as with A.ZIP.
  void file(std::string& out, const arealist::ListedFile& f) const override {
    out.append(f.szFileName);
    out += "=";
    out.append(f.szDescrip);
    out += " ";
  }
  void area_end(std::string&, std::size_t) const override {}
};

}  // namespace

// Covers both ways to load. By default format() returns false once the catalogue file has changed
// since load(); with the held copy it returns true and still gives the old contents.
TEST(ArealistCatalogue, RewrittenWhileListedIsNoticedAndAHeldCopyIsNot) {
  Board b;
  b.areas = {{"One", "1\\"}, {"Two", "2\\"}};
  b.files = {file("B.ZIP", 1, "b"), file("A.ZIP", 1, "a"), file("C.ZIP", 2, "c")};
  b.write();
  platform::FakeSystem sys(b.t.path(), {}, 1);
  const NameFormat fmt;
  // Joins the text handed to the callback into one string and passes the result of format() out
  // through fresh.
  auto listing = [&](arealist::Catalogue& cat, bool& fresh) {
    std::string all;
    fresh = cat.format(fmt, [&all](std::string& text) {
      all += text;
      return true;
    });
    return all;
  };
  // The host rewrites the catalogue in place after it was loaded.
  const std::vector<FileEntry> rewritten = {file("X.ZIP", 1, "x"), file("A.ZIP", 1, "new a"),
                                            file("C.ZIP", 2, "new c")};
  bool fresh = false;
  {
    arealist::Catalogue cat;
    ASSERT_EQ(cat.load(sys.get()), 0);
    EXPECT_EQ(listing(cat, fresh), "[1]A.ZIP=a B.ZIP=b [2]C.ZIP=c ");
    EXPECT_TRUE(fresh);
    ASSERT_TRUE(hostwriter::write_file(b.t / "ALLFILES.DAT", hostwriter::allfiles(rewritten)));
    // The text is dropped on purpose: after a rewrite just the returned flag is checked, not what
    // was listed.
    listing(cat, fresh);
    EXPECT_FALSE(fresh);
  }
  {
    // Restores the original catalogue, which the block above left rewritten.
    b.write();
    arealist::Catalogue cat;
    ASSERT_EQ(cat.load(sys.get(), true), 0);
    ASSERT_TRUE(hostwriter::write_file(b.t / "ALLFILES.DAT", hostwriter::allfiles(rewritten)));
    EXPECT_EQ(listing(cat, fresh), "[1]A.ZIP=a B.ZIP=b [2]C.ZIP=c ");
    EXPECT_TRUE(fresh);
  }
  // Loading and listing through the catalogue print nothing to the console.
  EXPECT_EQ(sys.con.screen, "");
}

TEST(ArealistCatalogue, PiecesSegmentsAndThreadsMakeTheSameList) {
  // A list made in many small pieces on several threads, and in many
  // segments (each a pass over the catalogue), is the list made in one go.
  Board b;
  for (int a = 1; a <= 7; ++a) b.areas.push_back({"Area " + std::to_string(a), "A\\"});
  std::mt19937 rng(99);
  for (int i = 0; i < 3000; ++i) {
    // With 400 names for 3000 files many names repeat, and the numbered descriptions reveal any
    // change of order among them. Areas run from 0 to 8 while 7 are defined, so files of areas 0
    // and 8 must be dropped in each mode.
    FileEntry e = file("N" + std::to_string(rng() % 400) + ".ZIP", static_cast<std::uint16_t>(rng() % 9),
                       "file " + std::to_string(i));
    e.size = static_cast<std::int32_t>(rng());
    e.date = static_cast<std::uint16_t>(rng());
    e.downloads = static_cast<std::uint16_t>(rng());
    // Gives every eleventh record message text, so a pass over the catalogue also has to step over
    // continuation blocks.
    if (i % 11 == 0) e.msgbytes = 700;
    b.files.push_back(e);
  }
  b.write();
  ASSERT_EQ(run_arealist(b.t.path(), {"B"}).rc, 0);
  // The reference comes from a run with default sizes on the same board, so the comparison does
  // not depend on which random values were drawn.
  const std::string whole = b.list();
  for (const arealist::Catalogue::Sizes s : {arealist::Catalogue::Sizes{5, 4, 37}, arealist::Catalogue::Sizes{64, 3, 1000},
                                             arealist::Catalogue::Sizes{1, 1, 1}}) {
    SCOPED_TRACE(std::to_string(s.piece) + " " + std::to_string(s.threads) + " " + std::to_string(s.min_segment));
    // Without this, a run that wrote nothing would pass by leaving the previous list in place.
    std::filesystem::remove(b.t / "allfiles.bbs");
    const Outcome r = run_arealist(b.t.path(), {"B"}, s);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, kDone);
    EXPECT_EQ(b.list(), whole);
  }
}
