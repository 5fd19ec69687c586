/*
 * utf8_terminal sends each question, and cursor_report reads the answer byte by byte through a
 * small state machine; both waits share one deadline. cursor_report_prefix checks the same form in
 * a string already collected, without reading the call.
 */
#include "doorkit/terminal.h"

#include <algorithm>
#include <optional>
#include <string>

namespace doorkit {

namespace {

struct Cursor {
  int row = 0, col = 0;
};

// The next cursor report, ESC [ row ; col R, before `until`.
std::optional<Cursor> cursor_report(Call& call, platform::Clock& clock, std::int64_t until) {
  enum { idle, esc, row, col } state = idle;
  Cursor at;
  for (;;) {
    const int c = call.get();
    if (c < 0) {
      // Looked at only when no byte was read, so input already waiting is still parsed after the
      // deadline or a lost carrier.
      const std::int64_t left = until - clock.now_ms();
      if (left <= 0 || !call.carrier()) return std::nullopt;
      call.wait_input(static_cast<int>(std::min<std::int64_t>(left, 100)));
      continue;
    }
    if (c == 0x1b) {
      state = esc;
    } else if (state == esc) {
      state = c == '[' ? row : idle;
      at = Cursor{};
    } else if ((state == row || state == col) && c >= '0' && c <= '9') {
      int& n = state == row ? at.row : at.col;
      // The cap keeps a long run of digits from overflowing int: 10000 * 10 + 9 still fits.
      n = std::min(n * 10 + (c - '0'), 10000);
    } else if (state == row && c == ';') {
      state = col;
    } else if (state == col && c == 'R') {
      return at;
    } else {
      state = idle;
    }
  }
}

std::string place(const Cursor& at) {
  return "\x1b[" + std::to_string(at.row) + ";" + std::to_string(at.col) + "H";
}

}  // namespace

bool cursor_report_prefix(std::string_view seq, bool& complete) {
  complete = false;
  if (seq.empty() || seq[0] != '\x1b') return false;
  if (seq.size() == 1) return true;
  if (seq[1] != '[') return false;
  bool semicolon = false, digit_after = false, digit_before = false;
  for (std::size_t i = 2; i < seq.size(); ++i) {
    const char c = seq[i];
    const bool last = i + 1 == seq.size();
    if (c >= '0' && c <= '9') {
      (semicolon ? digit_after : digit_before) = true;
    } else if (c == ';' && !semicolon && digit_before) {
      semicolon = true;
    } else if (c == 'R' && last && digit_after) {
      complete = true;
    } else {
      return false;
    }
  }
  // A proper start such as ESC [ 12 ; returns true with `complete` false; adding 40R makes it
  // complete.
  return true;
}

bool utf8_terminal(Call& call, platform::Clock& clock, int budget_ms, int* unanswered) {
  const std::int64_t until = clock.now_ms() + budget_ms;
  if (unanswered) *unanswered = 1;
  call.send("\x1b[6n");
  const auto before = cursor_report(call, clock, until);
  if (!before) return false;
  call.send("\xc3\xa9\x1b[6n");  // U+00E9, two bytes
  const auto after = cursor_report(call, clock, until);
  if (unanswered) *unanswered = after ? 0 : 1;
  // Two spaces cover either width; the second move undoes their advance.
  call.send(place(*before) + "  " + place(*before));
  // From row 5, column 10, a UTF-8 terminal reports 5;11; two shown characters give 5;12 and
  // false.
  return after && after->row == before->row && after->col == before->col + 1;
}

}  // namespace doorkit
