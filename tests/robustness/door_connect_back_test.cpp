// The doors on a line they open themselves: a host that listens on a TCP
// port or a UNIX socket path and waits for the door it started to connect
// (ENiGMA's io: socket, WWIV's SOCK_PORT and SOCK_UNIX), played here by the
// test; the door's standard streams are its console, as the hosts leave
// them. The hosts strip telnet, so the line has none unless told.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/arcpeek/archives.h"
#include "tests/support/caller.h"
#include "tests/support/node.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

namespace {

using testsupport::DoorCall;

const std::string kMenu = ", [R]ead a file, [Q]uit: ";

// ARCPEEK's node directory with DEMO.ZIP in C:\DL\.
struct ViewerNode {
  testsupport::TempDir t;
  std::string node = t.mkdir("node");
  std::string dl = t.mkdir("dl");
  std::string src = t.mkdir("src");
  ViewerNode() {
    testsupport::make_node(node, "19200");
    EXPECT_TRUE(arctest::make_archive(src, dl + "/DEMO.ZIP", {{"A.TXT", "caf\xff au lait\r\n"}}));
  }
  DoorCall::Options options(const std::string& kind, const std::string& options = "") const {
    DoorCall::Options o;
    o.program = testsupport::build_path("arcpeek/arcpeek");
    o.args = {"C:\\DL\\DEMO.ZIP", "30"};
    o.cwd = node;
    o.env = {{"DOSDRIVE_C", t.path()}};
    o.connect_back = kind;
    o.connect_options = options;
    o.speedup = 10;
    return o;
  }
};

// GIFTLIST's home node: JOHN SMITH with one upload.
struct GiftNode {
  testsupport::TempDir dir;
  GiftNode() {
    dir.mkdir("files");
    hostwriter::MakewildFields mf;
    mf.filedb_dir = "FILES\\";
    hostwriter::write_file(dir / "MAKEWILD.DAT", hostwriter::makewild(mf));
    hostwriter::write_text(dir / "USERINFO.DAT", "JOHN SMITH\r\n2400\r\n");
    hostwriter::FileEntry e;
    e.name = "HIS.ZIP";
    e.uploader = "John Smith";
    e.description = "his upload";
    hostwriter::write_file(dir / "files/allfiles.dat", hostwriter::allfiles({e}));
  }
  DoorCall::Options options(const std::string& kind) const {
    DoorCall::Options o;
    o.program = testsupport::build_path("giftlist/giftlist");
    o.cwd = dir.path();
    o.env = {{"WCPORTID", "1"}};
    o.connect_back = kind;
    o.speedup = 60;
    return o;
  }
};

TEST(ConnectBackLine, EachDoorServesItsCallerOverTheConnectionItMakes) {
  for (const char* kind : {"tcp", "unix"}) {
    {
      GiftNode home;
      DoorCall d(home.options(kind));
      ASSERT_TRUE(d.expect("HIS.ZIP        his upload", 20)) << kind << d.caller_saw();
      ASSERT_TRUE(d.expect("1 Files found.", 20)) << kind;
      ASSERT_TRUE(d.wait_exit(20)) << kind;
      EXPECT_EQ(d.exit_code(), 0) << kind;
    }
    ViewerNode n;
    DoorCall d(n.options(kind));
    ASSERT_TRUE(d.expect(kMenu, 20)) << kind << d.caller_saw();
    EXPECT_TRUE(d.connected());
    EXPECT_EQ(d.caller_saw().find('\xff'), std::string::npos) << kind;  // no telnet offers
    d.send("R");
    ASSERT_TRUE(d.expect("or [Enter] to quit: ", 10)) << kind;
    d.send("a.txt\r");
    ASSERT_TRUE(d.expect("caf\xff au lait\r\n", 20)) << kind << d.caller_saw();  // a lone 0xFF
    ASSERT_TRUE(d.expect(kMenu, 20)) << kind;
    d.send("Q");
    ASSERT_TRUE(d.expect("...returning to board..", 10)) << kind;
    ASSERT_TRUE(d.wait_exit(20)) << kind;
    EXPECT_EQ(d.exit_code(), 0) << kind;
    EXPECT_TRUE(testsupport::leftovers(n.node).empty()) << kind;
  }
}

TEST(ConnectBackLine, TelnetWhenTheHostPassesItOn) {
  ViewerNode n;
  DoorCall d(n.options("tcp", ",telnet"));
  ASSERT_TRUE(d.expect(kMenu, 20)) << d.caller_saw();
  EXPECT_EQ(d.caller_saw().find('\xff'), std::string::npos);  // the host has negotiated: nothing is offered
  d.send("R");
  ASSERT_TRUE(d.expect("or [Enter] to quit: ", 10));
  d.send(std::string("a.\xff\xfb\x18txt\r\0", 11));  // a client's WILL TTYPE inside the name, CR NUL
  ASSERT_TRUE(d.expect("caf\xff\xff au lait\r\n", 20)) << testing::PrintToString(d.caller_saw());
  ASSERT_TRUE(d.expect(kMenu, 20));
  d.send("Q");
  ASSERT_TRUE(d.wait_exit(20));
  EXPECT_EQ(d.exit_code(), 0);
}

TEST(ConnectBackLine, TheHostHangingUpEndsTheDoor) {
  ViewerNode n;
  DoorCall d(n.options("unix"));
  ASSERT_TRUE(d.expect(kMenu, 20)) << d.caller_saw();
  d.hang_up();
  ASSERT_TRUE(d.wait_exit(10));
  EXPECT_EQ(d.exit_code(), 0);
  EXPECT_TRUE(testsupport::leftovers(n.node).empty());
}

// A loopback port nothing listens on.
std::string closed_port() {
  const int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  close(l);
  return std::to_string(ntohs(a.sin_port));
}

TEST(ConnectBackLine, AHostThatIsNotThereEndsTheDoorAtOnce) {
  for (const std::string& line : {"tcp:127.0.0.1:" + closed_port(), std::string("unix:/nonexistent/door.sock")}) {
    ViewerNode n;
    DoorCall::Options o = n.options("");
    o.env["DOSCOM1"] = line;
    o.speedup = 0;
    const auto started = std::chrono::steady_clock::now();
    DoorCall d(o);
    ASSERT_TRUE(d.wait_exit(10)) << line;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << line;
    EXPECT_NE(testsupport::plain(d.screen_saw()).find("Cannot open COM port"), std::string::npos) << line;
    EXPECT_TRUE(testsupport::leftovers(n.node).empty()) << line;
  }
}

}  // namespace
