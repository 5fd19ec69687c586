// GIFTLIST's reaction to a caller, a sysop and a modem (see doorscript.h):
// the door runs in-process on the in-memory line and a fake clock, over
// home directories made once.
//
// The first input byte picks the home (bits 0-1): 45 uploads of the
// caller's among other files, some with continuation blocks; none of his;
// a catalogue whose last record is torn; and one whose continuation blocks
// run past its end. The rest is the script; events of kind 6 with an
// argument of 30 or 31 take the catalogue away and put it back.
// Checked, whatever the script: the door ends with exit code 0 through
// quit (the port, if opened, released with DTR kept up), and the caller receives his
// files in catalogue order, each whole and at most once, the closing count
// only after the last.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/doorscript.h"
#include "fuzz/support.h"
#include "giftlist/giftlist.h"
#include "platform/machine/clock.h"
#include "platform/machine/console.h"
#include "platform/files/dospath.h"
#include "platform/machine/env.h"
#include "platform/fakes/fakedoor.h"
#include "tests/support/homes.h"
#include "tools/hostwriter.h"

namespace {

std::string g_root;

int remove_entry(const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }
void remove_tree() { nftw(g_root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

struct Home {
  std::string dir;
  std::vector<std::string> his;  // the lines the caller should get, in order
};

hostwriter::FileEntry entry(const std::string& name, const std::string& by, std::uint16_t msgbytes = 0) {
  hostwriter::FileEntry e;
  e.name = name;
  e.uploader = by;
  e.description = "about " + name;
  e.msgbytes = msgbytes;
  return e;
}

std::string listed(const hostwriter::FileEntry& e) {
  return "\r\n" + e.name + std::string(15 - e.name.size(), ' ') + e.description;
}

const std::vector<Home>& homes() {
  static const std::vector<Home> h = [] {
    char tmpl[] = "/tmp/wc-fuzz-giftlist-XXXXXX";
    FUZZ_CHECK(mkdtemp(tmpl) != nullptr);
    g_root = tmpl;
    std::atexit(remove_tree);
    std::vector<Home> v;
    for (int k = 0; k < 4; ++k) {
      Home home;
      home.dir = g_root + "/home" + std::to_string(k);
      FUZZ_CHECK(mkdir(home.dir.c_str(), 0755) == 0);
      const testsupport::GiftlistHome host{.dir = home.dir};
      FUZZ_CHECK(host.write_makewild() && host.write_userinfo());
      std::vector<hostwriter::FileEntry> files;
      if (k != 1) {
        const int n = k == 0 ? 45 : 3;
        for (int i = 1; i <= n; ++i) {
          char name[16];
          std::snprintf(name, sizeof name, "H%02d.ZIP", i);
          files.push_back(entry(name, i % 2 ? "John Smith" : "JOHN SMITH", i % 7 == 0 ? 700 : 0));
          home.his.push_back(listed(files.back()));
          files.push_back(entry("OTHER.ZIP", "Someone Else", i % 5 == 0 ? 300 : 0));
        }
      } else {
        files.push_back(entry("OTHER.ZIP", "Someone Else"));
      }
      hostwriter::Buffer b = hostwriter::allfiles(files);
      if (k == 2) {  // one more of his, torn: only part of its block is there
        const hostwriter::Buffer r = hostwriter::file_record(entry("TORN.ZIP", "John Smith"));
        b.insert(b.end(), r.begin(), r.begin() + 200);
      }
      if (k == 3) {  // one more of his whose continuation blocks are not there
        const hostwriter::Buffer r = hostwriter::file_record(entry("LAST.ZIP", "John Smith", 5000));
        b.insert(b.end(), r.begin(), r.end());
        b.insert(b.end(), 400, 0xEE);
        home.his.push_back(listed(entry("LAST.ZIP", "John Smith")));
      }
      FUZZ_CHECK(host.write_catalogue(b));
      v.push_back(home);
    }
    return v;
  }();
  return h;
}

const fuzz::DoorScript& script() {
  static const fuzz::DoorScript s = [] {
    fuzz::DoorScript d;
    d.tokens = {" ", "\r", "x", "\x1b", std::string(1, '\0'), "\xff", "yes\r\n"};
    d.anchors = {"press a key to continue", "You have uploaded these files:", "H10.ZIP", "H21.ZIP",
                 "H40.ZIP", "Files found."};
    d.max_seconds = 3000;
    return d;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Home& home = homes()[data[0] & 3];
  const std::string db = testsupport::GiftlistHome{.dir = home.dir}.catalogue_path(), away = db + ".away";

  platform::FakeDoor machine{home.dir, {{"WCPORTID", "2"}}};

  // The host takes the catalogue away (event byte 0xDE) or puts it back (0xDF).
  fuzz::DoorScript sc = script();
  sc.custom = [db, away](int arg) -> platform::FakeDoorLine::Action {
    if (arg == 30) return [db, away](platform::FakeDoorLine&) { (void)std::rename(db.c_str(), away.c_str()); };
    return [db, away](platform::FakeDoorLine&) { (void)std::rename(away.c_str(), db.c_str()); };
  };
  const std::int64_t end = sc.schedule(data + 1, size - 1, machine.line);
  machine.line.give_up_after_seconds = end + 400;

  int rc = -1;
  try {
    giftlist::Giftlist door(machine.get());
    rc = door.run({});
  } catch (const std::runtime_error& e) {
    fuzz::never_ended(e, machine.line, machine.screen);
  }
  (void)std::rename(away.c_str(), db.c_str());

  FUZZ_CHECK(rc == 0);
  // The port is not opened when the catalogue is away at the start.
  FUZZ_CHECK(!machine.line.opened || (machine.line.closed && machine.line.close_drop == 0));
  // His files: a prefix of the expected ones, in order, each once.
  const std::string& sent = machine.line.sent;
  std::size_t at = 0, got = 0;
  for (; got < home.his.size(); ++got) {
    const std::size_t p = sent.find(home.his[got], at);
    if (p == std::string::npos) break;
    FUZZ_CHECK(sent.find(home.his[got], p + 1) == std::string::npos);
    at = p + home.his[got].size();
  }
  for (std::size_t k = got; k < home.his.size(); ++k) FUZZ_CHECK(sent.find(home.his[k]) == std::string::npos);
  FUZZ_CHECK(sent.find("TORN.ZIP") == std::string::npos);
  if (sent.find(" Files found.") != std::string::npos) {
    FUZZ_CHECK(got == home.his.size());
    FUZZ_CHECK(sent.find("\n\n\r" + std::to_string(got) + " Files found.") != std::string::npos);
  }
  return 0;
}
