// ARCPEEK's reaction to a caller, a sysop and a modem (see doorscript.h):
// the door runs in-process on the in-memory line, a fake clock and fake
// archive tools, in a node directory made once.
//
// The first input byte sets the call up: graphics mode (bits 0-1), minutes
// allowed (bits 2-3) and the listing the lister writes (bits 4-6: long,
// short, binary, none, form feeds, line feeds only). The rest is the script.
// Checked, whatever the script: the door ends, with exit code 0, through
// quit (the port released with DTR kept up) and leaves nothing in the node
// directory but DOOR.SYS.
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "arcpeek/arcpeek.h"
#include "fuzz/doorscript.h"
#include "fuzz/support.h"
#include "platform/files/dosname.h"
#include "platform/machine/clock.h"
#include "platform/machine/console.h"
#include "platform/files/dospath.h"
#include "platform/machine/env.h"
#include "platform/fakes/fakedoor.h"
#include "platform/run/tools.h"
#include "tests/support/homes.h"
#include "tools/hostwriter.h"

namespace {

std::string g_root;

int remove_entry(const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }
void remove_tree() { nftw(g_root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

std::string lines(int n, const char* end) {
  std::string s;
  for (int k = 1; k <= n; ++k) s += "line " + std::to_string(k) + end;
  return s;
}

// The members the fake extractors can give, by the name asked for.
const std::map<std::string, std::string>& members() {
  static const std::map<std::string, std::string> m = {
      {"LONG.TXT", lines(50, "\r\n")},
      {"SHORT.TXT", "hi\r\n"},
      {"LF.TXT", lines(30, "\n")},
      {"FF.TXT", "page one\r\n\f" + lines(25, "\r\n")},
      {"BIN.DAT", lines(3, "\r\n") + std::string("MZ\x01\x02", 4)},
      {"EMPTY.TXT", ""},
      {"HUGE.TXT", std::string(3000, 'h')},
      {"HIGH.TXT", "\x80\xff\x00\x07\x1b[2J\r\n"},
  };
  return m;
}

const std::string& root() {
  if (!g_root.empty()) return g_root;
  char tmpl[] = "/tmp/wc-fuzz-arcpeek-XXXXXX";
  FUZZ_CHECK(mkdtemp(tmpl) != nullptr);
  g_root = tmpl;
  std::atexit(remove_tree);
  FUZZ_CHECK(mkdir((g_root + "/node").c_str(), 0755) == 0);
  FUZZ_CHECK(mkdir((g_root + "/c").c_str(), 0755) == 0);
  FUZZ_CHECK(mkdir((g_root + "/c/DL").c_str(), 0755) == 0);
  FUZZ_CHECK(mkdir((g_root + "/c/WC").c_str(), 0755) == 0);
  FUZZ_CHECK(hostwriter::write_text(g_root + "/c/DL/DEMO.ZIP", "PK"));
  FUZZ_CHECK(testsupport::ArcpeekNode{}.write_makewild(g_root + "/c/WC"));
  return g_root;
}

std::vector<std::string> node_entries(const std::string& node) {
  std::vector<std::string> v;
  if (DIR* d = opendir(node.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") v.push_back(n);
    }
    closedir(d);
  }
  return v;
}

const fuzz::DoorScript& script() {
  static const fuzz::DoorScript s = [] {
    fuzz::DoorScript d;
    d.tokens = {"R", "r", "Q", "\r", "S", "N", "C", " ", "\b", "\x7f", "x",
                "LONG.TXT\r", "SHORT.TXT\r", "LF.TXT\r", "FF.TXT\r", "BIN.DAT\r", "EMPTY.TXT\r",
                "HUGE.TXT\r", "HIGH.TXT\r", "NOPE.TXT\r", "DOOR.SYS\r", "..\\X.TXT\r", "A.EXE\r",
                "X\r", "ABCDEFGHIJKLMNOPQ\r", "LONG.TX", "longmx\bE.TXT\r", "Rlong.txt\r",
                "C:X.TXT\r", "A|B\r", "ARCPEEK.DAT\r", "\r\r\r"};
    d.anchors = {", [R]ead a file, [Q]uit: ", "or [Enter] to quit: ", "[C]ontinue, [S]top, [N]onstop: ",
                 "Press spacebar to halt", "Sysop wishes to chat..", "WARNING: EXITING",
                 "Sorry, cannot find", "line 10\r\n"};
    return d;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string& r = root();
  const std::string node = r + "/node";
  const std::uint8_t setup = data[0];
  static const char* const modes[] = {"NG", "GR", "7E", "gr"};
  static const char* const minutes[] = {"1", "2", "5", "0"};
  const int listing_kind = (setup >> 4) % 6;

  testsupport::ArcpeekNode host;
  host.doorsys[1] = "2400";
  host.doorsys[4] = "19200";
  host.doorsys[19] = modes[setup & 3];
  FUZZ_CHECK(host.write_doorsys(node));

  platform::FakeDoor machine{node, {{"DOSDRIVE_C", r + "/c"}, {"ARCPEEK_MAXBYTES", "2000"}}};
  platform::FakeToolRunner tools;

  auto lister = [listing_kind](const platform::ToolRun& run) {
    switch (listing_kind) {
      case 0: platform::write_run_output(run, lines(45, "\r\n")); break;
      case 1: platform::write_run_output(run, "DEMO.ZIP\r\nLONG.TXT\r\n"); break;
      case 2: platform::write_run_output(run, lines(12, "\r\n") + "\x03"); break;
      case 3: break;  // writes nothing
      case 4: platform::write_run_output(run, "\f\f" + lines(22, "\r\n")); break;
      default: platform::write_run_output(run, lines(40, "\n")); break;
    }
    return 0;
  };
  tools.install("FV", lister);
  tools.install("AV", lister);
  tools.install("PKUNZIP", [](const platform::ToolRun& run) {
    auto m = members().find(platform::dos_upper(run.argv.back()));
    if (m == members().end()) return 11;
    // A tool that reaches the size limit leaves a part of the member.
    const std::string& text = m->second;
    hostwriter::write_text(run.dir + "/" + m->first,
                           text.size() > run.max_file_bytes ? text.substr(0, run.max_file_bytes) : text);
    return 0;
  });

  const std::int64_t end = script().schedule(data + 1, size - 1, machine.line);
  // Once the carrier has gone the door must be out within seconds; the
  // idle and time limits give it more rope, never unbounded.
  machine.line.give_up_after_seconds = end + 400;

  int rc = -1;
  try {
    arcpeek::Arcpeek door(machine.get(), tools);
    rc = door.run({"C:\\DL\\DEMO.ZIP", minutes[(setup >> 2) & 3]});
  } catch (const std::runtime_error& e) {
    fuzz::never_ended(e, machine.line, machine.screen);
  }
  FUZZ_CHECK(rc == 0);
  FUZZ_CHECK(machine.line.opened && machine.line.closed && machine.line.close_drop == 0);
  const std::vector<std::string> left = node_entries(node);
  for (const auto& n : left) {
    if (n != "DOOR.SYS") std::fprintf(stderr, "left behind: %s\n", n.c_str());
  }
  FUZZ_CHECK(left.size() == 1 && left[0] == "DOOR.SYS");
  return 0;
}
