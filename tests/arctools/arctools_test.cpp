// The tool runner, and the archive-tool stand-ins over real archives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/files/dosname.h"
#include "platform/machine/env.h"
#include "platform/run/tools.h"
#include "tests/arcpeek/archives.h"
#include "tests/support/caller.h"
#include "tests/support/tempdir.h"
#include "arctools/arctools.h"
#include "arctools/caller_listing.h"
#include "arctools/contents.h"
#include "arctools/crc.h"
#include "arctools/headers.h"
#include "arctools/lsar_json.h"
#include "arctools/names.h"
#include "arctools/text_listings.h"
#include "tools/hostwriter.h"

using arctest::q;
using arctest::sh;
using platform::ToolRun;
using platform::ToolStatus;
using testsupport::slurp;
using testsupport::TempDir;

namespace {

std::string script(const TempDir& t, const std::string& name, const std::string& body) {
  std::string p = t / name;
  hostwriter::write_text(p, "#!/bin/sh\n" + body + "\n");
  chmod(p.c_str(), 0755);
  return p;
}

TEST(ToolRunner, FindsAProgramInAnyLetterCase) {
  TempDir t;
  std::string a = t.mkdir("a"), b = t.mkdir("b");
  script(t, "a/Fv.CoM", "true");
  hostwriter::write_text(b + "/av", "not executable");
  t.mkdir("b/pkunzip");  // a directory is no program
  script(t, "b/LHARC.exe", "true");
  script(t, "b/lharc", "true");  // the bare name comes first
  script(t, "a/UnZip", "true");  // an earlier directory comes first, whatever the case
  script(t, "b/unzip", "true");
  platform::MapEnvironment env{{{"PATH", a + "::" + b}}};
  platform::RealToolRunner r(env);
  EXPECT_EQ(r.find("FV"), a + "/Fv.CoM");
  EXPECT_EQ(r.find("fv"), a + "/Fv.CoM");
  EXPECT_EQ(r.find("LHARC"), b + "/lharc");
  EXPECT_EQ(r.find("unzip"), a + "/UnZip");
  EXPECT_EQ(r.find("AV"), std::nullopt);
  EXPECT_EQ(r.find("PKUNZIP"), std::nullopt);
}

TEST(ToolRunner, StreamsDirectoryAndInheritedFiles) {
  TempDir t;
  std::string dir = t.mkdir("work");
  std::string p = script(t, "show", "pwd; cat; echo \"[$1]\"; [ -e /proc/$$/fd/$2 ] && echo leaked; echo oops >&2");
  int leak = open("/dev/null", O_RDONLY);  // not close-on-exec: must not reach the tool
  platform::MapEnvironment env;
  platform::RealToolRunner r(env);
  ToolRun run;
  run.argv = {p, "a b;$(x)", std::to_string(leak)};
  run.dir = dir;
  run.out = t / "out";
  ToolStatus st = r.run(run);
  close(leak);
  EXPECT_TRUE(st.ok());
  EXPECT_EQ(slurp(t / "out"), dir + "\n[a b;$(x)]\n");
}

TEST(ToolRunner, LimitsTimeAndFileSize) {
  TempDir t;
  platform::MapEnvironment env;
  platform::RealToolRunner r(env);
  {  // the time-out kills the whole group, a background child too
    std::string p = script(t, "slow", "sleep 30 & echo $! > " + q(t / "bg") + "; sleep 30");
    ToolRun run;
    run.argv = {p};
    run.timeout_ms = 300;
    auto start = std::chrono::steady_clock::now();
    ToolStatus st = r.run(run);
    EXPECT_EQ(st.how, ToolStatus::timed_out);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    pid_t bg = std::atoi(slurp(t / "bg").c_str());
    ASSERT_GT(bg, 0);
    usleep(100000);
    // gone, or dead and waiting for a reaper
    std::string stat = slurp("/proc/" + std::to_string(bg) + "/stat");
    EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << stat;
  }
  {  // no file grows past the limit
    std::string p = script(t, "big", "head -c 100000 /dev/zero > big");
    ToolRun run;
    run.argv = {p};
    run.dir = t.path();
    run.max_file_bytes = 4096;
    ToolStatus st = r.run(run);
    EXPECT_FALSE(st.ok());
    EXPECT_LE(std::filesystem::file_size(t / "big"), 4096u);
  }
  {  // a program that is not there
    ToolRun run;
    run.argv = {t / "nothing"};
    EXPECT_EQ(r.run(run).how, ToolStatus::not_started);
  }
}

TEST(ToolRunner, GivesUpWhenASignalSaysSo) {
  TempDir t;
  platform::MapEnvironment env;
  platform::RealToolRunner r(env);
  struct sigaction sa {};
  sa.sa_handler = [](int) {};
  sigaction(SIGALRM, &sa, nullptr);
  itimerval it{};
  it.it_value.tv_usec = 200000;
  setitimer(ITIMER_REAL, &it, nullptr);
  ToolRun run;
  run.argv = {script(t, "slow", "sleep 30")};
  run.abandon = [] { return true; };
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(r.run(run).how, ToolStatus::abandoned);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  signal(SIGALRM, SIG_DFL);
}

// --- the stand-ins ---

struct Tools {
  TempDir t;
  std::string src = t.mkdir("src");
  std::string out = t.mkdir("out");
  std::string bin = testsupport::build_path("arctools");
  // Runs a stand-in in `out`; its exit code.
  int run(const std::string& cmdline, const std::string& stdout_file = "/dev/null") {
    return sh("cd " + q(out) + " && export PATH=" + q(bin) + ":$PATH && " + cmdline + " > " + q(stdout_file) +
              " 2>/dev/null </dev/null");
  }
  std::vector<std::string> made() const {
    std::vector<std::string> v;
    for (auto& e : std::filesystem::directory_iterator(out)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
  // Asks `extractor` (program and options) for `name` of `archive`; the exit code.
  int ask(const std::string& extractor, const std::string& archive, const std::string& name,
          const std::string& prefix = "") {
    return run(prefix + extractor + " " + q(archive) + " " + q(name));
  }
  // The member asked for, then removed; "" when none was made.
  std::string take(const std::string& name) {
    std::string p = out + "/" + name;
    std::string data = testsupport::exists(p) ? slurp(p) : "";
    unlink(p.c_str());
    return data;
  }
  std::string list(const std::string& lister, const std::string& archive, int* rc = nullptr) {
    int r = run(lister + " " + q(archive), t / "list");
    if (rc) *rc = r;
    return slurp(t / "list");
  }
};

// The lines of a listing, each checked to end in CR LF and to fit 79 columns.
std::vector<std::string> lines_of(const std::string& listing) {
  std::vector<std::string> v;
  std::size_t at = 0;
  for (std::size_t p; (p = listing.find('\n', at)) != std::string::npos; at = p + 1) {
    EXPECT_TRUE(p > at && listing[p - 1] == '\r') << listing;
    std::string l = listing.substr(at, p - at - 1);
    EXPECT_LE(l.size(), 79u) << l;
    EXPECT_EQ(l.find_first_of(std::string("\r\0\x1b", 3)), std::string::npos) << l;
    v.push_back(l);
  }
  EXPECT_EQ(at, listing.size()) << "no line end at the end";
  return v;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(ArchiveStandIns, ListAndExtractEveryKind) {
  const arctest::Members members = {{"ReadMe.Txt", "hello\r\nworld\r\n"}, {"other.doc", "other\r\n"}};
  struct Case {
    const char* archive;
    const char* lister;
    const char* extractor;
  } cases[] = {
      {"T.ZIP", "fv", "pkunzip -o"},
      {"t.arc", "fv", "pkxarc -r"},
      {"t.lzh", "fv", "lharc e"},
      {"t.arj", "av", "av e"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.archive);
    Tools x;
    std::string a = x.t / c.archive;
    ASSERT_TRUE(arctest::make_archive(x.src, a, members));
    ASSERT_EQ(x.run(std::string(c.lister) + " " + q(a) + " /b", x.t / "list"), 0);
    std::string list = slurp(x.t / "list");
    EXPECT_NE(list.find("other.doc"), std::string::npos) << list;
    EXPECT_EQ(list.find(x.t.path()), std::string::npos);  // no host path for the caller
    for (std::size_t p = list.find('\n'); p != std::string::npos; p = list.find('\n', p + 1))
      ASSERT_EQ(list[p - 1], '\r');
    if (!c.extractor) continue;
    EXPECT_EQ(x.run(std::string(c.extractor) + " " + q(a) + " README.TXT"), 0);
    EXPECT_EQ(x.run(std::string(c.extractor) + " " + q(a) + " MISSING.TXT"), arctools::kNoMember);
    auto made = x.made();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(platform::same_name(made[0], "README.TXT"));
    EXPECT_EQ(slurp(x.out + "/" + made[0]), "hello\r\nworld\r\n");
  }
}

TEST(ArchiveStandIns, HostileZipAndLzhEntries) {
  Tools x;
  std::string outside = x.t / "secret.txt";
  hostwriter::write_text(outside, "secret\n");
  // zip: "../EVIL.TXT", an absolute "/ABS/ABS.TXT", a link to a file outside,
  // a directory entry, and a name whose directory holds wildcards
  std::string z = x.t / "h.zip";
  ASSERT_TRUE(arctest::make_archive(x.src, z, {{"XX/EVIL.TXT", "evil\r\n"}, {"YABS/ABS.TXT", "abs\r\n"},
                                               {"d[1]/WILD.TXT", "wild\r\n"}}));
  ASSERT_EQ(symlink(outside.c_str(), (x.src + "/LINK.TXT").c_str()), 0);
  ASSERT_EQ(sh("cd " + q(x.src) + " && zip -q --symlinks " + q(z) + " LINK.TXT"), 0);
  ASSERT_TRUE(arctest::patch(z, "XX/EVIL", "../EVIL"));
  ASSERT_TRUE(arctest::patch(z, "YABS/", "/ABS/"));
  EXPECT_EQ(x.run("pkunzip -o " + q(z) + " evil.txt"), 0);
  EXPECT_EQ(x.run("pkunzip -o " + q(z) + " ABS.TXT"), 0);
  EXPECT_EQ(x.run("pkunzip -o " + q(z) + " WILD.TXT"), 0);
  EXPECT_EQ(x.run("pkunzip -o " + q(z) + " LINK.TXT"), arctools::kNoMember);
  EXPECT_EQ(x.made(), (std::vector<std::string>{"ABS.TXT", "WILD.TXT", "evil.txt"}));
  EXPECT_EQ(slurp(x.out + "/evil.txt"), "evil\r\n");
  EXPECT_FALSE(testsupport::exists(x.t / "EVIL.TXT"));
  EXPECT_FALSE(testsupport::exists("/ABS/ABS.TXT"));

  // lzh: a stored path with ".." and one from the root
  std::string l = x.t / "h.lzh";
  hostwriter::write_text(l, arctest::lzh0({{"..\\..\\UP.TXT", "up\r\n"}, {"/ROOT.TXT", "root\r\n"}}));
  EXPECT_EQ(x.run("lharc e " + q(l) + " UP.TXT"), 0);
  EXPECT_EQ(x.run("lharc e " + q(l) + " root.txt"), 0);
  EXPECT_EQ(x.made().size(), 5u);
  EXPECT_FALSE(testsupport::exists(x.t / "up.txt"));
  EXPECT_FALSE(testsupport::exists(x.t / "UP.TXT"));
}

TEST(ArchiveStandIns, AMemberLargerThanTheLimit) {
  Tools x;
  std::string z = x.t / "big.zip";
  ASSERT_TRUE(arctest::make_archive(x.src, z, {{"BIG.TXT", std::string(100000, 'a')}}));
  EXPECT_EQ(x.run("sh -c 'ulimit -f 8; exec pkunzip -o " + z + " BIG.TXT'"), 128 + SIGXFSZ);
  EXPECT_TRUE(x.made().empty());
}

TEST(ArchiveStandIns, UsageAndDamage) {
  Tools x;
  hostwriter::write_text(x.t / "junk.zip", "this is no archive");
  EXPECT_EQ(x.run("fv"), arctools::kUsage);
  EXPECT_EQ(x.run("pkunzip -o only-one-argument"), arctools::kUsage);
  EXPECT_EQ(x.run("fv " + q(x.t / "none.zip")), arctools::kBadArchive);
  EXPECT_NE(x.run("pkunzip -o " + q(x.t / "junk.zip") + " A.TXT"), 0);
  EXPECT_TRUE(x.made().empty());
}

// A member whose bytes do not pass the archive's own check is refused, and
// nothing is left; its sound neighbour still comes out.
TEST(ArchiveStandIns, DamagedMembersAreRefused) {
  const std::string good = "good member\r\n", bad = std::string(3000, 'q') + "TAIL-OF-THE-MEMBER\r\n";
  struct Case {
    const char* what;
    const char* archive;
    const char* extractor;
  } cases[] = {
      {"zip CRC", "t.zip", "pkunzip -o"}, {"arj CRC", "t.arj", "av e"},
      {"arc CRC", "t.arc", "pkxarc -r"},  {"lzh CRC", "t.lzh", "lharc e"},
      {"lzh cut short", "cut.lzh", "lharc e"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tools x;
    std::string a = x.t / c.archive;
    std::string name = c.archive;
    if (name == "t.zip") {
      ASSERT_EQ(sh("cd " + q(x.src) + " && printf '%s' " + q(good) + " > GOOD.TXT && printf '%s' " + q(bad) +
                   " > BAD.TXT && zip -q -0 " + q(a) + " GOOD.TXT BAD.TXT"),
                0);
    } else if (name == "t.arj") {
      ASSERT_EQ(sh("cd " + q(x.src) + " && printf '%s' " + q(good) + " > GOOD.TXT && printf '%s' " + q(bad) +
                   " > BAD.TXT && arj a -m0 -y " + q(a) + " GOOD.TXT BAD.TXT >/dev/null"),
                0);
    } else if (name == "t.arc") {
      // ARC packs a run of one byte: the tail is kept as it is.
      ASSERT_TRUE(arctest::make_archive(x.src, a, {{"GOOD.TXT", good}, {"BAD.TXT", bad}}));
    } else {
      hostwriter::write_text(a, arctest::lzh0({{"GOOD.TXT", good}, {"BAD.TXT", bad}}));
    }
    if (name == "cut.lzh") {
      std::string d = slurp(a);
      hostwriter::write_text(a, d.substr(0, d.size() - 500));
    } else if (name == "t.arc") {
      // ARC may pack the member: its header's CRC (after the name field,
      // the packed size, the date and the time) is made wrong instead.
      std::string d = slurp(a);
      std::size_t at = d.find(std::string("BAD.TXT\0", 8));
      ASSERT_NE(at, std::string::npos);
      d[at + 21] = static_cast<char>(d[at + 21] ^ 0x5A);
      hostwriter::write_text(a, d);
    } else {
      ASSERT_TRUE(arctest::patch(a, "TAIL-OF-THE", "TAIL-OF-ONE"));
    }
    EXPECT_EQ(x.ask(c.extractor, a, "BAD.TXT"), arctools::kDamaged);
    EXPECT_TRUE(x.made().empty());
    EXPECT_EQ(x.ask(c.extractor, a, "GOOD.TXT"), 0);
    EXPECT_EQ(x.take("GOOD.TXT"), good);
    EXPECT_TRUE(x.made().empty());
  }
  {  // a method no decoder knows (ZIP method 15) is told apart from damage
    Tools x;
    std::string z = arctest::zip_stored({{"ODD.TXT", "odd\r\n"}, {"GOOD.TXT", good}});
    z[8] = 15;
    z[z.find("PK\x01\x02") + 10] = 15;
    std::string a = x.t / "m.zip";
    hostwriter::write_text(a, z);
    EXPECT_EQ(x.ask("pkunzip -o", a, "ODD.TXT"), arctools::kUnknownMethod);
    EXPECT_TRUE(x.made().empty());
    EXPECT_EQ(x.ask("pkunzip -o", a, "GOOD.TXT"), 0);
    EXPECT_EQ(x.take("GOOD.TXT"), good);
  }
}

// Which entry a name gives: the first in archive order, once; names as DOS
// would match them; what lies around the entries does not matter.
TEST(ArchiveStandIns, WhichEntryANameGives) {
  struct Case {
    const char* what;
    std::string archive;  // file name; its bytes below
    std::string bytes;
    const char* extractor;
    std::string asked;
    std::string gives;
  };
  const std::string zip_banner = "BBS banner, added on upload\r\n" + arctest::zip_stored({{"A.TXT", "a\r\n"}});
  std::vector<Case> cases = {
      {"zip, one name twice", "d.zip", arctest::zip_stored({{"DUP.TXT", "first\r\n"}, {"DUP.TXT", "second\r\n"}}),
       "pkunzip -o", "DUP.TXT", "first\r\n"},
      {"lzh, one name twice", "d.lzh", arctest::lzh0({{"DUP.TXT", "first\r\n"}, {"DUP.TXT", "second\r\n"}}),
       "lharc e", "dup.txt", "first\r\n"},
      {"zip, one base name in two directories", "s.zip",
       arctest::zip_stored({{"B/SAME.TXT", "first\r\n"}, {"A/SAME.TXT", "second\r\n"}}), "pkunzip -o", "SAME.TXT",
       "first\r\n"},
      {"lzh without a time stamp", "n.lzh", arctest::lzh0({{"NOTIME.TXT", "no time\r\n"}}, 0), "lharc e",
       "NOTIME.TXT", "no time\r\n"},
      {"zip with bytes before its first header", "b.zip", zip_banner, "pkunzip -o", "A.TXT", "a\r\n"},
      {"zip, code page 437 name", "c.zip", arctest::zip_stored({{"CAF\x90.TXT", "caf\xe9\r\n"}}), "pkunzip -o",
       "CAF\x90.TXT", "caf\xe9\r\n"},
      {"zip, code page 437 name in the other case", "c.zip", arctest::zip_stored({{"caf\x82.txt", "caf\r\n"}}),
       "pkunzip -o", "CAF\x90.TXT", "caf\r\n"},
      {"zip, a name that looks like an option", "o.zip",
       arctest::zip_stored({{"A.TXT", "a\r\n"}, {"-x", "dash x\r\n"}, {"B.TXT", "b\r\n"}}), "pkunzip -o", "-X",
       "dash x\r\n"},
      {"lzh, a name that looks like an option", "o.lzh", arctest::lzh0({{"A.TXT", "a\r\n"}, {"-L", "dash l\r\n"}}),
       "lharc e", "-L", "dash l\r\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tools x;
    std::string a = x.t / c.archive;
    hostwriter::write_text(a, c.bytes);
    EXPECT_EQ(x.ask(c.extractor, a, c.asked), 0);
    EXPECT_EQ(x.take(c.asked), c.gives);
    EXPECT_TRUE(x.made().empty());
  }
  {  // ARJ and ARC from the real tools: the first of two directories, and an ARC member named -l
    Tools x;
    std::string a = x.t / "s.arj";
    ASSERT_TRUE(arctest::make_archive(x.src, a, {{"B/SAME.TXT", "first\r\n"}, {"A/SAME.TXT", "second\r\n"}}));
    EXPECT_EQ(x.ask("av e", a, "SAME.TXT"), 0);
    EXPECT_EQ(x.take("SAME.TXT"), "first\r\n");
    std::string r = x.t / "o.arc";
    ASSERT_TRUE(arctest::make_archive(x.src, r, {{"QQ", "dash l\r\n"}, {"OTHER.TXT", "other\r\n"}}));
    ASSERT_TRUE(arctest::patch(r, std::string("QQ\0", 3), std::string("-L\0", 3)));
    EXPECT_EQ(x.ask("pkxarc -r", r, "-L"), 0);
    EXPECT_EQ(x.take("-L"), "dash l\r\n");
    EXPECT_TRUE(x.made().empty());
    // The same ARC with a line feed and an escape in its first name, which
    // only nomarch reads: one line for that entry, and -L still found.
    ASSERT_TRUE(arctest::patch(r, "OTHER.TXT", "OT\nER\x1b.TX"));
    std::string arc_list = x.list("fv", r);
    lines_of(arc_list);
    EXPECT_NE(arc_list.find(" *OT?ER?.TX\r\n"), std::string::npos) << arc_list;
    EXPECT_EQ(x.ask("pkxarc -r", r, "-L"), 0);
    EXPECT_EQ(x.take("-L"), "dash l\r\n");
    // A line feed and an escape inside a stored name make no lines of their own.
    std::string j = x.t / "l.arj";
    ASSERT_TRUE(arctest::make_archive(x.src, j, {{"OTHER.TXT", "other\r\n"}, {"A.TXT", "a\r\n"}}));
    ASSERT_TRUE(arctest::patch(j, "OTHER.TXT", "OT\nER\x1b.TX"));
    std::string list = x.list("av", j);
    auto lines = lines_of(list);
    EXPECT_NE(list.find(" *OT?ER?.TX\r\n"), std::string::npos) << list;
    EXPECT_EQ(count_of(list, "ER"), 1u) << list;
  }
}

// A member of a two-volume ARJ archive is joined when the second volume is
// beside the first, and refused when it is not.
TEST(ArchiveStandIns, TwoVolumeArj) {
  Tools x;
  std::string big;
  for (int k = 0; big.size() < 90000; ++k) big += "line " + std::to_string(k * 7919 % 100003) + "\r\n";
  hostwriter::write_text(x.src + "/BIG.TXT", big);
  hostwriter::write_text(x.src + "/A.TXT", "a\r\n");
  std::string a = x.t / "V.ARJ";
  ASSERT_EQ(sh("cd " + q(x.src) + " && arj a -m0 -v60k -y " + q(a) + " A.TXT BIG.TXT >/dev/null"), 0);
  ASSERT_TRUE(testsupport::exists(x.t / "V.A01"));
  ASSERT_FALSE(testsupport::exists(x.t / "V.A02"));
  std::string list = x.list("av", a);
  EXPECT_EQ(count_of(list, "BIG.TXT"), 1u) << list;
  EXPECT_NE(list.find(std::to_string(big.size())), std::string::npos) << list;  // the whole size
  EXPECT_EQ(x.ask("av e", a, "big.txt"), 0);
  EXPECT_EQ(x.take("big.txt"), big);
  EXPECT_TRUE(x.made().empty());

  ASSERT_EQ(unlink((x.t / "V.A01").c_str()), 0);
  EXPECT_EQ(x.ask("av e", a, "BIG.TXT"), arctools::kDamaged);
  EXPECT_EQ(x.ask("av e", a, "A.TXT"), 0);
  EXPECT_EQ(x.take("A.TXT"), "a\r\n");
  EXPECT_TRUE(x.made().empty());
  list = x.list("av", a);
  EXPECT_NE(list.find("!BIG.TXT"), std::string::npos) << list;
}

// The stand-ins never use TMPDIR: missing, relative or not a directory, it
// changes nothing, and nothing is made in it.
TEST(ArchiveStandIns, AnyTmpdir) {
  Tools x;
  std::string a = x.t / "T.ZIP";
  ASSERT_TRUE(arctest::make_archive(x.src, a, {{"A.TXT", "a\r\n"}}));
  std::string tmp = x.t.mkdir("tmp");
  hostwriter::write_text(x.t / "plain-file", "x");
  for (std::string t : {x.t / "missing", std::string("relative/dir"), x.t / "plain-file", tmp}) {
    SCOPED_TRACE(t);
    std::string env = "TMPDIR=" + q(t) + " ";
    int rc = x.run(env + "fv " + q(a), x.t / "list");
    EXPECT_EQ(rc, 0);
    EXPECT_NE(slurp(x.t / "list").find("A.TXT"), std::string::npos);
    EXPECT_EQ(x.ask("pkunzip -o", a, "A.TXT", env), 0);
    EXPECT_EQ(x.take("A.TXT"), "a\r\n");
    EXPECT_TRUE(x.made().empty());
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
  }
}

// What a hostile look at the tools found: a 40 KB stored path, and a
// listing far larger than the file-size limit set for the member.
TEST(ArchiveStandIns, LongPathsAndLargeListings) {
  Tools x;
  {
    std::string dir;
    while (dir.size() < 40000) dir += "DIRECTORY\xff";
    std::string a = x.t / "LONG.LZH";
    hostwriter::write_text(a, arctest::lzh2(dir, "LONG.TXT", "long\r\n"));
    int rc = -1;
    std::string list = x.list("fv", a, &rc);
    EXPECT_EQ(rc, 0);
    auto lines = lines_of(list);
    EXPECT_NE(list.find("LONG.TXT\r\n"), std::string::npos) << list;
    EXPECT_EQ(x.ask("lharc e", a, "LONG.TXT"), 0);
    EXPECT_EQ(x.take("LONG.TXT"), "long\r\n");
  }
  {
    arctest::Members m;
    for (int k = 0; k < 60000; ++k) m.push_back({"M" + std::to_string(k) + ".TXT", "member " + std::to_string(k)});
    std::string a = x.t / "MANY.ZIP";
    hostwriter::write_text(a, arctest::zip_stored(m));
    const std::string limit = "ulimit -f 2048; ";  // 1 MiB
    EXPECT_EQ(x.ask("pkunzip -o", a, "M59999.TXT", limit), 0);
    EXPECT_EQ(x.take("M59999.TXT"), "member 59999");
    EXPECT_EQ(x.run(limit + "fv " + q(a), x.t / "list"), 0);
    std::string list = slurp(x.t / "list");
    EXPECT_LT(list.size(), 1048576u);
    EXPECT_NE(list.find(" M1000.TXT\r\n"), std::string::npos);
    EXPECT_NE(list.find("too long to show in full"), std::string::npos);
  }
}

// The one listing: the archive's name, a line per entry in 79 columns, and
// totals; names as the caller's screen shows them, marked when they cannot
// be asked for.
TEST(ArchiveListing, OneFormatForEveryKind) {
  // A listing as the decoder's lister writes it.
  const std::string json = R"({"lsarFormatVersion": 2, "lsarContents": [
    {"XADFileName": "README.TXT", "XADFileSize": 1000, "XADCompressedSize": 400, "XADIndex": 0,
     "XADCompressionName": "Deflate", "ZipCRC32": 3735928559, "XADLastModificationDate": "1994-03-05 17:08:00 +0000"},
    {"XADFileName": "DOCS", "XADIsDirectory": 1, "XADIndex": 1},
    {"XADFileName": "DOCS/A\nFAKE LINE.TXT", "XADFileSize": 1, "XADCompressedSize": 1, "XADIndex": 2},
    {"XADFileName": "C1\u009b[2J.TXT", "XADFileSize": 2, "XADCompressedSize": 2, "XADIndex": 3},
    {"XADFileName": "CAF\u00c9.TXT", "XADFileSize": 3, "XADCompressedSize": 3, "XADIndex": 4, "LHACRC16": 4660},
    {"XADFileName": "\u65e5\u672c.TXT", "XADFileSize": 4, "XADCompressedSize": 4, "XADIndex": 5},
    {"XADFileName": "A/VERY/LONG/PATH/OF/MANY/PARTS/END.TXT", "XADFileSize": 5000000000,
     "XADCompressedSize": 5, "XADIndex": 6, "XADIsEncrypted": 1},
    {"XADFileName": "B/readme.txt", "XADFileSize": 6, "XADCompressedSize": 6, "XADIndex": 7,
     "XADNested": {"XADFileName": "NOT-AN-ENTRY"}},
    {"XADFileName": "LONGNAME.TEXT", "XADFileSize": 7, "XADCompressedSize": 7, "XADIndex": 8}
  ], "lsarFormatName": "Zip", "lsarError": 0})";
  arctools::Contents c;
  ASSERT_TRUE(arctools::parse_lsar(json, c));
  ASSERT_EQ(c.entries.size(), 9u);
  std::string list = arctools::listing(c, "DEMO.ZIP");
  auto lines = lines_of(list);
  ASSERT_GE(lines.size(), 16u);
  EXPECT_EQ(lines[1], "Archive: DEMO.ZIP");
  EXPECT_EQ(lines.size(), 5u + 9u + 2u + 2u) << list;  // heading, entries, totals, two notes
  EXPECT_EQ(lines[3], " Original Method   Packed Saved   Date    Time     CRC    Name");
  EXPECT_EQ(lines[5], "     1000 Deflat      400   60% 03-05-94 17:08 DEADBEEF  README.TXT");
  EXPECT_NE(list.find("*DOCS\\\r\n"), std::string::npos) << list;
  EXPECT_NE(list.find("*DOCS\\A?FAKE LINE.TXT\r\n"), std::string::npos) << list;
  EXPECT_NE(list.find("*C1?[2J.TXT\r\n"), std::string::npos) << list;
  EXPECT_NE(list.find("    1234  CAF\x90.TXT\r\n"), std::string::npos) << list;  // code page 437
  EXPECT_NE(list.find("*??.TXT\r\n"), std::string::npos) << list;
  EXPECT_NE(list.find(" 4882812K "), std::string::npos) << list;
  EXPECT_NE(list.find("+<F\\MANY\\PARTS\\END.TXT\r\n"), std::string::npos) << list;
  EXPECT_NE(list.find("*B\\readme.txt\r\n"), std::string::npos) << list;  // a later README.TXT
  EXPECT_NE(list.find("*LONGNAME.TEXT\r\n"), std::string::npos) << list;
  EXPECT_EQ(list.find("NOT-AN-ENTRY"), std::string::npos);
  EXPECT_NE(list.find(" 8 files\r\n"), std::string::npos) << list;
  // The names a caller can ask for, and what they give.
  EXPECT_EQ(arctools::find_member(c, "readme.txt"), 0u);
  EXPECT_EQ(arctools::find_member(c, "caf\x82.txt"), 4u);
  EXPECT_EQ(arctools::find_member(c, "DOCS"), std::nullopt);
  EXPECT_EQ(arctools::find_member(c, "END.TXT"), 6u);
  // Cut to a size limit at a line's end, saying so.
  std::string cut = arctools::listing(c, "DEMO.ZIP", 700);
  EXPECT_LE(cut.size(), 700u);
  lines_of(cut);
  EXPECT_NE(cut.find("too long to show in full"), std::string::npos);
  // Not a listing at all.
  arctools::Contents none;
  EXPECT_FALSE(arctools::parse_lsar("{\"lsarContents\": [ {\"XADFileName\": \"A\"", none));
  EXPECT_FALSE(arctools::parse_lsar("garbage", none));
}

// Method names that do not fit their six columns are told by a short name
// of their own, never cut into a word that looks misspelt.
TEST(ArchiveListing, MethodNamesFitTheirColumn) {
  const std::string json = R"({"lsarFormatVersion": 2, "lsarContents": [
    {"XADFileName": "A.TXT", "XADFileSize": 1, "XADCompressedSize": 1, "XADIndex": 0, "XADCompressionName": "Fastest"},
    {"XADFileName": "B.TXT", "XADFileSize": 1, "XADCompressedSize": 1, "XADIndex": 1, "XADCompressionName": "Most"},
    {"XADFileName": "C.TXT", "XADFileSize": 1, "XADCompressedSize": 1, "XADIndex": 2, "XADCompressionName": "Crushed"},
    {"XADFileName": "D.TXT", "XADFileSize": 1, "XADCompressedSize": 1, "XADIndex": 3, "XADCompressionName": "Fast"}
  ], "lsarFormatName": "ARJ", "lsarError": 0})";
  arctools::Contents c;
  ASSERT_TRUE(arctools::parse_lsar(json, c));
  const std::vector<std::string> lines = lines_of(arctools::listing(c, "M.ARJ"));
  ASSERT_GE(lines.size(), 9u);
  const char* const want[] = {" ARJ-4 ", " ARJ-1 ", " Crush  ", " ARJ-3 "};
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(lines[5 + k].substr(9, std::strlen(want[k])), want[k]) << lines[5 + k];
}

}  // namespace

// --- members that some decoder reads with a good check, and refusals ---

std::string le_bytes(std::uint64_t v, int n) {
  std::string s;
  for (int k = 0; k < n; ++k, v >>= 8) s += static_cast<char>(v & 0xFF);
  return s;
}

std::uint32_t crc32_of(const std::string& d) {
  return arctools::crc32_update(0, reinterpret_cast<const unsigned char*>(d.data()), d.size());
}
std::uint16_t crc16_of(const std::string& d) {
  return arctools::crc16_update(0, reinterpret_cast<const unsigned char*>(d.data()), d.size());
}

// A ZIP of one member packed by PKZIP 1's Shrink: nine-bit codes of its
// bytes, one each (as a shrinker gives a text without repeats).
std::string shrunk_zip(const std::string& name, const std::string& data) {
  std::string packed;
  std::uint32_t bits = 0;
  int n = 0;
  for (unsigned char b : data) {
    bits |= static_cast<std::uint32_t>(b) << n;
    for (n += 9; n >= 8; n -= 8, bits >>= 8) packed += static_cast<char>(bits & 0xFF);
  }
  if (n > 0) packed += static_cast<char>(bits & 0xFF);
  const std::string sizes = le_bytes(crc32_of(data), 4) + le_bytes(packed.size(), 4) + le_bytes(data.size(), 4);
  const std::string local = "PK\x03\x04" + le_bytes(10, 2) + le_bytes(0, 2) + le_bytes(1, 2) + le_bytes(0, 2) +
                            le_bytes(0x21, 2) + sizes + le_bytes(name.size(), 2) + le_bytes(0, 2) + name + packed;
  const std::string central = "PK\x01\x02" + le_bytes(10, 2) + le_bytes(10, 2) + le_bytes(0, 2) + le_bytes(1, 2) +
                              le_bytes(0, 2) + le_bytes(0x21, 2) + sizes + le_bytes(name.size(), 2) +
                              std::string(12, '\0') + le_bytes(0, 4) + name;
  return local + central + "PK\x05\x06" + le_bytes(0, 4) + le_bytes(1, 2) + le_bytes(1, 2) +
         le_bytes(central.size(), 4) + le_bytes(local.size(), 4) + le_bytes(0, 2);
}

// A file as a Mac keeps it for a PC, MacBinary II: a 128-byte header (with
// its CRC), the data fork padded to 128 bytes.
std::string macbinary(const std::string& name, const std::string& fork) {
  std::string h(128, '\0');
  h[1] = static_cast<char>(name.size());
  h.replace(2, name.size(), name);
  h.replace(65, 8, "TEXTttxt");
  for (int k = 0; k < 4; ++k) h[83 + k] = static_cast<char>(fork.size() >> (24 - 8 * k));
  h[122] = h[123] = static_cast<char>(129);
  unsigned crc = 0;  // CRC-16/XMODEM of bytes 0..123
  for (int k = 0; k < 124; ++k) {
    crc ^= static_cast<unsigned>(static_cast<unsigned char>(h[k])) << 8;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
  }
  h[124] = static_cast<char>(crc >> 8);
  h[125] = static_cast<char>(crc & 0xFF);
  return h + fork + std::string((128 - fork.size() % 128) % 128, '\0');
}

// An LZH member as MacLHA writes one: a level-1 header from the OS 'm'.
std::string maclha(const std::string& name, const std::string& data) {
  std::string base = "-lh0-" + le_bytes(data.size(), 4) + le_bytes(data.size(), 4) + le_bytes(0x6000, 2) +
                     le_bytes(0x1B2A, 2) + "\x20\x01" + static_cast<char>(name.size()) + name +
                     le_bytes(crc16_of(data), 2) + "m" + le_bytes(0, 2);
  unsigned sum = 0;
  for (unsigned char b : base) sum += b;
  return static_cast<char>(base.size()) + std::string(1, static_cast<char>(sum & 0xFF)) + base + data +
         std::string(1, '\0');
}

// Each archive holds a member some decoder here reads with the archive's
// own size and CRC, though another decoder (or the lister) stumbles on it.
TEST(ArchiveStandIns, ReadableMembersAreShown) {
  const std::string first = "FILE_ID.DIZ of an upload cut short\r\n";
  std::string noise;
  for (int k = 0; k < 30000; ++k) noise += static_cast<char>((k * 7919 + k / 13) & 0xFF);
  struct Case {
    const char* what;
    const char* archive;
    const char* extractor;
    const char* member;
  } cases[] = {
      {"ARJ cut in its second member", "CUT.ARJ", "av e", "FILE_ID.DIZ"},
      {"LZH cut in its second header", "CUT.LZH", "lharc e", "FILE_ID.DIZ"},
      {"ZIP member packed by Shrink", "SHRUNK.ZIP", "pkunzip -o", "SHRUNK.TXT"},
      {"MacLHA member holding MacBinary", "MAC.LZH", "lharc e", "MACFILE.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tools x;
    std::string a = x.t / c.archive, name = c.archive, want = first;
    if (name == "CUT.ARJ") {
      ASSERT_TRUE(arctest::make_archive(x.src, a, {{"FILE_ID.DIZ", first}, {"NOISE.BIN", noise}}));
      std::string d = slurp(a);
      hostwriter::write_text(a, d.substr(0, d.size() - 20000));
    } else if (name == "CUT.LZH") {
      std::string d = arctest::lzh0({{"FILE_ID.DIZ", first}, {"SECOND.TXT", "second"}});
      hostwriter::write_text(a, d.substr(0, d.find("SECOND") - 4));
    } else if (name == "SHRUNK.ZIP") {
      want = "PKZIP 1.10 shrank this, in nine-bit codes\r\n";
      hostwriter::write_text(a, shrunk_zip("SHRUNK.TXT", want));
    } else {
      want = macbinary("MACFILE", "DATA FORK OF A MAC FILE\r\n");
      hostwriter::write_text(a, maclha("MACFILE.TXT", want));
    }
    EXPECT_EQ(x.ask(c.extractor, a, c.member), 0);
    EXPECT_EQ(x.take(c.member), want);
    EXPECT_TRUE(x.made().empty());
  }
}

// An ARC member locked by `arc g`: no header says so, but its packed bytes
// begin as no Crunched member does. The listing marks it, and every member
// of that archive is refused as locked, not as damaged.
TEST(ArchiveStandIns, ArcLockedWithAPasswordIsSaidLocked) {
  Tools x;
  std::string text;
  for (int k = 0; k < 200; ++k) text += "line " + std::to_string(k) + " of the text\r\n";
  hostwriter::write_text(x.src + "/A.TXT", text);
  hostwriter::write_text(x.src + "/B.TXT", "hi\r\n");
  std::string a = x.t / "LOCKED.ARC";
  ASSERT_EQ(sh("cd " + q(x.src) + " && arc agsecret " + q(a) + " A.TXT B.TXT >/dev/null 2>&1"), 0);
  std::string list = x.list("fv", a);
  EXPECT_NE(list.find("+A.TXT"), std::string::npos) << list;
  EXPECT_NE(list.find("+ locked with a password"), std::string::npos) << list;
  EXPECT_EQ(x.ask("pkxarc -r", a, "A.TXT"), arctools::kEncrypted);
  EXPECT_EQ(x.ask("pkxarc -r", a, "B.TXT"), arctools::kEncrypted);
  EXPECT_TRUE(x.made().empty());
}

// What names no archive file gets the listing's "cannot be listed" line in
// the listing's place, and a long name is cut to the screen's width.
TEST(ArchiveStandIns, AnArgumentThatIsNoArchiveFile) {
  Tools x;
  std::string fifo = x.t / "PIPE.ZIP", dir = x.t.mkdir("DIR.ZIP");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& a : {fifo, dir, std::string("/dev/null")}) {
    SCOPED_TRACE(a);
    int rc = 0;
    auto lines = lines_of(x.list("fv", a, &rc));
    EXPECT_EQ(rc, arctools::kBadArchive);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "It cannot be listed: it is damaged, or not a ZIP, ARJ, LZH or ARC archive.");
  }
  std::string long_name = x.t / (std::string(120, 'L') + ".ZIP");
  hostwriter::write_text(long_name, arctest::zip_stored({{"A.TXT", "a"}}));
  auto lines = lines_of(x.list("fv", long_name));  // every line within 79 columns
  ASSERT_GT(lines.size(), 1u);
  EXPECT_EQ(lines[1], "Archive: <" + std::string(65, 'L') + ".ZIP");
}

// The archive's own headers, where they are read, say what the decoders'
// lister says of the same archive.
TEST(ArchiveHeaders, AgreeWithTheLister) {
  Tools x;
  ASSERT_EQ(sh("cd " + q(x.src) + " && mkdir -p DOCS/SUB && printf 'readme\\r\\n' > README.TXT && "
               "head -c 5000 /dev/urandom > DOCS/DATA.BIN && printf 'deep\\n' > DOCS/SUB/DEEP.TXT && "
               "touch -d '1994-03-05 17:08:10' README.TXT DOCS/DATA.BIN"),
            0);
  std::vector<std::string> archives;
  for (const char* a : {"T.ZIP", "T.ARJ"}) archives.push_back(x.t / a);
  ASSERT_EQ(sh("cd " + q(x.src) + " && zip -qr " + q(archives[0]) + " README.TXT DOCS && zip -q -P pw " +
               q(archives[0]) + " -g DOCS/SUB/DEEP.TXT"),
            0);
  ASSERT_EQ(sh("cd " + q(x.src) + " && arj a -r -y " + q(archives[1]) + " README.TXT DOCS >/dev/null"), 0);
  archives.push_back(x.t / "T0.LZH");
  hostwriter::write_text(archives.back(), arctest::lzh0({{"README.TXT", "readme"}, {"DOCS\\DATA.BIN", "data"}}));
  archives.push_back(x.t / "T2.LZH");
  hostwriter::write_text(archives.back(), arctest::lzh2("DOCS\xff" "SUB\xff", "DEEP.TXT", "deep\n"));
  for (const std::string& a : archives) {
    SCOPED_TRACE(a);
    std::string bytes = slurp(a);
    arctools::Contents own, lister;
    ASSERT_TRUE(arctools::read_own_headers(
        hostdata::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), own));
    ASSERT_EQ(sh("TZ=UTC0 lsar -j -nr -e IBM437 -- " + q(a) + " > " + q(x.t / "json") + " 2>/dev/null"), 0);
    ASSERT_TRUE(arctools::parse_lsar(slurp(x.t / "json"), lister));
    EXPECT_EQ(arctools::listing(own, "T"), arctools::listing(lister, "T"));
    ASSERT_EQ(own.entries.size(), lister.entries.size());
    for (std::size_t k = 0; k < own.entries.size(); ++k) {
      const auto &o = own.entries[k], &l = lister.entries[k];
      EXPECT_EQ(o.name, l.name);
      EXPECT_EQ(o.index, l.index) << o.name;
      EXPECT_EQ(o.encrypted, l.encrypted) << o.name;
      EXPECT_EQ(o.crc, l.crc) << o.name;
      EXPECT_EQ(o.stamp, l.stamp) << o.name;
    }
  }
}
