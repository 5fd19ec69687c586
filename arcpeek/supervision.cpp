// Watching the call: ckcd (carrier, time, the sysop's keys), the sysop's
// chat, and quit, the door's one way out.
#include "arcpeek/arcpeek.h"

#include <unistd.h>

#include "doorkit/chat.h"

namespace arcpeek {

void Arcpeek::ckcd() {
  status = call_.modem_status();
  if (!(status & platform::kMsrDCD)) dropped();
  secs_now = sys_.clock.now();
  if (deadline.over(secs_now)) {  // past killtime
    sendc(kRed);
    sendc(kBlink);
    send("\r\a\r\n\aYour time is expired, returning to board!");
    sendc(kYellow);
    quit(doorkit::Ending::time);
  }
  if (deadline.warning_due(secs_now)) {  // past warntime, warnsent 0
    sendc(kRed);
    sendc(kBlink);
    send("\r\n\n\a\aWARNING: EXITING IN 60 SECONDS!\r\n");
    sys_.screen.out("\r\n60 second warning sent...\n");
    call_.pause(nap);
    sendc(arcd ? kCyan : kYellow);
    deadline.warned();
  }
  if (keys_.waiting()) {
    ch = keys_.take();
    if (ch == platform::kKeyEsc) {
      send("\r\n\a\aSorry, we must ask you to return to the board!");
      quit(doorkit::Ending::sysop);
    }
    if (ch == 0) {
      ch = keys_.take();
      if (ch == platform::kScanF1) chat();
    }
  }
}

// The caller has gone: nothing is sent.
void Arcpeek::dropped() {
  archive_.remove_member();
  sys_.screen.out("User dropped carrier\n");
  quit(doorkit::Ending::carrier);
}

void Arcpeek::chat() {
  const doorkit::ChatTimes t = doorkit::chat(sys_, call_, kTitleRow, [this] { quit(doorkit::Ending::carrier); });
  begchat = t.begchat;
  endchat = t.endchat;
  chattime = endchat - begchat;
  deadline.stop_for(chattime);  // killtime and warntime move later
  paint_status();
  throw Afresh{};
}

void Arcpeek::quit(doorkit::Ending how, std::string_view reason) {
  sys_.screen.clear_screen();
  call_.pause(1);
  call_.discard_input();
  call_.discard_output();
  call_.release();  // DTR stays up: the host keeps the caller
  cleanup();
  // The listing file goes by its name, also on the ends before this run
  // made one: a listing left by an earlier call is never kept. Only by
  // the call that holds the node directory: another call's is not ours.
  const bool ours = archive_.node_lock().state() == platform::NodeLock::State::taken;
  for (std::string left; ours && !(left = entry_named(sys_.paths.base(), kListingName)).empty();)
    if (unlink((sys_.paths.base() + "/" + left).c_str()) != 0) break;
  record_.end(how, reason);
  call_.end(0);
}

void Arcpeek::cleanup() {
  ci.close();
  archive_.cleanup();
}

// Asked while a tool runs: whether the call has to end now. The sysop's
// keys are taken here and kept for ckcd, which acts on them afterwards.
bool Arcpeek::tool_interrupted() {
  if (!call_.carrier()) return true;
  if (deadline.over(sys_.clock.now())) return true;
  return keys_.take_while_busy();
}

}  // namespace arcpeek
