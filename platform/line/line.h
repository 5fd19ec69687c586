// One kind of caller's line behind the serial kit (termios_kit.h): a serial
// device with modem lines, a pseudo-terminal or a pipe, or a socket. The kit
// keeps the buffers, the pacing and the limits; a line only moves bytes and
// says what it knows of the other side. All of it is non-blocking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class Line {
 public:
  virtual ~Line() = default;
  // What the waiter polls.
  virtual int read_fd() const = 0;
  virtual int write_fd() const = 0;
  // Reads what is waiting, at most `max` bytes from the device, into
  // `data` (decoded, for the door). False when the other side has gone
  // (end of file, a reset, EIO).
  virtual bool read(std::string& data, std::size_t max) = 0;
  // Offers door bytes: how many of them the line took (0 when it is full),
  // or -1 when the other side has gone.
  virtual long write(const std::uint8_t* bytes, std::size_t n) = 0;
  // Modem status bits (serial.h), carrier detect included; false when the
  // device or the connection has gone.
  virtual bool modem(int& status) = 0;
  // Whether the kit releases output at the line's speed itself: true for
  // every line but a serial device, whose UART does that.
  virtual bool paced() const = 0;
  // Whether output should be held back for now (a socket with a second of
  // line time sent but not acknowledged).
  virtual bool held_back() { return false; }
  // Bytes the device holds that have not left or not been acknowledged (a
  // serial device's queue, a socket's unacknowledged bytes): for a serial
  // device they count as queued; on every line that has them, only their
  // going counts as output taken.
  virtual std::size_t device_queue() { return 0; }
  virtual bool has_device_queue() const { return false; }
  // Discards what the device holds in, or out.
  virtual void flush_input() {}
  virtual void flush_output() {}
  // Releases the line; with drop, modem lines are lowered where there are any.
  virtual void close(bool drop) = 0;
};

// The open settings the lines take.
struct LineSettings {
  unsigned speed = 0;
  unsigned cflag = 0;  // termios character size, parity and stop bits
  bool raise = true;
};

}  // namespace platform
