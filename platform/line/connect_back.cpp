#include "platform/line/connect_back.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/line/line_signals.h"

namespace platform {

namespace {

// A full UNIX listener refuses a non-blocking connect at once (EAGAIN)
// rather than queueing it: it is tried again this often.
constexpr int kUnixRetryMs = 20;

std::int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1'000'000;
}

std::string no_answer(int deadline_ms) {
  if (deadline_ms % 1000 == 0) return "no answer in " + std::to_string(deadline_ms / 1000) + " s";
  return "no answer in " + std::to_string(deadline_ms) + " ms";
}

// Waits until `until` (ms) for `fd` to be writable, or just for the time
// when `fd` is -1: 0 when it is (or the time is up for a plain pause),
// ETIMEDOUT when the deadline passed, EINTR when a call-ending signal came.
int wait_until(int fd, std::int64_t until) {
  for (;;) {
    if (linesignals::raised()) return EINTR;
    const std::int64_t left = until - now_ms();
    if (left <= 0) return fd < 0 ? 0 : ETIMEDOUT;
    pollfd pf[2] = {{fd, POLLOUT, 0}, {linesignals::wake_fd(), POLLIN, 0}};
    const int n = poll(fd < 0 ? pf + 1 : pf, fd < 0 ? 1 : (pf[1].fd >= 0 ? 2 : 1), static_cast<int>(left));
    if (n < 0 && errno != EINTR) return errno;
    if (n <= 0) continue;
    if (fd >= 0 && pf[0].revents != 0) return 0;
    if (!linesignals::raised()) linesignals::drain();  // a stale wake-up byte
  }
}

// Starts a non-blocking connect on `fd` and sees it through by `until`:
// 0, or the reason it failed.
int attempt(int fd, const sockaddr* to, socklen_t len, std::int64_t until) {
  if (::connect(fd, to, len) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  if (const int w = wait_until(fd, until); w != 0) return w;
  int err = 0;
  socklen_t size = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0) return errno;
  return err;
}

// "Connection refused" -> "connection refused".
std::string lowered(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string reason(int err, int deadline_ms) {
  if (err == ETIMEDOUT) return no_answer(deadline_ms);
  if (err == EINTR) return "the call ended while connecting";
  return lowered(std::strerror(err));
}

}  // namespace

int connect_tcp(const std::string& host, const std::string& port, int deadline_ms, std::string& why) {
  const std::int64_t until = now_ms() + deadline_ms;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int g = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); g != 0) {
    why = g == EAI_SYSTEM ? reason(errno, deadline_ms) : lowered(gai_strerror(g));
    return -1;
  }
  int err = ENOENT;
  int fd = -1;
  for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      err = errno;
      continue;
    }
    err = attempt(fd, a->ai_addr, a->ai_addrlen, until);
    if (err != 0) {
      ::close(fd);
      fd = -1;
      if (err == ETIMEDOUT || err == EINTR) break;  // the one deadline is spent
    }
  }
  freeaddrinfo(found);
  if (fd < 0) why = reason(err, deadline_ms);
  return fd;
}

int connect_unix(const std::string& path, int deadline_ms, std::string& why) {
  const std::int64_t until = now_ms() + deadline_ms;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof a.sun_path || path.find('\0') != std::string::npos) {
    why = path.empty() ? "no socket path" : "socket path too long";
    return -1;
  }
  std::memcpy(a.sun_path, path.data(), path.size());
  for (;;) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      why = reason(errno, deadline_ms);
      return -1;
    }
    const int err = attempt(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a, until);
    if (err == 0) return fd;
    ::close(fd);
    if (err != EAGAIN) {
      why = reason(err, deadline_ms);
      return -1;
    }
    if (now_ms() >= until) {
      why = no_answer(deadline_ms);
      return -1;
    }
    if (wait_until(-1, std::min(until, now_ms() + kUnixRetryMs)) == EINTR) {
      why = reason(EINTR, deadline_ms);
      return -1;
    }
  }
}

}  // namespace platform
