// allfiles-html: the page for a small board byte for byte, the areas in
// ALLFILES.BBS's order, many areas, the HTML validator, and the same failure
// handling as AREALIST (messages, atomic replacement under a file size limit,
// a page that is a link).
#include "allfileshtml/allfileshtml.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>

#include "allfileshtml/html.h"
#include "arealist/arealist.h"
#include "hostdata/makewild.h"
#include "platform/fakes/fakesystem.h"
#include "tests/support/program.h"
#include "tests/support/tempdir.h"
#include "tools/hostwriter.h"

using hostwriter::AreaEntry;
using hostwriter::FileEntry;
using testsupport::slurp;
using testsupport::TempDir;

namespace {

// A board's directory on disk, described in memory first: a test fills `areas` and `files`, calls
// write(), runs a program in `t` and reads what it wrote. Area numbers count from 1, so areas[0]
// is area 1, and a file with area 0 or areas.size() + 1 belongs to no area.
struct Board {
  TempDir t;
  std::vector<AreaEntry> areas;
  std::vector<FileEntry> files;

  // Returns void because gtest's ASSERT macros need that; a failure ends write() but not the test
  // that called it.
  void write() const {
    ASSERT_TRUE(hostwriter::write_file(t / "MAKEWILD.DAT", hostwriter::makewild({})));
    ASSERT_TRUE(hostwriter::write_file(t / "FILEAREA.DAT", hostwriter::filearea(areas)));
    ASSERT_TRUE(hostwriter::write_file(t / "ALLFILES.DAT", hostwriter::allfiles(files)));
  }
  std::string page() const { return slurp(t / "ALLFILES.HTM"); }
};

struct Outcome {
  int rc = -1;
  std::string out;  // console, with <CLS> marks
};

// Runs allfiles-html (or, with `bbs`, arealist) in-process in `dir`.
Outcome run_in(const std::string& dir, std::vector<std::string> args, bool bbs = false) {
  platform::FakeSystem sys(dir);
  // The fixed time is the one page_head() spells out in the heading, so the two have to change
  // together.
  sys.clock.set_date(2001, 3, 4, 5, 6, 7);
  Outcome r;
  // Both programs take the same arguments, which lets a test compare their exit codes and console
  // output directly.
  r.rc = bbs ? arealist::Arealist(sys.get()).run(args) : allfileshtml::AllfilesHtml(sys.get()).run(args);
  r.out = sys.con.screen;
  return r;
}

FileEntry file(std::string name, std::uint16_t area, std::string descrip = "x") {
  FileEntry e;
  e.name = std::move(name);
  e.area = area;
  e.description = std::move(descrip);
  e.size = 100;
  // Dates are day numbers with 1 January 1900 as day 0: 91 years of 365 days plus 22 leap days
  // (1904 to 1988) give 33237.
  e.date = 33237;  // 1 January 1991
  return e;
}

// Compared byte for byte as part of page_head(), so a change to the page's style sheet has to be
// made here too, line breaks included.
const std::string kStyle =
    "<style>\n"
    "body{font-family:system-ui,sans-serif;margin:1.5em auto;max-width:75em;padding:0 1em;"
    "color:#1d1d1d;background:#fcfcf7}\n"
    "h1{margin:0}\n"
    "header p{color:#555;margin:.3em 0 1.5em}\n"
    "h2{margin:1.5em 0 .4em;font-size:1.2em}\n"
    "nav ul{columns:20em;padding-left:1.2em}\n"
    ".count{color:#666}\n"
    "table{border-collapse:collapse;width:100%;table-layout:fixed}\n"
    "th,td{padding:.2em .6em;border-bottom:1px solid #ddd;text-align:left;vertical-align:top}\n"
    "th{background:#e9e9e1}\n"
    ".num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}\n"
    "td.name{font-family:monospace,monospace;white-space:pre}\n"
    "th:nth-child(1){width:9em}th:nth-child(2){width:6em}th:nth-child(3){width:6em}"
    "th:nth-child(4){width:6em}\n"
    "</style>\n";

// `name` goes in twice, in the title and in the heading, just as given: the caller passes it
// already escaped, with slashes turned into blanks.
std::string page_head(const std::string& name) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         name + ": all files</title>\n" + kStyle + "</head>\n<body>\n<header>\n<h1>" + name +
         "</h1>\n<p>Every file of the board by area and name, as of Sun Mar 04 05:06:07 2001.</p>\n"
         "</header>\n";
}

const std::string kTableHead =
    "<table>\n<thead>\n<tr><th>Name</th><th class=\"num\">Size</th><th>Date</th>"
    "<th class=\"num\">Downloads</th><th>Description</th></tr>\n</thead>\n<tbody>\n";
const std::string kSectionEnd = "</tbody>\n</table>\n</section>\n";
const std::string kTail = "</main>\n</body>\n</html>\n";
// The whole console output of a successful run, from clearing the screen on; the memory figure is
// the one a run under FakeSystem reports.
const std::string kDone =
    "<CLS>\n1234567 bytes memory remaining.\n\n\nWriting list...\n\n\nFile List is in ALLFILES.HTM\n";

// The names of each area's files in ALLFILES.HTM, in page order.
std::map<int, std::vector<std::string>> page_names(const std::string& page) {
  // Goes through the page by whichever comes first, the next section or the next row: a section
  // sets the area for the rows after it, and the walk ends when no row is left. Names come back as
  // they stand in the HTML, entities included.
  std::map<int, std::vector<std::string>> out;
  int area = 0;
  std::size_t at = 0;
  while (true) {
    const std::size_t sec = page.find("<section id=\"area", at);
    const std::size_t row = page.find("<tr><td class=\"name\">", at);
    if (row == std::string::npos) break;
    if (sec != std::string::npos && sec < row) {
      // 17 is the length of the text searched for, so atoi starts at the number and stops at the
      // closing quote. Going on from sec + 1 keeps this section from being found again while its
      // first row is still ahead.
      area = std::atoi(page.c_str() + sec + 17);
      at = sec + 1;
      continue;
    }
    // 21 is the length of the row and cell tags searched for, so `b` is the first byte of the
    // name; an empty name gives an empty string.
    const std::size_t b = row + 21, e = page.find("</td>", b);
    out[area].push_back(page.substr(b, e - b));
    at = e;
  }
  return out;
}

// The same from ALLFILES.BBS.
std::map<int, std::vector<std::string>> list_names(const std::string& list) {
  std::map<int, std::vector<std::string>> out;
  int area = 0;
  std::size_t at = 0;
  // Looks at what follows each line end, so the first line of the list is not examined. An area
  // line sets the number for the file lines below it.
  while ((at = list.find("\r\n", at)) != std::string::npos) {
    at += 2;
    if (list.compare(at, 7, "  Area ") == 0) {
      area = std::atoi(list.c_str() + at + 7);
    } else if (at + 20 <= list.size() && list.compare(at + 12, 8, "  Size: ") == 0) {
      // A file line holds the name in 12 columns, padded with blanks, and then the size. The
      // length test comes before compare(), which throws when its start lies past the end of the
      // text.
      std::string n = list.substr(at, 12);
      // A field of blanks alone becomes an empty name: find_last_not_of() gives npos, npos + 1
      // wraps to 0, and erase(0) removes everything.
      n.erase(n.find_last_not_of(' ') + 1);
      out[area].push_back(n);
    }
  }
  return out;
}

}  // namespace

// The files are given out of order and with area numbers on both sides of the valid range, 1 to 3.
// The page must put A&B.TXT before ZED.ZIP, drop the files of areas 0 and 4, and leave the empty
// area 2 out of both the navigation and the sections.
TEST(AllfilesHtml, ExactBytesOfASmallBoard) {
  Board b;
  b.areas = {{"Tools & <Utils>", "U\\"}, {"Empty Area", "E\\"}, {"\"Games\" 'n' Fun", "G\\"}};
  FileEntry zed = file("ZED.ZIP", 1, "Use <b> & \"quotes\" 'here'");
  zed.size = 123456789;
  zed.date = 36524;  // 1 January 2000
  zed.downloads = 65535;
  FileEntry abc = file("A&B.TXT", 1, "");
  abc.size = 0;
  // CP437: a box drawing corner and line, an e acute, the blank 0xFF, a
  // smiley (0x01) and a line feed.
  FileEntry box = file("BOX.ANS", 3, "\xC9\xCD\xCD Caf\x82\xFF\x01\nTwo");
  // The size is signed and is printed as -1, while the date is unsigned: 65535 is 29011 days after
  // 1 January 2000 (36524), which is 6 June 2079.
  box.size = -1;
  box.date = 65535;
  box.downloads = 7;
  b.files = {zed, file("NOAREA.ZIP", 0), abc, file("TOOHIGH.ZIP", 4), box};
  b.write();

  // The slashes of the first argument become blanks in the board's name, which is then escaped;
  // the second argument leaves no trace in the page.
  const Outcome r = run_in(b.t.path(), {"The/<Amazing>/BBS", "ignored"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, kDone);
  EXPECT_EQ(b.page(),
            page_head("The &lt;Amazing&gt; BBS") +
                "<nav>\n<h2>Areas</h2>\n<ul>\n"
                "<li><a href=\"#area1\">Area 1: Tools &amp; &lt;Utils&gt;</a> <span class=\"count\">(2 files)</span></li>\n"
                "<li><a href=\"#area3\">Area 3: &quot;Games&quot; &#39;n&#39; Fun</a> <span class=\"count\">(1 file)</span></li>\n"
                "</ul>\n</nav>\n<main>\n"
                "<section id=\"area1\">\n<h2>Area 1: Tools &amp; &lt;Utils&gt;</h2>\n" + kTableHead +
                "<tr><td class=\"name\">A&amp;B.TXT</td><td class=\"num\">0</td><td>1991-01-01</td>"
                "<td class=\"num\">0</td><td></td></tr>\n"
                "<tr><td class=\"name\">ZED.ZIP</td><td class=\"num\">123456789</td><td>2000-01-01</td>"
                "<td class=\"num\">65535</td><td>Use &lt;b&gt; &amp; &quot;quotes&quot; &#39;here&#39;</td></tr>\n" +
                kSectionEnd +
                "<section id=\"area3\">\n<h2>Area 3: &quot;Games&quot; &#39;n&#39; Fun</h2>\n" + kTableHead +
                "<tr><td class=\"name\">BOX.ANS</td><td class=\"num\">-1</td><td>2079-06-06</td>"
                "<td class=\"num\">7</td><td>\u2554\u2550\u2550 Caf\u00e9\u00a0\u263a<br>Two</td></tr>\n" +
                kSectionEnd + kTail);
}

TEST(AllfilesHtml, EveryByteOfTheCodePage) {
  // A few fixed points of the table, and every byte turning into one
  // character of UTF-8 (what a browser decodes is what the screen showed).
  auto cp = [](int b) { return static_cast<std::uint32_t>(allfileshtml::cp437(static_cast<std::uint8_t>(b))); };
  // cp() turns the char32_t into a plain integer, so that comparisons and failure messages deal in
  // numbers. 0x41 is the same as in ASCII, but 0x7F, a control code there, is a visible character
  // here.
  EXPECT_EQ(cp(0x41), 0x41u);
  EXPECT_EQ(cp(0x80), 0xC7u);
  EXPECT_EQ(cp(0xB3), 0x2502u);
  EXPECT_EQ(cp(0xDB), 0x2588u);
  EXPECT_EQ(cp(0xE1), 0xDFu);
  EXPECT_EQ(cp(0xFF), 0xA0u);
  EXPECT_EQ(cp(0x7F), 0x2302u);
  std::set<char32_t> seen;
  // Starts at 1 because put_html() drops the zero byte, which is checked after the loop. As each
  // insert must succeed, the 255 characters are all different.
  for (int c = 1; c < 256; ++c) {
    const char32_t u = allfileshtml::cp437(static_cast<std::uint8_t>(c));
    EXPECT_TRUE(seen.insert(u).second) << "byte " << c << " repeats U+" << std::hex << cp(c);
    std::string out;
    allfileshtml::put_html(out, std::string(1, static_cast<char>(c)));
    // A line feed turns into a break tag and the markup characters into entities, so the length
    // rule below does not hold for them; tab and carriage return are passed over as well.
    if (std::string("\t\r\n&<>\"'").find(static_cast<char>(c)) != std::string::npos) continue;
    // The length of a code point in UTF-8: U+0041 takes 1 byte, U+00C7 takes 2 and U+2502 takes 3.
    const std::size_t want = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
    EXPECT_EQ(out.size(), want) << "byte " << c;
  }
  std::string nul;
  // The explicit length keeps the zero byte in the string; made from the literal alone, it would
  // end after the first letter.
  allfileshtml::put_html(nul, std::string("a\0b", 3));
  EXPECT_EQ(nul, "ab");
}

TEST(AllfilesHtml, AreasAndOrderAreThoseOfAllfilesBbs) {
  // Random catalogues full of equal names, prefixes, empty names and 8-bit
  // bytes: the page lists the same files in the same order as the list.
  const std::vector<std::string> pool = {"", "A", "AB", "ABC", "B", "BA", "a", "Z"};
  // With a fixed seed the same build makes the same boards on each run, so the round number in a
  // failure message is enough to find the board again.
  std::mt19937 rng(4242);
  for (int round = 0; round < 60; ++round) {
    Board b;
    const int areas = 1 + static_cast<int>(rng() % 4);
    for (int a = 1; a <= areas; ++a) b.areas.push_back({"Area", "A\\"});
    // Up to 49 files share 24 possible names (8 stems with 3 digits), so long rounds must repeat
    // some. Their area numbers run from 0 to areas + 1, which takes in both sides of the valid
    // range.
    const std::size_t count = rng() % 50;
    for (std::size_t i = 0; i < count; ++i)
      b.files.push_back(file(pool[rng() % pool.size()] + std::to_string(rng() % 3),
                             static_cast<std::uint16_t>(rng() % (areas + 2)), "#" + std::to_string(i)));
    b.write();
    // Both programs read the same host files and write separate outputs, so a difference comes
    // from how they choose and sort the files.
    ASSERT_EQ(run_in(b.t.path(), {"B"}).rc, 0);
    ASSERT_EQ(run_in(b.t.path(), {"B"}, true).rc, 0);
    ASSERT_EQ(page_names(b.page()), list_names(slurp(b.t / "allfiles.bbs"))) << "round " << round;
  }
}

TEST(AllfilesHtml, ManyAreasEachWithItsAnchor) {
  Board b;
  for (int n = 1; n <= 1200; ++n) b.areas.push_back({"Area " + std::to_string(n), "A\\"});
  // Every third area holds files; the others are left out.
  for (int n = 1; n <= 1200; n += 3) {
    // F goes in before E, so the page has to sort by name rather than keep catalogue order. The
    // areas used are 1, 4, 7 and so on up to 1198, 400 in all.
    b.files.push_back(file("F" + std::to_string(n) + ".ZIP", static_cast<std::uint16_t>(n)));
    b.files.push_back(file("E" + std::to_string(n) + ".ZIP", static_cast<std::uint16_t>(n)));
  }
  b.write();
  ASSERT_EQ(run_in(b.t.path(), {"B"}).rc, 0);
  const std::string page = b.page();
  std::vector<int> links, ids;
  // The link pattern captures the number three times: in the anchor, in the label and in the
  // area's name, which was made from it. Agreement shows that each link carries the right name.
  const std::regex link("<a href=\"#area([0-9]+)\">Area ([0-9]+): Area ([0-9]+)</a>"),
      id("<section id=\"area([0-9]+)\">\n<h2>Area ([0-9]+): Area ([0-9]+)</h2>");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), link); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ((*it)[1], (*it)[2]);
    EXPECT_EQ((*it)[1], (*it)[3]);
    links.push_back(std::stoi((*it)[1]));
  }
  for (auto it = std::sregex_iterator(page.begin(), page.end(), id); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ((*it)[1], (*it)[2]);
    ids.push_back(std::stoi((*it)[1]));
  }
  std::vector<int> want;
  for (int n = 1; n <= 1200; n += 3) want.push_back(n);
  // Comparing whole vectors also checks the order, and that no area is repeated or has a link
  // without a section.
  EXPECT_EQ(links, want);
  EXPECT_EQ(ids, want);
  const auto names = page_names(page);
  EXPECT_EQ(names.at(1198), (std::vector<std::string>{"E1198.ZIP", "F1198.ZIP"}));
  EXPECT_TRUE(page.ends_with(kSectionEnd + kTail));
}

TEST(AllfilesHtml, EmptyCatalogueAndArgumentErrors) {
  Board b;
  b.areas = {{"Utilities", "U\\"}};
  b.write();
  Outcome r = run_in(b.t.path(), {"X"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, kDone);
  // Without files there is no navigation list, and one sentence takes the place of the sections.
  EXPECT_EQ(b.page(), page_head("X") + "<main>\n<p>No files are listed.</p>\n" + kTail);

  // The arguments are checked before the host files are needed: in an empty directory the message
  // is about the argument and not about a file, the exit code is 0, and nothing is created.
  TempDir t;  // no host files at all
  Outcome none = run_in(t.path(), {});
  EXPECT_EQ(none.rc, 0);
  EXPECT_EQ(none.out, "<CLS>\n\nNo BBS Name given.  Usage: allfiles-html The/Amazing/BBS");
  Outcome longer = run_in(t.path(), {std::string(51, 'N')});
  EXPECT_EQ(longer.rc, 0);
  EXPECT_EQ(longer.out, "<CLS>\nBBS name too long!");
  EXPECT_TRUE(std::filesystem::is_empty(t.path()));
}

TEST(AllfilesHtml, HostFileFailuresAreReportedAsAreaListDoes) {
  const std::vector<std::pair<const char*, std::function<void(Board&)>>> cases = {
      {"no FILEAREA.DAT", [](Board& b) { std::filesystem::remove(b.t / "FILEAREA.DAT"); }},
      {"no MAKEWILD.DAT", [](Board& b) { std::filesystem::remove(b.t / "MAKEWILD.DAT"); }},
      {"no catalogue", [](Board& b) { std::filesystem::remove(b.t / "ALLFILES.DAT"); }},
      {"MAKEWILD.DAT too short",
       [](Board& b) {
         auto mw = hostwriter::makewild({});
         // Here the file is present but cut short, unlike the case above, where there is nothing
         // to open.
         mw.resize(90);
         hostwriter::write_file(b.t / "MAKEWILD.DAT", mw);
       }},
  };
  for (const auto& [what, damage] : cases) {
    Board b;
    b.areas = {{"One", "1\\"}};
    b.files = {file("A.ZIP", 1)};
    b.write();
    // A page from an earlier run is in place, so the last check shows that a failed run leaves it
    // unchanged.
    hostwriter::write_text(b.t / "ALLFILES.HTM", "old page");
    // Comes after write(), which would put a removed file back.
    damage(b);
    const Outcome html = run_in(b.t.path(), {"B"});
    const Outcome bbs = run_in(b.t.path(), {"B"}, true);
    EXPECT_EQ(html.rc, 1) << what;
    EXPECT_EQ(html.rc, bbs.rc) << what;
    EXPECT_EQ(html.out, bbs.out) << what;
    EXPECT_EQ(b.page(), "old page") << what;
  }
}

TEST(AllfilesHtml, PageThatIsALinkIsWrittenWhereItPoints) {
  Board b;
  b.areas = {{"One", "1\\"}};
  b.files = {file("A.ZIP", 1)};
  b.write();
  const std::string web = b.t.mkdir("www");
  hostwriter::write_text(web + "/files.htm", "old page");
  // Set outright so that the umask of the test process does not decide the mode, which the
  // rewritten page must keep.
  chmod((web + "/files.htm").c_str(), 0644);
  ASSERT_EQ(symlink((web + "/files.htm").c_str(), (b.t / "allfiles.htm").c_str()), 0);
  ASSERT_EQ(run_in(b.t.path(), {"B"}).rc, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(b.t / "allfiles.htm"));
  EXPECT_NE(slurp(web + "/files.htm").find("A.ZIP"), std::string::npos);
  EXPECT_EQ(std::filesystem::status(web + "/files.htm").permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));
  // A single entry shows that no temporary file stays behind next to the link's target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(web), {}), 1);
}

TEST(AllfilesHtmlProgram, SizeLimitHitAnywhereLeavesTheOldPage) {
  Board b;
  b.areas = {{"One", "1\\"}, {"Two", "2\\"}, {"Three", "3\\"}};
  for (int i = 0; i < 3000; ++i)
    b.files.push_back(file("F" + std::to_string(i) + ".ZIP", static_cast<std::uint16_t>(1 + i % 3),
                           std::string(50, 'd')));
  b.write();
  // Run as a program of its own because a file size limit holds for a whole process, and would
  // otherwise also stop the files this test writes.
  const std::vector<std::string> argv = {testsupport::build_path("allfileshtml/allfiles-html"), "Full/Disk"};
  const testsupport::Proc whole = testsupport::run_program(b.t.path(), argv);
  ASSERT_EQ(whole.rc, 0) << whole.out;
  const std::string full = b.page();
  // Makes sure that the fixed limits below, up to 100000, fall inside the page; a smaller page
  // would fit under them and the run would succeed.
  ASSERT_GT(full.size(), 300000u);
  // Sorted because a directory iterator gives its entries in no particular order.
  auto names_in = [&] {
    std::vector<std::string> n;
    for (const auto& e : std::filesystem::directory_iterator(b.t.path())) n.push_back(e.path().filename());
    std::sort(n.begin(), n.end());
    return n;
  };
  const std::vector<std::string> files = {"ALLFILES.DAT", "ALLFILES.HTM", "FILEAREA.DAT", "MAKEWILD.DAT"};
  // In the head, in the first areas, half way, one byte short of the whole page.
  for (unsigned long limit : {1ul, 4096ul, 100000ul, full.size() / 2 + 7, full.size() - 1}) {
    SCOPED_TRACE(limit);
    // Needed in each round, as the run without a limit left a whole page here.
    ASSERT_TRUE(hostwriter::write_text(b.t / "ALLFILES.HTM", "old page"));
    const testsupport::Proc p = testsupport::run_program(b.t.path(), argv, {}, limit);
    EXPECT_EQ(p.rc, 1);
    EXPECT_TRUE(p.out.ends_with("\n\nWriting list...\n\a\n\nCannot write ALLFILES.HTM: File too large.\n")) << p.out;
    EXPECT_EQ(b.page(), "old page");
    EXPECT_EQ(names_in(), files);  // no temporary file left
  }
  // A limit equal to the page's size must be enough. Sizes are compared and not bytes, since the
  // heading holds the time of the run, which differs but has a fixed width.
  const testsupport::Proc fits = testsupport::run_program(b.t.path(), argv, {}, full.size());
  EXPECT_EQ(fits.rc, 0) << fits.out;
  EXPECT_EQ(b.page().size(), full.size());
}

TEST(AllfilesHtmlProgram, TidyFindsNothingToReport) {
  std::string tidy;
  // The loop does not stop at a match, so the last directory that holds the program wins.
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
    if (access((std::string(dir) + "tidy").c_str(), X_OK) == 0) tidy = std::string(dir) + "tidy";
  if (tidy.empty()) GTEST_SKIP() << "tidy is not installed";
  struct Case {
    const char* what;
    std::function<void(Board&)> fill;
  };
  const std::vector<Case> cases = {
      {"odd texts",
       [](Board& b) {
         b.areas = {{"<Tools> & \"more\"", "U\\"}, {"Empty", "E\\"}, {"Box \xC9\xCD\xBB", "G\\"}};
         std::string all;
         // The 255 nonzero bytes are shared out over the four descriptions below, 60 + 60 + 60 +
         // 75, so each one appears in the page tidy reads.
         for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
         b.files = {file("A&B'<>.TXT", 1, all.substr(0, 60)), file("\xC9\xCD\xBB\xFF", 3, all.substr(60, 60)),
                    file("X.ZIP", 3, all.substr(120, 60)), file("Y.ZIP", 3, all.substr(180))};
       }},
      {"1,200 areas",
       [](Board& b) {
         for (int n = 1; n <= 1200; ++n) b.areas.push_back({"Area " + std::to_string(n), "A\\"});
         for (int n = 1; n <= 1200; n += 2) b.files.push_back(file("F.ZIP", static_cast<std::uint16_t>(n)));
       }},
      {"no files", [](Board& b) { b.areas = {{"One", "1\\"}}; }},
  };
  for (const auto& c : cases) {
    Board b;
    c.fill(b);
    b.write();
    ASSERT_EQ(run_in(b.t.path(), {"The/<Odd>/\"BBS\""}).rc, 0) << c.what;
    // With -e tidy reports problems without printing the page, and -q drops its summary, so a page
    // without errors or warnings gives no output and exit code 0.
    const testsupport::Proc p = testsupport::run_program(b.t.path(), {tidy, "-e", "-q", "ALLFILES.HTM"});
    EXPECT_EQ(p.rc, 0) << c.what << "\n" << p.out;
    EXPECT_EQ(p.out, "") << c.what;
  }
}
