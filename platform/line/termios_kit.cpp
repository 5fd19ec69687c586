#include "platform/line/termios_kit.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/line/connect_back.h"
#include "platform/line/line_signals.h"
#include "platform/line/pty_line.h"
#include "platform/line/serial_device.h"
#include "platform/line/socket_line.h"
#include "platform/line/tty_setup.h"
#include "platform/line/utf8_line.h"

namespace platform {

namespace {

constexpr std::int64_t kMs = 1000000;
// A line that takes nothing for this long while output waits has gone.
constexpr std::int64_t kStallNs = 300'000 * kMs;
// Released output is written at once from this many bytes, or this age.
constexpr std::size_t kWriteBatch = 128;
constexpr std::int64_t kWriteAgeNs = 2 * kMs;
// How often a busy door's calls look at the device for a hang-up.
constexpr std::int64_t kLookNs = 2 * kMs;
// The most the kit keeps queued for a line.
constexpr std::size_t kTxLimit = 1 << 20;

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1000 * kMs + ts.tv_nsec;
}

// The pacer keeps this far ahead of the line: a few bytes, and at high
// speeds a few milliseconds, so a door that wakes a little late loses no
// line time.
std::int64_t slack_ns(const std::int64_t char_ns) { return std::max(4 * char_ns, 6 * kMs); }

// A descriptor of our own, non-blocking, onto what standard stream `fd` is
// (a terminal or a pipe), so the door's writes never block and the flag
// does not change the stream for anyone else; a duplicate if that fails.
int reopen(int fd, int mode) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  int own = ::open(path.c_str(), mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  return own;
}

std::unique_ptr<Line> open_terminal(int fd, int wfd, bool owned, const LineSettings& s) {
  termios saved{};
  if (!tty_raw(fd, s, saved)) return nullptr;
  if (SerialDevice::has_modem_lines(fd)) return std::make_unique<SerialDevice>(fd, saved, owned, s.raise);
  return std::make_unique<PtyLine>(fd, wfd, true, saved, owned);
}

// The line `com` names, or null with `why` saying what failed.
std::unique_ptr<Line> open_line(const ComLine& com, const LineSettings& s, std::string& why) {
  if (!com.ok()) {
    why = com.error;
    return nullptr;
  }
  if (com.kind == ComKind::stdio) {
    if (SocketLine::is_socket(STDIN_FILENO)) {
      const int wfd = SocketLine::is_socket(STDOUT_FILENO) ? STDOUT_FILENO : STDIN_FILENO;
      return std::make_unique<SocketLine>(STDIN_FILENO, wfd, s.speed, com.telnet, true, false);
    }
    const bool tty = isatty(STDIN_FILENO) == 1;
    const int rfd = reopen(STDIN_FILENO, tty ? O_RDWR : O_RDONLY);
    const int wfd = reopen(STDOUT_FILENO, O_WRONLY);
    std::unique_ptr<Line> line;
    if (rfd >= 0 && wfd >= 0) {
      if (tty) {
        line = open_terminal(rfd, wfd, true, s);
      } else {
        line = std::make_unique<PtyLine>(rfd, wfd, false, termios{}, true);
      }
    }
    if (!line) {
      if (rfd >= 0) ::close(rfd);
      if (wfd >= 0) ::close(wfd);
      why = "the standard input and output cannot be the line";
    }
    return line;
  }
  if (com.kind == ComKind::socket) {
    if (!SocketLine::is_socket(com.fd)) {
      why = "descriptor " + std::to_string(com.fd) + " is not a socket";
      return nullptr;
    }
    return std::make_unique<SocketLine>(com.fd, com.fd, s.speed, com.telnet, false, false);
  }
  if (com.kind == ComKind::tcp || com.kind == ComKind::unix_path) {
    const bool tcp = com.kind == ComKind::tcp;
    std::string reason;
    const int fd = tcp ? connect_tcp(com.host, com.port, kConnectBackMs, reason)
                       : connect_unix(com.path, kConnectBackMs, reason);
    if (fd < 0) {
      why = "cannot connect to " + (tcp ? com.host + " port " + com.port : "the UNIX socket " + com.path) +
            ": " + reason;
      return nullptr;
    }
    // The host has agreed on telnet with the caller, if it passes it on.
    return std::make_unique<SocketLine>(fd, fd, s.speed, com.telnet, false, true);
  }
  const std::string& dev = com.path;
  const int fd = ::open(dev.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = dev + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<Line> line;
  if (isatty(fd) == 1) line = open_terminal(fd, fd, true, s);
  if (!line) {
    ::close(fd);
    why = dev + " is not a terminal device that takes these settings";
  }
  return line;
}

// The caller's character set as the line gives it: DOSCOMn's option, else
// WCCHARSET; a serial device (the only line not paced here) is CP437.
ComCharset given_charset(ComCharset option, bool paced, const Environment& env) {
  if (!paced) return ComCharset::cp437;
  if (option != ComCharset::decide) return option;
  if (const auto v = env.get("WCCHARSET")) {
    if (*v == "utf8") return ComCharset::utf8;
    if (*v == "cp437") return ComCharset::cp437;
  }
  return ComCharset::decide;
}

}  // namespace

TermiosKit::TermiosKit(const Environment& env)
    : env_(env),
      settings_{{0x3F8, 0x10, 0x0C}, {0x2F8, 0x08, 0x0B}, {0x3E8, 0x10, 0x0C}, {0x2E8, 0x08, 0x0B}} {}

TermiosKit::~TermiosKit() {
  for (unsigned n = 1; n <= 4; ++n)
    if (ports_[n - 1].open) comm_close(n, 0);
}

ComLine TermiosKit::line_of(const Environment& env, unsigned port) {
  const auto v = env.get("DOSCOM" + std::to_string(port));
  return parse_doscom(port, v ? &*v : nullptr);
}

bool TermiosKit::any_stdio(const Environment& env) {
  for (unsigned n = 1; n <= 4; ++n)
    if (const ComLine com = line_of(env, n); com.ok() && com.kind == ComKind::stdio) return true;
  return false;
}

TermiosKit::Port* TermiosKit::get(unsigned port) {
  if (port < 1 || port > 4 || !ports_[port - 1].open) return nullptr;
  return &ports_[port - 1];
}

int TermiosKit::_portchg(unsigned port, unsigned base, unsigned mask, unsigned vector) {
  if (port != 3 && port != 4) return -1;
  Setting& s = settings_[port - 1];
  if (base != 0) s.base = base;
  if (mask != 0) s.mask = mask;
  if (vector != 0) s.vector = vector;
  return 0;
}

int TermiosKit::comm_opn(unsigned port, unsigned speed, unsigned parity, unsigned bits,
                         unsigned stop, unsigned rxsize, unsigned, int raise) {
  why_.clear();
  if (port < 1 || port > 4 || ports_[port - 1].open || speed == 0) {
    why_ = "no such port, the port is open, or no speed";
    return -1;
  }
  tcflag_t cflag = 0;
  if (!line_flags(parity, bits, stop, cflag)) {
    why_ = "a line format the kit does not have";
    return -1;
  }
  LineSettings s;
  s.speed = speed;
  s.cflag = cflag;
  s.raise = raise != 0;
  auto line = open_line(line_of(env_, port), s, why_);
  if (!line) return -1;
  Port& p = ports_[port - 1];
  p = Port{};
  p.line = std::move(line);
  p.rxcap = rxsize > 0 ? rxsize : 1;
  p.char_ns = std::max<std::int64_t>(1, 10'000 * kMs / speed);
  p.progress_at = p.free_at = now_ns();
  p.open = true;
  set_charset(port, given_charset(line_of(env_, port).charset, p.line->paced(), env_));
  return static_cast<int>(port);
}

ComCharset TermiosKit::charset(unsigned port) {
  Port* p = get(port);
  return p == nullptr ? ComCharset::cp437 : p->charset;
}

void TermiosKit::set_charset(unsigned port, ComCharset set) {
  Port* p = get(port);
  if (p == nullptr || p->charset == ComCharset::utf8) return;
  p->charset = set;
  if (set == ComCharset::utf8) p->line = std::make_unique<Utf8Line>(std::move(p->line));
}

int TermiosKit::comm_close(unsigned port, int drop) {
  Port* p = get(port);
  if (p == nullptr) return -1;
  pump(*p, now_ns(), true);
  p->line->close(drop != 0);
  *p = Port{};
  return 0;
}

void TermiosKit::fill(Port& p, bool gone) {
  if (p.hung) return;
  const std::size_t room = p.rx.size() < p.rxcap ? p.rxcap - p.rx.size() : 0;
  // What does not fit stays with the device until there is room; on a
  // hung-up line it is dropped so the hang-up itself can be seen.
  if (room == 0 && !gone) return;
  std::string data;
  const bool there = p.line->read(data, room > 0 ? room : 4096);
  p.rx.insert(p.rx.end(), data.begin(), data.begin() + static_cast<long>(std::min(room, data.size())));
  if (!there) p.hung = true;
}

std::size_t TermiosKit::held(Port& p) {
  return p.tx.size() + p.staged.size() + p.line->device_queue();
}

void TermiosKit::pump(Port& p, std::int64_t now, bool write_now) {
  if (p.hung) return;
  const bool paced = p.line->paced();
  if (!p.tx.empty() && !p.full) {
    if (!paced) {
      if (p.staged.empty()) p.staged_at = now;
      p.staged += p.tx;
      p.tx.clear();
    } else if (!p.line->held_back()) {
      const std::int64_t slack = slack_ns(p.char_ns);
      if (p.free_at < now) p.free_at = now;  // an idle line starts now
      if (p.free_at <= now + slack) {
        const auto k = std::min<std::size_t>(p.tx.size(), static_cast<std::size_t>((now + slack - p.free_at) / p.char_ns) + 1);
        if (p.staged.empty()) p.staged_at = now;
        p.staged.append(p.tx, 0, k);
        p.tx.erase(0, k);
        p.free_at += static_cast<std::int64_t>(k) * p.char_ns;
      }
    }
  }
  if (!p.staged.empty() &&
      (write_now || !paced || p.full || p.staged.size() >= kWriteBatch || now - p.staged_at >= kWriteAgeNs)) {
    const long k = p.line->write(reinterpret_cast<const std::uint8_t*>(p.staged.data()), p.staged.size());
    if (k < 0) {
      p.hung = true;
      return;
    }
    if (k > 0) {
      p.staged.erase(0, static_cast<std::size_t>(k));
      // Where the device says what has really left, that counts instead.
      if (!p.line->has_device_queue()) p.progress_at = now;
      p.staged_at = now;
    }
    p.full = !p.staged.empty();
  }
}

void TermiosKit::check(Port& p, std::int64_t now) {
  if (p.hung) return;
  if (p.looked_at < 0 || now - p.looked_at >= kLookNs) {
    p.looked_at = now;
    pollfd pf{p.line->read_fd(), POLLIN | POLLRDHUP, 0};
    if (poll(&pf, 1, 0) > 0 && (pf.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP))) {
      fill(p, true);
    }
    const std::size_t h = held(p);
    if (h == 0 || h < p.last_held) p.progress_at = now;
    p.last_held = h;
  }
  if (!p.hung && now - p.progress_at > kStallNs) p.hung = true;
}

bool TermiosKit::service() {
  const std::int64_t now = now_ns();
  bool released = false;
  for (Port& p : ports_)
    if (p.open) {
      p.looked_at = -1;  // after a wait the device is worth a look at once
      check(p, now);
      const std::size_t waiting = p.tx.size();
      pump(p, now, true);
      released = released || p.tx.size() < waiting || p.hung;
    }
  return released;
}

std::vector<TermiosKit::Watch> TermiosKit::watches() {
  std::vector<Watch> w;
  const std::int64_t now = now_ns();
  for (Port& p : ports_) {
    if (!p.open) continue;
    Watch x;
    x.read_fd = p.line->read_fd();
    x.buffered = !p.rx.empty();
    x.hung_up = p.hung;
    x.write_fd = p.line->write_fd();
    x.wants_write = p.full;
    if (!p.hung && !p.full) {
      std::int64_t due = -1;
      if (!p.staged.empty()) due = std::max<std::int64_t>(0, p.staged_at + kWriteAgeNs - now);
      if (!p.tx.empty()) {
        std::int64_t next;
        if (!p.line->paced())
          next = 0;
        else if (p.line->held_back())
          // Acknowledgements wake nobody: look again within a few characters.
          next = std::clamp<std::int64_t>(4 * p.char_ns, kMs, 10 * kMs);
        else
          next = std::max<std::int64_t>(0, p.free_at - slack_ns(p.char_ns) / 2 - now);
        due = due < 0 ? next : std::min(due, next);
      }
      if (!p.line->paced() && p.tx.empty() && p.staged.empty()) {
        // A serial line's own queue: sleep about as long as it takes to leave.
        const std::size_t q = p.line->device_queue();
        if (q > 0) due = std::clamp<std::int64_t>(static_cast<std::int64_t>(q) * p.char_ns, kMs, 20 * kMs);
      }
      if (due >= 0) x.due_ms = static_cast<int>((due + kMs - 1) / kMs);
    }
    w.push_back(x);
  }
  return w;
}

int TermiosKit::lc_get(unsigned port) {
  Port* p = get(port);
  if (p == nullptr) return -1;
  if (p->rx.empty()) fill(*p);
  if (p->rx.empty()) return -1;
  const int c = p->rx.front();
  p->rx.pop_front();
  return c;
}

int TermiosKit::lc_put(unsigned port, int byte) {
  const char c = static_cast<char>(byte);
  return lc_puts(port, &c, 1);
}

int TermiosKit::lc_puts(unsigned port, const char* text, int count) {
  Port* p = get(port);
  if (p == nullptr) return -1;
  if (p->hung || linesignals::raised()) return -1;
  if (count <= 0) return 0;
  if (p->tx.size() + static_cast<std::size_t>(count) > kTxLimit) return -1;
  p->tx.append(text, static_cast<std::size_t>(count));
  pump(*p, now_ns(), false);
  return p->hung ? -1 : 0;
}

int TermiosKit::lc_rflush(unsigned port) {
  Port* p = get(port);
  if (p == nullptr) return -1;
  // Read and dropped rather than flushed unseen: a network line's
  // negotiation is answered, not thrown away.
  for (int round = 0; round < 16; ++round) {
    p->rx.clear();
    fill(*p);
    if (p->rx.empty()) break;
  }
  p->rx.clear();
  p->line->flush_input();
  return 0;
}

int TermiosKit::lc_tflush(unsigned port) {
  Port* p = get(port);
  if (p == nullptr) return -1;
  p->tx.clear();
  if (!p->line->paced()) {
    p->staged.clear();
    p->full = false;
    p->line->flush_output();
  }
  return 0;
}

int TermiosKit::lc_mstat(unsigned port) {
  Port* p = get(port);
  if (p == nullptr) return 0;
  const std::int64_t now = now_ns();
  check(*p, now);
  pump(*p, now, false);
  int status = 0;
  if (!p->line->modem(status)) p->hung = true;
  if (p->hung || linesignals::raised()) status &= ~kMsrDCD;
  return status;
}

int TermiosKit::lc_ocnt(unsigned port) {
  Port* p = get(port);
  if (p == nullptr) return 0;
  const std::int64_t now = now_ns();
  pump(*p, now, false);
  if (p->hung) return 0;
  const std::size_t n = p->tx.size() + (p->line->paced() ? 0 : p->staged.size() + p->line->device_queue());
  return static_cast<int>(std::min<std::size_t>(n, 1 << 30));
}

}  // namespace platform
