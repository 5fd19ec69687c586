#include "arcpeek/arcpeek.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "hostdata/doorsys.h"
#include "hostdata/makewild.h"
#include "platform/files/hostfile.h"
#include "arctools/status.h"
#include "arctools/volumes.h"

namespace arcpeek {

namespace {

constexpr const char* kBlink = "\x1b[5m";
constexpr const char* kRed = "\x1b[0;1;31m";
constexpr const char* kYellow = "\x1b[0;1;33m";
constexpr const char* kCyan = "\x1b[0;1;36m";
constexpr const char* kGreen = "\x1b[0;1;32m";

constexpr int kInputWaitMs = 250;  // longest sleep between two checks at a prompt
constexpr int kLineWaitMs = 50;    // longest sleep while the line will not take a byte
constexpr int kStalledSeconds = 2;  // clock seconds without a byte taken: the line is stalled
constexpr int kToolTimeoutMs = 120000;

constexpr const char* kListingName = "ARCPEEK.DAT";

constexpr int kTitleRow = 20;  // the local title block's first row; a chat scrolls above it

int upcase(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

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

bool contains(const std::string& s, const char* t) { return s.find(t) != std::string::npos; }

// A plain DOS file name: 1 to 8 characters, optionally a dot and up to 3
// more, with no character that DOS refuses in a name (so no drive, path
// separator, wildcard, space, redirection or pipe).
bool plain_dos_name(const std::string& n) {
  static const std::string bad = " \"*+,./:;<=>?[\\]|";
  std::size_t dot = n.find('.');
  std::string base = n.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : n.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  for (const std::string* part : {&base, &ext})
    for (char c : *part) {
      auto u = static_cast<unsigned char>(c);
      if (u < 32 || u == 127 || bad.find(c) != std::string::npos) return false;
    }
  return true;
}

// The entry of `dir` whose name is `name` in any letter case; "" when none.
std::string entry_named(const std::string& dir, const std::string& name) {
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (platform::same_name(e->d_name, name)) {
        found = e->d_name;
        break;
      }
    closedir(d);
  }
  return found;
}

// Removes `dir` and everything in it. Links inside are removed, never
// followed; a directory a tool made unreadable is opened up first.
void remove_tree(const std::string& dir) {
  std::error_code ec;
  namespace fs = std::filesystem;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(dir, ec);
}

std::string absolute(const std::string& p) {
  std::error_code ec;
  auto a = std::filesystem::absolute(p, ec);
  return ec ? p : a.lexically_normal().string();
}

}  // namespace

// --- TextFile ---

bool TextFile::open(const std::string& path) {
  close();
  // Only a regular file is ever opened: a device, a pipe or a link that a
  // tool left in the member's place is refused before an open could act on
  // it, and the open itself neither follows a link, waits nor takes a
  // terminal, in case the entry was swapped in between.
  struct stat before;
  if (fstatat(AT_FDCWD, path.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode)) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  len_ = pos_ = 0;
  return true;
}

int TextFile::getc() {
  if (fd_ < 0) return -1;
  if (pos_ == len_) {
    ssize_t n;
    do n = ::read(fd_, buf_, sizeof buf_);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return -1;
    len_ = static_cast<std::size_t>(n);
    pos_ = 0;
  }
  return buf_[pos_++];
}

void TextFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// --- the door ---

Arcpeek::Arcpeek(platform::DoorSystem& sys, platform::ToolRunner& tools) : sys_(sys), tools_(tools) {}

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
        remove_member();
      }
    }
  } catch (const Quit&) {
    return 0;
  }
}

void Arcpeek::send(std::string_view text) {
  if (portopen_ && !text.empty())
    sys_.kit.lc_puts(cport, text.data(), static_cast<int>(text.size()));
}

void Arcpeek::sendc(std::string_view seq) {
  if (color == 1) send(seq);
}

void Arcpeek::echo(int byte) {
  if (portopen_) sys_.kit.lc_put(cport, byte);
}

int Arcpeek::get() { return portopen_ ? sys_.kit.lc_get(cport) : -1; }

void Arcpeek::wait_input() { sys_.waiter.wait_input(kInputWaitMs); }

// The wait at a prompt: every pass checks the call, then the idle limit,
// then whether the caller has sent a byte.
int Arcpeek::await_byte() {
  for (;;) {
    ckcd();
    secs_now = sys_.clock.now();
    if (secs_now > idleend) quit();
    int c = get();
    if (c >= 0) return c;
    wait_input();
  }
}

void Arcpeek::remove_member() {
  if (workdir.empty()) return;
  remove_tree(workdir);
  workdir.clear();
  member.clear();
}

void Arcpeek::cleanup() {
  ci.close();
  remove_member();
  if (!privdir.empty()) {
    remove_tree(privdir);
    privdir.clear();
  }
  if (!listpath.empty()) {
    unlink(listpath.c_str());
    listpath.clear();
  }
}

// Start-up: -1 when the door goes on to extr, else the exit code.
int Arcpeek::startup(const std::vector<std::string>& args) {
  platform::Console& con = sys_.screen;
  con.clear_screen();
  if (!args.empty()) fname = platform::dos_upper(args[0]);

  fvpath = tools_.find("FV");
  if (!fvpath) {
    con.out("FV.COM or FV.EXE must be in your PATH!!");
    con.out("\nPlease read ARCPEEK.DOC file.  Aborting...");
    return 0;
  }
  if (args.size() != 2) {
    con.out("\nBad command -- VIEWCOMP.BAT must be: ARCPEEK %1 t");
    con.out("\n'%1' must be entered exactly so;  't' is time (MINUTES) allowed");
    con.out("\nExample: arcpeek %1 5 -- limits time to 5 minutes");
    return 0;
  }

  auto doorsys = sys_.paths.resolve("door.sys");
  auto bytes = doorsys ? platform::read_head(*doorsys, 1 << 16) : std::nullopt;
  if (!bytes) {
    con.out("\n\aERROR opening DOOR.SYS.");
    return 1;
  }
  hostdata::DoorSys ds = hostdata::read_doorsys(std::string(bytes->begin(), bytes->end()));
  line = ds.line;
  szPort = ds.szPort;
  szBaud = ds.szBaud;
  szDtebaud = ds.szDtebaud;
  username = ds.username;
  szColor = ds.szColor;
  szCatpath = ds.szCatpath;

  pnum = szPort.size() >= 4 ? szPort.substr(3, 1) : "";
  cport = (!pnum.empty() && pnum[0] >= '0' && pnum[0] <= '9') ? static_cast<unsigned>(pnum[0] - '0') : 0;

  if (platform::dos_upper(szColor) == "GR") color = 1;
  if (platform::dos_upper(szColor) == "7E") {
    parity = platform::kParityEven;
    bits = platform::kBits7;
  }

  mainpath = szCatpath + "makewild.dat";
  auto mw = hostdata::Makewild::load(sys_.paths, mainpath);
  if (!mw) {
    con.printf("\a\n\nCannot open %s - Check MAKEWILD setup.", mainpath.c_str());
    return 1;
  }
  auto base = mw->u16(hostdata::makewild::kPortBase);
  auto line_irq = mw->u8(hostdata::makewild::kPortIrq);
  if (cport > 2 && (!base.ok() || !line_irq.ok())) {
    // Only COM3 and COM4 need these fields; a file too short to hold them
    // cannot set those ports up.
    const auto& bad = base.ok() ? line_irq.offset : base.offset;
    con.out(hostdata::field_error_message(hostdata::FieldError::too_short, bad));
    return 1;
  }
  portaddr = base.value;
  irq = line_irq.value;

  auto space = username.rfind(' ');
  firstname = space == std::string::npos ? "" : field(username.substr(0, space), 29);

  minsleft = minutes_arg(args[1]);
  secs_now = sys_.clock.now();
  killtime = secs_now + 60 * std::int64_t{minsleft};
  warntime = killtime - 60;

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
    if (end != mb->c_str() && *end == '\0' && v > 0) maxbytes = v;
  }

  paint_status();

  // From here on every end goes through quit.
  if (cport > 2) {
    if (irq > 6) quit();
    irqmask = 1u << irq;
    vector = 8 + irq;
    if (sys_.kit._portchg(cport, portaddr, irqmask, vector) == -1) {
      con.printf("\nError configuring Port %u!", cport);
      quit();
    }
  }
  if (sys_.kit.comm_opn(cport, brate, parity, bits, platform::kStop1, 128, 2048, 1) == -1) {
    con.out("\r\nCannot open COM port, aborting.");
    quit();
  }
  portopen_ = true;

  goodarc = 0;
  std::string lister = "FV";
  struct Kind {
    const char* ext;
    std::vector<std::string> prefix;
  };
  const Kind kinds[] = {{".ARC", {"PKXARC", "-r"}},
                        {".ARJ", {"AV", "e"}},
                        {".ZIP", {"PKUNZIP", "-o"}},
                        {".LZH", {"LHARC", "e"}}};
  for (const Kind& k : kinds) {
    if (!contains(fname, k.ext)) continue;
    goodarc = 1;
    extract2b = extract2 = k.prefix;
    if (k.prefix[0] == "AV") {
      arj = 1;
      lister = "AV";
    }
  }
  if (!goodarc) {
    sendc(kRed);
    sendc(kBlink);
    send("\r\n\aInvalid name!  Must be .ZIP, .ARC, .ARJ or .LZH. \r\n");
    sendc(kGreen);
    quit();
  }
  listing();
  return -1;
}

// The local status screen: the title block on rows 20 to 24, the cursor
// on row 5 for the status lines.
void Arcpeek::paint_status() {
  platform::Console& con = sys_.screen;
  con.clear_screen();
  con.gotoxy(kTitleRow, 1);
  con.out("ARCPEEK  -  look inside an archive before you download it");
  con.printf("\n\n%s is [V]iewing %s", username.c_str(), fname.c_str());
  con.out("\nPress ESC to exit user back to board..");
  con.out("\nF1 to CHAT (timer stops)...F3 to end chat (restarts timer)");
  con.gotoxy(5, 1);
}

// Runs the lister into the listing file.
void Arcpeek::listing() {
  auto where = sys_.paths.resolve_for_create("arcpeek.dat");
  listpath = where ? absolute(*where) : absolute(sys_.paths.base() + "/arcpeek.dat");
  unlink(listpath.c_str());  // a stale one, or a link planted in its place
  if (auto a = sys_.paths.resolve(fname)) archive = absolute(*a);
  auto prog = arj ? tools_.find("AV") : fvpath;
  if (!prog || archive.empty()) return;  // no listing: the caller is told so
  extract = {*prog, archive};
  if (!arj) extract.push_back("/b");
  if (!make_privdir()) return;
  run_tool(extract, privdir, listpath, true);
  // A layer of the tools' confinement that this machine lacks is said once.
  std::string gaps = tools_.confinement_gaps();
  if (!gaps.empty()) {
    sys_.screen.gotoxy(8, 1);
    sys_.screen.out("Tool sandbox: " + gaps);
    sys_.screen.gotoxy(5, 1);
  }
}

bool Arcpeek::make_privdir() {
  if (!privdir.empty()) return true;
  std::string tmpl = absolute(sys_.paths.base()) + "/.arcpeek-XXXXXX";
  if (!mkdtemp(tmpl.data())) return false;
  // Searchable, not readable, by others: a tool running as a user of its
  // own reaches its directory inside.
  chmod(tmpl.c_str(), 0711);
  privdir = tmpl;
  return true;
}

platform::ToolStatus Arcpeek::run_tool(const std::vector<std::string>& argv, const std::string& dir,
                                       const std::string& out, bool may_spawn) {
  platform::ToolRun r;
  r.argv = argv;
  r.dir = dir;
  r.out = out;
  r.max_file_bytes = maxbytes;
  r.timeout_ms = kToolTimeoutMs;
  r.abandon = [this] { return tool_interrupted(); };
  r.wake_fds = sys_.waiter.wake_fds();
  r.check_ms = kInputWaitMs;
  platform::Confinement& c = r.confine;
  c.on = true;
  c.write_dir = dir;
  c.read_paths = {archive};
  c.list_dirs = {archive.substr(0, archive.rfind('/'))};  // ARJ looks its archive up there
  if (arj)
    for (const std::string& v : arctools::arj_volumes(archive)) c.read_paths.push_back(v);
  c.may_spawn = may_spawn;
  c.cpu_seconds = kToolTimeoutMs / 1000;
  c.address_space = platform::kToolAddressSpace;
  return tools_.run(r);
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
  sys_.clock.sleep(nap);
  idleend = sys_.clock.now() + kIdleSeconds;
  for (;;) {
    int c = await_byte();
    sys_.kit.lc_rflush(cport);
    ch = upcase(c);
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
  arc.assign(14, '\0');
  send("\r\nEnter name of ASCII file to read ");
  send("\r\nor [Enter] to quit: ");
  i = 0;
  idleend = sys_.clock.now() + kIdleSeconds;
  for (;;) {
    int c = await_byte();
    ch = upcase(c);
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
    if (i >= 13) continue;  // the field is full: more is not taken
    echo(ch);
    arc[static_cast<std::size_t>(i++)] = static_cast<char>(ch);
  }
  sys_.kit.lc_rflush(cport);
  send("\r\n");
  if (i < 2) quit();

  const std::string name = arc.substr(0, arc.find('\0'));
  const char* refusal = nullptr;
  if (contains(name, ".EXE") || contains(name, ".COM"))
    refusal = "\r\n\aYou can NOT read an .EXE or .COM file!\r\n";
  else if (!plain_dos_name(name))
    refusal = "\r\n\aSorry, that is not a plain file name!\r\n";
  else if (!entry_named(sys_.paths.base(), name).empty())
    refusal = "\r\n\aSorry, a file of that name is already here!\r\n";
  if (refusal) {
    sendc(kRed);
    sendc(kBlink);
    send(refusal);
    sendc(kGreen);
    throw Afresh{};
  }

  sys_.screen.gotoxy(5, 1);
  sys_.screen.out(std::string(25, ' ') + "\r");
  sys_.screen.out("Extracting " + platform::printable(name));
  // A fresh private directory: whatever the archive holds (paths, "..",
  // links) lands there and nowhere else.
  bool too_large = false;
  int tool_code = 0;  // a stand-in's reason for not giving the member
  std::string tmpl;
  if (make_privdir() && mkdtemp((tmpl = privdir + "/member-XXXXXX").data())) {
    workdir = tmpl;
    auto prog = tools_.find(extract2b[0]);
    if (prog && !archive.empty()) {
      extract2 = extract2b;
      extract2[0] = *prog;
      extract2.push_back(archive);
      extract2.push_back(name);
      // Every extractor is a stand-in that runs a decoder of its own.
      auto st = run_tool(extract2, workdir, "", true);
      if (st.how == platform::ToolStatus::abandoned) ckcd();  // the call is over, or goes on to a chat
      // A tool stopped by a limit may have left a part of the member: none of it is shown.
      std::string got = entry_named(workdir, name);
      if (!got.empty() && (st.how == platform::ToolStatus::exited)) member = workdir + "/" + got;
      too_large = st.how == platform::ToolStatus::signalled && st.code == SIGXFSZ;
      if (st.how == platform::ToolStatus::exited) tool_code = st.code;
    }
  }
  // A tool that reaches the size limit is stopped there, or may stop
  // writing and still say all went well: either way the member may be cut
  // short, so it is not shown.
  struct stat st;
  if (!member.empty() && lstat(member.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= maxbytes)
    too_large = true;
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
  if (member.empty() && why) {
    sendc(kRed);
    sendc(kBlink);
    send("\r\n\aSorry, " + name + why);
    sendc(kGreen);
    throw Afresh{};
  }

  sendc(kCyan);
  arcd = 1;
  sarc = 0;
  x = 0;
  sendafile(name);
  sendc(kGreen);
  remove_member();
}

void Arcpeek::sendafile(const std::string& thisfile) {
  ns = 0;
  const std::string& path = arcd ? member : listpath;
  if (path.empty() || !ci.open(path)) {
    send("\r\n\aSorry, cannot find ");
    send(thisfile);
    // Without a listing the menu still comes: starting over would only
    // find the listing missing again.
    if (arcd) throw Afresh{};
    return;
  }
  sys_.screen.gotoxy(6, 1);
  sys_.screen.out(std::string(39, ' ') + "\r");
  sys_.screen.out("\rTransmitting " + platform::printable(thisfile));

  for (;;) {
    cc = ci.getc();
    int c = get();
    if (c >= 0) {
      sys_.kit.lc_rflush(cport);
      if (c == ' ' && ns == 1) {
        sys_.kit.lc_tflush(cport);
        ci.close();
        if (arcd) remove_member();
        throw Afresh{};
      }
    }
    if (cc < 0) break;
    if (cc >= 1 && cc <= 6) {
      sendc(kBlink);
      send("\r\n\n\a\aSorry, file is binary/unreadable..");
      sendc(kYellow);
      ci.close();
      sys_.clock.sleep(1);
      sys_.kit.lc_rflush(cport);
      if (arcd)
        remove_member();
      else
        unlink(listpath.c_str());
      throw Afresh{};
    }
    if (cc == 12) cc = 10;
    if (cc == 13) ++x;
    if (x > 20 && ns == 0 && cc == 13) paging_prompt();
    line_ready();
    echo(cc);
  }
  sys_.clock.sleep(nap);
  ci.close();
}

void Arcpeek::paging_prompt() {
  sendc(kGreen);
  send("\r\n[C]ontinue, [S]top, [N]onstop: ");
  sendc(arcd ? kCyan : kYellow);
  idleend = sys_.clock.now() + kIdleSeconds;
  for (;;) {
    int c = await_byte();
    ch = upcase(c);
    sys_.kit.lc_rflush(cport);
    if (ch == 'S') {
      send(erase.substr(0, 33));
      ci.close();
      if (arcd) {
        remove_member();
      } else {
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
      sys_.clock.sleep(2);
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

// Until the line takes the next byte: clear-to-send on and nothing queued.
// A line that takes nothing for the idle limit ends the door; a line whose
// carrier has gone ends it at once (its status is read for every byte).
void Arcpeek::line_ready() {
  std::int64_t stalled_since = -1;
  for (;;) {
    status = sys_.kit.lc_mstat(cport);
    if (!(status & platform::kMsrDCD)) {
      remove_member();
      sys_.screen.out("User dropped carrier\n");
      quit();
    }
    if ((status & platform::kMsrCTS) && sys_.kit.lc_ocnt(cport) == 0) return;
    std::int64_t now = sys_.clock.now();
    if (stalled_since < 0) stalled_since = now;
    if (now - stalled_since > kIdleSeconds) quit();
    // A line that has taken nothing for a second or more is a caller who
    // is not there: the call is supervised as at a prompt, so the sysop's
    // ESC (and the caller's time) still end the door.
    if (now - stalled_since >= kStalledSeconds) ckcd();
    sys_.waiter.wait_output(kLineWaitMs);
  }
}

void Arcpeek::ckcd() {
  status = portopen_ ? sys_.kit.lc_mstat(cport) : platform::kMsrDCD;
  if (!(status & platform::kMsrDCD)) {
    remove_member();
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

}  // namespace arcpeek
