// GIFTLIST in-process: the door against an in-memory line, keyboard,
// console and clock.
#include "giftlist/giftlist.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machine/clock.h"
#include "platform/machine/console.h"
#include "platform/files/dospath.h"
#include "platform/machine/env.h"
#include "platform/fakes/fakecalllog.h"
#include "platform/fakes/fakedoor.h"
#include "tests/support/hostfiles.h"
#include "tests/support/homes.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

namespace {

using hostwriter::FileEntry;
using testsupport::upload;

const std::string kHeading = "\r\n\nYou have uploaded these files:\n\n";
const std::string kPrompt = "\n\r          press a key to continue";
const std::string kErase(35, '\b');
const std::string kSorry = "\r\n\a\aSorry, we must ask you to return to the board!";

std::string closing(long long n) {
  return "\n\n\r" + std::to_string(n) + " Files found.\r\n\nThanks for using GIFTVIEW!";
}

// One listed line as the caller receives it.
std::string line(const std::string& name, const std::string& descrip) {
  return "\r\n" + name + std::string(15 - name.size(), ' ') + descrip;
}

// A home node: MAKEWILD.DAT pointing at DB\, USERINFO.DAT, DB\ALLFILES.DAT.
struct Board {
  testsupport::TempDir home;
  platform::FakeDoor machine{home.path(), {{"WCPORTID", "2"}}};
  testsupport::GiftlistHome host{.dir = home.path(), .db = "db"};
  int code = -1;

  Board() {
    host.write_makewild();
    host.write_userinfo();
  }
  void userinfo(const std::string& text) {
    host.userinfo = text;
    host.write_userinfo();
  }
  void catalogue(const std::vector<FileEntry>& files) { write_catalogue(hostwriter::allfiles(files)); }
  void write_catalogue(const hostwriter::Buffer& b) { host.write_catalogue(b); }
  int run(std::vector<std::string> args = {}) {
    giftlist::Giftlist door(machine.get());
    code = door.run(args);
    return code;
  }
};

TEST(Giftlist, ListsTheCallersUploadsInColumns) {
  Board b;
  b.catalogue({upload("ONE.ZIP", "John Smith", "the first"),
               upload("OTHER.ZIP", "Mary Jones", "not his"),
               upload("ABCDEFGH.ZIP", "JOHN SMITH", "twelve characters"),
               upload("X", "john smith", ""),
               upload("TRAIL.ZIP", "John Smith ", "trailing blank: someone else")});
  EXPECT_EQ(b.run(), 0);
  EXPECT_EQ(b.machine.line.sent, kHeading + line("ONE.ZIP", "the first") +
                             line("ABCDEFGH.ZIP", "twelve characters") + line("X", "NO DESCRIPTION") +
                             closing(3));
  EXPECT_EQ(b.machine.line.port, 2u);
  EXPECT_EQ(b.machine.line.speed, 2400u);
  EXPECT_EQ(b.machine.line.parity, 0u);
  EXPECT_EQ(b.machine.line.bits, 3u);
  EXPECT_EQ(b.machine.line.stop, 0u);
  EXPECT_EQ(b.machine.line.rxsize, 128u);
  EXPECT_EQ(b.machine.line.txsize, 800u);
  EXPECT_TRUE(b.machine.line.closed);
  EXPECT_EQ(b.machine.line.close_drop, 0);
  const std::string& s = b.machine.screen.screen;
  EXPECT_NE(s.find("<CLS>\nRunning GIFTLIST in a door.\nJOHN SMITH is viewing his uploads.\n\n"
                   "Press ESCape to pop him back to the board.\n\nReading ALLFILES.DAT..."),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("<12,1>" + std::string(70, ' ') + "<12,1>ABCDEFGH.ZIP\n"), std::string::npos);
  EXPECT_EQ(s.substr(s.size() - 21), "\nDone.  3 files found");
}

TEST(Giftlist, RedirectedLocalOutputIsTextOneNameALine) {
  // Output that goes to a file or a pipe: no clearing or cursor placement,
  // no blanks that clear a row, each name on a line of its own, and a line
  // end after the last line, whichever way the door ends.
  const std::string running =
      "\nRunning GIFTLIST in a door.\nJOHN SMITH is viewing his uploads.\n\nPress ESCape to pop him back to "
      "the board.\n\nReading ALLFILES.DAT...";
  const struct {
    const char* what;
    std::function<void(Board&)> setup;
    std::string screen;
  } cases[] = {
      {"the list", [](Board&) {}, running + "\nONE.ZIP\nABCDEFGH.ZIP\n\nDone.  2 files found\n"},
      {"ESC", [](Board& b) { b.machine.line.when_sent("ABCDEFGH", [](platform::FakeDoorLine& l) { l.key(27); }); },
       running + "\nONE.ZIP\nABCDEFGH.ZIP\n"},
      {"no catalogue", [](Board& b) { std::remove(b.host.catalogue_path().c_str()); },
       running + "Error opening DB\\ALLFILES.DAT\n"},
      {"no WCPORTID", [](Board& b) { b.machine.env.unset("WCPORTID"); }, "\a\nCannot locate COM port...aborting.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Board b;
    b.machine.screen.tty = false;
    b.catalogue({upload("ONE.ZIP", "John Smith"), upload("ABCDEFGH.ZIP", "JOHN SMITH"), upload("C.ZIP", "x")});
    c.setup(b);
    b.run();
    EXPECT_EQ(b.machine.screen.screen, c.screen);
  }
}

TEST(Giftlist, TextsEndAtTheirFirstNul) {
  // Length bytes too large for their texts take the NUL padding after them:
  // the caller gets the texts alone, padded by their own lengths.
  Board b;
  b.userinfo(std::string("JOHN SMITH\0junk\r\n2400\r\n", 20));
  b.catalogue({upload(std::string("A.ZIP\0\0\0\0\0\0\0", 12), std::string("John Smith\0\0\0", 13),
                      std::string("the first\0\0", 11)),
               upload("B.ZIP", "John Smith", std::string("\0not shown", 10))});
  EXPECT_EQ(b.run(), 0);
  EXPECT_EQ(b.machine.line.sent,
            kHeading + line("A.ZIP", "the first") + line("B.ZIP", "NO DESCRIPTION") + closing(2));
}

TEST(Giftlist, CallerWithNoUploads) {
  Board b;
  b.catalogue({upload("OTHER.ZIP", "Mary Jones")});
  const auto t0 = b.machine.clock.now();
  EXPECT_EQ(b.run(), 0);
  EXPECT_EQ(b.machine.line.sent, kHeading + closing(0));
  EXPECT_EQ(b.machine.clock.now() - t0, 3);  // 1 second after the heading, 2 in quit
  EXPECT_NE(b.machine.screen.screen.find("\nDone.  0 files found"), std::string::npos);
}

// 20 uploads, the 20th with two continuation blocks that look like one of
// his records, then `after` more of his.
std::vector<FileEntry> page_and_more(int after) {
  std::vector<FileEntry> files;
  for (int i = 1; i <= 20; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.ZIP", i);
    files.push_back(upload(name, "John Smith", "file", i == 20 ? 600 : 0));
    files.push_back(upload("NOISE.ZIP", "Somebody Else"));
  }
  for (int i = 1; i <= after; ++i) files.push_back(upload("G" + std::to_string(i) + ".ZIP", "John Smith"));
  return files;
}

hostwriter::Buffer with_ghosts(const std::vector<FileEntry>& files) {
  hostwriter::Buffer b = hostwriter::allfiles(files);
  // Fill every continuation block with a record of his, which must never be listed.
  std::size_t off = 297;
  for (const auto& f : files) {
    off += 297;
    for (unsigned k = 0; k < f.msgbytes / 297u; ++k, off += 297) {
      auto ghost = hostwriter::file_record(upload("GHOST.ZIP", "John Smith"));
      std::copy(ghost.begin(), ghost.end(), b.begin() + static_cast<long>(off));
    }
  }
  return b;
}

TEST(Giftlist, PagePauseAnsweredGoesOnAfterTheContinuationBlocks) {
  Board b;
  const auto files = page_and_more(2);
  b.write_catalogue(with_ghosts(files));
  std::int64_t prompt_at = 0, erase_at = 0;
  const std::int64_t start = b.machine.clock.now();
  b.machine.line.when_sent(kPrompt, [&](platform::FakeDoorLine& l) {
    prompt_at = b.machine.clock.now_ms();
    l.at(b.machine.clock.now() - start + 5, [](platform::FakeDoorLine& l2) { l2.type("k"); });
  });
  b.machine.line.when_sent(kErase, [&](platform::FakeDoorLine&) { erase_at = b.machine.clock.now_ms(); });
  EXPECT_EQ(b.run(), 0);
  const std::string& out = b.machine.line.sent;
  EXPECT_EQ(out.find("GHOST"), std::string::npos);
  const auto prompt = out.find(kPrompt);
  ASSERT_NE(prompt, std::string::npos);
  EXPECT_EQ(out.substr(0, prompt).substr(prompt - 21), line("F20.ZIP", "file"));  // after the 20th
  EXPECT_EQ(out.substr(prompt + kPrompt.size()),
            kErase + line("G1.ZIP", "a file") + line("G2.ZIP", "a file") + closing(22));
  EXPECT_EQ(out.find(kPrompt, prompt + 1), std::string::npos);
  for (int i = 1; i <= 20; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.ZIP", i);
    EXPECT_EQ(out.find(name), out.rfind(name)) << name;  // each listed once
  }
  // Answered at the first one-second try after the byte came.
  EXPECT_GE(erase_at - prompt_at, 5000);
  EXPECT_LE(erase_at - prompt_at, 6000);
}

TEST(Giftlist, ByteTypedAheadAnswersTheNextPromptAfterOneSecond) {
  Board b;
  b.catalogue(page_and_more(0));
  b.machine.line.type("z");
  std::int64_t prompt_at = 0, erase_at = 0;
  b.machine.line.when_sent(kPrompt, [&](platform::FakeDoorLine&) { prompt_at = b.machine.clock.now_ms(); });
  b.machine.line.when_sent(kErase, [&](platform::FakeDoorLine&) { erase_at = b.machine.clock.now_ms(); });
  EXPECT_EQ(b.run(), 0);
  EXPECT_EQ(erase_at - prompt_at, 1000);
  EXPECT_EQ(b.machine.line.sent.substr(b.machine.line.sent.find(kPrompt)), kPrompt + kErase + closing(20));
}

TEST(Giftlist, UnansweredPromptFollowsEveryFileUntilAByteComes) {
  Board b;
  b.catalogue(page_and_more(3));
  // No answer to the first two prompts (30 s each); the third is answered.
  int prompts = 0;
  for (int i = 0; i < 3; ++i)
    b.machine.line.when_sent(kPrompt, [&, i](platform::FakeDoorLine& l) {
      ++prompts;
      if (i == 2) l.type("y");
    });
  const auto t0 = b.machine.clock.now();
  EXPECT_EQ(b.run(), 0);
  const std::string tail = b.machine.line.sent.substr(b.machine.line.sent.find(kPrompt));
  EXPECT_EQ(tail, kPrompt + line("G1.ZIP", "a file") + kPrompt + line("G2.ZIP", "a file") + kPrompt +
                      kErase + line("G3.ZIP", "a file") + closing(23));
  EXPECT_EQ(prompts, 3);
  // 1 s after the heading, 30 tries of 1 s at each unanswered prompt, 1 s to
  // the answer of the third, 2 s in quit.
  EXPECT_EQ(b.machine.clock.now() - t0, 1 + 30 + 30 + 1 + 2);
}

TEST(Giftlist, HangUpAtAPagePauseEndsTheDoorWithinASecond) {
  // The caller hangs up (or a signal comes, which the line reports the same
  // way) three seconds into the pause: the door ends then, not after the
  // thirtieth try, and quit does not wait for output that cannot leave.
  Board b;
  b.catalogue(page_and_more(2));
  const std::int64_t start = b.machine.clock.now();
  std::int64_t dropped_at = -1;
  b.machine.line.when_sent(kPrompt, [&](platform::FakeDoorLine& l) {
    l.at(b.machine.clock.now() - start + 3, [&](platform::FakeDoorLine& l2) {
      dropped_at = b.machine.clock.now_ms();
      l2.drop_carrier();
    });
  });
  EXPECT_EQ(b.run(), 0);
  ASSERT_GE(dropped_at, 0);
  EXPECT_LE(b.machine.clock.now_ms() - dropped_at, 1000);
  EXPECT_EQ(b.machine.line.sent.substr(b.machine.line.sent.size() - kPrompt.size()), kPrompt);
  EXPECT_EQ(b.machine.screen.screen.substr(b.machine.screen.screen.size() - 22), "\nUser dropped carrier\n");
  EXPECT_TRUE(b.machine.line.closed);
  EXPECT_EQ(b.machine.line.close_drop, 0);
}

TEST(Giftlist, QuitDropsWhatTheLineStillHoldsBeforeTheClose) {
  // Flow control holds every byte (clear-to-send low): after quit's wait,
  // what is still queued is discarded, so the close has nothing to drain.
  {
    Board b;
    b.catalogue({upload("OTHER.ZIP", "Mary Jones")});
    b.machine.line.hold_output = true;
    b.machine.line.cts = false;
    const auto t0 = b.machine.clock.now();
    EXPECT_EQ(b.run(), 0);
    EXPECT_TRUE(b.machine.line.closed);
    EXPECT_EQ(b.machine.line.queued_at_close, 0u);
    EXPECT_EQ(b.machine.clock.now() - t0, 3);  // 1 second after the heading, 2 in quit
  }
  {  // the caller gives up on a line that never drains
    Board b;
    b.catalogue({upload("A.ZIP", "John Smith"), upload("B.ZIP", "John Smith")});
    b.machine.line.hold_output = true;
    b.machine.line.cts = false;
    const auto t0 = b.machine.clock.now_ms();
    b.machine.line.at(10, [](platform::FakeDoorLine& l) { l.drop_carrier(); });
    EXPECT_EQ(b.run(), 0);
    EXPECT_TRUE(b.machine.line.closed);
    EXPECT_EQ(b.machine.line.queued_at_close, 0u);
    EXPECT_LE(b.machine.clock.now_ms() - t0, 11000);  // gone at 10 s: no wait in quit
  }
}

TEST(Giftlist, DatabaseIsReopenedAfterEachListedFile) {
  // While the door waits at the pause, the host replaces ALLFILES.DAT with
  // a longer copy: the door reads on in the new file, where it left off.
  Board b;
  auto files = page_and_more(0);
  b.catalogue(files);
  files.push_back(upload("NEWONE.ZIP", "John Smith", "added meanwhile"));
  b.machine.line.when_sent(kPrompt, [&](platform::FakeDoorLine& l) {
    const std::string tmp = b.home / "db/new.dat";
    hostwriter::write_file(tmp, hostwriter::allfiles(files));
    std::rename(tmp.c_str(), b.host.catalogue_path().c_str());
    l.type(" ");
  });
  EXPECT_EQ(b.run(), 0);
  EXPECT_NE(b.machine.line.sent.find(kErase + line("NEWONE.ZIP", "added meanwhile") + closing(21)), std::string::npos);
}

TEST(Giftlist, DatabaseGoneAfterAListedFileEndsTheDoor) {
  Board b;
  b.catalogue(page_and_more(2));
  b.machine.line.when_sent(kPrompt, [&](platform::FakeDoorLine& l) {
    std::remove(b.host.catalogue_path().c_str());
    l.type(" ");
  });
  EXPECT_EQ(b.run(), 0);
  EXPECT_EQ(b.machine.line.sent.substr(b.machine.line.sent.size() - kErase.size()), kErase);
  EXPECT_TRUE(b.machine.line.closed);
}

TEST(Giftlist, OutputDrainsBeforeTheNextRecord) {
  Board b;
  b.catalogue({upload("A.ZIP", "John Smith"), upload("B.ZIP", "John Smith")});
  b.machine.line.hold_output = true;
  b.machine.line.at(10, [](platform::FakeDoorLine& l) {
    l.hold_output = false;
    l.release_output();
  });
  const auto t0 = b.machine.clock.now();
  EXPECT_EQ(b.run(), 0);
  EXPECT_GE(b.machine.clock.now() - t0, 10);
  EXPECT_EQ(b.machine.line.sent, kHeading + line("A.ZIP", "a file") + line("B.ZIP", "a file") + closing(2));

  // A line that takes nothing is stalled: the sysop's ESC is looked at
  // then, and ends the door before the line moves again; what it held is
  // dropped by quit.
  Board c;
  c.catalogue({upload("A.ZIP", "John Smith")});
  c.machine.line.hold_output = true;
  c.machine.line.at(5, [](platform::FakeDoorLine& l) { l.key(27); });
  c.machine.line.at(20, [](platform::FakeDoorLine& l) {
    l.hold_output = false;
    l.release_output();
  });
  const auto t1 = c.machine.clock.now();
  EXPECT_EQ(c.run(), 0);
  EXPECT_LT(c.machine.clock.now() - t1, 12);
  EXPECT_EQ(c.machine.line.sent, "");
  EXPECT_GE(c.machine.line.tflushes, 1);
}

TEST(Giftlist, EscAndCarrierLossEndThroughQuit) {
  {
    Board b;
    b.catalogue({upload("A.ZIP", "John Smith"), upload("B.ZIP", "John Smith")});
    b.machine.line.when_sent("A.ZIP", [](platform::FakeDoorLine& l) { l.key(27); });
    EXPECT_EQ(b.run(), 0);
    EXPECT_EQ(b.machine.line.sent, kHeading + line("A.ZIP", "a file") + kSorry);
    EXPECT_EQ(b.machine.line.close_drop, 0);
  }
  {
    Board b;
    b.catalogue({upload("A.ZIP", "John Smith"), upload("B.ZIP", "John Smith")});
    b.machine.line.when_sent("A.ZIP", [](platform::FakeDoorLine& l) {
      l.fkey(59);  // other keys are read and ignored
      l.drop_carrier();
    });
    EXPECT_EQ(b.run(), 0);
    EXPECT_EQ(b.machine.line.sent, kHeading + line("A.ZIP", "a file"));
    EXPECT_EQ(b.machine.screen.screen.substr(b.machine.screen.screen.size() - 22), "\nUser dropped carrier\n");
    EXPECT_TRUE(b.machine.line.closed);
    EXPECT_EQ(b.machine.line.close_drop, 0);
  }
  {
    // Carrier is checked before the keyboard: a caller who has gone gets no apology.
    Board b;
    b.catalogue({upload("A.ZIP", "John Smith"), upload("B.ZIP", "John Smith")});
    b.machine.line.when_sent("A.ZIP", [](platform::FakeDoorLine& l) {
      l.key(27);
      l.drop_carrier();
    });
    EXPECT_EQ(b.run(), 0);
    EXPECT_EQ(b.machine.line.sent, kHeading + line("A.ZIP", "a file"));
    EXPECT_EQ(b.machine.screen.screen.substr(b.machine.screen.screen.size() - 22), "\nUser dropped carrier\n");
  }
}

TEST(Giftlist, StartUpFailures) {
  const struct {
    const char* what;
    std::function<void(Board&)> setup;
    int code;
    const char* screen;  // ends the local screen
  } cases[] = {
      {"no WCPORTID", [](Board& b) { b.machine.env.unset("WCPORTID"); }, 1, "\a\nCannot locate COM port...aborting."},
      {"no USERINFO.DAT", [](Board& b) { std::remove(b.host.userinfo_path().c_str()); }, 1,
       "\n\aCannot open USERINFO.DAT ... must run from WC Home node."},
      {"no MAKEWILD.DAT", [](Board& b) { std::remove(b.host.makewild_path().c_str()); }, 1,
       "\a\n\nCannot open MAKEWILD.DAT.\nRun from WC Home Node."},
      {"MAKEWILD.DAT too short",
       [](Board& b) { hostwriter::write_text(b.host.makewild_path(), "short"); }, 1,
       "it ends before the field at offset 95.\n"},
      {"no ALLFILES.DAT", [](Board&) {}, 0, "Error opening DB\\ALLFILES.DAT"},
      {"port 5", [](Board& b) { b.machine.env.set("WCPORTID", "5"); }, 0, "Reading ALLFILES.DAT..."},
      {"port 0", [](Board& b) { b.machine.env.set("WCPORTID", "COM2"); }, 0, "Reading ALLFILES.DAT..."},
      {"port 65538", [](Board& b) { b.machine.env.set("WCPORTID", "65538"); }, 0, "Reading ALLFILES.DAT..."},
      {"speed 0", [](Board& b) { b.userinfo("JOHN SMITH\r\nfast\r\n"); }, 0, "Reading ALLFILES.DAT..."},
      {"no speed line", [](Board& b) { b.userinfo("JOHN SMITH\r\n"); }, 0, "Reading ALLFILES.DAT..."},
  };
  for (const auto& c : cases) {
    Board b;
    if (std::string(c.what) != "no ALLFILES.DAT") b.catalogue({upload("A.ZIP", "John Smith")});
    c.setup(b);
    b.run();
    EXPECT_EQ(b.code, c.code) << c.what;
    EXPECT_EQ(b.machine.line.sent, "") << c.what;
    EXPECT_FALSE(b.machine.line.opened) << c.what;
    const std::string& s = b.machine.screen.screen;
    const std::string tail = c.screen;
    EXPECT_TRUE(s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0)
        << c.what << ": " << s;
    // The screen is cleared once WCPORTID is known, and again before the greeting.
    const int clears = c.code == 0 ? 2 : std::string(c.what) == "no WCPORTID" ? 0 : 1;
    EXPECT_EQ(b.machine.screen.clears, clears) << c.what;
  }
}

TEST(Giftlist, UserinfoLinesAndTheSpeedArgument) {
  const struct {
    const char* userinfo;
    std::vector<std::string> args;
    const char* name;  // as shown on the local screen
    unsigned speed;
    bool matches;      // the name matches "John Smith"
  } cases[] = {
      {"JOHN SMITH\r\n2400\r\n", {}, "JOHN SMITH", 2400, true},
      {"JOHN SMITH\r\n2400\r\n", {"9600"}, "JOHN SMITH", 9600, true},
      {"JOHN SMITH\r\n2400\r\n", {"9600", "x"}, "JOHN SMITH", 2400, true},
      {"JOHN SMITH\n  14400 bps\n", {}, "JOHN SMITH\n", 14400, false},  // bare LF stays in the name
      {"JOHN SMITH\r\n-2400\r\n", {"+19200"}, "JOHN SMITH", 19200, true},
      {"JOHN SMITH\r\n115200\r\nignored\r\n", {}, "JOHN SMITH", 115200, true},
      // longer than one 24-character read: still the name and the speed
      {"A VERY LONG NAME INDEED OF A CALLER\r\n2400\r\n", {}, "A VERY LONG NAME INDEED OF A CALLER", 2400,
       false},
  };
  for (const auto& c : cases) {
    Board b;
    b.userinfo(c.userinfo);
    b.catalogue({upload("A.ZIP", "John Smith")});
    EXPECT_EQ(b.run(c.args), 0) << c.userinfo;
    EXPECT_EQ(b.machine.line.speed, c.speed) << c.userinfo;
    EXPECT_NE(b.machine.screen.screen.find(std::string("\n") + c.name + " is viewing his uploads."), std::string::npos)
        << c.userinfo;
    EXPECT_EQ(b.machine.line.sent.find("A.ZIP") != std::string::npos, c.matches) << c.userinfo;
  }
}

// A host that writes no USERINFO.DAT: the caller, the speed and (without
// WCPORTID) the port come from its drop file, wherever the door finds it.
TEST(Giftlist, WithoutUserinfoTheDropFileNamesTheCaller) {
  const struct {
    const char* what;
    std::function<void(Board&)> setup;
    std::vector<std::string> args;
    const char* name;
    unsigned port, speed;
  } cases[] = {
      {"ENiGMA's DOOR32.SYS here, no WCPORTID",
       [](Board& b) { hostwriter::write_text(b.home / "door32.sys", testsupport::enigma_door32sys()); }, {},
       "Pat Mason", 1, 115200},
      {"WWIV's DOOR.SYS (LF, COM1 without a colon)",
       [](Board& b) { hostwriter::write_text(b.home / "DOOR.SYS", testsupport::wwiv_doorsys()); }, {},
       "Pat Mason", 1, 38400},
      {"DOOR.SYS as the argument, from another directory; WCPORTID rules the port",
       [](Board& b) {
         b.machine.env.set("WCPORTID", "2");
         hostwriter::write_text(b.home.mkdir("drop/node3") + "/DOOR.SYS", testsupport::enigma_doorsys());
       },
       {"drop/node3/door.sys"}, "Pat Mason", 2, 57600},
      {"WCDROPFILE names DOOR32.SYS elsewhere",
       [](Board& b) {
         hostwriter::write_text(b.home.mkdir("e/1/temp") + "/DOOR32.SYS", testsupport::wwiv_door32sys());
         b.machine.env.set("WCDROPFILE", b.home / "e/1/temp/DOOR32.SYS");
       },
       {}, "Pat Mason", 1, 38400},
      {"USERINFO.DAT present: the Part's caller, and the argument is no speed",
       [](Board& b) {
         b.machine.env.set("WCPORTID", "2");
         b.userinfo("JOHN SMITH\r\n2400\r\n");
         hostwriter::write_text(b.home / "DOOR32.SYS", testsupport::enigma_door32sys());
       },
       {"DOOR32.SYS"}, "JOHN SMITH", 2, 2400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Board b;
    std::remove(b.host.userinfo_path().c_str());
    b.machine.env.unset("WCPORTID");
    b.catalogue({upload("HIS.ZIP", "John Smith"), upload("PATS.ZIP", "PAT MASON", "hers")});
    c.setup(b);
    EXPECT_EQ(b.run(c.args), 0) << b.machine.screen.screen;
    EXPECT_EQ(b.machine.line.port, c.port);
    EXPECT_EQ(b.machine.line.speed, c.speed);
    EXPECT_NE(b.machine.screen.screen.find(std::string("\n") + c.name + " is viewing his uploads."), std::string::npos);
    EXPECT_EQ(b.machine.line.sent.find("PATS.ZIP") != std::string::npos, c.name == std::string("Pat Mason"));
    for (const auto& l : b.machine.log.lines) EXPECT_NE(l.level, platform::CallLog::Level::warning) << l.text;  // no failure
  }
}

// On a line that is no device a start-up failure reaches the caller (CR LF
// line ends) and the host's log too; the exit codes stay.
TEST(Giftlist, StartUpFailuresOnAStreamLineReachTheCallerAndTheLog) {
  const struct {
    const char* what;
    std::function<void(Board&)> setup;
    int code;
    unsigned port;
    std::string text, logged;
  } cases[] = {
      {"no USERINFO.DAT, DOSCOM2=stdio",
       [](Board& b) {
         b.machine.env.set("DOSCOM2", "stdio");
         std::remove(b.host.userinfo_path().c_str());
       },
       1, 2, "\n\aCannot open USERINFO.DAT ... must run from WC Home node.",
       "start-up failed: \"Cannot open USERINFO.DAT ... must run from WC Home node.\""},
      {"no WCPORTID, COM3 a socket",
       [](Board& b) {
         b.machine.env.unset("WCPORTID");
         b.machine.env.set("DOSCOM3", "socket:5");
       },
       1, 3, "\a\nCannot locate COM port...aborting.", "start-up failed: \"Cannot locate COM port...aborting.\""},
      {"no MAKEWILD.DAT, the line DOOR32.SYS's standard streams",
       [](Board& b) {
         std::remove(b.host.userinfo_path().c_str());
         std::remove(b.host.makewild_path().c_str());
         b.machine.env.unset("WCPORTID");
         hostwriter::write_text(b.home / "DOOR32.SYS", testsupport::enigma_door32sys());
       },
       1, 1, "\a\n\nCannot open MAKEWILD.DAT.\nRun from WC Home Node.",
       "start-up failed: \"Cannot open MAKEWILD.DAT. Run from WC Home Node.\""},
      // Past the start-up: the call's end line says why.
      {"no ALLFILES.DAT, DOSCOM2=tcp:", [](Board& b) { b.machine.env.set("DOSCOM2", "tcp:127.0.0.1:9"); }, 0, 2,
       "Error opening DB\\ALLFILES.DAT", "ended=error reason=\"Error opening DB\\\\ALLFILES.DAT\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Board b;
    if (c.code == 1) b.catalogue({upload("A.ZIP", "John Smith")});
    c.setup(b);
    EXPECT_EQ(b.run(), c.code);
    ASSERT_FALSE(b.machine.log.lines.empty());
    EXPECT_EQ(b.machine.log.lines.back().level, platform::CallLog::Level::warning);
    if (c.code == 1) {
      ASSERT_EQ(b.machine.log.lines.size(), 1u);
      EXPECT_EQ(b.machine.log.lines[0].text, c.logged);
    } else {
      EXPECT_NE(b.machine.log.lines.back().text.find(c.logged), std::string::npos) << b.machine.log.lines.back().text;
    }
    std::string crlf;
    for (char ch : c.text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(b.machine.line.sent, crlf);
    EXPECT_EQ(b.machine.line.port, c.port);
    EXPECT_TRUE(b.machine.line.closed);
    EXPECT_EQ(b.machine.line.close_drop, 0);
  }
}

// A port that does not open shows nothing, as ever; on a line that is no
// device the call log says so.
TEST(Giftlist, APortThatDoesNotOpenIsLoggedOnAStreamLine) {
  for (const char* doscom : {"", "tcp:127.0.0.1:9"}) {
    SCOPED_TRACE(doscom);
    Board b;
    if (*doscom) b.machine.env.set("DOSCOM2", doscom);
    b.catalogue({upload("A.ZIP", "John Smith")});
    b.machine.line.fail_open = true;
    EXPECT_EQ(b.run(), 0);
    EXPECT_EQ(b.machine.line.sent, "");
    // The call's end line says why, on a device line too.
    ASSERT_EQ(b.machine.log.lines.size(), 2u);
    EXPECT_EQ(b.machine.log.lines[1].level, platform::CallLog::Level::warning);
    EXPECT_NE(b.machine.log.lines[1].text.find(" ended=error reason=\"Cannot open COM port (COM2)\""), std::string::npos)
        << b.machine.log.lines[1].text;
  }
}

TEST(Giftlist, CountsBeyondFourDigitsArePrintedWhole) {
  Board b;
  std::vector<FileEntry> files(10001, upload("MANY.ZIP", "John Smith"));
  b.catalogue(files);
  b.machine.line.type(std::string(500, 'k'));  // one answer for each page prompt
  EXPECT_EQ(b.run(), 0);
  EXPECT_EQ(b.machine.line.sent.substr(b.machine.line.sent.size() - closing(10001).size()), closing(10001));
  EXPECT_NE(b.machine.screen.screen.find("\nDone.  10001 files found"), std::string::npos);
}

TEST(Giftlist, DamagedCatalogueEndsTheScanCleanly) {
  // A record whose continuation blocks run past the end, then a fragment.
  Board b;
  auto buf = hostwriter::allfiles({upload("A.ZIP", "John Smith"), upload("B.ZIP", "John Smith", "x", 5000)});
  buf.resize(buf.size() - 297 * 10);  // B's 16 blocks are cut to 6
  buf.insert(buf.end(), 100, 'x');
  b.write_catalogue(buf);
  EXPECT_EQ(b.run(), 0);
  EXPECT_EQ(b.machine.line.sent, kHeading + line("A.ZIP", "a file") + line("B.ZIP", "x") + closing(2));
}

}  // namespace

namespace {

// The two lines of a whole call in the call log, for each way it ends.
TEST(GiftlistLog, TheStartAndEndOfEveryCall) {
  const struct {
    const char* what;
    std::function<void(Board&)> setup;
    std::string end;
  } cases[] = {
      {"the list sent", [](Board&) {}, " files=2 ended=done secs=3"},
      {"the sysop's ESC", [](Board& b) { b.machine.line.key(27); }, " files=0 ended=sysop secs=3"},
      {"carrier lost", [](Board& b) { b.machine.line.drop_carrier(); }, " files=0 ended=carrier secs=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Board b;
    b.catalogue({upload("A.ZIP", "John Smith"), upload("B.ZIP", "Mary Jones"), upload("C.ZIP", "John Smith")});
    b.machine.line.when_sent(kHeading, [&](platform::FakeDoorLine&) { c.setup(b); });
    EXPECT_EQ(b.run(), 0);
    const std::string who = "node=" + b.home.path() + " line=COM2:/dev/ttyS1 caller=\"JOHN SMITH\"";
    ASSERT_EQ(b.machine.log.lines.size(), 2u);
    EXPECT_EQ(b.machine.log.lines[0].text, "call start " + who);
    EXPECT_EQ(b.machine.log.lines[1].text, "call end " + who + c.end);
  }
}

}  // namespace
