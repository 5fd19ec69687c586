#include "giftlist/giftlist.h"

#include "hostdata/catalogue.h"
#include "hostdata/makewild.h"
#include "hostdata/userinfo.h"
#include "platform/files/dosname.h"

namespace giftlist {

namespace {
constexpr const char* kNoPort = "\a\nCannot locate COM port...aborting.";
constexpr const char* kNoUserinfo = "\n\aCannot open USERINFO.DAT ... must run from WC Home node.";
constexpr const char* kNoMakewild = "\a\n\nCannot open MAKEWILD.DAT.\nRun from WC Home Node.";
constexpr const char* kRunning =
    "\nRunning GIFTLIST in a door.\n%s is viewing his uploads.\n\nPress ESCape to pop him back to "
    "the board.";
constexpr const char* kHeading = "\r\n\nYou have uploaded these files:\n\n";
constexpr const char* kPrompt = "\n\r          press a key to continue";
constexpr const char* kSorry = "\r\n\a\aSorry, we must ask you to return to the board!";
constexpr int kSliceMs = 250;         // the carrier is looked at this often in a pause
constexpr int kStalledSeconds = 2;  // clock seconds in which the line took nothing
constexpr std::size_t kNameColumn = 15;  // the description starts in the 16th column
// USERINFO.DAT is read up to its second line end, and no further than this.
constexpr std::size_t kUserinfoLimit = 1 << 20;

}  // namespace

void Giftlist::send(const std::string& text) { call_.send(text); }

bool Giftlist::open_database() {
  fi.reset();
  if (auto path = sys_.paths.resolve(filespecpath)) fi = platform::HostFile::open(*path);
  return fi.has_value();
}

void Giftlist::show(std::string_view text) {
  if (text.empty()) return;
  sys_.screen.out(text);
  at_line_start_ = text.back() == '\n';
}

bool Giftlist::carrier() {
  status = call_.modem_status();
  return (status & platform::kMsrDCD) != 0;
}

void Giftlist::quit() {
  state = State::ending;
  // Queued output may leave meanwhile; once the caller has gone (or a
  // signal ends the door) there is nothing left to wait for.
  if (call_.is_open())
    call_.pause_watching_carrier(2000, kSliceMs);
  else
    sys_.clock.sleep(2);
  fi.reset();
  // What has not left by now is dropped, as the port's buffers go with
  // the close: a line held up by flow control cannot keep the close waiting.
  call_.discard_output();
  call_.release();  // DTR stays up: the host keeps the caller
  call_.end(0);
}

void Giftlist::dropped() {
  show("\nUser dropped carrier\n");
  quit();
}

void Giftlist::ckcd() {
  if (!carrier()) dropped();
  if (keys_.waiting()) {
    ch = keys_.take();
    if (ch == platform::kKeyEsc) {
      send(kSorry);
      quit();
    }
  }
}

int Giftlist::startup(const std::vector<std::string>& args) {
  auto& con = sys_.screen;
  portstr = sys_.env.get("WCPORTID");
  if (!portstr) {
    show(kNoPort);
    return 1;
  }
  con.clear_screen();
  erase.assign(35, '\b');

  auto userinfo = sys_.paths.resolve("userinfo.dat");
  std::optional<platform::HostFile> uf;
  if (userinfo) uf = platform::HostFile::open(*userinfo);
  if (!uf) {
    show(kNoUserinfo);
    return 1;
  }
  // The first two lines, each whole however long it is.
  std::string head;
  std::size_t line_ends = 0;
  std::uint8_t buf[512];
  while (line_ends < 2 && head.size() < kUserinfoLimit) {
    const std::size_t n = uf->read(buf);
    if (n == 0) break;
    for (std::size_t i = 0; i < n; ++i) line_ends += buf[i] == '\n';
    head.append(reinterpret_cast<const char*>(buf), n);
  }
  uf.reset();
  const hostdata::UserInfo lines = hostdata::split_userinfo(head);
  fileline = lines.line2;
  username = hostdata::name_of(lines.line1);
  baudstr = lines.line2;

  auto mw = hostdata::Makewild::load(sys_.paths, "makewild.dat");
  if (!mw) {
    show(kNoMakewild);
    return 1;
  }
  auto dir = mw->directory(hostdata::makewild::kFileDbDir);
  if (!dir.ok()) {
    show(hostdata::field_error_message(dir.error, dir.offset));
    return 1;
  }
  filespecpath = dir.value + "ALLFILES.DAT";

  brate = hostdata::parse_number(baudstr);
  if (args.size() == 1) brate = hostdata::parse_number(args[0]);

  con.clear_screen();
  show(platform::strprintf(kRunning, platform::printable(username).c_str()));
  show("\n\nReading ALLFILES.DAT...");

  const unsigned port = hostdata::parse_number(*portstr);
  cport = port <= 0xFFFF ? port : 0;
  return -1;
}

// Lets the line empty before going on. A caller who has gone ends the wait
// too: with flow control a dead line might never drain. A line that takes
// nothing for a second or more is stalled: the sysop's ESC still ends the
// door then.
void Giftlist::drain() { call_.drain(kStalledSeconds, [this] { ckcd(); }); }

void Giftlist::page_pause() {
  state = State::page_pause;
  fi.reset();
  send(kPrompt);
  drain();  // the 30 seconds count from when the caller has the prompt
  for (int i = 0; i < kPauseTries; ++i) {
    // One second a try; a caller who hangs up, or a signal, ends the door
    // at once instead of after the last try.
    if (!call_.pause_watching_carrier(1000, kSliceMs)) dropped();
    if (call_.get() != -1) {
      send(erase);
      icnt = 0;
      break;
    }
  }
  state = State::listing;
}

void Giftlist::scan() {
  auto& con = sys_.screen;
  state = State::listing;
  std::optional<hostdata::CatalogueScan> sc;
  sc.emplace(*fi, 1);
  while (sc->next(record)) {
    recsread += sc->blocks_of_last();
    ckcd();
    upby = record.szUploadedBy;
    if (!platform::same_name(upby, username)) continue;
    ++found;
    ++icnt;
    fntemp = record.szFileName;
    des1temp = record.szDescrip;

    send("\r\n");
    send(fntemp);
    if (con.terminal()) {  // row 12 cleared, the name at its start
      con.gotoxy(12, 1);
      con.out(std::string(70, ' '));
      con.gotoxy(12, 1);
    } else if (!at_line_start_) {
      show("\n");  // as text: the name on a line of its own
    }
    show(platform::printable(fntemp) + "\n");
    send(std::string(fntemp.size() < kNameColumn ? kNameColumn - fntemp.size() : 0, ' '));
    send(des1temp.empty() ? std::string("NO DESCRIPTION") : des1temp);

    drain();
    if (icnt >= kPageSize) page_pause();
    sc.reset();
    if (!open_database()) quit();
    sc.emplace(*fi, static_cast<std::uint64_t>(recsread));
  }
  show(platform::strprintf("\nDone.  %lld files found", static_cast<long long>(found)));
  ff = std::to_string(found);
  send("\n\n\r");
  send(ff);
  send(" Files found.");
  send("\r\n\nThanks for using GIFTVIEW!");
  quit();
}

int Giftlist::run(const std::vector<std::string>& args) {
  int code = 0;
  try {
    code = startup(args);
    if (code < 0) {
      if (!open_database()) {
        show(platform::strprintf("Error opening %s", platform::printable(filespecpath).c_str()));
        quit();
      }
      if (!call_.open({cport, brate, platform::kParityNone, platform::kBits8, platform::kStop1, 128, 800}))
        quit();
      send(kHeading);
      sys_.clock.sleep(1);
      scan();
    }
  } catch (const doorkit::Ended& e) {
    code = e.code;
  }
  // Text that goes to a file or a pipe ends with a line end, as a text file does.
  if (!sys_.screen.terminal() && !at_line_start_) show("\n");
  return code;
}

}  // namespace giftlist
