// The serial communications kit over Linux lines.
//
// COM n is what the environment variable DOSCOMn names (doscom.h):
//   a device path   a serial device (serial_device.h) when it has modem
//                   lines, otherwise a pseudo-terminal (pty_line.h);
//   stdio           the door's own standard input and output: a socket
//                   there is a network line (socket_line.h) that the door
//                   is the first to talk on, so it offers the telnet options;
//                   a terminal or pipes are a pty line;
//   socket:N        descriptor N, a connection a Linux BBS hands over: a
//                   network line whose telnet options the BBS has already
//                   agreed on.
//   tcp:HOST:PORT,  a connection the door makes to a host that listens for
//   unix:PATH       it (connect_back.h), within 10 seconds: a network line
//                   without telnet (the hosts strip it) unless ",telnet"
//                   says the host passes on what it has agreed with the
//                   caller.
// ",raw" turns telnet off for a network line (a BBS that strips it); the
// character-set options are read and left to the door.
//
// The kit is the UART's interrupt service: it keeps the receive buffer and
// the transmit queue and moves bytes whenever the door calls it or waits
// (poll_waiter.h). On every line that is not a serial device it releases
// output at the line's speed, speed/10 bytes a second from the speed the
// port was opened at with a few bytes of slack, so lc_ocnt counts what the
// kit still holds and lc_tflush discards it, as on a UART. No call ever
// blocks; a line that takes no output for 300 seconds while output waits
// has its carrier dropped, so a door ends as it does for an idle caller.
//
// Carrier is the modem's DCD on a serial device and the connection
// elsewhere; SIGHUP, SIGTERM and SIGINT count as a lost carrier too (see
// line_signals.h). The base address, mask bit and vector of _portchg are
// checked and recorded only: they have no meaning for a Linux device.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/env.h"
#include "platform/line/doscom.h"
#include "platform/line/line.h"
#include "platform/line/serial.h"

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
  ComCharset charset(unsigned port) override;
  void set_charset(unsigned port, ComCharset set) override;

  // The line COM `port` stands for.
  static ComLine line_of(const Environment& env, unsigned port);
  // Why the last comm_opn failed, in a few words ("" when it opened).
  std::string why() const override { return why_; }
  // Whether any of COM1..COM4 is "stdio": the door's terminal is then the
  // caller's, and its local screen and keys are off.
  static bool any_stdio(const Environment& env);

  // What the waiter watches.
  struct Watch {
    int read_fd = -1;       // input from the caller
    bool buffered = false;  // bytes already taken from the device, not yet read
    bool hung_up = false;
    int write_fd = -1;
    bool wants_write = false;  // output waits for the device to take it (POLLOUT)
    int due_ms = -1;           // when output can move next by the clock; -1: not by the clock
  };
  // The open ports.
  std::vector<Watch> watches();
  // Moves what can move now, both ways; the waiter calls it after a wait.
  // True when door output the pacer held has been released, so that a door
  // waiting for room may go on at once.
  bool service();

  // Base address, mask bit and vector in force for COM `port` (1..4).
  struct Setting {
    unsigned base, mask, vector;
  };
  Setting setting(unsigned port) const { return settings_[(port - 1) & 3]; }

 private:
  struct Port {
    bool open = false;
    std::unique_ptr<Line> line;
    bool hung = false;
    ComCharset charset = ComCharset::cp437;
    std::deque<std::uint8_t> rx;
    std::size_t rxcap = 128;
    std::string tx;       // door bytes the line has not been given yet
    std::string staged;   // released by the pacer, not yet taken by the device
    bool full = false;    // the device took less than it was offered
    std::int64_t char_ns = 0;        // one character's line time
    std::int64_t free_at = 0;        // when the paced line is done with what it has been given
    std::int64_t staged_at = 0;      // when the oldest staged byte was released
    std::int64_t progress_at = 0;    // when output last moved (or there was none)
    std::size_t last_held = 0;
    std::int64_t looked_at = -1;     // when the device was last read or checked
  };
  Port* get(unsigned port);
  // Takes what the device holds into the receive buffer; on a hung-up line
  // what does not fit is dropped so the hang-up can be seen.
  void fill(Port& p, bool gone = false);
  // Releases and writes output as the line's pace allows; `now` in ns.
  void pump(Port& p, std::int64_t now, bool write_now);
  void check(Port& p, std::int64_t now);  // hang-up and stall
  std::size_t held(Port& p);

  const Environment& env_;
  std::string why_;
  Port ports_[4];
  Setting settings_[4];
};

}  // namespace platform
