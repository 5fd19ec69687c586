// DOOR32.SYS as the hosts write it, and where a door finds its drop file.
#include "hostdata/door32sys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "hostdata/doorsys.h"
#include "hostdata/dropfile.h"
#include "tests/support/hostfiles.h"
#include "tests/support/tempdir.h"

using hostdata::Door32Sys;
using hostdata::DropKind;
using hostdata::read_door32sys;

namespace {

// The reader tests parse these two texts, and the search test writes them to disk as drop files.
const std::string kEnigma = testsupport::enigma_door32sys();
const std::string kWwiv = testsupport::wwiv_door32sys();

// The copies here are the hosts' files byte for byte (checked against the
// captures beside the checkout, when they are there).
TEST(HostDropFiles, TheCopiesAreTheCapturedFiles) {
  const std::string dir = std::string(WC_SOURCE_DIR) + "/../shared/hosts/";
  // One capture stands for the whole set: without it GTEST_SKIP returns from the test here, and
  // none of the comparisons below run.
  if (!testsupport::exists(dir + "wwiv-door.sys")) GTEST_SKIP() << "no captures at " << dir;
  EXPECT_EQ(testsupport::slurp(dir + "enigma-DOOR.SYS"), testsupport::enigma_doorsys());
  EXPECT_EQ(testsupport::slurp(dir + "enigma-door32.sys"), kEnigma);
  EXPECT_EQ(testsupport::slurp(dir + "wwiv-door.sys"), testsupport::wwiv_doorsys());
  EXPECT_EQ(testsupport::slurp(dir + "wwiv-door32.sys"), kWwiv);
}

// DOOR.SYS of both hosts: the fields the doors take, and whether a host on
// Linux wrote it: WWIV's has Linux paths and no backslash, so its line 41
// ("7") is no directory; ENiGMA's names DOS drives.
TEST(HostDropFiles, DoorSysOfBothHosts) {
  const hostdata::DoorSys e = hostdata::read_doorsys(testsupport::enigma_doorsys());
  EXPECT_EQ(e.szPort, "COM1:");
  EXPECT_EQ(e.szBaud, "57600");
  EXPECT_EQ(e.szDtebaud, "57600");
  EXPECT_EQ(e.username, "Pat Mason");
  EXPECT_EQ(e.szColor, "GR");
  EXPECT_FALSE(e.linux_host);
  EXPECT_EQ(e.szCatpath, "X:\\GEN\\");
  const hostdata::DoorSys w = hostdata::read_doorsys(testsupport::wwiv_doorsys());
  EXPECT_EQ(w.szPort, "COM1\n");  // kept untrimmed, as line 1 always is: port 1 all the same
  EXPECT_EQ(w.szBaud, "38400");
  EXPECT_EQ(w.username, "Pat Mason");
  EXPECT_EQ(w.szColor, "GR");
  EXPECT_TRUE(w.linux_host);
}

// These two replace the real descriptor check, so a case's result does not depend on which
// descriptors happen to be open in the test process.
bool every_fd_a_socket(int) { return true; }
bool no_fd_a_socket(int) { return false; }

TEST(Door32Sys, TheHostsFilesAndTheirLines) {
  struct Case {
    const char* what;
    std::string raw;
    bool (*is_socket)(int);
    std::string line, name, graphics;
    unsigned speed, node;
    long timeleft;
  };
  // The third and fourth cases show that a socket line needs both a handle above 0 and a yes from
  // is_socket. Fields that a short file never reaches keep their defaults: node 0, no graphics,
  // and -1 for the time left, which keeps it apart from a real 0 minutes. The ^Z text is written
  // as two literals because "\x1a9" would be read as one long hex escape; the 9 after ^Z must not
  // turn node 2 into 29.
  const std::vector<Case> cases = {
      {"ENiGMA, CR LF, handle -1", kEnigma, every_fd_a_socket, "stdio", "Pat Mason", "GR", 115200, 1, 546},
      {"WWIV, LF, local with a live socket 4", kWwiv, every_fd_a_socket, "socket:4", "Pat Mason", "GR", 38400,
       1, 15180},
      {"a descriptor that is no socket here", kWwiv, no_fd_a_socket, "stdio", "Pat Mason", "GR", 38400, 1, 15180},
      {"handle 0, ASCII, node 3", "2\r\n0\r\n9600\r\nB\r\n7\r\nAl\r\nal\r\n10\r\n30\r\n0\r\n3\r\n",
       every_fd_a_socket, "stdio", "Al", "NG", 9600, 3, 30},
      {"RIP counts as graphics; ^Z ends the file", "1\n5\n2400\nB\n1\nJo Ng\nj\n1\n9\n3\n2\n\x1a" "9\n",
       every_fd_a_socket, "socket:5", "Jo Ng", "GR", 2400, 2, 9},
      {"cut short after the name", "2\r\n7\r\n19200\r\nB\r\n1\r\nShort File", every_fd_a_socket, "socket:7",
       "Short File", "NG", 19200, 0, -1},
      {"empty", "", every_fd_a_socket, "stdio", "", "NG", 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Door32Sys d = read_door32sys(c.raw);
    // Parsing takes no is_socket; the descriptor is checked only when the line is chosen, so one
    // parsed file can give "socket:4" or "stdio".
    EXPECT_EQ(hostdata::door32_line(d, c.is_socket), c.line);
    EXPECT_EQ(d.username, c.name);
    EXPECT_EQ(d.graphics(), c.graphics);
    EXPECT_EQ(d.speed, c.speed);
    EXPECT_EQ(d.node, c.node);
    EXPECT_EQ(d.timeleft, c.timeleft);
  }
  const Door32Sys w = read_door32sys(kWwiv);
  // Type 0 does not rule out a socket: the same file gives "socket:4" above when descriptor 4 is
  // one.
  EXPECT_EQ(w.comm_type, 0);
  EXPECT_EQ(w.alias, "PAT MASON");
  EXPECT_EQ(w.bbsname, "WWIV 5.9.0");
}

TEST(Door32Sys, AskedOnlyAboutADescriptorAboveZero) {
  // Static, because a lambda that captures nothing can still reach it, and only such a lambda
  // converts to a plain function pointer.
  static std::vector<int> asked;
  // The unary + forces that conversion, so record has the pointer type bool (*)(int).
  auto record = +[](int fd) {
    asked.push_back(fd);
    return true;
  };
  // The last two handles are no number and a number too big for an int. Neither may come out as a
  // positive descriptor, or it would be recorded here.
  for (const char* handle : {"-1", "0", "x", "99999999999999999999"})
    hostdata::door32_line(read_door32sys(std::string("2\n") + handle + "\n"), record);
  EXPECT_TRUE(asked.empty());
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the search looks at it.
void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(DropFile, WhereTheDoorFindsIt) {
  testsupport::TempDir t;
  const std::string node = t.mkdir("node"), drop = t.mkdir("drop/node1"), both = t.mkdir("both"),
                    only32 = t.mkdir("only32"), none = t.mkdir("none");
  // The odd letter case is deliberate: the expected paths below carry this spelling, which shows
  // that the search returns the name as it is on disk and not as it was asked for.
  write(drop + "/Door.Sys", "COM1:\n");
  write(drop + "/door32.sys", kEnigma);
  write(drop + "/notes.txt", "x");
  // A directory with a drop file's name, which the search has to pass over.
  t.mkdir("drop/dir/DOOR.SYS");
  write(both + "/DOOR.SYS", "COM1:\n");
  write(both + "/DOOR32.SYS", kWwiv);
  write(only32 + "/DOOR32.SYS", kWwiv);
  struct Case {
    const char* what;
    std::string cwd, wcdropfile;
    // The program's last argument, or nullopt when there is none.
    std::optional<std::string> last;
    DropKind kind;
    std::string path;
    bool by_argument;
  };
  // The order shown is WCDROPFILE, then the argument, then the working directory, where DOOR.SYS
  // comes before DOOR32.SYS. A WCDROPFILE that names nothing stops the search: the kind still
  // follows from its name, but the path is empty, although "both" holds two usable files. An
  // unusable argument does fall back to the working directory. by_argument reports that the
  // argument named a drop file, so it is true even where WCDROPFILE supplied the path.
  const std::vector<Case> cases = {
      {"WCDROPFILE anywhere", none, drop + "/door32.sys", std::nullopt, DropKind::door32sys,
       drop + "/door32.sys", false},
      {"WCDROPFILE in another letter case", none, drop + "/DOOR.SYS", std::nullopt, DropKind::doorsys,
       drop + "/Door.Sys", false},
      {"WCDROPFILE naming nothing", both, drop + "/gone/DOOR32.SYS", std::nullopt, DropKind::door32sys, "",
       false},
      {"WCDROPFILE before an argument", none, drop + "/door32.sys", drop + "/door.sys", DropKind::door32sys,
       drop + "/door32.sys", true},
      {"an argument from another directory", both, "", drop + "/DOOR32.SYS", DropKind::door32sys,
       drop + "/door32.sys", true},
      {"an argument relative to the working directory", node, "", "../drop/node1/door.sys", DropKind::doorsys,
       node + "/../drop/node1/Door.Sys", true},
      {"an argument naming another file", both, "", drop + "/notes.txt", DropKind::doorsys,
       both + "/DOOR.SYS", false},
      {"an argument naming a directory", only32, "", drop + "/dir/DOOR.SYS", DropKind::door32sys,
       only32 + "/DOOR32.SYS", false},
      {"an argument naming a missing DOOR.SYS", none, "", drop + "/x/DOOR.SYS", DropKind::none, "", false},
      {"the working directory: DOOR.SYS first", both, "", std::nullopt, DropKind::doorsys, both + "/DOOR.SYS",
       false},
      {"the working directory: DOOR32.SYS", only32, "", std::nullopt, DropKind::door32sys,
       only32 + "/DOOR32.SYS", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::MapEnvironment env;
    // An empty string in the table means that the variable is not set at all.
    if (!c.wcdropfile.empty()) env.set("WCDROPFILE", c.wcdropfile);
    // The working directory is passed in, so the test process never changes its own, and a
    // relative argument is resolved against c.cwd.
    platform::DosPaths paths(env, c.cwd);
    const hostdata::DropFile d = hostdata::locate_dropfile(env, paths, c.last);
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.path, c.path);
    EXPECT_EQ(d.by_argument, c.by_argument);
  }
}

}  // namespace
