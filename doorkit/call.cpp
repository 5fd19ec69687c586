/*
 * Passes line traffic and status requests to the serial kit only while open_ is set, so a door may
 * use them before open and after release. Opening may probe the terminal for its character set and
 * leave answers outstanding; get() later filters those out of the input, keeping bytes it read too
 * far in held_.
 */
#include "doorkit/call.h"

#include "doorkit/terminal.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace doorkit {

int Call::portchg(unsigned port, unsigned base, unsigned mask, unsigned vector) {
  return sys_.kit._portchg(port, base, mask, vector);
}

bool Call::open(const PortSetup& s) {
  if (sys_.kit.comm_opn(s.port, s.speed, s.parity, s.bits, s.stop, s.rxsize, s.txsize, 1) == -1) return false;
  // The probe below is handed this Call, so port_ and open_ must be set first; late_reports_ must
  // be 0 or get() would drop cursor reports as late ones.
  port_ = s.port;
  open_ = true;
  late_reports_ = 0;
  held_.clear();
  if (sys_.kit.charset(port_) == platform::ComCharset::decide) {
    int unanswered = 0;
    const bool utf8 = s.ansi && utf8_terminal(*this, sys_.clock, 1000, &unanswered);
    sys_.kit.set_charset(port_, utf8 ? platform::ComCharset::utf8 : platform::ComCharset::cp437);
    late_reports_ = unanswered;
  }
  return true;
}

void Call::release() {
  if (!open_) return;
  sys_.kit.comm_close(port_, 0);
  open_ = false;
}

void Call::send(std::string_view text) {
  if (open_ && !text.empty()) sys_.kit.lc_puts(port_, text.data(), static_cast<int>(text.size()));
}

void Call::echo(int byte) {
  if (open_) sys_.kit.lc_put(port_, byte);
}

int Call::get() {
  if (!open_) return -1;
  for (;;) {
    if (!held_.empty()) {
      const int c = held_.front();
      held_.pop_front();
      return c;
    }
    const int c = sys_.kit.lc_get(port_);
    if (c != 0x1b || late_reports_ == 0) return c;
    // A late answer to the probe comes whole, with the line it was held in:
    // look at what has arrived behind the ESC, drop a cursor report, give
    // back anything else as it came.
    std::string seq(1, '\x1b');
    bool complete = false;
    for (int n; !complete && (n = sys_.kit.lc_get(port_)) >= 0;) {
      seq.push_back(static_cast<char>(n));
      if (!cursor_report_prefix(seq, complete)) break;
    }
    if (complete) {
      --late_reports_;
      continue;
    }
    // No complete report: ESC is returned now and the rest kept in order. ESC [ A yields 0x1b,
    // then '[' and 'A' on the next two calls.
    for (std::size_t i = 1; i < seq.size(); ++i) held_.push_back(static_cast<unsigned char>(seq[i]));
    return 0x1b;
  }
}

void Call::discard_input() {
  held_.clear();
  if (open_) sys_.kit.lc_rflush(port_);
}

void Call::discard_output() {
  if (open_) sys_.kit.lc_tflush(port_);
}

int Call::queued() { return open_ ? sys_.kit.lc_ocnt(port_) : 0; }

int Call::modem_status() { return open_ ? sys_.kit.lc_mstat(port_) : platform::kMsrDCD; }

bool Call::pause_watching_carrier(int ms, int slice_ms) {
  // With ms 120 and slice_ms 50 the sleeps are 50, 50 and 20. A slice_ms of 0 would never count
  // down.
  for (; ms > 0; ms -= slice_ms) {
    sys_.clock.sleep_ms(std::min(ms, slice_ms));
    if (!carrier()) return false;
  }
  return true;
}

void Call::drain(int stall_seconds, const std::function<void()>& stalled) {
  int left = queued();
  std::int64_t moved = sys_.clock.now();
  while (left > 0 && carrier()) {
    if (sys_.clock.now() - moved >= stall_seconds) stalled();
    sys_.waiter.wait_output(50);
    const int now_left = queued();
    if (now_left < left) moved = sys_.clock.now();
    left = now_left;
  }
}

void Call::wait_byte_room(const ByteWait& w) {
  std::int64_t stalled_since = -1;
  for (;;) {
    const int status = modem_status();
    if (!(status & platform::kMsrDCD)) {
      w.lost();
      return;
    }
    if ((status & platform::kMsrCTS) && queued() == 0) return;
    std::int64_t now = sys_.clock.now();
    if (stalled_since < 0) stalled_since = now;
    // Returning from either callback does not end the wait. With the default limits, stalled runs
    // from second 2 and give_up from second 301, followed by stalled if it returns.
    if (now - stalled_since > w.give_up_seconds) w.give_up();
    if (now - stalled_since >= w.stall_seconds) w.stalled();
    sys_.waiter.wait_output(w.pass_ms);
  }
}

}  // namespace doorkit
