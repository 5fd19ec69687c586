// The caller's character set end to end: the real door on a pseudo-terminal
// or a socket, a caller whose terminal shows UTF-8 or CP437 (as its answer
// to the cursor probe says, or as the line's option says), reading a
// listing and a member with box drawing, accents and 0xFF, and asking for a
// CP437 name typed as its terminal sends it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/arcpeek/archives.h"
#include "tests/support/caller.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

namespace {

using testsupport::DoorCall;

const std::string kMenu = ", [R]ead a file, [Q]uit: ";
const std::string kAsk = "or [Enter] to quit: ";
const std::string kPrompt = "[C]ontinue, [S]top, [N]onstop: ";
const std::string kAskCursor = "\x1b[6n";
const std::string kProbe = "\xc3\xa9\x1b[6n";

// A graphics caller on COM1 and DEMO.ZIP holding `members`.
struct Node {
  testsupport::TempDir t;
  std::string node = t.mkdir("node");
  DoorCall::Options o;
  explicit Node(const arctest::Members& members) {
    std::vector<std::string> lines = {"COM1:", "19200", "Y", "Y", "19200"};
    while (lines.size() < 9) lines.push_back("x");
    lines.push_back("JANE DOE");
    while (lines.size() < 19) lines.push_back("x");
    lines.insert(lines.end(), {"GR", "C:\\DL\\", ""});
    std::string text;
    for (auto& l : lines) text += l + "\r\n";
    hostwriter::write_text(node + "/DOOR.SYS", text);
    hostwriter::write_file(node + "/MAKEWILD.DAT", hostwriter::makewild({}));
    hostwriter::write_text(t.mkdir("dl") + "/DEMO.ZIP", arctest::zip_stored(members));
    const std::string tools = testsupport::build_path("arctools");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    if (path.rfind(tools + ":", 0) != 0) setenv("PATH", (tools + ":" + path).c_str(), 1);
    o.program = testsupport::build_path("arcpeek/arcpeek");
    o.args = {"C:\\DL\\DEMO.ZIP", "30"};
    o.cwd = node;
    o.env = {{"DOSDRIVE_C", t.path()}};
  }
};

const std::string kName437 = "R\x90SUM\x90.TXT";
const std::string kText437 = "\xc9\xcd\xcd\xbb\r\n\xba Caf\x82 \x81" "ber \xba\r\n\xc8\xcd\xcd\xbc end\xff.\r\n";
const std::string kNameUtf8 = "RÉSUMÉ.TXT";
const std::string kTextUtf8 = "╔══╗\r\n║ Café über ║\r\n╚══╝ end\u00a0.\r\n";

TEST(CallerCharset, ListingMemberAndTypedNameAsTheTerminalShowsThem) {
  struct Case {
    const char* what;
    bool socket;
    std::string doscom;   // the line's option, on a socket line
    const char* answer;   // the column the probe's character moved to (null: no answer)
    bool asked;           // whether the terminal is asked at all
    bool utf8;
  } cases[] = {
      {"probe: one column", false, "", "\x1b[4;2R", true, true},
      {"probe: two columns", false, "", "\x1b[4;3R", true, false},
      {"probe: no answer", false, "", nullptr, true, false},
      {"socket line, ,utf8", true, "stdio,utf8", nullptr, false, true},
      {"socket line, ,cp437", true, "stdio,cp437,raw", nullptr, false, false},  // raw: 0xFF not doubled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node n({{kName437, kText437}});
    n.o.com_socket = c.socket;
    if (c.socket) n.o.com_value = c.doscom;
    DoorCall d(n.o);
    if (c.asked) {
      ASSERT_TRUE(d.expect(kAskCursor, 20)) << d.caller_saw();
      if (c.answer) {
        d.send("\x1b[4;1R");
        ASSERT_TRUE(d.expect(kProbe, 5));
        d.send(c.answer);
      }
    }
    const std::string name = c.utf8 ? kNameUtf8 : kName437;
    ASSERT_TRUE(d.expect(name, 30)) << d.caller_saw();  // in the listing
    ASSERT_TRUE(d.expect(kMenu, 30));
    d.send("R");
    ASSERT_TRUE(d.expect(kAsk, 10));
    d.send(name + "\r");  // typed as the terminal sends it: the echo comes back so
    ASSERT_TRUE(d.expect(name + "\r", 10)) << d.caller_saw();
    ASSERT_TRUE(d.expect(c.utf8 ? kTextUtf8 : kText437, 30)) << d.caller_saw();
    ASSERT_TRUE(d.expect(kMenu, 30));
    d.send("Q");
    ASSERT_TRUE(d.wait_exit(20));
    EXPECT_EQ(d.caller_saw().find("Sorry"), std::string::npos);
    if (!c.asked) {
      EXPECT_EQ(d.caller_saw().find(kAskCursor), std::string::npos);
    }
    if (!c.answer) {
      EXPECT_EQ(d.caller_saw().find(kProbe), std::string::npos);  // never printed unasked
    }
  }
}

// A UTF-8 caller's paging: the prompt after 21 lines of characters, not of
// bytes; in nonstop mode the spacebar halts within a few characters.
TEST(CallerCharset, PagingAndTheHaltOfAUtf8Caller) {
  std::string member437, member_utf8;
  for (int i = 1; i <= 400; ++i) {
    member437 += "\xb3 " + std::to_string(i) + " \xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4 caf\x82\r\n";
    member_utf8 += "│ " + std::to_string(i) + " ──────── café\r\n";
  }
  Node n({{"LONG.TXT", member437}});
  n.o.com_socket = true;
  n.o.com_value = "stdio,utf8";
  DoorCall d(n.o);
  ASSERT_TRUE(d.expect(kMenu, 30));
  d.send("R");
  ASSERT_TRUE(d.expect(kAsk, 10));
  d.send("LONG.TXT\r");
  const std::string first_page = member_utf8.substr(0, member_utf8.find("│ 21 ")) + "│ 21 ──────── café";
  ASSERT_TRUE(d.expect(first_page, 30)) << d.caller_saw();
  ASSERT_TRUE(d.expect(kPrompt, 10));
  d.send("C");
  ASSERT_TRUE(d.expect("│ 42 ──────── café", 30));
  ASSERT_TRUE(d.expect(kPrompt, 10));
  d.send("N");
  ASSERT_TRUE(d.expect("│ 100 ", 60));
  d.send(" ");
  const std::size_t at = d.caller_saw().size();
  ASSERT_TRUE(d.expect("\r\n\a-----", 30));
  const std::string after = d.caller_saw().substr(at, d.caller_saw().rfind("\r\n\a-----") - at);
  EXPECT_LT(after.size(), 1024u) << after.size();
  EXPECT_EQ(d.caller_saw().find("│ 400 "), std::string::npos);
  ASSERT_TRUE(d.expect(kMenu, 30));
  d.send("Q");
  ASSERT_TRUE(d.wait_exit(20));
}

}  // namespace
