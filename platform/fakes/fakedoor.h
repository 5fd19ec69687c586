// An in-memory caller line, local keyboard and waiter for door tests, and
// FakeDoor, a door's whole machine made of fakes.
//
// The door runs in-process against a FakeClock. Every wait advances that
// clock by the time asked for; scripted events fire when their moment has
// come or when the door has sent a given text, so a test plays the caller
// and the sysop without threads or real time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/door/door.h"
#include "platform/door/keyboard.h"
#include "platform/door/waiter.h"
#include "platform/fakes/fakecalllog.h"
#include "platform/files/dospath.h"
#include "platform/line/serial.h"
#include "platform/machine/clock.h"
#include "platform/machine/console.h"
#include "platform/machine/env.h"

namespace platform {

class FakeDoorLine final : public SerialKit, public Keyboard, public Waiter {
 public:
  using Action = std::function<void(FakeDoorLine&)>;
  explicit FakeDoorLine(FakeClock& clock);

  // --- the script ---
  // At `seconds` after the line was made (fake clock), run `a`.
  void at(std::int64_t seconds, Action a);
  // Once the door has sent `text` (looking at all output so far, after the
  // previous trigger of this kind fired), run `a`. Triggers fire in order.
  void when_sent(std::string text, Action a);
  // The caller types bytes; the sysop presses keys (27 for ESC; fkey(59) is F1).
  void type(std::string_view bytes) { rx.insert(rx.end(), bytes.begin(), bytes.end()); }
  void key(int code) { keys.push_back(code); }
  void fkey(int scan) {
    keys.push_back(0);
    keys.push_back(scan);
  }
  void drop_carrier() { dcd = false; }

  // --- what the door did ---
  std::string sent;                 // every byte that went out to the caller
  bool opened = false, closed = false;
  int close_drop = -1;
  std::size_t queued_at_close = 0;  // bytes still in the transmit queue when the port closed
  unsigned port = 0, speed = 0, parity = 0, bits = 0, stop = 0;
  unsigned rxsize = 0, txsize = 0;
  std::vector<std::vector<unsigned>> portchg_calls;
  int rflushes = 0, tflushes = 0;
  std::int64_t waited_ms = 0;       // total time spent in the waiter

  // --- the line's state ---
  std::deque<std::uint8_t> rx;      // caller bytes not yet taken
  std::deque<int> keys;             // local key codes not yet taken
  bool dcd = true, cts = true;
  bool fail_open = false;           // comm_opn returns -1
  // The caller's character set as the line gives it (decide: the door is
  // to ask the terminal), and what the door then said it is.
  ComCharset charset_given = ComCharset::cp437;
  ComCharset charset_set = ComCharset::decide;
  // While true, queued bytes stay in the transmit queue (lc_ocnt counts
  // them) until release_output(); otherwise they go out at once.
  bool hold_output = false;
  std::string txq;
  void release_output();
  // A runaway door (one that never ends) stops the test with an exception
  // once the fake clock has moved this far.
  std::int64_t give_up_after_seconds = 7 * 24 * 3600;

  // SerialKit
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
  ComCharset charset(unsigned) override { return charset_set != ComCharset::decide ? charset_set : charset_given; }
  void set_charset(unsigned, ComCharset set) override { charset_set = set; }
  // Keyboard
  bool kbhit() override;
  int getkey() override;
  // Waiter
  void wait_input(int ms) override;
  void wait_output(int ms) override;

 private:
  void pump();  // fire what is due
  void emit(std::string_view bytes);
  FakeClock& clock_;
  std::int64_t start_;
  struct Timed {
    std::int64_t ms;
    Action a;
  };
  std::vector<Timed> timed_;
  struct Trigger {
    std::string text;
    Action a;
  };
  std::deque<Trigger> triggers_;
  std::size_t searched_from_ = 0;
  bool pumping_ = false;
};

// What main builds from RealDoor, a test takes from here: the caller's line
// (also the local keyboard and the waiter), the local screen, the clock, an
// environment of `vars` alone, DOS paths relative to `dir`, and a call log
// that keeps its lines.
class FakeDoor {
 public:
  explicit FakeDoor(std::string dir = ".", std::map<std::string, std::string> vars = {});
  FakeDoor(const FakeDoor&) = delete;
  FakeDoor& operator=(const FakeDoor&) = delete;

  DoorSystem& get() { return sys_; }

  MapEnvironment env;
  FakeClock clock;
  FakeDoorLine line{clock};
  FakeConsole screen;
  DosPaths paths;
  FakeCallLog log;

 private:
  DoorSystem sys_;
};

}  // namespace platform
