// The serial communications kit over Linux terminal devices.
//
// COM n is the device named by the environment variable DOSCOMn (a serial
// device such as /dev/ttyUSB0, or a pseudo-terminal from a telnet bridge),
// by default /dev/ttyS0 .. /dev/ttyS3; or "stdio", the door's own standard
// input and output (a Linux BBS running the door on a pty of its own, or a
// socket handed over by inetd or socat).
//
// On a device with modem lines, carrier detect and clear-to-send come from
// them. A pseudo-terminal or a pipe has none: there the carrier is present
// until the other side hangs up (POLLHUP, end of file, EIO), and
// clear-to-send is always on. SIGHUP, SIGTERM and SIGINT count as a lost
// carrier too (see line_signals.h), so a door being stopped ends through
// its own quit.
//
// The line runs raw at the speed, data bits, parity and stop bits asked
// for; hardware flow control is kept as the device had it (stty crtscts),
// off otherwise. The base address, mask bit and vector of _portchg are
// checked and recorded only: they have no meaning for a Linux device.
#pragma once

#include <termios.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/serial.h"

namespace platform {

class TermiosKit final : public SerialKit {
 public:
  explicit TermiosKit(const Environment& env);
  ~TermiosKit() override;  // a port still open is closed with DTR kept up
  TermiosKit(const TermiosKit&) = delete;
  TermiosKit& operator=(const TermiosKit&) = delete;

  int _portchg(unsigned port, unsigned base, unsigned mask, unsigned vector) override;
  int comm_opn(unsigned port, unsigned speed, unsigned parity, unsigned bits, unsigned stop,
               unsigned rxsize, unsigned txsize, int raise) override;
  int comm_close(unsigned port, int drop) override;
  int lc_get(unsigned port) override;
  int lc_put(unsigned port, int byte) override;
  int lc_puts(unsigned port, const char* text, int count) override;
  int lc_rflush(unsigned port) override;
  int lc_tflush(unsigned port) override;
  int lc_mstat(unsigned port) override;
  int lc_ocnt(unsigned port) override;

  // The device COM `port` stands for ("stdio" for the standard streams).
  static std::string device_of(const Environment& env, unsigned port);
  // Whether any of COM1..COM4 is "stdio": the door's terminal is then the
  // caller's, and its local screen and keys are off.
  static bool any_stdio(const Environment& env);

  // What the waiter watches.
  struct Watch {
    int read_fd = -1;      // input from the caller
    bool buffered = false; // bytes already taken from the device, not yet read
    bool hung_up = false;
    int write_fd = -1;
    bool modem_lines = false;
    unsigned speed = 0;
  };
  // The open ports.
  std::vector<Watch> watches() const;

  // Base address, mask bit and vector in force for COM `port` (1..4).
  struct Setting {
    unsigned base, mask, vector;
  };
  Setting setting(unsigned port) const { return settings_[(port - 1) & 3]; }

 private:
  struct Port {
    bool open = false;
    int rfd = -1, wfd = -1;
    bool owns_fd = false;  // false for the standard streams
    bool tty = false;      // termios applies (and `saved` is valid)
    bool modem_lines = false;
    bool hung = false;
    termios saved{};
    std::deque<std::uint8_t> rx;
    std::size_t rxcap = 128;
    unsigned speed = 0;
  };
  Port* get(unsigned port);
  // Takes what the device holds into the receive buffer; on a hung-up line
  // what does not fit is dropped so the hang-up can be seen.
  void fill(Port& p);
  int write_all(Port& p, const char* data, std::size_t count);

  const Environment& env_;
  Port ports_[4];
  Setting settings_[4];
};

// Sets a speed that has no B constant (termios2). False when refused.
bool set_custom_speed(int fd, unsigned speed);

}  // namespace platform
