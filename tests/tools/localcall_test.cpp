// localcall: this terminal as the caller of a door (GIFTLIST here).
#include <string>

#include <gtest/gtest.h>

#include "tests/support/caller.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

namespace {

struct Home {
  testsupport::TempDir dir;
  Home() {
    hostwriter::MakewildFields mf;
    hostwriter::write_file(dir / "makewild.dat", hostwriter::makewild(mf));
    hostwriter::write_text(dir / "userinfo.dat", "JOHN SMITH\r\n2400\r\n");
    std::vector<hostwriter::FileEntry> files(21);
    for (auto& f : files) {
      f.name = "MINE.ZIP";
      f.uploader = "John Smith";
      f.description = "mine";
    }
    hostwriter::write_file(dir / "ALLFILES.DAT", hostwriter::allfiles(files));
  }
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
  testsupport::DoorCall call(home.options());
  ASSERT_TRUE(call.expect_screen("on COM3", 20)) << call.screen_saw();
  ASSERT_TRUE(call.expect_screen("press a key to continue", 20)) << call.screen_saw();
  call.press("x");
  ASSERT_TRUE(call.expect_screen("21 Files found.\r\n\nThanks for using GIFTVIEW!", 20)) << call.screen_saw();
  ASSERT_TRUE(call.wait_exit(20));
  EXPECT_EQ(call.exit_code(), 0);
  const std::string s = testsupport::plain(call.screen_saw());
  EXPECT_NE(s.find("--- the door's local screen ---\n\nRunning GIFTLIST in a door."), std::string::npos) << s;
  EXPECT_NE(s.find("Done.  21 files found"), std::string::npos) << s;
  EXPECT_NE(s.find("localcall: the door ended with exit code 0"), std::string::npos) << s;
}

TEST(Localcall, CtrlBracketHangsUp) {
  Home home;
  testsupport::DoorCall call(home.options());
  ASSERT_TRUE(call.expect_screen("press a key to continue", 20)) << call.screen_saw();
  call.press("\x1d");
  ASSERT_TRUE(call.wait_exit(20));
  EXPECT_EQ(call.exit_code(), 0);
  EXPECT_NE(testsupport::plain(call.screen_saw()).find("User dropped carrier"), std::string::npos);
}

TEST(Localcall, ExitStatusIsTheDoors) {
  testsupport::TempDir empty;
  auto o = Home().options();
  o.cwd = empty.path();  // no USERINFO.DAT: GIFTLIST ends with 1
  testsupport::DoorCall call(o);
  ASSERT_TRUE(call.wait_exit(20));
  EXPECT_EQ(call.exit_code(), 1);
  EXPECT_NE(call.screen_saw().find("Cannot open USERINFO.DAT"), std::string::npos);
}

}  // namespace
