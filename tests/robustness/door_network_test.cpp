// The doors on a network line: a TCP connection as their standard input
// and output (socat exec: without a pty, inetd, systemd Accept=yes), the
// caller at the other end speaking telnet or sending raw bytes; callers
// who stop reading, reset the connection, or whose door is stopped while
// its output is blocked.
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/arcpeek/archives.h"
#include "tests/support/caller.h"
#include "tests/support/node.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

namespace {

using testsupport::DoorCall;

const std::string kMenu = ", [R]ead a file, [Q]uit: ";
const std::string kAsk = "or [Enter] to quit: ";
const std::string kPrompt = "[C]ontinue, [S]top, [N]onstop: ";
// What a fresh line offers: WILL ECHO, WILL SGA, WILL BINARY, DO SGA, DO BINARY.
const std::string kOffers("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x03\xff\xfd\x00", 15);

// A node directory, its DOOR.SYS at `speed` bit/s; archives in C:\DL\.
struct Node {
  testsupport::TempDir t;
  std::string node = t.mkdir("node");
  std::string dl = t.mkdir("dl");
  std::string src = t.mkdir("src");

  explicit Node(const std::string& speed = "19200") { testsupport::make_node(node, speed); }
  DoorCall::Options options(const arctest::Members& members, const std::string& line = "stdio") {
    EXPECT_TRUE(arctest::make_archive(src, dl + "/DEMO.ZIP", members));
    DoorCall::Options o;
    o.program = testsupport::build_path("arcpeek/arcpeek");
    o.args = {"C:\\DL\\DEMO.ZIP", "30"};
    o.cwd = node;
    o.env = {{"DOSDRIVE_C", t.path()}};
    o.com = 1;
    o.com_socket = true;
    o.com_value = line;
    o.speedup = 10;
    return o;
  }
  std::vector<std::string> leftovers() const { return testsupport::leftovers(node); }
};

// `n` numbered lines of text.
std::string long_text(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + " of a long member, as text\r\n";
  return s;
}

// Reads `name` at the menu and switches the paging prompt to nonstop.
void read_nonstop(DoorCall& d, const std::string& name) {
  ASSERT_TRUE(d.expect(kMenu, 20)) << d.caller_saw();
  d.send("R");
  ASSERT_TRUE(d.expect(kAsk, 10)) << d.caller_saw();
  d.send(name + "\r");
  ASSERT_TRUE(d.expect(kPrompt, 20)) << d.caller_saw();
  d.send("N");
  ASSERT_TRUE(d.expect("Press spacebar to halt", 10)) << d.caller_saw();
}

TEST(NetworkLine, TelnetCallerGetsOffersOneEchoPerKeyAndDoubledFf) {
  Node n;
  DoorCall d(n.options({{"A.TXT", "caf\xff au lait\r\n"}}));
  ASSERT_TRUE(d.expect(kOffers, 10)) << d.caller_saw();
  d.send(std::string("\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x03\xff\xfb\x00", 15));  // the client agrees
  ASSERT_TRUE(d.expect(kMenu, 20)) << d.caller_saw();
  d.send("r");
  ASSERT_TRUE(d.expect(kAsk, 10)) << d.caller_saw();
  // A name typed with a client's own negotiation in between, ended by CR NUL.
  d.send("a.\xff\xfb\x18tx");
  d.send(std::string("t\r\0", 3));
  ASSERT_TRUE(d.expect("caf\xff\xff au lait", 20)) << d.caller_saw();
  const std::string saw = d.caller_saw();
  EXPECT_NE(saw.find("R\r\n" "Enter name"), std::string::npos) << saw;  // R echoed once
  const std::string typed = saw.substr(saw.find(kAsk));
  EXPECT_NE(typed.find("A.TXT\r"), std::string::npos) << saw;  // the name echoed once
  EXPECT_EQ(typed.find("A.TXT", typed.find("A.TXT") + 1), std::string::npos) << saw;
  EXPECT_NE(typed.find("\xff\xfe\x18"), std::string::npos) << saw;  // DONT TTYPE
  ASSERT_TRUE(d.expect(kMenu, 20)) << d.caller_saw();
  d.send("q\r\n");
  ASSERT_TRUE(d.expect("...returning to board..", 10)) << d.caller_saw();
  ASSERT_TRUE(d.wait_exit(20));
  EXPECT_EQ(d.exit_code(), 0);
  EXPECT_TRUE(n.leftovers().empty());
}

TEST(NetworkLine, RawClientSendingLfForEnter) {
  for (const char* line : {"stdio", "stdio,raw"}) {
    const bool raw = std::string(line) == "stdio,raw";
    Node n;
    DoorCall d(n.options({{"B.TXT", "one\xff\r\n"}}, line));
    ASSERT_TRUE(d.expect(kMenu, 20)) << line << d.caller_saw();
    EXPECT_EQ(d.caller_saw().find('\xff') != std::string::npos, !raw) << line;  // offers only with telnet
    d.send("R");
    ASSERT_TRUE(d.expect(kAsk, 10)) << line;
    d.send("b.txt\n");  // socat - and netcat send a bare LF for Enter
    ASSERT_TRUE(d.expect(raw ? "one\xff\r\n" : "one\xff\xff\r\n", 20)) << line << d.caller_saw();
    ASSERT_TRUE(d.expect(kMenu, 20)) << line;
    d.send("\n");  // Enter at the menu: the farewell
    ASSERT_TRUE(d.expect("...returning to board..", 10)) << line;
    ASSERT_TRUE(d.wait_exit(20));
    EXPECT_EQ(d.exit_code(), 0) << line;
    EXPECT_TRUE(n.leftovers().empty()) << line;
  }
}

TEST(NetworkLine, CallerWhoStopsReadingEndsTheDoorAfterTheIdleLimit) {
  Node n("9600");
  auto o = n.options({{"LONG.TXT", long_text(20000)}});
  o.speedup = 60;
  o.client_rcvbuf = 4096;
  DoorCall d(o);
  read_nonstop(d, "LONG.TXT");
  d.stop_reading();  // a frozen client: the connection stays, nothing is read
  // 300 s without output taken, in the door's time, is 5 s here.
  ASSERT_TRUE(d.wait_exit(40)) << d.caller_saw().size();
  EXPECT_EQ(d.exit_code(), 0);
  EXPECT_TRUE(n.leftovers().empty());
}

TEST(NetworkLine, ResetOrSigtermWhileOutputIsBlockedEndsTheDoorAtOnce) {
  for (bool reset : {true, false}) {
    Node n("115200");
    auto o = n.options({{"LONG.TXT", long_text(20000)}});
    o.speedup = 0;  // the signal goes to the door itself
    o.client_rcvbuf = 4096;
    DoorCall d(o);
    read_nonstop(d, "LONG.TXT");
    d.stop_reading();
    d.pump(3000);  // the line is blocked by now: the caller's buffers are full
    ASSERT_TRUE(d.running());
    const auto t0 = std::chrono::steady_clock::now();
    if (reset)
      d.reset();
    else
      kill(d.pid(), SIGTERM);
    ASSERT_TRUE(d.wait_exit(10)) << reset;
    // quit's one-second pause, and not much more.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2500)) << reset;
    EXPECT_EQ(d.exit_code(), 0) << reset;
    EXPECT_TRUE(n.leftovers().empty()) << reset;
  }
}

}  // namespace
