// The door kit's parts against the fake line, keyboard and clock.
#include <gtest/gtest.h>

#include <string>

#include "doorkit/call.h"
#include "doorkit/chat.h"
#include "doorkit/supervision.h"
#include "doorkit/terminal.h"
#include "platform/fakes/fakedoor.h"

namespace {

using platform::FakeDoorLine;

struct Kit {
  platform::FakeDoor machine;
  doorkit::Call call{machine.get()};
  std::int64_t t0 = machine.clock.now();

  void open() { ASSERT_TRUE(call.open({2, 2400})); }
};

TEST(DoorCall, NothingCrossesTheLineBeforeItIsOpenOrAfterItIsReleased) {
  Kit k;
  auto use = [&] {
    k.call.send("hello");
    k.call.echo('x');
    k.call.discard_input();
    k.call.discard_output();
    k.call.release();
  };
  k.machine.line.type("typed");
  use();
  EXPECT_EQ(k.call.get(), -1);
  EXPECT_TRUE(k.call.carrier());  // no port: a carrier that cannot be lost
  EXPECT_EQ(k.call.queued(), 0);

  k.open();
  EXPECT_EQ(k.machine.line.rxsize, 128u);
  EXPECT_EQ(k.machine.line.txsize, 2048u);
  k.call.send("");  // nothing: not even an empty write
  k.call.send("hi");
  EXPECT_EQ(k.call.get(), 't');
  k.call.release();
  EXPECT_TRUE(k.machine.line.closed);
  EXPECT_EQ(k.machine.line.close_drop, 0);  // DTR kept up
  use();
  EXPECT_EQ(k.machine.line.sent, "hi");
  EXPECT_EQ(k.machine.line.rflushes + k.machine.line.tflushes, 0);

  k.machine.line.fail_open = true;
  EXPECT_FALSE(k.call.open({2, 2400}));
  EXPECT_FALSE(k.call.is_open());
}

TEST(DoorCall, EndUnwindsWithItsCode) {
  Kit k;
  try {
    k.call.end(3);
    FAIL();
  } catch (const doorkit::Ended& e) {
    EXPECT_EQ(e.code, 3);
  }
}

TEST(DoorCall, DrainWaitsForTheQueueAndWatchesAStalledLine) {
  struct Case {
    const char* what;
    int released_at;  // second the line lets the queue go; -1 never
    int dropped_at;   // second the carrier goes; -1 never
    int stalls;       // passes on which the stall callback ran
  } cases[] = {
      {"drained at once", 0, -1, 0},
      {"drained after 1 s", 1, -1, 0},
      {"a caller who hung up", -1, 3, -1},  // some passes after 2 s, then the wait ends
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Kit k;
    k.open();
    k.machine.line.hold_output = true;
    k.call.send("queued");
    if (c.released_at >= 0) k.machine.line.at(c.released_at, [](FakeDoorLine& l) { l.release_output(); });
    if (c.dropped_at >= 0) k.machine.line.at(c.dropped_at, [](FakeDoorLine& l) { l.drop_carrier(); });
    int stalls = 0;
    k.call.drain(2, [&] { ++stalls; });
    if (c.stalls >= 0) {
      EXPECT_EQ(stalls, c.stalls);
      EXPECT_EQ(k.machine.line.sent, "queued");
    } else {
      EXPECT_GT(stalls, 0);
      EXPECT_EQ(k.machine.clock.now() - k.t0, c.dropped_at);
    }
  }
}

TEST(DoorCall, AByteWaitsForClearToSendAndAnEmptyQueue) {
  Kit k;
  k.open();
  k.machine.line.cts = false;
  k.machine.line.at(3, [](FakeDoorLine& l) { l.cts = true; });
  int stalls = 0, lost = 0, gave_up = 0;
  doorkit::ByteWait w;
  w.stalled = [&] { ++stalls; };
  w.lost = [&] { ++lost; };
  w.give_up = [&] { ++gave_up; };
  k.call.wait_byte_room(w);
  EXPECT_EQ(k.machine.clock.now() - k.t0, 3);
  EXPECT_GT(stalls, 0);  // from the second second on
  EXPECT_EQ(lost + gave_up, 0);

  k.machine.line.cts = false;
  k.machine.line.at(5, [](FakeDoorLine& l) { l.drop_carrier(); });
  k.call.wait_byte_room(w);
  EXPECT_EQ(lost, 1);
}

TEST(DoorTimeLimit, StrictMomentsOneWarningAndAStoppedClock) {
  doorkit::TimeLimit t;
  t.start(1000, 120, 60);
  EXPECT_FALSE(t.warning_due(1060));
  EXPECT_TRUE(t.warning_due(1061));
  t.warned();
  EXPECT_FALSE(t.warning_due(1100));
  EXPECT_FALSE(t.over(1120));
  EXPECT_TRUE(t.over(1121));
  t.stop_for(300);  // a five-minute chat
  EXPECT_FALSE(t.over(1420));
  EXPECT_TRUE(t.over(1421));
  EXPECT_FALSE(t.warning_due(1400));  // given once, never again

  doorkit::TimeLimit none;
  none.start(1000, 0, 60);  // no minutes: over at the first later second
  EXPECT_FALSE(none.over(1000));
  EXPECT_TRUE(none.over(1001));
}

TEST(DoorSysopKeys, WhileBusyEscAndF1AreKeptAndTheRestDropped) {
  Kit k;
  doorkit::SysopKeys keys(k.machine.line);
  for (int c : {int{'a'}, 0, 72}) k.machine.line.key(c);  // a letter and an arrow key
  k.machine.line.fkey(platform::kScanF1);
  k.machine.line.fkey(platform::kScanF3);
  EXPECT_FALSE(keys.take_while_busy());
  k.machine.line.key('b');
  k.machine.line.key(platform::kKeyEsc);
  k.machine.line.key('c');
  EXPECT_TRUE(keys.take_while_busy());
  // F1 and ESC come first, in the order pressed; then what is left
  // on the keyboard.
  std::vector<int> got;
  while (keys.waiting()) got.push_back(keys.take());
  EXPECT_EQ(got, (std::vector<int>{0, platform::kScanF1, platform::kKeyEsc, 'c'}));
}

TEST(DoorChat, BothSidesSeeEachOthersKeys) {
  Kit k;
  k.open();
  k.machine.line.at(10, [](FakeDoorLine& l) { l.type(std::string("hi\r\x7f", 4)); });
  k.machine.line.key('O');
  k.machine.line.key('\r');
  k.machine.line.key(0);
  k.machine.line.key(72);  // an arrow key: its scan code goes as a character
  k.machine.line.at(30, [](FakeDoorLine& l) { l.fkey(platform::kScanF3); });
  int lost = 0;
  const doorkit::ChatTimes t = doorkit::chat(k.machine.get(), k.call, 20, [&] { ++lost; });
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(t.begchat, k.t0);
  EXPECT_EQ(t.endchat - t.begchat, 30);
  const std::string sent = k.machine.line.sent;
  EXPECT_NE(sent.find("\r\n\aATTENTION:  Sysop wishes to chat..\r\n"), std::string::npos);
  EXPECT_NE(sent.find("O\r\nH"), std::string::npos);  // the sysop's keys, CR followed by LF
  EXPECT_NE(sent.find("hi\r\n\b"), std::string::npos);  // the caller's echoed, DEL as backspace
  EXPECT_TRUE(sent.ends_with("\n\rThank you, you may continue\r\n"));
  EXPECT_NE(k.machine.screen.screen.find("<SR 1-19>"), std::string::npos);
  EXPECT_TRUE(k.machine.screen.stdout_text.ends_with("\n\nChat complete\r\n"));
  EXPECT_NE(k.machine.screen.stdout_text.find("O\r\nH"), std::string::npos);
}

TEST(DoorChat, ALostCarrierEndsItAndGivesTheScreenBack) {
  Kit k;
  k.open();
  k.machine.line.at(5, [](FakeDoorLine& l) { l.drop_carrier(); });
  struct Lost {};
  EXPECT_THROW(doorkit::chat(k.machine.get(), k.call, 20, [] { throw Lost{}; }), Lost);
  EXPECT_EQ(k.machine.clock.now() - k.t0, 5);
  EXPECT_EQ(k.machine.screen.stdout_text.find("Chat complete"), std::string::npos);
  EXPECT_TRUE(k.machine.screen.screen.ends_with("<SR 0-0>"));
}

// The caller's terminal asked whether it shows UTF-8, as the call opens:
// each case scripts the terminal's answers to the two cursor questions.
TEST(DoorTerminal, TheCursorProbeDecidesOnlyWhenTheLineLeavesItOpen) {
  using CS = platform::ComCharset;
  const std::string ask = "\x1b[6n", probe = "\xc3\xa9\x1b[6n", blank = "\x1b[3;7H  \x1b[3;7H";
  struct Case {
    const char* what;
    CS given;
    bool ansi;
    const char* first;   // the answer to the first question (null: none)
    const char* second;  // to the second
    CS want;
    std::string sent;
  } cases[] = {
      {"UTF-8: one column", CS::decide, true, "\x1b[3;7R", "\x1b[3;8R", CS::utf8, ask + probe + blank},
      {"CP437: two columns", CS::decide, true, "\x1b[3;7R", "\x1b[3;9R", CS::cp437, ask + probe + blank},
      {"keys typed around the answer", CS::decide, true, "x\x1b[A\x1b[3;7R", "y\x1b[3;8Rz", CS::utf8,
       ask + probe + blank},
      {"no answer", CS::decide, true, nullptr, nullptr, CS::cp437, ask},
      {"no second answer", CS::decide, true, "\x1b[3;7R", nullptr, CS::cp437, ask + probe + blank},
      {"not ANSI: never asked", CS::decide, false, nullptr, nullptr, CS::cp437, ""},
      {"the line says UTF-8", CS::utf8, true, nullptr, nullptr, CS::utf8, ""},
      {"the line says CP437", CS::cp437, true, nullptr, nullptr, CS::cp437, ""},
  };
  for (const Case& c : cases) {
    Kit k;
    k.machine.line.charset_given = c.given;
    if (c.first) k.machine.line.when_sent(ask, [&](FakeDoorLine& l) { l.type(c.first); });
    if (c.second) k.machine.line.when_sent(probe, [&](FakeDoorLine& l) { l.type(c.second); });
    const std::int64_t ms0 = k.machine.clock.now_ms();
    doorkit::PortSetup setup{2, 2400};
    setup.ansi = c.ansi;
    ASSERT_TRUE(k.call.open(setup)) << c.what;
    EXPECT_EQ(k.machine.line.charset(2), c.want) << c.what;
    EXPECT_EQ(k.machine.line.sent, c.sent) << c.what;
    EXPECT_LE(k.machine.clock.now_ms() - ms0, 1000) << c.what;
  }
}

}  // namespace

namespace {

// What the caller's keys come to through the call, up to the first pause.
std::string keys_of(doorkit::Call& call) {
  std::string got;
  for (int c; (c = call.get()) >= 0;) got.push_back(static_cast<char>(c));
  return got;
}

}  // namespace

TEST(DoorTerminal, ALateAnswerToTheProbeIsNoKey) {
  // A client in line mode holds the terminal's answer until the caller's
  // first Enter; it then arrives in front of that line.
  struct Case {
    const char* what;
    const char* first;   // answered at once (null: not at all)
    const char* later;   // what the caller's first line brings
    std::string keys;    // what the door reads of it
  } cases[] = {
      {"the late answer in front of the line", nullptr, "\x1b[1;1Rq\r", "q\r"},
      {"only one answer is owed", nullptr, "\x1b[1;1R\x1b[1;1Rq", "\x1b[1;1Rq"},
      {"an arrow key is a key", nullptr, "\x1b[A\x1b", "\x1b[A\x1b"},
      {"a report-like start that is not one", nullptr, "\x1b[12;x", "\x1b[12;x"},
      {"nothing owed once answered", "\x1b[3;7R", "\x1b[3;8R\x1b[1;1Rq", "\x1b[1;1Rq"},
  };
  for (const Case& c : cases) {
    Kit k;
    k.machine.line.charset_given = platform::ComCharset::decide;
    if (c.first) {
      k.machine.line.when_sent("\x1b[6n", [&](FakeDoorLine& l) { l.type(c.first); });
      k.machine.line.when_sent("\xc3\xa9\x1b[6n", [&](FakeDoorLine& l) { l.type(c.later); });
    }
    doorkit::PortSetup setup{2, 2400};
    setup.ansi = true;
    ASSERT_TRUE(k.call.open(setup)) << c.what;
    if (!c.first) k.machine.line.type(c.later);
    EXPECT_EQ(keys_of(k.call), c.keys) << c.what;
  }
}
