// The kinds of line behind the serial kit: a paced pseudo-terminal, and a
// socket handed over as socket:N, with and without telnet.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/machine/env.h"
#include "platform/door/poll_waiter.h"
#include "platform/line/termios_kit.h"

namespace {

using platform::TermiosKit;

// Reads what `fd` holds within `ms`.
std::string drain(int fd, int ms) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    pollfd pf{fd, POLLIN, 0};
    if (poll(&pf, 1, 10) <= 0) continue;
    char buf[4096];
    const ssize_t k = ::read(fd, buf, sizeof buf);
    if (k <= 0) break;
    got.append(buf, static_cast<std::size_t>(k));
  }
  return got;
}

// Services the kit for `ms`, as the door's waits do.
void serve(TermiosKit& kit, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    kit.service();
    usleep(1000);
  }
}

// A pty master whose slave is the COM device.
int open_pty() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master >= 0 && (grantpt(master) != 0 || unlockpt(master) != 0)) return -1;
  return master;
}

struct SocketPair {
  int door = -1, client = -1;
  SocketPair() {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    door = sv[0];
    client = sv[1];
  }
  ~SocketPair() {
    if (door >= 0) close(door);
    if (client >= 0) close(client);
  }
  void send(const std::string& s) const { ASSERT_EQ(::write(client, s.data(), s.size()), ssize_t(s.size())); }
};

std::string received(TermiosKit& kit, unsigned port) {
  std::string got;
  for (int tries = 0; tries < 200; ++tries) {
    int c;
    while ((c = kit.lc_get(port)) != -1) got += static_cast<char>(c);
    if (!got.empty() && tries > 5) break;
    usleep(2000);
  }
  return got;
}

TEST(PacedPty, OutputLeavesAtTheLineSpeedAndWhatIsHeldCanBeDiscarded) {
  const int master = open_pty();
  ASSERT_GE(master, 0);
  platform::MapEnvironment env({{"DOSCOM1", ptsname(master)}});
  TermiosKit kit(env);
  ASSERT_EQ(kit.comm_opn(1, 2400, 0, 3, 0, 128, 2048, 1), 1);
  const std::string text(2000, 'x');
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(kit.lc_puts(1, text.data(), static_cast<int>(text.size())), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));  // never blocks
  // 240 bytes a second: nearly all of it is still the kit's.
  EXPECT_GT(kit.lc_ocnt(1), 1900);
  serve(kit, 500);
  const int left = kit.lc_ocnt(1);
  EXPECT_GT(left, 1700);
  EXPECT_LT(left, 1950);
  EXPECT_EQ(kit.lc_tflush(1), 0);
  EXPECT_EQ(kit.lc_ocnt(1), 0);
  serve(kit, 100);
  const std::string got = drain(master, 300);
  EXPECT_GE(got.size(), 50u);
  EXPECT_LE(got.size(), 2000u - static_cast<std::size_t>(left) + 8);  // what was held never came
  EXPECT_EQ(kit.comm_close(1, 0), 0);
  close(master);
}

TEST(PacedPty, AReaderThatStopsHoldsTheKitNotTheDoor) {
  const int master = open_pty();
  ASSERT_GE(master, 0);
  platform::MapEnvironment env({{"DOSCOM1", ptsname(master)}});
  TermiosKit kit(env);
  ASSERT_EQ(kit.comm_opn(1, 921600, 0, 3, 0, 128, 2048, 1), 1);
  const std::string text(200000, 'y');  // far more than the pty holds
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(kit.lc_puts(1, text.data(), static_cast<int>(text.size())), 0);
  serve(kit, 1000);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
  EXPECT_GT(kit.lc_ocnt(1), 100000);  // the pty is full; the rest waits in the kit
  EXPECT_NE(kit.lc_mstat(1) & platform::kMsrDCD, 0);
  close(master);  // the caller hangs up while output is blocked
  serve(kit, 50);
  EXPECT_EQ(kit.lc_mstat(1) & platform::kMsrDCD, 0);
  EXPECT_EQ(kit.lc_puts(1, "z", 1), -1);
  EXPECT_EQ(kit.comm_close(1, 0), 0);
}

TEST(SocketLine, TelnetIsDecodedAndEncodedAndABareLfIsEnter) {
  SocketPair s;
  platform::MapEnvironment env({{"DOSCOM2", "socket:" + std::to_string(s.door)}});
  TermiosKit kit(env);
  ASSERT_EQ(kit.comm_opn(2, 115200, 0, 3, 0, 128, 2048, 1), 2);
  // A connection handed over: the BBS has negotiated already, nothing is offered.
  EXPECT_EQ(drain(s.client, 50), "");
  s.send(std::string("ab\n\xff\xff\xff\xfd\x18", 8) + "c\r\n" + std::string("d\r\0", 3));
  EXPECT_EQ(received(kit, 2), "ab\r\xff" "c\rd\r");
  EXPECT_EQ(drain(s.client, 100), "\xff\xfc\x18");  // WONT TTYPE
  ASSERT_EQ(kit.lc_puts(2, "\xff\r\n", 3), 0);
  serve(kit, 50);
  EXPECT_EQ(drain(s.client, 100), "\xff\xff\r\n");
  EXPECT_EQ(kit.lc_mstat(2) & (platform::kMsrDCD | platform::kMsrCTS), platform::kMsrDCD | platform::kMsrCTS);
  close(s.client);
  s.client = -1;
  serve(kit, 20);
  EXPECT_EQ(kit.lc_mstat(2) & platform::kMsrDCD, 0);  // the connection is the carrier
  EXPECT_EQ(kit.comm_close(2, 0), 0);
  EXPECT_NE(fcntl(s.door, F_GETFD), -1);  // the BBS's descriptor stays open
}

TEST(SocketLine, RawLineKeepsEveryByteButLineEnds) {
  SocketPair s;
  platform::MapEnvironment env({{"DOSCOM1", "socket:" + std::to_string(s.door) + ",raw"}});
  TermiosKit kit(env);
  ASSERT_EQ(kit.comm_opn(1, 9600, 0, 3, 0, 128, 2048, 1), 1);
  s.send("\xff\xfd\x01name\n");
  EXPECT_EQ(received(kit, 1), "\xff\xfd\x01name\r");
  ASSERT_EQ(kit.lc_puts(1, "\xff", 1), 0);
  serve(kit, 50);
  EXPECT_EQ(drain(s.client, 100), "\xff");
  EXPECT_EQ(kit.comm_close(1, 0), 0);
}

TEST(SocketLine, RefusesWhatIsNotASocket) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  platform::MapEnvironment env({{"DOSCOM1", "socket:" + std::to_string(p[0])},
                                {"DOSCOM2", "socket:"},
                                {"DOSCOM3", "socket:12x"},
                                {"DOSCOM4", "unix:/nonexistent/door.sock"}});
  TermiosKit kit(env);
  for (unsigned port : {1u, 2u, 3u, 4u}) {
    EXPECT_EQ(kit.comm_opn(port, 9600, 0, 3, 0, 128, 2048, 1), -1) << port;
    EXPECT_NE(kit.why(), "") << port;
  }
  kit.comm_opn(3, 9600, 0, 3, 0, 128, 2048, 1);
  EXPECT_EQ(kit.why(), "DOSCOM3=socket:12x: socket:N needs a descriptor number");
  kit.comm_opn(4, 9600, 0, 3, 0, 128, 2048, 1);  // a host that is not there
  EXPECT_EQ(kit.why(), "cannot connect to the UNIX socket /nonexistent/door.sock: no such file or directory");
  close(p[0]);
  close(p[1]);
}

// A TCP connection on loopback whose far end never reads.
struct TcpPair {
  int door = -1, client = -1;
  TcpPair() {
    const int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(l, 1), 0);
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    door = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
    close(l);
  }
  ~TcpPair() {
    if (door >= 0) close(door);
    if (client >= 0) close(client);
  }
};

TEST(SocketLine, AStalledCallerHoldsOutputInTheKitAfterASecondOfLineTime) {
  TcpPair t;
  ASSERT_GE(t.door, 0);
  platform::MapEnvironment env({{"DOSCOM1", "socket:" + std::to_string(t.door)}});
  TermiosKit kit(env);
  ASSERT_EQ(kit.comm_opn(1, 115200, 0, 3, 0, 128, 2048, 1), 1);
  const std::string text(300000, 'q');
  ASSERT_EQ(kit.lc_puts(1, text.data(), static_cast<int>(text.size())), 0);
  serve(kit, 1500);
  int unacked = 0;
  ASSERT_EQ(ioctl(t.door, SIOCOUTQ, &unacked), 0);
  EXPECT_LE(unacked, 11520 + 4096);  // about a second of line time, not the socket's buffers
  EXPECT_GT(kit.lc_ocnt(1), 300000 - 11520 - 20000);
  EXPECT_NE(kit.lc_mstat(1) & platform::kMsrDCD, 0);
  // A reset while output is blocked is a lost carrier.
  linger hard{1, 0};
  setsockopt(t.client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close(t.client);
  t.client = -1;
  serve(kit, 50);
  EXPECT_EQ(kit.lc_mstat(1) & platform::kMsrDCD, 0);
  EXPECT_EQ(kit.comm_close(1, 0), 0);
}

// The caller's character set: the DOSCOMn option first, then WCCHARSET;
// with neither the door is to find out.
TEST(Charset, TheLineSaysWhichOrLeavesItToTheDoor) {
  const int master = open_pty();
  ASSERT_GE(master, 0);
  const std::string pty = ptsname(master);
  struct Case {
    std::string doscom, wccharset;
    platform::ComCharset want;
  } cases[] = {
      {pty, "", platform::ComCharset::decide},
      {pty + ",utf8", "", platform::ComCharset::utf8},
      {pty + ",cp437", "utf8", platform::ComCharset::cp437},
      {pty, "utf8", platform::ComCharset::utf8},
      {pty, "cp437", platform::ComCharset::cp437},
      {pty, "latin1", platform::ComCharset::decide},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> vars = {{"DOSCOM1", c.doscom}};
    if (!c.wccharset.empty()) vars["WCCHARSET"] = c.wccharset;
    platform::MapEnvironment env(vars);
    TermiosKit kit(env);
    ASSERT_EQ(kit.comm_opn(1, 9600, 0, 3, 0, 128, 2048, 1), 1) << c.doscom;
    EXPECT_EQ(kit.charset(1), c.want) << c.doscom << " WCCHARSET=" << c.wccharset;
    EXPECT_EQ(kit.comm_close(1, 0), 0);
  }
  close(master);
}

// A UTF-8 caller: CP437 goes out as UTF-8 and comes back as CP437, one byte
// a character whatever the split of what the caller sends; a character
// CP437 has no byte for is dropped; pacing counts characters, not bytes.
TEST(Charset, AUtf8CallersLineIsTranslatedBothWays) {
  const int master = open_pty();
  ASSERT_GE(master, 0);
  platform::MapEnvironment env({{"DOSCOM1", std::string(ptsname(master)) + ",utf8"}});
  TermiosKit kit(env);
  ASSERT_EQ(kit.comm_opn(1, 2400, 0, 3, 0, 128, 2048, 1), 1);
  const std::string door = "\xc9\xcd\xbb Caf\x82 r\x82sum\x82 \x81" "ber\xff|\x1b[1;33m\r\n";
  ASSERT_EQ(kit.lc_puts(1, door.data(), static_cast<int>(door.size())), 0);
  serve(kit, 300);
  EXPECT_EQ(drain(master, 100), "╔═╗ Café résumé über\u00a0|\x1b[1;33m\r\n");

  const std::string typed = "RÉSUMÉ.TXT ☺€µ\u00a0\r";  // ☺ is a control in CP437, € is not there
  for (std::size_t i = 0; i < typed.size(); i += 3) {  // pieces that cut characters in two
    const std::string piece = typed.substr(i, 3);
    ASSERT_EQ(::write(master, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    usleep(2000);
    kit.service();
  }
  EXPECT_EQ(received(kit, 1), "R\x90SUM\x90.TXT \xe6\xff\r");

  // 240 characters a second; 120 of box drawing are 360 bytes on the line.
  const std::string box(120, '\xcd');
  ASSERT_EQ(kit.lc_puts(1, box.data(), static_cast<int>(box.size())), 0);
  serve(kit, 250);
  const int left = kit.lc_ocnt(1);
  EXPECT_GT(left, 45);
  EXPECT_LT(left, 75);
  EXPECT_EQ(drain(master, 50).size() % 3, 0u);  // whole characters only
  EXPECT_EQ(kit.comm_close(1, 0), 0);
  close(master);
}

}  // namespace
