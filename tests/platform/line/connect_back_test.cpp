// The door connecting to a host that listens for it: a TCP port or a UNIX
// socket path, within a deadline, with a reason when it fails.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/line/connect_back.h"
#include "platform/line/line_signals.h"

namespace {

using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point t) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// A TCP listener on loopback, on a port of the kernel's choosing.
struct TcpListener {
  int fd = -1;
  std::string port;
  explicit TcpListener(int backlog) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd, backlog), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = std::to_string(ntohs(a.sin_port));
  }
  ~TcpListener() { close(fd); }
};

// A UNIX listener at a fresh path.
struct UnixListener {
  int fd = -1;
  std::string dir, path;
  explicit UnixListener(int backlog, bool listening = true) {
    char tmpl[] = "/tmp/connect-back-XXXXXX";
    dir = mkdtemp(tmpl);
    path = dir + "/door.sock";
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (listening) {
      EXPECT_EQ(listen(fd, backlog), 0);
    } else {
      close(fd);  // the socket file stays, nobody listens on it
      fd = -1;
    }
  }
  ~UnixListener() {
    if (fd >= 0) close(fd);
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
};

// Whether `fd` and the accepted end of `listener` carry bytes both ways.
void expect_connected(int fd, int listener) {
  ASSERT_GE(fd, 0);
  const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(peer, 0);
  EXPECT_EQ(write(peer, "hi", 2), 2);
  char buf[2] = {};
  for (int i = 0; i < 100 && recv(fd, buf, 2, MSG_DONTWAIT) != 2; ++i) usleep(1000);
  EXPECT_EQ(std::string(buf, 2), "hi");
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);  // the door's tools never inherit it
  close(peer);
  close(fd);
}

TEST(ConnectBack, ReachesAListeningHostByAddressOrNameAndByPath) {
  TcpListener tcp(4);
  for (const char* host : {"127.0.0.1", "localhost"}) {
    std::string why;
    expect_connected(platform::connect_tcp(host, tcp.port, 2000, why), tcp.fd);
    EXPECT_EQ(why, "") << host;
  }
  UnixListener unix_host(4);
  std::string why;
  expect_connected(platform::connect_unix(unix_host.path, 2000, why), unix_host.fd);
}

TEST(ConnectBack, ANoOneListeningIsToldAtOnce) {
  std::string closed_port;
  {
    TcpListener gone(1);
    closed_port = gone.port;
  }
  UnixListener stale(1, false);
  std::string why;
  const auto started = Clock::now();
  EXPECT_EQ(platform::connect_tcp("127.0.0.1", closed_port, 5000, why), -1);
  EXPECT_EQ(why, "connection refused");
  EXPECT_EQ(platform::connect_unix(stale.path, 5000, why), -1);
  EXPECT_EQ(why, "connection refused");
  EXPECT_EQ(platform::connect_unix(stale.dir + "/none.sock", 5000, why), -1);
  EXPECT_EQ(why, "no such file or directory");
  EXPECT_EQ(platform::connect_unix(std::string(200, 'x'), 5000, why), -1);
  EXPECT_EQ(why, "socket path too long");
  EXPECT_LT(ms_since(started), 1000);  // none of them waits for the deadline
}

// A listener that never accepts and whose queue is full takes no more
// connections: the host is there but does not answer.
TEST(ConnectBack, AHostThatDoesNotAnswerCostsTheDeadlineOnly) {
  TcpListener tcp(0);
  UnixListener unix_host(0);
  std::string why;
  const std::vector<int> queued = {platform::connect_tcp("127.0.0.1", tcp.port, 1000, why),
                                   platform::connect_unix(unix_host.path, 1000, why)};
  for (int fd : queued) ASSERT_GE(fd, 0);
  auto started = Clock::now();
  EXPECT_EQ(platform::connect_tcp("127.0.0.1", tcp.port, 300, why), -1);
  EXPECT_EQ(why, "no answer in 300 ms");
  EXPECT_GE(ms_since(started), 290);
  EXPECT_LT(ms_since(started), 2000);
  started = Clock::now();
  EXPECT_EQ(platform::connect_unix(unix_host.path, 300, why), -1);
  EXPECT_EQ(why, "no answer in 300 ms");
  EXPECT_GE(ms_since(started), 290);
  EXPECT_LT(ms_since(started), 2000);
  for (int fd : queued) close(fd);
}

TEST(ConnectBack, AHangUpEndsTheWait) {
  platform::linesignals::install();
  TcpListener tcp(0);
  std::string why;
  const int first = platform::connect_tcp("127.0.0.1", tcp.port, 200, why);
  std::thread host([] {
    usleep(100'000);
    kill(getpid(), SIGHUP);  // the host hangs up on the door
  });
  const auto started = Clock::now();
  EXPECT_EQ(platform::connect_tcp("127.0.0.1", tcp.port, 5000, why), -1);
  EXPECT_EQ(why, "the call ended while connecting");
  EXPECT_LT(ms_since(started), 2000);
  host.join();
  platform::linesignals::drain();
  platform::linesignals::reset_for_test();
  if (first >= 0) close(first);
}

}  // namespace
