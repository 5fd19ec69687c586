// The doors as real telnet clients meet them: each door behind socat
// exec: (no pty) and behind systemd-socket-activate --inetd, a client
// (inetutils telnet, plink -telnet) in a tmux pane, its screen read back.
// One echo per key, the page pause holding until a key although the client
// negotiates at connect, and a 0xFF byte of a member shown as a character.
#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/arcpeek/archives.h"
#include "tests/support/homes.h"
#include "tests/support/node.h"
#include "tests/support/program.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

namespace {

using arctest::q;
using arctest::sh;

// A loopback port that nothing listens on now.
int free_port() {
  std::mt19937 rng(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
  for (;;) {
    const int p = 20000 + static_cast<int>(rng() % 40000);
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(p));
    const bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    if (ok) return p;
  }
}

// Whether something listens on 127.0.0.1:`port` (the kernel's table).
bool listening(int port) {
  char want[32];
  std::snprintf(want, sizeof want, "0100007F:%04X", static_cast<unsigned>(port));
  std::istringstream table(testsupport::slurp("/proc/net/tcp"));
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream f(line);
    std::string slot, local, remote, state;
    if (f >> slot >> local >> remote >> state && local == want && state == "0A") return true;
  }
  return false;
}

// A tmux server of its own with one 80 x 25 pane.
class Pane {
 public:
  explicit Pane(const std::string& command)
      : sock_("wcnet-" + std::to_string(getpid()) + "-" + std::to_string(++count_)) {
    sh("tmux -L " + sock_ + " new-session -d -x 80 -y 25 " + q(command + "; echo CLIENT ENDED; sleep 30"));
  }
  ~Pane() {
    sh("tmux -L " + sock_ + " kill-server 2>/dev/null");
    // The server leaves its socket file behind in tmux's directory.
    const char* dir = std::getenv("TMUX_TMPDIR");
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(dir && *dir ? dir : "/tmp") /
                                ("tmux-" + std::to_string(getuid())) / sock_,
                            ec);
  }
  void keys(const std::string& k) { sh("tmux -L " + sock_ + " send-keys -l " + q(k)); }
  void enter() { sh("tmux -L " + sock_ + " send-keys Enter"); }
  std::string screen() const {
    const std::string out = scratch_ / "pane";
    sh("tmux -L " + sock_ + " capture-pane -p -S -100 > " + q(out));
    return testsupport::slurp(out);
  }
  // Waits until the screen matches `re`; true when it did within `seconds`.
  bool wait(const std::string& re, double seconds) const {
    const std::regex r(re);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    do {
      if (std::regex_search(screen(), r)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }

 private:
  static inline int count_ = 0;
  std::string sock_;
  testsupport::TempDir scratch_;
};

// A door serving connections on a port until the test is over.
class Server {
 public:
  // `how`: "socat" or "activate"; `argv` the door and its arguments.
  Server(const std::string& how, const std::string& dir, const std::vector<std::string>& env,
         const std::vector<std::string>& argv)
      : port_(free_port()), pidfile_(scratch_ / "pid") {
    std::string cmd = "cd " + q(dir) + " && ";
    if (how == "socat") {
      std::string exec;
      for (const auto& a : argv) exec += (exec.empty() ? "" : " ") + a;
      for (const auto& e : env) cmd += e + " ";
      cmd += "exec socat tcp-listen:" + std::to_string(port_) + ",reuseaddr,fork,bind=127.0.0.1 " +
             q("exec:" + exec);
    } else {
      cmd += "exec systemd-socket-activate --inetd -a -l 127.0.0.1:" + std::to_string(port_);
      for (const auto& e : env) cmd += " -E " + q(e);
      for (const auto& a : argv) cmd += " " + q(a);
    }
    sh("(setsid sh -c " + q(cmd) + " >/dev/null 2>&1 & echo $! > " + q(pidfile_) + ")");
    pid_ = std::stoi(testsupport::slurp(pidfile_));
    // Listening? Asked of the kernel, not by connecting: a connection
    // would be a call, whose door would hold an ARCPEEK node for a while.
    for (int i = 0; i < 50 && !listening(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~Server() { kill(-pid_, SIGTERM); }
  int port() const { return port_; }

 private:
  testsupport::TempDir scratch_;
  int port_;
  std::string pidfile_;
  int pid_ = -1;
};

std::string client_command(const std::string& client, int port) {
  if (client == "telnet") {
    // inetutils' client by its own name where the system's telnet may be another.
    const char* prog = access("/usr/bin/inetutils-telnet", X_OK) == 0 ? "inetutils-telnet" : "telnet";
    return std::string(prog) + " 127.0.0.1 " + std::to_string(port);
  }
  return "plink -telnet -P " + std::to_string(port) + " 127.0.0.1";
}

const char* const kServers[] = {"socat", "activate"};
const char* const kClients[] = {"telnet", "plink"};

TEST(TelnetClients, GiftlistPagePauseHoldsUntilAKey) {
  for (const char* server : kServers)
    for (const char* client : kClients) {
      SCOPED_TRACE(std::string(server) + " " + client);
      testsupport::TempDir home;
      std::vector<hostwriter::FileEntry> files;
      for (int i = 1; i <= 22; ++i)
        files.push_back(testsupport::upload("F" + std::to_string(i) + ".ZIP", "John Smith",
                                            "upload number " + std::to_string(i)));
      testsupport::GiftlistHome{.dir = home.path(), .userinfo = "JOHN SMITH\r\n19200\r\n", .db = ""}.write(files);
      Server s(server, home.path(), {"WCPORTID=1", "DOSCOM1=stdio"},
               {testsupport::build_path("giftlist/giftlist")});
      Pane p(client_command(client, s.port()));
      ASSERT_TRUE(p.wait("press a key to continue", 20)) << p.screen();
      EXPECT_TRUE(p.wait("F20\\.ZIP +upload number 20", 1)) << p.screen();
      // The client's negotiation at connect answered no pause: it holds.
      std::this_thread::sleep_for(std::chrono::seconds(3));
      EXPECT_FALSE(p.wait("F21\\.ZIP", 0)) << p.screen();
      p.keys("x");  // one key, no Enter: the client is in character mode
      EXPECT_TRUE(p.wait("F21\\.ZIP +upload number 21", 10)) << p.screen();
      EXPECT_TRUE(p.wait("22 Files found\\.", 40)) << p.screen();
    }
}

TEST(TelnetClients, ArcpeekEchoesOncePerKeyAndShowsA0xFFByte) {
  for (const char* server : kServers)
    for (const char* client : kClients) {
      SCOPED_TRACE(std::string(server) + " " + client);
      testsupport::TempDir t;
      const std::string node = t.mkdir("node");
      testsupport::make_node(node, "19200");
      ASSERT_TRUE(arctest::make_archive(t.mkdir("src"), node + "/DEMO.ZIP",
                                        {{"A.TXT", "caf\xff au lait\r\nsecond line\r\n"}}));
      Server s(server, node, {"DOSDRIVE_C=" + t.path(), "DOSCOM1=stdio", "PATH=" + std::string(getenv("PATH"))},
               {testsupport::build_path("arcpeek/arcpeek"), "DEMO.ZIP", "30"});
      Pane p(client_command(client, s.port()));
      ASSERT_TRUE(p.wait("\\[R\\]ead a file, \\[Q\\]uit:\\s*$", 20)) << p.screen();
      p.keys("r");
      ASSERT_TRUE(p.wait("\\[Q\\]uit: R\n", 10)) << p.screen();  // one R, no local echo besides
      ASSERT_TRUE(p.wait("or \\[Enter\\] to quit:\\s*$", 10)) << p.screen();
      p.keys("a.txt");
      EXPECT_TRUE(p.wait("to quit: A\\.TXT\\s*$", 10)) << p.screen();
      p.enter();
      // The 0xFF went doubled: the client takes it as a byte of text (which
      // the terminal may not draw) and keeps the space after it.
      EXPECT_TRUE(p.wait("caf.? au lait\n", 10)) << p.screen();
      EXPECT_TRUE(p.wait("second line", 10)) << p.screen();
      ASSERT_TRUE(p.wait("\\[Q\\]uit:\\s*$", 20)) << p.screen();
      p.keys("q");
      EXPECT_TRUE(p.wait("returning to board", 10)) << p.screen();
      EXPECT_TRUE(p.wait("CLIENT ENDED", 10)) << p.screen();  // the door's end hangs up
      EXPECT_TRUE(testsupport::leftovers(node) == std::vector<std::string>{"DEMO.ZIP"}) << p.screen();
    }
}

}  // namespace
