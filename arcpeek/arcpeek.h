// ARCPEEK: a door that lets a caller look inside a compressed archive (ARC,
// ARJ, ZIP or LZH) before downloading it. It shows the archive's listing,
// extracts a member the caller names into a private directory and sends it
// as text, enforces the caller's remaining time, and lets the sysop break in
// for a chat.
//
// The door is one object. run() does the start-up and then turns one loop:
// each pass is one showing of the listing and file menu (extr). Where the
// door "starts over" from deep inside a transmission or a chat, it unwinds
// to that loop; where it ends (quit), it unwinds out of run(). Nothing
// exits from below run(), so destructors run and the door's files go.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/door/door.h"
#include "platform/run/tools.h"

namespace arcpeek {

inline constexpr std::uint64_t kDefaultMaxBytes = 16ull * 1024 * 1024;
inline constexpr int kIdleSeconds = 300;

// The file being sent: read-only, a regular file reached without following
// a link, read in blocks and handed out a byte at a time.
class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile() { close(); }
  bool open(const std::string& path);
  int getc();  // 0..255, or -1 at the end
  void close();
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  unsigned char buf_[4096];
  std::size_t len_ = 0, pos_ = 0;
};

class Arcpeek {
 public:
  Arcpeek(platform::DoorSystem& sys, platform::ToolRunner& tools);
  ~Arcpeek();
  Arcpeek(const Arcpeek&) = delete;
  Arcpeek& operator=(const Arcpeek&) = delete;

  // The whole door; `args` are the arguments after the program name.
  // The exit code.
  int run(const std::vector<std::string>& args);

  // --- start-up ---
  std::string fname;                  // argument 1, upper-cased
  std::optional<std::string> fvpath;  // where FV was found on PATH
  std::string line;                   // the last DOOR.SYS read
  std::string szPort, pnum, szBaud, szDtebaud, username, szColor, szCatpath, mainpath;
  unsigned cport = 0;
  int color = 0;
  unsigned parity = platform::kParityNone, bits = platform::kBits8;
  unsigned portaddr = 0, irq = 0, irqmask = 0, vector = 0;
  unsigned brate = 0, dterate = 0;
  int nap = 1;
  std::int32_t minsleft = 0;
  std::int64_t secs_now = 0, killtime = 0, warntime = 0;
  std::string firstname;
  std::string erase;                     // 35 backspaces
  std::vector<std::string> extract;      // the listing command
  std::vector<std::string> extract2b;    // the extractor and its options
  std::vector<std::string> extract2;     // ... completed with archive and member
  int arj = 0, goodarc = 0;
  std::uint64_t maxbytes = kDefaultMaxBytes;  // largest file a tool may write

  // --- listing, menu, transmission, supervision ---
  int sarc = 0, arcd = 0, x = 0, ns = 0, warnsent = 0;
  std::string arc;  // the member name typed (14 bytes, zero-filled)
  int i = 0;
  int ch = 0, cc = 0, status = 0;
  std::int64_t idleend = 0, begchat = 0, endchat = 0, chattime = 0;
  TextFile ci;

  // Where the door's files are (Linux paths).
  std::string archive;   // the resolved archive ("" when it does not exist)
  std::string listpath;  // the listing file, once made
  std::string privdir;   // the door's private directory: every tool runs inside it
  std::string workdir;   // the extraction directory inside it, while it exists
  std::string member;    // the extracted member inside it

 private:
  struct Afresh {};  // start extr afresh
  struct Quit {};    // the door is over

  int startup(const std::vector<std::string>& args);
  void listing();
  void extr();
  void name_entry();
  void sendafile(const std::string& thisfile);
  void paging_prompt();
  void line_ready();
  void ckcd();
  void chat();
  void paint_status();
  [[noreturn]] void quit();

  void send(std::string_view text);
  void sendc(std::string_view seq);  // a colour sequence, for a graphics caller only
  void echo(int byte);
  int get();                         // lc_get, once the port is open
  void wait_input();
  int await_byte();                  // the next byte at a prompt
  void remove_member();              // the member and its directory
  void cleanup();                    // everything the door made
  bool make_privdir();
  // Runs a tool in `dir` (inside privdir) in its confinement, watching the
  // call while it runs: a lost carrier, a signal, the end of the caller's
  // time or the sysop's ESC stops it at once.
  platform::ToolStatus run_tool(const std::vector<std::string>& argv, const std::string& dir,
                                const std::string& out, bool may_spawn);
  bool tool_interrupted();
  bool key_waiting();                // a local key, held or new
  int next_key();

  platform::DoorSystem& sys_;
  platform::ToolRunner& tools_;
  bool portopen_ = false;
  std::deque<int> held_keys_;  // the sysop's keys taken while a tool ran, for ckcd
};

}  // namespace arcpeek
