// localcall: this terminal as the caller of a door (GIFTLIST here).
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/caller.h"
#include "tests/support/homes.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

namespace {

// A GIFTLIST node in its own temporary directory, with 21 uploads by the caller. An empty `db`
// puts ALLFILES.DAT beside the other files. The records say "John Smith" and USERINFO.DAT says
// "JOHN SMITH", so the tests also depend on the door matching names without regard to case.
struct Home {
  testsupport::TempDir dir;
  Home() {
    testsupport::GiftlistHome{.dir = dir.path(), .db = ""}.write(
        std::vector<hostwriter::FileEntry>(21, testsupport::upload("MINE.ZIP", "John Smith", "mine")));
  }
  // The options hold only the directory's path, so the Home must outlive any call that is to find
  // the files.
  testsupport::DoorCall::Options options() const {
    testsupport::DoorCall::Options o;
    o.program = testsupport::build_path("tools/localcall");
    o.args = {"--com", "3", testsupport::build_path("giftlist/giftlist")};
    o.cwd = dir.path();
    o.speedup = 60;
    return o;
  }
};

// The terminal localcall runs on is the harness's console side.
TEST(Localcall, BridgesTheTerminalToTheDoorsLine) {
  Home home;
  auto o = home.options();
  o.env = {{"WCPORTID", "1"}};  // --com 3 decides: the door is not sent to COM1
  testsupport::DoorCall call(o);
  ASSERT_TRUE(call.expect_screen("on COM3", 20)) << call.screen_saw();
  ASSERT_TRUE(call.expect_screen("press a key to continue", 20)) << call.screen_saw();
  // The door waits at its prompt, and the closing text asked for next comes only after a key.
  call.press("x");
  ASSERT_TRUE(call.expect_screen("21 Files found.\r\n\nThanks for using GIFTVIEW!", 20)) << call.screen_saw();
  ASSERT_TRUE(call.wait_exit(20));
  EXPECT_EQ(call.exit_code(), 0);
  const std::string s = testsupport::plain(call.screen_saw());
  // The door's local screen as text: one name a line, a line end after the last.
  std::string names;
  for (int i = 0; i < 21; ++i) names += "MINE.ZIP\n";
  // The whole screen text is matched as one string, so an extra or missing line anywhere between
  // the heading and the closing rule fails the test.
  EXPECT_NE(s.find("--- the door's local screen ---\n\nRunning GIFTLIST in a door.\nJOHN SMITH is viewing his "
                   "uploads.\n\nPress ESCape to pop him back to the board.\n\nReading ALLFILES.DAT...\n" +
                   names + "\nDone.  21 files found\n-----"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("localcall: the door ended with exit code 0"), std::string::npos) << s;
}

// What a door started by localcall finds: the ports and WCPORTID.
TEST(Localcall, TheDoorUsesThePortLocalcallNamesAndNoOther) {
  // The variables are expanded by the shell that localcall starts, not by this process, so the
  // line shows what a door really receives.
  const std::string show_env =
      "echo \"W=$WCPORTID 1=$DOSCOM1 2=$DOSCOM2 3=$DOSCOM3 4=$DOSCOM4\"";
  const struct {
    const char* what;
    const char* wcportid;  // exported, or null
    std::vector<std::string> com;
    const char* shows;  // the door's environment, the pty as P
  } cases[] = {
      {"--com over WCPORTID", "3", {"--com", "2"}, "W=2 1=N 2=P 3=N 4=N"},
      {"--com over WCPORTID=1", "1", {"--com", "2"}, "W=2 1=N 2=P 3=N 4=N"},
      {"WCPORTID alone", "4", {}, "W=4 1=N 2=N 3=N 4=P"},
      {"nothing given", nullptr, {}, "W=1 1=P 2=N 3=N 4=N"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    testsupport::DoorCall::Options o;
    o.program = testsupport::build_path("tools/localcall");
    o.args = c.com;
    // The "--" divides localcall's own options from the command, whose "-c" belongs to the shell.
    for (const char* a : {"--", "/bin/sh", "-c"}) o.args.push_back(a);
    o.args.push_back(show_env);
    o.cwd = dir.path();
    if (c.wcportid) o.env = {{"WCPORTID", c.wcportid}};
    testsupport::DoorCall call(o);
    ASSERT_TRUE(call.wait_exit(20));
    EXPECT_EQ(call.exit_code(), 0);
    std::string s = testsupport::plain(call.screen_saw());
    const auto at = s.find("W=");
    ASSERT_NE(at, std::string::npos) << s;
    // Keeps just the echoed line, from "W=" up to its line end, without what localcall prints
    // around it.
    s = s.substr(at, s.find('\n', at) - at);
    // 17 is the length of "/dev/null/no-port". Nothing can exist below /dev/null, as it is no
    // directory, so a door cannot open such a port.
    for (std::size_t p; (p = s.find("/dev/null/no-port")) != std::string::npos;) s.replace(p, 17, "N");
    // The number of the pty differs from run to run, so "/dev/pts/12" is cut down to "P"; `e`
    // starts after the 9 characters of the prefix and runs past the digits.
    for (std::size_t p; (p = s.find("/dev/pts/")) != std::string::npos;) {
      std::size_t e = p + 9;
      while (e < s.size() && s[e] >= '0' && s[e] <= '9') ++e;
      s.replace(p, e - p, "P");
    }
    EXPECT_EQ(s, c.shows);
  }
}

// ARCPEEK takes its port from DOOR.SYS: localcall bridges that one, or refuses.
TEST(Localcall, ArcpeekRunsOnItsDoorSysPort) {
  // The cases are a port taken from DOOR.SYS alone, a --com that agrees with it, one that
  // contradicts it, and a port number outside 1 to 4.
  const struct {
    const char* line1;
    std::vector<std::string> com;
    const char* refusal;  // null: the door runs
  } cases[] = {
      {"COM3:", {}, nullptr},
      {"COM3:", {"--com", "3"}, nullptr},
      {"COM3:", {"--com", "2"}, "localcall: DOOR.SYS puts ARCPEEK on COM3, not COM2: give --com 3"},
      {"COM0:", {}, "localcall: DOOR.SYS line 1 (\"COM0:\") names no COM port 1 to 4"},
  };
  for (const auto& c : cases) {
    // `com` is either empty or an option with its value, so com[1] exists whenever it is read.
    SCOPED_TRACE(std::string(c.line1) + (c.com.empty() ? "" : " " + c.com[1]));
    testsupport::TempDir dir;
    auto node = testsupport::ArcpeekNode::on_com1("2400", "19200");  // MAKEWILD.DAT is here
    node.doorsys[0] = c.line1;
    node.write(dir.path(), dir.path());
    testsupport::DoorCall::Options o;
    o.program = testsupport::build_path("tools/localcall");
    o.args = c.com;
    o.args.push_back(testsupport::build_path("arcpeek/arcpeek"));
    o.args.push_back("C:\\DL\\NONE.ZIP");
    o.args.push_back("5");
    o.cwd = dir.path();
    const char* path = std::getenv("PATH");
    // PATH is set for this call only; the test process keeps its own.
    o.env = {{"PATH", testsupport::build_path("arctools") + ":" + (path ? path : "/usr/bin:/bin")},
             {"DOSDRIVE_C", dir.path()}};
    o.speedup = 10;
    testsupport::DoorCall call(o);
    // A refusal has to come before the door starts: the exit code is 2 and the line that reports
    // the door's end must be absent.
    if (c.refusal) {
      ASSERT_TRUE(call.wait_exit(20));
      EXPECT_EQ(call.exit_code(), 2);
      EXPECT_NE(call.screen_saw().find(c.refusal), std::string::npos) << call.screen_saw();
      EXPECT_EQ(call.screen_saw().find("the door ended"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(call.expect_screen("on COM3", 20)) << call.screen_saw();
    ASSERT_TRUE(call.expect_screen("[R]ead a file, [Q]uit: ", 20)) << call.screen_saw();
    call.press("Q");
    ASSERT_TRUE(call.wait_exit(20));
    EXPECT_EQ(call.exit_code(), 0);
  }
}

TEST(Localcall, CtrlBracketHangsUp) {
  Home home;
  testsupport::DoorCall call(home.options());
  ASSERT_TRUE(call.expect_screen("press a key to continue", 20)) << call.screen_saw();
  // 0x1d is what a terminal sends for Ctrl-]. The door is expected to notice the lost carrier and
  // still end with 0.
  call.press("\x1d");
  ASSERT_TRUE(call.wait_exit(20));
  EXPECT_EQ(call.exit_code(), 0);
  EXPECT_NE(testsupport::plain(call.screen_saw()).find("User dropped carrier"), std::string::npos);
}

TEST(Localcall, ExitStatusIsTheDoors) {
  testsupport::TempDir empty;
  // The temporary Home and its directory are gone after this statement. Only the program and its
  // arguments are wanted from it, and `cwd` has to be replaced before the call starts.
  auto o = Home().options();
  o.cwd = empty.path();  // no USERINFO.DAT: GIFTLIST ends with 1
  testsupport::DoorCall call(o);
  ASSERT_TRUE(call.wait_exit(20));
  EXPECT_EQ(call.exit_code(), 1);
  EXPECT_NE(call.screen_saw().find("Cannot open USERINFO.DAT"), std::string::npos);
}

}  // namespace
