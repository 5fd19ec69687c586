// The door's local keyboard on a Linux terminal.
//
// When standard input is a terminal it is put in raw mode (no echo, no line
// buffering; signals from ^C stay on and end the door in order) and given
// back as it was on every way out: the destructor, exit, and the hang-up
// and termination signals. The terminal's key sequences become PC key
// codes: ESC 27, Enter 13, Backspace 8, and extended keys as 0 followed by
// the PC scan code (F1..F10 59..68, F11 133, F12 134, Home 71, Up 72,
// PgUp 73, Left 75, Right 77, End 79, Down 80, PgDn 81, Ins 82, Del 83;
// a NUL byte, Ctrl-@, is 0 and 3 as on the PC).
// A terminal whose foreground job is not the door (a console window handed
// to it while an idle program holds that window, as localcall --console
// does) would send ^C's signal to that program; there the door reads the
// interrupt and quit keys itself and raises SIGINT and SIGQUIT in its own
// process, so ^C ends the door in order as in the foreground.
// Sequences come from terminfo for $TERM, with the common xterm, VT and
// Linux console sequences besides. A lone ESC is told from the start of a
// sequence by a pause of kEscTimeoutMs with no further byte: ESC with
// another byte at once behind it is a key sequence, never the ESC key.
// Sequences the tables do not know (Alt+letter, Ctrl+arrows, a terminal's
// replies) are dropped whole.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/door/keyboard.h"
#include "platform/machine/cp437.h"

namespace platform {

// Terminal bytes in, PC key codes out; no I/O of its own.
class KeyDecoder {
 public:
  struct Entry {
    std::string seq;  // starts with ESC
    int scan;         // PC scan code
  };
  // The built-in sequences only.
  KeyDecoder();
  // `first` (from terminfo) before the built-in sequences.
  explicit KeyDecoder(std::vector<Entry> first);

  // One byte from the terminal; finished key codes are appended to `out`.
  void feed(std::uint8_t byte, std::vector<int>& out);
  // No byte came within the timeout: decides what is pending (a lone ESC,
  // a complete sequence; anything else is dropped).
  void flush(std::vector<int>& out);
  // Whether bytes are held back waiting for more.
  bool pending() const { return !buf_.empty(); }

  static const std::vector<Entry>& builtin();

 private:
  const Entry* exact() const;
  bool longer_exists() const;
  void discard();  // drops what is pending
  std::vector<Entry> table_;
  std::string buf_;
  bool alt_ = false;       // ESC ESC: what follows is dropped with it
  bool overlong_ = false;  // in an unknown control sequence longer than kept
};

// The sequences terminfo gives for $TERM on terminal `fd` (none when it
// knows no such terminal).
std::vector<KeyDecoder::Entry> terminfo_keys(int fd);

class TerminalKeys final : public Keyboard {
 public:
  static constexpr int kEscTimeoutMs = 50;
  // Keys from `fd` when it is a terminal and `enabled`; none otherwise.
  // On a UTF-8 terminal (`utf8`) a character typed is its CP437 byte, and
  // one that CP437 has no byte for is dropped.
  explicit TerminalKeys(int fd = 0, bool enabled = true, bool utf8 = false);
  ~TerminalKeys() override;
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  bool kbhit() override;
  int getkey() override;

  // The terminal read, or -1 when there are no local keys.
  int fd() const { return fd_; }
  // Key codes already decoded and not yet taken.
  bool buffered() const { return !codes_.empty(); }
  // Milliseconds until a pending ESC is decided, or -1 when none is pending.
  int ms_to_resolve() const;
  // Puts the terminal back as it was found (also done at exit and on signals).
  void restore();

 private:
  void pump();
  int fd_ = -1;
  bool raw_ = false;
  termios saved_{};
  int intr_ = -1;  // the interrupt and quit keys, when read here
  int quit_ = -1;
  KeyDecoder decoder_;
  bool utf8_ = false;
  Utf8Reader typed_;
  std::deque<int> codes_;
  std::chrono::steady_clock::time_point last_byte_{};
};

}  // namespace platform
