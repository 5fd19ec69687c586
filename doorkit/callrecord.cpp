/*
 * Builds the two log lines of a call from facts the door fills in as it goes. Both lines share the
 * fields made by common(), read afresh each time, so a fact learned after start() still reaches
 * the end line. The flags started_ and ended_ let each line out once, whichever way the door
 * finishes.
 */
#include "doorkit/callrecord.h"

#include <string.h>

#include <filesystem>
#include <system_error>

#include "platform/line/line_signals.h"
#include "platform/door/notice.h"
#include "platform/line/doscom.h"

namespace doorkit {

namespace {

// Signal 15 gives "SIGTERM"; a signal without an abbreviation gives its number.
std::string signal_name(int sig) {
  if (const char* abbrev = sigabbrev_np(sig)) return std::string("SIG") + abbrev;
  return std::to_string(sig);
}

}  // namespace

const char* ending_name(Ending e) {
  switch (e) {
    case Ending::quit:
      return "quit";
    case Ending::done:
      return "done";
    case Ending::idle:
      return "idle";
    case Ending::time:
      return "time";
    case Ending::carrier:
      return "carrier";
    case Ending::sysop:
      return "sysop";
    case Ending::busy:
      return "busy";
    case Ending::error:
      break;
  }
  return "error";
}

std::string node_of(const std::string& dir) {
  std::error_code ec;
  // Resolves "." and ".." by text alone, without following symbolic links. A trailing slash is
  // then cut, so "/bbs/x/../node1/" becomes "/bbs/node1", while "/" stays.
  std::string s = std::filesystem::absolute(dir, ec).lexically_normal().string();
  if (ec) return dir;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string line_of(const platform::Environment& env, unsigned port) {
  std::string s = "COM" + std::to_string(port) + ":";
  // Ports outside 1 to 4 are not looked up: port 5 gives just "COM5:". A setting that does not
  // parse gives "COM2:?".
  if (port < 1 || port > 4) return s;
  const auto value = env.get("DOSCOM" + std::to_string(port));
  const platform::ComLine c = platform::parse_doscom(port, value ? &*value : nullptr);
  if (!c.ok()) return s + "?";
  switch (c.kind) {
    case platform::ComKind::device:
      return s + c.path;
    case platform::ComKind::stdio:
      s += "stdio";
      break;
    case platform::ComKind::socket:
      s += "socket:" + std::to_string(c.fd);
      break;
    case platform::ComKind::tcp:
      s += "tcp:" + c.host + ":" + c.port;
      break;
    case platform::ComKind::unix_path:
      s += "unix:" + c.path;
      break;
  }
  return c.telnet ? s + ",telnet" : s;
}

// The seconds in the end line count from construction, not from start().
CallRecord::CallRecord(platform::CallLog& log, platform::Clock& clock)
    : log_(log), clock_(clock), began_(clock.now()) {}

std::string CallRecord::common() const {
  using platform::log_value;
  std::string s = " node=" + log_value(node);
  if (!line.empty()) s += " line=" + log_value(line);
  s += " caller=" + log_value(caller);
  if (!archive.empty()) s += " archive=" + log_value(archive);
  return s;
}

void CallRecord::start() {
  if (started_) return;
  started_ = true;
  std::string s = "call start" + common();
  if (minutes) s += " minutes=" + std::to_string(*minutes);
  log_.line(platform::CallLog::Level::info, s);
}

void CallRecord::end(Ending how, std::string_view reason) {
  if (ended_) return;
  // Must come before the end line is built, so the log never shows an end without its start.
  start();
  ended_ = true;
  using platform::log_value;
  std::string s = "call end" + common();
  if (!archive.empty()) {
    s += " members=" + std::to_string(members.size());
    if (!members.empty()) {
      std::string names;
      // With 23 members read, the first 20 are named and " +3" follows.
      for (std::size_t k = 0; k < members.size() && k < kNamesShown; ++k) names += (k ? " " : "") + members[k];
      if (members.size() > kNamesShown) names += " +" + std::to_string(members.size() - kNamesShown);
      s += " read=" + log_value(names);
    }
    s += " bytes=" + std::to_string(bytes);
  }
  if (files) s += " files=" + std::to_string(*files);
  const int sig = platform::linesignals::last();
  // A recorded signal counts only when the door ended for lost carrier; a quit stays "quit" even
  // if a signal came.
  if (how == Ending::carrier && sig != 0)
    s += " ended=signal signal=" + signal_name(sig);
  else
    s += std::string(" ended=") + ending_name(how);
  if (how == Ending::busy && holder > 0) s += " holder=" + std::to_string(holder);
  if (!reason.empty()) s += " reason=" + log_value(platform::message_line(reason));
  s += " secs=" + std::to_string(clock_.now() - began_);
  const auto level = how == Ending::error  ? platform::CallLog::Level::warning
                     : how == Ending::busy ? platform::CallLog::Level::notice
                                           : platform::CallLog::Level::info;
  log_.line(level, s);
}

}  // namespace doorkit
