/*
 * Plays the caller and the sysop on one thread: the door's own calls move the script along. Output
 * reaches sent through emit, and pump then fires the actions that have come due, which may add
 * input, drop the carrier or release held output. The waits move the fake clock, so timed actions
 * come due without real time passing.
 */
#include "platform/fakes/fakedoor.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace platform {

FakeDoorLine::FakeDoorLine(FakeClock& clock) : clock_(clock), start_(clock.now_ms()) {}

void FakeDoorLine::at(std::int64_t seconds, Action a) {
  timed_.push_back({start_ + seconds * 1000, std::move(a)});
  // Stable, so actions set for the same moment run in the order they were added.
  std::stable_sort(timed_.begin(), timed_.end(),
                   [](const Timed& x, const Timed& y) { return x.ms < y.ms; });
}

void FakeDoorLine::when_sent(std::string text, Action a) {
  triggers_.push_back({std::move(text), std::move(a)});
  // The text may already have been sent, so the trigger is tried at once.
  pump();
}

void FakeDoorLine::pump() {
  // An action that sends or releases output gets back here; the loop already running picks up what
  // it caused.
  if (pumping_) return;
  pumping_ = true;
  for (;;) {
    if (!timed_.empty() && timed_.front().ms <= clock_.now_ms()) {
      Action a = std::move(timed_.front().a);
      // Off the list before it runs, since the action may itself call at() and shift the entries.
      timed_.erase(timed_.begin());
      a(*this);
      continue;
    }
    if (!triggers_.empty()) {
      auto pos = sent.find(triggers_.front().text, searched_from_);
      if (pos != std::string::npos) {
        // The next search starts behind this match: with "ABAB" sent, two triggers on "AB" match
        // at 0 and then at 2.
        searched_from_ = pos + triggers_.front().text.size();
        Action a = std::move(triggers_.front().a);
        triggers_.pop_front();
        a(*this);
        continue;
      }
    }
    break;
  }
  pumping_ = false;
  if (clock_.now_ms() - start_ > give_up_after_seconds * 1000)
    throw std::runtime_error("fake door line: the door never ended");
}

void FakeDoorLine::emit(std::string_view bytes) {
  if (hold_output) {
    txq.append(bytes);
    return;
  }
  sent.append(bytes);
  pump();
}

void FakeDoorLine::release_output() {
  sent += txq;
  txq.clear();
  pump();
}

int FakeDoorLine::_portchg(unsigned p, unsigned base, unsigned mask, unsigned vector) {
  portchg_calls.push_back({p, base, mask, vector});
  return (p == 3 || p == 4) ? 0 : -1;
}

int FakeDoorLine::comm_opn(unsigned p, unsigned s, unsigned par, unsigned b, unsigned st,
                           unsigned rx_size, unsigned tx_size, int) {
  if (fail_open || p < 1 || p > 4 || s == 0) return -1;
  opened = true;
  port = p;
  speed = s;
  parity = par;
  bits = b;
  stop = st;
  rxsize = rx_size;
  txsize = tx_size;
  return static_cast<int>(p);
}

int FakeDoorLine::comm_close(unsigned, int drop) {
  if (!opened || closed) return -1;
  closed = true;
  close_drop = drop;
  // Taken before anything clears txq, so a test can see output the door left unsent.
  queued_at_close = txq.size();
  return 0;
}

int FakeDoorLine::lc_get(unsigned) {
  pump();
  if (rx.empty()) return -1;
  int c = rx.front();
  rx.pop_front();
  return c;
}

int FakeDoorLine::lc_put(unsigned, int byte) {
  char c = static_cast<char>(byte);
  emit(std::string_view(&c, 1));
  return 0;
}

int FakeDoorLine::lc_puts(unsigned, const char* text, int count) {
  if (count > 0) emit(std::string_view(text, static_cast<std::size_t>(count)));
  return 0;
}

int FakeDoorLine::lc_rflush(unsigned) {
  ++rflushes;
  rx.clear();
  return 0;
}

int FakeDoorLine::lc_tflush(unsigned) {
  ++tflushes;
  txq.clear();
  return 0;
}

int FakeDoorLine::lc_mstat(unsigned) {
  pump();
  return (dcd ? kMsrDCD : 0) | (cts ? kMsrCTS : 0);
}

int FakeDoorLine::lc_ocnt(unsigned) {
  pump();
  return static_cast<int>(txq.size());
}

bool FakeDoorLine::kbhit() {
  pump();
  return !keys.empty();
}

int FakeDoorLine::getkey() {
  pump();
  if (keys.empty()) return -1;
  int k = keys.front();
  keys.pop_front();
  return k;
}

void FakeDoorLine::wait_input(int ms) {
  // With input ready or the carrier gone there is nothing to wait for, and the clock stays put.
  if (!rx.empty() || !keys.empty() || !dcd) {
    pump();
    return;
  }
  // Sleep until the next scripted moment or the timeout, whichever is first.
  std::int64_t until = clock_.now_ms() + std::max(ms, 1);
  // With an action at 2000 ms and the clock at 1500, a wait of 1000 sleeps only 500. At least 1 ms
  // passes, so a loop of waits gets on.
  if (!timed_.empty()) until = std::min(until, std::max(timed_.front().ms, clock_.now_ms() + 1));
  waited_ms += until - clock_.now_ms();
  clock_.sleep_ms(static_cast<int>(until - clock_.now_ms()));
  pump();
}

void FakeDoorLine::wait_output(int ms) {
  // Sleeps the full time even if an action falls due within it; that action fires afterwards.
  std::int64_t step = std::max(ms, 1);
  waited_ms += step;
  clock_.sleep_ms(static_cast<int>(step));
  pump();
}

// The one line object serves as serial kit, keyboard and waiter.
FakeDoor::FakeDoor(std::string dir, std::map<std::string, std::string> vars)
    : env(std::move(vars)), paths(env, std::move(dir)), sys_{line, line, line, screen, clock, env, paths, log} {}

}  // namespace platform
