// Watching the call: ckcd (carrier, time, the sysop's keys), the sysop's
// chat, and quit, the door's one way out.
#include "arcpeek/arcpeek.h"

#include <unistd.h>

namespace arcpeek {

void Arcpeek::ckcd() {
  status = portopen_ ? sys_.kit.lc_mstat(cport) : platform::kMsrDCD;
  if (!(status & platform::kMsrDCD)) {
    archive_.remove_member();
    sys_.screen.out("User dropped carrier\n");
    quit();
  }
  secs_now = sys_.clock.now();
  if (secs_now > killtime) {
    sendc(kRed);
    sendc(kBlink);
    send("\r\a\r\n\aYour time is expired, returning to board!");
    sendc(kYellow);
    quit();
  }
  if (secs_now > warntime && warnsent == 0) {
    sendc(kRed);
    sendc(kBlink);
    send("\r\n\n\a\aWARNING: EXITING IN 60 SECONDS!\r\n");
    sys_.screen.out("\r\n60 second warning sent...\n");
    sys_.clock.sleep(nap);
    sendc(arcd ? kCyan : kYellow);
    warnsent = 1;
  }
  if (key_waiting()) {
    ch = next_key();
    if (ch == platform::kKeyEsc) {
      send("\r\n\a\aSorry, we must ask you to return to the board!");
      quit();
    }
    if (ch == 0) {
      ch = next_key();
      if (ch == platform::kScanF1) chat();
    }
  }
}

void Arcpeek::chat() {
  platform::Console& con = sys_.screen;
  begchat = sys_.clock.now();
  // The chat scrolls in the rows above the title block, which stays put;
  // the region is given back however the chat ends.
  struct Region {
    platform::Console& con;
    bool set = true;
    ~Region() {
      if (set) con.scroll_region(0, 0);
    }
  } region{con};
  con.scroll_region(1, kTitleRow - 1);
  con.gotoxy(kTitleRow - 1, 1);
  con.out("\r\nF3 to end CHAT\r\n");
  send("\r\n\aATTENTION:  Sysop wishes to chat..\r\n");
  // Shown locally only as text: no byte can move the cursor out of the
  // region or send the sysop's terminal a command.
  auto show = [&](int c) {
    con.out(platform::printable(std::string(1, static_cast<char>(c))));
    if (c == '\r') con.out("\n");
  };
  auto put = [&](int c) {
    echo(c);
    if (c == '\r') echo('\n');
  };
  for (;;) {
    status = sys_.kit.lc_mstat(cport);
    if (!(status & platform::kMsrDCD)) quit();
    bool busy = false;
    if (sys_.keys.kbhit()) {
      busy = true;
      ch = sys_.keys.getkey();
      if (ch == 0) {
        ch = sys_.keys.getkey();
        if (ch == platform::kScanF3) {
          send("\n\rThank you, you may continue\r\n");
          break;
        }
      }
      if (ch >= 0) {
        put(ch);
        show(ch);
      }
    }
    int c = get();
    if (c >= 0) {
      busy = true;
      ch = c == 127 ? '\b' : c;  // a terminal's Backspace key sends DEL
      show(ch);
      put(ch);
    }
    if (!busy) wait_input();
  }
  con.out("\n\nChat complete\r\n");
  endchat = sys_.clock.now();
  chattime = endchat - begchat;
  killtime += chattime;
  warntime += chattime;
  con.scroll_region(0, 0);
  region.set = false;
  paint_status();
  throw Afresh{};
}

void Arcpeek::quit() {
  sys_.screen.clear_screen();
  sys_.clock.sleep(1);
  if (portopen_) {
    sys_.kit.lc_rflush(cport);
    sys_.kit.lc_tflush(cport);
    sys_.kit.comm_close(cport, 0);
    portopen_ = false;
  }
  cleanup();
  // The listing file goes by its name, also on the ends before this run
  // made one: a listing left by an earlier call is never kept.
  for (std::string left; !(left = entry_named(sys_.paths.base(), kListingName)).empty();)
    if (unlink((sys_.paths.base() + "/" + left).c_str()) != 0) break;
  throw Quit{};
}

void Arcpeek::cleanup() {
  ci.close();
  archive_.cleanup();
}

// Asked while a tool runs: whether the call has to end now. The sysop's
// keys are taken here and kept for ckcd, which acts on them afterwards.
bool Arcpeek::tool_interrupted() {
  if (!(sys_.kit.lc_mstat(cport) & platform::kMsrDCD)) return true;
  if (sys_.clock.now() > killtime) return true;
  while (sys_.keys.kbhit()) {
    int k = sys_.keys.getkey();
    if (k == platform::kKeyEsc) {
      held_keys_.push_back(k);
      return true;
    }
    if (k == 0) {
      int scan = sys_.keys.getkey();
      if (scan == platform::kScanF1) held_keys_.insert(held_keys_.end(), {0, scan});
    }
  }
  return false;
}

bool Arcpeek::key_waiting() { return !held_keys_.empty() || sys_.keys.kbhit(); }

int Arcpeek::next_key() {
  if (held_keys_.empty()) return sys_.keys.getkey();
  int k = held_keys_.front();
  held_keys_.pop_front();
  return k;
}

}  // namespace arcpeek
