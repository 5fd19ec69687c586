// The doors' real platform: the serial kit on a pseudo-terminal pair, the
// key decoder, the local keyboard on a pty, the waiter and the signals.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machine/console.h"
#include "platform/machine/env.h"
#include "platform/line/line_signals.h"
#include "platform/door/poll_waiter.h"
#include "platform/door/terminal_keys.h"
#include "platform/line/termios_kit.h"
#include "tests/support/tempdir.h"

namespace {

using platform::KeyDecoder;
using platform::TermiosKit;

// A pty pair: the test holds the master; the slave is the COM device.
struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master);
    unlockpt(master);
    slave = ptsname(master);
  }
  ~Pty() { hang_up(); }
  void hang_up() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  void write(const std::string& s) const { ASSERT_EQ(::write(master, s.data(), s.size()), ssize_t(s.size())); }
  // What the door sent, waiting up to 2 s for `n` bytes.
  std::string read(std::size_t n) const {
    std::string got;
    while (got.size() < n) {
      pollfd pf{master, POLLIN, 0};
      if (poll(&pf, 1, 2000) <= 0) break;
      char buf[256];
      const ssize_t k = ::read(master, buf, sizeof buf);
      if (k <= 0) break;
      got.append(buf, static_cast<std::size_t>(k));
    }
    return got;
  }
};

// Polls `f` for up to 2 s.
template <typename F>
bool eventually(F f) {
  for (int i = 0; i < 200; ++i) {
    if (f()) return true;
    usleep(10000);
  }
  return false;
}

std::vector<int> decode(const std::string& bytes, bool flush = true) {
  KeyDecoder d;
  std::vector<int> out;
  for (char c : bytes) d.feed(static_cast<std::uint8_t>(c), out);
  if (flush) d.flush(out);
  return out;
}

TEST(KeyDecoder, TerminalSequencesBecomePcKeyCodes) {
  const struct {
    const char* bytes;
    std::vector<int> codes;
  } cases[] = {
      {"\x1bOP", {0, 59}},            // F1 (xterm, tmux, screen)
      {"\x1bOR", {0, 61}},            // F3
      {"\x1b[[A", {0, 59}},           // F1 on the Linux console
      {"\x1b[[C", {0, 61}},           // F3 on the Linux console
      {"\x1b[11~", {0, 59}},          // F1 (rxvt, VT220)
      {"\x1b[21~", {0, 68}},          // F10
      {"\x1b[A", {0, 72}},            // Up
      {"\x1bOB", {0, 80}},            // Down, application mode
      {"\x1b[D\x1b[C", {0, 75, 0, 77}},
      {"\x1b[1~\x1b[4~\x1b[5~\x1b[6~", {0, 71, 0, 79, 0, 73, 0, 81}},
      {"\x1b[2~\x1b[3~", {0, 82, 0, 83}},
      {"\x1b", {27}},                 // a lone ESC, once the pause has passed
      // ESC with a byte at once behind it is a key sequence, never ESC:
      // Alt+letter, Alt+Esc, Alt+F1, a sequence cut short; unknown ones
      // are dropped whole, and what follows them is read afresh
      {"\x1bx", {}},
      {"\x1bxq", {'q'}},
      {"\x1b\r", {}},
      {"\x1b\x1b", {}},
      {"\x1b\x1bOP" "c", {'c'}},
      {"\x1b[", {}},
      {"\x1b[1;5A" "a", {'a'}},
      {"\x1bOz" "b", {'b'}},
      {"\x1b[123456789012345678~" "d", {'d'}},
      {"\x1b[1\x1bOR", {0, 61}},      // cut short by the next key
      {"A\r\x7f", {'A', 13, 8}},      // Enter, Backspace
      {"\x1bOP\x1b", {0, 59, 27}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.codes) << testing::PrintToString(c.bytes);
}

TEST(KeyDecoder, HoldsBackOnlyWhatMayStillBeASequence) {
  KeyDecoder d;
  std::vector<int> out;
  // ESC, a pause, then a key: the ESC key and that key.
  d.feed(0x1b, out);
  d.flush(out);
  d.feed('x', out);
  EXPECT_EQ(out, (std::vector<int>{27, 'x'}));
  out.clear();

  d.feed(0x1b, out);
  EXPECT_TRUE(d.pending());
  EXPECT_TRUE(out.empty());
  d.feed('O', out);
  d.feed('R', out);
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(out, (std::vector<int>{0, 61}));

  // A terminfo sequence goes before the built-in ones.
  KeyDecoder t({{"\x1b[Z", 15}});
  out.clear();
  for (char c : std::string("\x1b[Z")) t.feed(static_cast<std::uint8_t>(c), out);
  EXPECT_EQ(out, (std::vector<int>{0, 15}));
}

TEST(KeyDecoder, AnyByteStreamDecodesToKeysAndEndsSettled) {
  std::mt19937 rng(7);
  const char alphabet[] = "\x1b[O~0123;ABCDPQRSHFaz\x7f\r";
  for (int round = 0; round < 2000; ++round) {
    KeyDecoder d;
    std::vector<int> out;
    const int len = static_cast<int>(rng() % 12);
    std::size_t escs = 0;
    for (int i = 0; i < len; ++i) {
      const char c = alphabet[rng() % (sizeof alphabet - 1)];
      escs += c == '\x1b';
      d.feed(static_cast<std::uint8_t>(c), out);
    }
    d.flush(out);
    while (d.pending()) d.flush(out);
    for (int k : out) ASSERT_TRUE(k >= 0 && k <= 255);
    ASSERT_LE(out.size(), static_cast<std::size_t>(len) + escs);
  }
}

TEST(TermiosKit, DeviceNamesComeFromDoscom) {
  platform::MapEnvironment env({{"DOSCOM2", "/dev/ttyUSB0"}, {"DOSCOM4", "stdio"}});
  EXPECT_EQ(TermiosKit::line_of(env, 1).path, "/dev/ttyS0");
  EXPECT_EQ(TermiosKit::line_of(env, 2).path, "/dev/ttyUSB0");
  EXPECT_EQ(TermiosKit::line_of(env, 3).path, "/dev/ttyS2");
  EXPECT_TRUE(TermiosKit::any_stdio(env));
  EXPECT_FALSE(TermiosKit::any_stdio(platform::MapEnvironment(std::map<std::string, std::string>{{"DOSCOM1", "/dev/pts/3"}})));
}

TEST(TermiosKit, PortchgChecksAndRecordsComThreeAndFour) {
  platform::MapEnvironment env;
  TermiosKit kit(env);
  EXPECT_EQ(kit._portchg(3, 0x3E0, 0x20, 0x0D), 0);
  EXPECT_EQ(kit.setting(3).base, 0x3E0u);
  EXPECT_EQ(kit.setting(3).vector, 0x0Du);
  EXPECT_EQ(kit._portchg(4, 0, 0x20, 0), 0);  // zero leaves a setting as it was
  EXPECT_EQ(kit.setting(4).base, 0x2E8u);
  EXPECT_EQ(kit.setting(4).mask, 0x20u);
  for (unsigned p : {0u, 1u, 2u, 5u, 9u}) EXPECT_EQ(kit._portchg(p, 0x3E8, 0x10, 0x0C), -1) << p;
  EXPECT_EQ(kit.setting(1).base, 0x3F8u);
}

TEST(TermiosKit, OpenRefusesWhatCannotBeSet) {
  Pty pty;
  testsupport::TempDir tmp;
  const std::string plain_file = tmp / "notatty";
  close(open(plain_file.c_str(), O_CREAT | O_WRONLY, 0644));
  platform::MapEnvironment env({{"DOSCOM1", pty.slave},
                                {"DOSCOM2", tmp / "missing"},
                                {"DOSCOM3", plain_file}});
  TermiosKit kit(env);
  EXPECT_EQ(kit.comm_opn(0, 2400, 0, 3, 0, 128, 800, 1), -1);
  EXPECT_EQ(kit.comm_opn(5, 2400, 0, 3, 0, 128, 800, 1), -1);
  EXPECT_EQ(kit.comm_opn(1, 0, 0, 3, 0, 128, 800, 1), -1);      // speed 0
  EXPECT_EQ(kit.comm_opn(1, 2400, 0x10, 3, 0, 128, 800, 1), -1);  // no such parity code
  EXPECT_EQ(kit.comm_opn(1, 2400, 0, 4, 0, 128, 800, 1), -1);
  EXPECT_EQ(kit.comm_opn(1, 2400, 0, 3, 2, 128, 800, 1), -1);
  EXPECT_EQ(kit.comm_opn(2, 2400, 0, 3, 0, 128, 800, 1), -1);   // no device
  EXPECT_EQ(kit.comm_opn(3, 2400, 0, 3, 0, 128, 800, 1), -1);   // not a terminal
  EXPECT_EQ(kit.comm_close(1, 0), -1);                            // never opened
  EXPECT_TRUE(kit.watches().empty());
}

TEST(TermiosKit, SettingsAreAcceptedAndBytesFlowBothWays) {
  const struct {
    unsigned speed, parity, bits;
  } settings[] = {{2400, platform::kParityNone, platform::kBits8},
                  {9600, platform::kParityEven, platform::kBits7},
                  {14400, platform::kParityNone, platform::kBits8},  // no B constant
                  {115200, platform::kParityNone, platform::kBits8}};
  for (const auto& s : settings) {
    Pty pty;
    platform::MapEnvironment env({{"DOSCOM2", pty.slave}});
    TermiosKit kit(env);
    ASSERT_EQ(kit.comm_opn(2, s.speed, s.parity, s.bits, 0, 128, 800, 1), 2) << s.speed;
    EXPECT_EQ(kit.comm_opn(2, s.speed, s.parity, s.bits, 0, 128, 800, 1), -1);  // already open
    EXPECT_EQ(kit.lc_mstat(2) & (platform::kMsrDCD | platform::kMsrCTS),
              platform::kMsrDCD | platform::kMsrCTS);
    const std::string text = std::string("\r\nHi\0\xff", 6);
    EXPECT_EQ(kit.lc_puts(2, text.data(), static_cast<int>(text.size())), 0);
    EXPECT_EQ(kit.lc_put(2, 'Z'), 0);
    // A pty is paced: the kit holds what the line has not had time for.
    ASSERT_TRUE(eventually([&] { return kit.lc_ocnt(2) == 0; }));
    kit.service();
    EXPECT_EQ(pty.read(7), text + "Z");
    EXPECT_EQ(kit.lc_get(2), -1);
    pty.write(std::string("a\r\xfe", 3));
    int c = -1;
    ASSERT_TRUE(eventually([&] { return (c = kit.lc_get(2)) != -1; }));
    EXPECT_EQ(c, 'a');
    EXPECT_EQ(kit.lc_get(2), '\r');  // raw: no translation
    EXPECT_EQ(kit.lc_get(2), 0xfe);
    EXPECT_EQ(kit.lc_get(2), -1);
    EXPECT_EQ(kit.comm_close(2, 0), 0);
    EXPECT_EQ(kit.lc_get(2), -1);
    EXPECT_EQ(kit.lc_puts(2, "x", 1), -1);
  }
}

TEST(TermiosKit, ReceiveFlushDiscardsWhatArrived) {
  Pty pty;
  platform::MapEnvironment env({{"DOSCOM1", pty.slave}});
  TermiosKit kit(env);
  ASSERT_EQ(kit.comm_opn(1, 2400, 0, 3, 0, 128, 800, 1), 1);
  pty.write("abc");
  ASSERT_TRUE(eventually([&] {
    pollfd pf{kit.watches()[0].read_fd, POLLIN, 0};
    return poll(&pf, 1, 0) > 0;
  }));
  EXPECT_EQ(kit.lc_get(1), 'a');  // b and c are now in the kit's buffer
  EXPECT_EQ(kit.lc_rflush(1), 0);
  EXPECT_EQ(kit.lc_get(1), -1);
  EXPECT_EQ(kit.lc_tflush(1), 0);
  pty.write("d");
  ASSERT_TRUE(eventually([&] { return kit.lc_get(1) == 'd'; }));
}

TEST(TermiosKit, HangUpIsCarrierLoss) {
  Pty pty;
  platform::MapEnvironment env({{"DOSCOM1", pty.slave}});
  TermiosKit kit(env);
  ASSERT_EQ(kit.comm_opn(1, 2400, 0, 3, 0, 128, 800, 1), 1);
  pty.write("unread");
  pty.hang_up();
  EXPECT_EQ(kit.lc_mstat(1) & platform::kMsrDCD, 0);
  EXPECT_NE(kit.lc_mstat(1) & platform::kMsrCTS, 0);
  EXPECT_EQ(kit.lc_puts(1, "gone", 4), -1);  // fails at once instead of blocking
  EXPECT_EQ(kit.lc_get(1), -1);
  EXPECT_EQ(kit.comm_close(1, 0), 0);
}

TEST(TermiosKit, CloseKeepsTheLineUpUnlessAskedToDrop) {
  for (int drop : {0, 1}) {
    Pty pty;
    const int watcher = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    termios before{};
    tcgetattr(watcher, &before);
    before.c_cflag |= HUPCL;  // a line set to hang up on close
    tcsetattr(watcher, TCSANOW, &before);
    platform::MapEnvironment env({{"DOSCOM1", pty.slave}});
    {
      TermiosKit kit(env);
      ASSERT_EQ(kit.comm_opn(1, 2400, 0, 3, 0, 128, 800, 1), 1);
      termios open_mode{};
      tcgetattr(watcher, &open_mode);
      EXPECT_EQ(open_mode.c_lflag & (ECHO | ICANON), 0u);  // raw while open
      EXPECT_NE(open_mode.c_cflag & CLOCAL, 0u);
      EXPECT_EQ(kit.comm_close(1, drop), 0);
      EXPECT_EQ(kit.comm_close(1, drop), -1);
    }
    termios after{};
    tcgetattr(watcher, &after);
    EXPECT_EQ((after.c_cflag & HUPCL) != 0, drop == 1) << drop;
    EXPECT_EQ(after.c_lflag & (ECHO | ICANON), before.c_lflag & (ECHO | ICANON));
    close(watcher);
  }
}

TEST(TermiosKit, TerminationSignalsCountAsCarrierLossAndWakeTheWaiter) {
  Pty pty;
  platform::MapEnvironment env({{"DOSCOM1", pty.slave}});
  platform::linesignals::install();
  TermiosKit kit(env);
  platform::TerminalKeys keys(-1);
  platform::PollWaiter waiter(kit, keys);
  ASSERT_EQ(kit.comm_opn(1, 2400, 0, 3, 0, 128, 800, 1), 1);
  ASSERT_NE(kit.lc_mstat(1) & platform::kMsrDCD, 0);
  for (int sig : platform::linesignals::kEnding) {
    std::thread later([sig] {
      usleep(100000);
      kill(getpid(), sig);
    });
    const auto t0 = std::chrono::steady_clock::now();
    waiter.wait_input(20000);
    later.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << sig;
    EXPECT_EQ(kit.lc_mstat(1) & platform::kMsrDCD, 0) << sig;
    EXPECT_EQ(platform::linesignals::last(), sig);  // named in the call's log
    platform::linesignals::reset_for_test();
    EXPECT_NE(kit.lc_mstat(1) & platform::kMsrDCD, 0);
  }
}

TEST(PollWaiter, WakesForTheCallerAndForKeys) {
  Pty line, console;
  platform::MapEnvironment env({{"DOSCOM1", line.slave}});
  TermiosKit kit(env);
  ASSERT_EQ(kit.comm_opn(1, 2400, 0, 3, 0, 128, 800, 1), 1);
  const int con = open(console.slave.c_str(), O_RDWR | O_NOCTTY);
  platform::TerminalKeys keys(con);
  platform::PollWaiter waiter(kit, keys);
  const auto returns_soon = [&](auto poke) {
    std::thread t([&] {
      usleep(50000);
      poke();
    });
    const auto t0 = std::chrono::steady_clock::now();
    waiter.wait_input(20000);
    t.join();
    return std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10);
  };
  EXPECT_TRUE(returns_soon([&] { line.write("x"); }));
  EXPECT_EQ(kit.lc_get(1), 'x');
  EXPECT_TRUE(returns_soon([&] { console.write("\x1b"); }));
  // The lone ESC is decided once its pause is over.
  while (!keys.kbhit()) waiter.wait_input(1000);
  EXPECT_EQ(keys.getkey(), 27);
  waiter.wait_output(10);  // a pty with room: returns at once
  close(con);
}

// A door that finds its byte held by the pacer waits for room; when the
// pacer comes due as that wait begins, the wait ends at once rather than
// after its whole time, which would leave the line idle.
TEST(PollWaiter, WaitForRoomEndsAtOnceWhenThePacerIsDue) {
  Pty line;
  platform::MapEnvironment env({{"DOSCOM1", line.slave}});
  TermiosKit kit(env);
  platform::TerminalKeys keys(-1);
  platform::PollWaiter waiter(kit, keys);
  ASSERT_EQ(kit.comm_opn(1, 115200, 0, 3, 0, 128, 800, 1), 1);
  const std::string text(100, 'x');  // 8.7 ms of line time: the pacer holds the end of it
  ASSERT_EQ(kit.lc_puts(1, text.data(), static_cast<int>(text.size())), 0);
  ASSERT_GT(kit.lc_ocnt(1), 0);
  usleep(20000);  // the door was busy: by now all of it is due
  const auto t0 = std::chrono::steady_clock::now();
  waiter.wait_output(500);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
  EXPECT_EQ(kit.lc_ocnt(1), 0);
}

// The sysop's console in a UTF-8 locale: a character typed there is one
// key, its CP437 byte; one CP437 has no byte for is dropped.
TEST(TerminalKeys, AUtf8ConsoleTypesCp437) {
  struct Case {
    std::map<std::string, std::string> vars;
    bool utf8;
  } locales[] = {
      {{{"LANG", "C.UTF-8"}}, true},
      {{{"LANG", "de_DE.utf8"}, {"LC_CTYPE", "C"}}, false},  // LC_CTYPE first
      {{{"LC_ALL", "en_US.UTF-8"}, {"LC_CTYPE", "C"}}, true},
      {{{"LC_ALL", ""}, {"LANG", "fr_FR.UTF-8"}}, true},    // empty is unset
      {{}, false},
  };
  for (const Case& c : locales) EXPECT_EQ(platform::utf8_locale(platform::MapEnvironment(c.vars)), c.utf8);

  Pty console;
  const int con = open(console.slave.c_str(), O_RDWR | O_NOCTTY);
  platform::TerminalKeys keys(con, true, true);
  console.write("é€\xc3x\x1bOP\xe2\x95");  // é, €, a cut-off sequence, x, F1, and the start of ═
  console.write("\x90");
  std::vector<int> got;
  ASSERT_TRUE(eventually([&] {
    while (keys.kbhit()) got.push_back(keys.getkey());
    return got.size() >= 5;
  }));
  EXPECT_EQ(got, (std::vector<int>{0x82, 'x', 0, 59, 0xCD}));
  close(con);
}

TEST(TerminalKeys, RawWhileInUseAndRestoredAfter) {
  Pty console;
  const int con = open(console.slave.c_str(), O_RDWR | O_NOCTTY);
  termios before{};
  tcgetattr(con, &before);
  ASSERT_NE(before.c_lflag & ECHO, 0u);
  {
    platform::TerminalKeys keys(con);
    EXPECT_EQ(keys.fd(), con);
    termios raw{};
    tcgetattr(con, &raw);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON), 0u);
    // Not this process's terminal: ^C is read here (see below).
    EXPECT_EQ(raw.c_lflag & ISIG, 0u);
    console.write("\x1bOR\r\x7f");
    std::vector<int> got;
    ASSERT_TRUE(eventually([&] {
      while (keys.kbhit()) got.push_back(keys.getkey());
      return got.size() >= 4;
    }));
    EXPECT_EQ(got, (std::vector<int>{0, 61, 13, 8}));
    EXPECT_EQ(keys.getkey(), -1);
  }
  termios after{};
  tcgetattr(con, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  close(con);

  int p[2];
  ASSERT_EQ(pipe(p), 0);
  platform::TerminalKeys none(p[0]);  // not a terminal: no local keys
  EXPECT_EQ(none.fd(), -1);
  ASSERT_EQ(write(p[1], "\x1b", 1), 1);
  EXPECT_FALSE(none.kbhit());
  close(p[0]);
  close(p[1]);
}

// ^C ends the door in order whether or not its console is the terminal's
// foreground job: in the foreground the terminal's own signal does it; on a
// window whose foreground is another program (localcall --console beside an
// idle shell), the door reads the key and raises the signal itself.
TEST(TerminalKeys, InterruptKeyEndsTheDoorOnAnyConsole) {
  Pty console;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The terminal's session leader: its foreground job is this process.
    setsid();
    const int fd = open(console.slave.c_str(), O_RDWR);
    bool ok = fd >= 0 && tcgetpgrp(fd) == getpgrp();
    {
      platform::TerminalKeys keys(fd);
      termios raw{};
      ok = ok && tcgetattr(fd, &raw) == 0 && (raw.c_lflag & ISIG) != 0 && (raw.c_lflag & ICANON) == 0;
    }
    _exit(ok ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "foreground: ^C is the terminal's";

  platform::linesignals::install();
  platform::linesignals::reset_for_test();
  const int con = open(console.slave.c_str(), O_RDWR | O_NOCTTY);
  {
    platform::TerminalKeys keys(con);
    console.write("a\x03");
    std::vector<int> got;
    EXPECT_TRUE(eventually([&] {
      while (keys.kbhit()) got.push_back(keys.getkey());
      return platform::linesignals::raised();
    }));
    EXPECT_EQ(got, (std::vector<int>{'a'}));  // the key before it is kept; ^C is no key code
  }
  platform::linesignals::reset_for_test();
  close(con);
}

}  // namespace
