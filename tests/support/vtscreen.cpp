/*
 * Plays a stream of terminal output onto a grid of characters that a test can then read row by
 * row. feed() runs each byte through a small state machine: plain text goes to put(), a finished
 * CSI sequence to csi(), and the rest moves the cursor or is dropped. Positions are held from 0
 * inside and given from 1 outside. The cursor, the scroll region and the pending wrap are shared
 * by all these steps, and the parser state lasts from one feed() to the next, so a sequence may be
 * split between calls.
 */
#include "tests/support/vtscreen.h"

#include <algorithm>
#include <cstdlib>

namespace testsupport {

VtScreen::VtScreen(int rows, int cols)
    : rows_(rows), cols_(cols), cells_(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(cols), ' ')),
      bottom_(rows - 1) {}

std::string VtScreen::row(int r) const {
  if (r < 1 || r > rows_) return {};
  std::string s = cells_[static_cast<std::size_t>(r - 1)];
  // On a blank row the search gives npos, and npos + 1 is 0, so the whole string is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string VtScreen::text() const {
  std::string s;
  for (int r = 1; r <= rows_; ++r) s += row(r) + "\n";
  return s;
}

// Only the bottom row of the region scrolls. With the region at rows 1 to 24 of 25, a line feed on
// row 24 drops row 1 and leaves row 25 alone; on row 25 it does nothing to the cells. The column
// is kept.
void VtScreen::line_feed() {
  wrap_pending_ = false;
  if (row_ == bottom_) {
    cells_.erase(cells_.begin() + top_);
    // The erase moved every lower row up by one; inserting at `bottom_` pushes those below the
    // region back to their places.
    cells_.insert(cells_.begin() + bottom_, std::string(static_cast<std::size_t>(cols_), ' '));
  } else if (row_ < rows_ - 1) {
    ++row_;
  }
}

// A character in the last column leaves the cursor there and only notes the wrap; the next
// character carries it out. A full 80-column row followed by CR LF thus moves down one row, not
// two.
void VtScreen::put(char c) {
  if (wrap_pending_) {
    col_ = 0;
    line_feed();
  }
  cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(col_)] = c;
  if (col_ == cols_ - 1)
    wrap_pending_ = true;
  else
    ++col_;
}

// A missing parameter and a 0 both mean the default.
int VtScreen::param(const std::vector<int>& p, std::size_t i, int dflt) const {
  return i < p.size() && p[i] > 0 ? p[i] : dflt;
}

void VtScreen::csi(char final, const std::string& params) {
  std::vector<int> p;
  if (!params.empty() && (params[0] == '?' || params[0] == '>')) return;  // private modes
  std::size_t start = 0;
  // `<=` lets an empty last field through: "5;" gives 5 and 0, and an empty string gives a single
  // 0.
  while (start <= params.size()) {
    const std::size_t semi = params.find(';', start);
    const std::string f = params.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    p.push_back(f.empty() ? 0 : std::atoi(f.c_str()));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  // Both ends are included, so erasing from or up to the cursor also blanks the cell under it.
  auto clear = [&](int r, int from, int to) {
    for (int c = from; c <= to; ++c) cells_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = ' ';
  };
  switch (final) {
    case 'H':
    case 'f':
      row_ = std::clamp(param(p, 0, 1) - 1, 0, rows_ - 1);
      col_ = std::clamp(param(p, 1, 1) - 1, 0, cols_ - 1);
      wrap_pending_ = false;
      break;
    case 'A': row_ = std::max(row_ - param(p, 0, 1), 0); wrap_pending_ = false; break;
    case 'B': row_ = std::min(row_ + param(p, 0, 1), rows_ - 1); wrap_pending_ = false; break;
    case 'C': col_ = std::min(col_ + param(p, 0, 1), cols_ - 1); wrap_pending_ = false; break;
    case 'D': col_ = std::max(col_ - param(p, 0, 1), 0); wrap_pending_ = false; break;
    case 'J': {
      const int mode = p.empty() ? 0 : p[0];
      if (mode == 2 || mode == 3) {
        for (int r = 0; r < rows_; ++r) clear(r, 0, cols_ - 1);
      } else if (mode == 0) {
        clear(row_, col_, cols_ - 1);
        for (int r = row_ + 1; r < rows_; ++r) clear(r, 0, cols_ - 1);
      } else {
        for (int r = 0; r < row_; ++r) clear(r, 0, cols_ - 1);
        clear(row_, 0, col_);
      }
      break;
    }
    case 'K': {
      const int mode = p.empty() ? 0 : p[0];
      if (mode == 0) clear(row_, col_, cols_ - 1);
      else if (mode == 1) clear(row_, 0, col_);
      else clear(row_, 0, cols_ - 1);
      break;
    }
    case 'r': {
      const int t = param(p, 0, 1) - 1, b = param(p, 1, rows_) - 1;
      // "5;20" sets rows 4 to 19 counted from 0. A region that is upside down or too tall is
      // ignored, though the cursor still goes home.
      if (t < b && b < rows_) {
        top_ = t;
        bottom_ = b;
      } else if (params.empty()) {
        top_ = 0;
        bottom_ = rows_ - 1;
      }
      row_ = col_ = 0;
      wrap_pending_ = false;
      break;
    }
    default: break;  // m (colours) and the rest: nothing on the cells
  }
}

void VtScreen::feed(std::string_view bytes) {
  for (char ch : bytes) {
    const auto u = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::esc:
        if (ch == '[') {
          state_ = State::csi;
          params_.clear();
        } else if (ch == ']') {
          state_ = State::osc;
        } else {
          state_ = State::text;  // ESC and one byte: nothing here
        }
        continue;
      case State::csi:
        // A byte from 0x40 to 0x7e ends the sequence; other bytes from 0x20 up are collected, and
        // control bytes are dropped.
        if (u >= 0x40 && u <= 0x7e) {
          csi(ch, params_);
          state_ = State::text;
        } else if (u >= 0x20) {
          params_ += ch;
        }
        continue;
      case State::osc:
        if (ch == '\a') state_ = State::text;
        else if (ch == '\x1b') state_ = State::osc_esc;
        continue;
      case State::osc_esc:
        // ESC and a backslash end the string as BEL does; after any other byte the string goes on.
        state_ = ch == '\\' ? State::text : State::osc;
        continue;
      case State::text: break;
    }
    switch (ch) {
      case '\x1b': state_ = State::esc; break;
      case '\r': col_ = 0; wrap_pending_ = false; break;
      case '\n': line_feed(); break;
      case '\b':
        if (col_ > 0) --col_;
        wrap_pending_ = false;
        break;
      // Column 0 goes to 8 and column 8 to 16; at 80 columns, 79 stays where it is because the
      // next stop would be 80.
      case '\t': col_ = std::min((col_ / 8 + 1) * 8, cols_ - 1); break;
      default:
        if (u >= 0x20 && u != 0x7f) put(ch);  // 8-bit bytes take a cell each
        break;
    }
  }
}

}  // namespace testsupport
