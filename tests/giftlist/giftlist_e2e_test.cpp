// GIFTLIST end to end: the real binary on a pseudo-terminal COM port, with
// a caller and a sysop played by the door harness, under faketime.
#include <signal.h>

#include <chrono>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/caller.h"
#include "tests/support/homes.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

namespace {

using hostwriter::FileEntry;
using testsupport::DoorCall;

const std::string kPrompt = "\n\r          press a key to continue";
const std::string kThanks = "\r\n\nThanks for using GIFTVIEW!";

struct Home {
  testsupport::TempDir dir;
  explicit Home(const std::vector<FileEntry>& files) {
    // Spelt in small letters on disk: the door finds them whatever their case.
    testsupport::GiftlistHome{.dir = dir.path(), .db = "files", .db_file = "allfiles.dat"}.write(files);
  }
  DoorCall::Options options(bool stdio = false) const {
    DoorCall::Options o;
    o.program = testsupport::build_path("giftlist/giftlist");
    o.cwd = dir.path();
    o.env = {{"WCPORTID", "2"}};
    o.com = 2;
    o.com_is_stdio = stdio;
    o.speedup = 60;
    return o;
  }
};

FileEntry his(const std::string& name, std::uint16_t msgbytes = 0) {
  FileEntry e;
  e.name = name;
  e.uploader = "John Smith";
  e.description = "his " + name;
  e.msgbytes = msgbytes;
  return e;
}

// 20 of his files (the 20th with continuation blocks) and `more` after them.
std::vector<FileEntry> uploads(int more) {
  std::vector<FileEntry> f;
  for (int i = 1; i <= 20 + more; ++i) f.push_back(his("F" + std::to_string(i) + ".ZIP", i == 20 ? 900 : 0));
  return f;
}

TEST(GiftlistCall, UploadsAcrossAPagePause) {
  Home home(uploads(2));
  DoorCall door(home.options());
  // Typed ahead: the line keeps it for the prompt, so the answer does not
  // race the door's (fast) clock.
  door.send("\r");
  ASSERT_TRUE(door.expect("You have uploaded these files:", 20)) << door.caller_saw();
  ASSERT_TRUE(door.expect("\r\nF20.ZIP        his F20.ZIP" + kPrompt, 20)) << door.caller_saw();
  ASSERT_TRUE(door.expect(std::string(35, '\b') + "\r\nF21.ZIP        his F21.ZIP\r\nF22.ZIP        his F22.ZIP"
                                                  "\n\n\r22 Files found." + kThanks,
                          20))
      << door.caller_saw();
  ASSERT_TRUE(door.wait_exit(20));
  EXPECT_EQ(door.exit_code(), 0);
  const std::string screen = testsupport::plain(door.screen_saw());
  EXPECT_NE(screen.find("JOHN SMITH is viewing his uploads."), std::string::npos) << screen;
  EXPECT_NE(screen.find("Done.  22 files found"), std::string::npos) << screen;
  EXPECT_EQ(door.caller_saw().find("\r\nF21.ZIP"), door.caller_saw().rfind("\r\nF21.ZIP"));
}

// A UTF-8 caller (WCCHARSET): descriptions in UTF-8, and a character
// typed ahead is one key, so it answers one page pause, not two.
TEST(GiftlistCall, AUtf8CallersKeyAnswersOnePause) {
  std::vector<FileEntry> files = uploads(21);
  for (auto& f : files) f.description = "caf\x82 \xcd\xcd";
  Home home(files);
  DoorCall::Options o = home.options();
  o.env["WCCHARSET"] = "utf8";
  DoorCall door(o);
  door.send("é");
  ASSERT_TRUE(door.expect("\r\nF20.ZIP        café ══" + kPrompt, 20)) << door.caller_saw();
  ASSERT_TRUE(door.expect(std::string(35, '\b') + "\r\nF21.ZIP        café ══", 20)) << door.caller_saw();
  ASSERT_TRUE(door.expect("\r\nF40.ZIP        café ══" + kPrompt + "\r\nF41.ZIP", 20)) << door.caller_saw();
  ASSERT_TRUE(door.wait_exit(30));
  const std::string saw = door.caller_saw();
  EXPECT_EQ(saw.find(std::string(35, '\b')), saw.rfind(std::string(35, '\b')));  // one pause answered
}

TEST(GiftlistCall, CallerWithNoUploadsOnASlowLine) {
  Home home({});
  DoorCall door(home.options());
  door.set_read_rate(240);  // a 2400 bps modem
  ASSERT_TRUE(door.wait_exit(20));
  EXPECT_EQ(door.exit_code(), 0);
  EXPECT_EQ(door.caller_saw(), "\r\n\nYou have uploaded these files:\n\n\n\n\r0 Files found." + kThanks);
}

TEST(GiftlistCall, HangUpOrSignalAtThePauseEndsTheDoorWithinASecond) {
  // In real time: the pause would otherwise run its 30 tries of a second.
  for (int sig : {0, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    Home home(uploads(3));
    auto o = home.options();
    o.speedup = 0;
    DoorCall door(o);
    ASSERT_TRUE(door.expect(kPrompt, 20)) << door.caller_saw();
    const auto t0 = std::chrono::steady_clock::now();
    if (sig)
      kill(door.pid(), sig);
    else
      door.hang_up();
    ASSERT_TRUE(door.wait_exit(40));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
    EXPECT_EQ(door.exit_code(), 0);
    EXPECT_NE(testsupport::plain(door.screen_saw()).find("User dropped carrier"), std::string::npos);
    EXPECT_EQ(door.caller_saw().find("F21.ZIP"), std::string::npos);
  }
}

TEST(GiftlistCall, SysopEscSendsTheCallerBack) {
  Home home(uploads(3));
  DoorCall door(home.options());
  ASSERT_TRUE(door.expect(kPrompt, 20)) << door.caller_saw();
  door.esc();
  door.send(" ");
  ASSERT_TRUE(door.expect("\r\n\a\aSorry, we must ask you to return to the board!", 20)) << door.caller_saw();
  ASSERT_TRUE(door.wait_exit(20));
  EXPECT_EQ(door.exit_code(), 0);
  EXPECT_EQ(door.caller_saw().find("Files found"), std::string::npos);
}

TEST(GiftlistCall, TerminationSignalEndsThroughQuit) {
  Home home(uploads(3));
  DoorCall door(home.options());
  ASSERT_TRUE(door.expect(kPrompt, 20)) << door.caller_saw();
  kill(door.pid(), SIGTERM);
  ASSERT_TRUE(door.wait_exit(20));
  EXPECT_EQ(door.term_signal(), 0);
  EXPECT_EQ(door.exit_code(), 0);
  EXPECT_NE(testsupport::plain(door.screen_saw()).find("User dropped carrier"), std::string::npos);
}

TEST(GiftlistCall, LocalOutputToAPipeIsTheTextAlone) {
  Home home(uploads(0));
  auto o = home.options();
  o.console_tty = false;
  DoorCall door(o);
  door.send("\r");
  ASSERT_TRUE(door.wait_exit(20));
  EXPECT_EQ(door.exit_code(), 0);
  std::string names;
  for (int i = 1; i <= 20; ++i) names += "F" + std::to_string(i) + ".ZIP\n";
  EXPECT_EQ(door.screen_saw(),
            "\nRunning GIFTLIST in a door.\nJOHN SMITH is viewing his uploads.\n\nPress ESCape to pop him back "
            "to the board.\n\nReading ALLFILES.DAT...\n" + names + "\nDone.  20 files found\n");
}

TEST(GiftlistCall, StdioLineIsTheDoorsOwnTerminal) {
  Home home({his("ONE.ZIP")});
  DoorCall door(home.options(true));
  ASSERT_TRUE(door.wait_exit(20));
  EXPECT_EQ(door.exit_code(), 0);
  // Only the caller's text: no local screen in this mode. The terminal
  // shows the line ends as they were sent (raw while the door runs).
  EXPECT_EQ(door.screen_saw(), "\r\n\nYou have uploaded these files:\n\n\r\nONE.ZIP        his ONE.ZIP"
                               "\n\n\r1 Files found." + kThanks);
}

}  // namespace
