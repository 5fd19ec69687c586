/*
 * Runs a terminal or a pair of descriptors as a line whose modem status bits are constant. The
 * first failed read or write sets gone_, which is never cleared, and read(), write() and modem()
 * then report the line as lost.
 */
#include "platform/line/pty_line.h"

#include <poll.h>
#include <unistd.h>

#include "platform/line/serial.h"
#include "platform/line/serial_device.h"
#include "platform/line/tty_setup.h"

namespace platform {

PtyLine::PtyLine(int rfd, int wfd, bool tty, const termios& saved, bool owned)
    : rfd_(rfd), wfd_(wfd), tty_(tty), saved_(saved), owned_(owned) {}

bool PtyLine::read(std::string& data, std::size_t max) {
  if (gone_) return false;
  pollfd pf{rfd_, POLLIN, 0};
  // Nothing to read, or an interrupted poll, leaves the line up. A hang-up is reported although
  // just POLLIN was asked for.
  if (poll(&pf, 1, 0) <= 0) return true;
  if (!read_raw(rfd_, data, max)) gone_ = true;
  // A hung-up pty says POLLHUP with what it still held discarded.
  if ((pf.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(pf.revents & POLLIN)) gone_ = true;
  return !gone_;
}

long PtyLine::write(const std::uint8_t* bytes, std::size_t n) {
  if (gone_) return -1;
  const long k = write_raw(wfd_, bytes, n);
  if (k < 0) gone_ = true;
  return k;
}

bool PtyLine::modem(int& status) {
  status = kMsrCTS | 0x20 | kMsrDCD;
  return !gone_;
}

void PtyLine::flush_input() {
  if (tty_) tcflush(rfd_, TCIFLUSH);
}

void PtyLine::close(bool drop) {
  if (tty_) tty_restore(rfd_, saved_, drop, false, gone_);
  if (owned_) {
    ::close(rfd_);
    if (wfd_ != rfd_) ::close(wfd_);
  }
  rfd_ = wfd_ = -1;
}

}  // namespace platform
