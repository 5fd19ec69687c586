// A serial device with modem lines (a UART, a USB adapter): carrier and
// clear-to-send come from its DCD and CTS, and its own UART paces the
// output, so the kit hands bytes over as fast as the driver takes them and
// counts what the driver still holds (TIOCOUTQ) as queued.
#pragma once

#include <termios.h>

#include "platform/line/line.h"

namespace platform {

class SerialDevice final : public Line {
 public:
  // Takes `fd`, already in raw mode with `saved` its earlier mode; closes
  // it on close() when `owned`.
  SerialDevice(int fd, const termios& saved, bool owned, bool raise);
  int read_fd() const override { return fd_; }
  int write_fd() const override { return fd_; }
  bool read(std::string& data, std::size_t max) override;
  long write(const std::uint8_t* bytes, std::size_t n) override;
  bool modem(int& status) override;
  bool paced() const override { return false; }
  std::size_t device_queue() override;
  bool has_device_queue() const override { return true; }
  void flush_input() override;
  void flush_output() override;
  void close(bool drop) override;

  // Whether `fd` has modem lines (a pty does not).
  static bool has_modem_lines(int fd);

 private:
  int fd_;
  termios saved_;
  bool owned_;
  bool gone_ = false;
};

// Reads what a non-blocking descriptor holds, raw, into `data`: false on
// end of file or an error other than "nothing now".
bool read_raw(int fd, std::string& data, std::size_t max);
// Writes what a non-blocking descriptor takes: the count, 0 when full, -1
// when the other side has gone.
long write_raw(int fd, const std::uint8_t* bytes, std::size_t n);

}  // namespace platform
