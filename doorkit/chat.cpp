#include "doorkit/chat.h"

#include <string>

namespace doorkit {

namespace {
constexpr int kPassMs = 250;  // longest sleep while neither side types
}  // namespace

ChatTimes chat(platform::DoorSystem& sys, Call& call, int title_row, const std::function<void()>& lost) {
  platform::Console& con = sys.screen;
  ChatTimes t;
  t.begchat = sys.clock.now();
  struct Region {
    platform::Console& con;
    bool set = true;
    ~Region() {
      if (set) con.scroll_region(0, 0);
    }
  } region{con};
  con.scroll_region(1, title_row - 1);
  con.gotoxy(title_row - 1, 1);
  con.out("\r\nF3 to end CHAT\r\n");
  call.send("\r\n\aATTENTION:  Sysop wishes to chat..\r\n");
  // Shown locally only as text: no byte can move the cursor out of the
  // region or send the sysop's terminal a command.
  auto show = [&](int c) {
    con.out(platform::printable(std::string(1, static_cast<char>(c))));
    if (c == '\r') con.out("\n");
  };
  auto put = [&](int c) {
    call.echo(c);
    if (c == '\r') call.echo('\n');
  };
  for (;;) {
    if (!call.carrier()) {
      lost();
      break;
    }
    bool busy = false;
    if (sys.keys.kbhit()) {
      busy = true;
      int ch = sys.keys.getkey();
      if (ch == 0) {
        ch = sys.keys.getkey();
        if (ch == platform::kScanF3) {
          call.send("\n\rThank you, you may continue\r\n");
          break;
        }
      }
      if (ch >= 0) {
        put(ch);
        show(ch);
      }
    }
    int c = call.get();
    if (c >= 0) {
      busy = true;
      const int ch = c == 127 ? '\b' : c;  // a terminal's Backspace key sends DEL
      show(ch);
      put(ch);
    }
    if (!busy) call.wait_input(kPassMs);
  }
  con.out("\n\nChat complete\r\n");
  t.endchat = sys.clock.now();
  con.scroll_region(0, 0);
  region.set = false;
  return t;
}

}  // namespace doorkit
