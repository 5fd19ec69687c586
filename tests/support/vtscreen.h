// The screen a VT-style terminal (xterm, tmux) shows for a stream of bytes:
// enough of one to see where a door's local output lands. Printable bytes
// fill cells with autowrap at the last column (deferred, as xterm does); CR,
// LF, BS and TAB move the cursor, LF scrolling within the scroll region;
// CSI H/f, A-D, J, K, r (DECSTBM) and m are understood, other CSI and OSC
// strings and two-byte ESC sequences are taken and ignored.
//
//   testsupport::VtScreen vt;
//   vt.feed(door.screen_saw());
//   EXPECT_EQ(vt.row(20), "ARCPEEK  -  ...");
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class VtScreen {
 public:
  explicit VtScreen(int rows = 25, int cols = 80);
  void feed(std::string_view bytes);

  // Row `r` (from 1), trailing blanks removed.
  std::string row(int r) const;
  // Every row, one a line.
  std::string text() const;
  int cursor_row() const { return row_ + 1; }
  int cursor_col() const { return col_ + 1; }
  int top() const { return top_ + 1; }
  int bottom() const { return bottom_ + 1; }

 private:
  void put(char c);
  void line_feed();
  void csi(char final, const std::string& params);
  int param(const std::vector<int>& p, std::size_t i, int dflt) const;

  int rows_, cols_;
  std::vector<std::string> cells_;
  int row_ = 0, col_ = 0;
  bool wrap_pending_ = false;
  int top_ = 0, bottom_;
  enum class State { text, esc, csi, osc, osc_esc } state_ = State::text;
  std::string params_;
};

}  // namespace testsupport
