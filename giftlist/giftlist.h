// GIFTLIST: a door that lists, for the caller on line, every catalogued
// file this caller uploaded, with its description, pausing for a key after
// every 20 files.
//
// The door is one object; run() is the whole call. Every end after the
// start-up goes through quit(), which unwinds out of run() with exit code 0
// after releasing the port with DTR kept up, so the host takes the caller
// back.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/call.h"
#include "doorkit/callrecord.h"
#include "doorkit/supervision.h"
#include "hostdata/door32sys.h"
#include "hostdata/dropfile.h"
#include "hostdata/records.h"
#include "platform/door/door.h"
#include "platform/files/hostfile.h"

namespace giftlist {

// Files listed between page pauses; tries of one second at a pause.
inline constexpr int kPageSize = 20;
inline constexpr int kPauseTries = 30;

class Giftlist {
 public:
  enum class State { startup, listing, page_pause, ending };

  explicit Giftlist(platform::DoorSystem& sys) : sys_(sys), call_(sys), record_(sys.log, sys.clock), keys_(sys.keys) {}
  // The environment the real machine adds for a caller's line that only
  // the drop file names (DOOR32.SYS's connection, when USERINFO.DAT is
  // missing), before the door starts: see RealDoor.
  static std::map<std::string, std::string> host_env(const platform::Environment& env,
                                                     const std::vector<std::string>& args);
  // The whole run; `args` are the arguments after the program name.
  // The exit code.
  int run(const std::vector<std::string>& args);

  // --- the door's state ---
  State state = State::startup;
  std::optional<std::string> portstr;  // WCPORTID
  unsigned cport = 0;
  unsigned brate = 0;
  std::string fileline;
  std::string username;
  std::string baudstr;
  std::string filespecpath;
  std::optional<platform::HostFile> fi;
  hostdata::FileRecord record;
  std::string upby, fntemp, des1temp;
  std::int64_t recsread = 1;  // blocks consumed; the header block is the first
  std::int64_t found = 0;
  std::int64_t icnt = 0;
  std::string erase;          // 35 backspaces
  std::string ff;             // decimal text of found
  int status = 0;
  int ch = 0;
  // The host's drop file, read for the caller's name, speed and port when
  // there is no USERINFO.DAT.
  hostdata::DropFile dropfile;
  std::optional<hostdata::Door32Sys> door32;  // when that drop file is DOOR32.SYS

 private:
  int startup(const std::vector<std::string>& args);  // -1: go on; else the exit code
  static hostdata::DropFile locate(const platform::Environment& env, platform::DosPaths& paths,
                                   const std::vector<std::string>& args);
  bool read_dropfile();  // the caller's name, speed and port from it; false when it cannot be read
  // A start-up failure: on the local screen, and on a line that is no
  // device to the host's log and the caller as well. Gives `code`.
  int fail(std::string_view text, int code);
  // The caller told `text` on a line that is no device; with `log`, the
  // call log too (a failure before the call's log lines).
  void tell(std::string_view text, bool log = true);
  void scan();
  void ckcd();
  bool carrier();                   // reads the modem status: whether carrier detect is on
  [[noreturn]] void dropped();      // the caller has gone
  // The door's one way out; the call's log line says how it ended.
  [[noreturn]] void quit(doorkit::Ending how, std::string_view reason = {});
  void send(const std::string& text);
  bool open_database();
  void page_pause();
  void drain();  // until the line has sent what is queued

  void show(std::string_view text);  // on the local screen

  platform::DoorSystem& sys_;
  doorkit::Call call_;
  doorkit::CallRecord record_;  // what the call log is told of the call
  doorkit::SysopKeys keys_;
  bool at_line_start_ = true;  // the local screen's text so far ends with a line end
};

}  // namespace giftlist
