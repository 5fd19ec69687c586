// Damaged and odd input for the two doors, run in-process on the in-memory
// line so that the sanitizers see every read: DOOR.SYS and USERINFO.DAT as
// whatever board wrote them, the port and the speeds as text, 8-bit names
// and paths, directories where files belong, a spoiled catalogue; and the
// local terminal's NUL byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "arcpeek/arcpeek.h"
#include "giftlist/giftlist.h"
#include "hostdata/records.h"
#include "platform/fakes/fakedoor.h"
#include "platform/door/terminal_keys.h"
#include "platform/run/tools.h"
#include "tests/support/homes.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

using platform::FakeDoorLine;

namespace {

// The tail of ARCPEEK's menu prompt, after the caller's first name. It serves both as the cue for
// the scripted Q and as text that cases expect to have been sent.
const std::string kMenu = ", [R]ead a file, [Q]uit: ";
// Shown on the local screen when the door gets no port. The run still returns 0 and the caller is
// sent nothing.
const std::string kNoPort = "\r\nCannot open COM port, aborting.";

// Returns a fresh copy each time, so a case can spoil it freely. Indexes count from zero: l[0] is
// the port line, l[1] and l[4] the speeds, l[9] the name and l[21] the home directory.
std::vector<std::string> standard_doorsys() { return testsupport::ArcpeekNode{}.doorsys; }

// A node directory, drive C: with the archive and the home, a lister that
// names the archive it was given, and the caller quitting at the menu.
struct Viewer {
  // Declared first because node, c and machine are initialised from it in order of declaration; it
  // is also destroyed last.
  testsupport::TempDir t;
  std::string node = t.mkdir("node");
  std::string c = t.mkdir("c");
  platform::FakeDoor machine{node, {{"DOSDRIVE_C", c}}};
  platform::FakeToolRunner tools;
  std::string doorsys;  // written as is
  // The archive and the minutes left. For minutes of 99999 the low 16 bits are 34463, which is
  // -31073 as a signed number, so that call has expired at its first check.
  std::vector<std::string> args{"C:\\DL\\DEMO.ZIP", "30"};

  Viewer() {
    t.mkdir("c/DL");
    t.mkdir("c/WC");
    // Two bytes are enough: the faked lister below looks only at the path it is given and never
    // opens the archive.
    hostwriter::write_text(c + "/DL/DEMO.ZIP", "PK");
    testsupport::ArcpeekNode{}.write_makewild(c + "/WC");
    lines(standard_doorsys());
    // The listing names the last component of the path, so a case can see which archive reached
    // the lister. Without a slash rfind gives npos, npos + 1 wraps to 0 and the whole argument is
    // used.
    tools.install("FV", [](const platform::ToolRun& r) {
      platform::write_run_output(r, "listing of " + r.argv[1].substr(r.argv[1].rfind('/') + 1) + "\r\n");
      return 0;
    });
    // Set up beforehand because run() returns only when the door has ended; by then it is too late
    // to type an answer to the menu.
    machine.line.when_sent(kMenu, [](FakeDoorLine& l) { l.type("Q"); });
  }
  // Replaces the whole text and ends each line with CR LF, the last included. A case that needs
  // other bytes, such as an empty file, assigns doorsys itself.
  void lines(const std::vector<std::string>& v) {
    doorsys.clear();
    for (const auto& l : v) doorsys += l + "\r\n";
  }
  // DOOR.SYS is written only here, after the case has edited doorsys. A directory that a case made
  // under that name is left in place, so that the door meets it.
  int run() {
    if (!std::filesystem::is_directory(node + "/DOOR.SYS")) hostwriter::write_text(node + "/DOOR.SYS", doorsys);
    arcpeek::Arcpeek door(machine.get(), tools);
    return door.run(args);
  }
};

TEST(DoorDamage, ArcpeekDoorSysAndArguments) {
  // What one read takes from a longer line. With 200 characters on every line, the home directory
  // in the error message is exactly these 39.
  const std::string a39(39, 'A');
  struct Case {
    const char* what;
    // Runs on a fresh Viewer before run(), so it may change files, arguments and DOOR.SYS text
    // alike.
    std::function<void(Viewer&)> edit;
    int rc;
    // An empty string is found in any text, so a case that leaves this empty checks nothing on the
    // screen.
    std::string screen;  // found on the local screen
    std::string sent;    // found in what the caller got ("": nothing sent at all)
  };
  const std::vector<Case> cases = {
      {"5 lines: the fifth repeats for the rest, home directory included",
       [](Viewer& v) {
         auto l = standard_doorsys();
         l.resize(5);
         v.lines(l);
       },
       1, "\a\n\nCannot open 38400makewild.dat - Check MAKEWILD setup.", ""},
      {"empty DOOR.SYS", [](Viewer& v) { v.doorsys = ""; }, 1,
       "\a\n\nCannot open makewild.dat - Check MAKEWILD setup.", ""},
      {"every line 200 characters: 39-character reads, fields cut to width",
       [](Viewer& v) { v.lines(std::vector<std::string>(22, std::string(200, 'A'))); }, 1,
       "\a\n\nCannot open " + a39 + "makewild.dat - Check MAKEWILD setup.", ""},
      {"a 200-character name shifts the later lines by five reads",
       [](Viewer& v) {
         auto l = standard_doorsys();
         l[9] = std::string(200, 'N');
         l[14] = "GR";  // read as line 20
         v.lines(l);
       },
       0, std::string(37, 'N') + " is [V]iewing", "\x1b[0;1;33m"},
      {"no backslash in any line: the last line read is the home directory",
       [](Viewer& v) {
         auto l = standard_doorsys();
         l.resize(20);
         for (int k = 0; k < 5; ++k) l.push_back("no slash");
         l.push_back("HOME");
         v.lines(l);
       },
       1, "\a\n\nCannot open HOMEmakewild.dat - Check MAKEWILD setup.", ""},
      {"speeds not numbers: speed 0 opens no port",
       [](Viewer& v) {
         auto l = standard_doorsys();
         l[1] = "FAST";
         l[4] = "ABC";
         v.lines(l);
       },
       0, kNoPort, ""},
      {"port line too short to hold a digit",
       [](Viewer& v) {
         auto l = standard_doorsys();
         l[0] = "CO";
         v.lines(l);
       },
       0, kNoPort, ""},
      {"minutes not a number: 0, the time is up at the first check a second later",
       [](Viewer& v) { v.args[1] = "lots"; }, 0, "", "Your time is expired, returning to board!"},
      {"minutes 99999: its low 16 bits are negative", [](Viewer& v) { v.args[1] = "99999"; }, 0, "",
       "Your time is expired, returning to board!"},
      {"8-bit name: sent byte for byte in the menu",
       [](Viewer& v) {
         auto l = standard_doorsys();
         // The local screen shows the whole name, while the caller's menu has only the part before
         // the blank.
         l[9] = "J\xc9R\xd4ME CAF\xc9";
         v.lines(l);
       },
       0, "J\xc9R\xd4ME CAF\xc9 is [V]iewing", "\r\n\nJ\xc9R\xd4ME" + kMenu},
      {"8-bit home directory and archive path",
       [](Viewer& v) {
         // The constructor put MAKEWILD.DAT only under c/WC, so the new home directory needs its
         // own copy, or the door would stop with the error line.
         v.t.mkdir("c/W\xc7");
         hostwriter::write_file(v.c + "/W\xc7/MAKEWILD.DAT", hostwriter::makewild({}));
         hostwriter::write_text(v.c + "/DL/D\xc9MO.ZIP", "PK");
         auto l = standard_doorsys();
         l[21] = "C:\\W\xc7\\";
         v.lines(l);
         v.args[0] = "C:\\DL\\D\xc9MO.ZIP";
       },
       0, "is [V]iewing C:\\DL\\D\xc9MO.ZIP", "listing of D\xc9MO.ZIP\r\n"},
      {"control sequences in the name and the archive path: text on the local screen, as they are to the caller",
       [](Viewer& v) {
         auto l = standard_doorsys();
         // The blank between the two sequences matters: the caller's menu uses the first word, so
         // only the first sequence is sent. On the local screen each ESC and BEL becomes a
         // question mark.
         l[9] = "ME\x1b]0;X\x07 \x1b]52;c;SGVsbG8=\x07";
         v.lines(l);
         v.args[0] = "C:\\DL\\D\x1b[2JMO.ZIP";
       },
       0, "ME?]0;X? ?]52;c;SGVsbG8=? is [V]iewing C:\\DL\\D?[2JMO.ZIP", "\r\n\nME\x1b]0;X\x07" + kMenu},
      {"a control sequence in the home directory: text in the error line",
       [](Viewer& v) {
         auto l = standard_doorsys();
         l[21] = "C:\\W\x1b]0;X\x07\\";
         v.lines(l);
       },
       1, "\a\n\nCannot open C:\\W?]0;X?\\makewild.dat - Check MAKEWILD setup.", ""},
      {"DOOR.SYS is a directory", [](Viewer& v) { v.t.mkdir("node/DOOR.SYS"); }, 1, "\n\aERROR opening DOOR.SYS.",
       ""},
      {"MAKEWILD.DAT is a directory",
       [](Viewer& v) {
         // The constructor has already written a file of this name, which must go before a
         // directory can take its place.
         std::filesystem::remove(v.c + "/WC/MAKEWILD.DAT");
         v.t.mkdir("c/WC/MAKEWILD.DAT");
       },
       1, "\a\n\nCannot open C:\\WC\\makewild.dat - Check MAKEWILD setup.", ""},
      {"a directory where the listing file goes: no listing, the menu still comes",
       [](Viewer& v) { v.t.mkdir("node/arcpeek.dat"); }, 0, "", "\r\n\aSorry, cannot find ARCPEEK.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new node for each case, so no spoiled file or argument carries over into the next.
    Viewer v;
    c.edit(v);
    EXPECT_EQ(v.run(), c.rc);
    EXPECT_NE(v.machine.screen.stdout_text.find(c.screen), std::string::npos) << v.machine.screen.stdout_text;
    EXPECT_EQ(v.machine.screen.screen.find('\x1b'), std::string::npos) << v.machine.screen.screen;  // the sysop's terminal obeys none
    // An empty expectation needs its own comparison, because find() would accept it whatever was
    // sent.
    if (c.sent.empty()) {
      EXPECT_EQ(v.machine.line.sent, "");
    } else {
      EXPECT_NE(v.machine.line.sent.find(c.sent), std::string::npos) << v.machine.line.sent;
    }
    // Cases that end before the port is opened have nothing to close, so the closing is checked
    // only after an opening.
    if (v.machine.line.opened) {
      EXPECT_TRUE(v.machine.line.closed);
      EXPECT_EQ(v.machine.line.close_drop, 0);
    }
    // Nothing of the door's own is left; what was there before stays.
    for (const auto& e : std::filesystem::directory_iterator(v.node)) {
      const std::string n = e.path().filename().string();
      // The name arcpeek.dat is accepted only as the directory its case made; a plain file of that
      // name is a listing left behind and fails.
      EXPECT_TRUE(n == "DOOR.SYS" || (n == "arcpeek.dat" && e.is_directory())) << n;
    }
  }
}

// --- GIFTLIST ---

hostwriter::FileEntry upload(std::string name, std::string by, std::uint16_t msgbytes = 0) {
  hostwriter::FileEntry e;
  e.name = std::move(name);
  e.uploader = std::move(by);
  e.description = "about " + e.name;
  e.msgbytes = msgbytes;
  return e;
}

// Pads the name to 15 columns: A.ZIP gets ten blanks. A name longer than 15 would wrap the
// unsigned subtraction and ask for a huge string.
std::string listed(const std::string& name) {
  return "\r\n" + name + std::string(15 - name.size(), ' ') + "about " + name;
}

const std::string kHeading = "\r\n\nYou have uploaded these files:\n\n";
// The order LF LF CR is part of the expectation, because what the caller got is compared byte for
// byte.
std::string closing(int n) {
  return "\n\n\r" + std::to_string(n) + " Files found.\r\n\nThanks for using GIFTVIEW!";
}

// A home node with his two files among others, the catalogue as bytes that
// a case may spoil before it is written.
struct Uploads {
  testsupport::TempDir home;
  platform::FakeDoor machine{home.path(), {{"WCPORTID", "2"}}};
  std::string userinfo = "JOHN SMITH\r\n2400\r\n";
  // Two of the three are his, spelled in different case, with another uploader's between them: a
  // correct list skips the middle record and ignores case.
  hostwriter::Buffer db = hostwriter::allfiles(
      {upload("A.ZIP", "John Smith"), upload("OTHER.ZIP", "Mary Jones"), upload("B.ZIP", "JOHN SMITH")});
  std::vector<std::string> args;

  int run() {
    // What a case put in place already stays as it is.
    home.mkdir("db");
    const testsupport::GiftlistHome host{.dir = home.path(), .userinfo = userinfo, .db = "db"};
    // exists() is true for a directory too, which is how a case's directory survives. On a
    // case-sensitive file system the case must spell the name just as these paths do.
    if (!std::filesystem::exists(host.makewild_path())) host.write_makewild();
    if (!std::filesystem::exists(host.userinfo_path())) host.write_userinfo();
    if (!std::filesystem::exists(host.catalogue_path())) host.write_catalogue(db);
    giftlist::Giftlist door(machine.get());
    return door.run(args);
  }
};

TEST(DoorDamage, GiftlistUserinfoPortAndCatalogue) {
  const std::string his = kHeading + listed("A.ZIP") + listed("B.ZIP") + closing(2);
  // A caller with no uploads still gets the heading and a count of 0. That differs from an empty
  // expectation, which means the port was never opened.
  const std::string none = kHeading + closing(0);
  const std::string huge(100000, 'N');
  struct Case {
    const char* what;
    std::function<void(Uploads&)> edit;
    int rc;
    std::string screen;  // found on the local screen
    std::string sent;    // all the caller got
  };
  const std::vector<Case> cases = {
      {"WCPORTID 0", [](Uploads& u) { u.machine.env.set("WCPORTID", "0"); }, 0, "Reading ALLFILES.DAT...", ""},
      {"WCPORTID 5", [](Uploads& u) { u.machine.env.set("WCPORTID", "5"); }, 0, "Reading ALLFILES.DAT...", ""},
      {"WCPORTID x", [](Uploads& u) { u.machine.env.set("WCPORTID", "x"); }, 0, "Reading ALLFILES.DAT...", ""},
      {"WCPORTID with blanks and a sign", [](Uploads& u) { u.machine.env.set("WCPORTID", " +2\r\n"); }, 0, "", his},
      {"speed argument not a number", [](Uploads& u) { u.args = {"fast"}; }, 0, "Reading ALLFILES.DAT...", ""},
      {"USERINFO.DAT empty: no speed, no port", [](Uploads& u) { u.userinfo = ""; }, 0,
       "\n is viewing his uploads.", ""},
      {"USERINFO.DAT one line without its end, speed from the command line",
       [](Uploads& u) {
         // With no second line there is no speed in the file, so the argument has to supply it for
         // the port to open.
         u.userinfo = "JOHN SMITH";
         u.args = {"2400"};
       },
       0, "\nJOHN SMITH is viewing his uploads.", his},
      {"USERINFO.DAT with a huge name line matches nobody",
       [&](Uploads& u) { u.userinfo = huge + "\r\n2400\r\n"; }, 0, huge + " is viewing", none},
      {"USERINFO.DAT with a huge speed line", [](Uploads& u) { u.userinfo = "JOHN SMITH\r\n2400" + std::string(100000, ' ') + "\r\n"; },
       0, "", his},
      {"USERINFO.DAT of one endless line: read no further than its limit",
       [](Uploads& u) { u.userinfo = std::string(3 << 20, 'x'); }, 0, "Reading ALLFILES.DAT...", ""},
      {"8-bit name: letters fold in ASCII only",
       [](Uploads& u) {
         u.userinfo = "J\xc9R\xd4ME\r\n2400\r\n";
         // The first uploader differs from the user only in ASCII letters and matches. The second
         // has other bytes, E9 and F4 for C9 and D4, and does not, so one file is listed.
         u.db = hostwriter::allfiles({upload("A.ZIP", "j\xc9r\xd4me"), upload("B.ZIP", "J\xe9R\xf4ME")});
       },
       0, "J\xc9R\xd4ME is viewing", kHeading + listed("A.ZIP") + closing(1)},
      {"control sequences in his name and a file's: text on the local screen, as they are to the caller",
       [](Uploads& u) {
         u.userinfo = "JOHN\x1b]0;X\x07\r\n2400\r\n";
         // The uploader is in lower case, so the match must fold the letters around the control
         // bytes while comparing those bytes as they are.
         u.db = hostwriter::allfiles({upload("\x1b[2JA.ZIP", "john\x1b]0;x\x07")});
       },
       0,
       "JOHN?]0;X? is viewing his uploads.\n\nPress ESCape to pop him back to the board.\n\nReading ALLFILES.DAT...<12,1>" +
           std::string(70, ' ') + "<12,1>?[2JA.ZIP\n",
       kHeading + listed("\x1b[2JA.ZIP") + closing(1)},
      {"USERINFO.DAT is a directory", [](Uploads& u) { u.home.mkdir("userinfo.dat"); }, 1,
       "\n\aCannot open USERINFO.DAT ... must run from WC Home node.", ""},
      {"MAKEWILD.DAT is a directory", [](Uploads& u) { u.home.mkdir("makewild.dat"); }, 1,
       "\a\n\nCannot open MAKEWILD.DAT.\nRun from WC Home Node.", ""},
      {"ALLFILES.DAT is a directory", [](Uploads& u) { u.home.mkdir("db/ALLFILES.DAT"); }, 0,
       "Error opening DB\\ALLFILES.DAT", ""},
      {"ALLFILES.DAT empty", [](Uploads& u) { u.db.clear(); }, 0, "Done.  0 files found", none},
      {"ALLFILES.DAT shorter than its header", [](Uploads& u) { u.db.resize(100); }, 0, "Done.  0 files found",
       none},
      {"ALLFILES.DAT cut inside his last record: it is not listed", [](Uploads& u) { u.db.resize(u.db.size() - 1); },
       0, "Done.  1 files found", kHeading + listed("A.ZIP") + closing(1)},
      {"his first record's continuation count runs past the end, over his second",
       [](Uploads& u) {
         u.db = hostwriter::allfiles({upload("A.ZIP", "John Smith", 60000)});
         // Fixes the length at five slots of 297 bytes, the header being the first and A.ZIP the
         // second, so B.ZIP starts at slot 5. A count of 60000 bytes covers over 200 slots, far
         // past the end at 1782.
         u.db.resize(5 * 297);
         const hostwriter::Buffer b = hostwriter::file_record(upload("B.ZIP", "John Smith"));
         u.db.insert(u.db.end(), b.begin(), b.end());
       },
       0, "Done.  1 files found", kHeading + listed("A.ZIP") + closing(1)},
      {"length bytes of 127: name, uploader and description cut at their fields",
       [](Uploads& u) {
         // Exactly 25 letters, the full width of the uploader field. With the length byte at 127
         // the names match only if the reading stops at the field's end.
         u.userinfo = "ABCDEFGHIJKLMNOPQRSTUVWXY\r\n2400\r\n";
         hostwriter::FileEntry e = upload("ABCDEFGH.ZIP", "ABCDEFGHIJKLMNOPQRSTUVWXY");
         e.description = std::string(60, 'd');
         u.db = hostwriter::allfiles({e});
         // Each offset points at the length byte in front of the text, and 297 skips the header to
         // reach the first record.
         for (std::size_t off : {hostdata::FileRecord::kFileName, hostdata::FileRecord::kUploadedBy,
                                 hostdata::FileRecord::kDescrip})
           u.db[297 + off] = 0x7F;
       },
       0, "Done.  1 files found", kHeading + "\r\nABCDEFGH.ZIP   " + std::string(60, 'd') + closing(1)},
      {"uploader length byte of 0x80 or more: an empty uploader is nobody",
       [](Uploads& u) {
         // Slots 1 and 3 hold his two records. The text after the length byte is untouched, so a
         // match would mean the length had been ignored. As signed bytes these values are -128 and
         // -1.
         u.db[297 + hostdata::FileRecord::kUploadedBy] = 0x80;
         u.db[3 * 297 + hostdata::FileRecord::kUploadedBy] = 0xFF;
       },
       0, "Done.  0 files found", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Uploads u;
    c.edit(u);
    EXPECT_EQ(u.run(), c.rc);
    EXPECT_NE(u.machine.screen.screen.find(c.screen), std::string::npos) << u.machine.screen.screen.substr(0, 300);
    EXPECT_EQ(u.machine.screen.screen.find('\x1b'), std::string::npos) << u.machine.screen.screen.substr(0, 300);
    EXPECT_EQ(u.machine.line.sent, c.sent);
    // Ties the two outcomes together: the port is opened exactly when the case expects something
    // to be sent.
    EXPECT_EQ(u.machine.line.opened, !c.sent.empty());
    if (u.machine.line.opened) {
      EXPECT_TRUE(u.machine.line.closed);
      EXPECT_EQ(u.machine.line.close_drop, 0);
    }
  }
}

// --- the local keyboard ---

TEST(DoorDamage, TerminalNulIsAWholeKey) {
  // A terminal sends NUL for Ctrl-@ (or Ctrl-Space). Were it the single code
  // 0, the door would take the next key for an extended key's scan code:
  // NUL then ';' would be F1 and start a chat.
  platform::KeyDecoder d;
  std::vector<int> out;
  // The length is given because the text holds NULs, and a plain literal would end at the first
  // one.
  for (char ch : std::string("\0;\0\x1bOR", 6)) d.feed(static_cast<std::uint8_t>(ch), out);
  d.flush(out);
  // Each NUL comes out as the pair 0, 3 and the semicolon stays an ordinary key. ESC O R is F3,
  // the pair 0, 61, and is still recognised right after a NUL.
  EXPECT_EQ(out, (std::vector<int>{0, 3, ';', 0, 3, 0, 61}));
}

}  // namespace
