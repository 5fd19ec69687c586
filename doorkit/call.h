// A door's call: the caller's line as a door uses it between its steps.
//
// Everything a door says to the caller, takes from the caller or asks of
// the line goes through its Call. Before the port is open (and after it is
// released) nothing is sent, nothing is received, and the carrier counts as
// present, so a door's ends before its port set-up need no special case.
//
// A door ends through end(), which unwinds to the door's run (it catches
// Ended); nothing below run exits, so destructors clean up.
#pragma once

#include <deque>
#include <functional>
#include <string_view>

#include "platform/door/door.h"

namespace doorkit {

// Thrown by Call::end: the door is over, with this exit code.
struct Ended {
  int code = 0;
};

// How a door opens its port (the serial kit's comm_opn settings).
struct PortSetup {
  unsigned port = 0, speed = 0;
  unsigned parity = platform::kParityNone, bits = platform::kBits8, stop = platform::kStop1;
  unsigned rxsize = 128, txsize = 2048;
  // The caller has ANSI graphics: unless the line says which character set
  // the caller's terminal shows, the terminal is asked (terminal.h).
  bool ansi = false;
};

// What a door does when the line will not take its next byte.
struct ByteWait {
  int stall_seconds = 2;         // waited this long: `stalled` runs on every pass
  int give_up_seconds = 300;     // waited longer: `give_up` runs
  int pass_ms = 50;              // longest sleep between two passes
  std::function<void()> lost;    // the carrier has gone (its status is read for every byte)
  std::function<void()> stalled;
  std::function<void()> give_up;
};

class Call {
 public:
  explicit Call(platform::DoorSystem& sys) : sys_(sys) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // --- the port ---
  // The kit's _portchg: the address, interrupt mask bit and vector of COM3
  // or COM4; -1 when refused.
  int portchg(unsigned port, unsigned base, unsigned mask, unsigned vector);
  // Opens the port with DTR and RTS raised, and settles the caller's
  // character set; false when the kit refuses.
  bool open(const PortSetup& setup);
  bool is_open() const { return open_; }
  // Releases the port with DTR and RTS left raised: the modem keeps the
  // call and the host takes the caller back. Nothing when it is not open.
  void release();

  // --- talking ---
  void send(std::string_view text);  // exactly these bytes (none when empty)
  void echo(int byte);               // one byte
  int get();                         // the next byte from the caller, or -1
  void discard_input();              // what the caller sent and was not taken
  void discard_output();             // what is queued and has not gone out
  int queued();                      // bytes queued and not yet sent

  // --- the line's state ---
  // The modem status as last recorded (platform::kMsrDCD, kMsrCTS);
  // carrier detect alone before the port is open.
  int modem_status();
  bool carrier() { return (modem_status() & platform::kMsrDCD) != 0; }

  // --- waits ---
  // Until a byte or a local key may be waiting, the line changed, or `ms` pass.
  void wait_input(int ms) {
    if (held_.empty()) sys_.waiter.wait_input(ms);
  }
  void pause(int seconds) { sys_.clock.sleep(seconds); }  // whole seconds, nothing watched
  // A pause of `ms` that looks at the carrier every `slice_ms`; false at
  // once when the carrier has gone.
  bool pause_watching_carrier(int ms, int slice_ms);
  // Until the line has sent what is queued. A caller who has gone ends the
  // wait too: with flow control a dead line might never drain. Once nothing
  // has left the queue for `stall_seconds`, `stalled` runs on every pass.
  void drain(int stall_seconds, const std::function<void()>& stalled);
  // Until the line takes the next byte: clear-to-send on and nothing queued.
  void wait_byte_room(const ByteWait& w);

  // --- the end ---
  [[noreturn]] void end(int code = 0) { throw Ended{code}; }

 private:
  platform::DoorSystem& sys_;
  unsigned port_ = 0;
  bool open_ = false;
  // Cursor reports the terminal still owes the start's probe: a client in
  // line mode holds its answer until the caller's first Enter, and that
  // late answer is no key. Bytes read ahead while looking at one wait here.
  int late_reports_ = 0;
  std::deque<int> held_;
};

}  // namespace doorkit
