/*
 * Maps up to four COM ports onto terminal devices or the standard streams, one Port record for
 * each, found by port number minus one. comm_opn builds a record and stores it only once the
 * device is set up; later calls reach it through get, which refuses a closed port. Input passes
 * through fill into a bounded queue and leaves by lc_get, while write_all sends output straight to
 * the descriptor. Reading, writing and the modem status can each mark a port hung; the mark lasts
 * until comm_close, and lc_mstat reports it as lost carrier.
 */
#include "platform/termios_kit.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/line_signals.h"

namespace platform {

namespace {

// The line-control codes comm_opn takes, as termios flags.
bool line_flags(unsigned parity, unsigned bits, unsigned stop, tcflag_t& out) {
  // Indexed by data bits minus five. For example bits 2, parity 0x18 and stop 0 give CS7 | PARENB:
  // seven bits, even parity, one stop bit.
  static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  if (bits > 3) return false;
  tcflag_t f = sizes[bits];
  switch (parity) {
    case 0x00: break;
    case 0x08: f |= PARENB | PARODD; break;               // odd
    case 0x18: f |= PARENB; break;                        // even
    case 0x28: f |= PARENB | PARODD | CMSPAR; break;      // mark
    case 0x38: f |= PARENB | CMSPAR; break;               // space
    default: return false;
  }
  if (stop == 1 || stop == 4) f |= CSTOPB;  // two stop bits (the 8250's bit 2)
  else if (stop != 0) return false;
  out = f;
  return true;
}

// B0 stands for "no constant": comm_opn has already refused speed 0, and takes B0 as the cue for
// set_custom_speed.
speed_t speed_constant(unsigned speed) {
  switch (speed) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
  }
}

// poll reports these three even when they were not asked for, so callers request only POLLIN or
// POLLOUT.
bool revents_say_gone(short re) { return (re & (POLLHUP | POLLERR | POLLNVAL)) != 0; }

}  // namespace

// Only a reference to the environment is kept, so it must outlive the kit.
TermiosKit::TermiosKit(const Environment& env)
    : env_(env),
      settings_{{0x3F8, 0x10, 0x0C}, {0x2F8, 0x08, 0x0B}, {0x3E8, 0x10, 0x0C}, {0x2E8, 0x08, 0x0B}} {}

TermiosKit::~TermiosKit() {
  for (unsigned n = 1; n <= 4; ++n)
    if (ports_[n - 1].open) comm_close(n, 0);
}

// An empty variable counts as unset. The port must be at least 1, as the subtraction is unsigned;
// port 3 gives /dev/ttyS2.
std::string TermiosKit::device_of(const Environment& env, unsigned port) {
  if (auto v = env.get("DOSCOM" + std::to_string(port)); v && !v->empty()) return *v;
  return "/dev/ttyS" + std::to_string(port - 1);
}

bool TermiosKit::any_stdio(const Environment& env) {
  for (unsigned n = 1; n <= 4; ++n)
    if (auto v = env.get("DOSCOM" + std::to_string(n)); v && *v == "stdio") return true;
  return false;
}

TermiosKit::Port* TermiosKit::get(unsigned port) {
  if (port < 1 || port > 4 || !ports_[port - 1].open) return nullptr;
  return &ports_[port - 1];
}

// Closed ports are skipped, so a position in the result is not a port number: with only COM3 open,
// its entry is the first.
std::vector<TermiosKit::Watch> TermiosKit::watches() const {
  std::vector<Watch> w;
  for (const Port& p : ports_)
    if (p.open) w.push_back({p.rfd, !p.rx.empty(), p.hung, p.wfd, p.modem_lines, p.speed});
  return w;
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
  if (port < 1 || port > 4 || ports_[port - 1].open || speed == 0) return -1;
  tcflag_t line = 0;
  if (!line_flags(parity, bits, stop, line)) return -1;

  // Built aside, so a failed open leaves the table as it was. Port closes nothing by itself: each
  // failure below must close an owned descriptor.
  Port p;
  const std::string dev = device_of(env_, port);
  if (dev == "stdio") {
    p.rfd = STDIN_FILENO;
    p.wfd = STDOUT_FILENO;
    p.owns_fd = false;
    p.tty = isatty(STDIN_FILENO) == 1;
  } else {
    // O_NONBLOCK keeps the open from waiting for carrier and makes a full output buffer show as
    // EAGAIN, which write_all waits out.
    const int fd = ::open(dev.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (isatty(fd) != 1) {
      ::close(fd);
      return -1;
    }
    p.rfd = p.wfd = fd;
    p.owns_fd = true;
    p.tty = true;
  }

  if (p.tty) {
    termios t{};
    if (tcgetattr(p.rfd, &p.saved) != 0) {
      if (p.owns_fd) ::close(p.rfd);
      return -1;
    }
    t = p.saved;
    cfmakeraw(&t);
    // The size is a field of several bits, so it must be cleared before the new one is ORed in:
    // CS7 over the CS8 left by cfmakeraw would still be CS8.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | HUPCL);
    t.c_cflag |= line | CREAD | CLOCAL;  // carrier is read, not obeyed by the kernel
    t.c_cflag |= p.saved.c_cflag & CRTSCTS;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // A read then returns 0 only at end of file. With VMIN 0 an idle line could return 0 too, and
    // fill would take it for a hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    const speed_t b = speed_constant(speed);
    bool ok;
    if (b != B0) {
      ok = cfsetispeed(&t, b) == 0 && cfsetospeed(&t, b) == 0 && tcsetattr(p.rfd, TCSANOW, &t) == 0;
    } else {
      // The custom speed goes last, since `t` still carries the old speed and would overwrite it.
      ok = tcsetattr(p.rfd, TCSANOW, &t) == 0 && set_custom_speed(p.rfd, speed);
    }
    if (!ok) {
      tcsetattr(p.rfd, TCSANOW, &p.saved);
      if (p.owns_fd) ::close(p.rfd);
      return -1;
    }
    int lines = 0;
    p.modem_lines = ioctl(p.rfd, TIOCMGET, &lines) == 0;
    if (p.modem_lines && raise) {
      int up = TIOCM_DTR | TIOCM_RTS;
      ioctl(p.rfd, TIOCMBIS, &up);
    }
  }
  p.speed = speed;
  // With a capacity of 0, fill would never have room and lc_get would never deliver a byte.
  p.rxcap = rxsize > 0 ? rxsize : 1;
  p.open = true;
  ports_[port - 1] = std::move(p);
  return static_cast<int>(port);
}

int TermiosKit::comm_close(unsigned port, int drop) {
  Port* p = get(port);
  if (p == nullptr) return -1;
  if (p->tty) {
    termios back = p->saved;
    if (drop) {
      if (p->modem_lines) {
        int down = TIOCM_DTR | TIOCM_RTS;
        ioctl(p->rfd, TIOCMBIC, &down);
      }
      back.c_cflag |= HUPCL;
    } else {
      // HUPCL would lower DTR on the last close and hang the caller up.
      termios now{};
      if (tcgetattr(p->rfd, &now) == 0 && (now.c_cflag & HUPCL)) {
        now.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
        tcsetattr(p->rfd, TCSANOW, &now);
      }
      back.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    }
    // TCSADRAIN lets queued output leave under the current settings before the old ones return; on
    // a hung line there is nobody to drain to.
    if (!p->hung) tcsetattr(p->rfd, TCSADRAIN, &back);
  }
  if (p->owns_fd) ::close(p->rfd);
  *p = Port{};
  return 0;
}

void TermiosKit::fill(Port& p) {
  if (p.hung) return;
  std::uint8_t buf[512];
  for (;;) {
    // The zero timeout keeps this from blocking even on standard input, which comm_opn does not
    // make non-blocking.
    pollfd pf{p.rfd, POLLIN, 0};
    if (poll(&pf, 1, 0) <= 0) return;
    const bool gone = revents_say_gone(pf.revents);
    const std::size_t room = p.rx.size() < p.rxcap ? p.rxcap - p.rx.size() : 0;
    if (room == 0 && !gone) return;  // leave it with the device until there is room
    // With a capacity of 128 and 100 bytes held, at most 28 are read. On a full queue with the
    // line gone, whole blocks are read and discarded until read reports the end.
    const std::size_t want = room == 0 ? sizeof buf : std::min(room, sizeof buf);
    const ssize_t n = ::read(p.rfd, buf, want);
    if (n > 0) {
      if (room > 0) p.rx.insert(p.rx.end(), buf, buf + n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    p.hung = true;  // end of file, EIO: the other side has gone
    return;
  }
}

// The device is asked only when the queue is empty, so bytes received before a hang-up are still
// delivered. -1 means no byte or no open port.
int TermiosKit::lc_get(unsigned port) {
  Port* p = get(port);
  if (p == nullptr) return -1;
  if (p->rx.empty()) fill(*p);
  if (p->rx.empty()) return -1;
  const int c = p->rx.front();
  p->rx.pop_front();
  return c;
}

// Returns 0 once all bytes are taken. On -1 a first part may already have been sent.
int TermiosKit::write_all(Port& p, const char* data, std::size_t count) {
  while (count > 0) {
    if (p.hung || linesignals::raised()) return -1;
    const ssize_t n = ::write(p.wfd, data, count);
    if (n > 0) {
      data += n;
      count -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The device's buffer is full: sleep until it takes more.
      pollfd pf[2] = {{p.wfd, POLLOUT, 0}, {linesignals::wake_fd(), POLLIN, 0}};
      const nfds_t nf = pf[1].fd >= 0 ? 2 : 1;
      // A hang-up is only marked here; the test at the top of the loop returns. The one-second
      // limit also has a raised signal noticed without a wake descriptor.
      if (poll(pf, nf, 1000) > 0 && revents_say_gone(pf[0].revents)) p.hung = true;
      continue;
    }
    p.hung = true;  // EIO, EPIPE: nobody is there any more
    return -1;
  }
  return 0;
}

int TermiosKit::lc_put(unsigned port, int byte) {
  Port* p = get(port);
  if (p == nullptr) return -1;
  const char c = static_cast<char>(byte);
  return write_all(*p, &c, 1);
}

int TermiosKit::lc_puts(unsigned port, const char* text, int count) {
  Port* p = get(port);
  if (p == nullptr) return -1;
  if (count <= 0) return 0;
  return write_all(*p, text, static_cast<std::size_t>(count));
}

int TermiosKit::lc_rflush(unsigned port) {
  Port* p = get(port);
  if (p == nullptr) return -1;
  p->rx.clear();
  if (p->tty) tcflush(p->rfd, TCIFLUSH);
  return 0;
}

int TermiosKit::lc_tflush(unsigned port) {
  Port* p = get(port);
  if (p == nullptr) return -1;
  if (p->tty) tcflush(p->wfd, TCOFLUSH);
  return 0;
}

int TermiosKit::lc_mstat(unsigned port) {
  Port* p = get(port);
  if (p == nullptr) return 0;
  pollfd pf{p->rfd, POLLIN, 0};
  // Finds a hang-up even if nobody is reading: fill makes room by discarding what does not fit,
  // until it meets the end and sets `hung`.
  if (!p->hung && poll(&pf, 1, 0) > 0 && revents_say_gone(pf.revents)) fill(*p);
  int status = 0;
  if (p->modem_lines) {
    int lines = 0;
    if (ioctl(p->rfd, TIOCMGET, &lines) == 0) {
      if (lines & TIOCM_CTS) status |= kMsrCTS;
      if (lines & TIOCM_DSR) status |= 0x20;
      if (lines & TIOCM_RI) status |= 0x40;
      if (lines & TIOCM_CAR) status |= kMsrDCD;
    } else {
      p->hung = true;  // the device went away (a USB adapter unplugged)
    }
  } else {
    status = kMsrCTS | 0x20 | kMsrDCD;
  }
  // Comes last so that a hang-up or signal overrides the carrier found above, whether real or
  // assumed.
  if (p->hung || linesignals::raised()) status &= ~kMsrDCD;
  return status;
}

// An unknown count is given as 0, so a caller waiting for the queue to empty does not wait forever
// on a pipe or a hung line.
int TermiosKit::lc_ocnt(unsigned port) {
  Port* p = get(port);
  if (p == nullptr) return 0;
  int queued = 0;
  if (!p->tty || p->hung || ioctl(p->wfd, TIOCOUTQ, &queued) != 0) return 0;
  return queued;
}

}  // namespace platform
