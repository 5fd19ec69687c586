// ARCPEEK end to end: the real door on a pseudo-terminal COM port, the
// stand-ins and the system's archive tools on PATH, real archives, a caller
// and a sysop played by the door harness, under faketime.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/arcpeek/archives.h"
#include "tests/support/caller.h"
#include "tests/support/homes.h"
#include "tests/support/node.h"
#include "tests/support/procs.h"
#include "tests/support/tempdir.h"
#include "tests/support/vtscreen.h"
#include "tools/hostwriter.h"

namespace {

using testsupport::DoorCall;

const std::string kMenu = ", [R]ead a file, [Q]uit: ";
const std::string kAsk = "or [Enter] to quit: ";
const std::string kPrompt = "[C]ontinue, [S]top, [N]onstop: ";

// A node directory with DOOR.SYS and MAKEWILD.DAT; archives in C:\DL\.
struct Node {
  testsupport::TempDir t;
  std::string node = t.mkdir("node");
  std::string dl = t.mkdir("dl");
  std::string src = t.mkdir("src");
  std::map<std::string, std::string> env;

  Node() {
    testsupport::ArcpeekNode::on_com1("2400", "19200").write(node, node);  // MAKEWILD.DAT beside DOOR.SYS
    env = {{"DOSDRIVE_C", t.path()}};
    // The door inherits PATH from here: the stand-ins first.
    testsupport::arctools_first_on_path();
  }
  void archive(const std::string& name, const arctest::Members& m) {
    ASSERT_TRUE(arctest::make_archive(src, dl + "/" + name, m));
  }
  DoorCall::Options options(const std::string& name, const std::string& minutes = "30") const {
    DoorCall::Options o;
    o.program = testsupport::build_path("arcpeek/arcpeek");
    o.args = {"C:\\DL\\" + name, minutes};
    o.cwd = node;
    o.env = env;
    o.com = 1;
    o.speedup = 10;
    return o;
  }
  // What is in the node directory besides the board's two files.
  std::vector<std::string> leftovers() const { return testsupport::leftovers(node); }
};

// At the menu, read `name`; true when `shows` came.
bool read(DoorCall& d, const std::string& name, const std::string& shows) {
  if (!d.expect(kMenu, 20)) return false;
  d.send("R");
  if (!d.expect(kAsk, 10)) return false;
  d.send(name + "\r");
  return d.expect(shows, 20);
}

void quit_and_check(DoorCall& d, const Node& n) {
  ASSERT_TRUE(d.expect(kMenu, 20)) << d.caller_saw();
  d.send("Q");
  ASSERT_TRUE(d.wait_exit(20));
  EXPECT_EQ(d.exit_code(), 0);
  EXPECT_EQ(n.leftovers(), std::vector<std::string>{});
}

TEST(ArcpeekCall, ReadsAMemberOfEachKind) {
  const std::string text = "Welcome to the demo.\r\nSecond line.\r\n";
  struct Case {
    const char* archive;
    const char* stored;  // the member's name as the archive holds it
  } cases[] = {
      {"DEMO.ZIP", "ReadMe.txt"},
      {"DEMO.ARJ", "readme.txt"},
      {"DEMO.ARC", "README.TXT"},
      {"DEMO.LZH", "DOCS\\README.TXT"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.archive);
    Node n;
    n.archive(c.archive, {{c.stored, text}, {"Other.Doc", "x\r\n"}});
    DoorCall d(n.options(c.archive));
    ASSERT_TRUE(d.expect("Other.Doc", 20)) << d.caller_saw();  // the listing
    ASSERT_TRUE(read(d, "readme.txt", "README.TXT\r\r\n" + text)) << d.caller_saw();
    quit_and_check(d, n);
  }
}

TEST(ArcpeekCall, MissingAndBinaryMembers) {
  Node n;
  n.archive("DEMO.ZIP", {{"BIN.DAT", std::string("MZ\x01\x02", 4)}, {"A.TXT", "a\r\n"}});
  DoorCall d(n.options("DEMO.ZIP"));
  ASSERT_TRUE(read(d, "NOPE.TXT", "\r\n\aSorry, cannot find NOPE.TXT")) << d.caller_saw();
  ASSERT_TRUE(read(d, "BIN.DAT", "MZ\r\n\n\a\aSorry, file is binary/unreadable..")) << d.caller_saw();
  quit_and_check(d, n);
}

TEST(ArcpeekCall, HostileArchive) {
  Node n;
  std::string secret = n.t / "secret.txt";
  hostwriter::write_text(secret, "secret\r\n");
  std::string z = n.dl + "/EVIL.ZIP";
  ASSERT_TRUE(arctest::make_archive(n.src, z, {{"XX/EVIL.TXT", "evil\r\n"}, {"YABS/ABS.TXT", "abs\r\n"},
                                               {"BIG.TXT", std::string(5000, 'b')}}));
  ASSERT_EQ(symlink(secret.c_str(), (n.src + "/LINK.TXT").c_str()), 0);
  ASSERT_EQ(arctest::sh("cd " + arctest::q(n.src) + " && zip -q --symlinks " + arctest::q(z) + " LINK.TXT"), 0);
  ASSERT_TRUE(arctest::patch(z, "XX/EVIL", "../EVIL"));
  ASSERT_TRUE(arctest::patch(z, "YABS/", "/ABS/"));
  n.env["ARCPEEK_MAXBYTES"] = "1000";
  DoorCall d(n.options("EVIL.ZIP"));
  ASSERT_TRUE(read(d, "EVIL.TXT", "evil\r\n")) << d.caller_saw();
  ASSERT_TRUE(read(d, "ABS.TXT", "abs\r\n")) << d.caller_saw();
  ASSERT_TRUE(read(d, "LINK.TXT", "Sorry, cannot find LINK.TXT")) << d.caller_saw();
  ASSERT_TRUE(read(d, "BIG.TXT", "\r\n\aSorry, BIG.TXT is too large to read here!\r\n")) << d.caller_saw();
  ASSERT_TRUE(read(d, "..", "\r\n\aSorry, that is not a plain file name!\r\n")) << d.caller_saw();
  quit_and_check(d, n);
  EXPECT_EQ(d.caller_saw().find("secret"), std::string::npos);
  {  // the real ARJ is stopped at the limit, its part of a member left behind
    n.archive("BIG.ARJ", {{"BIG.TXT", std::string(5000, 'b')}});
    DoorCall a(n.options("BIG.ARJ"));
    ASSERT_TRUE(read(a, "big.txt", "\r\n\aSorry, BIG.TXT is too large to read here!\r\n")) << a.caller_saw();
    quit_and_check(a, n);
  }
  EXPECT_FALSE(testsupport::exists(n.t / "EVIL.TXT"));
  EXPECT_FALSE(testsupport::exists(n.dl + "/EVIL.TXT"));
}

// A member that fails its CRC is refused, never shown in part; a member of
// a two-volume ARJ archive comes whole while its second volume is beside
// the first, and is refused when it is not.
TEST(ArcpeekCall, DamagedAndTwoVolumeMembers) {
  Node n;
  {
    std::string z = n.dl + "/BAD.ZIP";
    hostwriter::write_text(z, arctest::zip_stored({{"GOOD.TXT", "good\r\n"}, {"BAD.TXT", "TAIL-OF-THE-MEMBER\r\n"}}));
    ASSERT_TRUE(arctest::patch(z, "TAIL-OF-THE", "TAIL-OF-ONE"));
    DoorCall d(n.options("BAD.ZIP"));
    ASSERT_TRUE(read(d, "bad.txt", "\r\n\aSorry, BAD.TXT is damaged and cannot be shown!\r\n")) << d.caller_saw();
    ASSERT_TRUE(read(d, "GOOD.TXT", "good\r\n")) << d.caller_saw();
    quit_and_check(d, n);
    EXPECT_EQ(d.caller_saw().find("TAIL-OF"), std::string::npos);
  }
  std::string big;
  for (int k = 0; k < 900; ++k) big += "line " + std::to_string(k * 7919 % 100003) + " of the member\r\n";
  hostwriter::write_text(n.src + "/BIG.TXT", big);
  ASSERT_EQ(arctest::sh("cd " + arctest::q(n.src) + " && arj a -m0 -v12k -y " + arctest::q(n.dl + "/V.ARJ") +
                        " BIG.TXT >/dev/null"),
            0);
  ASSERT_TRUE(testsupport::exists(n.dl + "/V.A01"));
  {
    DoorCall d(n.options("V.ARJ"));
    ASSERT_TRUE(d.expect("    23296 Stored    23296", 20)) << d.caller_saw();  // one entry, all its bytes
    ASSERT_TRUE(read(d, "BIG.TXT", kPrompt)) << d.caller_saw();
    d.send("N");
    std::string last = big.substr(big.rfind("line ", big.size() - 3));
    ASSERT_TRUE(d.expect(last, 60)) << d.caller_saw();
    quit_and_check(d, n);
  }
  for (const char* v : {"/V.A01", "/V.A02"}) unlink((n.dl + v).c_str());
  {
    DoorCall d(n.options("V.ARJ"));
    ASSERT_TRUE(read(d, "BIG.TXT", "\r\n\aSorry, BIG.TXT is damaged and cannot be shown!\r\n")) << d.caller_saw();
    quit_and_check(d, n);
  }
}

TEST(ArcpeekCall, SysopChatEscAndTheIdleLimit) {
  Node n;
  n.archive("DEMO.ZIP", {{"A.TXT", "a\r\n"}});
  {
    DoorCall d(n.options("DEMO.ZIP"));
    ASSERT_TRUE(d.expect(kMenu, 20)) << d.caller_saw();
    d.f1();
    ASSERT_TRUE(d.expect("\r\n\aATTENTION:  Sysop wishes to chat..\r\n", 10)) << d.caller_saw();
    ASSERT_TRUE(d.expect_screen("F3 to end CHAT", 10)) << d.screen_saw();
    d.send("hi\r");
    ASSERT_TRUE(d.expect("hi\r\n", 10));
    ASSERT_TRUE(d.expect_screen("hi", 10)) << d.screen_saw();
    d.press("ok\r");
    ASSERT_TRUE(d.expect("ok\r\n", 10)) << d.caller_saw();
    d.f3();
    ASSERT_TRUE(d.expect("\n\rThank you, you may continue\r\n", 10)) << d.caller_saw();
    ASSERT_TRUE(d.expect("A.TXT", 10));  // the listing again
    ASSERT_TRUE(d.expect(kMenu, 10));
    d.esc();
    ASSERT_TRUE(d.expect("\r\n\a\aSorry, we must ask you to return to the board!", 10)) << d.caller_saw();
    ASSERT_TRUE(d.wait_exit(10));
    EXPECT_EQ(d.exit_code(), 0);
    EXPECT_EQ(n.leftovers(), std::vector<std::string>{});
  }
  {  // 300 seconds at the menu, sped up
    auto o = n.options("DEMO.ZIP");
    o.speedup = 60;
    DoorCall d(o);
    ASSERT_TRUE(d.expect(kMenu, 20));
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(d.wait_exit(30));
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(d.exit_code(), 0);
    EXPECT_EQ(n.leftovers(), std::vector<std::string>{});
  }
  {  // one minute allowed: the warning, then the end
    auto o = n.options("DEMO.ZIP", "1");
    o.speedup = 60;
    DoorCall d(o);
    ASSERT_TRUE(d.expect("WARNING: EXITING IN 60 SECONDS!", 20)) << d.caller_saw();
    ASSERT_TRUE(d.expect("Your time is expired, returning to board!", 20)) << d.caller_saw();
    ASSERT_TRUE(d.wait_exit(20));
    EXPECT_EQ(d.exit_code(), 0);
  }
}

// The title block of the local status screen, rows 20 to 24.
void expect_title_block(const testsupport::VtScreen& vt) {
  EXPECT_EQ(vt.row(20), "ARCPEEK  -  look inside an archive before you download it") << vt.text();
  EXPECT_EQ(vt.row(21), "") << vt.text();
  EXPECT_EQ(vt.row(22), "JANE DOE is [V]iewing C:\\DL\\DEMO.ZIP") << vt.text();
  EXPECT_EQ(vt.row(23), "Press ESC to exit user back to board..") << vt.text();
  EXPECT_EQ(vt.row(24), "F1 to CHAT (timer stops)...F3 to end chat (restarts timer)") << vt.text();
}

testsupport::VtScreen screen_of(const DoorCall& d) {
  testsupport::VtScreen vt;
  vt.feed(d.screen_saw());
  return vt;
}

TEST(ArcpeekCall, ChatScrollsAboveTheTitleBlockAndTheScreenIsPaintedAgain) {
  Node n;
  n.archive("DEMO.ZIP", {{"A.TXT", "a\r\n"}});
  DoorCall d(n.options("DEMO.ZIP"));
  ASSERT_TRUE(d.expect(kMenu, 20)) << d.caller_saw();
  d.f1();
  ASSERT_TRUE(d.expect("Sysop wishes to chat..\r\n", 10)) << d.caller_saw();
  std::string talk;
  for (int k = 1; k <= 29; ++k) talk += "line " + std::to_string(k) + "\r";
  talk += "line 3x\x7f" "0\r";  // the caller's Backspace key sends DEL
  d.send(talk + "\x1b[2J\x1b[1;1Hgone");  // commands for the sysop's terminal, as text
  ASSERT_TRUE(d.expect("line 3x\b0\r\n\x1b[2J\x1b[1;1Hgone", 10)) << d.caller_saw();
  ASSERT_TRUE(d.expect_screen("gone", 10)) << d.screen_saw();
  {
    auto vt = screen_of(d);
    expect_title_block(vt);
    EXPECT_EQ(vt.row(19), "?[2J?[1;1Hgone") << vt.text();
    EXPECT_EQ(vt.row(18), "line 30") << vt.text();
    EXPECT_EQ(vt.row(1), "line 13") << vt.text();
  }
  d.f3();
  ASSERT_TRUE(d.expect("Thank you, you may continue", 10)) << d.caller_saw();
  ASSERT_TRUE(d.expect(kMenu, 20)) << d.caller_saw();
  ASSERT_TRUE(d.expect_screen("Transmitting ARCPEEK.DAT", 10)) << d.screen_saw();
  d.pump(200);
  {
    auto vt = screen_of(d);
    expect_title_block(vt);
    EXPECT_EQ(vt.top(), 1);
    EXPECT_EQ(vt.bottom(), 25);
    EXPECT_EQ(vt.row(6), "Transmitting ARCPEEK.DAT") << vt.text();
    EXPECT_EQ(vt.text().find("line"), std::string::npos) << vt.text();
    EXPECT_EQ(vt.text().find("CHAT\n"), std::string::npos) << vt.text();
  }
  // A chat that a signal ends gives the terminal its whole screen back too.
  d.f1();
  ASSERT_TRUE(d.expect("Sysop wishes to chat..\r\n", 10)) << d.caller_saw();
  ASSERT_TRUE(d.expect_screen("F3 to end CHAT", 10)) << d.screen_saw();
  kill(d.pid(), SIGTERM);
  ASSERT_TRUE(d.wait_exit(20));
  EXPECT_EQ(d.exit_code(), 0);
  auto vt = screen_of(d);
  EXPECT_EQ(vt.top(), 1);
  EXPECT_EQ(vt.bottom(), 25);
  EXPECT_EQ(n.leftovers(), std::vector<std::string>{});
}

TEST(ArcpeekCall, SysopAltLetterAndUnknownKeysAreNotEsc) {
  Node n;
  n.archive("DEMO.ZIP", {{"A.TXT", "a\r\n"}});
  DoorCall d(n.options("DEMO.ZIP"));
  ASSERT_TRUE(d.expect(kMenu, 20)) << d.caller_saw();
  ASSERT_TRUE(d.expect_screen("Transmitting ARCPEEK.DAT", 10)) << d.screen_saw();
  for (const char* keys : {"\x1bx", "\x1b" "Q", "\x1b\x1b", "\x1b\x1bOP", "\x1b[1;5A", "\x1b[200~"}) {
    d.press(keys);  // each as a terminal sends it, in one piece
    d.pump(150);
  }
  d.send("R");
  ASSERT_TRUE(d.expect(kAsk, 10)) << d.caller_saw();
  EXPECT_EQ(d.caller_saw().find("Sorry, we must ask you"), std::string::npos);
  EXPECT_EQ(d.caller_saw().find("Sysop wishes to chat"), std::string::npos);
  expect_title_block(screen_of(d));  // still the status screen: no quit cleared it
  d.esc();  // the ESC key alone
  ASSERT_TRUE(d.expect("\r\n\a\aSorry, we must ask you to return to the board!", 10)) << d.caller_saw();
  ASSERT_TRUE(d.wait_exit(10));
  EXPECT_EQ(d.exit_code(), 0);
}

TEST(ArcpeekCall, HangUpOrSignalInEveryState) {
  struct Case {
    const char* state;
    std::function<bool(DoorCall&)> reach;
    int sig;  // 0: the caller hangs up
  } cases[] = {
      {"listing prompt", [](DoorCall& d) { return d.expect(kPrompt, 20); }, 0},
      {"file menu", [](DoorCall& d) { return d.expect(kPrompt, 20) && (d.send("S"), d.expect(kMenu, 20)); }, 0},
      {"name entry",
       [](DoorCall& d) {
         return d.expect(kPrompt, 20) && (d.send("S"), d.expect(kMenu, 20)) && (d.send("R"), d.expect(kAsk, 10));
       },
       0},
      {"member prompt", [](DoorCall& d) { return d.expect(kPrompt, 20) && (d.send("S"), read(d, "LONG.TXT", kPrompt)); },
       0},
      {"chat", [](DoorCall& d) { return d.expect(kPrompt, 20) && (d.f1(), d.expect("Sysop wishes to chat", 10)); },
       0},
      {"member prompt, SIGTERM",
       [](DoorCall& d) { return d.expect(kPrompt, 20) && (d.send("S"), read(d, "LONG.TXT", kPrompt)); }, SIGTERM},
      {"file menu, SIGHUP", [](DoorCall& d) { return d.expect(kPrompt, 20) && (d.send("S"), d.expect(kMenu, 20)); },
       SIGHUP},
  };
  std::string many;
  for (int k = 1; k <= 40; ++k) many += "line " + std::to_string(k) + "\r\n";
  for (auto& c : cases) {
    SCOPED_TRACE(c.state);
    Node n;
    arctest::Members m;
    for (int k = 1; k <= 30; ++k) m.push_back({"F" + std::to_string(k) + ".TXT", "x\r\n"});
    m.push_back({"LONG.TXT", many});
    n.archive("DEMO.ZIP", m);
    auto o = n.options("DEMO.ZIP");
    if (c.sig) o.speedup = 0;  // the signal goes to the door itself, not to faketime
    DoorCall d(o);
    ASSERT_TRUE(c.reach(d)) << d.caller_saw();
    if (std::string(c.state) == "member prompt") {  // the member is on disk now
      EXPECT_EQ(n.leftovers().size(), 3u);  // the listing, the private directory, the node's lock
    }
    if (c.sig)
      kill(d.pid(), c.sig);
    else
      d.hang_up();
    ASSERT_TRUE(d.wait_exit(20));
    EXPECT_EQ(d.exit_code(), 0);
    EXPECT_EQ(n.leftovers(), std::vector<std::string>{});
  }
}

// Whether a process whose command line holds `mark` is running.
bool running_with(const std::string& mark) {
  bool found = false;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      std::string cmd = testsupport::slurp(std::string("/proc/") + e->d_name + "/cmdline");
      std::replace(cmd.begin(), cmd.end(), '\0', ' ');
      if (cmd.find(mark) != std::string::npos) found = true;
    }
    closedir(d);
  }
  return found;
}

// Polls `ok` for up to `seconds`; the time it took, or -1 when it never held.
double within(double seconds, const std::function<bool()>& ok) {
  const auto t0 = std::chrono::steady_clock::now();
  for (;;) {
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (ok()) return took;
    if (took > seconds) return -1;
    usleep(20000);
  }
}

// A tool that never ends, first on PATH under `name`: it leaves a file in
// its working directory and waits for a child of its own that sleeps as
// `sleep MARK`, a command line no other test has (as a stand-in waits for
// its decoder).
std::string slow_tool(Node& n, const std::string& name) {
  static int count = 0;
  const std::string mark = std::to_string(700000 + getpid() % 100000) + "." + std::to_string(++count);
  const std::string dir = n.t.mkdir("slow");
  hostwriter::write_text(dir + "/" + name, "#!/bin/sh\necho partial > capture.part\nsleep " + mark + " &\nwait\n");
  chmod((dir + "/" + name).c_str(), 0755);
  n.env["PATH"] = dir + ":" + std::getenv("PATH");
  return mark;
}

// Every signal that would end a door, and the sysop's ESC and a hang-up,
// while a tool runs (the lister at start-up, or the extractor): the tool is
// killed within a second, the door ends through quit, and nothing is left
// in the node directory or the temporary directory.
void end_while_a_tool_runs(bool listing) {
  struct Case {
    const char* what;
    int sig;  // 0: `act`
    std::function<void(DoorCall&)> act;
  };
  std::vector<Case> cases = {{"ESC", 0, [](DoorCall& d) { d.esc(); }},
                             {"hang-up", 0, [](DoorCall& d) { d.hang_up(); }}};
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGXFSZ})
    cases.push_back({strsignal(sig), sig, nullptr});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node n;
    n.archive("DEMO.ZIP", {{"A.TXT", "a\r\n"}});
    const std::string mark = slow_tool(n, listing ? "fv" : "pkunzip");
    const std::string tmp = n.t.mkdir("tmp");
    n.env["TMPDIR"] = tmp;
    auto o = n.options("DEMO.ZIP");
    o.speedup = 0;  // real time: the signal goes to the door itself
    DoorCall d(o);
    if (!listing) {
      ASSERT_TRUE(d.expect(kMenu, 20)) << d.caller_saw();
      d.send("R");
      ASSERT_TRUE(d.expect(kAsk, 10));
      d.send("A.TXT\r");
    }
    ASSERT_GE(within(10, [&] { return running_with(mark); }), 0) << d.caller_saw();
    const auto t0 = std::chrono::steady_clock::now();
    if (c.sig)
      kill(d.pid(), c.sig);
    else
      c.act(d);
    const double gone = within(5, [&] { return !running_with(mark); });
    EXPECT_GE(gone, 0);
    EXPECT_LT(gone, 1.0);
    ASSERT_TRUE(d.wait_exit(10));
    // Out of the wait within a second, then quit and its one-second pause.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(3000));
    EXPECT_EQ(d.exit_code(), 0);
    EXPECT_EQ(n.leftovers(), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    if (std::string(c.what) == "ESC") {
      EXPECT_NE(d.caller_saw().find("Sorry, we must ask you to return to the board!"), std::string::npos);
    }
  }
}

TEST(ArcpeekCall, EverySignalEndsTheDoorWhileTheListerRuns) { end_while_a_tool_runs(true); }
TEST(ArcpeekCall, EverySignalEndsTheDoorWhileTheExtractorRuns) { end_while_a_tool_runs(false); }

// A member locked with a password, while the door has a controlling
// terminal: no tool can ask for the password, so the answer comes at once.
TEST(ArcpeekCall, ALockedMemberIsAnsweredAtOnce) {
  Node n;
  hostwriter::write_text(n.src + "/LOCKED.TXT", "hidden\r\n");
  ASSERT_EQ(arctest::sh("cd " + arctest::q(n.src) + " && zip -q -P secret " + arctest::q(n.dl + "/LOCK.ZIP") +
                        " LOCKED.TXT"),
            0);
  DoorCall d(n.options("LOCK.ZIP"));
  ASSERT_TRUE(d.expect(kMenu, 20)) << d.caller_saw();
  d.send("R");
  ASSERT_TRUE(d.expect(kAsk, 10));
  const auto t0 = std::chrono::steady_clock::now();
  d.send("LOCKED.TXT\r");
  ASSERT_TRUE(d.expect(kMenu, 20)) << d.caller_saw();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_EQ(d.caller_saw().find("hidden"), std::string::npos);
  d.send("Q");
  ASSERT_TRUE(d.wait_exit(20));
  EXPECT_EQ(n.leftovers(), std::vector<std::string>{});
}

// As root, in a board whose directories anyone may search, the tools run as
// an unprivileged user of their own, and the door still reads what they
// extract.
TEST(ArcpeekCall, AsRootTheToolsRunAsAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "not root";
  Node n;
  chmod(n.t.path().c_str(), 0755);
  const std::string dir = n.t.mkdir("who");
  hostwriter::write_text(dir + "/pkunzip", "#!/bin/sh\necho \"uid=$(id -u)\" > \"$3\"\n");
  chmod((dir + "/pkunzip").c_str(), 0755);
  n.env["PATH"] = dir + ":" + std::getenv("PATH");
  n.archive("DEMO.ZIP", {{"A.TXT", "a\r\n"}, {"Other.Doc", "x\r\n"}});
  DoorCall d(n.options("DEMO.ZIP"));
  ASSERT_TRUE(d.expect("Other.Doc", 20)) << d.caller_saw();  // the real lister, as that user
  if (d.screen_saw().find("tools run as root") != std::string::npos)
    GTEST_SKIP() << "the temporary directory is out of an unprivileged user's reach";
  ASSERT_TRUE(read(d, "A.TXT", "uid=")) << d.caller_saw();
  ASSERT_TRUE(d.expect("\r\n", 5));
  const std::string saw = d.caller_saw();
  const std::string uid = saw.substr(saw.rfind("uid=") + 4);
  EXPECT_NE(uid.substr(0, 2), "0\r") << saw;
  quit_and_check(d, n);
  EXPECT_EQ(d.screen_saw().find("Tool sandbox"), std::string::npos) << d.screen_saw();
}

// As root, a decoder that opens its directories to everyone and another
// local user who then swaps the member's directory for a link to a secret
// one, or the member for a link to a secret file: the caller who asks for
// the member never gets the secret. The tool cannot open the door's own
// directory, so the first swap fails; the door follows no link, so the
// second comes to nothing.
TEST(ArcpeekCall, AsRootAMemberSwappedForALinkIsNeverShown) {
  if (geteuid() != 0) GTEST_SKIP() << "not root";
  Node n;
  chmod(n.t.path().c_str(), 0755);
  const std::string secret = n.t.mkdir("secret");
  chmod(secret.c_str(), 0700);
  hostwriter::write_text(secret + "/SHADOW", "root:secret-hash:19000::::::\n");
  const std::string dir = n.t.mkdir("who");
  hostwriter::write_text(dir + "/pkunzip",
                         "#!/bin/sh\n"
                         "chmod 777 .. 2>/dev/null\n"
                         "chmod 777 .\n"
                         "printf 'the member\\r\\n' > \"$3\"\n"
                         "i=0\n"
                         "while [ ! -e attacked ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done\n");
  chmod((dir + "/pkunzip").c_str(), 0755);
  n.env["PATH"] = dir + ":" + std::getenv("PATH");
  n.archive("DEMO.ZIP", {{"SHADOW", "x\r\n"}});
  DoorCall d(n.options("DEMO.ZIP"));
  ASSERT_TRUE(d.expect(kMenu, 20)) << d.caller_saw();
  if (d.screen_saw().find("tools run as root") != std::string::npos)
    GTEST_SKIP() << "the temporary directory is out of an unprivileged user's reach";
  d.send("R");
  ASSERT_TRUE(d.expect(kAsk, 10));
  d.send("SHADOW\r");
  // The attacker learns where the member is (here from root's view).
  std::string priv, member;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       member.empty() && std::chrono::steady_clock::now() < until;) {
    std::error_code ec;
    for (auto& p : std::filesystem::directory_iterator(n.node, ec))
      for (auto& m : std::filesystem::directory_iterator(p.path(), ec))
        if (m.path().filename().string().rfind("member-", 0) == 0 && exists(m.path() / "SHADOW"))
          priv = p.path().string(), member = m.path().string();
    if (member.empty()) usleep(20000);
  }
  ASSERT_FALSE(member.empty()) << d.caller_saw();
  struct stat st;
  ASSERT_EQ(stat(priv.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0711u);  // the tool's chmod of its parent was refused
  EXPECT_EQ(st.st_uid, 0u);
  const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups -- sh -c ";
  const int dir_swap = arctest::sh(as_nobody + arctest::q("mv " + arctest::q(member) + " " + arctest::q(member + ".old") +
                                                          " && ln -s " + arctest::q(secret) + " " + arctest::q(member)) +
                                   " 2>/dev/null");
  EXPECT_NE(dir_swap, 0);
  const std::string real = dir_swap == 0 ? member + ".old" : member;
  if (dir_swap != 0) {  // the tool's own directory is open to all: the member itself is swapped
    EXPECT_EQ(arctest::sh(as_nobody + arctest::q("ln -s " + arctest::q(secret + "/SHADOW") + " " +
                                                 arctest::q(member + "/new") + " && mv -f " + arctest::q(member + "/new") +
                                                 " " + arctest::q(member + "/SHADOW"))),
              0);
  }
  hostwriter::write_text(real + "/attacked", "");
  ASSERT_TRUE(d.expect(kMenu, 20)) << d.caller_saw();
  EXPECT_EQ(d.caller_saw().find("secret-hash"), std::string::npos) << d.caller_saw();
  EXPECT_NE(d.caller_saw().find("Sorry, cannot find SHADOW"), std::string::npos) << d.caller_saw();
  d.send("Q");
  ASSERT_TRUE(d.wait_exit(20));
  EXPECT_EQ(n.leftovers(), std::vector<std::string>{});
}

}  // namespace

namespace {

// One call per node directory. A second ARCPEEK (here on a socket of its
// own, its error stream the host's log) is refused at once and says so to
// its caller and in the log; the first call goes on with its own listing
// and leaves nothing behind.
TEST(ArcpeekNodeCall, ASecondCallInTheNodeIsRefusedAndTheFirstGoesOn) {
  Node n;
  n.archive("DEMO.ZIP", {{"A.TXT", "the first call's member\r\n"}});
  n.archive("OTHER.ZIP", {{"B.TXT", "the second call's member\r\n"}});
  DoorCall first(n.options("DEMO.ZIP"));
  ASSERT_TRUE(first.expect(kMenu, 20)) << first.caller_saw();

  auto o = n.options("OTHER.ZIP");
  o.com_socket = true;
  DoorCall second(o);
  ASSERT_TRUE(second.expect("\r\n\aSorry, ARCPEEK is in use on this node!  Please try again later.\r\n", 20))
      << second.caller_saw();
  ASSERT_TRUE(second.wait_exit(20));
  EXPECT_EQ(second.exit_code(), 0);
  const std::string tag = "arcpeek[" + std::to_string(second.pid()) + "]: ";
  const std::string& log = second.screen_saw();
  EXPECT_NE(log.find(tag + "call start node=" + n.node + " line=COM1:stdio,telnet caller=\"JANE DOE\""), std::string::npos)
      << log;
  EXPECT_NE(log.find(" ended=busy holder=" + std::to_string(first.pid()) + " "), std::string::npos) << log;

  first.send("R");
  ASSERT_TRUE(first.expect(kAsk, 10)) << first.caller_saw();
  first.send("A.TXT\r");
  ASSERT_TRUE(first.expect("the first call's member", 20)) << first.caller_saw();
  ASSERT_TRUE(first.expect("A.TXT", 20)) << first.caller_saw();  // its own listing again
  EXPECT_EQ(first.caller_saw().find("B.TXT"), std::string::npos);
  quit_and_check(first, n);
}

// A call killed outright leaves its files; the next call in the node
// directory removes them before it starts, and leaves nothing itself.
TEST(ArcpeekNodeCall, WhatAKilledCallLeftIsRemovedByTheNext) {
  Node n;
  std::string many;
  for (int k = 1; k <= 40; ++k) many += "line " + std::to_string(k) + "\r\n";
  n.archive("DEMO.ZIP", {{"LONG.TXT", many}});
  std::vector<std::string> left;
  {
    DoorCall dead(n.options("DEMO.ZIP"));
    ASSERT_TRUE(read(dead, "LONG.TXT", kPrompt)) << dead.caller_saw();
    kill(dead.pid(), SIGKILL);
    ASSERT_TRUE(dead.wait_exit(20));
    left = n.leftovers();
  }
  ASSERT_EQ(left.size(), 3u);  // its listing, its private directory with the member, its lock
  DoorCall next(n.options("DEMO.ZIP"));
  ASSERT_TRUE(next.expect("LONG.TXT", 20)) << next.caller_saw();  // its listing
  for (const std::string& name : left) {
    if (name.rfind(".arcpeek-", 0) == 0) {
      EXPECT_FALSE(testsupport::exists(n.node + "/" + name)) << name;
    }
  }
  quit_and_check(next, n);
}

// A door killed outright while a tool runs takes the tool with it: none
// outlives it by a second. (The extractor here never answers; a stand-in's
// own decoders go with it the same way, through the same runner, which the
// runner's own test kills under a tool.)
TEST(ArcpeekNodeCall, ToolsDieWithAKilledDoor) {
  Node n;
  n.archive("DEMO.ZIP", {{"A.TXT", "a\r\n"}});
  const std::string slow = n.t.mkdir("slow");
  std::filesystem::copy_file(testsupport::build_path("tests/arcpeek/slow_tool"), slow + "/pkunzip");
  chmod((slow + "/pkunzip").c_str(), 0755);
  auto o = n.options("DEMO.ZIP");
  o.env["PATH"] = slow + ":" + std::getenv("PATH");
  DoorCall d(o);
  ASSERT_TRUE(d.expect(kMenu, 20)) << d.caller_saw();
  d.send("R");
  ASSERT_TRUE(d.expect(kAsk, 10)) << d.caller_saw();
  d.send("A.TXT\r");
  std::vector<pid_t> tools;
  for (int k = 0; k < 200 && tools.empty(); ++k) {
    d.pump(50);
    tools = testsupport::descendants(d.pid());
  }
  ASSERT_FALSE(tools.empty()) << "the extractor never ran: " << d.caller_saw();
  d.pump(200);  // past its exec
  kill(d.pid(), SIGKILL);
  ASSERT_TRUE(d.wait_exit(10));
  const auto alive = testsupport::survivors(tools, 1000);
  for (pid_t p : alive) kill(p, SIGKILL);
  EXPECT_TRUE(alive.empty()) << alive.size() << " tool process(es) outlived the door by 1 s";
}

}  // namespace
