#include "giftlist/giftlist.h"

#include "hostdata/catalogue.h"
#include "hostdata/doorsys.h"
#include "hostdata/makewild.h"
#include "hostdata/userinfo.h"
#include "platform/door/notice.h"
#include "platform/files/dosname.h"
#include "platform/line/socket_line.h"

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

void Giftlist::quit(doorkit::Ending how, std::string_view reason) {
  state = State::ending;
  // Queued output may leave meanwhile; once the caller has gone (or a
  // signal ends the door) there is nothing left to wait for.
  if (call_.is_open())
    call_.pause_watching_carrier(2000, kSliceMs);
  else
    call_.pause(2);
  fi.reset();
  // What has not left by now is dropped, as the port's buffers go with
  // the close: a line held up by flow control cannot keep the close waiting.
  call_.discard_output();
  call_.release();  // DTR stays up: the host keeps the caller
  record_.files = found;
  record_.end(how, reason);
  call_.end(0);
}

void Giftlist::dropped() {
  show("\nUser dropped carrier\n");
  quit(doorkit::Ending::carrier);
}

void Giftlist::ckcd() {
  if (!carrier()) dropped();
  if (keys_.waiting()) {
    ch = keys_.take();
    if (ch == platform::kKeyEsc) {
      send(kSorry);
      quit(doorkit::Ending::sysop);
    }
  }
}

int Giftlist::startup(const std::vector<std::string>& args) {
  auto& con = sys_.screen;
  portstr = sys_.env.get("WCPORTID");
  std::optional<platform::HostFile> uf = platform::open_host(sys_.paths, "userinfo.dat");
  // Without USERINFO.DAT the caller's name, speed and port come from the
  // host's drop file, when there is one.
  dropfile = locate(sys_.env, sys_.paths, args);
  const bool from_dropfile = !uf && dropfile.kind != hostdata::DropKind::none;
  if (!portstr && !from_dropfile) return fail(kNoPort, 1);
  con.clear_screen();
  erase.assign(35, '\b');

  if (uf) {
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
  } else if (!from_dropfile || !read_dropfile()) {
    return fail(kNoUserinfo, 1);
  }

  auto mw = hostdata::Makewild::load(sys_.paths, "makewild.dat");
  if (!mw) return fail(kNoMakewild, 1);
  auto dir = mw->directory(hostdata::makewild::kFileDbDir);
  if (!dir.ok()) return fail(hostdata::field_error_message(dir.error, dir.offset), 1);
  filespecpath = dir.value + "ALLFILES.DAT";

  brate = hostdata::parse_number(baudstr);
  // An argument that names the drop file is no speed.
  if (args.size() == 1 && !dropfile.by_argument) brate = hostdata::parse_number(args[0]);

  con.clear_screen();
  show(platform::strprintf(kRunning, platform::printable(username).c_str()));
  show("\n\nReading ALLFILES.DAT...");

  const unsigned port = hostdata::parse_number(*portstr);
  cport = port <= 0xFFFF ? port : 0;
  return -1;
}

hostdata::DropFile Giftlist::locate(const platform::Environment& env, platform::DosPaths& paths,
                                    const std::vector<std::string>& args) {
  return hostdata::locate_dropfile(env, paths, args.size() == 1 ? std::optional(args[0]) : std::nullopt);
}

std::map<std::string, std::string> Giftlist::host_env(const platform::Environment& env,
                                                      const std::vector<std::string>& args) {
  platform::DosPaths paths(env);
  if (platform::open_host(paths, "userinfo.dat")) return {};
  const hostdata::DropFile d = locate(env, paths, args);
  const auto wcport = env.get("WCPORTID");
  return hostdata::dropfile_env(d, wcport ? hostdata::parse_number(*wcport) : 1, platform::SocketLine::is_socket);
}

bool Giftlist::read_dropfile() {
  const auto raw = hostdata::read_dropfile(dropfile);
  if (!raw) return false;
  unsigned port = 1;
  if (dropfile.kind == hostdata::DropKind::door32sys) {
    door32 = hostdata::read_door32sys(*raw);
    username = door32->username;
    baudstr = std::to_string(door32->speed);
  } else {
    const hostdata::DoorSys d = hostdata::read_doorsys(*raw);
    username = d.username;
    // The port's speed, as ARCPEEK opens it: the higher of lines 2 and 5.
    baudstr = std::to_string(std::max(hostdata::parse_number(d.szBaud), hostdata::parse_number(d.szDtebaud)));
    port = d.szPort.size() >= 4 && d.szPort[3] >= '0' && d.szPort[3] <= '9' ? static_cast<unsigned>(d.szPort[3] - '0') : 0;
  }
  if (!portstr) portstr = std::to_string(port);
  return true;
}

int Giftlist::fail(std::string_view text, int code) {
  show(text);
  tell(text);
  return code;
}

void Giftlist::tell(std::string_view text, bool log) {
  unsigned port = portstr ? hostdata::parse_number(*portstr) : 0;
  const platform::FallbackEnvironment env(sys_.env, hostdata::dropfile_env(dropfile, port ? port : 1,
                                                                           platform::SocketLine::is_socket));
  if (!portstr) port = platform::first_stream_port(env);
  if (!platform::stream_port(env, port)) return;
  if (log)
    platform::tell_caller(sys_, port, brate, text);
  else
    platform::send_notice(sys_, port, brate, text);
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
    if (!open_database()) quit(doorkit::Ending::error, "ALLFILES.DAT cannot be opened again");
    sc.emplace(*fi, static_cast<std::uint64_t>(recsread));
  }
  show(platform::strprintf("\nDone.  %lld files found", static_cast<long long>(found)));
  ff = std::to_string(found);
  send("\n\n\r");
  send(ff);
  send(" Files found.");
  send("\r\n\nThanks for using GIFTVIEW!");
  quit(doorkit::Ending::done);
}

int Giftlist::run(const std::vector<std::string>& args) {
  int code = 0;
  try {
    code = startup(args);
    if (code < 0) {
      // The call, as the call log sees it, begins here.
      record_.node = doorkit::node_of(sys_.paths.base());
      record_.line = doorkit::line_of(
          platform::FallbackEnvironment(sys_.env, hostdata::dropfile_env(dropfile, cport ? cport : 1,
                                                                         platform::SocketLine::is_socket)),
          cport);
      record_.caller = username;
      record_.start();
      if (!open_database()) {
        const std::string text = platform::strprintf("Error opening %s", platform::printable(filespecpath).c_str());
        show(text);
        tell(text, false);
        quit(doorkit::Ending::error, text);
      }
      if (!call_.open({cport, brate, platform::kParityNone, platform::kBits8, platform::kStop1, 128, 800})) {
        const std::string why = sys_.kit.why();
        quit(doorkit::Ending::error, "Cannot open COM port (COM" + std::to_string(cport) + (why.empty() ? "" : ": " + why) + ")");
      }
      send(kHeading);
      call_.pause(1);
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
