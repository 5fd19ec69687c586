// Faults around the doors: the caller hanging up, or SIGHUP or SIGTERM,
// while a file is on its way (paged or nonstop), at the states the doors'
// own end-to-end tests leave out; and GIFTLIST reading ALLFILES.DAT while
// another process appends records to it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "giftlist/giftlist.h"
#include "platform/fakes/fakedoor.h"
#include "tests/arcpeek/archives.h"
#include "tests/support/caller.h"
#include "tests/support/homes.h"
#include "tests/support/node.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

namespace {

using testsupport::DoorCall;

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> v;
  for (auto& e : std::filesystem::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// How a call is cut off: the caller hangs up, or the door gets a signal.
struct Cut {
  const char* what;
  int sig;  // 0: hang-up
};
const Cut kCuts[] = {{"hang-up", 0}, {"SIGHUP", SIGHUP}, {"SIGTERM", SIGTERM}};

void cut_off(DoorCall& d, const Cut& c) {
  if (c.sig)
    kill(d.pid(), c.sig);
  else
    d.hang_up();
}

// --- ARCPEEK ---

const std::string kMenu = ", [R]ead a file, [Q]uit: ";
const std::string kAsk = "or [Enter] to quit: ";
const std::string kPrompt = "[C]ontinue, [S]top, [N]onstop: ";

// A node directory with DOOR.SYS and MAKEWILD.DAT, and C:\DL\DEMO.ZIP
// holding a short listing's worth of members and one long text.
struct Node {
  testsupport::TempDir t;
  std::string node = t.mkdir("node");
  std::string dl = t.mkdir("dl");

  Node() {
    testsupport::ArcpeekNode::on_com1("2400", "19200").write(node, node);
    testsupport::arctools_first_on_path();
    std::string long_text;
    for (int k = 1; k <= 400; ++k) long_text += "line " + std::to_string(k) + " " + std::string(60, '.') + "\r\n";
    EXPECT_TRUE(arctest::make_archive(t.mkdir("src"), dl + "/DEMO.ZIP", {{"A.TXT", "a\r\n"}, {"LONG.TXT", long_text}}));
  }
  DoorCall::Options options(bool signalled) const {
    DoorCall::Options o;
    o.program = testsupport::build_path("arcpeek/arcpeek");
    o.args = {"C:\\DL\\DEMO.ZIP", "30"};
    o.cwd = node;
    o.env = {{"DOSDRIVE_C", t.path()}};
    o.com = 1;
    o.speedup = signalled ? 0 : 10;  // a signal goes to the door itself, not to faketime
    return o;
  }
};

TEST(DoorFaults, ArcpeekCutOffWhileAMemberIsOnItsWay) {
  struct State {
    const char* what;
    bool nonstop;
  } states[] = {{"paged, before the first prompt", false}, {"nonstop", true}};
  for (const State& s : states) {
    for (const Cut& c : kCuts) {
      SCOPED_TRACE(std::string(s.what) + ", " + c.what);
      Node n;
      DoorCall d(n.options(c.sig != 0));
      ASSERT_TRUE(d.expect(kMenu, 20)) << d.caller_saw();
      d.send("R");
      ASSERT_TRUE(d.expect(kAsk, 10)) << d.caller_saw();
      d.set_read_rate(3000);  // a slow caller: the door waits on the line between bytes
      d.send("LONG.TXT\r");
      if (s.nonstop) {
        ASSERT_TRUE(d.expect(kPrompt, 20)) << d.caller_saw();
        d.send("N");
        ASSERT_TRUE(d.expect("line 30 ", 20)) << d.caller_saw();
      } else {
        ASSERT_TRUE(d.expect("line 5 ", 20)) << d.caller_saw();
      }
      // The member is on disk while it is sent (and the node's lock is held).
      EXPECT_EQ(entries(n.node).size(), 5u);
      cut_off(d, c);
      ASSERT_TRUE(d.wait_exit(20));
      EXPECT_EQ(d.term_signal(), 0);
      EXPECT_EQ(d.exit_code(), 0);
      EXPECT_EQ(d.caller_saw().find("line 400 "), std::string::npos) << "the whole member went out first";
      EXPECT_EQ(entries(n.node), (std::vector<std::string>{"DOOR.SYS", "MAKEWILD.DAT"}));
    }
  }
}

TEST(DoorFaults, ArcpeekSignalsAtThePromptsAndInAChat) {
  struct State {
    const char* what;
    std::function<bool(DoorCall&)> reach;
  } states[] = {
      {"listing prompt", [](DoorCall& d) { return d.expect(kPrompt, 20); }},
      {"name entry", [](DoorCall& d) { return d.expect(kMenu, 20) && (d.send("R"), d.expect(kAsk, 10)); }},
      {"chat", [](DoorCall& d) { return d.expect(kMenu, 20) && (d.f1(), d.expect("Sysop wishes to chat", 10)); }},
  };
  for (const State& s : states) {
    for (const Cut& c : {kCuts[1], kCuts[2]}) {
      SCOPED_TRACE(std::string(s.what) + ", " + c.what);
      Node n;
      if (std::string(s.what) == "listing prompt") {  // a listing of more than 21 lines
        arctest::Members m;
        for (int k = 1; k <= 30; ++k) m.push_back({"F" + std::to_string(k) + ".TXT", "x\r\n"});
        ASSERT_TRUE(arctest::make_archive(n.t / "src2", n.dl + "/DEMO.ZIP", m));
      }
      DoorCall d(n.options(true));
      ASSERT_TRUE(s.reach(d)) << d.caller_saw();
      cut_off(d, c);
      ASSERT_TRUE(d.wait_exit(20));
      EXPECT_EQ(d.term_signal(), 0);
      EXPECT_EQ(d.exit_code(), 0);
      EXPECT_EQ(entries(n.node), (std::vector<std::string>{"DOOR.SYS", "MAKEWILD.DAT"}));
    }
  }
}

// --- GIFTLIST ---

hostwriter::FileEntry his(int i, std::uint16_t msgbytes = 0) {
  hostwriter::FileEntry e;
  char name[16];
  std::snprintf(name, sizeof name, "W%05d.ZIP", i);
  e.name = name;
  e.uploader = "John Smith";
  e.description = "whole " + e.name + " " + std::string(40, '=');
  e.msgbytes = msgbytes;
  return e;
}

std::string listed(const hostwriter::FileEntry& e) {
  return "\r\n" + e.name + std::string(15 - e.name.size(), ' ') + e.description;
}

struct Home {
  testsupport::TempDir dir;
  explicit Home(const std::vector<hostwriter::FileEntry>& files) {
    testsupport::GiftlistHome{.dir = dir.path(), .db = "files"}.write(files);
  }
  // Sped up: a caller gone at the page pause is noticed only after its 30
  // seconds, at the next record.
  DoorCall::Options options() const {
    DoorCall::Options o;
    o.program = testsupport::build_path("giftlist/giftlist");
    o.cwd = dir.path();
    o.env = {{"WCPORTID", "2"}};
    o.com = 2;
    o.speedup = 60;
    return o;
  }
};

TEST(DoorFaults, GiftlistCutOffWhileTheListGoesOutAndAtThePause) {
  std::vector<hostwriter::FileEntry> files;
  for (int i = 0; i < 300; ++i) files.push_back(his(i, i % 9 == 0 ? 400 : 0));
  struct State {
    const char* what;
    bool at_pause;
  } states[] = {{"listing", false}, {"page pause", true}};
  for (const State& s : states) {
    for (const Cut& c : kCuts) {
      if (s.at_pause && c.sig != SIGHUP) continue;  // the door's own tests have the others
      SCOPED_TRACE(std::string(s.what) + ", " + c.what);
      Home home(files);
      const auto before = entries(home.dir.path());
      DoorCall d(home.options());
      if (s.at_pause) {
        ASSERT_TRUE(d.expect("press a key to continue", 20)) << d.caller_saw();
      } else {
        d.set_read_rate(2000);
        d.send(std::string(40, 'k'));  // every page answered at once
        ASSERT_TRUE(d.expect("W00030.ZIP", 20)) << d.caller_saw();
      }
      cut_off(d, c);
      ASSERT_TRUE(d.wait_exit(20));
      EXPECT_EQ(d.term_signal(), 0);
      EXPECT_EQ(d.exit_code(), 0);
      EXPECT_EQ(d.caller_saw().find("Files found"), std::string::npos);
      EXPECT_NE(testsupport::plain(d.screen_saw()).find("User dropped carrier"), std::string::npos);
      EXPECT_EQ(entries(home.dir.path()), before);
      EXPECT_EQ(entries(home.dir / "files"), std::vector<std::string>{"ALLFILES.DAT"});
    }
  }
}

// The catalogue grows while the door lists it: the host appends his
// records W00000.ZIP, W00001.ZIP, ... each in three writes (the name and
// uploader come in the second, the rest of the description in the third),
// every fifth with a continuation block written in two. A torn record taken
// for a whole one would show a cut description.
TEST(DoorFaults, GiftlistListsOnlyWholeRecordsOfAGrowingCatalogue) {
  constexpr int kStart = 3, kAppended = 1200;
  std::vector<hostwriter::FileEntry> all;
  for (int i = 0; i < kStart + kAppended; ++i) all.push_back(his(i, i % 5 == 0 ? 400 : 0));
  hostwriter::Buffer rest;
  std::vector<std::size_t> pieces;
  for (int i = kStart; i < kStart + kAppended; ++i) {
    const hostwriter::Buffer r = hostwriter::file_record(all[static_cast<std::size_t>(i)]);
    rest.insert(rest.end(), r.begin(), r.end());
    pieces.insert(pieces.end(), {1, 80, 216});
    if (all[static_cast<std::size_t>(i)].msgbytes != 0) {
      rest.insert(rest.end(), 297, 0xEE);
      pieces.insert(pieces.end(), {100, 197});
    }
  }
  testsupport::TempDir home;
  const testsupport::GiftlistHome host{.dir = home.path(), .db = "db"};
  host.write({all.begin(), all.begin() + kStart});
  const std::string db = host.catalogue_path();

  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int fd = open(db.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0) _exit(1);
    const std::uint8_t* p = rest.data();
    for (std::size_t n : pieces) {
      if (write(fd, p, n) != static_cast<ssize_t>(n)) _exit(2);
      p += n;
      const timespec pause{0, 200 * 1000};
      nanosleep(&pause, nullptr);
    }
    _exit(0);
  }
  std::vector<std::string> lines;
  for (const auto& e : all) lines.push_back(listed(e));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int runs = 0;
  std::size_t most = 0, fewest = lines.size();
  bool writing = true;
  while (std::chrono::steady_clock::now() < deadline) {
    const bool last = !writing;
    if (writing && waitpid(writer, nullptr, WNOHANG) == writer) writing = false;
    ++runs;
    platform::FakeDoor machine{home.path(), {{"WCPORTID", "2"}}};
    machine.line.type(std::string(200, 'k'));  // an answer for every page prompt
    ASSERT_EQ(giftlist::Giftlist(machine.get()).run({}), 0);
    // Exactly: the heading, his files whole and in order from the first,
    // each once, with page pauses between them, and the count.
    const std::string& sent = machine.line.sent;
    const std::string heading = "\r\n\nYou have uploaded these files:\n\n";
    const std::string pause = "\n\r          press a key to continue" + std::string(35, '\b');
    ASSERT_EQ(sent.compare(0, heading.size(), heading), 0);
    std::size_t at = heading.size(), n = 0;
    for (; n < lines.size(); ++n) {
      if (sent.compare(at, pause.size(), pause) == 0) at += pause.size();
      if (sent.compare(at, lines[n].size(), lines[n]) != 0) break;
      at += lines[n].size();
    }
    const std::string closing = "\n\n\r" + std::to_string(n) + " Files found.\r\n\nThanks for using GIFTVIEW!";
    ASSERT_EQ(sent.substr(at), closing) << n << " listed, then " << sent.substr(at, 200);
    ASSERT_GE(n, static_cast<std::size_t>(kStart));
    most = std::max(most, n);
    fewest = std::min(fewest, n);
    if (last) {
      EXPECT_EQ(n, lines.size()) << "the last round saw every record";
      break;
    }
  }
  if (writing) {
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    ADD_FAILURE() << "the writer did not finish in time";
  }
  RecordProperty("runs", runs);
  EXPECT_LT(fewest, most) << runs << " runs: the door met a growing file";
}

}  // namespace
