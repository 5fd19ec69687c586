// The viewer door in-process: an in-memory line, a fake clock, a fake
// console and fake archive tools.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "arcpeek/arcpeek.h"
#include "platform/fakes/fakecalllog.h"
#include "platform/fakes/fakedoor.h"
#include "platform/files/dosname.h"
#include "platform/files/nodelock.h"
#include "platform/line/line_signals.h"
#include "platform/run/tools.h"
#include "tests/support/hostfiles.h"
#include "tests/support/homes.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

using platform::FakeDoorLine;
using platform::ToolRun;
using testsupport::TempDir;

namespace {

constexpr const char* kMenu = ", [R]ead a file, [Q]uit: ";
constexpr const char* kAsk = "or [Enter] to quit: ";
constexpr const char* kPrompt = "\r\n[C]ontinue, [S]top, [N]onstop: ";
constexpr const char* kExpired = "\r\a\r\n\aYour time is expired, returning to board!";
constexpr const char* kWarning = "\r\n\n\a\aWARNING: EXITING IN 60 SECONDS!\r\n";
constexpr const char* kBinary = "\r\n\n\a\aSorry, file is binary/unreadable..";
constexpr const char* kNotPlain = "\r\n\aSorry, that is not a plain file name!\r\n";
constexpr const char* kPresent = "\r\n\aSorry, a file of that name is already here!\r\n";
constexpr const char* kProgram = "\r\n\aYou can NOT read an .EXE or .COM file!\r\n";
constexpr const char* kRule = "\r\n\a----------------------------------------------------------------------";

std::string lines(int n, const char* end = "\r\n", const char* tag = "L") {
  std::string s;
  for (int k = 1; k <= n; ++k) s += tag + std::to_string(k) + end;
  return s;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::size_t count(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

// A node directory with DOOR.SYS, the host's home on drive C: with
// MAKEWILD.DAT, an archive, and fake tools: FV and AV write `listing`, the
// extractors write the member asked for from `members` (name as stored).
struct Door {
  TempDir t;
  std::string node = t.mkdir("node");
  std::string cdrive = t.mkdir("c");
  platform::FakeDoor machine{node, {{"DOSDRIVE_C", cdrive}}};
  platform::FakeToolRunner tools;
  std::int64_t t0 = machine.clock.now();
  std::int32_t minsleft = 0;  // the door's, once it has run

  testsupport::ArcpeekNode host;
  std::vector<std::string>& doorsys = host.doorsys;
  std::vector<std::string> args{"C:\\DL\\demo.zip", "30"};
  std::string listing = "DEMO.ZIP listing\r\n";
  std::map<std::string, std::string> members{{"readme.txt", "Read me\r\n"}};
  hostwriter::MakewildFields& mw = host.makewild;
  bool write_doorsys = true;
  std::string seen_dir;  // the directory the last extraction ran in

  Door() {
    t.mkdir("c/DL");
    t.mkdir("c/WC");
    hostwriter::write_text(cdrive + "/DL/DEMO.ZIP", "PK");
    auto lister = [this](const ToolRun& r) {
      platform::write_run_output(r, listing);
      return 0;
    };
    tools.install("FV", lister);
    auto extractor = [this](const ToolRun& r) {
      seen_dir = r.dir;
      for (const auto& [name, text] : members)
        if (platform::same_name(name, r.argv.back())) hostwriter::write_text(r.dir + "/" + name, text);
      return 0;
    };
    tools.install("AV", [=](const ToolRun& r) { return r.argv.size() > 1 && r.argv[1] == "e" ? extractor(r) : lister(r); });
    for (const char* x : {"PKUNZIP", "PKXARC", "LHARC"}) tools.install(x, extractor);
  }

  // The caller's moves: at each `after` text, type `bytes`.
  void on(std::string after, std::string bytes) {
    machine.line.when_sent(std::move(after), [bytes](FakeDoorLine& l) { l.type(bytes); });
  }
  // Read one member, then quit.
  void read_then_quit(const std::string& name) {
    on(kMenu, "R");
    on(kAsk, name + "\r");
    on(kMenu, "Q");
  }

  int run() {
    if (write_doorsys) host.write_doorsys(node);
    host.write_makewild(cdrive + "/WC");
    arcpeek::Arcpeek door(machine.get(), tools);
    const int rc = door.run(args);
    minsleft = door.minsleft;
    return rc;
  }
  std::vector<std::string> left_in_node() const {
    std::vector<std::string> v;
    for (auto& e : std::filesystem::directory_iterator(node)) v.push_back(e.path().filename().string());
    return v;
  }
  const std::string& sent() const { return machine.line.sent; }
};

// --- start-up ---

TEST(ArcpeekStartup, FailuresBeforeThePortAndTheirExitCodes) {
  struct Case {
    const char* what;
    std::function<void(Door&)> set;
    int rc;
    const char* screen;
  } cases[] = {
      {"no FV, no arguments", [](Door& d) { d.tools = {}; d.args = {}; }, 0,
       "FV.COM or FV.EXE must be in your PATH!!\nPlease read ARCPEEK.DOC file.  Aborting..."},
      {"one argument", [](Door& d) { d.args = {"C:\\DL\\DEMO.ZIP"}; }, 0,
       "\nBad command -- VIEWCOMP.BAT must be: ARCPEEK %1 t\n'%1' must be entered exactly so;  't' is time "
       "(MINUTES) allowed\nExample: arcpeek %1 5 -- limits time to 5 minutes"},
      {"no DOOR.SYS", [](Door& d) { d.write_doorsys = false; }, 1, "\n\aERROR opening DOOR.SYS."},
      {"no MAKEWILD.DAT", [](Door& d) { d.doorsys.back() = "C:\\NOWHERE\\"; }, 1,
       "\a\n\nCannot open C:\\NOWHERE\\makewild.dat - Check MAKEWILD setup."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Door d;
    c.set(d);
    EXPECT_EQ(d.run(), c.rc);
    EXPECT_EQ(d.machine.screen.stdout_text, c.screen);
    EXPECT_FALSE(d.machine.line.opened);
    EXPECT_EQ(d.sent(), "");
  }
}

// The drop files of Linux hosts, found where those hosts leave them: the
// caller, the speed and the line from DOOR32.SYS; MAKEWILD.DAT only where
// it sets up a device's COM3 or COM4, so a home directory on a drive that
// does not exist (ENiGMA) or no home directory at all (WWIV) is no error.
TEST(ArcpeekStartup, TheHostsDropFiles) {
  struct Case {
    const char* what;
    std::function<void(Door&)> set;
    int rc;
    unsigned speed;
    std::int32_t minsleft;
    bool colour;  // "GR"
    const char* screen;
  } cases[] = {
      {"ENiGMA's DOOR32.SYS as the third argument, from its drop directory",
       [](Door& d) {
         hostwriter::write_text(d.t.mkdir("drop/node1") + "/door32.sys", testsupport::enigma_door32sys());
         d.args.push_back(d.t / "drop/node1/door32.sys");
       },
       0, 115200, 30, true, "Pat Mason is [V]iewing C:\\DL\\DEMO.ZIP"},
      {"WWIV's DOOR32.SYS in the node: seconds in line 9 cap nothing",
       [](Door& d) { hostwriter::write_text(d.node + "/DOOR32.SYS", testsupport::wwiv_door32sys()); }, 0, 38400,
       30, true, "Pat Mason is [V]iewing"},
      {"DOOR32.SYS with fewer minutes left than the argument",
       [](Door& d) { hostwriter::write_text(d.node + "/door32.sys", "2\n0\n2400\nB\n1\nAl Bo\na\n9\n4\n0\n2\n"); },
       0, 2400, 4, false, "Al Bo is [V]iewing"},
      {"WWIV's DOOR.SYS (no backslash) on a device line",
       [](Door& d) { hostwriter::write_text(d.node + "/door.sys", testsupport::wwiv_doorsys()); }, 0, 38400, 30, true,
       "Pat Mason is [V]iewing"},
      {"ENiGMA's DOOR.SYS on stdio: its X:\\GEN\\ is not needed",
       [](Door& d) {
         d.machine.env.set("DOSCOM1", "stdio");
         hostwriter::write_text(d.t.mkdir("drop/node2") + "/DOOR.SYS", testsupport::enigma_doorsys());
         d.args.push_back(d.t / "drop/node2/DOOR.SYS");
       },
       0, 57600, 30, true, "Pat Mason is [V]iewing"},
      {"ENiGMA's DOOR.SYS on a device line: MAKEWILD.DAT as the host's own file asks",
       [](Door& d) { hostwriter::write_text(d.node + "/DOOR.SYS", testsupport::enigma_doorsys()); }, 1, 0, 0, false,
       "\a\n\nCannot open X:\\GEN\\makewild.dat - Check MAKEWILD setup."},
      {"WCDROPFILE before the node's DOOR.SYS",
       [](Door& d) {
         d.write_doorsys = true;
         hostwriter::write_text(d.t.mkdir("e/1/temp") + "/DOOR32.SYS", testsupport::enigma_door32sys());
         d.machine.env.set("WCDROPFILE", d.t / "e/1/temp/DOOR32.SYS");
       },
       0, 115200, 30, true, "Pat Mason is [V]iewing"},
      {"a third argument that names no drop file",
       [](Door& d) {
         d.write_doorsys = true;
         d.args.push_back(d.node + "/notes.txt");
         hostwriter::write_text(d.node + "/notes.txt", "x");
       },
       0, 0, 0, false, "\nBad command -- VIEWCOMP.BAT must be: ARCPEEK %1 t"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Door d;
    d.write_doorsys = false;
    d.args = {"C:\\DL\\demo.zip", "30"};
    c.set(d);
    d.on(kMenu, "Q");
    EXPECT_EQ(d.run(), c.rc);
    EXPECT_NE(d.machine.screen.stdout_text.find(c.screen), std::string::npos) << d.machine.screen.stdout_text;
    for (const auto& l : d.machine.log.lines) EXPECT_NE(l.level, platform::CallLog::Level::warning) << l.text;  // no failure
    if (c.speed == 0) {
      EXPECT_FALSE(d.machine.line.opened);
      continue;
    }
    EXPECT_EQ(d.machine.line.port, 1u);
    EXPECT_EQ(d.machine.line.speed, c.speed);
    EXPECT_EQ(d.minsleft, c.minsleft);
    EXPECT_TRUE(d.machine.line.portchg_calls.empty());
    EXPECT_EQ(d.sent().find(arcpeek::kYellow) == 0, c.colour) << d.sent();
  }
}

// On a line that is no device a start-up failure reaches the caller, with
// CR LF line ends, and the call log; the exit codes stay.
TEST(ArcpeekStartup, FailuresOnAStreamLineReachTheCallerAndTheLog) {
  struct Case {
    const char* what;
    std::function<void(Door&)> set;
    int rc;
    std::string text, logged;
  } cases[] = {
      {"no FV, the line DOOR32.SYS's standard streams",
       [](Door& d) {
         d.tools = {};
         d.write_doorsys = false;
         hostwriter::write_text(d.node + "/DOOR32.SYS", testsupport::enigma_door32sys());
       },
       0, "FV.COM or FV.EXE must be in your PATH!!\nPlease read ARCPEEK.DOC file.  Aborting...",
       "start-up failed: \"FV.COM or FV.EXE must be in your PATH!! Please read ARCPEEK.DOC file. Aborting...\""},
      {"four arguments, COM1 a socket",
       [](Door& d) {
         d.machine.env.set("DOSCOM1", "socket:4");
         d.doorsys[0] = "COM1:";
         d.args = {"A.ZIP", "5", "x", "y"};
       },
       0,
       "\nBad command -- VIEWCOMP.BAT must be: ARCPEEK %1 t\n'%1' must be entered exactly so;  't' is time "
       "(MINUTES) allowed\nExample: arcpeek %1 5 -- limits time to 5 minutes",
       "start-up failed: \"Bad command -- VIEWCOMP.BAT must be: ARCPEEK %1 t '%1' must be entered exactly so; "
       "'t' is time (MINUTES) allowed Example: arcpeek %1 5 -- limits time to 5 minutes\""},
      {"no drop file, COM2 on stdio",
       [](Door& d) {
         d.write_doorsys = false;
         d.machine.env.set("DOSCOM2", "stdio");
       },
       1, "\n\aERROR opening DOOR.SYS.", "start-up failed: \"ERROR opening DOOR.SYS.\""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Door d;
    c.set(d);
    EXPECT_EQ(d.run(), c.rc);
    EXPECT_EQ(d.machine.screen.stdout_text, c.text);
    std::string crlf;
    for (char ch : c.text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(d.sent(), crlf);
    EXPECT_TRUE(d.machine.line.closed);
    EXPECT_EQ(d.machine.line.close_drop, 0);
    ASSERT_EQ(d.machine.log.lines.size(), 1u);
    EXPECT_EQ(d.machine.log.lines[0].text, c.logged);
  }
}

TEST(ArcpeekStartup, APortThatDoesNotOpenIsLoggedOnAStreamLine) {
  for (const char* doscom : {"", "stdio"}) {
    SCOPED_TRACE(doscom);
    Door d;
    if (*doscom) d.machine.env.set("DOSCOM2", doscom);
    d.machine.line.fail_open = true;
    EXPECT_EQ(d.run(), 0);
    EXPECT_NE(d.machine.screen.stdout_text.find("\r\nCannot open COM port, aborting."), std::string::npos);
    // The call's end line says why, on a device line too.
    ASSERT_EQ(d.machine.log.lines.size(), 2u);
    EXPECT_EQ(d.machine.log.lines[1].level, platform::CallLog::Level::warning);
    EXPECT_NE(d.machine.log.lines[1].text.find(" ended=error reason=\"Cannot open COM port, aborting. (COM2)\""),
              std::string::npos)
        << d.machine.log.lines[1].text;
  }
}

TEST(ArcpeekStartup, PortSetUp) {
  struct Case {
    const char* port;
    std::uint8_t irq;
    bool opened;
    std::vector<std::vector<unsigned>> portchg;
    const char* screen;
  } cases[] = {
      {"COM2:", 5, true, {}, ""},
      {"COM3:", 5, true, {{3, 0x3E8, 0x20, 0x0D}}, ""},
      {"COM4:", 0, true, {{4, 0x3E8, 0x01, 0x08}}, ""},
      {"COM3:", 7, false, {}, ""},
      {"COM5:", 2, false, {{5, 0x3E8, 0x04, 0x0A}}, "\nError configuring Port 5!"},
      {"COM0:", 2, false, {}, "\r\nCannot open COM port, aborting."},
      {"COMX:", 2, false, {}, "\r\nCannot open COM port, aborting."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.port);
    Door d;
    d.doorsys[0] = c.port;
    d.mw.irq = c.irq;
    d.on(kMenu, "Q");
    EXPECT_EQ(d.run(), 0);
    EXPECT_EQ(d.machine.line.opened, c.opened);
    EXPECT_EQ(d.machine.line.portchg_calls, c.portchg);
    if (*c.screen) {
      EXPECT_NE(d.machine.screen.stdout_text.find(c.screen), std::string::npos);
    }
    if (c.opened) {
      EXPECT_TRUE(d.machine.line.closed);
      EXPECT_EQ(d.machine.line.close_drop, 0);  // the modem keeps the call
    }
    EXPECT_EQ(d.machine.line.rxsize, c.opened ? 128u : 0u);
  }
}

TEST(ArcpeekStartup, DoorSysLines) {
  {  // CR LF lines, speeds, graphics, 7E line format, the first name
    struct Case {
      const char* baud;
      const char* dte;
      const char* mode;
      const char* name;
      unsigned speed, parity, bits;
      bool escapes;
      const char* first;
    } cases[] = {
        {"2400", "19200", "gr", "NEW CALLER ONE", 19200, 0, 3, true, "NEW CALLER"},
        {"1200", "1200", "7E", "SOLO", 1200, 0x18, 2, false, ""},
        {"300", "300", "NG", "A B", 300, 0, 3, false, "A"},
    };
    for (auto& c : cases) {
      SCOPED_TRACE(c.mode);
      Door d;
      d.doorsys[1] = c.baud;
      d.doorsys[4] = c.dte;
      d.doorsys[19] = c.mode;
      d.doorsys[9] = c.name;
      d.on(kMenu, "Q");
      d.run();
      EXPECT_EQ(d.machine.line.speed, c.speed);
      EXPECT_EQ(d.machine.line.parity, c.parity);
      EXPECT_EQ(d.machine.line.bits, c.bits);
      EXPECT_EQ(d.sent().find('\x1b') != std::string::npos, c.escapes);
      EXPECT_NE(d.sent().find(std::string("\r\n\n") + c.first + kMenu), std::string::npos);
    }
  }
  {  // a line longer than 39 characters takes two reads, which count as two lines
    Door d;
    d.doorsys[9] = std::string(45, 'N');
    d.doorsys[19] = "x";
    d.doorsys[18] = "GR";  // read as line 20 now
    d.on(kMenu, "Q");
    d.run();
    EXPECT_NE(d.sent().find('\x1b'), std::string::npos);
    EXPECT_NE(d.machine.screen.stdout_text.find(std::string(37, 'N') + " is [V]iewing"), std::string::npos);
  }
  {  // the home directory follows the first line with a backslash; at the end
     // of the file the last line read repeats
    Door d;
    d.doorsys.resize(21);
    d.doorsys[20] = "C:\\WC\\";
    d.on(kMenu, "Q");
    EXPECT_EQ(d.run(), 0);
    EXPECT_TRUE(d.machine.line.opened);
  }
  {  // a field ends at its first NUL byte: the name is NEW alone, with no
     // first name, and a backslash after a NUL does not count
    Door d;
    d.doorsys[9] = std::string("NEW\0CALLER ONE", 14);
    d.doorsys[20] = std::string("X\0\\", 3);
    d.doorsys.insert(d.doorsys.begin() + 21, "C:\\DL\\");
    d.on(kMenu, "Q");
    EXPECT_EQ(d.run(), 0);
    EXPECT_NE(d.sent().find(std::string("\r\n\n") + kMenu), std::string::npos);
    EXPECT_EQ(d.sent().find('\0'), std::string::npos);
    EXPECT_NE(d.machine.screen.stdout_text.find("\n\nNEW is [V]iewing"), std::string::npos);
  }
  {  // no backslash in lines 21 to 40: line 41 is the home directory
    Door d;
    d.doorsys.resize(20);
    for (int k = 21; k <= 40; ++k) d.doorsys.push_back("no slash");
    d.doorsys.push_back("C:\\WC\\");
    d.on(kMenu, "Q");
    EXPECT_EQ(d.run(), 0);
    EXPECT_TRUE(d.machine.line.opened);
  }
}

TEST(ArcpeekStartup, ArchiveTypeChoosesListerAndExtractor) {
  struct Case {
    const char* path;
    std::vector<std::string> lister;      // after the program
    std::vector<std::string> extractor;   // program and options
  } cases[] = {
      {"C:\\DL\\DEMO.ZIP", {"/b"}, {"/fake/PKUNZIP", "-o"}},
      {"c:\\dl\\demo.arc", {"/b"}, {"/fake/PKXARC", "-r"}},
      {"C:\\DL\\DEMO.LZH", {"/b"}, {"/fake/LHARC", "e"}},
      {"C:\\DL\\DEMO.ARJ", {}, {"/fake/AV", "e"}},
      {"C:\\DL\\DEMO.ARC.ZIP", {"/b"}, {"/fake/PKUNZIP", "-o"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    Door d;
    std::string p = c.path;
    hostwriter::write_text(d.cdrive + "/DL/" + p.substr(6), "x");
    d.args[0] = c.path;
    d.read_then_quit("README.TXT");
    d.run();
    ASSERT_EQ(d.tools.runs.size(), 2u);
    const auto& l = d.tools.runs[0];
    std::string arch = d.cdrive + "/DL/" + p.substr(6);
    EXPECT_EQ(l.argv[0], std::string(c.lister.empty() ? "/fake/AV" : "/fake/FV"));
    EXPECT_EQ(l.argv[1], arch);
    EXPECT_EQ(std::vector<std::string>(l.argv.begin() + 2, l.argv.end()), c.lister);
    const auto& x = d.tools.runs[1];
    std::vector<std::string> want = c.extractor;
    want.push_back(arch);
    want.push_back("README.TXT");
    EXPECT_EQ(x.argv, want);
    EXPECT_NE(d.sent().find("Read me"), std::string::npos);
  }
  {  // not an archive: refused after the port has been opened
    Door d;
    hostwriter::write_text(d.cdrive + "/DL/README.TXT", "x");
    d.args[0] = "C:\\DL\\README.TXT";
    EXPECT_EQ(d.run(), 0);
    EXPECT_EQ(d.sent(), "\r\n\aInvalid name!  Must be .ZIP, .ARC, .ARJ or .LZH. \r\n");
    EXPECT_TRUE(d.machine.line.closed);
    EXPECT_TRUE(d.tools.runs.empty());
  }
}

TEST(ArcpeekStartup, QuitRemovesTheListingFileByNameOnEveryEnd) {
  // A listing left in the node directory by an earlier call, in either
  // letter case, goes on every end through quit, also before the door has
  // run a lister of its own.
  struct Case {
    const char* what;
    std::function<void(Door&)> set;
  } cases[] = {
      {"IRQ above 6", [](Door& d) { d.doorsys[0] = "COM3:"; d.mw.irq = 7; }},
      {"port refused", [](Door& d) { d.doorsys[0] = "COM5:"; }},
      {"port cannot open", [](Door& d) { d.machine.line.fail_open = true; }},
      {"not an archive name", [](Door& d) { d.args[0] = "C:\\DL\\README.TXT"; }},
      {"quit at the menu", [](Door& d) { d.on(kMenu, "Q"); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Door d;
    c.set(d);
    hostwriter::write_text(d.node + "/arcpeek.dat", "an old listing\r\n");
    hostwriter::write_text(d.node + "/ARCPEEK.DAT", "another\r\n");
    EXPECT_EQ(d.run(), 0);
    EXPECT_EQ(d.left_in_node(), std::vector<std::string>{"DOOR.SYS"});
  }
}

// --- supervision ---

TEST(ArcpeekSupervision, WarningOnceThenExpiryAtTheMenu) {
  for (const char* minutes : {"1", "0", "-5", "65537"}) {  // 65537 is 1 in 16 bits
    SCOPED_TRACE(minutes);
    Door d;
    d.args[1] = minutes;
    std::int64_t warned = -1, expired = -1;
    d.machine.line.when_sent(kWarning, [&](FakeDoorLine&) { warned = d.machine.clock.now(); });
    d.machine.line.when_sent(kExpired, [&](FakeDoorLine&) { expired = d.machine.clock.now(); });
    EXPECT_EQ(d.run(), 0);
    if (std::string(minutes) == "-5") {  // over before the first check: no warning
      EXPECT_EQ(d.sent(), kExpired);
      EXPECT_EQ(d.machine.clock.now(), d.t0 + 1);  // quit's pause
      continue;
    }
    EXPECT_EQ(count(d.sent(), kWarning), 1u);
    bool one = std::string(minutes) == "1" || std::string(minutes) == "65537";
    if (one) {
      // warntime is the start second: the warning comes at the first check
      // in a later second, the end 60 seconds after the start
      EXPECT_GT(warned, d.t0);
      EXPECT_LE(warned, d.t0 + 2);
      EXPECT_EQ(expired, d.t0 + 61);
    } else {
      EXPECT_EQ(warned, d.t0);
      EXPECT_GT(expired, d.t0);
      EXPECT_LE(expired, d.t0 + 3);
      EXPECT_EQ(d.sent().find(kMenu), d.sent().rfind(kMenu));
    }
    EXPECT_NE(d.machine.screen.stdout_text.find("\r\n60 second warning sent...\n"), std::string::npos);
  }
}

TEST(ArcpeekSupervision, ExpiryAtAPagingPromptAndAfterANonstopFile) {
  {
    Door d;
    d.args[1] = "1";
    d.listing = lines(30);
    EXPECT_EQ(d.run(), 0);
    auto prompt = d.sent().find(kPrompt);
    ASSERT_NE(prompt, std::string::npos);
    EXPECT_EQ(d.sent().find(kExpired), d.sent().size() - std::string(kExpired).size());
    EXPECT_EQ(d.sent().find(kMenu), std::string::npos);
  }
  {  // in nonstop mode the time is looked at only after the whole file
    Door d;
    d.args[1] = "1";
    d.members = {{"LONG.TXT", lines(100)}};
    d.on(kMenu, "R");
    d.on(kAsk, "LONG.TXT\r");
    d.machine.line.at(59, [](FakeDoorLine& l) { l.type("N"); });  // the 2 s pause after N crosses the end
    EXPECT_EQ(d.run(), 0);
    auto last = d.sent().find("L100\r\n");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(count(d.sent(), kPrompt), 1u);
    EXPECT_GT(d.sent().find(kExpired), last);
  }
}

TEST(ArcpeekSupervision, ChatStopsTheClock) {
  {  // a 5-minute chat before the warning moves the warning and the end
    Door d;
    d.args[1] = "6";
    std::int64_t warned = -1, expired = -1;
    d.machine.line.at(10, [](FakeDoorLine& l) { l.fkey(platform::kScanF1); });
    d.machine.line.when_sent("Sysop wishes to chat", [](FakeDoorLine& l) { l.type("hi\r"); });
    d.machine.line.at(15, [](FakeDoorLine& l) {
      l.key('o');
      l.key('k');
      l.key('\r');
      l.key(0);
      l.key(72);  // an arrow key: its scan code goes out as a character
    });
    d.machine.line.at(310, [](FakeDoorLine& l) { l.fkey(platform::kScanF3); });
    d.machine.line.when_sent(kWarning, [&](FakeDoorLine& l) {
      warned = d.machine.clock.now();
      l.type("R");  // name entry: a fresh idle limit, so the end comes first
    });
    d.machine.line.when_sent(kExpired, [&](FakeDoorLine&) { expired = d.machine.clock.now(); });
    EXPECT_EQ(d.run(), 0);
    EXPECT_EQ(warned, d.t0 + 601);
    EXPECT_EQ(expired, d.t0 + 661);
    const std::string& s = d.sent();
    EXPECT_NE(s.find("\r\n\aATTENTION:  Sysop wishes to chat..\r\n"), std::string::npos);
    EXPECT_NE(s.find("hi\r\n"), std::string::npos);
    EXPECT_NE(s.find("ok\r\nH"), std::string::npos);
    EXPECT_NE(s.find("\n\rThank you, you may continue\r\n" + std::string(kRule)), std::string::npos);
    EXPECT_EQ(count(s, "DEMO.ZIP listing"), 2u);  // shown again after the chat
    EXPECT_NE(d.machine.screen.stdout_text.find("\r\nF3 to end CHAT\r\nhi\r\nok\r\nH\n\nChat complete\r\n"),
              std::string::npos);
  }
  {  // a chat after the warning moves the end; no second warning
    Door d;
    d.args[1] = "2";
    std::int64_t expired = -1;
    d.machine.line.at(70, [](FakeDoorLine& l) { l.fkey(platform::kScanF1); });
    d.machine.line.at(170, [](FakeDoorLine& l) { l.fkey(platform::kScanF3); });
    d.machine.line.when_sent(kExpired, [&](FakeDoorLine&) { expired = d.machine.clock.now(); });
    d.run();
    EXPECT_EQ(count(d.sent(), kWarning), 1u);
    EXPECT_EQ(expired, d.t0 + 221);
  }
  {  // carrier lost in a chat: the door ends at once, silently
    Door d;
    d.machine.line.at(10, [](FakeDoorLine& l) { l.fkey(platform::kScanF1); });
    d.machine.line.at(20, [](FakeDoorLine& l) { l.drop_carrier(); });
    EXPECT_EQ(d.run(), 0);
    EXPECT_EQ(d.machine.screen.stdout_text.find("User dropped carrier"), std::string::npos);
    EXPECT_EQ(d.machine.screen.stdout_text.find("Chat complete"), std::string::npos);
    EXPECT_EQ(d.machine.line.close_drop, 0);
  }
}

TEST(ArcpeekSupervision, ChatShowsOnlyTextLocallyInTheRowsAboveTheTitle) {
  // The caller's DEL works as a backspace; what the caller sends reaches the
  // local screen only as text (an OSC 52 clipboard write, a clear-screen
  // command become '?'; an 8-bit byte is a letter of the code page), while the echo to the caller is as
  // it came. The chat scrolls above the title block, and the status screen
  // is painted afresh when it ends.
  Door d;
  const std::string typed = "ab\x7f" "c\x1b]52;c;SGVsbG8=\x07\x1b[2J\xe9\t!\r";
  d.machine.line.at(10, [](FakeDoorLine& l) { l.fkey(platform::kScanF1); });
  d.machine.line.when_sent("Sysop wishes to chat..\r\n", [&](FakeDoorLine& l) { l.type(typed); });
  d.machine.line.at(15, [](FakeDoorLine& l) {
    l.key('x');
    l.key(platform::kKeyEsc);  // the sysop's own keys: the same on both sides
  });
  d.machine.line.at(20, [](FakeDoorLine& l) { l.fkey(platform::kScanF3); });
  d.on("Thank you, you may continue", "");
  d.on(kMenu, "Q");
  EXPECT_EQ(d.run(), 0);
  EXPECT_NE(d.sent().find("Sysop wishes to chat..\r\nab\bc\x1b]52;c;SGVsbG8=\x07\x1b[2J\xe9\t!\r\nx\x1b\n\rThank you"),
            std::string::npos);
  const std::string& s = d.machine.screen.screen;
  const std::string chat = "<SR 1-19><19,1>\r\nF3 to end CHAT\r\nab\bc?]52;c;SGVsbG8=??[2J\xe9\t!\r\nx?\n\nChat complete\r\n";
  const auto at = s.find(chat);
  ASSERT_NE(at, std::string::npos) << s;
  EXPECT_EQ(s.substr(at + chat.size(), 19), "<SR 0-0><CLS><20,1>");
  EXPECT_EQ(s.find("\x1b"), std::string::npos);
}

TEST(ArcpeekMenu, AnEightBitMemberNameIsShownLocallyAsText) {
  Door d;  // an 8-bit byte is a letter of the code page
  d.members = {{"\xe9T.TXT", "text\r\n"}};
  d.read_then_quit("\xe9t.txt");
  EXPECT_EQ(d.run(), 0);
  EXPECT_NE(d.sent().find("\xe9T.TXT\r\r\ntext\r\n"), std::string::npos);  // the caller's own bytes
  EXPECT_NE(d.machine.screen.stdout_text.find("Extracting \xe9T.TXT"), std::string::npos);
  EXPECT_NE(d.machine.screen.stdout_text.find("Transmitting \xe9T.TXT"), std::string::npos);
}

TEST(ArcpeekSupervision, SysopKeysAndCarrier) {
  {  // F3 and other keys outside a chat do nothing; ESC sends the caller back
    Door d;
    d.machine.line.at(5, [](FakeDoorLine& l) {
      l.fkey(platform::kScanF3);
      l.key('x');
    });
    d.machine.line.at(8, [](FakeDoorLine& l) { l.key(platform::kKeyEsc); });
    EXPECT_EQ(d.run(), 0);
    EXPECT_TRUE(ends_with(d.sent(), "\r\n\a\aSorry, we must ask you to return to the board!"));
    EXPECT_EQ(d.sent().find("chat"), std::string::npos);
  }
  {  // carrier lost while a member is on screen: it is removed, nothing is left
    Door d;
    d.members = {{"LONG.TXT", lines(30)}};
    d.on(kMenu, "R");
    d.on(kAsk, "LONG.TXT\r");
    d.machine.line.when_sent(kPrompt, [](FakeDoorLine& l) { l.drop_carrier(); });
    EXPECT_EQ(d.run(), 0);
    EXPECT_NE(d.machine.screen.stdout_text.find("User dropped carrier\n"), std::string::npos);
    EXPECT_EQ(d.left_in_node(), std::vector<std::string>{"DOOR.SYS"});
    EXPECT_EQ(d.machine.line.rflushes > 0 && d.machine.line.tflushes > 0, true);
  }
}

TEST(ArcpeekSupervision, IdleLimits) {
  struct Case {
    const char* where;
    const char* at;  // the prompt the caller then ignores
    std::function<void(Door&)> script;
    int nap_pause;
  } cases[] = {
      {"file menu", kMenu,
       [](Door& d) {  // other keys do not extend the limit
         for (int s : {60, 120, 200, 290}) d.machine.line.at(s, [](FakeDoorLine& l) { l.type("x"); });
       },
       1},
      {"name entry", kAsk, [](Door& d) { d.on(kMenu, "R"); }, 0},
      {"paging prompt", kPrompt, [](Door& d) { d.listing = lines(25); }, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.where);
    Door d;
    c.script(d);
    std::int64_t shown = -1;
    d.machine.line.when_sent(c.at, [&](FakeDoorLine&) { shown = d.machine.clock.now(); });
    EXPECT_EQ(d.run(), 0);
    // quit pauses a second, after the first check past the limit
    EXPECT_EQ(d.machine.clock.now(), shown + c.nap_pause + 300 + 1 + 1);
    EXPECT_TRUE(d.machine.line.closed);
  }
}

// --- transmission ---

TEST(ArcpeekSending, PagingAtTheTwentyFirstCarriageReturn) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t prompts;
  } cases[] = {
      {"20 lines", lines(20), 0},
      {"21 lines", lines(21), 1},
      {"42 lines", lines(42), 2},
      {"LF-only lines", lines(50, "\n"), 0},
      {"form feeds", std::string(30, '\f'), 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Door d;
    d.listing = c.text;
    for (std::size_t k = 0; k < c.prompts; ++k) d.on(kPrompt, "C");
    d.on(kMenu, "Q");
    d.run();
    EXPECT_EQ(count(d.sent(), kPrompt), c.prompts);
  }
  Door d;
  d.listing = lines(21) + "A\fB";
  d.on(kPrompt, "c");
  d.on(kMenu, "Q");
  d.run();
  EXPECT_NE(d.sent().find("L21" + std::string(kPrompt) + std::string(33, '\b') + "\r\nA\nB"),
            std::string::npos);
}

TEST(ArcpeekSending, BinaryBytes) {
  for (int b = 1; b <= 6; ++b) {
    SCOPED_TRACE(b);
    Door d;
    d.members = {{"BIN.DAT", std::string("text") + static_cast<char>(b) + "more"}};
    d.read_then_quit("BIN.DAT");
    d.run();
    EXPECT_NE(d.sent().find(std::string("text") + kBinary), std::string::npos);
    EXPECT_EQ(d.sent().find("more"), std::string::npos);
    EXPECT_EQ(count(d.sent(), "DEMO.ZIP listing"), 2u);
    EXPECT_EQ(d.left_in_node(), std::vector<std::string>{"DOOR.SYS"});
  }
  {  // every other byte goes out unchanged
    Door d;
    std::string odd = {'\0', '\a', '\b', '\t', '\x0b', '\x1b', '\x7f', '\x80', '\xff', 'z'};
    d.members = {{"ODD.TXT", odd}};
    d.read_then_quit("ODD.TXT");
    d.run();
    EXPECT_NE(d.sent().find(odd), std::string::npos);
  }
  {  // a binary listing is removed; the menu still comes every time
    Door d;
    d.listing = "\x02listing";
    d.read_then_quit("README.TXT");
    EXPECT_EQ(d.run(), 0);
    EXPECT_EQ(count(d.sent(), kBinary), 1u);
    EXPECT_EQ(count(d.sent(), "\r\n\aSorry, cannot find ARCPEEK.DAT"), 2u);
    EXPECT_NE(d.sent().find("Read me"), std::string::npos);
  }
}

TEST(ArcpeekSending, StopNonstopContinueAndTheSpacebar) {
  {  // S at the listing: the menu without it, until a member has been read
    Door d;
    d.listing = lines(30, "\r\n", "LST");
    d.on(kPrompt, "S");
    d.on(kMenu, "R");
    d.on(kAsk, "README.TXT\r");
    d.on(kPrompt, "C");
    d.on(kMenu, "Q");
    d.run();
    const std::string& s = d.sent();
    auto first_menu = s.find(kMenu);
    EXPECT_EQ(s.find("LST22"), s.rfind("LST22"));  // the second showing is complete
    EXPECT_LT(s.find(kPrompt + std::string(33, '\b') + kRule), first_menu);
    EXPECT_GT(s.find("LST30"), s.find("Read me"));
  }
  {  // S in a member: removed, the listing again
    Door d;
    d.members = {{"LONG.TXT", lines(30, "\r\n", "M")}};
    d.on(kMenu, "R");
    d.on(kAsk, "LONG.TXT\r");
    d.on(kPrompt, "s");
    d.on(kMenu, "Q");
    d.run();
    EXPECT_EQ(d.sent().find("M22"), std::string::npos);
    EXPECT_EQ(count(d.sent(), "DEMO.ZIP listing"), 2u);
    EXPECT_EQ(d.left_in_node(), std::vector<std::string>{"DOOR.SYS"});
  }
  {  // N, then the spacebar halts the member; in paged mode it does nothing
    Door d;
    d.members = {{"LONG.TXT", lines(200, "\r\n", "M")}};
    d.on(kMenu, "R");
    d.on(kAsk, "LONG.TXT\r");
    d.on("M5\r\n", " ");  // paged: ignored
    d.on(kPrompt, "N");
    d.on("M40\r\n", " ");
    d.on(kMenu, "Q");
    d.run();
    const std::string& s = d.sent();
    EXPECT_NE(s.find(kPrompt + std::string(34, '\b') + "\r\nPress spacebar to halt" + std::string(25, '\b')),
              std::string::npos);
    EXPECT_NE(s.find("M40\r\n"), std::string::npos);
    EXPECT_EQ(s.find("M42\r\n"), std::string::npos);
    EXPECT_EQ(count(s, "DEMO.ZIP listing"), 2u);
    EXPECT_GE(d.machine.line.tflushes, 1);
  }
  {  // the spacebar halts a nonstop listing: shown again from its top
    Door d;
    d.listing = lines(60, "\r\n", "LST");
    d.on(kPrompt, "N");
    d.on("LST30\r\n", " ");
    d.on(kPrompt, "S");
    d.on(kMenu, "Q");
    d.run();
    EXPECT_EQ(count(d.sent(), "LST1\r\n"), 2u);
    EXPECT_EQ(d.sent().find("LST60"), std::string::npos);
  }
}

// --- the file menu and name entry ---

TEST(ArcpeekMenu, KeysAndNameEntry) {
  struct Case {
    const char* typed;
    const char* asked;  // "" when nothing is extracted
    bool ends;          // the entry ends the door
    const char* echo;
  } cases[] = {
      {"READMX\bE.TXT\r", "README.TXT", false, "READMX\bE.TXT\r"},
      {"readmx\x7f" "e.txt\r", "README.TXT", false, "READMX\bE.TXT\r"},
      {"ABC\b\r", "ABC", false, "ABC\b\r"},
      {"\b\bAB\r", "AB", false, "AB\r"},
      {"\r", "", true, "\r"},
      {"A\r", "", true, "A\r"},
      {"ABCDEFGHIJKLMNOP\r", "", false, "ABCDEFGHIJKLM\r"},  // 13 kept, then refused
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Door d;
    d.on(kMenu, "x");  // echoed and ignored
    d.on("X", "r");
    d.on(kAsk, c.typed);
    if (!c.ends) d.on(kMenu, "q");
    EXPECT_EQ(d.run(), 0);
    EXPECT_NE(d.sent().find(std::string(kMenu) + "XR\r\nEnter name of ASCII file to read \r\n" + kAsk + c.echo),
              std::string::npos);
    if (*c.asked) {
      ASSERT_EQ(d.tools.runs.size(), 2u);
      EXPECT_EQ(d.tools.runs[1].argv.back(), c.asked);
    } else {
      EXPECT_EQ(d.tools.runs.size(), 1u);
    }
    EXPECT_EQ(d.sent().find("...returning to board.."), c.ends ? std::string::npos : d.sent().size() - 23);
  }
}

TEST(ArcpeekMenu, QuitAndFarewell) {
  for (const char* key : {"Q", "q", "\r"}) {
    Door d;
    d.on(kMenu, key);
    EXPECT_EQ(d.run(), 0);
    EXPECT_EQ(d.sent().substr(d.sent().find(kMenu) + std::string(kMenu).size()),
              std::string(key[0] == 'q' ? "Q" : key) + "\r\nARCPEEK\r\n...returning to board..");
    EXPECT_EQ(d.left_in_node(), std::vector<std::string>{"DOOR.SYS"});
  }
}

TEST(ArcpeekMenu, Refusals) {
  struct Case {
    const char* name;
    const char* says;
  } cases[] = {
      {"SETUP.EXE", kProgram}, {"GAME.COM", kProgram},  {"..\\USERS.DAT", kNotPlain},
      {"C:X.TXT", kNotPlain},  {"A|B", kNotPlain},       {"A B", kNotPlain},
      {"A>B", kNotPlain},      {"*.TXT", kNotPlain},     {"NINECHARS.TXT", kNotPlain},
      {"A.TEXT", kNotPlain},   {"X/Y", kNotPlain},       {"DOOR.SYS", kPresent},
      {"door.sys", kPresent},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Door d;
    d.doorsys[19] = "GR";
    d.on(kMenu, "R");
    d.on(kAsk, std::string(c.name) + "\r");
    d.on(kMenu, "Q");
    d.run();
    EXPECT_NE(d.sent().find(std::string("\x1b[0;1;31m\x1b[5m") + c.says + "\x1b[0;1;32m"), std::string::npos);
    EXPECT_EQ(d.tools.runs.size(), 1u);  // the lister only
    EXPECT_EQ(count(d.sent(), "DEMO.ZIP listing"), 2u);
  }
}

TEST(ArcpeekMenu, MissingMemberAndUnsafeResults) {
  struct Case {
    const char* what;
    std::function<void(const ToolRun&)> tool;
    int rc = 0;
  } cases[] = {
      {"not in the archive", [](const ToolRun&) {}},
      {"a link in its place",
       [](const ToolRun& r) { symlink("/etc/passwd", (r.dir + "/readme.txt").c_str()); }},
      {"a directory in its place", [](const ToolRun& r) { mkdir((r.dir + "/README.TXT").c_str(), 0755); }},
      {"written by a tool that then failed",
       [](const ToolRun& r) { hostwriter::write_text(r.dir + "/README.TXT", "root:x:0:0\n"); }, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Door d;
    auto tool = c.tool;
    const int rc = c.rc;
    d.tools.install("PKUNZIP", [tool, rc](const ToolRun& r) {
      tool(r);
      return rc;
    });
    d.read_then_quit("readme.txt");
    d.run();
    EXPECT_NE(d.sent().find("\r\n\aSorry, cannot find README.TXT" + std::string(kRule)), std::string::npos);
    EXPECT_EQ(d.sent().find("root:"), std::string::npos);
    EXPECT_EQ(d.left_in_node(), std::vector<std::string>{"DOOR.SYS"});
  }
}

// The member's directory renamed and a link to another put in its place
// while the tool runs (as another local user could, were the door's
// directory open to it): the door still reads the tool's own directory.
TEST(ArcpeekMenu, AMemberDirectorySwappedForALinkIsNotFollowed) {
  Door d;
  d.tools.install("PKUNZIP", [](const ToolRun& r) {
    hostwriter::write_text(r.dir + "/README.TXT", "the member\r\n");
    const std::string elsewhere = r.dir + "-elsewhere";
    EXPECT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    hostwriter::write_text(elsewhere + "/README.TXT", "root:x:0:0\r\n");
    EXPECT_EQ(rename(r.dir.c_str(), (r.dir + "-moved").c_str()), 0);
    EXPECT_EQ(symlink(elsewhere.c_str(), r.dir.c_str()), 0);
    return 0;
  });
  d.read_then_quit("README.TXT");
  d.run();
  EXPECT_NE(d.sent().find("the member"), std::string::npos) << d.sent();
  EXPECT_EQ(d.sent().find("root:"), std::string::npos);
  EXPECT_EQ(d.left_in_node(), std::vector<std::string>{"DOOR.SYS"});
}

TEST(ArcpeekMenu, ExtractionRunsInAPrivateDirectoryWithASizeLimit) {
  Door d;
  d.machine.env.set("ARCPEEK_MAXBYTES", "4096");
  std::vector<std::string> during;
  d.tools.install("PKUNZIP", [&](const ToolRun& r) {
    hostwriter::write_text(r.dir + "/README.TXT", "inside\r\n");
    for (auto& e : std::filesystem::directory_iterator(d.node)) during.push_back(e.path().filename().string());
    return 0;
  });
  d.read_then_quit("README.TXT");
  d.run();
  ASSERT_EQ(d.tools.runs.size(), 2u);
  const ToolRun& l = d.tools.runs[0];
  const ToolRun& x = d.tools.runs[1];
  EXPECT_EQ(x.max_file_bytes, 4096u);
  EXPECT_EQ(x.out, "");
  // Every tool works in a directory of its own, held open by the door,
  // inside the door's one private directory: the lister in one, each
  // extraction in a fresh one.
  const std::string priv = x.dir.substr(0, x.dir.rfind('/'));
  EXPECT_EQ(priv.rfind(d.node + "/.arcpeek-", 0), 0u);
  EXPECT_EQ(l.dir.rfind(priv + "/list-", 0), 0u);
  EXPECT_EQ(x.dir.rfind(priv + "/member-", 0), 0u);
  for (const ToolRun* r : {&l, &x}) {
    EXPECT_GE(r->dir_fd, 0);
    EXPECT_EQ(r->confine.write_dir, r->dir);
  }
  EXPECT_EQ(l.max_file_bytes, 4096u);
  EXPECT_NE(d.sent().find("inside"), std::string::npos);
  std::sort(during.begin(), during.end());
  ASSERT_EQ(during.size(), 4u);  // the listing, DOOR.SYS, the private directory and the node's lock
  EXPECT_EQ(during[0], priv.substr(d.node.size() + 1));
  EXPECT_EQ(d.left_in_node(), std::vector<std::string>{"DOOR.SYS"});
}

TEST(ArcpeekMenu, EveryToolRunsConfinedToItsDirectoryAndTheArchive) {
  for (bool arj : {false, true}) {
    SCOPED_TRACE(arj ? "ARJ" : "ZIP");
    Door d;
    if (arj) {
      hostwriter::write_text(d.cdrive + "/DL/DEMO.ARJ", "x");
      hostwriter::write_text(d.cdrive + "/DL/demo.a01", "x");  // a later volume
      hostwriter::write_text(d.cdrive + "/DL/OTHER.A01", "x");
      d.args[0] = "C:\\DL\\DEMO.ARJ";
    }
    d.read_then_quit("README.TXT");
    d.run();
    ASSERT_EQ(d.tools.runs.size(), 2u);
    const std::string archive = d.cdrive + (arj ? "/DL/DEMO.ARJ" : "/DL/DEMO.ZIP");
    for (const ToolRun& r : d.tools.runs) {
      const platform::Confinement& c = r.confine;
      EXPECT_TRUE(c.on);
      EXPECT_EQ(c.write_dir, r.dir);
      std::vector<std::string> reads = {archive};
      if (arj) reads.push_back(d.cdrive + "/DL/demo.a01");
      EXPECT_EQ(c.read_paths, reads);
      EXPECT_EQ(c.list_dirs, std::vector<std::string>{d.cdrive + "/DL"});
      EXPECT_GT(c.cpu_seconds, 0u);
      EXPECT_GT(r.check_ms, 0);
      EXPECT_TRUE(r.abandon);
    }
    // The stand-ins run decoders of their own.
    EXPECT_TRUE(d.tools.runs[0].confine.may_spawn);
    EXPECT_TRUE(d.tools.runs[1].confine.may_spawn);
  }
}

TEST(ArcpeekMenu, AMissingLayerOfTheToolsConfinementIsSaidOnce) {
  Door d;
  d.tools.gaps = "no Landlock";
  d.read_then_quit("README.TXT");
  d.run();
  EXPECT_EQ(count(d.machine.screen.screen, "Tool sandbox: no Landlock"), 1u);
  Door whole;
  whole.read_then_quit("README.TXT");
  whole.run();
  EXPECT_EQ(whole.machine.screen.screen.find("Tool sandbox"), std::string::npos);
}

// While a tool runs the door watches the call: the sysop's ESC, a lost
// carrier or the caller's time running out stop the tool (its wait asks
// abandon) and end the door, with nothing left behind.
TEST(ArcpeekMenu, TheCallIsWatchedWhileAToolRuns) {
  struct Case {
    const char* what;
    std::function<void(FakeDoorLine&, Door&)> event;
    const char* says;  // what the caller is told ("" nothing)
  } cases[] = {
      {"ESC", [](FakeDoorLine& l, Door&) { l.key(27); }, "\r\n\a\aSorry, we must ask you to return to the board!"},
      {"carrier lost", [](FakeDoorLine& l, Door&) { l.drop_carrier(); }, ""},
      {"time up", [](FakeDoorLine&, Door& d) { d.machine.clock.advance(31 * 60); }, kExpired},
  };
  for (const Case& c : cases) {
    for (const char* tool : {"FV", "PKUNZIP"}) {
      SCOPED_TRACE(std::string(c.what) + " in " + tool);
      Door d;
      bool asked = false, abandoned = false;
      auto event = c.event;
      d.tools.install(tool, [&, event](const ToolRun& r) {
        asked = !r.abandon();  // nothing yet
        event(d.machine.line, d);
        abandoned = r.abandon();
        return 0;
      });
      d.read_then_quit("README.TXT");
      EXPECT_EQ(d.run(), 0);
      EXPECT_TRUE(asked);
      EXPECT_TRUE(abandoned);
      if (*c.says) {
        EXPECT_NE(d.sent().find(c.says), std::string::npos);
      }
      EXPECT_EQ(d.left_in_node(), std::vector<std::string>{"DOOR.SYS"});
    }
  }
  // F1 during a tool does not stop it: the chat comes once it is done.
  Door d;
  d.tools.install("PKUNZIP", [&](const ToolRun& r) {
    d.machine.line.fkey(59);
    EXPECT_FALSE(r.abandon());
    d.machine.line.fkey(61);
    return 0;
  });
  d.read_then_quit("README.TXT");
  d.run();
  EXPECT_NE(d.sent().find("\r\n\aATTENTION:  Sysop wishes to chat..\r\n"), std::string::npos);
}

// A device or pipe that an extractor leaves in the member's place is never
// opened: not even an open that returns at once.
TEST(ArcpeekMenu, ADeviceOrPipeInTheMembersPlaceIsNotOpened) {
  Door d;
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  d.tools.install("PKUNZIP", [&](const ToolRun& r) {
    std::string fifo = r.dir + "/README.TXT";
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_GE(inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
    return 0;
  });
  d.read_then_quit("README.TXT");
  d.run();
  EXPECT_NE(d.sent().find("\r\n\aSorry, cannot find README.TXT"), std::string::npos);
  char buf[4096];
  ssize_t n = read(watch, buf, sizeof buf);
  bool opened = false;
  for (ssize_t k = 0; n > 0 && k < n;) {
    auto* ev = reinterpret_cast<inotify_event*>(buf + k);
    if (ev->mask & IN_OPEN) opened = true;
    k += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
  }
  EXPECT_FALSE(opened);
  close(watch);
}

TEST(ArcpeekMenu, AMemberThatReachesTheSizeLimit) {
  for (int size : {9, 10}) {
    Door d;
    d.machine.env.set("ARCPEEK_MAXBYTES", "10");
    d.members = {{"BIG.TXT", std::string(static_cast<std::size_t>(size), 'b')}};
    d.read_then_quit("BIG.TXT");
    d.run();
    bool refused = d.sent().find("\r\n\aSorry, BIG.TXT is too large to read here!\r\n" + std::string(kRule)) !=
                   std::string::npos;
    EXPECT_EQ(refused, size == 10);
    EXPECT_EQ(d.sent().find(std::string(9, 'b')) != std::string::npos, size == 9);
    EXPECT_EQ(d.left_in_node(), std::vector<std::string>{"DOOR.SYS"});
  }
}

TEST(ArcpeekMenu, ColoursOnlyForAGraphicsCaller) {
  for (const char* mode : {"GR", "NG"}) {
    SCOPED_TRACE(mode);
    Door d;
    d.doorsys[19] = mode;
    d.args[1] = "1";
    d.read_then_quit("README.TXT");
    d.run();
    const std::string& s = d.sent();
    if (std::string(mode) == "NG") {
      EXPECT_EQ(s.find('\x1b'), std::string::npos);
      continue;
    }
    EXPECT_NE(s.find("\x1b[0;1;33m" + std::string(kRule) + "DEMO.ZIP listing"), std::string::npos);
    EXPECT_NE(s.find("\x1b[0;1;32m\r\n\nJOHN Q" + std::string(kMenu)), std::string::npos);
    EXPECT_NE(s.find("\x1b[0;1;36mRead me\r\n\x1b[0;1;32m"), std::string::npos);
    EXPECT_NE(s.find("\x1b[0;1;31m\x1b[5m" + std::string(kWarning) + "\x1b[0;1;33m"), std::string::npos);
  }
}

TEST(ArcpeekFlow, TenThousandMembersInOneCall) {
  Door d;
  d.args[1] = "32767";
  d.listing = "x\r\n";
  int left = 10000;
  std::function<void(FakeDoorLine&)> next = [&](FakeDoorLine& l) {
    l.type(left-- > 0 ? "R" : "Q");
    if (left >= 0) {
      l.when_sent(kAsk, [](FakeDoorLine& m) { m.type("README.TXT\r"); });
      l.when_sent(kMenu, next);
    }
  };
  d.machine.line.when_sent(kMenu, next);
  EXPECT_EQ(d.run(), 0);
  EXPECT_EQ(count(d.sent(), "Read me\r\n"), 10000u);
  EXPECT_EQ(d.left_in_node(), std::vector<std::string>{"DOOR.SYS"});
}

TEST(ArcpeekFlow, ALineThatTakesNothing) {
  {  // clear-to-send stays off: after the idle limit the door gives up
    Door d;
    d.machine.line.cts = false;
    EXPECT_EQ(d.run(), 0);
    EXPECT_EQ(d.sent(), "\r\n\a" + std::string(70, '-'));
    EXPECT_GE(d.machine.clock.now(), d.t0 + 300);
    EXPECT_LT(d.machine.clock.now(), d.t0 + 310);
  }
  {  // a byte of the file is queued only once the line has sent all before it
    Door d;
    d.machine.line.hold_output = true;  // nothing ever leaves the queue
    std::string queued;
    d.machine.line.at(290, [&](FakeDoorLine& l) { queued = l.txq; });
    EXPECT_EQ(d.run(), 0);
    EXPECT_EQ(queued, "\r\n\a" + std::string(70, '-'));
  }
}

}  // namespace

// --- the call log ---

// The two lines of a whole call: who, where, on which line, what was read,
// how it ended and how long it took; nothing a caller sent appears raw.
TEST(ArcpeekLog, TheStartAndEndOfEveryCall) {
  struct Case {
    const char* what;
    std::function<void(Door&)> set;
    std::string end;  // what the end line holds after "archive=...", up to the seconds
    int secs = 0;     // at least
  } cases[] = {
      {"a member read, then Q", [](Door& d) { d.read_then_quit("README.TXT"); },
       " members=1 read=README.TXT bytes=9 ended=quit secs="},
      {"Enter at the menu", [](Door& d) { d.on(kMenu, "\r"); }, " members=0 bytes=0 ended=quit secs="},
      {"silent at the menu", [](Door&) {}, " members=0 bytes=0 ended=idle secs=", 300},
      {"time up", [](Door& d) { d.args[1] = "1"; }, " members=0 bytes=0 ended=time secs=", 60},
      {"carrier lost",
       [](Door& d) { d.machine.line.when_sent(kMenu, [](FakeDoorLine& l) { l.drop_carrier(); }); },
       " members=0 bytes=0 ended=carrier secs="},
      {"the sysop's ESC", [](Door& d) { d.machine.line.when_sent(kMenu, [](FakeDoorLine& l) { l.key(27); }); },
       " members=0 bytes=0 ended=sysop secs="},
      {"SIGTERM",
       [](Door& d) {
         d.machine.line.when_sent(kMenu, [](FakeDoorLine& l) {
           platform::linesignals::install();
           raise(SIGTERM);  // the kit reports it as a lost carrier
           l.drop_carrier();
         });
       },
       " members=0 bytes=0 ended=signal signal=SIGTERM secs="},
      {"not an archive's name", [](Door& d) { d.args[0] = "C:\\DL\\README.TXT"; },
       " members=0 bytes=0 ended=error reason=\"Invalid name! Must be .ZIP, .ARC, .ARJ or .LZH.\" secs="},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Door d;
    d.doorsys[9] = "JOHN \x1b[2J Q\rCALLER";  // a name with a terminal's command in it
    c.set(d);
    d.run();
    platform::linesignals::reset_for_test();
    ASSERT_EQ(d.machine.log.lines.size(), 2u);
    const std::string who = " node=" + d.node + " line=COM2:/dev/ttyS1 caller=\"JOHN \\x1B[2J Q\\x0DCALLER\" archive=" +
                            platform::log_value(platform::dos_upper(d.args[0]));
    EXPECT_EQ(d.machine.log.lines[0].text, "call start" + who + " minutes=" + d.args[1]);
    EXPECT_EQ(d.machine.log.lines[0].level, platform::CallLog::Level::info);
    const std::string& end = d.machine.log.lines[1].text;
    const std::string head = "call end" + who + c.end;
    ASSERT_EQ(end.rfind(head, 0), 0u) << end;
    const int secs = std::stoi(end.substr(head.size()));
    EXPECT_GE(secs, c.secs);
    EXPECT_LE(secs, c.secs + 10);
  }
}

// A second ARCPEEK in a node directory another call holds is refused
// before it touches anything there; it tells its caller on a line of its
// own, and only the local screen and the log on the other call's device.
TEST(ArcpeekNode, ASecondCallIsRefusedAndLeavesTheFirstCallsFilesAlone) {
  struct Case {
    const char* what;
    const char* doscom2;     // "": the default device
    const char* first_line;  // the holder's line
    bool own_line;
  } cases[] = {
      {"stdio", "stdio", "COM2:stdio", true},
      {"another pty", "", "COM2:/dev/pts/9", true},
      {"the first call's device", "", "COM2:/dev/ttyS1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool own_line = c.own_line;
    Door d;
    if (*c.doscom2) d.machine.env.set("DOSCOM2", c.doscom2);
    platform::NodeLock first;
    ASSERT_EQ(first.take(d.node + "/.arcpeek.lock", c.first_line), platform::NodeLock::State::taken);
    hostwriter::write_text(d.node + "/arcpeek.dat", "the first call's listing\r\n");
    d.t.mkdir("node/.arcpeek-AbC123/member-XyZ789");
    hostwriter::write_text(d.node + "/.arcpeek-AbC123/member-XyZ789/README.TXT", "theirs");
    EXPECT_EQ(d.run(), 0);
    EXPECT_TRUE(d.tools.runs.empty());
    EXPECT_EQ(testsupport::slurp(d.node + "/arcpeek.dat"), "the first call's listing\r\n");
    EXPECT_EQ(testsupport::slurp(d.node + "/.arcpeek-AbC123/member-XyZ789/README.TXT"), "theirs");
    EXPECT_NE(d.machine.screen.stdout_text.find("ARCPEEK is already running in this node directory (process " +
                                        std::to_string(getpid()) + ")."),
              std::string::npos)
        << d.machine.screen.stdout_text;
    EXPECT_EQ(d.machine.line.opened, own_line);
    EXPECT_EQ(d.sent(), own_line ? "\r\n\aSorry, ARCPEEK is in use on this node!  Please try again later.\r\n" : "");
    ASSERT_EQ(d.machine.log.lines.size(), 2u);
    EXPECT_EQ(d.machine.log.lines[1].level, platform::CallLog::Level::notice);
    EXPECT_NE(d.machine.log.lines[1].text.find(" ended=busy holder=" + std::to_string(getpid()) + " "), std::string::npos)
        << d.machine.log.lines[1].text;
  }
}

// What a call that died left (its private directory, its listing) is gone
// before the next call's first tool runs; a sysop's own directory named
// like the listing stays.
TEST(ArcpeekNode, ADeadCallsFilesAreRemovedAtTheNextStart) {
  Door d;
  d.t.mkdir("node/.arcpeek-AbC123/member-XyZ789");
  hostwriter::write_text(d.node + "/.arcpeek-AbC123/member-XyZ789/BIG.TXT", std::string(4096, 'x'));
  hostwriter::write_text(d.node + "/ARCPEEK.DAT", "a dead call's listing");
  hostwriter::write_text(d.node + "/.arcpeek.lock", "99999\n");  // its holder is gone
  std::vector<std::string> at_first_tool;
  d.tools.install("FV", [&](const ToolRun& r) {
    at_first_tool = d.left_in_node();
    platform::write_run_output(r, d.listing);
    return 0;
  });
  d.on(kMenu, "Q");
  EXPECT_EQ(d.run(), 0);
  std::sort(at_first_tool.begin(), at_first_tool.end());
  ASSERT_EQ(at_first_tool.size(), 3u) << testing::PrintToString(at_first_tool);
  EXPECT_NE(at_first_tool[0], ".arcpeek-AbC123");  // this call's private directory only
  EXPECT_EQ(at_first_tool[1], ".arcpeek.lock");
  EXPECT_EQ(at_first_tool[2], "DOOR.SYS");
  EXPECT_NE(d.sent().find("DEMO.ZIP listing"), std::string::npos);
  EXPECT_EQ(d.left_in_node(), std::vector<std::string>{"DOOR.SYS"});
}
