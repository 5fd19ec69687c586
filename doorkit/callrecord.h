// The facts of one call through a door, gathered as the call goes, and the
// two lines the sysop's log gets of it: one when it starts, one when it
// ends (who called, on which line in which node directory, what was read,
// how it ended and how long it took), under the program's name, which the system log and the error stream's
// copy both show:
//
//   arcpeek[4711]: call start node=/srv/bbs/node1 line=COM1:stdio caller="JANE DOE" archive="C:\\DL\\DEMO.ZIP" minutes=10
//   arcpeek[4711]: call end node=/srv/bbs/node1 line=COM1:stdio caller="JANE DOE" archive="C:\\DL\\DEMO.ZIP" members=1 read=README.TXT bytes=1234 ended=quit secs=42
//
// Every value from outside (the caller's name, the archive's path, a member
// name) goes through log_value, so nothing a caller sent reaches the log raw.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/calllog.h"
#include "platform/machine/clock.h"
#include "platform/machine/env.h"

namespace doorkit {

// How a call ended.
enum class Ending {
  quit,     // the caller left (ARCPEEK's Q or Enter)
  done,     // the door did its whole work (GIFTLIST's list sent)
  idle,     // the caller was silent past the idle limit
  time,     // the caller's time ran out
  carrier,  // the caller hung up; a signal that ended the door is told apart
  sysop,    // the sysop's ESC
  busy,     // another call holds the node directory
  error,    // the door could not start or go on; the reason says why
};
const char* ending_name(Ending e);

class CallRecord {
 public:
  // Members named in the end line at most; the count covers them all.
  static constexpr std::size_t kNamesShown = 20;

  CallRecord(platform::CallLog& log, platform::Clock& clock);
  CallRecord(const CallRecord&) = delete;
  CallRecord& operator=(const CallRecord&) = delete;

  // --- the facts ---
  std::string node;     // the node directory (Linux path)
  std::string line;     // "COM1:" and what DOSCOMn names ("stdio", a device)
  std::string caller;   // as the drop file names the caller
  std::string archive;  // as the host named it
  std::optional<std::int32_t> minutes;
  std::vector<std::string> members;  // the members read, in order
  std::uint64_t bytes = 0;           // the members' bytes sent
  std::optional<std::int64_t> files;  // the files listed
  long holder = 0;                    // with `busy`: the process that holds the node

  // The start line, once (the facts known by then).
  void start();
  // The end line, once; the start line first if it has not been written.
  // A lost carrier with a signal come is the signal's end.
  void end(Ending how, std::string_view reason = {});
  bool ended() const { return ended_; }

 private:
  std::string common() const;
  platform::CallLog& log_;
  platform::Clock& clock_;
  std::int64_t began_;
  bool started_ = false, ended_ = false;
};

// The node directory `dir` as an absolute path, for the record's node.
std::string node_of(const std::string& dir);
// "COM1:" and what COM `port` is on Linux, for the record's line.
std::string line_of(const platform::Environment& env, unsigned port);

}  // namespace doorkit
