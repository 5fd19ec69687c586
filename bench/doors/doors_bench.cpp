// The doors on their lines, against their targets. Each figure is printed
// with its target; "ok" or "MISS" after it.
//
//   halt       bytes a caller reading at the line's pace still gets after
//              the spacebar in nonstop mode (target at most 1024), over a
//              socket line with telnet and over a pty, at 9600 and 115200
//              bit/s, and for a UTF-8 caller of box drawing (in characters)
//   pause      GIFTLIST's page pause as a 30 byte/s reader sees it, from the
//              prompt's arrival to the next line (target 29 to 31 s), over a
//              socket and over a pty opened at 300 bit/s
//   expiry     a 1-minute ARCPEEK caller reading a long member nonstop: every
//              byte of the member and the whole expiry text arrive
//   stall      a caller who stops reading: seconds until the door has ended
//              (target at most 305)
//   rate       a 100 KB member at 9600 bit/s: time over line time (target at
//              most 1.11)
//   cpu        processor time while sending at 115200 bit/s (target at most
//              5 % of a core), and idle at a prompt for 10 s (at most 0.1 s)
//   table      the rate a member reaches a caller who reads at once, over a
//              pty and a socket, at every speed from 300 to 115200 bit/s, as
//              a share of speed/10 bytes a second (target 97 to 101 %), in
//              real time
//
// The slow cases run in the doors' own time under faketime (x10, x60) by
// default; --real runs them in real time (minutes). Usage:
//   doors_bench [--real] [case...]     (build directory from WC_BUILD_DIR)
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/arcpeek/archives.h"
#include "tests/support/caller.h"
#include "tests/support/homes.h"
#include "tests/support/node.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

namespace {

using testsupport::DoorCall;
using Clock = std::chrono::steady_clock;

bool g_real = false;
int g_misses = 0;

// Seconds the process has run on a processor (user and system).
double cpu_seconds(pid_t pid) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  if (sched >> ns) return ns / 1e9;
  return 0;
}

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void report(const std::string& what, double value, const std::string& unit, bool met, const std::string& target) {
  std::printf("%-58s %10.3f %-4s %s (target %s)\n", what.c_str(), value, unit.c_str(), met ? "ok  " : "MISS",
              target.c_str());
  std::fflush(stdout);
  if (!met) ++g_misses;
}

std::string long_text(std::size_t bytes) {
  std::string s;
  for (int i = 1; s.size() < bytes; ++i) s += "line " + std::to_string(i) + " of a long member, sent as text ......\r\n";
  return s;
}

// ARCPEEK on a node whose DOOR.SYS says `speed`, the member `text`.
struct Viewer {
  testsupport::TempDir t;
  std::string node = t.mkdir("node");
  DoorCall::Options o;
  Viewer(const std::string& speed, const std::string& text, bool socket, const std::string& minutes = "30") {
    testsupport::make_node(node, speed);
    arctest::make_archive(t.mkdir("src"), t.mkdir("dl") + "/DEMO.ZIP", {{"LONG.TXT", text}});
    o.program = testsupport::build_path("arcpeek/arcpeek");
    o.args = {"C:\\DL\\DEMO.ZIP", minutes};
    o.cwd = node;
    o.env = {{"DOSDRIVE_C", t.path()}};
    o.com = 1;
    o.com_socket = socket;
  }
};

// At the menu: R, the member, N at the first paging prompt.
bool nonstop(DoorCall& d) {
  return d.expect(", [R]ead a file, [Q]uit: ", 60) && (d.send("R"), d.expect("or [Enter] to quit: ", 20)) &&
         (d.send("LONG.TXT\r"), d.expect("[C]ontinue, [S]top, [N]onstop: ", 120)) &&
         (d.send("N"), d.expect("Press spacebar to halt", 20));
}

void halt(bool socket, unsigned speed, bool utf8 = false) {
  const std::string line = (socket ? "socket line, telnet, " : "pty, ") + std::to_string(speed) + " bit/s" +
                           (utf8 ? ", UTF-8 caller" : "");
  const int cps = static_cast<int>(speed / 10);
  std::string text = long_text(std::max<std::size_t>(200000, speed * 3));
  if (utf8) std::replace(text.begin(), text.end(), '.', '\xcd');  // box drawing: three bytes a character
  Viewer v(std::to_string(speed), text, socket);
  if (utf8) v.o.env["WCCHARSET"] = "utf8";
  DoorCall d(v.o);
  if (!nonstop(d)) return report("halt: no nonstop transmission, " + line, 0, "", false, "");
  d.set_read_rate(utf8 ? cps * 2 : cps);  // from now on: no reading ahead on time saved before
  for (const auto t0 = Clock::now(); since(t0) < 20;) d.pump(100);
  d.send(" ");
  const std::size_t at = d.caller_saw().size();
  if (!d.expect("\r\n\a-----", 60)) return report("halt: the listing never came back, " + line, 0, "", false, "");
  const std::string after = d.caller_saw().substr(at, d.caller_saw().rfind("\r\n\a-----") - at);
  // Characters, not bytes: a UTF-8 character's continuation bytes are not counted.
  const auto chars = std::count_if(after.begin(), after.end(), [](char c) { return (c & 0xC0) != 0x80; });
  report("halt: characters after the spacebar at the line's pace, " + line, static_cast<double>(chars), "", chars <= 1024,
         "<= 1024");
  d.send("Q");
  d.wait_exit(30);
}

void pause(bool socket) {
  const int speedup = g_real ? 0 : 10;
  const int rate = 30 * (speedup ? speedup : 1);
  testsupport::TempDir home;
  std::vector<hostwriter::FileEntry> files;
  for (int i = 1; i <= 21; ++i) files.push_back(testsupport::upload("F" + std::to_string(i) + ".ZIP", "John Smith", "upload"));
  testsupport::GiftlistHome{.dir = home.path(), .userinfo = "JOHN SMITH\r\n300\r\n", .db = ""}.write(files);
  DoorCall::Options o;
  o.program = testsupport::build_path("giftlist/giftlist");
  o.cwd = home.path();
  o.env = {{"WCPORTID", "1"}};
  o.com_socket = socket;
  o.speedup = speedup;
  DoorCall d(o);
  d.set_read_rate(rate);
  if (!d.expect("press a key to continue", 600)) return report("pause: no page prompt", 0, "", false, "");
  const auto t0 = Clock::now();
  if (!d.expect("F21.ZIP", 600)) return report("pause: the list never went on", 0, "", false, "");
  const double s = since(t0) * (speedup ? speedup : 1);
  report(std::string("pause: GIFTLIST's page pause at 30 byte/s, ") + (socket ? "socket line" : "pty at 300 bit/s") +
             (speedup ? " (x10)" : ""),
         s, "s", s >= 29 && s <= 31, "29 .. 31");
  d.wait_exit(120);
}

void expiry() {
  const int speedup = g_real ? 0 : 10;
  const std::string text = long_text(80000);  // 83 s at 960 byte/s: past the minute
  Viewer v("9600", text, true, "1");
  v.o.speedup = speedup;
  DoorCall d(v.o);
  d.set_read_rate(960 * (speedup ? speedup : 1));
  if (!nonstop(d)) return report("expiry: no nonstop transmission", 0, "", false, "");
  const bool ended = d.wait_exit(300);
  const std::string saw = d.caller_saw();
  const std::string last = text.substr(text.size() - 2000);
  const bool member = saw.find(last) != std::string::npos;
  const bool farewell = saw.find("Your time is expired, returning to board!") != std::string::npos;
  report(std::string("expiry: 1-minute caller, whole member and expiry text") + (speedup ? " (x10)" : ""),
         (member && farewell) ? 1 : 0, "", ended && member && farewell, "1");
}

void stall() {
  const int speedup = g_real ? 0 : 60;
  Viewer v("9600", long_text(2000000), true);
  v.o.speedup = speedup;
  v.o.client_rcvbuf = 1;  // the least the kernel allows: what it holds fills at once
  DoorCall d(v.o);
  if (!nonstop(d)) return report("stall: no nonstop transmission", 0, "", false, "");
  d.stop_reading();
  const auto t0 = Clock::now();
  const bool ended = d.wait_exit(g_real ? 400 : 60);
  const double s = since(t0) * (speedup ? speedup : 1);
  report(std::string("stall: seconds from the last read to the door's end") + (speedup ? " (x60)" : ""), s, "s",
         ended && s <= 305, "<= 305");
}

void rate() {
  const int speedup = g_real ? 0 : 10;
  const std::string text = long_text(100 * 1024);
  Viewer v("9600", text, true);
  v.o.speedup = speedup;
  DoorCall d(v.o);
  if (!nonstop(d)) return report("rate: no nonstop transmission", 0, "", false, "");
  const auto t0 = Clock::now();
  const std::string last = text.substr(text.size() - 200);
  if (!d.expect(last, 400)) return report("rate: the member never ended", 0, "", false, "");
  const double line_time = static_cast<double>(text.size()) / 960.0;
  const double ratio = since(t0) * (speedup ? speedup : 1) / line_time;
  report(std::string("rate: 100 KB at 9600 bit/s, time / line time") + (speedup ? " (x10)" : ""), ratio, "", ratio <= 1.11,
         "<= 1.11");
  d.send("Q");
  d.wait_exit(60);
}

// The member of the rate table: 21 empty lines to the first paging prompt,
// then `bytes` of text.
std::string table_member(std::size_t bytes) {
  std::string s;
  for (int i = 0; i < 21; ++i) s += "\r\n";
  return s + long_text(bytes);
}

void table() {
  const unsigned speeds[] = {300, 1200, 2400, 9600, 19200, 38400, 57600, 115200};
  constexpr double kWindow = 4;  // seconds of line time measured, after one of warm-up
  std::printf("%-8s %14s %14s   (share of speed/10 bytes a second, target 97 .. 101 %%)\n", "bit/s", "pty",
              "socket");
  for (const unsigned speed : speeds) {
    const double cps = speed / 10.0;
    double share[2] = {0, 0};
    for (int socket = 0; socket < 2; ++socket) {
      const auto warm = static_cast<std::size_t>(cps);
      const auto window = static_cast<std::size_t>(cps * kWindow);
      Viewer v(std::to_string(speed), table_member(warm + window + static_cast<std::size_t>(cps) + 200), socket != 0);
      DoorCall d(v.o);
      if (!nonstop(d)) {
        report("table: no nonstop transmission at " + std::to_string(speed), 0, "", false, "");
        continue;
      }
      const std::size_t base = d.caller_saw().size();
      while (d.running() && d.caller_saw().size() < base + warm) d.pump(50);
      const std::size_t a = d.caller_saw().size();
      const auto t0 = Clock::now();
      while (d.running() && d.caller_saw().size() < a + window) d.pump(50);
      const double secs = since(t0);
      share[socket] = static_cast<double>(d.caller_saw().size() - a) / secs / cps * 100;
    }
    const bool met = share[0] >= 97 && share[0] <= 101 && share[1] >= 97 && share[1] <= 101;
    std::printf("%-8u %13.1f%% %13.1f%%   %s\n", speed, share[0], share[1], met ? "ok" : "MISS");
    std::fflush(stdout);
    if (!met) ++g_misses;
  }
}

void cpu() {
  {
    Viewer v("115200", long_text(300000), true);
    DoorCall d(v.o);
    if (!nonstop(d)) return report("cpu: no nonstop transmission", 0, "", false, "");
    for (const auto t = Clock::now(); since(t) < 2.5;) d.pump(100);  // past the 2-second pause
    const double c0 = cpu_seconds(d.pid());
    const std::size_t b0 = d.caller_saw().size();
    const auto t0 = Clock::now();
    while (since(t0) < 10) d.pump(100);
    const double secs = since(t0);
    const double share = (cpu_seconds(d.pid()) - c0) / secs;
    std::printf("  (%.0f byte/s reached the caller meanwhile)\n", static_cast<double>(d.caller_saw().size() - b0) / secs);
    report("cpu: share of a core while sending at 115200 bit/s", share * 100, "%", share <= 0.05, "<= 5");
  }
  {
    testsupport::TempDir home;
    testsupport::GiftlistHome{.dir = home.path(), .db = ""}.write(
        std::vector<hostwriter::FileEntry>(25, testsupport::upload("MINE.ZIP", "John Smith", "mine")));
    DoorCall::Options o;
    o.program = testsupport::build_path("giftlist/giftlist");
    o.cwd = home.path();
    o.env = {{"WCPORTID", "1"}};
    DoorCall d(o);
    if (!d.expect("press a key to continue", 30)) return report("cpu: no page prompt", 0, "", false, "");
    const double c0 = cpu_seconds(d.pid());
    const auto t0 = Clock::now();
    while (since(t0) < 10) d.pump(100);
    const double used = cpu_seconds(d.pid()) - c0;
    report("cpu: processor seconds idle at a prompt for 10 s", used, "s", used <= 0.1, "<= 0.1");
    d.send("x");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("WC_BUILD_DIR")) setenv("WC_BUILD_DIR", WC_DEFAULT_BUILD_DIR, 1);
  std::set<std::string> want;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--real") == 0)
      g_real = true;
    else
      want.insert(argv[i]);
  }
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"halt", [] {
         for (const unsigned speed : {9600u, 115200u}) {
           halt(true, speed);
           halt(false, speed);
           halt(true, speed, true);
         }
       }},
      {"pause", [] { pause(true); pause(false); }},
      {"expiry", expiry},
      {"stall", stall},
      {"rate", rate},
      {"cpu", cpu},
      {"table", table},
  };
  for (const auto& [name, run] : cases)
    if (want.empty() || want.count(name)) run();
  return g_misses == 0 ? 0 : 1;
}
