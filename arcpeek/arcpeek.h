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
//
// Its pieces, by what each is about:
//   startup.cpp     the start-up and the local status screen
//   dialogue.cpp    the caller's dialogue: file menu, name entry, paging prompt
//   archive.h/.cpp  the archive and its tools (kind table, listing, extraction,
//                   the private directory and its confinement)
//   textfile.h/.cpp sending a text file to the caller
//   supervision.cpp watching the call (ckcd), the sysop's chat, the end (quit)
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arcpeek/archive.h"
#include "arcpeek/textfile.h"
#include "doorkit/call.h"
#include "doorkit/callrecord.h"
#include "doorkit/supervision.h"
#include "hostdata/door32sys.h"
#include "hostdata/dropfile.h"
#include "platform/door/door.h"
#include "platform/run/tools.h"

namespace arcpeek {

inline constexpr int kIdleSeconds = 300;

// The colours a graphics caller gets.
inline constexpr const char* kBlink = "\x1b[5m";
inline constexpr const char* kRed = "\x1b[0;1;31m";
inline constexpr const char* kYellow = "\x1b[0;1;33m";
inline constexpr const char* kCyan = "\x1b[0;1;36m";
inline constexpr const char* kGreen = "\x1b[0;1;32m";

inline constexpr int kInputWaitMs = 250;  // longest sleep between two checks at a prompt
inline constexpr const char* kListingName = "ARCPEEK.DAT";
inline constexpr int kTitleRow = 20;  // the local title block's first row; a chat scrolls above it

class Arcpeek {
 public:
  Arcpeek(platform::DoorSystem& sys, platform::ToolRunner& tools);
  ~Arcpeek();
  Arcpeek(const Arcpeek&) = delete;
  Arcpeek& operator=(const Arcpeek&) = delete;

  // The whole door; `args` are the arguments after the program name.
  // The exit code.
  int run(const std::vector<std::string>& args);
  // The environment the real machine adds for a caller's line that only
  // the drop file names (DOOR32.SYS's connection as COM1), before the door
  // starts: see RealDoor.
  static std::map<std::string, std::string> host_env(const platform::Environment& env,
                                                     const std::vector<std::string>& args);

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
  std::int64_t secs_now = 0;
  doorkit::TimeLimit deadline;  // killtime, warntime, warnsent
  std::string firstname;
  std::string erase;  // 35 backspaces
  // The host's drop file: DOOR.SYS, or DOOR32.SYS (then `door32` holds it).
  hostdata::DropFile dropfile;
  std::optional<hostdata::Door32Sys> door32;
  bool makewild_read = false;  // MAKEWILD.DAT set up COM3/COM4 (a device line)

  // --- listing, menu, transmission, supervision ---
  int sarc = 0, arcd = 0, x = 0, ns = 0;
  std::string arc;  // the member name typed (14 bytes, zero-filled)
  int i = 0;
  int ch = 0, cc = 0, status = 0;
  std::int64_t idleend = 0, begchat = 0, endchat = 0, chattime = 0;
  TextFile ci;

 private:
  struct Afresh {};  // start extr afresh

  // startup.cpp
  int startup(const std::vector<std::string>& args);
  bool take_node();  // false: another call holds the node directory, or it cannot be locked
  [[noreturn]] void quit_refused();  // the end of a call that could not have the node directory
  void paint_status();
  static hostdata::DropFile locate(const platform::Environment& env, platform::DosPaths& paths,
                                   const std::vector<std::string>& args);
  // The door's environment with the drop file's line for COM1.
  platform::FallbackEnvironment line_env() const;
  // A start-up failure: on the local screen, and on a line that is no
  // device to the call log and the caller as well. Gives `code`.
  int fail(std::string_view text, int code);

  // dialogue.cpp
  void extr();
  void name_entry();
  void paging_prompt();
  void send(std::string_view text) { call_.send(text); }
  void sendc(std::string_view seq);  // a colour sequence, for a graphics caller only
  void echo(int byte) { call_.echo(byte); }
  int get() { return call_.get(); }  // lc_get, once the port is open
  void wait_input() { call_.wait_input(kInputWaitMs); }
  int await_byte();  // the next byte at a prompt

  // textfile.cpp
  void sendafile(const std::string& thisfile);
  void line_ready();
  doorkit::ByteWait line_watch();

  // supervision.cpp
  void ckcd();
  [[noreturn]] void dropped();
  void chat();
  // The door's one way out; the call's log line says how it ended.
  [[noreturn]] void quit(doorkit::Ending how = doorkit::Ending::quit, std::string_view reason = {});
  void cleanup();  // everything the door made
  bool tool_interrupted();

  platform::DoorSystem& sys_;
  platform::ToolRunner& tools_;
  doorkit::Call call_;
  doorkit::CallRecord record_;  // what the call log is told of the call
  doorkit::SysopKeys keys_;
  doorkit::ByteWait byte_wait_;  // what line_ready does while the line takes nothing
  Archive archive_;
};

}  // namespace arcpeek
