// ARCPEEK's start-up: the command line, DOOR.SYS, MAKEWILD.DAT, the port,
// the archive's kind and its listing; then the loop of extr.
#include "arcpeek/arcpeek.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "hostdata/doorsys.h"
#include "hostdata/dropfile.h"
#include "hostdata/makewild.h"
#include "platform/door/notice.h"
#include "platform/files/dosname.h"
#include "platform/files/hostfile.h"
#include "platform/line/socket_line.h"

namespace arcpeek {

namespace {

// DOOR.SYS's port: the fourth character of line 1 as a number (0 when it
// is no digit).
unsigned port_of(const std::string& szPort) {
  return szPort.size() >= 4 && szPort[3] >= '0' && szPort[3] <= '9' ? static_cast<unsigned>(szPort[3] - '0') : 0;
}

// Keeps at most `n` characters, as a fixed text field would.
std::string field(const std::string& s, std::size_t n) { return s.substr(0, n); }

// A decimal number as atoi reads it (leading blanks, a sign, digits), kept
// to the low 16 bits as a signed value.
std::int32_t minutes_arg(const std::string& s) {
  std::size_t k = 0;
  while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
  bool neg = false;
  if (k < s.size() && (s[k] == '-' || s[k] == '+')) neg = s[k++] == '-';
  std::uint32_t v = 0;
  for (; k < s.size() && s[k] >= '0' && s[k] <= '9'; ++k) v = (v * 10 + static_cast<std::uint32_t>(s[k] - '0')) & 0xFFFF;
  if (neg) v = (0x10000 - v) & 0xFFFF;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
}

// An unsigned decimal speed ("19200"); 0 when there is none.
unsigned speed_of(const std::string& s) {
  unsigned long v = std::strtoul(s.c_str(), nullptr, 10);
  return v > UINT_MAX ? 0 : static_cast<unsigned>(v);
}

}  // namespace

Arcpeek::Arcpeek(platform::DoorSystem& sys, platform::ToolRunner& tools)
    : sys_(sys),
      tools_(tools),
      call_(sys),
      record_(sys.log, sys.clock),
      keys_(sys.keys),
      byte_wait_(line_watch()),
      archive_(tools, sys.paths, sys.waiter, [this] { return tool_interrupted(); }, kInputWaitMs) {}

Arcpeek::~Arcpeek() { cleanup(); }

int Arcpeek::run(const std::vector<std::string>& args) {
  try {
    int rc = startup(args);
    if (rc >= 0) return rc;
    for (;;) {
      try {
        extr();
      } catch (const Afresh&) {
        // A transmission broken off is over: its file closed, a member gone.
        ci.close();
        archive_.remove_member();
      }
    }
  } catch (const doorkit::Ended& e) {
    return e.code;
  }
}

// Start-up: -1 when the door goes on to extr, else the exit code.
int Arcpeek::startup(const std::vector<std::string>& args) {
  platform::Console& con = sys_.screen;
  con.clear_screen();
  if (!args.empty()) fname = platform::dos_upper(args[0]);
  dropfile = locate(sys_.env, sys_.paths, args);

  fvpath = tools_.find("FV");
  if (!fvpath) return fail("FV.COM or FV.EXE must be in your PATH!!\nPlease read ARCPEEK.DOC file.  Aborting...", 0);
  // A third argument that names the host's drop file is not one of the door's own.
  if (args.size() - (dropfile.by_argument ? 1 : 0) != 2)
    return fail(
        "\nBad command -- VIEWCOMP.BAT must be: ARCPEEK %1 t"
        "\n'%1' must be entered exactly so;  't' is time (MINUTES) allowed"
        "\nExample: arcpeek %1 5 -- limits time to 5 minutes",
        0);

  const auto raw = hostdata::read_dropfile(dropfile);
  if (!raw) return fail("\n\aERROR opening DOOR.SYS.", 1);
  bool linux_host = false;
  if (dropfile.kind == hostdata::DropKind::door32sys) {
    // DOOR32.SYS names no COM port: its connection is COM1's line.
    door32 = hostdata::read_door32sys(*raw);
    cport = 1;
    pnum = std::to_string(cport);
    szBaud = szDtebaud = std::to_string(door32->speed);
    username = field(door32->username, 37);
    szColor = door32->graphics();
  } else {
    const hostdata::DoorSys ds = hostdata::read_doorsys(*raw);
    line = ds.line;
    szPort = ds.szPort;
    szBaud = ds.szBaud;
    szDtebaud = ds.szDtebaud;
    username = ds.username;
    szColor = ds.szColor;
    szCatpath = ds.szCatpath;
    linux_host = ds.linux_host;
    pnum = szPort.size() >= 4 ? szPort.substr(3, 1) : "";
    cport = port_of(szPort);
  }

  if (platform::dos_upper(szColor) == "GR") color = 1;
  if (platform::dos_upper(szColor) == "7E") {
    parity = platform::kParityEven;
    bits = platform::kBits7;
  }

  // MAKEWILD.DAT gives only COM3's and COM4's address and IRQ, which mean
  // something on a device line alone. It is read there, from the home
  // directory the host's own DOOR.SYS names; on any other line, and with a
  // drop file that names no home directory (DOOR32.SYS, the DOOR.SYS of a
  // host with Linux paths), it is not needed.
  mainpath = szCatpath + "makewild.dat";
  makewild_read = !door32 && !linux_host && !platform::stream_port(line_env(), cport);
  if (makewild_read) {
    auto mw = hostdata::Makewild::load(sys_.paths, mainpath);
    if (!mw) return fail(platform::strprintf("\a\n\nCannot open %s - Check MAKEWILD setup.", platform::printable(mainpath).c_str()), 1);
    auto base = mw->u16(hostdata::makewild::kPortBase);
    auto line_irq = mw->u8(hostdata::makewild::kPortIrq);
    if (cport > 2 && (!base.ok() || !line_irq.ok())) {
      // Only COM3 and COM4 need these fields; a file too short to hold them
      // cannot set those ports up.
      const auto& bad = base.ok() ? line_irq.offset : base.offset;
      return fail(hostdata::field_error_message(hostdata::FieldError::too_short, bad), 1);
    }
    portaddr = base.value;
    irq = line_irq.value;
  }

  auto space = username.rfind(' ');
  firstname = space == std::string::npos ? "" : field(username.substr(0, space), 29);

  minsleft = minutes_arg(args[1]);
  // DOOR32.SYS's time left caps the door's own. Some hosts write seconds
  // there, never fewer than the minutes, so the cap never cuts a call short.
  if (door32 && door32->timeleft > 0 && door32->timeleft < minsleft) minsleft = static_cast<std::int32_t>(door32->timeleft);
  secs_now = sys_.clock.now();
  deadline.start(secs_now, 60 * std::int64_t{minsleft}, 60);  // killtime; warntime 60 seconds before

  erase.assign(35, '\b');

  brate = speed_of(szBaud);
  dterate = speed_of(szDtebaud);
  if (dterate > brate) brate = dterate;
  nap = 1;
  if (brate < 2400) nap = 2;
  if (brate < 1200) nap = 3;

  if (auto mb = sys_.env.get("ARCPEEK_MAXBYTES")) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(mb->c_str(), &end, 10);
    if (end != mb->c_str() && *end == '\0' && v > 0) archive_.maxbytes = v;
  }

  paint_status();

  // From here on every end goes through quit, and is a call of the log's.
  record_.node = doorkit::node_of(sys_.paths.base());
  record_.line = doorkit::line_of(line_env(), cport);
  record_.caller = username;
  record_.archive = fname;
  record_.minutes = minsleft;
  record_.start();
  const bool refused = !take_node();
  // The caller is told on the door's own line; the other call's (the same
  // device) is left alone.
  if (refused && !platform::stream_port(line_env(), cport) && archive_.node_lock().holder_note() == record_.line)
    quit_refused();
  if (cport > 2 && makewild_read) {
    if (irq > 6) quit(doorkit::Ending::error, platform::strprintf("IRQ %u of COM%u is not 0 to 6", irq, cport));
    irqmask = 1u << irq;
    vector = 8 + irq;
    if (call_.portchg(cport, portaddr, irqmask, vector) == -1) {
      con.printf("\nError configuring Port %u!", cport);
      quit(doorkit::Ending::error, platform::strprintf("Error configuring Port %u!", cport));
    }
  }
  if (!call_.open({cport, brate, parity, bits, platform::kStop1, 128, 2048, color == 1})) {
    con.out("\r\nCannot open COM port, aborting.");
    const std::string why = sys_.kit.why();
    quit(doorkit::Ending::error, "Cannot open COM port, aborting. (COM" + std::to_string(cport) + (why.empty() ? "" : ": " + why) + ")");
  }
  if (refused) {
    sendc(kRed);
    sendc(kBlink);
    send(archive_.node_lock().state() == platform::NodeLock::State::busy
             ? "\r\n\aSorry, ARCPEEK is in use on this node!  Please try again later.\r\n"
             : "\r\n\aSorry, ARCPEEK cannot run on this node now!\r\n");
    sendc(kGreen);
    quit_refused();
  }

  if (!archive_.recognise(fname)) {
    sendc(kRed);
    sendc(kBlink);
    send("\r\n\aInvalid name!  Must be .ZIP, .ARC, .ARJ or .LZH. \r\n");
    sendc(kGreen);
    quit(doorkit::Ending::error, "Invalid name!  Must be .ZIP, .ARC, .ARJ or .LZH.");
  }
  if (archive_.listing(fname, fvpath)) {
    // A layer of the tools' confinement that this machine lacks is said once.
    std::string gaps = archive_.confinement_gaps();
    if (!gaps.empty()) {
      sys_.screen.gotoxy(8, 1);
      sys_.screen.out("Tool sandbox: " + gaps);
      sys_.screen.gotoxy(5, 1);
    }
  }
  return -1;
}

hostdata::DropFile Arcpeek::locate(const platform::Environment& env, platform::DosPaths& paths,
                                   const std::vector<std::string>& args) {
  return hostdata::locate_dropfile(env, paths, args.size() == 3 ? std::optional(args[2]) : std::nullopt);
}

std::map<std::string, std::string> Arcpeek::host_env(const platform::Environment& env,
                                                     const std::vector<std::string>& args) {
  platform::DosPaths paths(env);
  return hostdata::dropfile_env(locate(env, paths, args), 1, platform::SocketLine::is_socket);
}

platform::FallbackEnvironment Arcpeek::line_env() const {
  return platform::FallbackEnvironment(sys_.env, hostdata::dropfile_env(dropfile, 1, platform::SocketLine::is_socket));
}

int Arcpeek::fail(std::string_view text, int code) {
  sys_.screen.out(text);
  // Before the drop file has been read its port is guessed from it.
  unsigned port = cport;
  if (port == 0 && dropfile.kind == hostdata::DropKind::door32sys) port = 1;
  if (port == 0 && dropfile.kind == hostdata::DropKind::doorsys)
    if (auto raw = hostdata::read_dropfile(dropfile)) port = port_of(hostdata::read_doorsys(*raw).szPort);
  const platform::FallbackEnvironment env = line_env();
  if (port == 0) port = platform::first_stream_port(env);
  if (platform::stream_port(env, port)) platform::tell_caller(sys_, port, brate, text);
  return code;
}

// The node directory, for this call alone (see Archive::claim_node); when
// it cannot be had, the local screen says why and the door is refused.
bool Arcpeek::take_node() {
  using State = platform::NodeLock::State;
  const platform::NodeLock& lock = archive_.node_lock();
  const State s = archive_.claim_node(record_.line);
  if (s == State::taken) return true;
  sys_.screen.gotoxy(8, 1);
  if (s == State::busy)
    sys_.screen.printf("ARCPEEK is already running in this node directory (process %ld).", lock.holder());
  else
    sys_.screen.printf("Cannot lock %s in this node directory: %s.", kLockName, std::strerror(lock.error()));
  return false;
}

void Arcpeek::quit_refused() {
  const platform::NodeLock& lock = archive_.node_lock();
  if (lock.state() == platform::NodeLock::State::busy) {
    record_.holder = lock.holder();
    quit(doorkit::Ending::busy, "another call holds the node directory");
  }
  quit(doorkit::Ending::error, std::string("cannot lock the node directory: ") + std::strerror(lock.error()));
}

// The local status screen: the title block on rows 20 to 24, the cursor
// on row 5 for the status lines.
void Arcpeek::paint_status() {
  platform::Console& con = sys_.screen;
  con.clear_screen();
  con.gotoxy(kTitleRow, 1);
  con.out("ARCPEEK  -  look inside an archive before you download it");
  con.printf("\n\n%s is [V]iewing %s", platform::printable(username).c_str(), platform::printable(fname).c_str());
  con.out("\nPress ESC to exit user back to board..");
  con.out("\nF1 to CHAT (timer stops)...F3 to end chat (restarts timer)");
  con.gotoxy(5, 1);
}

}  // namespace arcpeek
