#include "platform/line/socket_line.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/line/serial.h"

namespace platform {

namespace {
constexpr std::size_t kMinHold = 64;     // bytes in flight at the lowest speeds
constexpr std::size_t kWireLimit = 4096;  // encoded bytes kept beside the socket
// A local socket (socat exec:'s socketpair) counts its queue in buffer
// memory, a few hundred bytes for every small write besides the bytes: this
// much more is allowed before output is held back.
constexpr std::size_t kLocalOverhead = 128 * 1024;
}  // namespace

bool SocketLine::is_socket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

SocketLine::SocketLine(int rfd, int wfd, unsigned speed, bool telnet, bool fresh, bool owned)
    : rfd_(rfd), wfd_(wfd), hold_(std::max<std::size_t>(kMinHold, speed / 10)), codec_(telnet),
      owned_(owned) {
  // Small paced writes must not wait for the acknowledgement of the last.
  int one = 1;
  setsockopt(wfd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  int domain = 0;
  socklen_t len = sizeof domain;
  if (getsockopt(wfd_, SOL_SOCKET, SO_DOMAIN, &domain, &len) == 0 && domain == AF_UNIX) hold_ += kLocalOverhead;
  if (fresh) {
    codec_.offer();
    wire_ = codec_.take_replies();
    flush_wire();
  }
}

bool SocketLine::flush_wire() {
  while (!wire_.empty() && !gone_) {
    const ssize_t k = ::send(wfd_, wire_.data(), wire_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (k > 0) {
      wire_.erase(0, static_cast<std::size_t>(k));
    } else if (k < 0 && errno == EINTR) {
      continue;
    } else if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      gone_ = true;  // EPIPE, ECONNRESET: the caller has gone
    }
  }
  return !gone_;
}

bool SocketLine::read(std::string& data, std::size_t max) {
  if (gone_) return false;
  std::uint8_t buf[512];
  while (max > 0) {
    const std::size_t want = std::min(max, sizeof buf);
    const ssize_t n = ::recv(rfd_, buf, want, MSG_DONTWAIT);
    if (n > 0) {
      codec_.decode(buf, static_cast<std::size_t>(n), data);
      max -= static_cast<std::size_t>(n);
      if (static_cast<std::size_t>(n) < want) break;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    gone_ = true;  // end of file or a reset
    return false;
  }
  std::string answers = codec_.take_replies();
  if (!answers.empty() && wire_.size() < kWireLimit) {
    wire_ += answers;
    flush_wire();
  }
  return !gone_;
}

long SocketLine::write(const std::uint8_t* bytes, std::size_t n) {
  if (gone_ || !flush_wire()) return -1;
  if (!wire_.empty()) return 0;
  codec_.encode(bytes, n, wire_);
  return flush_wire() ? static_cast<long>(n) : -1;
}

bool SocketLine::held_back() {
  if (!wire_.empty() && !flush_wire()) return false;
  if (!wire_.empty()) return true;
  int unacked = 0;
  return ioctl(wfd_, SIOCOUTQ, &unacked) == 0 && static_cast<std::size_t>(unacked) > hold_;
}

std::size_t SocketLine::device_queue() {
  int unacked = 0;
  if (gone_ || ioctl(wfd_, SIOCOUTQ, &unacked) != 0 || unacked < 0) return wire_.size();
  return static_cast<std::size_t>(unacked) + wire_.size();
}

bool SocketLine::modem(int& status) {
  status = kMsrCTS | 0x20 | kMsrDCD;
  return !gone_;
}

void SocketLine::close(bool drop) {
  flush_wire();
  // What the caller typed and the door never read would turn the close
  // into a reset, and the last output could be lost with it.
  char sink[512];
  for (int i = 0; i < 64 && ::recv(rfd_, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
  }
  if (drop) shutdown(wfd_, SHUT_RDWR);
  if (owned_) {
    ::close(rfd_);
    if (wfd_ != rfd_) ::close(wfd_);
  }
  rfd_ = wfd_ = -1;
}

}  // namespace platform
