// A line without modem lines and without a UART: a pseudo-terminal (a
// telnet bridge, DOSBox's nullmodem port through socat, a Linux BBS's pty)
// or a pair of pipes. Carrier lasts until the other side hangs up (POLLHUP,
// end of file, EIO); clear-to-send is always on. The kit paces its output
// at the line's speed, since neither the pty nor a pipe says what the other
// side has not read yet.
#pragma once

#include <termios.h>

#include "platform/line/line.h"

namespace platform {

class PtyLine final : public Line {
 public:
  // `rfd`/`wfd` non-blocking; `tty` when termios applies (then `saved`
  // holds the mode found); closed on close() when `owned`.
  PtyLine(int rfd, int wfd, bool tty, const termios& saved, bool owned);
  int read_fd() const override { return rfd_; }
  int write_fd() const override { return wfd_; }
  bool read(std::string& data, std::size_t max) override;
  long write(const std::uint8_t* bytes, std::size_t n) override;
  bool modem(int& status) override;
  bool paced() const override { return true; }
  void flush_input() override;
  void close(bool drop) override;

 private:
  int rfd_, wfd_;
  bool tty_;
  termios saved_;
  bool owned_;
  bool gone_ = false;
};

}  // namespace platform
