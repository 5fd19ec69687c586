#include "platform/door/terminal_keys.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/line/line_signals.h"

namespace platform {

namespace {
constexpr std::uint8_t kEsc = 0x1b;
constexpr int kScanCtrlAt = 3;
constexpr std::size_t kMaxSequence = 16;  // longest unknown sequence kept whole

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}
}  // namespace

const std::vector<KeyDecoder::Entry>& KeyDecoder::builtin() {
  static const std::vector<Entry> table = {
      // xterm, VT100 and VT220 function keys
      {"\x1bOP", 59}, {"\x1bOQ", 60}, {"\x1bOR", 61}, {"\x1bOS", 62},
      {"\x1b[11~", 59}, {"\x1b[12~", 60}, {"\x1b[13~", 61}, {"\x1b[14~", 62}, {"\x1b[15~", 63},
      {"\x1b[17~", 64}, {"\x1b[18~", 65}, {"\x1b[19~", 66}, {"\x1b[20~", 67}, {"\x1b[21~", 68},
      {"\x1b[23~", 133}, {"\x1b[24~", 134},
      // the Linux console's F1..F5
      {"\x1b[[A", 59}, {"\x1b[[B", 60}, {"\x1b[[C", 61}, {"\x1b[[D", 62}, {"\x1b[[E", 63},
      // cursor keys, normal and application mode
      {"\x1b[A", 72}, {"\x1b[B", 80}, {"\x1b[C", 77}, {"\x1b[D", 75},
      {"\x1bOA", 72}, {"\x1bOB", 80}, {"\x1bOC", 77}, {"\x1bOD", 75},
      {"\x1b[H", 71}, {"\x1b[F", 79}, {"\x1bOH", 71}, {"\x1bOF", 79},
      // editing keypad
      {"\x1b[1~", 71}, {"\x1b[7~", 71}, {"\x1b[4~", 79}, {"\x1b[8~", 79},
      {"\x1b[2~", 82}, {"\x1b[3~", 83}, {"\x1b[5~", 73}, {"\x1b[6~", 81},
  };
  return table;
}

KeyDecoder::KeyDecoder() : table_(builtin()) {}

KeyDecoder::KeyDecoder(std::vector<Entry> first) : table_(std::move(first)) {
  table_.insert(table_.end(), builtin().begin(), builtin().end());
}

const KeyDecoder::Entry* KeyDecoder::exact() const {
  for (const Entry& e : table_)
    if (e.seq == buf_) return &e;
  return nullptr;
}

bool KeyDecoder::longer_exists() const {
  for (const Entry& e : table_)
    if (e.seq.size() > buf_.size() && starts_with(e.seq, buf_)) return true;
  return false;
}

void KeyDecoder::discard() {
  buf_.clear();
  alt_ = overlong_ = false;
}

void KeyDecoder::feed(std::uint8_t byte, std::vector<int>& out) {
  if (buf_.empty()) {
    if (byte == kEsc) {
      buf_.push_back(static_cast<char>(byte));
      return;
    }
    if (byte == 0) {  // Ctrl-@: the PC gives it as an extended key, so a
      out.push_back(0);  // lone 0 never takes the next key for its scan code
      out.push_back(kScanCtrlAt);
      return;
    }
    out.push_back(byte == 0x7f ? 8 : byte);
    return;
  }
  if (overlong_) {  // the rest of a control sequence too long to keep
    if (byte >= 0x20 && byte <= 0x3f) return;
    discard();
    if (byte < 0x40 || byte > 0x7e) feed(byte, out);  // not its final byte: a key of its own
    return;
  }
  if (byte == kEsc && buf_.size() == 1) {
    // ESC ESC: Alt with a key that starts with ESC itself (Alt+Esc,
    // Alt+F1 ...); the whole sequence is taken and dropped.
    alt_ = true;
    return;
  }
  buf_.push_back(static_cast<char>(byte));
  const Entry* e = exact();
  const bool longer = longer_exists();
  if (e != nullptr && !longer) {
    if (!alt_) {
      out.push_back(0);
      out.push_back(e->scan);
    }
    discard();
    return;
  }
  if (e != nullptr || longer) return;  // wait for more
  // A sequence we do not know: swallow it whole if it has the form of one,
  // so that its tail does not arrive as ordinary keys.
  const auto last = static_cast<std::uint8_t>(buf_.back());
  if (buf_[1] == '[' && buf_.size() > 2 && last >= 0x20 && last <= 0x3f) {
    // Parameters go on; past what any key sends, they are only counted out.
    if (buf_.size() > kMaxSequence) {
      buf_.pop_back();
      overlong_ = true;
    }
    return;
  }
  // A final byte, or ESC with one byte at once behind it (Alt+letter): a
  // key of the terminal's that the PC keyboard has no code for. An ESC
  // that cuts a sequence short starts the next one.
  discard();
  if (last == kEsc) feed(kEsc, out);
}

void KeyDecoder::flush(std::vector<int>& out) {
  if (buf_.empty()) return;
  const Entry* e = exact();
  if (!alt_ && buf_.size() == 1) {
    out.push_back(27);  // nothing followed: the ESC key itself
  } else if (!alt_ && e != nullptr) {
    out.push_back(0);
    out.push_back(e->scan);
  }
  discard();
}

// --- the terminal ---

namespace {
TerminalKeys* g_active = nullptr;
bool g_atexit = false;
void restore_at_exit() {
  if (g_active != nullptr) g_active->restore();
}
}  // namespace

TerminalKeys::TerminalKeys(int fd, bool enabled, bool utf8)
    : decoder_(enabled && isatty(fd) == 1 ? terminfo_keys(fd) : std::vector<KeyDecoder::Entry>{}), utf8_(utf8) {
  if (!enabled || isatty(fd) != 1) return;
  fd_ = fd;
  if (tcgetattr(fd, &saved_) != 0) return;
  termios raw = saved_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if ((saved_.c_lflag & ISIG) && tcgetpgrp(fd) != getpgrp()) {
    // Another job's terminal: its ^C would reach that job, not the door.
    raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    const auto key = [](cc_t c) { return c == _POSIX_VDISABLE ? -1 : static_cast<int>(c); };
    intr_ = key(saved_.c_cc[VINTR]);
    quit_ = key(saved_.c_cc[VQUIT]);
  }
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return;
  raw_ = true;
  linesignals::set_terminal_restore(fd, &saved_);
  g_active = this;
  if (!g_atexit) {
    g_atexit = true;
    std::atexit(restore_at_exit);
  }
}

TerminalKeys::~TerminalKeys() {
  restore();
  if (g_active == this) g_active = nullptr;
}

void TerminalKeys::restore() {
  if (!raw_) return;
  tcsetattr(fd_, TCSANOW, &saved_);
  raw_ = false;
  linesignals::set_terminal_restore(-1, nullptr);
}

void TerminalKeys::pump() {
  if (fd_ < 0) return;
  std::vector<int> out;
  for (;;) {
    // Half a sequence waits briefly for its rest, which a terminal sends
    // right behind it; a lone ESC is then decided at once, however long
    // it sat unread.
    pollfd pf{fd_, POLLIN, 0};
    const bool pending = decoder_.pending();
    if (poll(&pf, 1, pending ? std::max(ms_to_resolve(), 0) : 0) <= 0) {
      if (pending) decoder_.flush(out);  // nothing followed in time
      break;
    }
    std::uint8_t buf[64];
    const ssize_t n = (pf.revents & POLLIN) ? ::read(fd_, buf, sizeof buf) : 0;
    if (n <= 0) {
      fd_ = -1;  // the terminal has gone: no more local keys
      decoder_.flush(out);
      break;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == intr_ || buf[i] == quit_) {
        raise(buf[i] == intr_ ? SIGINT : SIGQUIT);
        continue;
      }
      if (!utf8_) {
        decoder_.feed(buf[i], out);
        continue;
      }
      char32_t c = 0;
      for (bool again = true; again && typed_.take(buf[i], c, again);) {
        const std::uint8_t b = c < 0x80 ? static_cast<std::uint8_t>(c) : cp437_byte(c);
        if (c < 0x80 || b != 0) decoder_.feed(b, out);
      }
    }
    last_byte_ = std::chrono::steady_clock::now();
  }
  codes_.insert(codes_.end(), out.begin(), out.end());
}

int TerminalKeys::ms_to_resolve() const {
  if (!decoder_.pending()) return -1;
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - last_byte_)
                          .count();
  return waited >= kEscTimeoutMs ? 0 : static_cast<int>(kEscTimeoutMs - waited);
}

bool TerminalKeys::kbhit() {
  pump();
  return !codes_.empty();
}

int TerminalKeys::getkey() {
  pump();
  if (codes_.empty()) return -1;
  const int k = codes_.front();
  codes_.pop_front();
  return k;
}

}  // namespace platform

// terminfo last: <term.h> defines many short macros.
#include <term.h>

namespace platform {

std::vector<KeyDecoder::Entry> terminfo_keys(int fd) {
  std::vector<KeyDecoder::Entry> keys;
  int err = 0;
  if (std::getenv("TERM") == nullptr || setupterm(nullptr, fd, &err) != 0) return keys;
  static const struct {
    const char* cap;
    int scan;
  } caps[] = {{"kf1", 59},    {"kf2", 60},   {"kf3", 61},   {"kf4", 62},   {"kf5", 63},
              {"kf6", 64},    {"kf7", 65},   {"kf8", 66},   {"kf9", 67},   {"kf10", 68},
              {"kf11", 133},  {"kf12", 134}, {"kcuu1", 72}, {"kcud1", 80}, {"kcub1", 75},
              {"kcuf1", 77},  {"khome", 71}, {"kend", 79},  {"kpp", 73},   {"knp", 81},
              {"kich1", 82},  {"kdch1", 83}};
  for (const auto& c : caps) {
    const char* s = tigetstr(const_cast<char*>(c.cap));
    if (s == nullptr || s == reinterpret_cast<char*>(-1) || s[0] != '\x1b' || s[1] == '\0') continue;
    keys.push_back({s, c.scan});
  }
  del_curterm(cur_term);
  return keys;
}

}  // namespace platform
