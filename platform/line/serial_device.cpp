/*
 * Moves raw bytes to and from a non-blocking descriptor and maps a serial driver's modem lines and
 * output queue to what the kit expects. read_raw() and write_raw() separate "nothing now" from a
 * lost line; SerialDevice remembers a loss they report in gone_, and its later status calls then
 * fail or give 0 without asking the driver.
 */
#include "platform/line/serial_device.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/line/serial.h"
#include "platform/line/tty_setup.h"

namespace platform {

bool read_raw(int fd, std::string& data, std::size_t max) {
  char buf[512];
  while (max > 0) {
    const std::size_t want = std::min(max, sizeof buf);
    const ssize_t n = ::read(fd, buf, want);
    if (n > 0) {
      data.append(buf, static_cast<std::size_t>(n));
      max -= static_cast<std::size_t>(n);
      // A short read means the queue is empty for now. With max 600, a full first read of 512
      // leaves 88 to ask for.
      if (static_cast<std::size_t>(n) < want) return true;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    return false;  // end of file, EIO: the other side has gone
  }
  return true;
}

long write_raw(int fd, const std::uint8_t* bytes, std::size_t n) {
  const ssize_t k = ::write(fd, bytes, n);
  // The count may be less than n; the caller has to offer the remaining bytes again.
  if (k >= 0) return k;
  if (errno == EAGAIN || errno == EINTR) return 0;
  return -1;  // EIO, EPIPE: nobody is there any more
}

SerialDevice::SerialDevice(int fd, const termios& saved, bool owned, bool raise)
    : fd_(fd), saved_(saved), owned_(owned) {
  if (raise) {
    int up = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd_, TIOCMBIS, &up);
  }
}

bool SerialDevice::has_modem_lines(int fd) {
  int lines = 0;
  return ioctl(fd, TIOCMGET, &lines) == 0;
}

bool SerialDevice::read(std::string& data, std::size_t max) {
  if (!gone_ && !read_raw(fd_, data, max)) gone_ = true;
  return !gone_;
}

long SerialDevice::write(const std::uint8_t* bytes, std::size_t n) {
  const long k = write_raw(fd_, bytes, n);
  if (k < 0) gone_ = true;
  return k;
}

bool SerialDevice::modem(int& status) {
  int lines = 0;
  status = 0;
  // A failed query returns false with status 0, but does not set gone_.
  if (gone_ || ioctl(fd_, TIOCMGET, &lines) != 0) return false;  // a USB adapter unplugged
  if (lines & TIOCM_CTS) status |= kMsrCTS;
  if (lines & TIOCM_DSR) status |= 0x20;
  if (lines & TIOCM_RI) status |= 0x40;
  if (lines & TIOCM_CAR) status |= kMsrDCD;
  return true;
}

std::size_t SerialDevice::device_queue() {
  int queued = 0;
  if (gone_ || ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<std::size_t>(queued);
}

void SerialDevice::flush_input() { tcflush(fd_, TCIFLUSH); }
void SerialDevice::flush_output() { tcflush(fd_, TCOFLUSH); }

void SerialDevice::close(bool drop) {
  // The mode is restored while the descriptor is still open; after the close there would be
  // nothing to apply it to.
  tty_restore(fd_, saved_, drop, true, gone_);
  if (owned_) ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
