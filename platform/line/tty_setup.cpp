#include "platform/line/tty_setup.h"

#include <sys/ioctl.h>

namespace platform {

namespace {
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
}  // namespace

bool line_flags(unsigned parity, unsigned bits, unsigned stop, tcflag_t& out) {
  static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  if (bits > 3) return false;
  tcflag_t f = sizes[bits];
  switch (parity) {
    case 0x00: break;
    case 0x08: f |= PARENB | PARODD; break;           // odd
    case 0x18: f |= PARENB; break;                    // even
    case 0x28: f |= PARENB | PARODD | CMSPAR; break;  // mark
    case 0x38: f |= PARENB | CMSPAR; break;           // space
    default: return false;
  }
  if (stop == 1 || stop == 4) f |= CSTOPB;  // two stop bits (the 8250's bit 2)
  else if (stop != 0) return false;
  out = f;
  return true;
}

bool tty_raw(int fd, const LineSettings& s, termios& saved) {
  if (tcgetattr(fd, &saved) != 0) return false;
  termios t = saved;
  cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | HUPCL);
  t.c_cflag |= static_cast<tcflag_t>(s.cflag) | CREAD | CLOCAL;  // carrier is read, not obeyed
  t.c_cflag |= saved.c_cflag & CRTSCTS;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  const speed_t b = speed_constant(s.speed);
  bool ok;
  if (b != B0)
    ok = cfsetispeed(&t, b) == 0 && cfsetospeed(&t, b) == 0 && tcsetattr(fd, TCSANOW, &t) == 0;
  else
    ok = tcsetattr(fd, TCSANOW, &t) == 0 && set_custom_speed(fd, s.speed);
  if (!ok) tcsetattr(fd, TCSANOW, &saved);
  return ok;
}

void tty_restore(int fd, const termios& saved, bool drop, bool modem_lines, bool hung) {
  termios back = saved;
  if (drop) {
    if (modem_lines) {
      int down = TIOCM_DTR | TIOCM_RTS;
      ioctl(fd, TIOCMBIC, &down);
    }
    back.c_cflag |= HUPCL;
  } else {
    // HUPCL would lower DTR on the last close and hang the caller up.
    termios now{};
    if (tcgetattr(fd, &now) == 0 && (now.c_cflag & HUPCL)) {
      now.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
      tcsetattr(fd, TCSANOW, &now);
    }
    back.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  }
  // TCSANOW: what the device still holds is not waited for (a line held
  // up by flow control could keep the close waiting for ever).
  if (!hung) tcsetattr(fd, TCSANOW, &back);
}

}  // namespace platform
