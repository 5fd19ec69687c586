// The caller's dialogue: the file menu (extr), name entry and the paging
// prompt, and what they send and take on the line.
#include "arcpeek/arcpeek.h"

#include "arctools/status.h"
#include "platform/files/dosname.h"

namespace arcpeek {

namespace {

bool contains(const std::string& s, const char* t) { return s.find(t) != std::string::npos; }

}  // namespace

// The test for a graphics caller sits here, so the prompts can send colours unconditionally.
void Arcpeek::sendc(std::string_view seq) {
  if (color == 1) send(seq);
}

// The wait at a prompt: every pass checks the call, then the idle limit,
// then whether the caller has sent a byte.
int Arcpeek::await_byte() {
  // The prompts set idleend themselves before the first call, and a key does not renew it: a whole
  // name has to be typed within the one limit.
  for (;;) {
    ckcd();
    secs_now = sys_.clock.now();
    if (secs_now > idleend) quit(doorkit::Ending::idle);
    int c = get();
    if (c >= 0) return c;
    wait_input();
  }
}

// One pass shows the listing, unless sarc is set, and then the menu. Stopping the listing at the
// paging prompt sets sarc, so the next pass goes straight to the menu; reading a member clears it,
// and the listing is shown again. Returning from here makes run() start the next pass.
void Arcpeek::extr() {
  ckcd();
  sendc(kYellow);
  send("\r\n\a");
  send(std::string(48, '-'));
  send(std::string(22, '-'));
  arcd = 0;
  x = 0;
  sys_.screen.gotoxy(5, 1);
  sys_.screen.out(std::string(31, ' ') + "\r");
  if (sarc == 0) sendafile(kListingName);

  sendc(kGreen);
  send("\r\n\n");
  send(firstname);
  send(", [R]ead a file, ");
  send("[Q]uit: ");
  call_.pause(nap);
  // Set after the listing has gone out, so the time spent sending it does not count as idle.
  idleend = sys_.clock.now() + kIdleSeconds;
  for (;;) {
    int c = await_byte();
    // Drops keys typed ahead, so that they do not end up in the name prompt.
    call_.discard_input();
    ch = platform::dos_upper(c);
    echo(ch);
    if (ch == 'R') {
      name_entry();
      return;
    }
    if (ch == 'Q' || ch == '\r') {
      send("\r\nARCPEEK");
      send("\r\n");
      sendc(kRed);
      send("...returning to board..");
      sendc(kYellow);
      quit();
    }
  }
}

void Arcpeek::name_entry() {
  // At most 13 of the 14 bytes are ever typed over, so a zero byte is left to end the name.
  arc.assign(14, '\0');
  send("\r\nEnter name of ASCII file to read ");
  send("\r\nor [Enter] to quit: ");
  i = 0;
  idleend = sys_.clock.now() + kIdleSeconds;
  for (;;) {
    int c = await_byte();
    ch = platform::dos_upper(c);
    if (ch == '\r') {
      echo(ch);
      break;
    }
    if (ch == '\b' || ch == 127) {  // a terminal's Backspace key sends DEL
      if (i > 0) {
        echo('\b');
        --i;  // the character stays unless another is typed over it
      }
      continue;
    }
    // Enter and Backspace are handled above this test, so they still work when the field is full.
    if (i >= 13) continue;  // the field is full: more is not taken
    echo(ch);
    arc[static_cast<std::size_t>(i++)] = static_cast<char>(ch);
  }
  call_.discard_input();
  send("\r\n");
  // Enter alone, or a single character, ends the door instead of going back to the menu.
  if (i < 2) quit();

  const std::string name = arc.substr(0, arc.find('\0'));
  const char* refusal = nullptr;
  // Each key was upper-cased as it came in, so upper-case patterns are enough. They match anywhere
  // in the name: A.COMX is refused as well. The first reason that applies is the one sent.
  if (contains(name, ".EXE") || contains(name, ".COM"))
    refusal = "\r\n\aYou can NOT read an .EXE or .COM file!\r\n";
  else if (!platform::plain_dos_name(name))
    refusal = "\r\n\aSorry, that is not a plain file name!\r\n";
  else if (!entry_named(sys_.paths.base(), name).empty())
    refusal = "\r\n\aSorry, a file of that name is already here!\r\n";
  if (refusal) {
    sendc(kRed);
    sendc(kBlink);
    send(refusal);
    sendc(kGreen);
    // Unwinds to run(), which closes the text file, removes any extracted member and calls extr
    // again.
    throw Afresh{};
  }

  sys_.screen.gotoxy(5, 1);
  sys_.screen.out(std::string(25, ' ') + "\r");
  sys_.screen.out("Extracting " + platform::printable(name));
  const Archive::Extraction got = archive_.extract_member(name);
  if (got.status.how == platform::ToolStatus::abandoned) ckcd();  // the call is over, or goes on to a chat
  const bool too_large = got.too_large;
  const int tool_code = got.tool_code;
  // Tested before the tool's code, since a member can be present and still be cut short. The
  // handler in run() removes it.
  if (too_large) {
    sendc(kRed);
    sendc(kBlink);
    send("\r\n\aSorry, " + name + " is too large to read here!\r\n");
    sendc(kGreen);
    throw Afresh{};
  }

  const char* why = tool_code == arctools::kDamaged     ? " is damaged and cannot be shown!\r\n"
                    : tool_code == arctools::kEncrypted  ? " is locked with a password and cannot be shown!\r\n"
                    : tool_code == arctools::kUnknownMethod ? " is packed in a way that cannot be read here!\r\n"
                                                            : nullptr;
  if (archive_.member.empty() && why) {
    sendc(kRed);
    sendc(kBlink);
    send("\r\n\aSorry, " + name + why);
    sendc(kGreen);
    throw Afresh{};
  }

  sendc(kCyan);
  // Set before sending, because paging_prompt reads arcd to choose the colour and to decide what
  // [S]top has to clean up.
  arcd = 1;
  sarc = 0;
  x = 0;
  sendafile(name);
  sendc(kGreen);
  // Reached only when the whole sending returns; if it is broken off by Afresh, run() removes the
  // member.
  archive_.remove_member();
}

// Returning lets the transmission go on, while [S]top throws Afresh to abandon it. Other keys are
// ignored without an echo.
void Arcpeek::paging_prompt() {
  sendc(kGreen);
  send("\r\n[C]ontinue, [S]top, [N]onstop: ");
  sendc(arcd ? kCyan : kYellow);
  idleend = sys_.clock.now() + kIdleSeconds;
  for (;;) {
    int c = await_byte();
    ch = platform::dos_upper(c);
    call_.discard_input();
    if (ch == 'S') {
      send(erase.substr(0, 33));
      ci.close();
      if (arcd) {
        archive_.remove_member();
      } else {
        // The listing was stopped, so the next pass of extr must not send it again.
        sarc = 1;
        x = 0;
      }
      throw Afresh{};
    }
    if (ch == 'N') {
      x = 0;
      send(erase.substr(0, 34));
      sendc(kYellow);
      send("\r\nPress spacebar to halt");
      if (arcd) sendc(kCyan);
      call_.pause(2);
      send(erase.substr(0, 25));
      ns = 1;
      return;
    }
    if (ch == 'C' || ch == '\r') {
      x = 0;
      send(erase.substr(0, 33));
      return;
    }
  }
}

}  // namespace arcpeek
