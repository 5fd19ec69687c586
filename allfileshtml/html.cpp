/*
 * Turns CP437 text into HTML through a table with one prepared piece per byte value. The table is
 * filled during static initialisation, so put_html must not be called from another file's static
 * initialiser.
 */
#include "allfileshtml/html.h"

#include <array>
#include <string>

namespace allfileshtml {

namespace {

// What each byte becomes in the page: at most 7 bytes and their count.
struct Piece {
  std::array<char, 7> text{};
  std::uint8_t len = 0;
};

// The caller keeps the total within the seven bytes; the longest escape used here, the double
// quote's, takes six.
void text(Piece& p, std::string_view t) {
  for (char c : t) p.text[p.len++] = c;
}

void utf8(Piece& p, char32_t c) {
  std::string s;
  platform::put_utf8(s, c);
  text(p, s);
}

struct Table {
  std::array<Piece, 256> piece;
  std::array<bool, 256> plain;  // the byte stands for itself
  Table() {
    for (unsigned b = 0; b < 256; ++b) {
      Piece& p = piece[b];
      plain[b] = false;
      switch (b) {
        case 0x00: break;
        case '\t': text(p, "\t"); break;
        case '\r': text(p, "\r"); break;
        case '\n': text(p, "<br>"); break;
        case '&': text(p, "&amp;"); break;
        case '<': text(p, "&lt;"); break;
        case '>': text(p, "&gt;"); break;
        case '"': text(p, "&quot;"); break;
        case '\'': text(p, "&#39;"); break;
        default:
          utf8(p, cp437(static_cast<std::uint8_t>(b)));
          // Only printable ASCII is copied unchanged; the escaped characters have cases of their
          // own above and stay false.
          plain[b] = b >= 0x20 && b < 0x7F;
      }
    }
  }
};

const Table kTable;

}  // namespace

void put_html(std::string& out, std::string_view t) {
  std::size_t run = 0;  // start of the bytes that stand for themselves
  for (std::size_t i = 0; i < t.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(t[i]);
    if (kTable.plain[b]) continue;
    // For a&b the run "a" is flushed at index 1, the escape follows, and run becomes 2; the append
    // after the loop adds the "b".
    out.append(t.data() + run, i - run);
    out.append(kTable.piece[b].text.data(), kTable.piece[b].len);
    run = i + 1;
  }
  out.append(t.data() + run, t.size() - run);
}

}  // namespace allfileshtml
