// The tool runner, and the archive-tool stand-ins over real archives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/env.h"
#include "platform/tools.h"
#include "tests/arcpeek/archives.h"
#include "tests/support/caller.h"
#include "tests/support/tempdir.h"
#include "tools/arctools/arctools.h"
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
  // The double colon leaves an empty element between the two directories; the search must get past
  // it, or LHARC in the second would not be found.
  platform::MapEnvironment env{{{"PATH", a + "::" + b}}};
  platform::RealToolRunner r(env);
  EXPECT_EQ(r.find("FV"), a + "/Fv.CoM");
  EXPECT_EQ(r.find("fv"), a + "/Fv.CoM");
  EXPECT_EQ(r.find("LHARC"), b + "/lharc");
  EXPECT_EQ(r.find("AV"), std::nullopt);
  EXPECT_EQ(r.find("PKUNZIP"), std::nullopt);
}

TEST(ToolRunner, StreamsDirectoryAndInheritedFiles) {
  TempDir t;
  std::string dir = t.mkdir("work");
  // The expected output holds no text from cat or the last echo, so standard input must be at its
  // end and standard error kept apart. That echo also makes the script exit with 0; a failed
  // bracket test as the last command would leave 1.
  std::string p = script(t, "show", "pwd; cat; echo \"[$1]\"; [ -e /proc/$$/fd/$2 ] && echo leaked; echo oops >&2");
  int leak = open("/dev/null", O_RDONLY);  // not close-on-exec: must not reach the tool
  platform::MapEnvironment env;
  platform::RealToolRunner r(env);
  ToolRun run;
  // A shell would split or run the first argument; it must arrive as one untouched word. The
  // second gives the script the descriptor number to look for.
  run.argv = {p, "a b;$(x)", std::to_string(leak)};
  run.dir = dir;
  run.out = t / "out";
  ToolStatus st = r.run(run);
  // Closed only after the run, since a descriptor closed earlier could not show whether the tool
  // inherits it.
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
    // Five seconds lies well above the 300 ms limit and well below the 30 s sleeps, so a pass
    // means the script was stopped, not that it finished.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    pid_t bg = std::atoi(slurp(t / "bg").c_str());
    // atoi gives 0 for empty text, and /proc/0/stat does not exist, so without this stop the check
    // below would pass without looking at a process.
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
    // The script writes to a relative name, so this directory decides where the file checked below
    // appears.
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
  // The handler does nothing but has to be there: the default action of SIGALRM would end the test
  // program. With no SA_RESTART flag, a blocking wait is interrupted instead of resumed.
  sa.sa_handler = [](int) {};
  sigaction(SIGALRM, &sa, nullptr);
  itimerval it{};
  // The interval stays zero, so the alarm fires once, after 200 ms, long before the script's 30 s
  // are over.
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
    return sh("cd " + q(out) + " && PATH=" + q(bin) + ":$PATH " + cmdline + " > " + q(stdout_file) +
              " 2>/dev/null </dev/null");
  }
  std::vector<std::string> made() const {
    std::vector<std::string> v;
    for (auto& e : std::filesystem::directory_iterator(out)) v.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets a test compare with a fixed list.
    std::sort(v.begin(), v.end());
    return v;
  }
};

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
    // One file means that the other member was not unpacked as well and that the request for a
    // missing one left nothing.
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
  // With --symlinks the link itself is stored; otherwise zip would store the text of the file it
  // points to, and LINK.TXT would be an ordinary member.
  ASSERT_EQ(sh("cd " + q(x.src) + " && zip -q --symlinks " + q(z) + " LINK.TXT"), 0);
  // Both patches keep the length (7 bytes for 7 here, 5 for 5 in the next), so the name lengths
  // and offsets in the archive stay true.
  ASSERT_TRUE(arctest::patch(z, "XX/EVIL", "../EVIL"));
  ASSERT_TRUE(arctest::patch(z, "YABS/", "/ABS/"));
  EXPECT_EQ(x.run("pkunzip -o " + q(z) + " evil.txt"), 0);
  EXPECT_EQ(x.run("pkunzip -o " + q(z) + " ABS.TXT"), 0);
  EXPECT_EQ(x.run("pkunzip -o " + q(z) + " WILD.TXT"), 0);
  EXPECT_EQ(x.run("pkunzip -o " + q(z) + " LINK.TXT"), arctools::kNoMember);
  // The file bears the name as asked for, evil.txt, not the stored EVIL.TXT; byte order sorts it
  // after the capitals.
  EXPECT_EQ(x.made(), (std::vector<std::string>{"ABS.TXT", "WILD.TXT", "evil.txt"}));
  EXPECT_EQ(slurp(x.out + "/evil.txt"), "evil\r\n");
  // `out` lies directly inside this directory, so a followed "../" would have put the file here.
  EXPECT_FALSE(testsupport::exists(x.t / "EVIL.TXT"));
  EXPECT_FALSE(testsupport::exists("/ABS/ABS.TXT"));

  // lzh: a stored path with ".." and one from the root
  std::string l = x.t / "h.lzh";
  hostwriter::write_text(l, arctest::lzh0({{"..\\..\\UP.TXT", "up\r\n"}, {"/ROOT.TXT", "root\r\n"}}));
  EXPECT_EQ(x.run("lharc e " + q(l) + " UP.TXT"), 0);
  EXPECT_EQ(x.run("lharc e " + q(l) + " root.txt"), 0);
  // Three files from the ZIP are still there, and the two LZH members add UP.TXT and root.txt.
  EXPECT_EQ(x.made().size(), 5u);
  EXPECT_FALSE(testsupport::exists(x.t / "up.txt"));
  EXPECT_FALSE(testsupport::exists(x.t / "UP.TXT"));
}

TEST(ArchiveStandIns, AMemberLargerThanTheLimit) {
  Tools x;
  std::string z = x.t / "big.zip";
  ASSERT_TRUE(arctest::make_archive(x.src, z, {{"BIG.TXT", std::string(100000, 'a')}}));
  // The limit survives exec, so it binds pkunzip itself. It is a few kilobytes against a member of
  // 100000 bytes, and the expected code is the shell's form for death by SIGXFSZ.
  EXPECT_EQ(x.run("sh -c 'ulimit -f 8; exec pkunzip -o " + z + " BIG.TXT'"), 128 + SIGXFSZ);
  EXPECT_TRUE(x.made().empty());
}

TEST(ArchiveStandIns, UsageAndDamage) {
  Tools x;
  hostwriter::write_text(x.t / "junk.zip", "this is no archive");
  EXPECT_EQ(x.run("fv"), arctools::kUsage);
  // The named file does not exist in `out` either, yet the answer is the usage code: the missing
  // argument counts before the archive does.
  EXPECT_EQ(x.run("pkunzip -o only-one-argument"), arctools::kUsage);
  EXPECT_EQ(x.run("fv " + q(x.t / "none.zip")), arctools::kBadArchive);
  EXPECT_NE(x.run("pkunzip -o " + q(x.t / "junk.zip") + " A.TXT"), 0);
  EXPECT_TRUE(x.made().empty());
}

}  // namespace
